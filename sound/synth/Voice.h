#pragma once

#include <cstddef>
#include <cstdint>

#include "LinearRamp.h"
#include "EarSettings.h"
#include "NoiseBand.h"

namespace zelvaro {

// One ear's sound, the same for the live stream and the audio file: a sine tone plus the shared
// white-noise draws through the ear's band-pass, each at its own level. A settled tone is exactly
// level * sin(2 pi f t) with t from the absolute frame index, so the ears, the stream and the
// file agree sample for sample whatever led to the settings.
//
// Live, every change moves without a click: levels in 10 ms ramps; a new frequency keeps the
// phase continuous through an offset that then glides linearly to 0 within 10 ms (a pitch glide
// of at most 50 Hz); a new band crossfades (see NoiseBand). Settled, as for the audio file,
// changes take effect at once. Never allocates, locks, waits or throws.
class Voice {
public:
    enum class Mode {
        Live,
        // Changes at once; the noise factor scales the draws before the band-pass, as the audio
        // file has always had it (live, the level applies after it, so a ramp is not filtered).
        Settled,
    };

    static constexpr double kRampSeconds = 0.010;

    Voice(Mode mode, int framerate) noexcept;

    // Once per block whose first frame has the absolute index `frame`. `other` is the other ear's
    // voice; `history` the draws before `frame`.
    void set(const EarSettings& settings, std::int64_t frame, const Voice& other,
             const DrawHistory& history) noexcept;
    // Takes `settings` at once, the tone on the frame index: after a restart.
    void snap(const EarSettings& settings, const Voice& other, const DrawHistory& history) noexcept;

    std::size_t framesToCrossfadeEnd() const noexcept { return band_.framesToCrossfadeEnd(); }

    // Writes `frames` samples of this ear from the draws, the first at absolute index `first`.
    void render(double* out, const double* draws, std::size_t frames, std::int64_t first) noexcept;

    // After each piece of a block (see NoiseBand::afterPiece).
    void afterPiece(const Voice& other, const DrawHistory& history) noexcept {
        band_.afterPiece(other.band_, history);
    }

private:
    // Moving: some ramp has not reached its target yet.
    template <bool Moving>
    void renderFrames(double* out, const double* draws, std::size_t frames,
                      std::int64_t first) noexcept;

    Mode mode_;
    double framerate_;
    double omega_ = 0.0;  // radians per second
    LinearRamp level_;
    LinearRamp phase_;  // offset added to the tone's phase; always heading for 0
    LinearRamp noise_;
    NoiseBand band_;
};

}  // namespace zelvaro

#pragma once

#include <cstddef>
#include <span>

#include "ButterworthBandpass.h"
#include "LinearRamp.h"

namespace zelvaro {

// The white-noise draws before the frame about to be rendered, oldest first, in two pieces
// (the two halves of a ring buffer). Empty where no draws are kept.
struct DrawHistory {
    std::span<const double> older;
    std::span<const double> newer;
};

// One ear's noise band-pass as it lives from block to block: the filter keeps its state, so the
// noise is one continuously filtered signal. A changed band crossfades from the old filter, which
// plays on, to a new one that has first been run over the draws before it, so the noise neither
// breaks off nor rings up from silence; without draws (the audio file) the new filter starts
// from rest. Where the other ear runs the same band on the same input, a new filter takes its
// state instead, so equal bands give identical noise. Never allocates.
class NoiseBand {
public:
    NoiseBand(double sampleRate, int crossfadeFrames) noexcept;

    // Called once per block. `running`: the ear's noise is heard or still fading; otherwise the
    // filters rest. The filters are fed the draws times `inputScale`. A changed, valid band
    // becomes the ear's band, at once with `atOnce`, else through a crossfade; an invalid pair
    // keeps the last valid band; with none yet, the ear stays silent.
    void prepare(bool running, double inputScale, double lower, double upper, bool atOnce,
                 const NoiseBand& other, const DrawHistory& history) noexcept;

    // A block is rendered in pieces that end where a crossfade ends.
    std::size_t framesToCrossfadeEnd() const noexcept;

    // Whether the filters run; while they rest the ear has no noise.
    bool running() const noexcept { return running_; }

    // The next filtered sample for the draw `draw` (times the input scale), while running.
    double next(double draw) noexcept {
        const double in = draw * inputScale_;
        if (!crossfading_) {
            return current_.filter.process(in);
        }
        const double w = fade_.next();
        return (1.0 - w) * current_.filter.process(in) + w * incoming_.filter.process(in);
    }

    // After each piece: ends a crossfade that is over and starts the next one if the band has
    // changed again meanwhile.
    void afterPiece(const NoiseBand& other, const DrawHistory& history) noexcept;

private:
    struct Filter {
        double lower = 0.0;
        double upper = 0.0;
        BandpassFilter filter{BandpassCoefficients{}};
        bool has(double l, double u) const noexcept { return lower == l && upper == u; }
    };

    // A filter for the ear's band: the other ear's, or one run over the draws before.
    Filter start(const NoiseBand& other, const DrawHistory& history) const noexcept;
    // This ear's running filter for the band, fed the same input; null if there is none.
    const Filter* runningFilter(double lower, double upper, double inputScale) const noexcept;
    // Heads the filters for the ear's band.
    void steer(const NoiseBand& other, const DrawHistory& history) noexcept;

    double sampleRate_;
    // The ear's band: the last valid pair asked for.
    bool hasBand_ = false;
    double lower_ = 0.0;
    double upper_ = 0.0;
    BandpassCoefficients coefficients_{};

    double inputScale_ = 1.0;
    bool running_ = false;      // current_ plays
    bool crossfading_ = false;  // incoming_ plays too, with the weight fade_
    Filter current_;
    Filter incoming_;
    LinearRamp fade_;
};

}  // namespace zelvaro

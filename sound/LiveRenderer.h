#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "LinearRamp.h"
#include "NoiseBand.h"
#include "Tinnitus.h"
#include "UniformRandom.h"

namespace zelvaro {

// Renders the live stream's blocks from the settings record so that nothing the user does
// makes a click: a new tone frequency keeps the phase continuous, volume and noise levels
// move in short ramps, and the sound fades in after restart() and out after fadeOut().
// Each ear's noise is the shared uniform draw through the ear's band-pass, scaled by the
// ear's level; ears with the same band share one filter state, so equal settings give
// identical noise. Safe for the audio thread: it never allocates, locks, waits or throws.
//
// A steady tone is exactly level * sin(2 pi f t + offset), t from the absolute frame
// index; the offset starts at 0 and changes only with the frequency.
class LiveRenderer {
public:
    LiveRenderer(const Tinnitus& tinnitus, int framerate, UniformRandom random = UniformRandom());

    // Before the stream starts: the next block takes every level at once and fades in.
    void restart() noexcept;
    // While the stream runs: fade to silence; fadedOut() tells when a block has ended there.
    void fadeOut() noexcept;
    bool fadedOut() const noexcept { return silent_.load(std::memory_order_acquire); }

    // Fills `frames` interleaved frames (left, right) whose first frame has the absolute
    // index `startIndex`.
    void render(float* out, std::size_t frames, std::int64_t startIndex) noexcept;

    static constexpr double kRampSeconds = 0.010;
    static constexpr double kFadeSeconds = 0.015;

private:
    struct Ear {
        explicit Ear(int rampFrames) : level(rampFrames), noise(rampFrames) {}
        NoiseBand band;
        bool noiseOn = false;
        LinearRamp level;
        LinearRamp noise;
        double omega = 0.0;   // radians per second of the tone last rendered
        double offset = 0.0;  // phase offset that keeps the tone continuous
    };

    // Reads one ear's settings for the block. Returns whether its band changed.
    bool prepareEar(Ear& ear, double level, double frequency, double noise, double lower,
                    double upper, double blockStart) noexcept;

    const Tinnitus& tinnitus_;
    double framerate_;
    UniformRandom random_;
    Ear left_;
    Ear right_;
    LinearRamp gain_;
    bool settled_ = false;  // false: the next block takes the levels at once
    std::atomic<bool> restartPending_{false};
    std::atomic<bool> fadeOutRequested_{false};
    std::atomic<bool> silent_{false};
};

}  // namespace zelvaro

#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "LinearRamp.h"
#include "Tinnitus.h"
#include "UniformRandom.h"
#include "Voice.h"

namespace zelvaro {

// Renders the live stream's blocks from the settings record through one live Voice per ear, so
// that nothing the user does makes a click, and fades the sound in after restart() and out after
// fadeOut(). Both ears filter the same uniform draws; the last draws are kept so that a new band
// starts at its full level. Safe for the audio thread: it never allocates, locks, waits or
// throws.
class LiveRenderer {
public:
    LiveRenderer(const Tinnitus& tinnitus, int framerate, UniformRandom random = UniformRandom());

    // Before the stream starts: the next block takes every setting at once and fades in.
    void restart() noexcept;
    // While the stream runs: fade to silence; fadedOut() tells when a block has ended there.
    void fadeOut() noexcept;
    bool fadedOut() const noexcept { return silent_.load(std::memory_order_acquire); }

    // Fills `frames` interleaved frames (left, right) whose first frame has the absolute
    // index `startIndex`.
    void render(float* out, std::size_t frames, std::int64_t startIndex) noexcept;

    static constexpr double kFadeSeconds = 0.015;

private:
    static constexpr std::size_t kPiece = 512;
    // A new band-pass is run over this many past draws (186 ms at 44.1 kHz). The slowest one, a
    // band 10 Hz wide, decays with a time constant of about 100 ms: it starts within 3 % of its
    // full power, any other band much closer.
    static constexpr std::size_t kHistory = 8192;

    DrawHistory history() const noexcept;

    const Tinnitus& tinnitus_;
    UniformRandom random_;
    Voice left_;
    Voice right_;
    LinearRamp gain_;
    bool settled_ = false;  // false: the next block takes the settings at once
    std::atomic<bool> restartPending_{false};
    std::atomic<bool> fadeOutRequested_{false};
    std::atomic<bool> silent_{false};
    // A ring of the last draws; the next one goes to historyEnd_.
    std::array<double, kHistory> history_{};
    std::size_t historyEnd_ = 0;
    std::array<double, kPiece> leftOut_{};
    std::array<double, kPiece> rightOut_{};
};

}  // namespace zelvaro

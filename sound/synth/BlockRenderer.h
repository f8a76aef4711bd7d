#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "EarSettings.h"
#include "LinearRamp.h"
#include "UniformRandom.h"
#include "Voice.h"

namespace zelvaro {

// Renders stereo blocks through one Voice per ear; both ears filter the same uniform draws
// (one per frame). The live stream and the audio file share this loop, so they cannot drift
// apart:
// - Live: nothing the user does makes a click; the sound fades in after restart() and out
//   after fadeOut(); the last draws are kept, so that a new band starts at its full level.
// - Settled (the audio file): every setting takes effect at the block's start; a new band's
//   filter starts from rest; there is no fade.
// Safe for the audio thread: it never allocates, locks, waits or throws.
class BlockRenderer {
public:
    using Mode = Voice::Mode;

    BlockRenderer(Mode mode, int framerate, UniformRandom random = UniformRandom());

    // Live, before the stream starts: the next block takes every setting at once and fades in.
    void restart() noexcept;
    // Live, while the stream runs: fade to silence; fadedOut() tells when a block has ended
    // there.
    void fadeOut() noexcept;
    bool fadedOut() const noexcept { return silent_.load(std::memory_order_acquire); }

    // Fills `frames` interleaved frames (left, right) whose first frame has the absolute
    // index `startIndex`, with the ears' settings for this block.
    template <class Sample>
    void render(Sample* out, std::size_t frames, std::int64_t startIndex, const EarSettings& left,
                const EarSettings& right) noexcept;

    static constexpr double kFadeSeconds = 0.015;

private:
    static constexpr std::size_t kPiece = 512;
    // A new band-pass is run over this many past draws (186 ms at 44.1 kHz). The slowest one, a
    // band 10 Hz wide, decays with a time constant of about 100 ms: it starts within 3 % of its
    // full power, any other band much closer.
    static constexpr std::size_t kHistory = 8192;

    // The draws before the next frame; none when settled.
    DrawHistory history() const noexcept;

    Mode mode_;
    UniformRandom random_;
    Voice left_;
    Voice right_;
    LinearRamp gain_;
    bool settled_ = false;  // live, false: the next block takes the settings at once
    std::atomic<bool> restartPending_{false};
    std::atomic<bool> fadeOutRequested_{false};
    std::atomic<bool> silent_{false};
    // A ring of the last draws; the next one goes to historyEnd_.
    std::array<double, kHistory> history_{};
    std::size_t historyEnd_ = 0;
    std::array<double, kPiece> leftOut_{};
    std::array<double, kPiece> rightOut_{};
};

extern template void BlockRenderer::render<float>(float*, std::size_t, std::int64_t,
                                                  const EarSettings&, const EarSettings&) noexcept;
extern template void BlockRenderer::render<double>(double*, std::size_t, std::int64_t,
                                                   const EarSettings&,
                                                   const EarSettings&) noexcept;

}  // namespace zelvaro

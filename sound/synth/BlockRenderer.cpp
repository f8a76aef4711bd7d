#include "BlockRenderer.h"

#include <algorithm>
#include <cmath>

namespace zelvaro {

BlockRenderer::BlockRenderer(Mode mode, int framerate, UniformRandom random)
    : mode_(mode),
      random_(random),
      left_(mode, framerate),
      right_(mode, framerate),
      gain_(static_cast<int>(std::lround(kFadeSeconds * framerate))) {
    gain_.snap(1.0);
}

void BlockRenderer::restart() noexcept {
    fadeOutRequested_.store(false, std::memory_order_relaxed);
    silent_.store(false, std::memory_order_relaxed);
    restartPending_.store(true, std::memory_order_release);
}

void BlockRenderer::fadeOut() noexcept {
    silent_.store(false, std::memory_order_relaxed);
    fadeOutRequested_.store(true, std::memory_order_release);
}

DrawHistory BlockRenderer::history() const noexcept {
    if (mode_ == Mode::Settled) {
        return {};
    }
    const std::span<const double> all(history_);
    return {all.subspan(historyEnd_), all.first(historyEnd_)};
}

template <class Sample>
void BlockRenderer::render(Sample* out, std::size_t frames, std::int64_t startIndex,
                           const EarSettings& left, const EarSettings& right) noexcept {
    if (restartPending_.exchange(false, std::memory_order_acquire)) {
        settled_ = false;
        gain_.snap(0.0);
    }
    gain_.setTarget(fadeOutRequested_.load(std::memory_order_acquire) ? 0.0 : 1.0);

    if (settled_) {
        left_.set(left, startIndex, right_, history());
        right_.set(right, startIndex, left_, history());
    } else {
        // Live, the sound fades in from silence: no ramp is needed, the tones start on the
        // index. (Settled voices always take their settings at once.)
        left_.snap(left, right_, history());
        right_.snap(right, left_, history());
        settled_ = true;
    }

    for (std::size_t done = 0; done < frames;) {
        // A piece ends where a crossfade ends, so that a band change that waited for it starts
        // on time, and at the end of the ring, so that its draws lie in one run.
        const std::size_t n =
            std::min({frames - done, kPiece, kHistory - historyEnd_, left_.framesToCrossfadeEnd(),
                      right_.framesToCrossfadeEnd()});
        double* draws = history_.data() + historyEnd_;
        for (std::size_t x = 0; x < n; ++x) {
            // A draw for every frame, even when neither ear uses it.
            draws[x] = random_.nextDouble() - 0.5;
        }
        const std::int64_t first = startIndex + static_cast<std::int64_t>(done);
        left_.render(leftOut_.data(), draws, n, first);
        right_.render(rightOut_.data(), draws, n, first);
        historyEnd_ = (historyEnd_ + n) % kHistory;

        Sample* piece = out + 2 * done;
        for (std::size_t x = 0; x < n; ++x) {
            const double gain = gain_.next();
            piece[2 * x] = static_cast<Sample>(gain * leftOut_[x]);
            piece[2 * x + 1] = static_cast<Sample>(gain * rightOut_[x]);
        }
        left_.afterPiece(right_, history());
        right_.afterPiece(left_, history());
        done += n;
    }
    if (fadeOutRequested_.load(std::memory_order_relaxed) && gain_.settled() &&
        gain_.value() == 0.0) {
        silent_.store(true, std::memory_order_release);
    }
}

template void BlockRenderer::render<float>(float*, std::size_t, std::int64_t, const EarSettings&,
                                           const EarSettings&) noexcept;
template void BlockRenderer::render<double>(double*, std::size_t, std::int64_t,
                                            const EarSettings&, const EarSettings&) noexcept;

}  // namespace zelvaro

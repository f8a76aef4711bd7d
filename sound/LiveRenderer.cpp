#include "LiveRenderer.h"

#include <algorithm>
#include <cmath>

namespace zelvaro {

LiveRenderer::LiveRenderer(const Tinnitus& tinnitus, int framerate, UniformRandom random)
    : tinnitus_(tinnitus),
      random_(random),
      left_(Voice::Mode::Live, framerate),
      right_(Voice::Mode::Live, framerate),
      gain_(static_cast<int>(std::lround(kFadeSeconds * framerate))) {
    gain_.snap(1.0);
}

void LiveRenderer::restart() noexcept {
    fadeOutRequested_.store(false, std::memory_order_relaxed);
    silent_.store(false, std::memory_order_relaxed);
    restartPending_.store(true, std::memory_order_release);
}

void LiveRenderer::fadeOut() noexcept {
    silent_.store(false, std::memory_order_relaxed);
    fadeOutRequested_.store(true, std::memory_order_release);
}

DrawHistory LiveRenderer::history() const noexcept {
    const std::span<const double> all(history_);
    return {all.subspan(historyEnd_), all.first(historyEnd_)};
}

void LiveRenderer::render(float* out, std::size_t frames, std::int64_t startIndex) noexcept {
    if (restartPending_.exchange(false, std::memory_order_acquire)) {
        settled_ = false;
        gain_.snap(0.0);
    }
    gain_.setTarget(fadeOutRequested_.load(std::memory_order_acquire) ? 0.0 : 1.0);

    const EarSettings left = leftEar(tinnitus_);
    const EarSettings right = rightEar(tinnitus_);
    if (settled_) {
        left_.set(left, startIndex, right_, history());
        right_.set(right, startIndex, left_, history());
    } else {
        // The sound fades in from silence: no ramp is needed, the tones start on the index.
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

        float* piece = out + 2 * done;
        for (std::size_t x = 0; x < n; ++x) {
            const double gain = gain_.next();
            piece[2 * x] = static_cast<float>(gain * leftOut_[x]);
            piece[2 * x + 1] = static_cast<float>(gain * rightOut_[x]);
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

}  // namespace zelvaro

#include "BlockRenderer.h"

#include <algorithm>

namespace zelvaro {

BlockRenderer::BlockRenderer(const Tinnitus& tinnitus, int framerate, UniformRandom random)
    : tinnitus_(tinnitus),
      random_(random),
      left_(Voice::Mode::Settled, framerate),
      right_(Voice::Mode::Settled, framerate) {}

template <class Sample>
void BlockRenderer::render(Sample* out, std::size_t frames, std::int64_t startIndex) noexcept {
    // No draws are kept: a new band's filter starts from rest. Settled voices never crossfade,
    // so the block needs no pieces beyond the buffers' size.
    left_.set(leftEar(tinnitus_), startIndex, right_, {});
    right_.set(rightEar(tinnitus_), startIndex, left_, {});
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(frames - done, kPiece);
        for (std::size_t x = 0; x < n; ++x) {
            // A draw for every frame, even when neither ear uses it.
            draws_[x] = random_.nextDouble() - 0.5;
        }
        const std::int64_t first = startIndex + static_cast<std::int64_t>(done);
        left_.render(leftOut_.data(), draws_.data(), n, first);
        right_.render(rightOut_.data(), draws_.data(), n, first);
        Sample* piece = out + 2 * done;
        for (std::size_t x = 0; x < n; ++x) {
            piece[2 * x] = static_cast<Sample>(leftOut_[x]);
            piece[2 * x + 1] = static_cast<Sample>(rightOut_[x]);
        }
        done += n;
    }
}

template void BlockRenderer::render<float>(float*, std::size_t, std::int64_t) noexcept;
template void BlockRenderer::render<double>(double*, std::size_t, std::int64_t) noexcept;

}  // namespace zelvaro

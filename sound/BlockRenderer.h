#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Tinnitus.h"
#include "UniformRandom.h"
#include "Voice.h"

namespace zelvaro {

// Computes stereo blocks for the audio file through one settled Voice per ear: every setting
// takes effect at the block's start, the noise (one uniform draw per frame, shared by both ears)
// through band-passes that start from rest and keep their state from block to block, the tones
// on the absolute frame index. Never allocates, locks, waits or throws.
class BlockRenderer {
public:
    BlockRenderer(const Tinnitus& tinnitus, int framerate, UniformRandom random = UniformRandom());

    // Fills `frames` interleaved frames (left, right) whose first frame has the absolute
    // index `startIndex`.
    template <class Sample>
    void render(Sample* out, std::size_t frames, std::int64_t startIndex) noexcept;

private:
    static constexpr std::size_t kPiece = 512;

    const Tinnitus& tinnitus_;
    UniformRandom random_;
    Voice left_;
    Voice right_;
    std::array<double, kPiece> draws_{};
    std::array<double, kPiece> leftOut_{};
    std::array<double, kPiece> rightOut_{};
};

extern template void BlockRenderer::render<float>(float*, std::size_t, std::int64_t) noexcept;
extern template void BlockRenderer::render<double>(double*, std::size_t, std::int64_t) noexcept;

}  // namespace zelvaro

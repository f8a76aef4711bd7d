#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "NoiseBand.h"
#include "Tinnitus.h"
#include "UniformRandom.h"

namespace zelvaro {

// The two ears' noise band-passes: left, then right.
using EarBands = std::array<NoiseBand, 2>;

// Computes stereo blocks from the settings record: per ear band-filtered white noise
// (one uniform draw per frame, shared by both ears) plus a sine tone whose phase follows
// the absolute frame index. Safe for the audio thread: it never allocates, locks,
// waits or throws.
class BlockRenderer {
public:
    BlockRenderer(const Tinnitus& tinnitus, int framerate, UniformRandom random = UniformRandom())
        : tinnitus_(tinnitus), framerate_(framerate), random_(random) {}

    // Fills `frames` interleaved frames (left, right) whose first frame has the absolute
    // index `startIndex`, filtering the noise through `bands`.
    template <class Sample>
    void render(Sample* out, std::size_t frames, std::int64_t startIndex, EarBands& bands) noexcept;

private:
    const Tinnitus& tinnitus_;
    int framerate_;
    UniformRandom random_;
};

extern template void BlockRenderer::render<float>(float*, std::size_t, std::int64_t,
                                                  EarBands&) noexcept;
extern template void BlockRenderer::render<double>(double*, std::size_t, std::int64_t,
                                                   EarBands&) noexcept;

}  // namespace zelvaro

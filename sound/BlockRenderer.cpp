#include "BlockRenderer.h"

#include <cmath>
#include <numbers>

namespace zelvaro {
namespace {

double load(const std::atomic<double>& field) noexcept {
    return field.load(std::memory_order_relaxed);
}

}  // namespace

template <class Sample>
void BlockRenderer::render(Sample* out, std::size_t frames, std::int64_t startIndex,
                           EarBands& bands) noexcept {
    // Each field is read once, so a block sees one consistent value per setting.
    const double fs = framerate_;
    const double leftNoise = load(tinnitus_.linksRauschenLautstaerke);
    const double rightNoise = load(tinnitus_.rechtsRauschenLautstaerke);
    const bool leftHasNoise =
        bands[0].prepare(leftNoise, load(tinnitus_.linksRauschenUntereGrenzfrequenz),
                         load(tinnitus_.linksRauschenObereGrenzfrequenz), fs);
    const bool rightHasNoise =
        bands[1].prepare(rightNoise, load(tinnitus_.rechtsRauschenUntereGrenzfrequenz),
                         load(tinnitus_.rechtsRauschenObereGrenzfrequenz), fs);
    const double leftAmplitude = load(tinnitus_.linksLautstaerke);
    const double rightAmplitude = load(tinnitus_.rechtsLautstaerke);
    const double leftOmega = 2.0 * std::numbers::pi * load(tinnitus_.linksFrequenz);
    const double rightOmega = 2.0 * std::numbers::pi * load(tinnitus_.rechtsFrequenz);

    for (std::size_t x = 0; x < frames; ++x) {
        // A draw for every frame, even when neither ear uses it.
        const double r = random_.nextDouble() - 0.5;
        double left = leftHasNoise ? bands[0].process(r * leftNoise) : 0.0;
        double right = rightHasNoise ? bands[1].process(r * rightNoise) : 0.0;
        const double t = static_cast<double>(startIndex + static_cast<std::int64_t>(x)) / fs;
        left += leftAmplitude * std::sin(leftOmega * t);
        right += rightAmplitude * std::sin(rightOmega * t);
        out[2 * x] = static_cast<Sample>(left);
        out[2 * x + 1] = static_cast<Sample>(right);
    }
}

template void BlockRenderer::render<float>(float*, std::size_t, std::int64_t, EarBands&) noexcept;
template void BlockRenderer::render<double>(double*, std::size_t, std::int64_t, EarBands&) noexcept;

}  // namespace zelvaro

#include "LiveRenderer.h"

#include <cmath>
#include <numbers>

namespace zelvaro {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double load(const std::atomic<double>& field) noexcept {
    return field.load(std::memory_order_relaxed);
}

int framesFor(double seconds, int framerate) {
    return static_cast<int>(std::lround(seconds * framerate));
}

}  // namespace

LiveRenderer::LiveRenderer(const Tinnitus& tinnitus, int framerate, UniformRandom random)
    : tinnitus_(tinnitus),
      framerate_(framerate),
      random_(random),
      left_(framesFor(kRampSeconds, framerate)),
      right_(framesFor(kRampSeconds, framerate)),
      gain_(framesFor(kFadeSeconds, framerate)) {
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

bool LiveRenderer::prepareEar(Ear& ear, double level, double frequency, double noise,
                              double lower, double upper, double blockStart) noexcept {
    const double omega = kTwoPi * frequency;
    if (!settled_) {
        ear.level.snap(level);
        ear.noise.snap(noise);
    } else {
        ear.level.setTarget(level);
        ear.noise.setTarget(noise);
        if (omega != ear.omega) {
            // Same phase at the block's first frame under the old and the new frequency.
            ear.offset = std::fmod(ear.offset + (ear.omega - omega) * blockStart, kTwoPi);
        }
    }
    ear.omega = omega;

    // The band-pass runs while the noise is on or still fading; once silent it rests.
    const bool wasOn = ear.noiseOn;
    ear.noiseOn = noise != 0.0 || ear.noise.value() != 0.0;
    const NoiseBand before = ear.band;
    ear.band.prepare(ear.noiseOn ? 1.0 : 0.0, lower, upper, framerate_);
    return ear.noiseOn && (!wasOn || !ear.band.sameBandAs(before));
}

void LiveRenderer::render(float* out, std::size_t frames, std::int64_t startIndex) noexcept {
    if (restartPending_.exchange(false, std::memory_order_acquire)) {
        settled_ = false;
        gain_.snap(0.0);
    }
    gain_.setTarget(fadeOutRequested_.load(std::memory_order_acquire) ? 0.0 : 1.0);

    // Each field is read once, so a block sees one value per setting.
    const double blockStart = static_cast<double>(startIndex) / framerate_;
    const bool leftChanged = prepareEar(
        left_, load(tinnitus_.linksLautstaerke), load(tinnitus_.linksFrequenz),
        load(tinnitus_.linksRauschenLautstaerke), load(tinnitus_.linksRauschenUntereGrenzfrequenz),
        load(tinnitus_.linksRauschenObereGrenzfrequenz), blockStart);
    const bool rightChanged =
        prepareEar(right_, load(tinnitus_.rechtsLautstaerke), load(tinnitus_.rechtsFrequenz),
                   load(tinnitus_.rechtsRauschenLautstaerke),
                   load(tinnitus_.rechtsRauschenUntereGrenzfrequenz),
                   load(tinnitus_.rechtsRauschenObereGrenzfrequenz), blockStart);
    settled_ = true;

    // Ears with one band share one filter: an ear that has just come to the other's band
    // takes over its state, so both play identical noise from this block on.
    const bool shared = left_.noiseOn && right_.noiseOn && left_.band.sameBandAs(right_.band);
    if (shared) {
        if (leftChanged && !rightChanged) {
            left_.band = right_.band;
        } else {
            right_.band = left_.band;
        }
    }
    const bool leftNoise = left_.noiseOn && left_.band.hasBand();
    const bool rightNoise = right_.noiseOn && right_.band.hasBand() && !shared;

    for (std::size_t x = 0; x < frames; ++x) {
        // A draw for every frame, even when neither ear uses it.
        const double r = random_.nextDouble() - 0.5;
        const double leftBand = leftNoise ? left_.band.process(r) : 0.0;
        const double rightBand = shared ? leftBand : rightNoise ? right_.band.process(r) : 0.0;
        const double t = static_cast<double>(startIndex + static_cast<std::int64_t>(x)) / framerate_;
        const double left = left_.noise.next() * leftBand +
                            left_.level.next() * std::sin(left_.omega * t + left_.offset);
        const double right = right_.noise.next() * rightBand +
                             right_.level.next() * std::sin(right_.omega * t + right_.offset);
        const double gain = gain_.next();
        out[2 * x] = static_cast<float>(gain * left);
        out[2 * x + 1] = static_cast<float>(gain * right);
    }
    if (shared) {
        right_.band = left_.band;  // the right ear's filter saw the same draws
    }
    if (fadeOutRequested_.load(std::memory_order_relaxed) && gain_.settled() &&
        gain_.value() == 0.0) {
        silent_.store(true, std::memory_order_release);
    }
}

}  // namespace zelvaro

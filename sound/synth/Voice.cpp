#include "Voice.h"

#include <cmath>
#include <numbers>

namespace zelvaro {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

int framesFor(double seconds, int framerate) noexcept {
    return static_cast<int>(std::lround(seconds * framerate));
}

}  // namespace

Voice::Voice(Mode mode, int framerate) noexcept
    : mode_(mode),
      framerate_(framerate),
      level_(framesFor(kRampSeconds, framerate)),
      phase_(framesFor(kRampSeconds, framerate)),
      noise_(framesFor(kRampSeconds, framerate)),
      band_(framerate, framesFor(kRampSeconds, framerate)) {}

void Voice::set(const EarSettings& s, std::int64_t frame, const Voice& other,
                const DrawHistory& history) noexcept {
    if (mode_ == Mode::Settled) {
        snap(s, other, history);
        return;
    }
    const double omega = kTwoPi * s.frequency;
    if (omega != omega_) {
        if (level_.value() == 0.0) {
            phase_.snap(0.0);  // nothing heard: straight onto the frame index
        } else {
            // The same phase at the last frame played under the old and the new frequency.
            const double t = static_cast<double>(frame - 1) / framerate_;
            phase_.snap(std::remainder(phase_.value() + (omega_ - omega) * t, kTwoPi));
            phase_.setTarget(0.0);
        }
        omega_ = omega;
    }
    level_.setTarget(s.level);
    noise_.setTarget(s.noise);
    band_.prepare(s.noise != 0.0 || noise_.value() != 0.0, 1.0, s.lower, s.upper, false,
                  other.band_, history);
}

void Voice::snap(const EarSettings& s, const Voice& other, const DrawHistory& history) noexcept {
    omega_ = kTwoPi * s.frequency;
    phase_.snap(0.0);
    level_.snap(s.level);
    const bool live = mode_ == Mode::Live;
    noise_.snap(live ? s.noise : 1.0);
    band_.prepare(s.noise != 0.0, live ? 1.0 : s.noise, s.lower, s.upper, true, other.band_,
                  history);
}

void Voice::render(double* out, const double* draws, std::size_t frames,
                   std::int64_t first) noexcept {
    if (level_.settled() && phase_.settled() && noise_.settled()) {
        renderFrames<false>(out, draws, frames, first);
    } else {
        renderFrames<true>(out, draws, frames, first);
    }
}

template <bool Moving>
void Voice::renderFrames(double* out, const double* draws, std::size_t frames,
                         std::int64_t first) noexcept {
    // One loop for noise and tone, so that the filter's chain of dependent steps overlaps the
    // sine. Settled, this is the audio file's formula bit for bit: the phase offset is 0 and,
    // for the file, the level after the filter 1; neither changes a value.
    const bool noise = band_.running();
    const double noiseLevel = noise_.value();
    const double level = level_.value();
    for (std::size_t x = 0; x < frames; ++x) {
        const double n = Moving ? noise_.next() : noiseLevel;
        const double band = noise ? n * band_.next(draws[x]) : 0.0;
        const double t = static_cast<double>(first + static_cast<std::int64_t>(x)) / framerate_;
        const double phase = Moving ? omega_ * t + phase_.next() : omega_ * t;
        out[x] = band + (Moving ? level_.next() : level) * std::sin(phase);
    }
}

}  // namespace zelvaro

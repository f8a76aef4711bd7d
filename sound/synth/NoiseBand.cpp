/*
 * Keeps one ear's band-pass noise going while its band changes. prepare records the wanted band
 * once per block and either switches at once or lets steer begin or turn a crossfade; afterPiece
 * ends it and steers again for a band that had to wait. Each ear can copy the other's filter
 * state, which relies on both standing at the same draw.
 */
#include "NoiseBand.h"

#include <algorithm>
#include <limits>

namespace zelvaro {

NoiseBand::NoiseBand(double sampleRate, int crossfadeFrames) noexcept
    : sampleRate_(sampleRate), fade_(crossfadeFrames) {}

void NoiseBand::prepare(bool running, double inputScale, double lower, double upper, bool atOnce,
                        const NoiseBand& other, const DrawHistory& history) noexcept {
    // Band and coefficients change together, so coefficients_ always fits lower_ and upper_.
    if (!hasBand_ || lower != lower_ || upper != upper_) {
        if (const auto coefficients = BandpassCoefficients::design(lower, upper, sampleRate_)) {
            coefficients_ = *coefficients;
            lower_ = lower;
            upper_ = upper;
            hasBand_ = true;
        }
    }
    inputScale_ = inputScale;
    if (!running || !hasBand_) {
        running_ = crossfading_ = false;
        return;
    }
    if (running_ && !atOnce) {
        steer(other, history);
        return;
    }
    // The incoming filter already has the band and a warm state, so it takes over instead of a new
    // one.
    if (running_ && crossfading_ && incoming_.has(lower_, upper_)) {
        current_ = incoming_;
    } else if (!running_ || !current_.has(lower_, upper_)) {
        current_ = start(other, history);
    }
    running_ = true;
    crossfading_ = false;
}

std::size_t NoiseBand::framesToCrossfadeEnd() const noexcept {
    if (!crossfading_) {
        return std::numeric_limits<std::size_t>::max();
    }
    // At least 1, since a piece of no frames would stall the render loop.
    return static_cast<std::size_t>(std::max(fade_.remaining(), 1));
}

void NoiseBand::afterPiece(const NoiseBand& other, const DrawHistory& history) noexcept {
    if (!crossfading_ || !fade_.settled()) {
        return;
    }
    // Exact comparison works because the ramp's last step assigns the target itself. At 0 the
    // crossfade was turned back and current_ stays.
    if (fade_.value() == 1.0) {
        current_ = incoming_;
    }
    crossfading_ = false;
    steer(other, history);
}

NoiseBand::Filter NoiseBand::start(const NoiseBand& other,
                                   const DrawHistory& history) const noexcept {
    if (const Filter* same = other.runningFilter(lower_, upper_, inputScale_)) {
        return *same;
    }
    Filter f{lower_, upper_, BandpassFilter(coefficients_)};
    // As if the filter had been running all along: it joins in at the level it would have.
    for (const auto piece : {history.older, history.newer}) {
        // Only the state matters here; the output is dropped.
        for (const double d : piece) f.filter.process(d * inputScale_);
    }
    return f;
}

const NoiseBand::Filter* NoiseBand::runningFilter(double lower, double upper,
                                                  double inputScale) const noexcept {
    // State scales with input: at half the scale, the same band holds half the state.
    if (!running_ || inputScale != inputScale_) {
        return nullptr;
    }
    if (current_.has(lower, upper)) {
        return &current_;
    }
    return crossfading_ && incoming_.has(lower, upper) ? &incoming_ : nullptr;
}

void NoiseBand::steer(const NoiseBand& other, const DrawHistory& history) noexcept {
    if (!crossfading_) {
        if (!current_.has(lower_, upper_)) {
            incoming_ = start(other, history);
            // After a completed fade the target is still 1, so setTarget(1.0) alone would do
            // nothing.
            fade_.snap(0.0);
            fade_.setTarget(1.0);
            crossfading_ = true;
        }
        return;
    }
    // Back to either band of the crossfade by turning it; any other band waits for its end,
    // so that no filter is ever dropped while it is heard.
    if (current_.has(lower_, upper_)) {
        // Turns from the present weight, say 0.3, and takes the full ramp length to reach 0.
        fade_.setTarget(0.0);
    } else if (incoming_.has(lower_, upper_)) {
        fade_.setTarget(1.0);
    }
}

}  // namespace zelvaro

#pragma once

#include "ButterworthBandpass.h"

namespace zelvaro {

// One ear's noise band-pass as it lives from block to block: the filter keeps its state
// across blocks, so the noise is one continuously filtered signal. Never allocates.
class NoiseBand {
public:
    // Called once per block with the ear's settings. Returns whether the ear gets noise.
    // A factor of 0 puts the filter back to rest. A changed, valid band gets a new filter
    // that starts from rest; the old state would ring in the new filter. An invalid pair
    // keeps the last valid band and its state; with none yet, the ear stays silent.
    bool prepare(double factor, double lower, double upper, double sampleRate) noexcept;

    double process(double x) noexcept { return filter_.process(x); }

    bool hasBand() const noexcept { return hasBand_; }
    // Both have a band, and the same one.
    bool sameBandAs(const NoiseBand& other) const noexcept {
        return hasBand_ && other.hasBand_ && lower_ == other.lower_ && upper_ == other.upper_;
    }

private:
    bool hasBand_ = false;
    double lower_ = 0.0;
    double upper_ = 0.0;
    BandpassFilter filter_{BandpassCoefficients{}};
};

}  // namespace zelvaro

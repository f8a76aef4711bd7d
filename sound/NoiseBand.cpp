/*
 * Decides when a noise filter is kept, rested or replaced.
 */
#include "NoiseBand.h"

namespace zelvaro {

bool NoiseBand::prepare(double factor, double lower, double upper, double sampleRate) noexcept {
    if (factor == 0.0) {
        // The limits stay, so the same band later resumes without a new design.
        filter_.reset();
        return false;
    }
    if (!hasBand_ || lower != lower_ || upper != upper_) {
        if (const auto coefficients = BandpassCoefficients::design(lower, upper, sampleRate)) {
            filter_ = BandpassFilter(*coefficients);
            // Set only on success, so an invalid pair never displaces the last valid limits.
            lower_ = lower;
            upper_ = upper;
            hasBand_ = true;
        }
    }
    return hasBand_;
}

}  // namespace zelvaro

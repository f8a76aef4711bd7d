#pragma once

#include <array>
#include <optional>

namespace zelvaro {

// One second-order section, a0 = 1: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BiquadCoefficients {
    double b0, b1, b2, a1, a2;
};

// Digital Butterworth band-pass of prototype order 5 (10 poles) as five second-order
// sections. Designed from poles and zeros (pre-warped edges, low-pass to band-pass,
// bilinear transform); never expanded into one 10th-order polynomial, which loses all
// precision for narrow and low bands.
struct BandpassCoefficients {
    static constexpr int kSections = 5;
    std::array<BiquadCoefficients, kSections> sections;

    // Edges f1 < f2 in Hz are the -3 dB points; unity gain at the centre frequency.
    // Returns nothing unless 0 < f1 < f2 < sampleRate / 2.
    static std::optional<BandpassCoefficients> design(double f1, double f2,
                                                      double sampleRate) noexcept;

    static bool isValidBand(double f1, double f2, double sampleRate) noexcept {
        return 0.0 < f1 && f1 < f2 && f2 < sampleRate / 2.0;
    }
};

// The cascade with its state, run in transposed direct form II. No allocation.
class BandpassFilter {
public:
    explicit BandpassFilter(const BandpassCoefficients& coefficients) noexcept
        : coefficients_(coefficients) {}

    double process(double x) noexcept {
        for (int i = 0; i < BandpassCoefficients::kSections; ++i) {
            const BiquadCoefficients& c = coefficients_.sections[i];
            State& s = state_[i];
            const double y = c.b0 * x + s.s1;
            s.s1 = c.b1 * x - c.a1 * y + s.s2;
            s.s2 = c.b2 * x - c.a2 * y;
            x = y;
        }
        return x;
    }

private:
    struct State {
        double s1 = 0.0;
        double s2 = 0.0;
    };
    BandpassCoefficients coefficients_;
    std::array<State, BandpassCoefficients::kSections> state_{};
};

}  // namespace zelvaro

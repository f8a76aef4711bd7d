/*
 * Checks a band-pass design and its filter at 44.1 kHz in three ways: filtered noise against
 * stored reference samples, the designed sections' frequency response against the closed
 * Butterworth formula, and the refusal of unusable edges. The golden file supplies length, stride
 * and seed, so the input is regenerated here instead of being stored. The response checks work on
 * the coefficients alone and never run the filter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ButterworthBandpass.h"

namespace zelvaro {
namespace {

constexpr double kFs = 44100.0;

struct GoldenBand {
    double f1, f2;
    std::vector<double> output;  // every `step`-th sample
};

struct Golden {
    int n = 0, step = 0;
    std::uint64_t seed = 0;
    std::vector<GoldenBand> bands;
};

// A file that cannot be opened gives an empty result, not an error; the caller's count of bands
// catches it. The samples of a band must stand on the line right after its edges, since that line
// is fetched inside the branch.
Golden readGolden() {
    std::ifstream in(std::string(ZELVARO_TEST_DATA_DIR) + "/bandpass_golden.txt");
    Golden golden;
    std::string line, word;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields >> word;
        if (word == "fs") {
            double fs;
            // Labels stand between the numbers, so `word` swallows them and the order n, step,
            // seed is fixed. The rate is only read past; the tests use kFs.
            fields >> fs >> word >> golden.n >> word >> golden.step >> word >> golden.seed;
        } else if (word == "band") {
            GoldenBand band;
            fields >> band.f1 >> band.f2;
            std::getline(in, line);
            std::istringstream values(line);
            for (double v; values >> v;) band.output.push_back(v);
            golden.bands.push_back(band);
        }
    }
    return golden;
}

// The same input as the generating script: splitmix64 mapped to [-0.5, 0.5).
std::vector<double> goldenInput(std::uint64_t state, int n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly, so nothing is rounded: z = 0 gives -0.5, the
        // largest z gives 0.5 - 2^-53.
        v = static_cast<double>(z >> 11) * 0x1.0p-53 - 0.5;
    }
    return x;
}

// Evaluates the cascade on the unit circle: e1 is z^-1 at frequency f, e2 is z^-2, and the
// sections in series multiply. a0 is taken as 1.
std::complex<double> response(const BandpassCoefficients& c, double f) {
    const std::complex<double> e1 = std::polar(1.0, -2.0 * std::numbers::pi * f / kFs);
    const std::complex<double> e2 = e1 * e1;
    std::complex<double> h = 1.0;
    for (const BiquadCoefficients& s : c.sections) {
        h *= (s.b0 + s.b1 * e1 + s.b2 * e2) / (1.0 + s.a1 * e1 + s.a2 * e2);
    }
    return h;
}

TEST(ButterworthBandpass, MatchesScipyAcrossTheRange) {
    const Golden golden = readGolden();
    ASSERT_EQ(golden.bands.size(), 9u) << "golden data not found or incomplete";
    const std::vector<double> input = goldenInput(golden.seed, golden.n);
    for (const GoldenBand& band : golden.bands) {
        SCOPED_TRACE(std::to_string(band.f1) + " to " + std::to_string(band.f2) + " Hz");
        const auto coefficients = BandpassCoefficients::design(band.f1, band.f2, kFs);
        ASSERT_TRUE(coefficients);
        BandpassFilter filter(*coefficients);
        double worst = 0.0, scale = 0.0;
        for (int i = 0; i < golden.n; ++i) {
            // Samples between the compared ones must be processed too, because the output depends
            // on the filter's state.
            const double y = filter.process(input[static_cast<std::size_t>(i)]);
            if (i % golden.step == 0) {
                const double expected = band.output[static_cast<std::size_t>(i / golden.step)];
                worst = std::max(worst, std::fabs(y - expected));
                scale = std::max(scale, std::fabs(expected));
            }
        }
        EXPECT_GT(scale, 0.0);
        // The error is measured against the band's largest expected sample, so reference values
        // near zero do not inflate it.
        EXPECT_LE(worst / scale, 1e-9);
    }
}

TEST(ButterworthBandpass, ButterworthMagnitudeUnityAtCentreHalfPowerAtEdges) {
    const std::pair<double, double> bands[] = {
        {10.0, 20.0}, {10.0, 20000.0}, {100.0, 200.0}, {4000.0, 4010.0}, {19990.0, 20000.0}};
    for (const auto& [f1, f2] : bands) {
        SCOPED_TRACE(std::to_string(f1) + " to " + std::to_string(f2) + " Hz");
        const auto c = BandpassCoefficients::design(f1, f2, kFs);
        ASSERT_TRUE(c);
        const double t1 = std::tan(std::numbers::pi * f1 / kFs);
        const double t2 = std::tan(std::numbers::pi * f2 / kFs);
        // The bilinear transform bends the frequency axis, so the centre is the geometric mean of
        // the edges' tangents, taken back to Hz. For 10 to 20000 Hz that is about 975 Hz, not the
        // plain geometric mean of 447 Hz.
        const double f0 = std::atan(std::sqrt(t1 * t2)) * kFs / std::numbers::pi;
        EXPECT_NEAR(std::abs(response(*c, f0)), 1.0, 1e-9);
        EXPECT_NEAR(std::arg(response(*c, f0)), 0.0, 1e-6);
        EXPECT_NEAR(std::norm(response(*c, f1)), 0.5, 1e-9);
        EXPECT_NEAR(std::norm(response(*c, f2)), 0.5, 1e-9);
        for (double f : {f1 / 2.0, (f1 + f0) / 2.0, (f0 + f2) / 2.0, std::min(2.0 * f2, 22000.0)}) {
            const double t = std::tan(std::numbers::pi * f / kFs);
            // The ratio is 0 at the centre, -1 at f1 and +1 at f2, which gives powers of 1 and
            // 1/2. The exponent 10 is twice the prototype's order of 5.
            const double ratio = (t * t - t1 * t2) / ((t2 - t1) * t);
            const double expected = 1.0 / (1.0 + std::pow(ratio, 10));
            EXPECT_NEAR(std::norm(response(*c, f)), expected, 1e-9 + 1e-9 * expected) << f << " Hz";
        }
        for (const BiquadCoefficients& s : c->sections) {  // every pole inside the unit circle
            // For real coefficients these two conditions together are equivalent to that: a1 =
            // -1.8 with a2 = 0.9 passes, as 1.8 < 1.9.
            EXPECT_LT(s.a2, 1.0);
            EXPECT_LT(std::fabs(s.a1), 1.0 + s.a2);
        }
    }
}

TEST(ButterworthBandpass, RejectsBandsOutsideZeroToNyquist) {
    // Comparisons with NaN are false, so a design that only tested for bad order or range could
    // let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> invalid[] = {{0.0, 100.0},   {-10.0, 100.0},  {100.0, 100.0},
                                                 {200.0, 100.0}, {10.0, 22050.0}, {10.0, 30000.0},
                                                 {nan, 100.0},   {10.0, nan}};
    for (const auto& [f1, f2] : invalid) {
        EXPECT_FALSE(BandpassCoefficients::design(f1, f2, kFs)) << f1 << " to " << f2;
    }
    EXPECT_TRUE(BandpassCoefficients::design(1e-3, 22049.0, kFs));
}

}  // namespace
}  // namespace zelvaro

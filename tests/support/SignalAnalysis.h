#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace zelvaro::testing {

// One channel of an interleaved stereo buffer.
template <class Sample>
std::vector<double> channel(const std::vector<Sample>& interleaved, int which) {
    std::vector<double> out;
    out.reserve(interleaved.size() / 2);
    for (std::size_t i = static_cast<std::size_t>(which); i < interleaved.size(); i += 2) {
        out.push_back(static_cast<double>(interleaved[i]));
    }
    return out;
}

inline double rms(const std::vector<double>& x, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) sum += x[i] * x[i];
    return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0.0;
}

inline double peak(const std::vector<double>& x) {
    double p = 0.0;
    for (double v : x) p = std::max(p, std::fabs(v));
    return p;
}

// The largest difference between neighbouring samples: what makes a click.
inline double largestStep(const std::vector<double>& x) {
    double step = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i) step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

// A dropout: the stream was late, so the server played silence in its place, a run of
// exact zeros inside a sound that never has more than one zero in a row.
constexpr std::size_t kDropoutZeros = 3;

// Whether x[from, to) has a dropout between its first and its last sound.
inline bool hasDropout(const std::vector<double>& x, std::size_t from = 0,
                       std::size_t to = static_cast<std::size_t>(-1)) {
    to = std::min(to, x.size());
    std::size_t first = from, last = to;
    while (first < to && x[first] == 0.0) ++first;
    while (last > first && x[last - 1] == 0.0) --last;
    std::size_t zeros = 0;
    for (std::size_t i = first; i < last; ++i) {
        zeros = x[i] == 0.0 ? zeros + 1 : 0;
        if (zeros >= kDropoutZeros) return true;
    }
    return false;
}

// The longest stretch of x[from, end) without a dropout or silence, less `margin` samples
// at each end, where a fade or the edge of a dropout may lie. Empty when nothing is left:
// the caller reports "capture had dropouts" rather than measuring across one.
inline std::vector<double> steadyStretch(const std::vector<double>& x, std::size_t from,
                                         std::size_t margin = 2205) {
    std::size_t bestBegin = 0, bestEnd = 0;
    std::size_t i = from;
    while (i < x.size()) {
        while (i < x.size() && x[i] == 0.0) ++i;
        const std::size_t begin = i;
        std::size_t zeros = 0;
        while (i < x.size() && zeros < kDropoutZeros) {
            zeros = x[i++] == 0.0 ? zeros + 1 : 0;
        }
        const std::size_t end = zeros == kDropoutZeros ? i - zeros : i;
        if (end - begin > bestEnd - bestBegin) {
            bestBegin = begin;
            bestEnd = end;
        }
    }
    if (bestEnd - bestBegin <= 2 * margin) return {};
    return std::vector<double>(x.begin() + static_cast<long>(bestBegin + margin),
                               x.begin() + static_cast<long>(bestEnd - margin));
}

// Amplitude of the sinusoid at `frequency` in x (Hann-windowed single-bin DFT).
inline double toneAmplitude(const std::vector<double>& x, double frequency, double sampleRate) {
    const std::size_t n = x.size();
    std::complex<double> sum = 0.0;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        windowSum += w;
        sum += w * x[i] * std::polar(1.0, -2.0 * std::numbers::pi * frequency * i / sampleRate);
    }
    return 2.0 * std::abs(sum) / windowSum;
}

// Frequency from the rising zero crossings, interpolated between samples.
inline double zeroCrossingFrequency(const std::vector<double>& x, double sampleRate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0 && x[i] >= 0.0) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

}  // namespace zelvaro::testing

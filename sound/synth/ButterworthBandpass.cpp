#include "ButterworthBandpass.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace zelvaro {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Both roots of s^2 - 2 p s + w0^2 = 0, i.e. p +- sqrt(p^2 - w0^2), computed so that
// neither suffers cancellation: the larger one directly, the other from the product w0^2.
std::array<Complex, 2> bandpassImages(Complex p, double w0) {
    const Complex d = std::sqrt(p * p - w0 * w0);
    const Complex large = std::real(std::conj(p) * d) >= 0.0 ? p + d : p - d;
    return {large, (w0 * w0) / large};
}

Complex bilinear(Complex s, double sampleRate) {
    const double twoFs = 2.0 * sampleRate;
    return (twoFs + s) / (twoFs - s);
}

// Zeros at z = +1 and z = -1, poles z1, z2 (a conjugate pair or two real poles),
// scaled to unit magnitude at the normalised angular frequency omega0.
BiquadCoefficients section(Complex z1, Complex z2, double omega0) {
    BiquadCoefficients c{1.0, 0.0, -1.0, -std::real(z1 + z2), std::real(z1 * z2)};
    const Complex e1 = std::polar(1.0, -omega0);
    const Complex e2 = e1 * e1;
    const double gain = std::abs((1.0 + c.a1 * e1 + c.a2 * e2) / (c.b0 + c.b1 * e1 + c.b2 * e2));
    c.b0 *= gain;
    c.b2 *= gain;
    return c;
}

}  // namespace

std::optional<BandpassCoefficients> BandpassCoefficients::design(double f1, double f2,
                                                                 double sampleRate) noexcept {
    if (!isValidBand(f1, f2, sampleRate)) {
        return std::nullopt;
    }
    const double t1 = std::tan(kPi * f1 / sampleRate);
    const double t2 = std::tan(kPi * f2 / sampleRate);
    const double w1 = 2.0 * sampleRate * t1;  // pre-warped analog edges
    const double w2 = 2.0 * sampleRate * t2;
    const double w0 = std::sqrt(w1 * w2);
    const double bandwidth = w2 - w1;
    const double omega0 = 2.0 * std::atan(std::sqrt(t1 * t2));  // digital centre

    BandpassCoefficients result{};
    int next = 0;
    // Order-5 prototype poles -exp(i pi m / 10), m = -4, -2, 0, 2, 4. The two with m < 0
    // lie in the upper half plane; each gives two band-pass poles whose conjugates come
    // from its mirror image, so every band-pass pole pairs with its own conjugate.
    for (int m : {-4, -2}) {
        const Complex prototype = -std::polar(1.0, kPi * m / 10.0);
        for (Complex s : bandpassImages(prototype * (bandwidth / 2.0), w0)) {
            const Complex z = bilinear(s, sampleRate);
            result.sections[next++] = section(z, std::conj(z), omega0);
        }
    }
    // The real prototype pole -1 gives a conjugate pair for narrow bands and two real
    // poles for wide ones; either way the pair forms one section.
    const auto images = bandpassImages(Complex(-bandwidth / 2.0, 0.0), w0);
    result.sections[next] =
        section(bilinear(images[0], sampleRate), bilinear(images[1], sampleRate), omega0);
    return result;
}

}  // namespace zelvaro

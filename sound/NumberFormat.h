#pragma once

#include <string>

namespace zelvaro {

// Shortest decimal text that reads back as the same double, independent of the locale:
// a point as decimal separator and at least one digit after it ("20000.0", "0.029",
// "28.999999999999996"). Very large or very small magnitudes use an exponent ("1e-05").
std::string formatNumber(double value);

}  // namespace zelvaro

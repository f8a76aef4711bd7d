#include "NumberFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace zelvaro {

std::string formatNumber(double value) {
    // Wide enough for the longest shortest-round-trip text of any double in fixed notation.
    std::array<char, 400> buffer{};
    const double magnitude = std::fabs(value);
    // Same switch points as Python's repr: fixed notation from 1e-4 up to below 1e16.
    const bool fixed = value == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto format = fixed ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    std::string text(buffer.data(), result.ptr);
    if (fixed && std::isfinite(value) && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace zelvaro

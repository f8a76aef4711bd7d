/*
 * Checks formatted doubles against a table, including where plain notation gives way to an
 * exponent, and parses each text back to the same value.
 */
#include <gtest/gtest.h>

#include "NumberFormat.h"

namespace zelvaro {
namespace {

TEST(FormatNumber, ShortestRoundTripWithPointAndDigit) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {20000.0, "20000.0"},
        {10.0, "10.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.37, "0.37"},
        {0.025, "0.025"},
        {0.29, "0.29"},
        {29.0 / 1000.0, "0.029"},
        {0.29 * 100.0, "28.999999999999996"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100000.0, "100000.0"},
        {12340.0, "12340.0"},
        {-4990.5, "-4990.5"},
        {0.0001, "0.0001"},
        {1e-5, "1e-05"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatNumber(c.value), c.text);
        // Minus zero compares equal to zero, so a lost sign is caught by the text comparison above
        // and not here.
        EXPECT_EQ(std::stod(formatNumber(c.value)), c.value);
    }
}

}  // namespace
}  // namespace zelvaro

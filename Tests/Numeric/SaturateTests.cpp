/*
 * Checks that numeric::toUInt64 and numeric::toInt64 turn a double into an integer by truncating
 * toward zero, giving 0 for NaN and clamping out-of-range values, infinities included, to the
 * nearest end of each type.
 */
#include "Numeric/Saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Saturate, TruncatesTowardZeroAndClampsAtBothEnds) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        uint64_t u;
        int64_t i;
    } const cases[] = {
        {2.9, 2, 2},
        {-2.9, 0, -2},
        {NAN, 0, 0},
        {0.5, 0, 0},
        {1e30, UINT64_MAX, INT64_MAX},
        {-1e30, 0, INT64_MIN},
        {inf, UINT64_MAX, INT64_MAX},
        {-inf, 0, INT64_MIN},
        // The last values below each end convert exactly; the ends themselves clamp.
        {18446744073709549568.0, 18446744073709549568u, INT64_MAX},
        {18446744073709551616.0, UINT64_MAX, INT64_MAX},
        {9223372036854774784.0, 9223372036854774784u, 9223372036854774784},
        {-9223372036854775808.0, 0, INT64_MIN},
    };
    // Each case is checked against both conversions, and streaming c.x names the failing input in
    // the message.
    for (const Case& c : cases) {
        EXPECT_EQ(numeric::toUInt64(c.x), c.u) << c.x;
        EXPECT_EQ(numeric::toInt64(c.x), c.i) << c.x;
    }
}

}  // namespace

// The line height of a font, as PCManFM and other GTK programs size their labels by it.

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

#include "Graphics/Text.h"

TEST(CgLineHeight, MatchesTheCellsPcmanfmGaveDejaVuSans) {
    // Line heights read off PCManFM 1.3.2's cell heights (rows 66 + 2 × line apart with 48-point icons) on
    // screens of 96 and 100 dots per inch. DejaVu Sans is named in full: fonts-dejavu-core is always set up,
    // whatever "Sans" resolves to on the machine.
    struct Case {
        double points, dpi, line;
    };
    const Case cases[] = {
        {10, 96, 17}, {12, 96, 19}, {16, 96, 26},
        {8, 100, 14}, {10, 100, 17}, {12, 100, 20}, {14, 100, 24}, {16, 100, 27}, {20, 100, 33},
    };
    for (const Case& c : cases) {
        const std::optional<double> h = cg::lineHeight("DejaVu Sans", c.points, c.dpi);
        ASSERT_TRUE(h.has_value()) << c.points << " pt at " << c.dpi << " dpi";
        EXPECT_EQ(*h, c.line) << c.points << " pt at " << c.dpi << " dpi";
    }
}

TEST(CgLineHeight, GrowsWithTheSizeAndResolutionInWholePixels) {
    // Whatever font "Sans" is here.
    std::optional<double> last;
    for (double points : {6.0, 8.0, 10.0, 12.0, 16.0, 24.0, 48.0}) {
        const std::optional<double> h = cg::lineHeight("Sans", points);
        ASSERT_TRUE(h.has_value()) << points;
        EXPECT_GT(*h, points * 96 / 72) << points;  // a line holds the ascenders and the descenders
        EXPECT_EQ(*h, std::floor(*h)) << points;    // metrics hinted to whole pixels
        if (last) {
            EXPECT_GT(*h, *last) << points;
        }
        last = h;
    }
    const std::optional<double> at96 = cg::lineHeight("Sans", 12, 96), at192 = cg::lineHeight("Sans", 12, 192);
    ASSERT_TRUE(at96 && at192);
    EXPECT_NEAR(*at192, 2 * *at96, 2);
}

TEST(CgLineHeight, RefusesSizesNoFontTakes) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double points, dpi;
    };
    const Case cases[] = {{0, 96}, {-12, 96}, {nan, 96}, {inf, 96}, {1e308, 96}, {12, 0}, {12, -96}, {12, nan}, {12, inf}};
    for (const Case& c : cases) EXPECT_FALSE(cg::lineHeight("Sans", c.points, c.dpi).has_value()) << c.points << " " << c.dpi;
}

// Whether a rect meets a clip box of whole pixels, asked of every layer each frame without working the
// box out: the answer roundOut's box would give, for rects of any size and place, edges on whole
// pixels and just off them, and NaN.

#include "DesktopShell/PixelBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

TEST(PixelBox, MeetsTellsWhatRoundOutsBoxWouldHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const IBox clips[] = {{0, 0, 2560, 1440}, {-40, 17, 300, 18}, {5, 5, 5, 9}};
    // Edges on the clip's, a hair either side of them, half a pixel off, far away, and not numbers.
    std::vector<double> xs;
    for (double c : {-40.0, 0.0, 5.0, 17.0, 18.0, 300.0, 1440.0, 2560.0}) {
        for (double d : {0.0, 0.5, -0.5, 1e-9, -1e-9})
            xs.push_back(c + d);
        xs.push_back(std::nextafter(c, -inf));
        xs.push_back(std::nextafter(c, inf));
    }
    xs.insert(xs.end(), {-1e9, 1e9, nan});
    std::vector<cg::Rect> rects = {cg::Rect::null(), cg::Rect(10, 10, 0, 5), cg::Rect(nan, 3, 4, 4),
                                   cg::Rect(3, 3, nan, 4)};
    for (double x : xs)
        for (double w : {0.25, 1.0, 7.5, -3.0, 3000.0})
            for (double y : {2.0, 17.5, 1439.5})
                rects.push_back(cg::Rect(x, y, w, 0.5 + std::fabs(w) / 3));
    // And a sweep from a fixed sequence.
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 40) / double(1 << 24);
    };
    for (int i = 0; i < 20000; ++i) {
        const double x = next() * 3000 - 200, y = next() * 1800 - 200, w = next() * 400 - 100, h = next() * 400 - 100;
        rects.push_back(cg::Rect(x, y, w, h));
    }
    size_t checked = 0, met = 0;
    for (const IBox& clip : clips)
        for (const cg::Rect& r : rects) {
            const bool holds = !roundOut(r, clip).empty();
            ASSERT_EQ(meets(r, clip), holds) << "rect " << r.origin.x << ", " << r.origin.y << ", " << r.size.width
                                             << " × " << r.size.height << " in " << clip.x0 << ", " << clip.y0
                                             << " to " << clip.x1 << ", " << clip.y1;
            checked += 1;
            met += holds;
        }
    // Both answers came up often.
    EXPECT_GT(met, checked / 10);
    EXPECT_LT(met, checked - checked / 10);
}

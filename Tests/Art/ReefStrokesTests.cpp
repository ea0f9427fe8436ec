// The corals' sampled strokes: their coverage against exact areas and against Cairo's own stroking, and
// the strokes drawn into a picture against the same strokes drawn through Cairo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Art/Reef.h"
#include "ArtTestSupport.h"
#include "Graphics/Context.h"
#include "Graphics/StateGuard.h"

namespace {

using Coverage = Art::Reef::Coverage;
using Disc = Art::Reef::Disc;

// The coverage at pixel (x, y) of the y-up pixel space; 0 outside the box.
int at(const Coverage& c, int x, int y) {
    // Points outside the box read as 0, so callers can probe any pixel, even beyond the bitmap,
    // without checking the box first.
    if (x < c.x || x >= c.x + c.width || y < c.y || y >= c.y + c.height) return 0;
    // Alpha rows run from the box's top down while y counts up: with c.y = 8 and height 5, y = 12
    // reads row 0 and y = 8 reads row 4.
    const int rowFromTop = c.y + c.height - 1 - y;
    return c.alpha[static_cast<std::size_t>(rowFromTop) * static_cast<std::size_t>(c.width) +
                   static_cast<std::size_t>(x - c.x)];
}

// Cairo's coverage of the same segments: opaque white stroked on a clear bitmap, one pixel per point.
std::unique_ptr<cg::Context> cairoStroke(const std::vector<cg::Point>& pairs, double radius,
                                         std::optional<Disc> clip, int w, int h) {
    // A w × h bitmap at scale 1 gives one pixel per point, the same grid that strokeCoverage is
    // asked for.
    auto c = cg::Context::makeBitmap(w, h, 1);
    // The clip goes on before any stroking, so the whole stroke is limited to the disc; an ellipse
    // in the disc's bounding square is that circle.
    if (clip)
        c->clip([&] {
            cg::Path d;
            d.addEllipse(cg::Rect(clip->centre.x - clip->radius, clip->centre.y - clip->radius, 2 * clip->radius,
                                  2 * clip->radius));
            return d;
        }());
    c->setStrokeColor(cg::Color::white());
    // Cairo's width spans both sides of the line, so twice the radius reaches one radius each way;
    // round caps and joins add discs of that radius at ends and bends, the shape a sampled stroke
    // covers.
    c->setLineWidth(2 * radius);
    c->setLineCap(cg::LineCap::round);
    c->setLineJoin(cg::LineJoin::round);
    // Points are taken two at a time, each pair its own subpath, so segments are not joined across
    // pairs; an odd last point is dropped.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        c->moveTo(pairs[i]);
        c->lineTo(pairs[i + 1]);
    }
    // All subpaths are stroked at once, so where segments overlap Cairo covers their union instead
    // of adding them.
    c->strokePath();
    return c;
}

// A polyline as the pairs of its segments.
std::vector<cg::Point> chain(const std::vector<cg::Point>& points) {
    // n points give n − 1 segments and 2(n − 1) points, each inner point twice: {a, b, c} becomes
    // {a, b, b, c}; fewer than two points give none.
    std::vector<cg::Point> pairs;
    for (std::size_t i = 1; i < points.size(); ++i) {
        pairs.push_back(points[i - 1]);
        pairs.push_back(points[i]);
    }
    return pairs;
}

}  // namespace

TEST(ReefStrokes, AStraightStrokeCoversEachRowByTheLinesThroughItThatItCrosses) {
    // A horizontal stroke of radius r along y = c covers a row's pixels, away from its round ends, by the
    // share of the row's 15 sample lines, (k + ½)/15 up the row, that lie between c − r and c + r.
    const struct {
        double centre, radius;
        std::vector<std::pair<int, int>> rows;  // y-up row, lines crossed
    } table[] = {
        {10.5, 0.75, {{8, 0}, {9, 4}, {10, 15}, {11, 4}, {12, 0}}},
        {10.0, 0.52, {{9, 8}, {10, 8}, {11, 0}}},
        {10.2, 0.32, {{9, 2}, {10, 8}, {11, 0}}},
        {10.9, 1.65, {{8, 0}, {9, 11}, {10, 15}, {11, 15}, {12, 8}, {13, 0}}},
    };
    // Worked for centre 10.5, radius 0.75: the band runs 9.75 to 11.25. Row 9's lines at 9 + (k +
    // ½)/15 reach 9.75 only for k ≥ 11, four lines; row 11's stay below 11.25 for k ≤ 3, again
    // four; row 10 lies wholly inside, all 15.
    for (const auto& row : table) {
        const std::vector<cg::Point> pairs = {{4, row.centre}, {40, row.centre}};
        const Coverage c = Art::Reef::strokeCoverage(pairs, row.radius, std::nullopt, 64, 32);
        // Columns 10, 20 and 30 sit well inside the segment's 4 to 40, away from the caps. The
        // expected level (lines·255 + 7)/15 equals lines·17 since 255 = 15·17: 4 lines give 68, 15
        // give 255.
        for (const auto& [y, lines] : row.rows)
            for (int x : {10, 20, 30})
                EXPECT_EQ(at(c, x, y), (lines * 255 + 7) / 15) << "centre " << row.centre << " radius " << row.radius
                                                                << " row " << y << " column " << x;
        // The round ends reach r beyond the segment's ends and no further.
        EXPECT_GT(at(c, 3, static_cast<int>(row.centre)), 0);
        // floor(4 − r) − 1 is the first whole pixel left of the cap's reach: for r = 0.75 the cap
        // reaches x = 3.25, and pixel 2 spans 2 to 3.
        EXPECT_EQ(at(c, static_cast<int>(std::floor(4 - row.radius)) - 1, static_cast<int>(row.centre)), 0);
        // ceil(40 + r) starts past the right cap: r = 0.75 reaches 40.75, and pixel 41 begins at
        // 41.
        EXPECT_EQ(at(c, static_cast<int>(std::ceil(40 + row.radius)), static_cast<int>(row.centre)), 0);
    }
}

TEST(ReefStrokes, CoverageMatchesCairosStrokeOfTheSameSegments) {
    // The cases cover a lone slanted segment, joined polylines, segments sharing one end, a
    // zero-length segment whose round caps alone make a disc, a disc clip, and a polyline starting
    // left of the bitmap and ending right of it.
    const struct {
        std::string name;
        std::vector<cg::Point> pairs;
        double radius;
        std::optional<Disc> clip;
    } table[] = {
        {"thin slant", {{3.3, 4.1}, {27.7, 19.6}}, 0.33, std::nullopt},
        {"ridge width", chain({{2.2, 10.4}, {6.1, 12.3}, {10.4, 9.8}, {14.2, 12.9}, {18.7, 10.1}, {23.1, 11.6}}), 0.65,
         std::nullopt},
        {"steep zigzag", chain({{10.2, 1.3}, {12.9, 8.8}, {9.4, 15.1}, {13.3, 23.7}}), 1.1, std::nullopt},
        {"broad branch", chain({{5.5, 5.5}, {12.1, 9.3}, {15.8, 17.2}}), 2.2, std::nullopt},
        {"spokes", {{16.1, 16.2}, {27.0, 16.2}, {16.1, 16.2}, {16.1, 27.3}, {16.1, 16.2}, {8.3, 8.9},
                    {16.1, 16.2}, {23.4, 9.9}}, 0.35, std::nullopt},
        {"a dot", {{12.4, 12.6}, {12.4, 12.6}}, 1.4, std::nullopt},
        {"ridges cut to a disc",
         chain({{3.1, 16.4}, {9.2, 13.3}, {15.3, 18.2}, {21.4, 14.1}, {29.5, 16.6}}), 0.7, Disc{{16.3, 15.8}, 9.2}},
        {"past the bitmap's edge", chain({{-5.2, 3.3}, {8.6, 30.9}, {36.1, 28.4}}), 0.9, std::nullopt},
    };
    constexpr int kW = 32, kH = 32;
    for (const auto& row : table) {
        const Coverage c = Art::Reef::strokeCoverage(row.pairs, row.radius, row.clip, kW, kH);
        const auto cairo = cairoStroke(row.pairs, row.radius, row.clip, kW, kH);
        int worst = 0, within = 0, inked = 0;
        double ours = 0, theirs = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Cairo's bitmap keeps alpha in the top byte and counts rows from the top, so y-up
                // row y is bitmap row kH − 1 − y: y = 0 reads row 31.
                const int want = static_cast<int>(cairo->pixel(x, kH - 1 - y) >> 24), got = at(c, x, y);
                worst = std::max(worst, std::abs(want - got));
                // within counts pixels at most 3 of 255 levels apart; inked counts pixels Cairo
                // touched at all.
                within += std::abs(want - got) <= 3;
                inked += want > 0;
                ours += got;
                theirs += want;
            }
        // A case whose strokes miss the bitmap would match trivially, so at least 9 inked pixels
        // are required.
        EXPECT_GT(inked, 8) << row.name;
        // Cairo draws round ends as polygons and rounds its points to 1/256 pixel: a few levels apart on
        // the round parts, nearly none along the sides.
        EXPECT_LE(worst, 16) << row.name;
        // 97% of the 1024 pixels, 993 after integer division, must be within 3 levels.
        EXPECT_GE(within, kW * kH * 97 / 100) << row.name;
        // The summed coverage may differ from Cairo's by at most 2%.
        EXPECT_NEAR(ours, theirs, 0.02 * theirs) << row.name;
        // The box holds every covered pixel and stays on the bitmap.
        EXPECT_GE(c.x, 0) << row.name;
        EXPECT_GE(c.y, 0) << row.name;
        EXPECT_LE(c.x + c.width, kW) << row.name;
        EXPECT_LE(c.y + c.height, kH) << row.name;
        // The alpha vector holds exactly one level per box pixel, which at relies on for its
        // index.
        EXPECT_EQ(c.alpha.size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height)) << row.name;
    }
}

TEST(ReefStrokes, NothingToDrawGivesAnEmptyBox) {
    const double nan = std::nan("");
    // Each case has nothing to cover: no pair, no width, NaN in the width or a point, a stroke
    // wholly left of the bitmap, a clip disc the stroke misses (the disc at (20, 20) of radius 3
    // starts at y = 17, the stroke reaches y = 3), or a disc of radius 0.
    const struct {
        std::string name;
        std::vector<cg::Point> pairs;
        double radius;
        std::optional<Disc> clip;
    } table[] = {
        {"no segments", {}, 1, std::nullopt},
        {"a lone point", {{5, 5}}, 1, std::nullopt},
        {"no width", {{2, 2}, {9, 9}}, 0, std::nullopt},
        {"an undefined width", {{2, 2}, {9, 9}}, nan, std::nullopt},
        {"an undefined point", {{2, 2}, {nan, 9}}, 1, std::nullopt},
        {"off the bitmap", {{-40, 5}, {-20, 5}}, 1, std::nullopt},
        {"a disc elsewhere", {{2, 2}, {9, 2}}, 1, Disc{{20, 20}, 3}},
        {"an empty disc", {{2, 2}, {9, 2}}, 1, Disc{{5, 2}, 0}},
    };
    for (const auto& row : table) {
        const Coverage c = Art::Reef::strokeCoverage(row.pairs, row.radius, row.clip, 32, 32);
        // A product of 0 accepts a box empty in either dimension; the alpha vector must be empty
        // too.
        EXPECT_EQ(c.width * c.height, 0) << row.name;
        EXPECT_TRUE(c.alpha.empty()) << row.name;
    }
}

TEST(ReefStrokes, SampledStrokesDrawAsCairoStrokesInColourUnderAnyRoundTransform) {
    // scale is the painter's pixels per point; angle, sx and sy turn and stretch the context
    // before drawing. The fallsBack row, whose sx and sy differ, expects pixels identical to
    // Cairo's.
    const struct {
        std::string name;
        double scale, angle, sx, sy;
        bool fallsBack;
    } table[] = {
        {"the scene's scale", 2, 0, 1.45, 1.45, false},
        {"turned", 2, 0.7, 1.2, 1.2, false},
        {"mirrored", 1, 0, -1.6, 1.6, false},
        {"squashed (through Cairo)", 2, 0, 1.5, 0.8, true},
    };
    // Five points, four segments, reaching x = ±4.6, beyond the radius-4 disc both branches clip
    // to, so the clip trims both ends.
    const std::vector<cg::Point> pairs = chain({{-4.6, -1.2}, {-2.3, 0.4}, {0, -0.7}, {2.3, 0.9}, {4.6, -0.3}});
    for (const auto& row : table) {
        // Each call builds a fresh painter and draws the whole scene, so the two renders share no
        // state; sampled picks strokeSampled or the plain Cairo stroke.
        auto draw = [&](bool sampled) {
            auto p = arttest::painter(40, 30, row.scale, SceneKind::reef);
            return p->offscreen(40, 30, [&] {
                cg::Context& c = *p->ctx;
                // The opaque background 0x40604a reads back as 0xff40604a when changed pixels are
                // counted.
                c.setFillColor(cg::Color::rgb(0x40604a));
                c.fill(cg::Rect(0, 0, 40, 30));
                // Centres the polyline on the 40 × 30 canvas before the row's turn and stretch.
                c.translateBy(20, 15);
                c.rotateBy(row.angle);
                c.scaleBy(row.sx, row.sy);
                Art::Reef reef(*p.art);
                if (sampled) {
                    // The same colour and the same two numbers the Cairo branch passes to shape,
                    // with the disc that branch clips to.
                    reef.strokeSampled(0x6e5458, 0.75, 0.9, pairs, Disc{{0, 0}, 4});
                } else {
                    cg::SavedState clipped(c);
                    cg::Path d;
                    // The bounding square of Disc{{0, 0}, 4}, so both branches clip to the same
                    // circle.
                    d.addEllipse(cg::Rect(-4, -4, 8, 8));
                    c.clip(d);
                    p->shape(0x6e5458, 0.75, 0.9, [&](cg::Path& path) {
                        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
                            path.moveTo(pairs[i]);
                            path.lineTo(pairs[i + 1]);
                        }
                    });
                }
            });
        };
        const auto ours = draw(true), cairo = draw(false);
        ASSERT_TRUE(ours && cairo) << row.name;
        int worst = 0, changed = 0;
        for (int y = 0; y < ours->pixelHeight(); ++y)
            for (int x = 0; x < ours->pixelWidth(); ++x) {
                // Every channel of every pixel is compared, alpha included, and worst keeps the
                // largest gap.
                const uint32_t a = ours->pixel(x, y), b = cairo->pixel(x, y);
                changed += ours->pixel(x, y) != 0xff40604a;
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
            }
        // More than 20 changed pixels shows the stroke was drawn at all.
        EXPECT_GT(changed, 20) << row.name;
        // Unequal stretches must give Cairo's pixels exactly; round transforms may differ by up to
        // 10 levels in a channel.
        if (row.fallsBack) EXPECT_EQ(worst, 0) << row.name;
        else EXPECT_LE(worst, 10) << row.name;
    }
}

TEST(ReefStrokes, AnEllipseCoversItsAreaAndItsRowsAsCairoFillsIt) {
    const struct {
        cg::Point centre;
        double rx, ry;
    } table[] = {{{16.3, 15.7}, 9.2, 9.2}, {{10.5, 12.0}, 2.2, 1.9}, {{20.1, 8.4}, 6.5, 3.1}, {{5.2, 25.6}, 0.9, 1.4}};
    constexpr int kW = 32, kH = 32;
    for (const auto& row : table) {
        // The sampled ellipse is checked against Cairo filling the same bounding rectangle and
        // against the exact area π·rx·ry.
        const Coverage c = Art::Reef::ellipseCoverage(row.centre, row.rx, row.ry, kW, kH);
        auto cairo = cg::Context::makeBitmap(kW, kH, 1);
        cairo->setFillColor(cg::Color::white());
        cairo->fillEllipse(cg::Rect(row.centre.x - row.rx, row.centre.y - row.ry, 2 * row.rx, 2 * row.ry));
        double sum = 0;
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Levels scaled to 0..1 and summed give the covered area in square pixels.
                sum += at(c, x, y) / 255.0;
                worst = std::max(worst, std::abs(at(c, x, y) - static_cast<int>(cairo->pixel(x, kH - 1 - y) >> 24)));
            }
        const double area = std::numbers::pi * row.rx * row.ry;
        // The extra 0.1 keeps room for the smallest ellipse: 0.9 × 1.4 has area about 3.96, so 2%
        // alone would be 0.08 and the allowance is 0.18.
        EXPECT_NEAR(sum, area, 0.02 * area + 0.1) << row.rx << " × " << row.ry;
        EXPECT_LE(worst, 24) << row.rx << " × " << row.ry;
        // The centre row is covered across the ellipse's width, the rows beyond its height not at all.
        EXPECT_EQ(at(c, static_cast<int>(row.centre.x), static_cast<int>(std::ceil(row.centre.y + row.ry))), 0);
        // And 16.3 + 9.2 = 25.5 gives column 26, wholly right of the ellipse.
        EXPECT_EQ(at(c, static_cast<int>(std::floor(row.centre.x + row.rx)) + 1, static_cast<int>(row.centre.y)), 0);
    }
    // A zero radius, a NaN radius, and a circle centred at x = −9 whose radius 3 ends at x = −6,
    // off the bitmap, each give no coverage.
    EXPECT_TRUE(Art::Reef::ellipseCoverage({5, 5}, 0, 3, kW, kH).alpha.empty());
    EXPECT_TRUE(Art::Reef::ellipseCoverage({5, 5}, 3, std::nan(""), kW, kH).alpha.empty());
    EXPECT_TRUE(Art::Reef::ellipseCoverage({-9, 5}, 3, 3, kW, kH).alpha.empty());
}

TEST(ReefStrokes, TheBushCrownLooksAsTheCanopyItStandsFor) {
    const struct {
        std::string name;
        // size scales both axes alike; the fallsBack row, which is turned, expects bush to give
        // exactly the canopy's pixels.
        double scale, angle, size;
        bool fallsBack;
    } table[] = {
        {"the scene's scale", 2, 0, 1.45, false},
        {"one pixel a point", 1, 0, 1.7, false},
        {"turned (through the canopy)", 2, 0.5, 1.3, true},
    };
    // Each row is drawn with three values of v, passed alike to bush and canopy.
    for (const auto& row : table)
        for (double v : {0.0137, 0.4521, 0.8803}) {
            auto draw = [&](bool ours) {
                auto p = arttest::painter(40, 30, row.scale, SceneKind::reef);
                return p->offscreen(40, 30, [&] {
                    cg::Context& c = *p->ctx;
                    c.setFillColor(cg::Color::rgb(0x2e6a7a));
                    c.fill(cg::Rect(0, 0, 40, 30));
                    c.translateBy(20.3, 14.8);
                    c.rotateBy(row.angle);
                    c.scaleBy(row.size, row.size);
                    // bush draws at the current origin; the reference is canopy centred at (0, 0)
                    // with 5.5 and the same two colours and v.
                    if (ours) Art::Reef(*p.art).bush(0x52546a, 0x9096b2, v);
                    else p->canopy({0, 0}, 5.5, 0x52546a, 0x9096b2, v);
                });
            };
            const auto ours = draw(true), canopy = draw(false);
            ASSERT_TRUE(ours && canopy) << row.name;
            int worst = 0, close = 0, crown = 0;
            const int n = ours->pixelWidth() * ours->pixelHeight();
            for (int y = 0; y < ours->pixelHeight(); ++y)
                for (int x = 0; x < ours->pixelWidth(); ++x) {
                    const uint32_t a = ours->pixel(x, y), b = canopy->pixel(x, y);
                    // crown counts pixels the canopy changed from the opaque background.
                    crown += b != 0xff2e6a7a;
                    int most = 0;
                    for (int shift = 0; shift < 32; shift += 8)
                        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
                    worst = std::max(worst, most);
                    close += most <= 3;
                }
            EXPECT_GT(crown, 60) << row.name << " " << v;
            if (row.fallsBack) {
                EXPECT_EQ(worst, 0) << row.name << " " << v;
            } else {
                // Cairo cuts a circle as a polygon and walks the gradient in single precision: a few levels
                // round the lobes' rims and across them.
                EXPECT_LE(worst, 8) << row.name << " " << v;
                // All but crown/40 pixels must be within 3 levels: a crown of 400 pixels allows 10
                // further off. n counts background pixels too.
                EXPECT_GE(close, n - crown / 40) << row.name << " " << v;
            }
        }
}

TEST(ReefStrokes, APolygonCoversItsAreaAndNothingOutsideItsEdges) {
    // area is exact: 8 × 8 = 64 for the square, half the cross product of two edges, 259.12, for
    // the triangle, and for the star its central 4 × 4 square plus four spikes of base 4 and
    // height 10, 16 + 80 = 96.
    const struct {
        std::string name;
        std::vector<cg::Point> rim;
        double area;
    } table[] = {
        {"a square on the grid", {{4, 4}, {12, 4}, {12, 12}, {4, 12}}, 64},
        {"a slanted triangle", {{3.3, 2.1}, {27.6, 9.4}, {11.2, 25.8}}, 0.5 * std::abs((27.6 - 3.3) * (25.8 - 2.1) - (11.2 - 3.3) * (9.4 - 2.1))},
        {"a notched star", {{16, 4}, {18, 14}, {28, 16}, {18, 18}, {16, 28}, {14, 18}, {4, 16}, {14, 14}}, 4 * 0.5 * 2 * 12 * 2},
    };
    constexpr int kW = 32, kH = 32;
    for (const auto& row : table) {
        const Coverage c = Art::Reef::polygonCoverage(row.rim, kW, kH);
        auto cairo = cg::Context::makeBitmap(kW, kH, 1);
        cairo->setFillColor(cg::Color::white());
        // Cairo gets the same rim as a closed path and fills it.
        cairo->addLines(row.rim);
        cairo->closePath();
        cairo->fillPath();
        double sum = 0;
        int worst = 0, within = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                sum += at(c, x, y) / 255.0;
                const int apart = std::abs(at(c, x, y) - static_cast<int>(cairo->pixel(x, kH - 1 - y) >> 24));
                worst = std::max(worst, apart);
                within += apart <= 3;
            }
        // The sampled area must match the exact one within 1%.
        EXPECT_NEAR(sum, row.area, 0.01 * row.area) << row.name;
        // Along slanting edges Cairo's coverage runs up to 9 levels above the sampled one, and a pixel at a
        // sharp corner may differ by more; the area is the same.
        EXPECT_LE(worst, 24) << row.name;
        // At least 95% of the pixels, 972, lie within 3 levels.
        EXPECT_GE(within, kW * kH * 95 / 100) << row.name;
    }
    // The square's inside is whole, its corners' outside untouched.
    const Coverage square = Art::Reef::polygonCoverage(table[0].rim, kW, kH);
    // Pixel (8, 8) lies inside; (3, 8) spans x 3 to 4, just left of the edge at 4; (12, 12) spans
    // 12 to 13 on both axes, just beyond the far corner.
    EXPECT_EQ(at(square, 8, 8), 255);
    EXPECT_EQ(at(square, 3, 8), 0);
    EXPECT_EQ(at(square, 12, 12), 0);
    // Two points enclose no area, so there is no coverage.
    EXPECT_TRUE(Art::Reef::polygonCoverage(std::vector<cg::Point>{{1, 1}, {5, 5}}, kW, kH).alpha.empty());
}

TEST(ReefStrokes, CoralPicturesLookAsTheirShapesDrawnThroughCairo) {
    // Each coral picture against the same shapes drawn one by one through Cairo, as separate clips,
    // gradients, strokes and fills, at the scene's scale and at one pixel a point.
    const std::vector<cg::Point> rim = [] {
        std::vector<cg::Point> r;
        // 36 points, π/18 apart; the radius swings between 4 and 6 five times round, giving five
        // lobes.
        for (int k = 0; k < 36; ++k) {
            const double a = k * std::numbers::pi / 18, radius = 5 * (0.8 + 0.2 * std::sin(2.1 + 5 * a));
            r.push_back({radius * std::cos(a), radius * std::sin(a)});
        }
        return r;
    }();
    // Bounding squares of 0.7 for the dots; the second and third overlap.
    const std::vector<cg::Rect> dots = {cg::Rect(-2.1, 0.3, 0.7, 0.7), cg::Rect(1.2, -1.9, 0.7, 0.7),
                                        cg::Rect(1.4, -1.6, 0.7, 0.7), cg::Rect(-0.4, 2.2, 0.7, 0.7)};
    // m is the gradient's outer colour and o its inner one, also used for the lighter marks.
    const uint32_t m = 0x6e5458, o = 0xb48e92;
    // Limbs as pairs, with a twig off the first; two polyps overlap.
    const std::vector<cg::Point> limbs = {{-1.2, -0.4}, {0.6, 1.1}, {0.6, 1.1}, {1.3, 3.2}, {0.6, 1.1}, {2.3, 0.9},
                                          {0.4, -1.3}, {-1.6, -2.9}, {-1.6, -2.9}, {-3.7, -2.2}};
    const std::vector<cg::Point> tips = {{1.3, 3.2}, {2.3, 0.9}, {-3.7, -2.2}, {-3.3, -2.0}};
    // Clips to the closed outline, then fills it with a radial gradient from o at focus, radius 0,
    // to m on the circle of radius reach about the origin.
    auto shaded = [&](cg::Context& c, const std::vector<cg::Point>& outline, cg::Point focus, double reach) {
        cg::SavedState clipped(c);
        cg::Path path;
        path.addLines(outline);
        path.closeSubpath();
        c.clip(path);
        c.drawRadialGradient(cg::Gradient({cg::Color::rgb(o), cg::Color::rgb(m)}, {0, 1}), focus, 0, {0, 0}, reach,
                             {false, true});
    };
    // Pixels more than 3 levels apart, at most one in `share` of the inked ones: Cairo's circles of a pixel
    // or two are coarse polygons, so the polyps' rims differ more.
    const struct {
        std::string name;
        std::function<void(Art::Reef&)> ours;
        std::function<void(Art&)> cairo;
        int share = 50;
    } table[] = {
        {"lobed", [&](Art::Reef& r) { r.lobed(m, o, rim, dots); },
         [&](Art& a) {
             // Focus and reach follow a base radius R as (−0.4R, 0.45R) and 1.25R: R = 5 gives
             // (−2, 2.25) and 6.25; the plate uses R = 6.5 and the brain R = 4.6.
             shaded(*a.ctx, rim, {-2, 2.25}, 6.25);
             for (const cg::Rect& d : dots) a.shape(o, 0.8, 0, [&](cg::Path& p) { p.addEllipse(d); });
         }},
        {"dots", [&](Art::Reef& r) { r.dotsSampled(0xf2c230, 0.6, dots); },
         [&](Art& a) {
             for (const cg::Rect& d : dots) a.shape(0xf2c230, 0.6, 0, [&](cg::Path& p) { p.addEllipse(d); });
         }},
        {"plate", [&](Art::Reef& r) { r.plate(m, o, std::span(rim).first(36)); },
         [&](Art& a) {
             // A faint black ellipse 13 wide, twice 6.5, beneath the plate.
             a.shape(0x000000, 0.2, 0, [](cg::Path& p) { p.addEllipse(cg::Rect(-4.3, -8.32, 13, 11.44)); });
             shaded(*a.ctx, rim, {-2.6, 2.925}, 8.125);
             // 14 spokes from the centre to an ellipse of 5.85 by 5.2, that is 0.9 and 0.8 of 6.5.
             a.shape(o, 0.35, 0.35, [](cg::Path& p) {
                 for (int k = 0; k < 14; ++k) {
                     p.moveTo({0, 0});
                     p.lineTo({5.85 * std::cos(2 * std::numbers::pi * k / 14), 5.2 * std::sin(2 * std::numbers::pi * k / 14)});
                 }
             });
             a.shape(o, 0.6, 0.5, [&](cg::Path& p) {
                 p.addLines(rim);
                 p.closeSubpath();
             });
         }},
        {"branches", [&](Art::Reef& r) { r.branches(m, o, limbs, tips); },
         [&](Art& a) {
             auto strokeLimbs = [&](uint32_t color, double alpha, double width) {
                 a.shape(color, alpha, width, [&](cg::Path& p) {
                     for (std::size_t i = 0; i + 1 < limbs.size(); i += 2) {
                         p.moveTo(limbs[i]);
                         p.lineTo(limbs[i + 1]);
                     }
                 });
             };
             // First the broad limbs in m, 1.5 wide.
             strokeLimbs(m, 1, 1.5);
             // The shift below lasts until the lambda ends, so the tips are drawn shifted by
             // (−0.3, 0.3) as well.
             cg::SavedState saved(*a.ctx);
             a.ctx->translateBy(-0.3, 0.3);
             strokeLimbs(o, 0.8, 0.7);
             // Each tip becomes a disc of diameter 1.1 centred on its point.
             a.shape(0xc9e2f0, 0.9, 0, [&](cg::Path& p) {
                 for (const cg::Point& q : tips) p.addEllipse(cg::Rect(q.x - 0.55, q.y - 0.55, 1.1, 1.1));
             });
         },
         5},
        {"brain", [&](Art::Reef& r) { r.brain(m, o, 0.9); },
         [&](Art& a) {
             cg::SavedState clipped(*a.ctx);
             cg::Path disc;
             disc.addEllipse(cg::Rect(-4.6, -4.6, 9.2, 9.2));
             a.ctx->clip(disc);
             // The same gradient rule with R = 4.6: focus (−1.84, 2.07) and reach 5.75, inside the
             // disc of radius 4.6.
             a.ctx->drawRadialGradient(cg::Gradient({cg::Color::rgb(o), cg::Color::rgb(m)}, {0, 1}), {-1.84, 2.07}, 0,
                                       {0, 0}, 5.75, {false, true});
             a.shape(m, 0.75, 0.45, [](cg::Path& p) {
                 // Seven ridges, i from −3 to 3, 1.3 apart with a sine wobble, each of 9 points
                 // with t from −4.6 to 4.6 in steps of 1.15, turned by 0.9 radians.
                 for (int i = -3; i <= 3; ++i)
                     for (int j = 0; j <= 8; ++j) {
                         const double t = 4.6 * (j / 4.0 - 1), w = 1.3 * i + 0.5 * std::sin(2.3 * i + 1.9 * j);
                         const cg::Point q{t * std::cos(0.9) - w * std::sin(0.9), t * std::sin(0.9) + w * std::cos(0.9)};
                         if (j == 0) p.moveTo(q);
                         else p.lineTo(q);
                     }
             });
         }},
    };
    // Each picture is drawn at the scene's scale 2 and at one pixel a point.
    for (const auto& row : table)
        for (const double scale : {2.0, 1.0}) {
            auto draw = [&](bool ours) {
                auto p = arttest::painter(40, 30, scale, SceneKind::reef);
                return p->offscreen(40, 30, [&] {
                    cg::Context& c = *p->ctx;
                    c.setFillColor(cg::Color::rgb(0x5e6440));
                    c.fill(cg::Rect(0, 0, 40, 30));
                    // Both renders get the same centring and 1.45 scale.
                    c.translateBy(19.7, 15.2);
                    c.scaleBy(1.45, 1.45);
                    Art::Reef reef(*p.art);
                    if (ours) row.ours(reef);
                    else row.cairo(*p.art);
                });
            };
            const auto ours = draw(true), cairo = draw(false);
            ASSERT_TRUE(ours && cairo) << row.name;
            int worst = 0, off = 0, inked = 0;
            for (int y = 0; y < ours->pixelHeight(); ++y)
                for (int x = 0; x < ours->pixelWidth(); ++x) {
                    const uint32_t a = ours->pixel(x, y), b = cairo->pixel(x, y);
                    // inked counts pixels Cairo's drawing changed from the background.
                    inked += b != 0xff5e6440;
                    int most = 0;
                    for (int shift = 0; shift < 32; shift += 8)
                        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
                    worst = std::max(worst, most);
                    off += most > 3;
                }
            EXPECT_GT(inked, 10) << row.name << " at scale " << scale;
            EXPECT_LE(worst, 8) << row.name << " at scale " << scale;
            // The +1 lets small pictures keep one stray pixel even when inked/share rounds down to
            // 0.
            EXPECT_LE(off, inked / row.share + 1) << row.name << " at scale " << scale;
        }
}

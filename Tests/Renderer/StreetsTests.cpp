/*
 * Checks the street lattice in Streets against values recomputed here from valueCorner and plain
 * arithmetic. It covers how a point maps to a block and local offset, which blocks become parks,
 * vacant lots or car parks, which plots are built, where park paths meander, and how snap flattens
 * a height grid into streets and plots. The block tests sweep the shared lo..hi patch through
 * eachBlock and compare counted shares within tolerances, so they rely on the per-block noise
 * being deterministic. The snap tests build a fresh Field or small Grid, run snap once, and
 * compare each cell with an untouched copy and the block rules.
 */
#include "Random/Random.h"
#include "Renderer/Streets.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace {
// A wide patch of blocks on both sides of the origin.
constexpr int32_t lo = -70, hi = 70;

// Calls f once for each block in the half-open square [lo, hi) on both axes, row by row: 140 × 140
// = 19600 blocks, the count the share checks divide by.
template <class F>
void eachBlock(F&& f) {
    for (int32_t by = lo; by < hi; ++by)
        for (int32_t bx = lo; bx < hi; ++bx) f(bx, by);
}
}  // namespace

TEST(Streets, LocateUsesTheLatticeOriginAtMinusTwo) {
    // Each coordinate is shifted by 2 before dividing by the block size, so (-2, -2) is the corner
    // of block (0, 0) with zero local offset.
    const Streets::Spot a = Streets::locate(-2, -2);
    EXPECT_EQ(a.bx, 0);
    EXPECT_EQ(a.by, 0);
    EXPECT_EQ(a.lx, 0.0f);
    EXPECT_EQ(a.ly, 0.0f);
    // 158 + 2 = 160 lands exactly on the next block in x, so blocks are 160 wide and the local x
    // starts again at 0.
    const Streets::Spot b = Streets::locate(158, 0);
    EXPECT_EQ(b.bx, 1);
    EXPECT_EQ(b.by, 0);
    EXPECT_EQ(b.lx, 0.0f);  // a north-south street
    EXPECT_EQ(b.ly, 2.0f);
    // 157.5 + 2 = 159.5 and 137.5 + 2 = 139.5 both stay in block (0, 0), just inside its 160 × 140
    // extent.
    const Streets::Spot c = Streets::locate(157.5f, 137.5f);
    EXPECT_EQ(c.bx, 0);
    EXPECT_EQ(c.by, 0);
    EXPECT_EQ(c.lx, 159.5f);
    EXPECT_EQ(c.ly, 139.5f);
    // Negative positions floor rather than truncate: -3 + 2 = -1 is block -1 at local 160 - 1 =
    // 159, and -2.5 + 2 = -0.5 is block -1 at 140 - 0.5 = 139.5.
    const Streets::Spot d = Streets::locate(-3, -2.5f);
    EXPECT_EQ(d.bx, -1);
    EXPECT_EQ(d.by, -1);
    EXPECT_EQ(d.lx, 159.0f);
    EXPECT_EQ(d.ly, 139.5f);
}

TEST(Streets, BlockRules) {
    int parks = 0, vacants = 0, carParks = 0, builtBlocks = 0, withAlley = 0;
    std::set<int> alleyColumns;
    eachBlock([&](int32_t bx, int32_t by) {
        const bool park = Streets::park(bx, by);
        // The park rule is recomputed directly from the corner noise, so this check pins both the
        // -0.45 threshold and the 24301 argument used by Streets::park.
        EXPECT_EQ(park, valueCorner(bx, by, 24301) < -0.45f);
        const bool vacant = Streets::vacant(bx, by), carPark = Streets::carPark(bx, by);
        // A car park is always a vacant block, and a park is never either.
        EXPECT_TRUE(!carPark || vacant);
        if (park) {
            EXPECT_FALSE(vacant);
            EXPECT_FALSE(carPark);
        }
        parks += park;
        vacants += vacant;
        carParks += carPark;
        bool any = false;
        std::set<int> builtColumns;
        // Plots form an 8 × 7 grid per block; a built plot never sits in column 0 or in rows 0 and
        // 6.
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 8; ++column) {
                const bool b = Streets::built(bx, by, column, row);
                if (!b) continue;
                any = true;
                builtColumns.insert(column);
                EXPECT_GE(column, 1);
                EXPECT_GE(row, 1);
                EXPECT_LE(row, 5);
            }
        // Parks and vacant blocks carry no building, and the early return keeps them out of the
        // rectangle check below.
        if (park || vacant) {
            EXPECT_FALSE(any) << bx << "," << by;
            return;
        }
        // A built block fills a rectangle of plots, less at most one alley column inside it.
        ASSERT_TRUE(any);
        ++builtBlocks;
        // std::set is ordered, so begin and rbegin give the lowest and highest built columns.
        const int first = *builtColumns.begin(), last = *builtColumns.rbegin();
        EXPECT_TRUE(first == 1 || first == 2);
        EXPECT_TRUE(last == 6 || last == 7);
        int gaps = 0;
        // A column missing between first and last is an alley gap.
        for (int c = first; c <= last; ++c)
            if (!builtColumns.count(c)) {
                ++gaps;
                alleyColumns.insert(c);
                EXPECT_TRUE(c >= 3 && c <= 5) << c;
            }
        EXPECT_LE(gaps, 1);
        withAlley += gaps;
    });
    // Every outcome occurs over a wide patch, in roughly the proportions the thresholds give.
    const int n = (hi - lo) * (hi - lo);
    // 0.275 is the share of park blocks the threshold is expected to give over this patch, with
    // 0.03 slack for the finite sample.
    EXPECT_NEAR(parks / double(n), 0.275, 0.03);
    EXPECT_GT(carParks, 0);
    EXPECT_GT(vacants, carParks);
    EXPECT_GT(withAlley, 0);
    // gaps is 0 or 1 per block, so withAlley below builtBlocks means some built blocks have no
    // alley.
    EXPECT_LT(withAlley, builtBlocks);
    // Each of the three possible alley columns must turn up somewhere in the patch.
    EXPECT_EQ(alleyColumns, (std::set<int>{3, 4, 5}));
}

TEST(Streets, EveryParkHasAPathAndMeandersStayInBounds) {
    int parks = 0, onlyNS = 0, both = 0, onlyEW = 0;
    // Bounds a sinusoidal path: offset in [o0, o1], amplitude 5 to 14, frequency between 2π/180
    // and 2π/110 (a wavelength of 110 to 180 points), phase within about one turn.
    auto checkMeander = [](const Streets::Meander& m, float o0, float o1) {
        EXPECT_GE(m.offset, o0);
        EXPECT_LE(m.offset, o1);
        EXPECT_GE(m.amplitude, 5.0f);
        EXPECT_LE(m.amplitude, 14.0f);
        EXPECT_GE(m.frequency, 6.283185f / 180.0f);
        EXPECT_LE(m.frequency, 6.283185f / 110.0f);
        EXPECT_GE(m.phase, 0.0f);
        EXPECT_LE(m.phase, 6.28f);
    };
    eachBlock([&](int32_t bx, int32_t by) {
        if (!Streets::park(bx, by)) return;
        ++parks;
        const Streets::Paths p = Streets::paths(bx, by);
        // A park without an east-west path always has a north-south one.
        ASSERT_TRUE(p.eastWest || p.northSouth);
        onlyNS += !p.eastWest;
        both += p.eastWest && p.northSouth;
        onlyEW += p.eastWest && !p.northSouth;
        // East-west paths are centred between 50 and 110 of the 140-high block; north-south ones
        // between 55 and 125 of the 160-wide block.
        if (p.eastWest) checkMeander(*p.eastWest, 50, 110);
        if (p.northSouth) checkMeander(*p.northSouth, 55, 125);
    });
    // More than 1000 parks keeps the 0.04 tolerances below meaningful.
    ASSERT_GT(parks, 1000);
    // The three shares 4/16, 9/16 and 3/16 add to 1. They match an east-west path present with
    // probability 3/4 and, given one, a north-south path also with 3/4.
    EXPECT_NEAR(onlyNS / double(parks), 0.25, 0.04);
    EXPECT_NEAR(both / double(parks), 9.0 / 16, 0.04);
    EXPECT_NEAR(onlyEW / double(parks), 3.0 / 16, 0.04);
}

TEST(Streets, ParkwayDistancesFollowThePathsAndThePond) {
    int ponds = 0, dry = 0;
    for (int32_t by = -12; by < 12; ++by)
        for (int32_t bx = -12; bx < 12; ++bx) {
            const Streets::Paths p = Streets::paths(bx, by);
            // On a path the distance is zero (up to rounding); across it, never more than the offset.
            if (p.eastWest) {
                const Streets::Meander& m = *p.eastWest;
                for (float lx : {0.0f, 37.0f, 80.0f, 159.0f}) {
                    // Evaluating the meander formula at lx gives a point on the path, so its
                    // distance must vanish. At ly + 10 the nearest path point can be no farther
                    // than the 10-point vertical step.
                    const float ly = m.offset + m.amplitude * std::sin(m.frequency * lx + m.phase);
                    EXPECT_NEAR(Streets::parkway(bx, by, lx, ly).path, 0.0f, 1e-4f);
                    const float d = Streets::parkway(bx, by, lx, ly + 10).path;
                    EXPECT_GT(d, 0.0f);
                    EXPECT_LE(d, 10.0f + 1e-4f);
                }
            }
            if (p.northSouth) {
                const Streets::Meander& m = *p.northSouth;
                for (float ly : {0.0f, 51.0f, 139.0f}) {
                    const float lx = m.offset + m.amplitude * std::sin(m.frequency * ly + m.phase);
                    EXPECT_NEAR(Streets::parkway(bx, by, lx, ly).path, 0.0f, 1e-4f);
                }
            }
            // The pond: +inf without one; with one, its deepest point lies on the far side of an
            // east-west path.
            float deepest = INFINITY, deepY = 0;
            // A 2-point scan over the whole 160 × 140 block records the lowest pond value and the
            // ly where it occurs.
            for (float ly = 0; ly < 140; ly += 2)
                for (float lx = 0; lx < 160; lx += 2) {
                    const Streets::Parkway w = Streets::parkway(bx, by, lx, ly);
                    EXPECT_FALSE(std::isnan(w.path));
                    EXPECT_FALSE(std::isnan(w.pond));
                    if (w.pond < deepest) {
                        deepest = w.pond;
                        deepY = ly;
                    }
                }
            // 0.5·n + 0.5 < 0.5 holds exactly when the corner noise with argument 50 is negative;
            // such blocks must have a pond deeper than -5.
            if (0.5f * valueCorner(bx, by, 50) + 0.5f < 0.5f) {
                ++ponds;
                EXPECT_LT(deepest, -5.0f);
                // With no east-west path the pond bottom lies in the band 50..110. A path at
                // offset 80 or less puts it at 100 or more; a higher offset puts it at 60 or less.
                if (!p.eastWest) {
                    EXPECT_GE(deepY, 50.0f);
                    EXPECT_LE(deepY, 110.0f);
                } else if (p.eastWest->offset <= 80) {
                    EXPECT_GE(deepY, 100.0f);
                } else {
                    EXPECT_LE(deepY, 60.0f);
                }
            } else {
                ++dry;
                // A block without a pond reports +infinity everywhere, so the minimum keeps its
                // starting value.
                EXPECT_EQ(deepest, INFINITY);
            }
        }
    EXPECT_GT(ponds, 0);
    EXPECT_GT(dry, 0);
}

namespace {
// A terrain-shaped pair of grids: a hill in the middle, gentle ramps elsewhere.
struct Field {
    // Both grids are 363 × 228 cells, the size Terrain::make gives for a 1440 × 900 screen in the
    // terrain tests.
    Grid v{363, 228, 0};
    Grid tex{363, 228, 0.25f};
    Field() {
        for (int64_t j = 0; j < v.rows; ++j)
            for (int64_t i = 0; i < v.cols; ++i) {
                const float dx = static_cast<float>(i - 150), dy = static_cast<float>(j - 100);
                // A cone of height 1.2 centred on cell (150, 100) reaches 0 at 40 cells, plus a
                // sawtooth of at most 0.006 along i.
                v.at(i, j) = std::max(0.0f, 1.2f - std::sqrt(dx * dx + dy * dy) / 40.0f) +
                             0.001f * static_cast<float>(i % 7);
            }
    }
};
}  // namespace

TEST(Streets, SnapFlattensStreetsAndBuildsPlots) {
    Field f;
    // before keeps the pre-snap heights, used to find each lattice cell's peak.
    const Field before;
    // The first keep rectangle lies inside the screen. The second covers the top-left corner and
    // reaches past the grid.
    const std::vector<cg::Rect> keep = {cg::Rect(900, 500, 60, 80), cg::Rect(-30, -30, 40, 40)};
    Streets::snap(f.v, f.tex, keep);
    int hillPlots = 0, hillStreets = 0, keptStreets = 0;
    for (int64_t j = 0; j < f.v.rows; ++j)
        for (int64_t i = 0; i < f.v.cols; ++i) {
            const float v = f.v.at(i, j);
            // snap leaves only the two levels 0 and 1.
            ASSERT_TRUE(v == 0.0f || v == 1.0f);
            // One tint per superblock of 40 × 35 grid cells.
            const auto bx = static_cast<int32_t>(i / 40), by = static_cast<int32_t>(j / 35);
            ASSERT_EQ(f.tex.at(i, j), valueCorner(bx, by, 11));
        }
    // Cell by cell against the rules.
    for (int64_t li = 0; li <= (f.v.rows - 1) / 5; ++li)
        for (int64_t lj = 0; lj <= (f.v.cols - 1) / 5; ++lj) {
            // lj mod 8 and li mod 7 give the plot's column and row within its superblock.
            const int column = static_cast<int>(lj % 8), row = static_cast<int>(li % 7);
            float peak = 0;
            for (int64_t j = 5 * li; j <= std::min(5 * li + 4, f.v.rows - 1); ++j)
                for (int64_t i = 5 * lj; i <= std::min(5 * lj + 4, f.v.cols - 1); ++i)
                    peak = std::max(peak, before.v.at(i, j));
            // Only the top-left grid value of each lattice cell is checked.
            const float got = f.v.at(5 * lj, 5 * li);
            // Grid cells are 4 points apart, so a 5-cell lattice cell spans 20 points, shifted by
            // the -2 lattice origin seen in locate.
            const cg::Rect cell(20.0 * double(lj) - 2, 20.0 * double(li) - 2, 20, 20);
            const bool underIcon = cell.intersects(keep[0]) || cell.intersects(keep[1]);
            // Street cells (column 0, rows 0 and 6) drop to 0 unless they touch a keep rectangle,
            // where they become 1.
            if (column == 0 || row == 0 || row == 6) {
                EXPECT_EQ(got, underIcon ? 1.0f : 0.0f) << li << "," << lj;
                hillStreets += peak >= 0.3f && !underIcon;
                keptStreets += underIcon;
            } else if (peak >= 0.3f) {
                EXPECT_EQ(got, 1.0f);
                ++hillPlots;
            } else {
                const bool b = Streets::built(static_cast<int32_t>(lj / 8), static_cast<int32_t>(li / 7), column, row);
                EXPECT_EQ(got, b ? 1.0f : 0.0f);
            }
        }
    // The counts make sure the hill, the bare streets and the kept streets each occur.
    EXPECT_GT(hillPlots, 5);
    EXPECT_GT(hillStreets, 2);
    EXPECT_GT(keptStreets, 2);
}

TEST(Streets, SnapCoversPartialCellsAtTheEdges) {
    // 7 × 3 grid cells: lattice cells 0 and 1 across (the second cut off), one row.
    Grid v(7, 3, 0.5f), tex(7, 3, 0);
    // With no keep rectangles, all 7 × 3 cells fall in lattice row 0 of superblock (0, 0), so
    // every 0.5 height drops to 0.
    Streets::snap(v, tex, {});
    for (int64_t j = 0; j < 3; ++j)
        for (int64_t i = 0; i < 7; ++i) {
            EXPECT_EQ(v.at(i, j), 0.0f);  // row 0 of the superblock is a street
            EXPECT_EQ(tex.at(i, j), valueCorner(0, 0, 11));
        }
    // The single cell is a street cell (column 0, row 0) under a keep rectangle, so its 0.9 height
    // becomes 1.
    Grid one(1, 1, 0.9f), oneTex(1, 1, 0);
    Streets::snap(one, oneTex, {cg::Rect(0, 0, 4, 4)});
    EXPECT_EQ(one.at(0, 0), 1.0f);
}

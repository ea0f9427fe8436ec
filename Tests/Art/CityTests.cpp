// The city: its block plan, arcades, walkers, window panes, vehicles, lanes, flights and roof props, and
// whole city renders by day and by night (remembered keys, sprite limits, stability at night).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Art/City.h"
#include "Geometry2D/Geometry2D.h"
#include "Dispatch/Dispatch.h"
#include "ArtTestSupport.h"
#include "Renderer/Shading.h"
#include "Renderer/Streets.h"
#include "SelfTest/SelfTest.h"

namespace {

// Builds the city SceneSpec every test here starts from. Only size, scale, night and icons vary;
// icon size 48 and text size 10 stay fixed, so two desks with equal arguments differ in nothing
// else.
SceneSpec citySpec(double w, double h, double scale, bool night, std::vector<cg::Point> icons = {}) {
    SceneSpec s;
    s.size = {w, h};
    s.scale = scale;
    s.icons = std::move(icons);
    s.iconSize = 48;
    s.textSize = 10;
    s.kind = SceneKind::city;
    s.night = night;
    return s;
}

arttest::Painter desk(const SceneSpec& s) { return arttest::painterFor(s); }

// Keeps the sprites' order and points into the given vector, so the result is valid only while
// that vector lives unchanged. Callers here pass a scene's own sprite list.
std::vector<const Sprite*> ofKind(const std::vector<Sprite>& sprites, Sprite::Kind kind) {
    std::vector<const Sprite*> out;
    for (const Sprite& sp : sprites)
        if (sp.kind == kind) out.push_back(&sp);
    return out;
}

// The inked columns of pixel row y (counted from the bottom) of a bitmap: first and last, or -1.
std::pair<int, int> inkedSpan(const cg::Context& c, int y) {
    // Walks every column of the row and counts a pixel as inked when its alpha is above zero. On a
    // wholly blank row both ends stay -1.
    int first = -1, last = -1;
    for (int x = 0; x < c.pixelWidth(); ++x)
        if (cgtest::up(c, x, y).a > 0) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

}  // namespace

// --- The block plan ---

TEST(CityBlocks, CellHashAgreesWithTheStreetPlanThatShadesTheGround) {
    // Scans a 43 × 43 square of cells, negative indices included, and counts each special kind.
    // The counts must each be above zero, so the equalities cannot pass just because every cell is
    // plain.
    int parks = 0, carParks = 0, plazas = 0;
    for (int32_t r = -3; r < 40; ++r)
        for (int32_t c = -3; c < 40; ++c) {
            const Art::City::Block b = Art::City::block(c, r);
            EXPECT_EQ(b == Art::City::Block::park, Streets::park(c, r)) << c << "," << r;
            EXPECT_EQ(b == Art::City::Block::carPark, Streets::carPark(c, r)) << c << "," << r;
            // A plaza is a vacant cell that is not a car park. A vacant car-park cell must
            // therefore come back as a car park, never as a plaza.
            EXPECT_EQ(b == Art::City::Block::plaza, Streets::vacant(c, r) && !Streets::carPark(c, r));
            parks += b == Art::City::Block::park;
            carParks += b == Art::City::Block::carPark;
            plazas += b == Art::City::Block::plaza;
        }
    EXPECT_GT(parks, 0);
    EXPECT_GT(carParks, 0);
    EXPECT_GT(plazas, 0);
}

TEST(CityArcade, StripsFollowTheStreetAndTheRaisedNeighbours) {
    // i and j name the cell; left, right, up and down say whether the neighbour at that side is
    // raised; strips is the expected answer, one flag per strip and empty where no strip is
    // wanted.
    struct Case {
        int64_t i, j;
        bool left, right, up, down;
        std::vector<bool> strips;
    };
    // Worked case: crossing (8,7) with its right and lower neighbours raised must give two strips,
    // {true, false}. With only the left one raised it gives the single strip {true}.
    const Case cases[] = {
        {8, 3, false, false, false, false, {false}},            // north-south street
        {3, 7, false, false, false, false, {true}},             // east-west street
        {3, 3, true, true, true, true, {}},                     // a plot, no street
        {8, 7, true, false, false, false, {true}},              // crossing raised east-west only
        {8, 7, false, true, false, true, {true, false}},        // raised both ways
        {8, 7, false, false, true, false, {false}},             // raised north-south only
        {8, 7, false, false, false, false, {false}},            // a lone raised crossing
    };
    for (const Case& k : cases) {
        // Answers true only for the four unit steps on one axis, each by its own flag. Any other
        // offset reads as not raised.
        const auto raised = [&](int64_t dx, int64_t dy) {
            return (dx == -1 && k.left) || (dx == 1 && k.right) || (dy == -1 && k.up) || (dy == 1 && k.down);
        };
        EXPECT_EQ(Art::City::arcade(k.i, k.j, raised), k.strips) << k.i << "," << k.j;
    }
}

// The pools drawn in one call must be byte-for-byte the pools drawn one call per centre. This is
// checked at scales 2 and 1, at one thread and at the thread count 0 (all threads), for both sets
// of centres.
TEST(CityLamps, PoolsDrawnTogetherMatchPoolsDrawnOneByOne) {
    // Apart and over the edge; a chain of overlapping pools, which must keep their order.
    const std::vector<std::vector<cg::Point>> sets = {{{40, 40}, {140, 60}, {235, 25}},
                                                      {{20, 100}, {40, 110}, {160, 60}, {60, 100}, {80, 90}}};
    // Scale 1 and radius 30.5 give squares of odd height, split into runs of rows of unequal size.
    for (const double scale : {2.0, 1.0})
    for (const int threads : {1, 0})
    for (const auto& centres : sets) {
        // Holds the thread count for this iteration only, so both ways of drawing run under the
        // same count.
        const dispatch::ThreadCountScope scope(threads);
        const double radius = scale == 1 ? 30.5 : 30;
        std::vector<std::vector<uint32_t>> pictures;
        for (const bool together : {false, true}) {
            auto p = desk(citySpec(240, 120, scale, true));
            cg::Context& c = *p.bitmap;
            // Twelve 20-point stripes cover the 240-point width, each one 0x0A0B07 brighter than
            // the last. Stripe 11 is 0x203040 + 0x6E794D = 0x8EA98D with no carry, so the pools
            // cross many different grounds.
            for (int i = 0; i < 12; ++i) {
                c.setFillColor(cg::Color::rgb(0x203040 + 0x0A0B07 * static_cast<uint32_t>(i)));
                c.fill({20.0 * i, 0, 20, 120});
            }
            Art::City city(*p.art);
            if (together) city.lamplights(0x9E7E4A, centres, radius);
            else
                for (const cg::Point& q : centres) city.lamplights(0x9E7E4A, {q}, radius);
            pictures.push_back(arttest::pixels(*c.makeImage()));
        }
        // pictures[0] holds the centres drawn one by one and pictures[1] the centres drawn
        // together.
        EXPECT_EQ(pictures[0], pictures[1]) << centres.size() << " threads " << threads << " scale " << scale;
    }
}

// The pools lit in place give the general colour-dodged gradient within a rounding level, over
// dark and bright ground, at whole and fractional centres and at every scale; where a pixel under a pool
// is not opaque they fall back to the general drawing and give its very bytes.
TEST(CityLamps, PoolsLitInPlaceMatchTheGeneralDrawingWithinRounding) {
    // One lamp over a two-tone ground. Scale, radius and centre set the pool, ground and alpha the
    // left half, and most bounds the allowed channel difference.
    struct Case {
        double scale, radius;
        cg::Point centre;
        uint32_t ground;  // the left half; the right half is brighter
        double alpha;     // of the ground
        int most;         // largest difference allowed in any channel
    };
    const Case cases[] = {
        {2, 30, {60, 50}, 0x203040, 1, 1},       {2, 18, {61.3, 40.7}, 0x102018, 1, 1},
        {1, 30.5, {70.25, 60.5}, 0x405060, 1, 1}, {1.5, 28, {59.9, 51.1}, 0x000000, 1, 1},
        {2, 30, {118, 10}, 0x203040, 1, 1},      // cut by the picture's edge
        {2, 30, {60, 50}, 0x203040, 0.6, 0},     // translucent ground: the general drawing itself
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << " radius " << k.radius << " at " << k.centre.x
                                        << "," << k.centre.y << " alpha " << k.alpha);
        std::vector<std::vector<uint32_t>> pictures;
        // Way 0 uses the single-pool drawing, way 1 the list drawing and way 2 draws nothing, so
        // way 2 is the bare ground to measure what the pool lit.
        for (const int way : {0, 1, 2}) {  // the general drawing, in place, no pool
            auto p = desk(citySpec(120, 100, k.scale, true));
            cg::Context& c = *p.bitmap;
            c.setFillColor(cg::Color::rgb(k.ground, k.alpha));
            c.fill({0, 0, 60, 100});
            c.setFillColor(cg::Color::rgb(0xB0A890, k.alpha));
            c.fill({60, 0, 60, 100});
            Art::City city(*p.art);
            if (way == 0) city.lamplight(0x9E7E4A, k.centre, k.radius);
            if (way == 1) city.lamplights(0x9E7E4A, {k.centre}, k.radius);
            pictures.push_back(arttest::pixels(*c.makeImage()));
        }
        // worst is the largest single-channel gap between ways 0 and 1. changed counts the pixels
        // where they differ. lit counts the pixels the in-place pool changed from the bare ground.
        int worst = 0, changed = 0, lit = 0;
        for (std::size_t i = 0; i < pictures[0].size(); ++i) {
            changed += pictures[0][i] != pictures[1][i];
            lit += pictures[1][i] != pictures[2][i];
            // Shifts of 0, 8, 16 and 24 take each byte of the packed pixel, so alpha is compared
            // as well as colour.
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((pictures[0][i] >> shift) & 0xFF) -
                                                 static_cast<int>((pictures[1][i] >> shift) & 0xFF)));
        }
        EXPECT_LE(worst, k.most);
        // A most of 0 marks the translucent ground, where the in-place path must give the general
        // drawing's exact bytes.
        if (k.most == 0) {
            EXPECT_EQ(changed, 0);
        }
        // The pool lit most of its disc (a quarter of it at least, for the one cut by the edge).
        const double disc = 3.14159 * k.radius * k.radius * k.scale * k.scale;
        EXPECT_GT(lit, disc / 4);
    }
}

// A tree piece drawn straight onto the ground and the same piece drawn as a picture and laid down
// must agree within 3 per channel. This holds at three scales and at two feet off the pixel grid.
TEST(CityPieces, APictureLaidDownMatchesTheDrawingWithinRounding) {
    for (const double scale : {1.0, 1.5, 2.0})
        for (const cg::Point foot : {cg::Point{30.3, 40.7}, cg::Point{61.77, 22.2}}) {
            std::vector<std::vector<uint32_t>> pictures;
            for (const bool laid : {false, true}) {
                auto p = desk(citySpec(100, 60, scale, false));
                p.bitmap->setFillColor(cg::Color::rgb(0xD5D9DE));
                p.bitmap->fill({0, 0, 100, 60});
                Art::City city(*p.art);
                const Art::City::Piece piece = city.treePiece(foot, 6.5);
                // pictures gives one picture per piece in the list, so [0] is this tree's.
                if (laid) city.lay(piece, city.pictures({piece})[0]);
                else piece.draw(city);
                pictures.push_back(arttest::pixels(*p.bitmap->makeImage()));
            }
            int worst = 0;
            for (std::size_t i = 0; i < pictures[0].size(); ++i)
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(static_cast<int>((pictures[0][i] >> shift) & 0xFF) -
                                                     static_cast<int>((pictures[1][i] >> shift) & 0xFF)));
            EXPECT_LE(worst, 3) << scale << " " << foot.x;
        }
}

// --- Walkers ---

TEST(CityWalkers, SaltPicksPictureAndPaceAndReversedRoutesStartAtTheOtherEnd) {
    auto p = desk(citySpec(320, 240, 2, false));
    Art::City city(*p.art);
    const std::vector<cg::Point> route = {{10, 20}, {60, 20}, {60, 90}};
    // With no walker pictures yet, stroll adds no sprite; the test checks this first.
    city.stroll(route, 0.5);
    EXPECT_TRUE(p->sprites.empty()) << "no pictures, no walker";

    // Exactly eight pictures are expected; later salts pick among them by index modulo 8.
    city.walkers = city.walkerImages();
    ASSERT_EQ(city.walkers.size(), 8u);
    // Salt 0 gives picture 0, phase 0, travel 3.2 and rest 0.4. The route's first point (10,20)
    // appears flipped into the 240-high y-up space as (10,220).
    city.stroll(route, 0);
    std::vector<cg::Point> back(route.rbegin(), route.rend());
    city.stroll(back, 0.25);
    // An empty route adds nothing, so only the two real strolls leave sprites.
    city.stroll({}, 0.3);
    ASSERT_EQ(p->sprites.size(), 2u);
    const Sprite& a = p->sprites[0];
    EXPECT_EQ(a.image, city.walkers[0]);
    EXPECT_EQ(a.phase, 0);
    EXPECT_EQ(a.travel, 3.2);
    EXPECT_EQ(a.rest, 0.4);
    EXPECT_FALSE(a.face);
    EXPECT_EQ(a.at, (cg::Point{10, 220}));
    const Sprite& b = p->sprites[1];
    EXPECT_EQ(b.at, (cg::Point{60, 150}));
    // The reversed route starts at (60,90), flipped to (60,150), and ends where the forward route
    // began.
    EXPECT_EQ(b.path.back(), a.path.front());
    // Salt 0.25 is expected to choose picture 249 mod 8, which is 1, with phase 0.825.
    EXPECT_EQ(b.image, city.walkers[249 % 8]);
    EXPECT_NEAR(b.phase, 0.825, 1e-12);
}

// --- Window panes ---

TEST(CityWindows, PanesSnapToPixelsAndMatchTheLitWindowsOfThePicture) {
    // A 640 × 400 desk at scale 2 is 1280 × 800 pixels, and the buffer below is sized to match.
    const SceneSpec spec = citySpec(640, 400, 2, true, {{150, 130}, {430, 170}});
    auto p = desk(spec);
    Art::City city(*p.art);
    // The shaded walls alone, before any prop or light pool is drawn over them.
    std::vector<uint32_t> shaded(1280 * 800);
    // Paints the shaded walls into the buffer with a row stride of 1280 × 4 bytes, so the facade
    // colours can be read without props or pools.
    Renderer::paint(reinterpret_cast<uint8_t*>(shaded.data()), 1280 * 4, 1280, 800, 2, p->t, p->look);
    const float land = p->look.landAt();
    int found = 0, lit = 0, deep = 0;
    for (double y = 1; y < 399; y += 0.7)
        for (double x = 1; x < 639; x += 1.3) {
            const cg::Point q{x, y};
            // A wall point stands above land in solid but below it in value. The 0.05 margins on
            // both sides skip points too near the land level to judge.
            const bool wall = p->solid(q) > land + 0.05f && p->value(q) < land - 0.05f;
            const auto pane = city.pane(q);
            // Off a wall, or at depth 15 or more, there must be no pane. deep counts the wall
            // points rejected for depth alone.
            if (!wall || p->t.depth->sample(q) >= 15) {
                EXPECT_FALSE(pane) << x << "," << y;
                deep += wall;
                continue;
            }
            if (!pane) continue;
            ++found;
            const cg::Rect r = pane->rect;
            // The pixel columns whose centres lie inside the pane's 2.6 points: 5a − 1 to 5a + 2 at scale 2.
            const double a = std::floor((x + 2) / 5);
            EXPECT_EQ(r.minX(), 5 * a - 1);
            EXPECT_EQ(r.maxX(), 5 * a + 2);
            // The pane is at most 17 pixels tall, and its bottom lands on a whole pixel at scale
            // 2.
            EXPECT_LE(r.height() * 2, 17);
            EXPECT_EQ(r.minY() * 2, std::round(r.minY() * 2));
            // The pane's middle pixel shows the facade's own lit colour exactly when the pane counts as lit.
            const uint32_t px =
                shaded[static_cast<std::size_t>(r.midY() * 2) * 1280 + static_cast<std::size_t>(r.midX() * 2)] & 0xFFFFFF;
            // 0xFFD27F is the colour the shaded facade gives a lit window; a pane must be marked
            // lit exactly where that colour shows.
            EXPECT_EQ(px == 0xFFD27F, pane->lit) << std::hex << px << " at " << r.midX() << "," << r.midY();
            lit += pane->lit;
        }
    EXPECT_GT(found, 100);
    EXPECT_GT(lit, 10);
    EXPECT_GT(deep, 0) << "walls deeper than the three window rows exist and carry no pane";
}

// --- Vehicles and lanes ---

TEST(CityTraffic, LaneStretchesAndVehicleCounts) {
    // A 1512-long lane that is open everywhere yields the single stretch 4 to 1504. carsFor then
    // gives its 1500 units five cars.
    const auto all = Art::City::stretches(1512, [](double) { return true; });
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (std::pair<double, double>{4, 1504}));
    EXPECT_EQ(Art::City::carsFor(all[0].second - all[0].first), 5);

    // Closing 100 to 200 splits a 400-long lane into 4–94 and 202–394. The ends are exact, so any
    // change in margins or sampling moves them.
    const auto split = Art::City::stretches(400, [](double a) { return a < 100 || a > 200; });
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0], (std::pair<double, double>{4, 94}));
    EXPECT_EQ(split[1], (std::pair<double, double>{202, 394}));
    // A lane of length 9 is too short for any stretch.
    EXPECT_TRUE(Art::City::stretches(9, [](double) { return true; }).empty());

    // Below 120 no car fits, 120 to 599 take one, 600 takes two and 1500 takes five; a negative
    // length gives none.
    const std::pair<double, int64_t> counts[] = {{119, 0}, {120, 1}, {599, 1}, {600, 2}, {1500, 5}, {-5, 0}};
    for (const auto& [length, n] : counts) EXPECT_EQ(Art::City::carsFor(length), n) << length;
}

// Scans the lanes once at one thread and once at all threads. Lane, direction and first and last
// points must match run for run, and the order must follow the rule below.
TEST(CityTraffic, LanesAreScannedInTheirOrderAtAnyThreadCount) {
    const SceneSpec spec = citySpec(1710, 1112, 1, false, SelfTest::sampleDesktop(SceneKind::city, false).icons);
    auto p = desk(spec);
    Art& art = *p.art;
    // A point counts as open road where solid is under 0.03.
    const auto open = [&art](cg::Point q) { return art.solid(q) < 0.03f; };
    std::vector<std::vector<Art::City::Run>> found;
    for (const int threads : {1, 0}) {
        const dispatch::ThreadCountScope scope(threads);
        found.push_back(Art::City(art).runs(open));
    }
    ASSERT_GT(found[0].size(), 20u);
    ASSERT_EQ(found[0].size(), found[1].size());
    for (std::size_t i = 0; i < found[0].size(); ++i) {
        const Art::City::Run &a = found[0][i], &b = found[1][i];
        EXPECT_EQ(std::tie(a.lane.eastWest, a.lane.line, a.lane.forward, a.first, a.last),
                  std::tie(b.lane.eastWest, b.lane.line, b.lane.forward, b.first, b.last))
            << i;
        if (i == 0) continue;
        // East-west lanes first, then north-south, each kind from the top or the left; along one lane the
        // runs come in order.
        const Art::City::Run& before = found[0][i - 1];
        // Comparing the flags as values puts every east-west run (true) before every north-south
        // one (false).
        EXPECT_GE(before.lane.eastWest, a.lane.eastWest) << i;
        if (before.lane.eastWest != a.lane.eastWest) continue;
        // Within one kind, lines go forward; a run's line may fall back at most 9 below the one
        // before it.
        EXPECT_LE(before.lane.line, a.lane.line + 9) << i;
        if (before.lane.line == a.lane.line) {
            // On one line the runs never overlap: each ends before the next begins.
            EXPECT_LT(before.last, a.first) << i;
        }
    }
}

TEST(CityTraffic, GlidersKeepToTheRightAndPoliceLeadsOnly) {
    const SceneSpec spec = citySpec(1710, 1112, 1, false, SelfTest::sampleDesktop(SceneKind::city, false).icons);
    const auto scene = Renderer::render(spec, {});
    ASSERT_TRUE(scene);
    const auto glides = ofKind(scene->sprites, Sprite::Kind::glide);
    ASSERT_GT(glides.size(), 40u);
    int police = 0;
    for (const Sprite* g : glides) {
        // Points here are y-up drawing space, so dy > 0 heads north.
        const double dx = g->to.x - g->at.x, dy = g->to.y - g->at.y;  // drawing space, y up
        EXPECT_NEAR(g->angle, std::atan2(dy, dx), 1e-12);
        // Each glide crosses at least 120 points, and its phase lies in [0, 1).
        EXPECT_GE(std::hypot(dx, dy), 120);
        EXPECT_GE(g->phase, 0);
        EXPECT_LT(g->phase, 1);
        if (dy == 0) {
            // East-west: eastbound on the lane 4.5 south of the centre line.
            const double lane = std::fmod(1112 - g->at.y, 140) - 8;
            EXPECT_DOUBLE_EQ(lane, dx > 0 ? 4.5 : -4.5);
        } else {
            const double lane = std::fmod(g->at.x, 160) - 8;
            EXPECT_DOUBLE_EQ(lane, dy > 0 ? 4.5 : -4.5);
        }
        // Only police glides carry frames: four of them, at a beat of 0.6.
        if (!g->frames.empty()) {
            ++police;
            EXPECT_EQ(g->frames.size(), 4u);
            EXPECT_EQ(g->beat, 0.6);
            // It leads its run: no vehicle of the same run starts ahead of it.
            for (const Sprite* o : glides)
                if (o != g && o->at == g->at && o->to == g->to) {
                    EXPECT_GT(o->phase, g->phase);
                }
        }
    }
    // Police cars are at most one glide in ten.
    EXPECT_LE(police * 10, static_cast<int>(glides.size()));
}

TEST(CityTraffic, AShortColourListWrapsInsteadOfReadingPastIt) {
    auto p = desk(citySpec(640, 400, 1, false));
    Art::City city(*p.art);
    const std::vector<uint32_t> colors = {0xFF0000, 0x00FF00};
    // Two colours only; vehicles(colors) must still give six vehicles, so the colour index wraps
    // rather than running past the list.
    city.traffic(colors, [&](cg::Point q) { return p->solid(q) < 0.03f; });
    const auto cars = city.vehicles(colors);
    ASSERT_EQ(cars.size(), 6u);
    int plain = 0;
    for (const Sprite& sp : p->sprites) {
        // Plain cars are size-26 sprites with one image and no frames. Each must match one of the
        // first three vehicle pictures.
        if (sp.size != 26 || !sp.frames.empty() || !sp.image) continue;
        bool known = false;
        for (std::size_t k : {0, 1, 2})  // the two cars and the taxi
            known = known || arttest::pixels(*sp.image) == arttest::pixels(*cars[k].image);
        EXPECT_TRUE(known);
        ++plain;
    }
    EXPECT_GT(plain, 0);
}

TEST(CityVehicles, DayCarsHaveNoBeamNoLampsAndIgnoreDim) {
    struct Case {
        bool night;
        double dim;
    };
    std::vector<std::vector<uint32_t>> pictures;
    for (const Case& k : {Case{false, 0.1}, Case{false, 0.9}, Case{true, 0.1}, Case{true, 0.9}}) {
        auto p = desk(citySpec(40, 10, 4, k.night));
        Art::City(*p.art).car(0x2E4C7C, false, k.dim, 0, 0);
        // The beam reaches past the front bumper only at night.
        EXPECT_EQ(cgtest::up(*p.bitmap, 20 * 4, 4 * 4).a > 0, k.night);
        pictures.push_back(arttest::pixels(*p.bitmap->makeImage()));
    }
    // By day dim 0.1 and 0.9 give identical pictures; by night they must differ.
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[2], pictures[3]);
}

// --- Air traffic ---

TEST(CityFlights, DifferentSidesABowEitherWayAndShortCutsRejected) {
    auto p = desk(citySpec(1440, 900, 1, false));
    Art::City city(*p.art);
    // Numbers the edge a point lies beyond: 0 past x < 0, 1 past y < 0, 2 past x > 1440, else 3.
    auto sideOf = [](cg::Point q) { return q.x < 0 ? 0 : q.y < 0 ? 1 : q.x > 1440 ? 2 : 3; };
    int left = 0, right = 0, short_ = 0;
    for (int i = 0; i < 500; ++i) {
        // Multiplying the index by 389 and 211 modulo the desk size scatters the 500 seeds. The .3
        // and .7 keep them off whole points.
        const cg::Point seed{(i * 389) % 1440 + 0.3, (i * 211) % 900 + 0.7};
        const auto f = city.flight(seed);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_NE(sideOf(f[0]), sideOf(f[2]));
        for (const cg::Point q : {f[0], f[2]})
            EXPECT_TRUE(q.x == -40 || q.y == -40 || q.x == 1480 || q.y == 940) << q.x << "," << q.y;
        const double chord = std::hypot(f[2].x - f[0].x, f[2].y - f[0].y);
        const cg::Point mid{(f[0].x + f[2].x) / 2, (f[0].y + f[2].y) / 2};
        // The bow is the middle point's distance from the chord's midpoint over the chord's
        // length. A 1000-long chord must bow 60 to 160.
        const double bow = std::hypot(f[1].x - mid.x, f[1].y - mid.y) / chord;
        EXPECT_GE(bow, 0.06 - 1e-9);
        EXPECT_LE(bow, 0.16 + 1e-9);
        // The cross product's sign tells which side the bow falls on; each side must turn up over
        // 100 times in 500.
        const double cross = (f[2].x - f[0].x) * (f[1].y - f[0].y) - (f[2].y - f[0].y) * (f[1].x - f[0].x);
        (cross > 0 ? left : right) += 1;
        // Paths of 900 or less must be refused. On this iconless desk every longer one must fit.
        if (!(pathLength(f) > 900)) {
            ++short_;
            EXPECT_FALSE(city.flightFits(seed));
        } else {
            EXPECT_TRUE(city.flightFits(seed)) << "no icons on this desk";
        }
    }
    EXPECT_GT(left, 100);
    EXPECT_GT(right, 100);
    EXPECT_GT(short_, 0);
}

TEST(CityFlights, NightStrobeShowsInTheFirstOfSixFramesOnly) {
    for (const bool night : {false, true}) {
        auto p = desk(citySpec(1440, 900, 2, night));
        // A single flyover must leave exactly one trip sprite and one remembered placement under
        // key 22.
        Art::City(*p.art).flyover();
        ASSERT_EQ(p->sprites.size(), 1u);
        const Sprite& plane = p->sprites[0];
        EXPECT_EQ(plane.kind, Sprite::Kind::trip);
        EXPECT_EQ(plane.path.size(), 3u);
        EXPECT_EQ(p->placed.at(night ? "city-night-22" : "city-day-22").size(), 1u);
        if (!night) {
            EXPECT_TRUE(plane.frames.empty());
            EXPECT_TRUE(plane.image);
            continue;
        }
        EXPECT_FALSE(plane.image);
        ASSERT_EQ(plane.frames.size(), 6u);
        // At night frame 0 carries the strobe and differs from frame 1, while frames 2 to 5 equal
        // frame 1.
        EXPECT_NE(arttest::pixels(*plane.frames[0]), arttest::pixels(*plane.frames[1]));
        for (std::size_t i = 2; i < 6; ++i)
            EXPECT_EQ(arttest::pixels(*plane.frames[i]), arttest::pixels(*plane.frames[1])) << i;
    }
}

// --- Roof props ---

TEST(CityRoofs, SkylightRowsAreFourNPlusOneLongWithAllPanesAlike) {
    for (const int64_t n : {3, 4, 5})
        for (const bool lit : {false, true}) {
            auto p = desk(citySpec(40, 20, 4, true));
            Art::City(*p.art).skylights({20, 10}, false, n, lit);
            // Just under the frame's top edge, above the shadow: the frame alone.
            const auto [first, last] = inkedSpan(*p.bitmap, static_cast<int>((10 + 3.5) * 4));
            // The frame is 4n + 1 points wide. For n = 3 that is 13 points, which is 52 pixels.
            EXPECT_EQ(last - first + 1, (4 * n + 1) * 4) << n;
            // Every pane's middle has one colour.
            std::set<uint32_t> panes;
            for (int64_t i = 0; i < n; ++i) {
                // The row is centred at 20 and 4n − 0.6 wide, with panes every 4 points. For n = 3
                // the middles fall at 20 − 5.7 + 1.7 = 16, then 20 and 24.
                const double x = 20 - (4.0 * n - 0.6) / 2 + 4.0 * i + 1.7;
                panes.insert(p.bitmap->pixel(static_cast<int>(x * 4), (20 - 10) * 4) & 0xFFFFFF);
            }
            // Unlit panes must all be 0x1E232C and lit ones 0xE8C27A, with no second colour among
            // them.
            EXPECT_EQ(panes, std::set<uint32_t>{lit ? 0xE8C27Au : 0x1E232Cu});
        }
}

TEST(CityRoofs, TurnedPropsStandUprightWithTheirShadowLowerRight) {
    for (const bool skylight : {false, true}) {
        auto p = desk(citySpec(40, 40, 4, false));
        Art::City city(*p.art);
        if (skylight) city.skylights({20, 20}, true, 3, false);
        else city.airHandler({20, 20}, true);
        const cg::Context& c = *p.bitmap;
        // Taller than wide, shadow below right of the body and nothing above right.
        const auto [first, last] = inkedSpan(c, 20 * 4);
        // At the prop's centre height the inked span is at most 10.5 points.
        EXPECT_LE((last - first + 1) / 4.0, 10.5);
        // Rows count from the bottom. Ink 4.5 right of centre is the shadow; no ink at (24.9,
        // 28.3), above right; ink 6 above centre shows the upright body.
        EXPECT_GT(cgtest::up(c, static_cast<int>(24.5 * 4), static_cast<int>(20 * 4)).a, 0);
        EXPECT_EQ(cgtest::up(c, static_cast<int>(24.9 * 4), static_cast<int>(28.3 * 4)).a, 0);
        EXPECT_GT(cgtest::up(c, 20 * 4, static_cast<int>(26 * 4)).a, 0);
    }
}

// --- Whole renders ---

TEST(CityScene, RemembersItsPlacementsAndKeepsItsSpriteLimits) {
    // Night adds key 23, the window panes checked below. Both times keep keys 1, 2, 22, 24 and
    // keep.
    const std::set<std::string> expected[] = {
        {"city-day-1", "city-day-2", "city-day-22", "city-day-24", "city-day-3", "city-day-keep"},
        {"city-night-1", "city-night-2", "city-night-22", "city-night-23", "city-night-24", "city-night-keep"}};
    for (const bool night : {false, true}) {
        const auto scene = Renderer::render(SelfTest::sampleDesktop(SceneKind::city, night), {});
        ASSERT_TRUE(scene);
        std::set<std::string> keys;
        for (const auto& entry : scene->placed) keys.insert(entry.first);
        EXPECT_EQ(keys, expected[night]);
        const auto& s = scene->sprites;
        std::size_t walkers = 0, planes = 0;
        // Among trip sprites, size 8 marks a walker and size 40 the airliner.
        for (const Sprite* sp : ofKind(s, Sprite::Kind::trip)) {
            walkers += sp->size == 8;
            planes += sp->size == 40;
        }
        EXPECT_GT(walkers, night ? 5u : 30u);
        EXPECT_LE(planes, 1u);
        EXPECT_GT(ofKind(s, Sprite::Kind::fountain).size(), 0u);
        EXPECT_GT(ofKind(s, Sprite::Kind::glide).size(), 20u);
        // Birds and clouds come only by day, stars only by night. Lit window sprites number at
        // most 14 and appear only at night.
        EXPECT_LE(ofKind(s, Sprite::Kind::bird).size(), night ? 0u : 2u);
        EXPECT_EQ(ofKind(s, Sprite::Kind::cloud).size(), night ? 0u : 3u);
        EXPECT_EQ(ofKind(s, Sprite::Kind::star).empty(), !night);
        const auto windows = ofKind(s, Sprite::Kind::window);
        EXPECT_LE(windows.size(), 14u);
        EXPECT_EQ(windows.empty(), !night);
        if (night) {
            // Night pane placements must stand at least 70 points apart, pair by pair.
            const auto& panes = scene->placed.at("city-night-23");
            for (std::size_t i = 0; i < panes.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    EXPECT_GE(std::hypot(panes[i].x - panes[j].x, panes[i].y - panes[j].y), 70);
        }
        // Pavement walkers try the line on across the next block first.
        bool across = false;
        // A two-point trip longer than 250 is a walker crossing on to the next block; at least one
        // must appear by day.
        for (const Sprite* sp : ofKind(s, Sprite::Kind::trip))
            across = across || (sp->path.size() == 2 && pathLength(sp->path) > 250);
        EXPECT_TRUE(across || night);
    }
}

TEST(CityScene, PlazaUnderAnIconHasNoFountain) {
    // The first plaza of a 1440 × 900 desk, then the same desk with an icon on its fountain.
    for (int64_t r = 0; r <= 5; ++r)
        for (int64_t c = 0; c <= 8; ++c) {
            if (Art::City::block(c, r) != Art::City::Block::plaza) continue;
            // Middle of plaza cell (c, r) in top-down points: cell (1,0) gives (248, 78). The
            // fountain sprite sits at the y-up point (248, 822).
            const cg::Point m{160.0 * c + 88, 140.0 * r + 78};
            auto fountains = [&](std::vector<cg::Point> icons) {
                const auto scene = Renderer::render(citySpec(1440, 900, 1, false, std::move(icons)), {});
                int n = 0;
                for (const Sprite* sp : ofKind(scene->sprites, Sprite::Kind::fountain)) n += sp->at == cg::Point{m.x, 900 - m.y};
                return n;
            };
            EXPECT_EQ(fountains({}), 1);
            EXPECT_EQ(fountains({m}), 0);
            // Only the first plaza found is tested. FAIL is reached only when none of the 9 × 6
            // cells is a plaza.
            return;
        }
    FAIL() << "the desk has no plaza to test";
}

TEST(CityScene, AMovedIconGivesTheSameSceneAtOneAndAllThreads) {
    // The placements remembered from the first render and the moved icon take every placing path; the
    // sprites, made while the pictures are drawn, must keep their order.
    for (const bool night : {false, true}) {
        const SceneSpec a = SelfTest::sampleDesktop(SceneKind::city, night);
        SceneSpec b = a;
        // Moves the last icon 300 points right. Both renders below reuse the first render's
        // placements.
        b.icons.back().x += 300;
        const auto A = Renderer::render(a, {});
        ASSERT_TRUE(A);
        std::vector<RenderedScene> made;
        for (const int threads : {1, 0}) {
            const dispatch::ThreadCountScope scope(threads);
            auto B = Renderer::render(b, A->placed);
            ASSERT_TRUE(B);
            made.push_back(std::move(*B));
        }
        EXPECT_EQ(arttest::pixels(*made[0].image), arttest::pixels(*made[1].image)) << night;
        EXPECT_EQ(made[0].placed, made[1].placed) << night;
        ASSERT_EQ(made[0].sprites.size(), made[1].sprites.size()) << night;
        for (std::size_t i = 0; i < made[0].sprites.size(); ++i)
            EXPECT_EQ(made[0].sprites[i].identity(), made[1].sprites[i].identity()) << night << " " << i;
    }
}

TEST(CityScene, AtNightFarSpritesAndPixelsStayWhenAnIconMoves) {
    const SceneSpec a = SelfTest::sampleDesktop(SceneKind::city, true);
    SceneSpec b = a;
    const cg::Point from = b.icons.back(), to{from.x + 300, from.y};
    b.icons.back() = to;
    const auto A = Renderer::render(a, {});
    const auto B = Renderer::render(b, A->placed);
    ASSERT_TRUE(A && B);
    const double H = a.size.height;
    // Far means more than 380 points from both the icon's old and new places. Sprite points are
    // flipped with H into the icons' top-down space first.
    auto far = [&](cg::Point q) { return std::hypot(q.x - from.x, q.y - from.y) > 380 && std::hypot(q.x - to.x, q.y - to.y) > 380; };
    std::set<std::string> after;
    for (const Sprite& sp : B->sprites) after.insert(sp.identity());
    std::size_t farCount = 0, kept = 0;
    for (const Sprite& sp : A->sprites) {
        bool away = far({sp.at.x, H - sp.at.y});
        for (const cg::Point& q : sp.path) away = away && far({q.x, H - q.y});
        if (!away) continue;
        ++farCount;
        kept += after.count(sp.identity());
    }
    EXPECT_GT(farCount, 50u);
    // At least 95 % of far sprites must survive the move, since kept × 20 ≥ far × 19.
    EXPECT_GE(kept * 20, farCount * 19);
    std::size_t compared = 0, changed = 0;
    // Every other point is sampled and read at pixel (2x, 2y). Fewer than one in a thousand may
    // change.
    for (int y = 0; y < 1112; y += 2)
        for (int x = 0; x < 1710; x += 2) {
            if (!far({static_cast<double>(x), static_cast<double>(y)})) continue;
            ++compared;
            changed += A->image->pixel(2 * x, 2 * y) != B->image->pixel(2 * x, 2 * y);
        }
    EXPECT_LT(changed * 1000, compared);
}

TEST(CityScene, EveryThreadCountGivesTheOneThreadScene) {
    // The scene's jobs wait on one another's placements and picture sets. With fewer threads than jobs,
    // as many, or more, every job must find what it waits for made, the lamps must be lit where the
    // people's pass put them, and the sprites must keep their order.
    const std::vector<cg::Point> icons = {{60, 60}, {60, 160}, {700, 420}, {1380, 840}};
    for (const bool night : {false, true}) {
        const SceneSpec spec = citySpec(1440, 900, 1, night, icons);
        std::optional<RenderedScene> one;
        {
            const dispatch::ThreadCountScope scope(1);
            // The one-thread reference renders in its own block, so its scope ends before the
            // other counts are set.
            one = Renderer::render(spec, {});
        }
        ASSERT_TRUE(one);
        // Counts 2 to 5 fall below, at and above the number of jobs, and 0 uses all threads. Each
        // must give the reference's pixels, placements and sprite order.
        for (const int threads : {2, 3, 4, 5, 0}) {
            const dispatch::ThreadCountScope scope(threads);
            const auto many = Renderer::render(spec, {});
            ASSERT_TRUE(many);
            const std::string label = std::string(night ? "night, " : "day, ") + std::to_string(threads) + " threads";
            EXPECT_EQ(arttest::pixels(*one->image), arttest::pixels(*many->image)) << label;
            EXPECT_EQ(one->placed, many->placed) << label;
            ASSERT_EQ(one->sprites.size(), many->sprites.size()) << label;
            for (std::size_t i = 0; i < one->sprites.size(); ++i)
                EXPECT_EQ(one->sprites[i].identity(), many->sprites[i].identity()) << label << " sprite " << i;
        }
    }
}

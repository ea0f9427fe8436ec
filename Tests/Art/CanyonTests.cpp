// The canyon: its props, routes, the jeep's run and whole renders by day and by night.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Art/Canyon.h"
#include "ArtTestSupport.h"
#include "Geometry2D/Geometry2D.h"
#include "Pipeline/Render.h"
#include "SelfTest/SelfTest.h"

namespace {

// Builds a canyon spec at scale 1 with 64-point icons and 12-point text, so the scene tests only
// vary the screen size, the icon points and day or night.
SceneSpec canyonSpec(double w, double h, std::vector<cg::Point> icons, bool night) {
    SceneSpec s;
    s.size = {w, h};
    s.scale = 1;
    s.icons = std::move(icons);
    s.iconSize = 64;
    s.textSize = 12;
    s.kind = SceneKind::canyon;
    s.night = night;
    return s;
}

arttest::Painter desk(const SceneSpec& s) { return arttest::painterFor(s); }

// Three desktops per time of day: the self-test sample forced to scale 1, a 900x600 screen with
// two icons and a 2400x1400 screen with none. This covers a preset, a small crowded screen and a
// large empty one.
std::vector<SceneSpec> desks(bool night) {
    SceneSpec sample = SelfTest::sampleDesktop(SceneKind::canyon, night);
    sample.scale = 1;
    return {sample, canyonSpec(900, 600, {{150, 130}, {430, 170}}, night), canyonSpec(2400, 1400, {}, night)};
}

// Straight-line distance, used for every spacing check below.
double distance(cg::Point a, cg::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Sprite sizes must match exactly. The tests tell trip sprites apart by size: 30 for the jeep, 16
// for tumbleweeds and 21 for coyotes. The returned pointers stay valid only while the sprite
// vector is alive and unchanged.
std::vector<const Sprite*> trips(const std::vector<Sprite>& sprites, double size) {
    std::vector<const Sprite*> out;
    for (const Sprite& sp : sprites)
        if (sp.kind == Sprite::Kind::trip && sp.size == size) out.push_back(&sp);
    return out;
}

}  // namespace

// --- Props ---

TEST(CanyonProps, BouldersShareAnOutlineExactlyWhenTheirSeedsAgree) {
    // |31x + 17y| is 2600 at p and at the first two others, 2631 at the third.
    struct Case {
        cg::Point other;
        bool same;
    };
    const cg::Point p{40, 80};
    // Each case paints p and the other point into separate 60x60 bitmaps at scale 2. Whole-pixel
    // equality must match the expected flag. The first two cases show that points far apart still
    // share an outline when the seeds agree. The third shows that moving one point in x gives a
    // different outline.
    for (const Case& c : {Case{{57, 49}, true}, Case{{-40, -80}, true}, Case{{41, 80}, false}}) {
        auto a = arttest::painter(60, 60, 2, SceneKind::canyon);
        auto b = arttest::painter(60, 60, 2, SceneKind::canyon);
        // Each boulder drawn at the middle of its own bitmap.
        a->ctx->translateBy(30 - p.x, 30 - p.y);
        // Because of the translation, only the outline chosen from the point can make the two
        // bitmaps differ, not where the boulder lands.
        Art::Canyon(*a.art).boulder(p);
        b->ctx->translateBy(30 - c.other.x, 30 - c.other.y);
        Art::Canyon(*b.art).boulder(c.other);
        const auto pa = arttest::pixels(*a.bitmap->makeImage()), pb = arttest::pixels(*b.bitmap->makeImage());
        EXPECT_EQ(pa == pb, c.same) << c.other.x;
    }
}

TEST(CanyonProps, EveryPropAndCreatureLeavesTheGraphicsStateAsItFoundIt) {
    auto p = arttest::painter(120, 120, 2, SceneKind::canyon, true);
    Art::Canyon c(*p.art);
    cg::Context& g = *p->ctx;
    // The state is set to non-default values first, so a draw that resets to defaults instead of
    // restoring is caught as well as one that leaks its own settings.
    g.translateBy(10, 10);
    g.setAlpha(0.7);
    g.setLineWidth(3);
    g.setFillColor(cg::Color::rgb(0x123456));
    // Both cactus variants are covered, and the roadrunner is drawn both with no value and with
    // -1.
    const std::vector<std::function<void()>> draws = {
        [&] { c.boulder({20, 20}); },       [&] { c.cactus({20, 20}, true); },  [&] { c.cactus({20, 20}, false); },
        [&] { c.campTent({20, 20}, 0xD9873F, 0x7A3E22); }, [&] { c.coyote(1); }, [&] { c.jeep(); },
        [&] { c.roadrunner(std::nullopt); }, [&] { c.roadrunner(-1.0); },       [&] { c.dustDevil(); },
        [&] { c.balloon({0x2F6FB5}); },     [&] { c.headlights(); },            [&] { c.tumbleweed(); },
        [&] { c.dustTrail(); },             [&] { c.flashGlow(); }};
    for (std::size_t i = 0; i < draws.size(); ++i) {
        draws[i]();
        // The expected transform combines the painter's 2x scale with the 10,10 translation. The
        // draws run in turn on one context, so the index in each message names the first draw that
        // left state behind.
        EXPECT_EQ(g.ctm(), cg::Transform::scale(2, 2).translatedBy(10, 10)) << i;
        EXPECT_EQ(g.alpha(), 0.7) << i;
        EXPECT_EQ(g.lineWidth(), 3) << i;
        EXPECT_EQ(g.fillColor(), cg::Color::rgb(0x123456)) << i;
        EXPECT_EQ(g.blendMode(), cg::BlendMode::normal) << i;
    }
}

TEST(CanyonProps, TheDustTrailStartsAtItsAnchorAndStreamsDownSun) {
    auto p = arttest::painter(320, 240, 1, SceneKind::canyon);
    Art::Canyon c(*p.art);
    // The trail is rendered alone into a 64x52 offscreen image at scale 1, so any covered pixel
    // belongs to it.
    const cg::ImageRef trail = p->offscreen(64, 52, 1, [&] { c.dustTrail(); });
    ASSERT_TRUE(trail);
    // Image rows run from the top; the anchor (4, 48) counts from the bottom.
    // Points off the picture are clear.
    auto alphaAt = [&](double x, double yUp) -> uint32_t {
        if (!(x >= 0 && x < 64 && yUp >= 0 && yUp < 52)) return 0;
        // Row index flips the upward y. For the anchor (4, 48) this gives row 52-1-48 = 3 and
        // index 3*64+4 = 196. The top byte of the 32-bit pixel is read as alpha.
        return trail->data()[static_cast<std::size_t>(52 - 1 - static_cast<int>(yUp)) * 64 + static_cast<std::size_t>(x)] >> 24;
    };
    const double len = std::hypot(p->look.shadow.x, p->look.shadow.y);
    // Unit vector of the look's shadow with y negated, giving the down-sun direction in the
    // upward-y frame used by alphaAt.
    const double dx = p->look.shadow.x / len, dy = -p->look.shadow.y / len;
    EXPECT_GT(alphaAt(4, 48), 0u);
    // Forty points down-sun from the anchor must still be covered, so the trail reaches at least
    // that far.
    EXPECT_GT(alphaAt(4 + 40 * dx, 48 + 40 * dy), 0u);
    // This point is 3 points behind the anchor and 20 points across the stream, where the trail
    // must leave nothing.
    EXPECT_EQ(alphaAt(4 - 3 * dx + 20 * dy, 48 - 3 * dy - 20 * dx), 0u);  // well off to the side
}

// --- Routes ---

TEST(CanyonRoutes, TumbleweedsRollSixPointsEastwardWithinTheirBounce) {
    // Starts include the origin, a fractional point and one far to the east. The path depends only
    // on the start.
    for (const cg::Point p : {cg::Point{0, 0}, cg::Point{120.5, 300.25}, cg::Point{1500, 7}}) {
        const auto path = Art::Canyon::tumbleweedPath(p);
        ASSERT_EQ(path.size(), 6u);
        for (std::size_t k = 0; k < 6; ++k) {
            // Steps are exactly 46 points apart. From x = 120.5 the points lie at 120.5, 166.5 and
            // so on up to 350.5.
            EXPECT_DOUBLE_EQ(path[k].x, p.x + 46.0 * static_cast<double>(k));
            EXPECT_LE(std::fabs(path[k].y - (p.y - 6)), 3.0);
        }
    }
}

TEST(CanyonRoutes, BalloonsTrimTheirCourseToOnePointBeyondTheScreen) {
    auto p = arttest::painter(900, 600, 1, SceneKind::canyon);
    Art::Canyon c(*p.art);
    // Inside means within a 60-point margin around the 900x600 screen.
    auto inside = [](cg::Point q) { return -60 < q.x && q.x < 960 && -60 < q.y && q.y < 660; };
    // The starts are the centre, a point far below and right, a point near the bottom-left corner,
    // and one so far out that the course may never come on screen.
    for (const cg::Point start : {cg::Point{450, 300}, cg::Point{1800, 1300}, cg::Point{10, 590}, cg::Point{5000, 5000}}) {
        const auto course = Art::Canyon::driftCourse(start);
        ASSERT_EQ(course.size(), 51u);
        const auto drift = c.balloonDrift(start);
        const auto firstIn = std::find_if(course.begin(), course.end(), inside);
        // A course that never enters the margin must give no balloon drift at all.
        if (firstIn == course.end()) {
            EXPECT_TRUE(drift.empty());
            continue;
        }
        ASSERT_FALSE(drift.empty());
        // A contiguous piece of the course that holds every inside point and one more at either end.
        const auto at = std::find(course.begin(), course.end(), drift.front());
        ASSERT_NE(at, course.end());
        // The drift is the window a..b of the course. Its first point is found in the course, and
        // the window must fit within the 51 points.
        const std::size_t a = static_cast<std::size_t>(at - course.begin()), b = a + drift.size() - 1;
        ASSERT_LT(b, course.size());
        for (std::size_t i = 0; i < course.size(); ++i) {
            // Every course point outside the window must be outside the margin, so no on-screen
            // stretch is dropped.
            if (i >= a && i <= b) EXPECT_EQ(drift[i - a], course[i]);
            else EXPECT_FALSE(inside(course[i])) << i;
        }
        // At each end, exactly one outside point is kept ahead of the first inside one, unless the
        // course already starts or ends at that end.
        EXPECT_TRUE(a == 0 || (!inside(course[a]) && inside(course[a + 1])));
        EXPECT_TRUE(b == 50 || (!inside(course[b]) && inside(course[b - 1])));
    }
    // Courses whose shifted start lies above and left of the screen turn alike.
    const auto one = Art::Canyon::driftCourse({100, 200}), two = Art::Canyon::driftCourse({1000, 800});
    for (std::size_t i = 0; i < one.size(); ++i) {
        // Starts that differ by (900, 600) give courses offset by exactly that much at every
        // point. For these starts, the course is the start plus a fixed shape.
        EXPECT_NEAR(two[i].x - one[i].x, 900, 1e-9);
        EXPECT_NEAR(two[i].y - one[i].y, 600, 1e-9);
    }
}

// --- The jeep ---

TEST(CanyonJeep, NoJeepForARunOf300PointsOrLessAndOutAndBackOtherwise) {
    auto p = arttest::painter(1440, 900, 1, SceneKind::canyon, true);
    Art::Canyon c(*p.art);
    struct Case {
        Art::Canyon::JeepRun run;
        std::size_t stops;  // 0: no jeep
    };
    // The run lengths are 300, 300, 300.5, 330 and 800 points. Both 300-point runs, one in each
    // direction, give no jeep, while half a point more gives 12 stops each way.
    for (const Case& k : {Case{{-60, 240, 1}, 0}, Case{{1500, 1200, -1}, 0}, Case{{-60, 240.5, 1}, 12},
                          Case{{-60, 270, 1}, 13}, Case{{1500, 700, -1}, 28}}) {
        const auto path = c.jeepPath(k.run);
        if (k.stops == 0) {
            EXPECT_TRUE(path.empty());
            continue;
        }
        const double S = k.run.start, E = k.run.end, d = k.run.dir;
        // The path is the outbound stops, a turn of 1 or 3 points, then the same number of return
        // stops.
        const std::size_t turn = path.size() - 2 * k.stops;
        ASSERT_TRUE(turn == 1 || turn == 3) << path.size();
        // The outbound leg rides 4*dir off the wash line and the return leg rides 4*dir on the
        // other side, so the two legs never share points.
        EXPECT_EQ(path.front(), (cg::Point{S, c.washY(S) + 4 * d}));
        EXPECT_EQ(path[k.stops - 1], (cg::Point{E, c.washY(E) + 4 * d}));
        EXPECT_EQ(path[k.stops + turn], (cg::Point{E, c.washY(E) - 4 * d}));
        EXPECT_EQ(path.back(), (cg::Point{S, c.washY(S) - 4 * d}));
        if (turn == 1) {
            // A one-point turn sits 8 points past the end in the travel direction, on the wash
            // itself. For the run -60 to 270 that is x = 278.
            EXPECT_EQ(path[k.stops], (cg::Point{E + 8 * d, c.washY(E + 8 * d)}));
        }
    }
}

TEST(CanyonJeep, IconsOnTheWashNearBothEdgesLeaveNoJeepAtNight) {
    // A render with no icons is used only to read the wash height at the icon x positions.
    auto probe = desk(canyonSpec(1440, 900, {}, true));
    const Art::Canyon bare(*probe.art);
    const auto scene = Renderer::render(
        canyonSpec(1440, 900, {{220, bare.washY(220)}, {1220, bare.washY(1220)}}, true), {});
    ASSERT_TRUE(scene);
    // With both sides of the wash blocked, no trip sprite of size 30 or 300 is emitted.
    EXPECT_TRUE(trips(scene->sprites, 30).empty());
    EXPECT_TRUE(trips(scene->sprites, 300).empty());
}

TEST(CanyonJeep, TakesTheLongerRunAndDrivesItUpToTheBlock) {
    // Blocked on the left by an icon on the wash: the jeep comes in from the right.
    auto probe = desk(canyonSpec(1440, 900, {}, true));
    const double x = 220;
    auto d = desk(canyonSpec(1440, 900, {{x, Art::Canyon(*probe.art).washY(x)}}, true));
    // The scene must be drawn before jeepRun and sprites are read from this painter.
    d->canyon();
    const Art::Canyon c(*d.art);
    const Art::Canyon::JeepRun run = c.jeepRun();
    EXPECT_EQ(run.dir, -1);
    // Blocked on the left, the run starts 60 points past the right edge of the 1440-point screen
    // and heads left.
    EXPECT_EQ(run.start, 1500);
    // The last sample passed the road test and the next one failed it.
    const double last = run.end + 25 * run.dir;
    EXPECT_TRUE(c.road(last));
    EXPECT_FALSE(c.road(last + 10 * run.dir));
    const auto path = c.jeepPath(run);
    ASSERT_FALSE(path.empty());
    const auto jeeps = trips(d->sprites, 30);
    ASSERT_EQ(jeeps.size(), 1u);
    ASSERT_EQ(jeeps[0]->path.size(), path.size());
    // Sprite paths mirror y about the 900-point height. A path point (x, y) becomes (x, 900 - y).
    for (std::size_t i = 0; i < path.size(); ++i) EXPECT_EQ(jeeps[0]->path[i], (cg::Point{path[i].x, 900 - path[i].y}));
}

// --- Whole renders ---

TEST(CanyonScene, CactiKeepClearOfBouldersBushesTheWashAndTheIcons) {
    for (bool night : {false, true})
        for (const SceneSpec& spec : desks(night)) {
            auto d = desk(spec);
            d->canyon();
            const Art::Canyon c(*d.art);
            // Placement lists are keyed by the style name, a dash and a number, and at() fails the
            // test if a list is missing.
            const std::string k = d->style() + "-";
            const auto& cacti = d->placed.at(k + "2");
            EXPECT_FALSE(cacti.empty());
            for (const cg::Point& p : cacti) {
                // Cacti keep 16 points from each entry of list 1 and 10 points from lists 8 and
                // 1000014.
                for (const cg::Point& b : d->placed.at(k + "1")) EXPECT_GE(distance(p, b), 16);
                for (const cg::Point& s : d->placed.at(k + "8")) EXPECT_GE(distance(p, s), 10);
                for (const cg::Point& t : d->placed.at(k + "1000014")) EXPECT_GE(distance(p, t), 10);
                EXPECT_GT(c.bank(p), 4);
                // The box runs 8 points to each side and from 24 points on one side of the base to
                // 3 on the other.
                EXPECT_TRUE(c.clear({p.x - 8, p.y - 24, 16, 27}));
                EXPECT_TRUE(c.openFloor(p));
            }
        }
}

TEST(CanyonScene, FireSitesOnlyAtNightAtMostFourAnd220Apart) {
    for (const SceneSpec& spec : desks(false)) {
        const auto scene = Renderer::render(spec, {});
        ASSERT_TRUE(scene);
        // By day the fire list is absent altogether rather than empty, while the day list 6 is
        // still recorded.
        EXPECT_EQ(scene->placed.count("canyon-day-4"), 0u);
        EXPECT_EQ(scene->placed.count("canyon-day-6"), 1u);
    }
    for (const SceneSpec& spec : desks(true)) {
        const auto scene = Renderer::render(spec, {});
        ASSERT_TRUE(scene);
        // At night the fire list must exist, because at() fails the test when it is missing.
        const auto& fires = scene->placed.at("canyon-night-4");
        EXPECT_LE(fires.size(), 4u);
        for (std::size_t i = 0; i < fires.size(); ++i)
            for (std::size_t j = i + 1; j < fires.size(); ++j) EXPECT_GE(distance(fires[i], fires[j]), 220);
    }
}

TEST(CanyonScene, DayEndsWithThreeCloudsAndAtMostTwoBalloonsInTheirBounds) {
    for (const SceneSpec& spec : desks(false)) {
        const auto scene = Renderer::render(spec, {});
        ASSERT_TRUE(scene);
        const auto& sprites = scene->sprites;
        // Clouds come last in the sprite list. After the first cloud there are exactly three
        // clouds and then only balloons.
        const auto firstCloud = std::find_if(sprites.begin(), sprites.end(),
                                             [](const Sprite& sp) { return sp.kind == Sprite::Kind::cloud; });
        ASSERT_GE(sprites.end() - firstCloud, 3);
        const std::size_t balloons = static_cast<std::size_t>(sprites.end() - firstCloud) - 3;
        EXPECT_LE(balloons, 2u);
        for (auto it = firstCloud; it != firstCloud + 3; ++it) EXPECT_EQ(it->kind, Sprite::Kind::cloud);
        const double W = spec.size.width, H = spec.size.height;
        for (auto it = firstCloud + 3; it != sprites.end(); ++it) {
            // Balloons are checked as size-76 sprites that start at the first point of their path.
            ASSERT_EQ(it->size, 76);
            EXPECT_GE(it->path.size(), 4u);
            EXPECT_EQ(it->at, it->path.front());
            // Only the first and last points may lie beyond the screen's 60-point margin.
            for (std::size_t i = 1; i + 1 < it->path.size(); ++i) {
                const cg::Point q = it->path[i];
                EXPECT_TRUE(-60 < q.x && q.x < W + 60 && -60 < q.y && q.y < H + 60) << i;
            }
        }
        for (const Sprite* weed : trips(sprites, 16)) {
            // Each tumbleweed has the same spin and hop, faces no way and keeps the six-point path
            // from tumbleweedPath.
            EXPECT_EQ(weed->spin, -460.0 / 13);
            EXPECT_EQ(weed->hop, 5);
            EXPECT_FALSE(weed->face);
            EXPECT_EQ(weed->path.size(), 6u);
        }
    }
}

TEST(CanyonScene, NightCoyotesShareARouteAndTheFlashesGlowBeyondOneEdge) {
    for (const SceneSpec& spec : desks(true)) {
        const auto scene = Renderer::render(spec, {});
        ASSERT_TRUE(scene);
        const auto& sprites = scene->sprites;
        ASSERT_GE(sprites.size(), 2u);
        // The two flashes must be the last sprites drawn.
        const Sprite& a = sprites[sprites.size() - 2];
        const Sprite& b = sprites.back();
        ASSERT_EQ(a.kind, Sprite::Kind::blast);
        ASSERT_EQ(b.kind, Sprite::Kind::blast);
        const double W = spec.size.width, H = spec.size.height;
        // Flipped into drawing space: 300 points beyond the same edge, 0.18 of that edge apart.
        auto edge = [W, H](cg::Point q) { return q.x == -300 ? 0 : q.y == H + 300 ? 1 : q.x == W + 300 ? 2 : q.y == -300 ? 3 : -1; };
        EXPECT_NE(edge(a.at), -1);
        EXPECT_EQ(edge(a.at), edge(b.at));
        const bool across = edge(a.at) % 2 == 0;
        // On the side edges (0 and 2) the flashes differ in y, and on the others in x. On the
        // 900x600 screen that gap is 108 on a side edge and 162 on the top or bottom.
        EXPECT_NEAR(across ? a.at.y - b.at.y : b.at.x - a.at.x, across ? 0.18 * H : 0.18 * W, 1e-6);

        const auto coyotes = trips(sprites, 21);
        // Coyotes come in a pair or not at all.
        ASSERT_TRUE(coyotes.empty() || coyotes.size() == 2);
        if (coyotes.size() == 2) {
            EXPECT_EQ(coyotes[0]->path, coyotes[1]->path);
            // The pair shares one route, and the first coyote's phase is 0.02 ahead of the
            // second's.
            EXPECT_NEAR(coyotes[0]->phase - coyotes[1]->phase, 0.02, 1e-12);
            // Each point of the rounded route stays at least 50 from every fire. Fire y is
            // mirrored by H into sprite space first.
            for (const cg::Point& q : rounded(coyotes[0]->path, true, 6))
                for (const cg::Point& f : scene->placed.at("canyon-night-4"))
                    EXPECT_GE(distance(q, {f.x, H - f.y}), 50);
        }
    }
}

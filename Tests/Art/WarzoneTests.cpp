// The warzone painter: its sprite lists by day and by night, the wrecks, patrols, jets and horizon
// flashes, and the nests' line of fire on a perfectly flat field.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "BattlefieldTestSupport.h"
#include "Geometry2D/Geometry2D.h"
#include "Pipeline/Render.h"
#include "SelfTest/SelfTest.h"

namespace {

using Kind = Sprite::Kind;

// Builds the sample warzone desktop at half scale and renders it, passing `before` as the
// placements from an earlier render; EXPECT_TRUE only records a failed render and does not stop
// the test.
RenderedScene render(bool night, PlacementMap before = {}) {
    SceneSpec s = SelfTest::sampleDesktop(SceneKind::warzone, night);
    s.scale = 0.5;
    auto scene = Renderer::render(s, before);
    EXPECT_TRUE(scene);
    return std::move(*scene);
}

// Looks up placements under the key style + "-" + salt, so a style "warzone-day" with salt
// "8000003" reads "warzone-day-8000003"; a missing key counts as zero.
std::size_t stored(const RenderedScene& scene, const std::string& salt) {
    const auto it = scene.placed.find(scene.style + "-" + salt);
    return it == scene.placed.end() ? 0 : it->second.size();
}

// Which screen edge a point 40 points outside the screen lies beyond: 0 left, 1 top, 2 right, 3 bottom.
int edgeOf(cg::Point p, double w, double h) {
    // Left is tested before top, so a corner point such as (-40, h + 40) reports 0.
    if (p.x == -40) return 0;
    if (p.y == h + 40) return 1;  // drawing space: the scene's top is at y = h
    if (p.x == w + 40) return 2;
    if (p.y == -40) return 3;
    return -1;
}

}  // namespace

TEST(Warzone, EachWreckBringsTenSpritesByDayAndTwelveAtNight) {
    for (const bool night : {false, true}) {
        const RenderedScene scene = render(night);
        // The number of wrecks is read from the stored placements, so the block lengths below
        // scale with the actual layout rather than a fixed count.
        const std::size_t wrecks = stored(scene, "8000003");
        ASSERT_GT(wrecks, 0u);
        const auto& sp = scene.sprites;
        // The wreck block starts with the first flame and ends before the first helicopter.
        std::size_t start = 0;
        while (start < sp.size() && !(sp[start].kind == Kind::light && sp[start].size == 8)) ++start;
        std::size_t end = start;
        while (end < sp.size() && !(sp[end].kind == Kind::trip && sp[end].size == 48)) ++end;
        // The block spans from the first 8-point light to the first 48-point trip, so any sprite
        // added to or dropped from a wreck changes this length.
        EXPECT_EQ(end - start, wrecks * (night ? 12 : 10)) << night;
        // One wreck's own sprites: flames, the glow at night, embers, then four smoke puffs.
        const std::vector<std::pair<Kind, double>> expected =
            night ? std::vector<std::pair<Kind, double>>{{Kind::light, 8}, {Kind::light, 6}, {Kind::light, 92},
                                                         {Kind::firefly, 1}, {Kind::firefly, 1}, {Kind::trip, 10}}
                  : std::vector<std::pair<Kind, double>>{{Kind::light, 8}, {Kind::light, 6}, {Kind::firefly, 1},
                                                         {Kind::firefly, 1}, {Kind::trip, 10}};
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(sp[start + k].kind, expected[k].first) << night << " " << k;
            EXPECT_EQ(sp[start + k].size, expected[k].second) << night << " " << k;
        }
        // After all wrecks, two drifting smoke trips each, and at night the 52-point glow.
        const std::size_t tail = start + wrecks * (night ? 9 : 8);
        EXPECT_EQ(sp[tail].size, 46);
        EXPECT_EQ(sp[tail + 1].size, 46);
        // The two drifting trips are half a cycle apart, so they never overlap in phase.
        EXPECT_NEAR(sp[tail + 1].phase - sp[tail].phase, 0.5, 1e-12);
        if (night) {
            EXPECT_EQ(sp[tail + 2].size, 52);
        }
    }
}

TEST(Warzone, ANightEndsWithFourHorizonFlashesAndTwoCloudsADayWithThreeClouds) {
    const double w = 1710, h = 1112;
    const RenderedScene night = render(true), day = render(false);
    const auto& sp = night.sprites;
    ASSERT_GE(sp.size(), 6u);
    std::vector<int> edges;
    // Indices size-6 through size-3 are the four flashes; the last two sprites are the closing
    // clouds.
    for (std::size_t i = sp.size() - 6; i < sp.size() - 2; ++i) {
        EXPECT_EQ(sp[i].kind, Kind::blast);
        EXPECT_EQ(sp[i].size, 600);
        EXPECT_TRUE(sp[i].glow);
        edges.push_back(edgeOf(sp[i].at, w, h));
    }
    // Each flash must sit exactly 40 points beyond an edge; -1 means it lies on none.
    EXPECT_NE(edges[0], -1);
    EXPECT_EQ(edges[1], edges[0]);
    EXPECT_EQ(edges[2], edges[0]);
    // The fourth flash is on the opposite edge: a first edge of 1 (top) gives 3 (bottom).
    EXPECT_EQ(edges[3], (edges[0] + 2) % 4);
    EXPECT_EQ(sp[sp.size() - 2].kind, Kind::cloud);
    EXPECT_EQ(sp[sp.size() - 1].kind, Kind::cloud);

    // The flashes depend on the screen alone: another icon layout gives the same four.
    SceneSpec moved = SelfTest::sampleDesktop(SceneKind::warzone, true);
    moved.scale = 0.5;
    // Dropping the last icon changes the layout but not the screen size, which is what the flashes
    // may depend on.
    moved.icons.pop_back();
    const auto other = Renderer::render(moved, {});
    ASSERT_TRUE(other);
    // Offsets 3 to 6 from the end are the four flashes in both renders; identity() compares them
    // whole.
    for (std::size_t k = 3; k <= 6; ++k)
        EXPECT_EQ(other->sprites[other->sprites.size() - k].identity(), sp[sp.size() - k].identity());

    const auto& ds = day.sprites;
    for (std::size_t k = 1; k <= 3; ++k) EXPECT_EQ(ds[ds.size() - k].kind, Kind::cloud);
    // Only a 1-point blast is allowed by day, so any larger blast fails here.
    for (const Sprite& s : ds) EXPECT_FALSE(s.kind == Kind::blast && s.size != 1) << "day blasts have no glow";
}

TEST(Warzone, PatrolsWalkInSquadsOfFiveToSevenTrailingEachOther) {
    const RenderedScene scene = render(false);
    std::vector<std::vector<const Sprite*>> squads;
    const cg::Point* lastStart = nullptr;
    for (const Sprite& s : scene.sprites) {
        // Soldiers are picked out by exact size and beat; a change to either constant makes this
        // test find no squads.
        if (!(s.kind == Kind::trip && s.size == 14 && s.beat == 2.6)) continue;
        // Consecutive soldiers whose starts lie within 4 points share a squad, so a jump of more
        // than 4 opens the next squad.
        if (!lastStart || std::hypot(s.path.front().x - lastStart->x, s.path.front().y - lastStart->y) > 4)
            squads.emplace_back();
        squads.back().push_back(&s);
        lastStart = &s.path.front();
    }
    ASSERT_FALSE(squads.empty());
    for (std::size_t n = 0; n < squads.size(); ++n) {
        // The n-th squad found must match the n-th stored way; at() throws if fewer ways were
        // stored than squads found.
        const auto path = scene.placed.at(scene.style + "-15000003-way" + std::to_string(n));
        const auto& squad = squads[n];
        EXPECT_GE(squad.size(), 5u);
        EXPECT_LE(squad.size(), 7u);
        const double v = squad[0]->travel, rho = squad[0]->rest;
        // This reduces to 12 / (length · (rest + 1)), the phase fraction covering 12 points of
        // spacing; a 600-point path with rest 1 gives 0.01.
        const double step = 12 / (v * (pathLength(path) / v) * (rho + 1));
        for (std::size_t k = 0; k < squad.size(); ++k) {
            const Sprite& s = *squad[k];
            ASSERT_EQ(s.path.size(), path.size());
            EXPECT_LE(std::fabs(s.path[0].x - path[0].x), 2);
            // Stored ways are in screen coordinates while sprite paths are in drawing space, so y
            // is flipped against the 1112-point height.
            EXPECT_LE(std::fabs(s.path[0].y - (1112 - path[0].y)), 2);
            const double back = squad[0]->phase - s.phase - step * static_cast<double>(k);
            // Only the fractional part is compared, so each soldier's lag is k steps modulo whole
            // cycles.
            EXPECT_NEAR(back - std::round(back), 0, 1e-9) << "soldier " << k << " trails by the same step";
        }
    }
}

TEST(Warzone, JetsCrossBetweenDifferentEdgesFartherThanTheScreenIsHigh) {
    const RenderedScene scene = render(false);
    int jets = 0;
    for (const Sprite& s : scene.sprites) {
        // Jets are told apart from other trips by their 22-point size and travel of 70.
        if (!(s.kind == Kind::trip && s.size == 22 && s.travel == 70)) continue;
        ++jets;
        ASSERT_EQ(s.path.size(), 3u);
        const cg::Point a = s.path.front(), b = s.path.back();
        EXPECT_NE(edgeOf(a, 1710, 1112), -1);
        EXPECT_NE(edgeOf(b, 1710, 1112), -1);
        EXPECT_NE(edgeOf(a, 1710, 1112), edgeOf(b, 1710, 1112));
        // Ends on different edges alone would allow short corner hops; this also requires a
        // crossing longer than the screen's height.
        EXPECT_GT(std::hypot(b.x - a.x, b.y - a.y), 1112);
    }
    EXPECT_GE(jets, 1);
    EXPECT_LE(jets, 2);
}

TEST(Warzone, OnAFlatFieldTheNestsFireWestOverOpenGround) {
    // Flat land in the nests' band, all open: every slope is a signed zero.
    const SceneSpec s = wartest::spec(900, 600);
    // A constant height of 0.3 gives zero slope in every direction.
    auto p = wartest::synthetic(s, [](double, double) { return 0.3f; });
    p.art->warzone();
    const auto& nests = p.art->placed.at("warzone-day-5000003");
    std::size_t bursts = 0;
    for (const Sprite& sp : p.art->sprites) {
        if (sp.kind != Kind::burst) continue;
        ++bursts;
        bool matched = false;
        for (const cg::Point& q : nests) {
            // The heading of atan2(−0, −0), −π, turned by the nest's jitter.
            const double a = std::atan2(-0.0, -0.0) + (Art::rand(q, 1) - 0.5) * 0.5;
            const double d = 110 + 50 * Art::rand(q, 2);
            // The burst end is converted to drawing space by flipping y against the 600-point
            // field.
            const cg::Point to{q.x + d * std::cos(a), 600 - (q.y + d * std::sin(a))};
            // Exact equality requires the painter to compute the target with this same arithmetic
            // for one of the nests.
            matched = matched || sp.to == to;
        }
        EXPECT_TRUE(matched) << sp.to.x << "," << sp.to.y;
        // West means a smaller x than the burst's start.
        EXPECT_LT(sp.to.x, sp.at.x);
    }
    EXPECT_GE(bursts, 1u);
    EXPECT_LE(bursts, 5u);
}

TEST(Warzone, StaysPutFarFromAMovedOrAddedIconAtNight) {
    constexpr double kFar = 380, kHeight = 1112;
    struct Move {
        cg::Point from, to;
    };
    // The first case moves the last icon 300 points right; the second, with equal ends, adds an
    // icon at (420, 300) instead.
    for (const Move& m : {Move{{420, 760}, {720, 760}}, Move{{420, 300}, {420, 300}}}) {
        SceneSpec a = SelfTest::sampleDesktop(SceneKind::warzone, true);
        a.scale = 0.5;
        SceneSpec b = a;
        if (m.from == m.to) b.icons.push_back(m.to);
        else b.icons.back() = m.to;
        const auto A = Renderer::render(a, {});
        // B gets A's placements so that anything unaffected can keep its old position.
        const auto B = Renderer::render(b, A->placed);
        ASSERT_TRUE(A && B);
        // A point counts as far when it lies more than 380 points from both the old and the new
        // icon position.
        auto far = [&](cg::Point p) {
            return std::hypot(p.x - m.from.x, p.y - m.from.y) > kFar && std::hypot(p.x - m.to.x, p.y - m.to.y) > kFar;
        };
        std::set<std::string> after;
        for (const Sprite& sp : B->sprites) after.insert(sp.identity());
        std::size_t farSprites = 0, kept = 0;
        for (const Sprite& sp : A->sprites) {
            // Sprite positions and paths are in drawing space and are flipped to screen
            // coordinates before the distance test.
            bool away = far({sp.at.x, kHeight - sp.at.y});
            for (const cg::Point& q : sp.path) away = away && far({q.x, kHeight - q.y});
            if (!away) continue;
            ++farSprites;
            kept += after.count(sp.identity());
        }
        EXPECT_GT(farSprites, 20u);
        // At least 95% of far sprites must survive unchanged: with 40 far sprites, 38 must be
        // kept.
        EXPECT_GE(kept * 20, farSprites * 19);
        std::size_t compared = 0, changed = 0;
        for (int y = 0; y < A->image->pixelHeight(); ++y)
            for (int x = 0; x < A->image->pixelWidth(); ++x) {
                // At scale 0.5 each pixel covers two points, so pixel (x, y) is tested at (2x, 2y)
                // in screen coordinates.
                if (!far({2.0 * x, 2.0 * y})) continue;
                ++compared;
                changed += A->image->pixel(x, y) != B->image->pixel(x, y);
            }
        // Fewer than one in a thousand far pixels may differ.
        EXPECT_LT(changed * 1000, compared);
    }
}

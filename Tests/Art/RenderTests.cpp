// Whole renders: determinism at any thread count, the keep entry, the water test and bad requests.
#include "Dispatch/Dispatch.h"
#include "Graphics/Image.h"
#include "Pipeline/Render.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// 800 × 520 points at scale 1.5 make a 1200 × 780 image; the icon at (740, 60) is the one checked
// to stand on land.
SceneSpec request(SceneKind kind, bool night) {
    SceneSpec s;
    s.size = {800, 520};
    s.scale = 1.5;
    s.icons = {{740, 60}, {740, 160}, {640, 60}, {300, 400}};
    s.iconSize = 48;
    s.textSize = 10;
    s.kind = kind;
    s.night = night;
    return s;
}

// Dimensions are compared first, so the byte comparison covers bytesPerRow × height of both
// images, padding included.
bool samePixels(const cg::Image& a, const cg::Image& b) {
    return a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
           std::memcmp(a.data(), b.data(), a.bytesPerRow() * static_cast<std::size_t>(a.pixelHeight())) == 0;
}

// Sprite identities in order, to compare what was placed across renders.
std::vector<std::string> identities(const RenderedScene& r) {
    std::vector<std::string> ids;
    for (const Sprite& s : r.sprites) ids.push_back(s.identity());
    return ids;
}

}  // namespace

TEST(Render, EverySceneIsTheSameTwiceAndAtAnyThreadCount) {
    for (SceneKind kind : scene_kind::allCases)
        for (bool night : {false, true}) {
            const SceneSpec spec = request(kind, night);
            std::optional<RenderedScene> one, all, again;
            {
                // The thread count is forced to one only inside this block; the later renders use
                // the default.
                dispatch::ThreadCountScope scope(1);
                one = Renderer::render(spec, {});
            }
            all = Renderer::render(spec, {});
            again = Renderer::render(spec, {});
            ASSERT_TRUE(one && all && again);
            const std::string label = std::string(scene_kind::rawValue(kind)) + (night ? " night" : " day");
            EXPECT_TRUE(samePixels(*one->image, *all->image)) << label;
            EXPECT_TRUE(samePixels(*all->image, *again->image)) << label;
            EXPECT_EQ(identities(*one), identities(*all)) << label;
            EXPECT_EQ(one->placed, all->placed) << label;
            // The style joins the kind with day or night.
            EXPECT_EQ(all->style, std::string(scene_kind::rawValue(kind)) + (night ? "-night" : "-day"));
            EXPECT_EQ(all->image->pixelWidth(), 1200);
            EXPECT_EQ(all->image->pixelHeight(), 780);
            // Opaque everywhere.
            const uint32_t* px = all->image->data();
            // Samples every 997th of the 936,000 pixels; 997 isn't a multiple of 1200, so the
            // samples move across columns.
            for (int i = 0; i < 1200 * 780; i += 997) ASSERT_EQ(px[i] >> 24, 0xFFu) << label;
        }
}

TEST(Render, PixelSizeRoundsHalvesUp) {
    SceneSpec s = request(SceneKind::winter, false);
    s.size = {1001, 20};
    s.scale = 1.5;
    s.icons.clear();
    // 1001 × 1.5 = 1501.5 rounds up to 1502; 20 × 1.5 = 30 exactly.
    const auto r = Renderer::render(s, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image->pixelWidth(), 1502);
    EXPECT_EQ(r->image->pixelHeight(), 30);
}

TEST(Render, KeepEntryAndOtherScenesEntriesSurvive) {
    SceneSpec s = request(SceneKind::reef, false);
    s.icons = {{100, 100}};
    s.iconSize = 64;
    s.textSize = 12;
    // Entries for another scene and for this kind at night are passed in and must come back
    // unchanged.
    const PlacementMap before{{"sea-night-3", {{1, 2}}}, {"reef-night-keep", {{5, 5}, {1, 1}}}};
    const auto r = Renderer::render(s, before);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->placed.at("sea-night-3"), before.at("sea-night-3"));
    EXPECT_EQ(r->placed.at("reef-night-keep"), before.at("reef-night-keep"));
    // This render writes its own day keep entry of two points.
    const auto& keep = r->placed.at("reef-day-keep");
    ASSERT_EQ(keep.size(), 2u);
    EXPECT_EQ(keep[0], (cg::Point{37, 62}));
    EXPECT_DOUBLE_EQ(keep[1].x, 126);
    EXPECT_DOUBLE_EQ(keep[1].y, 113.2);
    s.icons.clear();
    // Without icons the day keep entry still exists, empty.
    const auto empty = Renderer::render(s, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->placed.at("reef-day-keep").empty());
}

TEST(Render, WaterTestByKind) {
    for (SceneKind kind : scene_kind::allCases) {
        const auto r = Renderer::render(request(kind, false), {});
        ASSERT_TRUE(r);
        int wet = 0;
        // x takes 0, 37 … 777, 22 values; y takes 0, 41 … 492, 13 values; 286 probes in all.
        for (double x = 0; x < 800; x += 37)
            for (double y = 0; y < 520; y += 41) wet += r->wet({x, y}) ? 1 : 0;
        const int total = 22 * 13;
        switch (kind) {
            case SceneKind::reef:
            case SceneKind::sea: EXPECT_EQ(wet, total); break;
            case SceneKind::archipelago:
            case SceneKind::pond:
            case SceneKind::winter:
                EXPECT_GT(wet, 0) << scene_kind::rawValue(kind);
                EXPECT_LT(wet, total) << scene_kind::rawValue(kind);
                // Icons stand on land.
                EXPECT_FALSE(r->wet({740, 60})) << scene_kind::rawValue(kind);
                break;
            // Every other kind has no water.
            default: EXPECT_EQ(wet, 0) << scene_kind::rawValue(kind);
        }
    }
}

TEST(Render, BadRequestsGiveNoSceneAndNeverCrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SceneSpec s = request(SceneKind::archipelago, false);
    // Empty, negative, NaN, infinite and oversized sizes each give no scene.
    for (cg::Size size : {cg::Size{0, 0}, cg::Size{100, 0}, cg::Size{-5, 100}, cg::Size{nan, 100},
                          cg::Size{inf, 100}, cg::Size{1e9, 1e9}, cg::Size{100000, 10}}) {
        s.size = size;
        EXPECT_FALSE(Renderer::render(s, {})) << size.width << " x " << size.height;
    }
    s.size = {300, 200};
    // Scales of zero, below zero, NaN, infinite or huge are refused the same way.
    for (double scale : {0.0, -1.0, nan, inf, 1e6}) {
        s.scale = scale;
        EXPECT_FALSE(Renderer::render(s, {})) << scale;
    }
}

TEST(Render, StrangeIconsRenderWithoutHarm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SceneSpec s = request(SceneKind::archipelago, false);
    s.size = {400, 300};
    s.scale = 1;
    s.icons = {{-2000, -5000}, {5000, 9000}, {nan, 10}, {10, nan}, {-1e12, 3}, {1e12, 1e12}};
    // 3000 icons spread from −10 to 409 in x and −10 to 309 in y, some just off the 400 × 300
    // scene, on top of the far-off and NaN ones.
    for (int i = 0; i < 3000; ++i) s.icons.push_back({(i * 37) % 420 - 10.0, (i * 53) % 320 - 10.0});
    for (SceneKind kind : scene_kind::allCases) {
        s.kind = kind;
        const auto r = Renderer::render(s, {});
        ASSERT_TRUE(r) << scene_kind::rawValue(kind);
        EXPECT_EQ(r->image->pixelWidth(), 400);
    }
}

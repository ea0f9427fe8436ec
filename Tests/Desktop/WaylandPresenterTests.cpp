// The Wayland presenter's bookkeeping, with no compositor: which buffer a frame goes into, that a
// reused buffer gets exactly what it lacks, and how damage is merged. (That the screen then shows our
// frame is checked on a real sway, Tests/Wayland.)

#include "DesktopShell/WaylandPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using wlshm::Box;

long long area(const Box& b) { return (long long)b.width * b.height; }
bool inside(const Box& a, const Box& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
}

TEST(WaylandPresenter, MergesDamageIntoAFewBoxesCoveringAll) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        size_t most;
        long long slack;
        size_t count;      // boxes left
        long long total;   // their area
    };
    std::vector<Box> many;  // a 20 × 15 grid of 8 × 8 boxes 32 apart: 300 boxes in a 616 × 456 area
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) many.push_back({x * 32, y * 32, 8, 8});
    const std::vector<Case> cases{
        {"none", {}, 4, 0, 0, 0},
        {"empty ones dropped", {{0, 0, 0, 5}, {3, 3, 4, -1}, {1, 1, 2, 2}}, 4, 0, 1, 4},
        {"apart and few enough: kept", {{0, 0, 10, 10}, {100, 100, 10, 10}}, 4, 0, 2, 200},
        {"one inside another", {{0, 0, 10, 10}, {2, 2, 3, 3}}, 4, 0, 1, 100},
        {"side by side join at no cost", {{0, 0, 10, 10}, {10, 0, 10, 10}}, 4, 0, 1, 200},
        {"near ones join within the slack", {{0, 0, 10, 10}, {12, 0, 10, 10}, {500, 500, 4, 4}}, 4, 20, 2, 236},
        // Two clusters far apart: the cheap joins are within each, not across.
        {"clusters", {{0, 0, 4, 4}, {6, 0, 4, 4}, {300, 300, 4, 4}, {300, 306, 4, 4}}, 2, 0, 2, 40 + 40},
        {"too many: at most `most`", many, 4, 0, 4, -1},
        {"down to one: the bounding box", many, 1, 0, 1, 616LL * 456},
    };
    for (const Case& c : cases) {
        std::vector<Box> boxes = c.boxes;
        wlshm::merge(boxes, c.most, c.slack);
        EXPECT_EQ(boxes.size(), c.count) << c.name;
        long long total = 0;
        for (const Box& b : boxes) total += area(b);
        if (c.total >= 0) {
            EXPECT_EQ(total, c.total) << c.name;
        }
        for (const Box& in : c.boxes) {
            if (in.width <= 0 || in.height <= 0) continue;
            bool covered = false;
            for (const Box& b : boxes) covered = covered || inside(in, b);
            EXPECT_TRUE(covered) << c.name << ": " << in.x << "," << in.y << " is left out";
        }
    }
    // The grid in four: rows of the grid stay together rather than one box spanning it all.
    std::vector<Box> boxes = many;
    wlshm::merge(boxes, 4);
    long long total = 0;
    for (const Box& b : boxes) total += area(b);
    EXPECT_LT(total, 616LL * 456) << "four boxes no better than one";
}

// A frame of W × H one-byte "pixels" changed box by box; buffers brought up to date only with what the
// ring says each lacks must always equal it.
TEST(WaylandPresenter, AReusedBufferGetsWhatItLacksAndAHeldOneIsNeverPicked) {
    constexpr int W = 40, H = 30;
    struct Step {
        std::vector<Box> changed;  // the frame changes here (all of it when empty and `all`)
        bool all;
        std::vector<int> release;  // the compositor lets these buffers go first
        int picked;                // the buffer the frame goes into (-1: none free)
    };
    struct Case {
        const char* name;
        size_t buffers;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"two buffers, each let go after the next commit",
         2,
         {{{}, true, {}, 0}, {{{1, 1, 5, 5}}, false, {}, 1}, {{{20, 10, 5, 5}}, false, {0}, 0},
          {{{0, 25, 40, 5}}, false, {1}, 1}, {{{3, 3, 2, 2}}, false, {0}, 0}}},
        {"all held: nothing picked until one is let go",
         2,
         {{{}, true, {}, 0}, {{{1, 1, 5, 5}}, false, {}, 1}, {{{6, 6, 5, 5}}, false, {}, -1},
          {{{30, 20, 5, 5}}, false, {1}, 1}, {{{30, 0, 10, 10}}, false, {0}, 0}}},
        {"three: the free one lacking least",
         3,
         {{{}, true, {}, 0},
          {{{1, 1, 5, 5}}, false, {0}, 0},
          {{{2, 2, 3, 3}}, false, {}, 1},
          {{{0, 0, 40, 1}}, false, {0}, 0},
          {{}, true, {1}, 1},
          {{{39, 29, 4, 4}}, false, {}, 2},
          {{{10, 10, 2, 2}}, false, {0, 1}, 1}}},
    };
    for (const Case& c : cases) {
        wlshm::BufferRing ring(c.buffers, W, H);
        std::vector<uint8_t> frame(W * H, 0);
        std::vector<std::vector<uint8_t>> buffers(c.buffers, std::vector<uint8_t>(W * H, 0xEE));
        std::vector<uint8_t> screen(W * H, 0xEE);
        uint8_t value = 1;
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            for (int r : step.release) ring.released(size_t(r));
            std::vector<Box> changed = step.changed;
            if (step.all) changed = {{0, 0, W, H}};
            for (const Box& b : changed)
                for (int y = std::max(b.y, 0); y < std::min(b.y + b.height, H); ++y)
                    for (int x = std::max(b.x, 0); x < std::min(b.x + b.width, W); ++x) frame[y * W + x] = value;
            ++value;
            if (step.all) ring.changedAll();
            else ring.changed(changed);
            const int i = ring.pick();
            ASSERT_EQ(i, step.picked) << c.name << " step " << s;
            if (i < 0) continue;
            EXPECT_FALSE(ring.held(size_t(i))) << c.name << " step " << s;
            for (const Box& b : ring.stale(size_t(i)))
                for (int y = b.y; y < b.y + b.height; ++y)
                    for (int x = b.x; x < b.x + b.width; ++x) buffers[i][y * W + x] = frame[y * W + x];
            EXPECT_EQ(buffers[i], frame) << c.name << " step " << s << ": buffer " << i << " is not the frame";
            // The damage covers every pixel where the screen's last buffer differs from this one.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    if (screen[y * W + x] == frame[y * W + x]) continue;
                    bool covered = false;
                    for (const Box& d : ring.damage()) covered = covered || inside({x, y, 1, 1}, d);
                    ASSERT_TRUE(covered) << c.name << " step " << s << ": " << x << "," << y << " not damaged";
                }
            screen = buffers[i];
            ring.committed(size_t(i));
            EXPECT_TRUE(ring.held(size_t(i)));
            EXPECT_TRUE(ring.damage().empty());
        }
    }
}

TEST(WaylandPresenter, BandsCountRectanglesAsACompositorKeepsThem) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        size_t rectangles;
        long long area;
    };
    const std::vector<Case> cases{
        {"none", {}, 0, 0},
        {"empty ones left out", {{0, 0, 0, 9}, {5, 5, 9, -2}}, 0, 0},
        {"one", {{3, 4, 10, 20}}, 1, 200},
        {"one inside another", {{0, 0, 10, 10}, {2, 2, 3, 3}}, 1, 100},
        {"touching side by side", {{0, 0, 10, 10}, {10, 0, 5, 10}}, 1, 150},
        {"apart on the same rows", {{0, 0, 10, 10}, {20, 0, 10, 10}}, 2, 200},
        {"stacked with the same spans", {{0, 0, 10, 10}, {0, 10, 10, 5}}, 1, 150},
        {"stacked with other spans", {{0, 0, 10, 10}, {0, 10, 12, 5}}, 2, 160},
        // Rows 0-5 and 10-15 hold one span each, rows 5-10 two: four rectangles for two boxes.
        {"apart and offset", {{0, 0, 10, 10}, {20, 5, 10, 10}}, 4, 200},
        {"overlapping counted once", {{0, 0, 10, 10}, {5, 5, 10, 10}}, 3, 175},
        {"a gap between bands", {{0, 0, 10, 10}, {0, 20, 10, 10}}, 2, 200},
    };
    for (const Case& c : cases) {
        const wlshm::Bands b = wlshm::bands(c.boxes);
        EXPECT_EQ(b.rectangles, c.rectangles) << c.name;
        EXPECT_EQ(b.area, c.area) << c.name;
    }
}

// Movers scattered over a 2560 × 1440 frame, each drifting a little per commit. A compositor with one,
// two or three buffers in its swap chain repaints the union of the last commits' damage, or its
// bounding box once that takes more than 20 rectangles: that repaint must stay small.
TEST(WaylandPresenter, ScatteredMoversKeepTheCompositorsRepaintSmall) {
    constexpr int W = 2560, H = 1440;
    struct Case {
        const char* name;
        int columns, rows, size;  // a grid of movers `size` pixels square
        int dx, dy;               // pixels a mover drifts per commit
        double most;              // the largest share of the frame repainted per commit
    };
    const std::vector<Case> cases{
        {"three far apart", 3, 1, 40, 1, 0, 0.005},
        {"forty", 8, 5, 40, 2, 1, 0.5},
        {"sixty small ones, fast", 10, 6, 16, 6, 3, 0.5},
    };
    for (const Case& c : cases) {
        wlshm::DamageShaper shaper(W, H);
        std::vector<std::vector<Box>> sent;
        for (int t = 0; t < 12; ++t) {
            std::vector<Box> boxes;
            for (int j = 0; j < c.rows; ++j)
                for (int i = 0; i < c.columns; ++i) {
                    // Uneven spacing, so the movers do not line up in rows and columns.
                    const int x = 60 + i * (W - 200) / c.columns + (j * 37) % 90;
                    const int y = 50 + j * (H - 150) / c.rows + (i * 53) % 70;
                    boxes.push_back({x + c.dx * t, y + c.dy * t, c.size + c.dx, c.size + c.dy});
                }
            std::vector<Box> damage = boxes;
            shaper.shape(damage);
            for (const Box& in : boxes) {
                bool covered = false;
                for (const Box& d : damage) covered = covered || inside(in, d);
                ASSERT_TRUE(covered) << c.name << " commit " << t << ": " << in.x << "," << in.y << " is left out";
            }
            sent.push_back(damage);
            std::vector<Box> together;
            for (size_t k = 0; k < 3 && k < sent.size(); ++k) {
                const std::vector<Box>& before = sent[sent.size() - 1 - k];
                together.insert(together.end(), before.begin(), before.end());
                const wlshm::Bands b = wlshm::bands(together);
                int x0 = W, y0 = H, x1 = 0, y1 = 0;
                for (const Box& d : together) {
                    x0 = std::min(x0, d.x), y0 = std::min(y0, d.y);
                    x1 = std::max(x1, d.x + d.width), y1 = std::max(y1, d.y + d.height);
                }
                const long long bounds = (long long)(x1 - x0) * (y1 - y0);
                const double repainted = double(b.rectangles <= 20 ? b.area : bounds) / (W * H);
                EXPECT_LE(repainted, c.most) << c.name << " commit " << t << " with " << k << " before: "
                                             << b.rectangles << " rectangles";
            }
        }
    }
}

}  // namespace

namespace {

// What a commit sends to a compositor that repaints just that is as fine as what changed; a buffer
// that lacks the same gets a few boxes to copy.
TEST(WaylandPresenter, TheScreensDamageStaysFineWhileABuffersIsMergedToAFew) {
    constexpr int W = 2560, H = 1440;
    wlshm::BufferRing ring(3, W, H);
    ring.committed(0);  // the whole first frame shown: nothing lacking on screen
    std::vector<Box> movers;  // a 12 × 8 grid of 8 × 8 boxes
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) movers.push_back({100 + x * 200, 60 + y * 170, 8, 8});
    ring.changed(movers);
    EXPECT_EQ(ring.damage().size(), movers.size());
    long long sent = 0;
    for (const Box& b : ring.damage()) sent += area(b);
    EXPECT_EQ(sent, 64LL * 96);
    EXPECT_LE(ring.stale(0).size(), wlshm::BufferRing::kKept);
}

TEST(WaylandPresenter, OnlyCompositorsKnownToKeepTheirDamageGetItUnshaped) {
    struct Case {
        const char* name;
        std::vector<std::string> globals;
        bool budget;
    };
    const std::vector<Case> cases{
        // Weston 10's, as weston-info lists them.
        {"weston",
         {"wl_compositor", "wl_shm", "wp_presentation", "weston_desktop_shell", "weston_screenshooter", "xdg_wm_base"},
         false},
        {"mutter", {"wl_compositor", "wl_shm", "gtk_shell1", "xdg_wm_base"}, false},
        // sway 1.7's, as our presenter saw them on the Wayland.sway rows (a part of them): KDE's too.
        {"sway",
         {"org_kde_kwin_idle", "org_kde_kwin_server_decoration_manager", "wl_compositor", "wl_shm", "xdg_wm_base",
          "zwlr_layer_shell_v1", "zwlr_screencopy_manager_v1"},
         true},
        {"none recognised", {"wl_compositor", "wl_shm"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(wlshm::keepsSmallDamageBudget(c.globals), c.budget) << c.name;
}

}  // namespace

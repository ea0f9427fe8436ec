// Another client's window read through Composite and Damage, with a plain Xlib client playing the
// icon manager: its pixels come back while another window covers it, alpha included; damage follows
// its drawing, maps, resizes and end; the root's background pixmap is found through either property.

#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) break it

#include "DesktopShell/ManagerPixels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Box = ManagerPixels::Box;
using namespace std::chrono_literals;

// Fill value for output buffers, so a pixel that a read left alone shows as this value and not as
// any colour the tests draw.
constexpr uint32_t kUntouched = 0x5A5A5A5Au;

// The icon manager: windows of 24 or 32 bits on a connection of its own.
struct Manager {
    // A connection of its own, apart from the one the watcher uses. It is null when no display can
    // be opened, which each test checks before use.
    Display* d = XOpenDisplay(nullptr);
    ~Manager() {
        if (d) XCloseDisplay(d);
    }
    // Returns None when the screen has no TrueColor visual of that depth. A window whose visual
    // differs from its parent's must be given its own colormap and border pixel, or the server
    // refuses it, so both are set even for depth 24.
    Window window(int depth, Box at, unsigned long background) {
        XVisualInfo info{};
        if (!XMatchVisualInfo(d, DefaultScreen(d), depth, TrueColor, &info)) return None;
        XSetWindowAttributes a{};
        a.colormap = XCreateColormap(d, DefaultRootWindow(d), info.visual, AllocNone);
        a.border_pixel = 0;
        a.background_pixel = background;
        const Window w = XCreateWindow(d, DefaultRootWindow(d), at.x, at.y, unsigned(at.width), unsigned(at.height), 0,
                                       depth, InputOutput, info.visual, CWColormap | CWBorderPixel | CWBackPixel, &a);
        // Mapped and synced, so the window exists and shows on the server before the test opens a
        // watcher on it.
        XMapWindow(d, w);
        XSync(d, False);
        return w;
    }
    void fill(Window w, unsigned long pixel, Box b) {
        // A GC made for each fill, so the same code draws into windows of depth 24 and 32. The
        // sync puts the drawing on the server before the test starts waiting for its damage.
        GC gc = XCreateGC(d, w, 0, nullptr);
        XSetForeground(d, gc, pixel);
        XFillRectangle(d, w, gc, b.x, b.y, unsigned(b.width), unsigned(b.height));
        XFreeGC(d, gc);
        XSync(d, False);
    }
};

// Runs the default main context without blocking for `time`, sleeping 1 ms between rounds so the
// wait does not spin.
void pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(1ms);
    }
}

// Runs the main loop until `calls` grows; false after 3 s.
bool nextCall(const int& calls) {
    const int before = calls;
    // Each round lasts at least 1 ms, so 3000 rounds give up after at least 3 s.
    for (int i = 0; i < 3000 && calls == before; ++i) pump(1ms);
    return calls != before;
}

// Runs the main loop until the watcher has been quiet for a while (the server paints a window's
// background when it is redirected), then drops what it reported.
void settle(ManagerPixels& pixels, const int& calls) {
    // `seen` starts at -1, so at least two 150 ms rounds run. It stops after the first round in
    // which `calls` did not change. Example: calls goes 0→2 in the first round, stays at 2 in the
    // second, and the loop ends.
    for (int seen = -1; seen != calls;) {
        seen = calls;
        pump(150ms);
    }
    // Clears the damage from opening and from the background paint, so the next takeDamage holds
    // only what the test draws.
    pixels.takeDamage();
}

// Ordered by y, x, width, height, so comparisons do not depend on the order in which damage boxes
// come back.
std::vector<Box> sorted(std::vector<Box> boxes) {
    std::sort(boxes.begin(), boxes.end(),
              [](const Box& a, const Box& b) { return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height); });
    return boxes;
}

}  // namespace

TEST(ManagerPixels, ReadsTheWindowWhileCoveredWithItsAlpha) {
    struct Case {
        int depth;
        unsigned long background, pixel;
        uint32_t backgroundRead, pixelRead;
    };
    // At depth 24 the read adds full alpha: 0x123456 reads as 0xFF123456. At depth 32 the pixel
    // comes back unchanged, alpha included.
    const Case cases[] = {
        {24, 0x000000, 0x123456, 0xFF000000u, 0xFF123456u},
        {32, 0x00000000, 0x80402010, 0x00000000u, 0x80402010u},  // premultiplied half alpha
        {32, 0xFF0000FF, 0xFF00FF00, 0xFF0000FFu, 0xFF00FF00u},
    };
    Manager m;
    ASSERT_TRUE(m.d) << "no X display";
    const Box at{100, 100, 300, 200}, drawn{20, 30, 40, 50};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const Window w = m.window(c.depth, at, c.background);
        ASSERT_NE(w, None) << "no TrueColor visual of depth " << c.depth;
        int calls = 0;
        std::string why;
        auto pixels = ManagerPixels::open(w, [&] { ++calls; }, why);
        ASSERT_TRUE(pixels) << why;
        EXPECT_EQ(pixels->depth(), c.depth);
        EXPECT_EQ(pixels->geometry(), at);
        // Right after open, the whole window counts as damaged.
        EXPECT_EQ(pixels->takeDamage(), (std::vector<Box>{{0, 0, at.width, at.height}})) << "the first call";
        settle(*pixels, calls);

        // Our own window goes over it, as it will over the manager's; the manager keeps drawing.
        const Window cover = m.window(24, {50, 50, 500, 400}, 0xFFFFFF);
        m.fill(w, c.pixel, drawn);
        ASSERT_TRUE(nextCall(calls));
        // Only the filled box is reported, in window coordinates.
        EXPECT_EQ(pixels->takeDamage(), std::vector<Box>{drawn});

        // A small box (read over the socket) and the whole window (through shared memory where it can).
        const Box small{10, 20, 60, 70};
        // The box spans 10..70 × 20..90. part[0] is window pixel (10,20), outside `drawn`.
        // part[15*60+15] is (25,35), inside `drawn` (20..60 × 30..80).
        std::vector<uint32_t> part(size_t(small.width * small.height), kUntouched);
        ASSERT_TRUE(pixels->read(small, part.data(), size_t(small.width)));
        EXPECT_EQ(part[0], c.backgroundRead);
        EXPECT_EQ(part[size_t(15 * small.width + 15)], c.pixelRead);
        std::vector<uint32_t> all(size_t(at.width * at.height), kUntouched);
        ASSERT_TRUE(pixels->read({0, 0, at.width, at.height}, all.data(), size_t(at.width)));
        // Checked every fifth pixel in both directions, which keeps the test quick while still
        // crossing both edges of `drawn`.
        for (int y = 0; y < at.height; y += 5)
            for (int x = 0; x < at.width; x += 5) {
                const bool inside = x >= drawn.x && x < drawn.x + drawn.width && y >= drawn.y && y < drawn.y + drawn.height;
                ASSERT_EQ(all[size_t(y * at.width + x)], inside ? c.pixelRead : c.backgroundRead) << x << "," << y;
            }
        // Past the window's corner only the part inside is written.
        std::vector<uint32_t> corner(16 * 16, kUntouched);
        // The box starts at (296,192) in a 300×200 window, so only 4 columns and 8 rows lie
        // inside. corner[7*16+3] is the last pixel (299,199); the next column and the next row are
        // outside and must stay untouched.
        ASSERT_TRUE(pixels->read({at.width - 4, at.height - 8, 16, 16}, corner.data(), 16));
        EXPECT_EQ(corner[7 * 16 + 3], c.backgroundRead);
        EXPECT_EQ(corner[7 * 16 + 4], kUntouched);
        EXPECT_EQ(corner[8 * 16 + 3], kUntouched);

        // The watcher is dropped before its window and the cover are destroyed.
        pixels.reset();
        XDestroyWindow(m.d, cover);
        XDestroyWindow(m.d, w);
        XSync(m.d, False);
    }
}

TEST(ManagerPixels, DamageCoversWhatWasDrawnMerged) {
    struct Case {
        const char* what;
        std::vector<std::vector<Box>> turns;  // drawn, then the loop runs till it hears of it
        std::vector<Box> damage;              // exactly; when empty, boxes that cover what was drawn
    };
    std::vector<Box> many;
    // Forty 4×4 boxes at (10i, 7i); the last one ends at (394,277), which gives the bounds checked
    // below.
    for (int i = 0; i < 40; ++i) many.push_back({i * 10, i * 7, 4, 4});
    // Damage builds up across turns until takeDamage. Boxes that overlap merge into their bounding
    // box (10,10 to 40,40). Boxes that touch side by side merge into one (10..35 wide). Boxes
    // apart stay separate.
    const std::vector<Case> cases{
        {"one", {{{10, 20, 30, 40}}}, {{10, 20, 30, 40}}},
        {"apart", {{{0, 0, 10, 10}}, {{100, 100, 20, 20}}}, {{0, 0, 10, 10}, {100, 100, 20, 20}}},
        {"overlapping, one turn after the other", {{{10, 10, 20, 20}}, {{20, 20, 20, 20}}}, {{10, 10, 30, 30}}},
        {"side by side, one turn after the other", {{{10, 10, 20, 20}}, {{30, 10, 5, 20}}}, {{10, 10, 25, 20}}},
        {"too many", {many}, {}},
    };
    Manager m;
    ASSERT_TRUE(m.d) << "no X display";
    const Window w = m.window(24, {0, 0, 640, 480}, 0);
    int calls = 0;
    std::string why;
    auto pixels = ManagerPixels::open(w, [&] { ++calls; }, why);
    ASSERT_TRUE(pixels) << why;
    settle(*pixels, calls);
    unsigned long pixel = 0x101010;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& turn : c.turns) {
            // Each fill uses a colour different from the one before it.
            for (const Box& b : turn) m.fill(w, pixel += 0x010203, b);
            // Each turn waits for one more callback before the next turn draws.
            ASSERT_TRUE(nextCall(calls));
        }
        const std::vector<Box> damage = pixels->takeDamage();
        if (!c.damage.empty()) {
            EXPECT_EQ(sorted(damage), sorted(c.damage));
        } else {
            // With 40 boxes drawn in one turn, the damage must come back as 32 boxes or fewer, all
            // within the drawn extent.
            EXPECT_LE(damage.size(), 32u) << "boxes past the cap are merged";
            auto inside = [](const Box& in, const Box& out) {
                return in.x >= out.x && in.y >= out.y && in.x + in.width <= out.x + out.width &&
                       in.y + in.height <= out.y + out.height;
            };
            const Box bounds{0, 0, 394, 277};
            for (const Box& d : damage) EXPECT_TRUE(inside(d, bounds)) << d.x << "," << d.y;
            // Each drawn box must lie wholly inside some damage box, so nothing drawn goes
            // unreported.
            for (const Box& b : c.turns.front())
                EXPECT_TRUE(std::any_of(damage.begin(), damage.end(), [&](const Box& d) { return inside(b, d); }))
                    << b.x << "," << b.y;
        }
        // takeDamage empties what it returns, so a second call right after finds nothing.
        EXPECT_TRUE(pixels->takeDamage().empty());
    }
}

TEST(ManagerPixels, FollowsMapsResizesAndTheWindowsEnd) {
    struct Step {
        const char* what;
        std::function<void(Display*, Window)> act;
        bool alive;
        Box geometry;
    };
    // The steps act in turn on the same window. Unmapping and destroying leave the last geometry
    // in place but mark the window as not alive.
    const std::vector<Step> steps{
        {"unmapped", [](Display* d, Window w) { XUnmapWindow(d, w); }, false, {100, 100, 300, 200}},
        {"mapped", [](Display* d, Window w) { XMapWindow(d, w); }, true, {100, 100, 300, 200}},
        {"grown", [](Display* d, Window w) { XResizeWindow(d, w, 420, 260); }, true, {100, 100, 420, 260}},
        {"shrunk", [](Display* d, Window w) { XResizeWindow(d, w, 64, 48); }, true, {100, 100, 64, 48}},
        {"moved", [](Display* d, Window w) { XMoveWindow(d, w, 700, 500); }, true, {700, 500, 64, 48}},
        {"destroyed", [](Display* d, Window w) { XDestroyWindow(d, w); }, false, {700, 500, 64, 48}},
    };
    Manager m;
    ASSERT_TRUE(m.d) << "no X display";
    const Window w = m.window(24, {100, 100, 300, 200}, 0x202020);
    int calls = 0;
    std::string why;
    auto pixels = ManagerPixels::open(w, [&] { ++calls; }, why);
    ASSERT_TRUE(pixels) << why;
    settle(*pixels, calls);
    uint32_t color = 0x400000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(m.d, w);
        XSync(m.d, False);
        // Every step, unmap and destroy included, brings a callback.
        ASSERT_TRUE(nextCall(calls));
        EXPECT_EQ(pixels->alive(), s.alive);
        EXPECT_EQ(pixels->geometry(), s.geometry);
        const Box whole{0, 0, s.geometry.width, s.geometry.height};
        // A live window reports its whole current size as damage; a dead one reports none.
        EXPECT_EQ(pixels->takeDamage(), s.alive ? std::vector<Box>{whole} : std::vector<Box>{});
        // The pixmap named for the new size holds what is drawn now, up to its far corner.
        const Box corner{whole.width - 8, whole.height - 8, 8, 8};
        if (s.alive) m.fill(w, color += 0x1020, corner);
        std::vector<uint32_t> out(64, kUntouched);
        EXPECT_EQ(pixels->read(corner, out.data(), 8), s.alive);
        // `color` grows by 0x1020 with each live step, and the read adds full alpha to it.
        EXPECT_EQ(out[63], s.alive ? 0xFF000000u | color : kUntouched);
    }
    EXPECT_TRUE(pixels->takeDamage().empty());
    // Opening the destroyed window fails, and the reason it gives names the missing window.
    const auto again = ManagerPixels::open(w, [] {}, why);
    EXPECT_FALSE(again);
    EXPECT_NE(why.find("no window"), std::string::npos) << why;
}

TEST(ManagerPixels, ReadsTheRootBackgroundFromEitherProperty) {
    struct Case {
        const char* property;  // none set when null
        bool freed;            // the property outlived its pixmap
        bool found;
    };
    const Case cases[] = {
        {"_XROOTPMAP_ID", false, true},
        {"ESETROOT_PMAP_ID", false, true},
        {"_XROOTPMAP_ID", true, false},
        {nullptr, false, false},
    };
    // The pixmap belongs to `setter`'s connection and `reader` looks it up by id, so the lookup
    // goes through the root property and not through anything shared on the client side.
    Manager setter;
    Display* reader = XOpenDisplay(nullptr);
    ASSERT_TRUE(setter.d && reader) << "no X display";
    Display* d = setter.d;
    const Window root = DefaultRootWindow(d);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property ? c.property : "none") + (c.freed ? " freed" : ""));
        // Both properties are cleared each time, so only this case's property names the pixmap.
        XDeleteProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False));
        XDeleteProperty(d, root, XInternAtom(d, "ESETROOT_PMAP_ID", False));
        const Pixmap pixmap = XCreatePixmap(d, root, 200, 100, unsigned(DefaultDepth(d, DefaultScreen(d))));
        GC gc = XCreateGC(d, pixmap, 0, nullptr);
        XSetForeground(d, gc, 0x336699);
        XFillRectangle(d, pixmap, gc, 0, 0, 200, 100);
        XSetForeground(d, gc, 0xCC0000);
        XFillRectangle(d, pixmap, gc, 50, 20, 10, 10);
        XFreeGC(d, gc);
        // Freed before the property is set, so the property names a pixmap id that no longer
        // exists.
        if (c.freed) XFreePixmap(d, pixmap);
        if (c.property)
            XChangeProperty(d, root, XInternAtom(d, c.property, False), XA_PIXMAP, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pixmap), 1);
        XSync(d, False);

        EXPECT_EQ(ManagerPixels::rootPixmap(reader), c.found ? pixmap : 0ul);
        std::vector<uint32_t> out(20 * 20, kUntouched);
        // out[0] is pixmap pixel (45,15), in the blue fill. out[5*20+5] is (50,20), the red
        // square's corner. Both come back with full alpha.
        EXPECT_EQ(ManagerPixels::readRootPixmap(reader, {45, 15, 20, 20}, out.data(), 20), c.found);
        EXPECT_EQ(out[0], c.found ? 0xFF336699u : kUntouched);
        EXPECT_EQ(out[size_t(5 * 20 + 5)], c.found ? 0xFFCC0000u : kUntouched);
        if (!c.freed) XFreePixmap(d, pixmap);
    }
    XCloseDisplay(reader);
}

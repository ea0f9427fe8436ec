// The window list and raw clicks on a real X server (Xvfb, 2560 × 1440), under openbox.

#include <gtest/gtest.h>

#include "OpenboxSupport.h"

#include "DesktopShell/MainLoop.h"
#include "DesktopShell/RawClicks.h"
#include "DesktopShell/WindowList.h"
#include "DesktopShell/X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <glib.h>

#include <utility>

using desktoptest::Child;
using desktoptest::windowManagerReady;

namespace {

// Writes the window's _NET_WM_WINDOW_OPACITY as one 32-bit CARDINAL. Xlib takes format-32 data as
// an array of long, so the value is an unsigned long. The flush sends the change to the server
// before the test starts waiting on the list.
void setOpacity(const X11Session& x, X11Session::Window w, unsigned long value) {
    Display* d = static_cast<Display*>(x.xdisplay());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(d);
}

// The window list is polled, not announced: wake the loop now and then so waits can look again.
struct Ticker {
    // The callback does nothing and keeps its source alive, so every 50 ms the loop wakes and
    // runUntil checks its predicate again. The destructor removes the source, so it does not
    // outlive the test.
    guint id = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    ~Ticker() { g_source_remove(id); }
};

}  // namespace

TEST(Touch, ListsWindowsWithLevelsUnderOpenbox) {
    ASSERT_TRUE(mainloop::init());
    Ticker ticker;
    // Openbox runs as the window manager for this test, and the window list is read only once the
    // manager is ready.
    Child openbox({"openbox", "--sm-disable"});
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(windowManagerReady(*x));
    auto list = WindowList::open();
    ASSERT_TRUE(list);

    struct Case {
        const char* type;
        int x, y;
        int64_t level;
    };
    // One window of each type, each at its own spot. Each one must come back at the level its type
    // maps to.
    const Case cases[] = {{"_NET_WM_WINDOW_TYPE_DESKTOP", 0, 0, WindowList::desktopLevel},
                          {"_NET_WM_WINDOW_TYPE_NORMAL", 300, 200, WindowList::normalLevel},
                          {"_NET_WM_WINDOW_TYPE_DOCK", 1200, 600, WindowList::dockLevel},
                          {"_NET_WM_WINDOW_TYPE_NOTIFICATION", 2000, 1000, WindowList::popUpLevel}};
    std::vector<X11Session::Window> made;
    for (const Case& c : cases) made.push_back(x->createWindow("touch-test", c.type, c.x, c.y, 200, 150));
    // 0x7FFFFFFF is about half of the fully opaque 0xFFFFFFFF, so the normal window should read
    // close to 0.5 (checked after the loop). The others carry no opacity.
    setOpacity(*x, made[1], 0x7FFFFFFF);
    // The wait uses >=, not ==, so extra entries in the list do not stall it. The test fails if
    // the windows are not all listed within the time limit.
    ASSERT_TRUE(mainloop::runUntil([&] { return list->onScreen().size() >= made.size(); }, 10));

    const auto entries = list->onScreen();
    for (size_t i = 0; i < made.size(); ++i) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.window == made[i]; });
        ASSERT_NE(it, entries.end()) << cases[i].type;
        EXPECT_EQ(it->level, cases[i].level) << cases[i].type;
        EXPECT_EQ(std::make_pair(it->width, it->height), std::make_pair(200, 150)) << cases[i].type;
        // Only made[1], the window that was given an opacity, may report one.
        EXPECT_EQ(it->opacity.has_value(), i == 1) << cases[i].type;
        // The window at a point is the first of the list, top down, that holds it (openbox places the
        // windows as it likes, so they may overlap).
        const int px = it->x + 100, py = it->y + 75;
        const auto top = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return px >= e.x && px < e.x + e.width && py >= e.y && py < e.y + e.height;
        });
        // The list's own hit test at the window's centre must agree with the top-down scan above,
        // in both window and level.
        const auto at = list->at(px, py);
        ASSERT_TRUE(at) << cases[i].type;
        EXPECT_EQ(at->window, top->window) << cases[i].type;
        EXPECT_EQ(at->level, top->level) << cases[i].type;
    }
    EXPECT_NEAR(*std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.window == made[1]; })->opacity,
                0.5, 1e-6);
    for (auto w : made) x->destroyWindow(w);
    // Once every window is destroyed, the list must empty. Any entry that stays is reported below
    // with its position and size.
    EXPECT_TRUE(mainloop::runUntil([&] { return list->onScreen().empty(); }, 5));
    for (const auto& e : list->onScreen()) ADD_FAILURE() << "left: " << e.window << " " << e.x << "," << e.y << " " << e.width << "x" << e.height;
}

TEST(Touch, RawClicksTellClicksFromDragsAndModifiers) {
    ASSERT_TRUE(mainloop::init());
    std::vector<std::pair<int, int>> clicks, releases;
    auto raw = RawClicks::open({[&](int px, int py) { clicks.emplace_back(px, py); },
                                [&](int px, int py) { releases.emplace_back(px, py); }});
    ASSERT_TRUE(raw);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    // The same display is also used for the fake key events of the shift case.
    const KeyCode shift = XKeysymToKeycode(d, 0xffe1);
    const auto move = [&](int px, int py) { XTestFakeMotionEvent(d, -1, px, py, CurrentTime); };
    const auto button = [&](bool down) {
        XTestFakeButtonEvent(d, 1, down, CurrentTime);
        XSync(d, False);
        // Raw clicks look up the pointer when an event arrives: let each one arrive before the next.
        mainloop::runUntil([&] { return false; }, 0.15);
    };
    struct Case {
        const char* name;
        std::pair<int, int> down, up;
        bool shifted, click;
    };
    // No move, or a slip of (3, -4), counts as a click reported at the press point. A 5-pixel move
    // is a drag, and a held shift suppresses the click. Every case reports one release, at the up
    // point.
    const Case cases[] = {{"a click", {100, 100}, {100, 100}, false, true},
                          {"a small slip", {400, 100}, {403, 96}, false, true},
                          {"a drag", {700, 100}, {705, 100}, false, false},
                          {"a shift-click", {1000, 100}, {1000, 100}, true, false}};
    for (const Case& c : cases) {
        clicks.clear();
        releases.clear();
        move(c.down.first, c.down.second);
        // Shift goes down before the button, so the modifier is already held when the press
        // arrives.
        if (c.shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        button(true);
        move(c.up.first, c.up.second);
        button(false);
        if (c.shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        // The sync makes sure the shift release reaches the server before the wait starts.
        XSync(d, False);
        // Clicks are checked only after the release has come in, so any click must be reported by
        // then.
        ASSERT_TRUE(mainloop::runUntil([&] { return !releases.empty(); }, 5)) << c.name;
        EXPECT_EQ(releases, (std::vector{c.up})) << c.name;
        const std::vector<std::pair<int, int>> expected = c.click ? std::vector{c.down} : std::vector<std::pair<int, int>>{};
        EXPECT_EQ(clicks, expected) << c.name;
    }
    XCloseDisplay(d);
}

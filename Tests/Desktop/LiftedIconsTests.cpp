// An opaque icon manager of our own making under openbox: its desktop window draws the root's
// background pixmap with icons on it, as managers that set one do. The shell lifts the icons onto the
// live scene in a window above the manager's, lets every click through to it, follows its icons, and
// steps aside for windows opened later, while the window manager shows the bare desktop, and when the
// manager quits.

#include <gtest/gtest.h>

#include "DesktopTestSupport.h"
#include "OpenboxSupport.h"

#include "DesktopShell/DesktopShell.h"
#include "DesktopShell/MainLoop.h"
#include "DesktopShell/X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>

#include <algorithm>

using desktoptest::Child;
using desktoptest::indexOf;
using desktoptest::scene;
using desktoptest::slidingSquares;
using desktoptest::windowManagerReady;

namespace {

constexpr unsigned long kWallpaper = 0x3A6EA5, kIcon = 0xE8C040, kUsers = 0x808080;

bool contains(const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The manager: a desktop window whose background is the root's pixmap colour, icons drawn on it. Given a
// root property it announces its window there, as Caja does, and leaves it behind when killed; given
// another background it draws that (the user's wallpaper) until told to paint the root's colour.
struct FakeManager {
    Display* d;
    Window window = 0;
    Pixmap root = 0;
    GC gc;
    const char* property;

    explicit FakeManager(Display* display, const char* announce = nullptr, unsigned long background = kWallpaper)
        : d(display), property(announce) {
        const Window r = DefaultRootWindow(d);
        root = XCreatePixmap(d, r, 2560, 1440, unsigned(DefaultDepth(d, DefaultScreen(d))));
        gc = XCreateGC(d, root, 0, nullptr);
        XSetForeground(d, gc, kWallpaper);
        XFillRectangle(d, root, gc, 0, 0, 2560, 1440);
        XChangeProperty(d, r, XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&root), 1);
        window = XCreateSimpleWindow(d, r, 0, 0, 2560, 1440, 0, 0, background);
        XClassHint hint{const_cast<char*>("nautilus"), const_cast<char*>("Nautilus")};
        XSetClassHint(d, window, &hint);
        const Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        if (property)
            XChangeProperty(d, r, XInternAtom(d, property, False), XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&window), 1);
        XMapWindow(d, window);
        XSync(d, False);
    }
    ~FakeManager() {
        if (window) XDestroyWindow(d, window);
        XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False));
        if (property) XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False));
        XFreeGC(d, gc);
        XFreePixmap(d, root);
        XSync(d, False);
    }
    void icon(int x, int y, bool on) {
        XSetForeground(d, gc, on ? kIcon : kWallpaper);
        XFillRectangle(d, window, gc, x - 32, y - 32, 64, 64);
        XSync(d, False);
    }
    void paint(unsigned long background) {
        XSetWindowBackground(d, window, background);
        XClearWindow(d, window);
        XSync(d, False);
    }
    void quit() {
        XDestroyWindow(d, window);
        window = 0;
        XSync(d, False);
    }
};

// The workspace a window is on; 0xFFFFFFFF for all of them.
unsigned long workspace(Display* d, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, rest = 0, out = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_DESKTOP", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &n, &rest, &data) == Success &&
        data && n == 1)
        out = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul;
    if (data) XFree(data);
    return out;
}

uint32_t pixel(const cg::ImageRef& image, int x, int y) {
    return image->data()[size_t(y) * size_t(image->pixelWidth()) + size_t(x)] & 0xFFFFFFu;
}

// The longest time, in seconds, in which the screen at (x, y) did not show `want`, looked at for `seconds`.
double longestAway(const X11Session& x, int px, int py, uint32_t want, double seconds) {
    double away = 0, since = -1;
    mainloop::runUntil(
        [&] {
            const double now = double(g_get_monotonic_time()) * 1e-6;
            const auto shot = x.capture(x.root(), px, py, 1, 1);
            if (shot && pixel(shot, 0, 0) == want) since = -1;
            else if (since < 0) since = now;
            else away = std::max(away, now - since);
            return false;
        },
        seconds);
    return away;
}

}  // namespace

// Killed, a manager leaves its root property behind, naming a window that is gone: its icons go with the
// window, within a second, and the live scene shows alone.
TEST(Shell, TheIconsOfAKilledManagerGoWithIt) {
    ASSERT_TRUE(mainloop::init());
    Child openbox({"openbox", "--sm-disable"});
    ASSERT_GT(openbox.pid, 0);
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(windowManagerReady(*x));
    FakeManager manager(static_cast<Display*>(x->xdisplay()), "CAJA_DESKTOP_WINDOW_ID");
    ASSERT_TRUE(mainloop::runUntil(
        [&] { return indexOf(x->stacking(), manager.window) >= 0 && x->isMapped(manager.window); }, 10));
    manager.icon(2000, 200, true);
    DesktopShell shell({slidingSquares(), {}, {}, {}, {}});
    shell.show(0, scene(2560, 1440, 4), 0.2);
    DesktopSurface& surface = *shell.surface(0);
    ASSERT_TRUE(mainloop::runUntil(
        [&] {
            return shell.mode() == DesktopShell::Mode::liftedIcons && surface.mapped() &&
                   pixel(surface.compositor().frame(), 2000, 200) == kIcon;
        },
        15));

    manager.quit();
    const uint32_t ground = pixel(scene(2560, 1440, 0).image, 2000, 200);
    EXPECT_TRUE(mainloop::runUntil(
        [&] {
            return shell.mode() == DesktopShell::Mode::ownDesktop && surface.mapped() &&
                   pixel(surface.compositor().frame(), 2000, 200) == ground;
        },
        1));
    EXPECT_EQ(shell.liftedFrom(0), 0u);
}

// A manager that starts again (after a crash, say) holds the desktop selection before its window shows,
// and then draws the user's wallpaper until it is given our still: the live scene stays on screen all the
// while, and the manager's icons are lifted onto it once the manager draws a reference.
TEST(Shell, TheSceneStaysOnScreenWhileAManagerStartsAgain) {
    ASSERT_TRUE(mainloop::init());
    Child openbox({"openbox", "--sm-disable"});
    ASSERT_GT(openbox.pid, 0);
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(windowManagerReady(*x));
    Display* d = static_cast<Display*>(x->xdisplay());
    DesktopShell shell({slidingSquares(), {}, {}, {}, {}});
    shell.show(0, scene(2560, 1440, 4), 0.2);
    DesktopSurface& surface = *shell.surface(0);
    const uint32_t ground = pixel(scene(2560, 1440, 0).image, 1500, 900);
    ASSERT_TRUE(mainloop::runUntil(
        [&] { return surface.mapped() && pixel(x->capture(x->root(), 1500, 900, 1, 1), 0, 0) == ground; }, 15));
    ASSERT_EQ(shell.mode(), DesktopShell::Mode::ownDesktop);

    const Window owner = XCreateSimpleWindow(d, x->root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "_NET_DESKTOP_MANAGER_S0", False), owner, CurrentTime);
    XSync(d, False);
    shell.restack();
    EXPECT_LT(longestAway(*x, 1500, 900, ground, 0.5), 0.3) << "while the manager has no window";
    FakeManager manager(d, "CAJA_DESKTOP_WINDOW_ID", kUsers);
    EXPECT_LT(longestAway(*x, 1500, 900, ground, 1.5), 0.3) << "while the manager draws the user's wallpaper";
    EXPECT_EQ(shell.mode(), DesktopShell::Mode::liftedIcons);
    manager.paint(kWallpaper);
    manager.icon(600, 900, true);
    EXPECT_TRUE(mainloop::runUntil([&] { return pixel(surface.compositor().frame(), 600, 900) == kIcon; }, 3));
    EXPECT_EQ(pixel(x->capture(x->root(), 1500, 900, 1, 1), 0, 0), ground);
    XDestroyWindow(d, owner);
}

TEST(Shell, LiftsTheIconsOfAnOpaqueManagerOntoTheLiveScene) {
    ASSERT_TRUE(mainloop::init());
    Child openbox({"openbox", "--sm-disable"});
    ASSERT_GT(openbox.pid, 0);
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(windowManagerReady(*x));
    FakeManager manager(static_cast<Display*>(x->xdisplay()));
    // Drawn once the window manager has mapped it (drawing into an unmapped window is lost).
    ASSERT_TRUE(mainloop::runUntil(
        [&] { return indexOf(x->stacking(), manager.window) >= 0 && x->isMapped(manager.window); }, 10));
    manager.icon(2000, 200, true);

    DesktopShell shell({slidingSquares(), {}, {}, {}, {}});
    shell.show(0, scene(2560, 1440, 4), 0.2);
    DesktopSurface& surface = *shell.surface(0);
    ASSERT_TRUE(mainloop::runUntil(
        [&] { return shell.mode() == DesktopShell::Mode::liftedIcons && surface.mapped() && surface.xwindow(); }, 15));
    const auto ours = surface.xwindow();
    ASSERT_TRUE(mainloop::runUntil([&] { return indexOf(x->stacking(), ours) >= 0; }, 10));
    // An ordinary window kept below the others, above the manager's, on every workspace, in no task list.
    EXPECT_FALSE(contains(x->windowTypes(ours), "_NET_WM_WINDOW_TYPE_DESKTOP"));
    for (const char* s : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR"})
        EXPECT_TRUE(mainloop::runUntil([&] { return contains(x->windowStates(ours), s); }, 3)) << s;
    EXPECT_EQ(workspace(static_cast<Display*>(x->xdisplay()), ours), 0xFFFFFFFFul);

    EXPECT_GT(indexOf(x->stacking(), ours), indexOf(x->stacking(), manager.window));
    // A click anywhere, the icon included, reaches the manager, not our window or its frame.
    mainloop::runFor(0.5);
    for (auto [px, py] : {std::pair{2000, 200}, std::pair{1280, 720}, std::pair{5, 5}})
        EXPECT_EQ(x->topAt(px, py), x->topLevel(manager.window)) << px << "," << py;

    // Over the live scene: the icon, and the scene where the manager shows only its wallpaper.
    mainloop::runFor(1);
    cg::ImageRef frame = surface.compositor().frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixel(frame, 2000, 200), kIcon);
    EXPECT_NE(pixel(frame, 1500, 200), kWallpaper);
    EXPECT_EQ(pixel(frame, 1500, 200), pixel(scene(2560, 1440, 0).image, 1500, 200));

    // The icon moves the manager's way: followed, the old place shows the scene again.
    manager.icon(2000, 200, false);
    manager.icon(600, 900, true);
    EXPECT_TRUE(mainloop::runUntil(
        [&] {
            frame = surface.compositor().frame();
            return pixel(frame, 600, 900) == kIcon && pixel(frame, 2000, 200) != kIcon;
        },
        3));
    EXPECT_NE(pixel(frame, 2000, 200), kWallpaper);

    // A window opened later lies over the scene.
    const auto later = x->createWindow("xmessage", "_NET_WM_WINDOW_TYPE_NORMAL", 100, 100, 300, 200);
    ASSERT_TRUE(mainloop::runUntil([&] { return indexOf(x->stacking(), later) >= 0; }, 10));
    EXPECT_TRUE(mainloop::runUntil(
        [&] {
            const auto stack = x->stacking();
            return indexOf(stack, later) > indexOf(stack, ours) && indexOf(stack, ours) > indexOf(stack, manager.window);
        },
        3));

    x->destroyWindow(later);

    // "Show desktop" hides the windows: ours steps aside for the manager's own desktop, and comes back.
    x->showDesktop(true);
    EXPECT_TRUE(mainloop::runUntil([&] { return !surface.mapped() && !x->isMapped(ours); }, 5));
    x->showDesktop(false);
    EXPECT_TRUE(mainloop::runUntil([&] { return surface.mapped() && x->isMapped(surface.xwindow()); }, 5));

    // The manager quits: our window is the desktop again.
    manager.quit();
    EXPECT_TRUE(mainloop::runUntil([&] { return shell.mode() == DesktopShell::Mode::ownDesktop; }, 10));
    EXPECT_TRUE(mainloop::runUntil([&] { return surface.mapped() && surface.xwindow(); }, 5));
    mainloop::runFor(0.5);
    EXPECT_TRUE(contains(x->windowTypes(surface.xwindow()), "_NET_WM_WINDOW_TYPE_DESKTOP"));
    EXPECT_EQ(pixel(surface.compositor().frame(), 600, 900), pixel(scene(2560, 1440, 0).image, 600, 900));
}

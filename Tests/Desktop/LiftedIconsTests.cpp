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
#include <X11/extensions/XTest.h>
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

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
        // Placed where it asks, as real managers are (a window manager may place others in the work area).
        XSizeHints size{};
        size.flags = USPosition | USSize;
        XSetWMNormalHints(d, window, &size);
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
    DesktopShell shell({slidingSquares(), {}, {}, {}, {}, {}});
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
    DesktopShell shell({slidingSquares(), {}, {}, {}, {}, {}});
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
    // Our window is mapped anew for the lifting, which on a loaded machine took up to 0.36 s; the manager's
    // wallpaper showing in its stead would last the whole look.
    EXPECT_LT(longestAway(*x, 1500, 900, ground, 1.5), 0.6) << "while the manager draws the user's wallpaper";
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

    DesktopShell shell({slidingSquares(), {}, {}, {}, {}, {}});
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
    // A real click at the icon's place too.
    Display* d = static_cast<Display*>(x->xdisplay());
    XSelectInput(d, manager.window, ButtonPressMask);
    XTestFakeMotionEvent(d, -1, 2000, 200, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XEvent press{};
    EXPECT_TRUE(mainloop::runUntil([&] { return XCheckTypedWindowEvent(d, manager.window, ButtonPress, &press); }, 3));

    // Over the live scene: the icon, and the scene where the manager shows only its wallpaper.
    mainloop::runFor(1);
    cg::ImageRef frame = surface.compositor().frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixel(frame, 2000, 200), kIcon);
    EXPECT_NE(pixel(frame, 1500, 200), kWallpaper);
    EXPECT_EQ(pixel(frame, 1500, 200), pixel(scene(2560, 1440, 0).image, 1500, 200));
    // And on screen: only our window's input is cleared, never what it shows.
    EXPECT_EQ(pixel(x->capture(x->root(), 1500, 200, 1, 1), 0, 0), pixel(scene(2560, 1440, 0).image, 1500, 200));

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

// What the manager draws reaches the screen as soon as it is drawn, however soon after its last change and
// however far off the scene's next frame (15 a second in power-saver): a selection that follows a hover
// is not held back. The fastest of four changes, each drawn as soon as the one before shows, counts, so
// that a loaded machine cannot fail it; held back to a read a tenth of a second after the last, none comes
// within 50 ms.
TEST(Shell, TheManagersChangesReachTheScreenAtOnce) {
    ASSERT_TRUE(mainloop::init());
    Child openbox({"openbox", "--sm-disable"});
    ASSERT_GT(openbox.pid, 0);
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(windowManagerReady(*x));
    FakeManager manager(static_cast<Display*>(x->xdisplay()));
    ASSERT_TRUE(mainloop::runUntil(
        [&] { return indexOf(x->stacking(), manager.window) >= 0 && x->isMapped(manager.window); }, 10));
    manager.icon(2000, 200, true);
    DesktopShell shell({slidingSquares(), {}, {}, {}, [] { return true; }, {}});
    shell.show(0, scene(2560, 1440, 4), 0.2);
    const auto onScreen = [&](int px, int py) {
        const auto shot = x->capture(x->root(), px, py, 1, 1);
        return shot && pixel(shot, 0, 0) == kIcon;
    };
    ASSERT_TRUE(mainloop::runUntil(
        [&] { return shell.mode() == DesktopShell::Mode::liftedIcons && shell.surface(0)->mapped() && onScreen(2000, 200); },
        15));
    mainloop::runFor(1);  // the fade-in over

    // Looked at every 2 ms, not only when an event of ours comes.
    const guint poll = g_timeout_add(2, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    double fastest = 1;
    std::string all;
    for (int i = 0; i < 5; ++i) {  // the first follows no recent change
        const int px = 300 + 200 * i, py = 600;
        const double start = double(g_get_monotonic_time()) * 1e-6;
        manager.icon(px, py, true);
        ASSERT_TRUE(mainloop::runUntil([&] { return onScreen(px, py); }, 3)) << "change " << i;
        const double took = double(g_get_monotonic_time()) * 1e-6 - start;
        if (i > 0) fastest = std::min(fastest, took);
        all += " " + std::to_string(int(took * 1000)) + " ms";
    }
    g_source_remove(poll);
    EXPECT_LT(fastest, 0.05) << "the changes took" << all;
    std::printf("the changes took%s\n", all.c_str());
}

// A wallpaper the user sets while the scene is lifted over the manager's desktop is the user's: the live
// window goes, no still of ours is set over it again, one line says why, and it is what stays on quit. Asked
// to, the scene comes back over it, and the user's new pick is what quitting then gives back.
TEST(Shell, AWallpaperTheUserSetsStaysAndTheSceneStepsAside) {
    ASSERT_TRUE(mainloop::init());
    desktoptest::setKey("picture-uri", "file:///home/u/old.png");
    Child openbox({"openbox", "--sm-disable"});
    ASSERT_GT(openbox.pid, 0);
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(windowManagerReady(*x));
    FakeManager manager(static_cast<Display*>(x->xdisplay()));
    ASSERT_TRUE(mainloop::runUntil(
        [&] { return indexOf(x->stacking(), manager.window) >= 0 && x->isMapped(manager.window); }, 10));
    manager.icon(2000, 200, true);
    int told = 0;
    auto shell = std::make_unique<DesktopShell>(
        DesktopShell::Options{slidingSquares(), {}, {}, {}, {}, [&] { ++told; }});
    shell->show(0, scene(2560, 1440, 4), 0.2);
    DesktopSurface& surface = *shell->surface(0);
    const auto lifted = [&] {
        return shell->mode() == DesktopShell::Mode::liftedIcons && surface.mapped() &&
               pixel(surface.compositor().frame(), 2000, 200) == kIcon;
    };
    ASSERT_TRUE(mainloop::runUntil(lifted, 15));
    const std::string ours = desktoptest::key("picture-uri");
    ASSERT_NE(ours, "file:///home/u/old.png");

    testing::internal::CaptureStderr();
    desktoptest::setKey("picture-uri", "file:///home/u/mine.png");  // through settings of its own, as a panel does
    EXPECT_TRUE(mainloop::runUntil([&] { return !surface.mapped(); }, 2)) << "the live window stayed";
    shell->show(0, scene(2560, 1440, 5), 0.2);
    mainloop::runFor(0.5);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(surface.mapped());
    EXPECT_EQ(desktoptest::key("picture-uri"), "file:///home/u/mine.png");
    EXPECT_TRUE(shell->userWallpaper());
    EXPECT_EQ(told, 1);
    EXPECT_NE(said.find("file:///home/u/mine.png over the scene's: keeping it, and pausing the scene"), std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    shell->showSceneAgain();
    EXPECT_FALSE(shell->userWallpaper());
    EXPECT_NE(desktoptest::key("picture-uri"), "file:///home/u/mine.png");
    EXPECT_TRUE(mainloop::runUntil(lifted, 15)) << "the scene did not come back";
    shell.reset();
    EXPECT_EQ(desktoptest::key("picture-uri"), "file:///home/u/mine.png");
}

#ifdef VM_REAL_DESKTOPS
namespace {

// A stand-in panel: a DOCK window along the top or bottom edge reserving its height (_NET_WM_STRUT_PARTIAL).
struct Panel {
    Display* d;
    Window window;
    bool top;
    Panel(Display* display, bool atTop, int height) : d(display), top(atTop) {
        const int width = DisplayWidth(d, DefaultScreen(d)), screen = DisplayHeight(d, DefaultScreen(d));
        window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, top ? 0 : screen - height, unsigned(width),
                                     unsigned(height), 0, 0, 0x303030);
        XClassHint hint{const_cast<char*>("panel"), const_cast<char*>("Panel")};
        XSetClassHint(d, window, &hint);
        const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        XSizeHints size{};
        size.flags = PPosition | USPosition;
        XSetWMNormalHints(d, window, &size);
        reserve(height);
        XMapWindow(d, window);
        XSync(d, False);
    }
    void reserve(int height) {
        const int width = DisplayWidth(d, DefaultScreen(d)), screen = DisplayHeight(d, DefaultScreen(d));
        long strut[12] = {0, 0, top ? height : 0, top ? 0 : height, 0, 0, 0, 0, 0, top ? width - 1 : 0, 0,
                          top ? 0 : width - 1};
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        XMoveResizeWindow(d, window, 0, top ? 0 : screen - height, unsigned(width), unsigned(height));
        XSync(d, False);
    }
};

struct WindowManager {
    const char* name;
    std::vector<const char*> argv;
    // Whether it may keep the window over the panels once it is mapped anew (muffin, at times, while the
    // manager's desktop has the focus): then the still picture must show instead.
    bool mayGiveUpWhenMoved = false;
};

std::ostream& operator<<(std::ostream& out, const WindowManager& wm) { return out << wm.name; }

bool same(const std::optional<X11Session::Area>& a, X11Session::Area b) {
    return a && a->x == b.x && a->y == b.y && a->width == b.width && a->height == b.height;
}

std::string text(const std::optional<X11Session::Area>& a) {
    return a ? std::to_string(a->width) + "x" + std::to_string(a->height) + "+" + std::to_string(a->x) + "+" +
                   std::to_string(a->y)
             : "none";
}

// Asks the window manager, as a pager would, to take w out of full screen.
void takeFullScreen(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0;  // remove
    e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = 2;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
}

class LiftedPlacement : public testing::TestWithParam<WindowManager> {};

}  // namespace

// Under each real window manager, with panels reserving struts at the top and the bottom: the lifted
// window covers its whole monitor (not the work area), lies above the manager's window and below the
// panels and a window opened later, lets clicks through to the manager, and draws the manager's icon
// where the manager has it; a panel that grows afterwards changes none of that.
TEST_P(LiftedPlacement, CoversTheMonitorBelowThePanels) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);  // muffin and kwin composite on the software renderer
    Child wm(GetParam().argv);
    ASSERT_GT(wm.pid, 0);
    ASSERT_TRUE(mainloop::init());
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(mainloop::runUntil([&] { return x->hasWindowManager(); }, 30)) << GetParam().name << " did not start";
    ASSERT_TRUE(windowManagerReady(*x));
    Display* d = static_cast<Display*>(x->xdisplay());
    Panel top(d, true, 27), bottom(d, false, 30);
    FakeManager manager(d);
    ASSERT_TRUE(mainloop::runUntil(
        [&] {
            const auto stack = x->stacking();
            return indexOf(stack, manager.window) >= 0 && indexOf(stack, top.window) >= 0 &&
                   indexOf(stack, bottom.window) >= 0 && x->isMapped(manager.window);
        },
        30));
    mainloop::runFor(0.5);
    manager.icon(2000, 200, true);

    DesktopShell shell({slidingSquares(), {}, {}, {}, {}, {}});
    shell.show(0, scene(2560, 1440, 4), 0.2);
    DesktopSurface& surface = *shell.surface(0);
    ASSERT_TRUE(mainloop::runUntil(
        [&] {
            return shell.mode() == DesktopShell::Mode::liftedIcons && surface.mapped() && surface.xwindow() &&
                   indexOf(x->stacking(), surface.xwindow()) >= 0;
        },
        20));
    const X11Session::Area monitor{0, 0, 2560, 1440};
    const auto covers = [&] {
        const auto ours = surface.xwindow();
        return ours && same(x->area(ours), monitor) && same(x->area(x->topLevel(ours)), monitor);
    };
    const auto order = [&] {
        const auto stack = x->stacking();
        return "; stacking: manager " + std::to_string(indexOf(stack, manager.window)) + ", ours " +
               std::to_string(indexOf(stack, surface.xwindow())) + ", panels " +
               std::to_string(indexOf(stack, top.window)) + " " + std::to_string(indexOf(stack, bottom.window));
    };
    const auto stacked = [&] {
        const auto stack = x->stacking();
        const long ours = indexOf(stack, surface.xwindow());
        return ours > indexOf(stack, manager.window) && ours < indexOf(stack, top.window) &&
               ours < indexOf(stack, bottom.window);
    };
    EXPECT_TRUE(mainloop::runUntil([&] { return covers() && stacked(); }, 5))
        << "window " << text(x->area(surface.xwindow())) << ", frame "
        << text(x->area(x->topLevel(surface.xwindow()))) << order();
    mainloop::runFor(1.5);
    EXPECT_EQ(shell.mode(), DesktopShell::Mode::liftedIcons);
    EXPECT_TRUE(covers() && stacked()) << "settled: window " << text(x->area(surface.xwindow())) << order();

    // On screen, the icon's top edge is where the manager has it, and the scene is not shifted.
    const auto shot = x->capture(x->root(), 0, 0, 2560, 1440);
    ASSERT_TRUE(shot);
    EXPECT_EQ(pixel(shot, 2000, 172), kIcon);
    const auto green = [](uint32_t rgb) { return int(rgb >> 8 & 0xFF); };  // the scene's rows differ in green
    EXPECT_NEAR(green(pixel(shot, 1500, 1000)), green(pixel(scene(2560, 1440, 0).image, 1500, 1000)), 1);
    for (auto [px, py] : {std::pair{2000, 200}, std::pair{1280, 40}, std::pair{1280, 1400}})
        EXPECT_EQ(x->topAt(px, py), x->topLevel(manager.window)) << px << "," << py;

    const auto later = x->createWindow("xmessage", "_NET_WM_WINDOW_TYPE_NORMAL", 100, 100, 300, 200);
    EXPECT_TRUE(mainloop::runUntil(
        [&] { return indexOf(x->stacking(), later) > indexOf(x->stacking(), surface.xwindow()); }, 5));
    x->destroyWindow(later);

    // The top panel grows: its new strut moves nothing of ours.
    top.reserve(40);
    mainloop::runFor(2);
    EXPECT_EQ(shell.mode(), DesktopShell::Mode::liftedIcons);
    EXPECT_TRUE(covers() && stacked()) << "after the panel grew: window " << text(x->area(surface.xwindow()))
                                       << order();

    // A pager takes the full-screen state away: where the window manager then moves the window into the
    // work area, it is put back, or the still picture shows.
    testing::internal::CaptureStderr();
    takeFullScreen(d, surface.xwindow());
    const bool moved = mainloop::runUntil([&] { return !covers(); }, 3);
    const auto back = [&] { return shell.mode() == DesktopShell::Mode::liftedIcons && surface.mapped() && covers() &&
                                   stacked(); };
    const auto still = [&] { return shell.mode() == DesktopShell::Mode::stillPicture && !surface.mapped(); };
    EXPECT_TRUE(mainloop::runUntil([&] { return back() || (GetParam().mayGiveUpWhenMoved && still()); }, 10))
        << (moved ? "moved, " : "") << "window " << text(x->area(surface.xwindow())) << order();
    mainloop::runFor(1);
    const std::string said = testing::internal::GetCapturedStderr();
    if (still()) EXPECT_NE(said.find("keeps our window above a panel"), std::string::npos) << said;
    else EXPECT_TRUE(back()) << "window " << text(x->area(surface.xwindow())) << order();
    std::printf("%s: %s when no longer full-screen, %s\n", GetParam().name, moved ? "moved" : "not moved",
                still() ? "the still shows" : "put back");
}

// A window manager that keeps moving the lifted window out of its place (here marco, each time a pager takes
// the window's full-screen state away, back where it would put a window of that size): the shell puts it back once,
// then shows the still picture rather than icons drawn away from the manager's, and says why.
TEST(Shell, ShowsTheStillWhereTheWindowManagerKeepsTheLiftedWindowOffItsMonitor) {
    Child wm({"marco", "--sm-disable"});
    ASSERT_GT(wm.pid, 0);
    ASSERT_TRUE(mainloop::init());
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(mainloop::runUntil([&] { return x->hasWindowManager(); }, 30));
    ASSERT_TRUE(windowManagerReady(*x));
    Display* d = static_cast<Display*>(x->xdisplay());
    Panel top(d, true, 27);
    FakeManager manager(d);
    ASSERT_TRUE(mainloop::runUntil([&] { return indexOf(x->stacking(), manager.window) >= 0; }, 30));
    mainloop::runFor(0.5);

    testing::internal::CaptureStderr();
    DesktopShell shell({slidingSquares(), {}, {}, {}, {}, {}});
    shell.show(0, scene(2560, 1440, 4), 0.2);
    DesktopSurface& surface = *shell.surface(0);
    ASSERT_TRUE(mainloop::runUntil(
        [&] { return shell.mode() == DesktopShell::Mode::liftedIcons && surface.mapped() && surface.xwindow(); }, 20));
    mainloop::runFor(1);
    for (int i = 0; i < 40 && shell.mode() == DesktopShell::Mode::liftedIcons; ++i) {
        if (surface.mapped()) takeFullScreen(d, surface.xwindow());
        mainloop::runFor(0.5);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shell.mode(), DesktopShell::Mode::stillPicture);
    EXPECT_FALSE(surface.mapped());
    EXPECT_NE(said.find("(Metacity (Marco)) keeps our window at "), std::string::npos) << said;
    EXPECT_NE(said.find(" rather than over its whole monitor (2560x1440+0+0)"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Wm, LiftedPlacement,
    testing::Values(WindowManager{"xfwm4", {"xfwm4", "--compositor=off", "--sm-client-disable"}},
                    WindowManager{"xfwm4Compositing", {"xfwm4", "--compositor=on", "--sm-client-disable"}},
                    WindowManager{"marco", {"marco", "--sm-disable"}},
                    WindowManager{"openbox", {"openbox", "--sm-disable"}},
                    WindowManager{"metacity", {"metacity", "--sm-disable"}}, WindowManager{"kwin", {"kwin_x11"}},
                    WindowManager{"muffin", {"muffin", "--replace", "--sm-disable"}, true}),
    [](const testing::TestParamInfo<WindowManager>& info) { return std::string(info.param.name); });
#endif

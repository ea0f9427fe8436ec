// The Cairo compositor in a window on a local X server with shared memory: the frame is drawn in the
// window's shared image, with no bitmap of our own beside it, and what the window shows is frame(),
// whether the server copied the damaged parts or GTK painted them from the same memory.

#include <gtest/gtest.h>

#include "DesktopTestSupport.h"
#include "Animation/Layer.h"
#include "DesktopShell/CairoFrameCompositor.h"
#include "DesktopShell/MainLoop.h"
#include "DesktopShell/X11Session.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>  // after gtest: Xlib's macros (None, Bool) break its templates

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int W = 200, H = 120;

// A picture that differs at every pixel, and a square sliding across it for a second.
std::shared_ptr<ca::Layer> tree() { return desktoptest::slidingSquareTree(W, H, {20, 20}, {180, 100}); }

size_t differing(const cg::Image& a, const cg::Image& b) {
    size_t n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) n += (a.pixel(x, y) | 0xFF000000u) != (b.pixel(x, y) | 0xFF000000u);
    return n;
}

}  // namespace

TEST(CairoSurface, DrawsInTheWindowsSharedImageAndTheWindowShowsTheFrame) {
    ASSERT_TRUE(mainloop::init());
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    auto root = tree();
    CairoFrameCompositor cairo(W, H, 1);
    CairoFrameCompositor plain(W, H, 1);  // never on screen: the same frames in a bitmap of its own
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), cairo.widget());
    gtk_widget_show_all(window);
    ASSERT_TRUE(mainloop::runUntil([&] { return gtk_widget_get_mapped(cairo.widget()); }, 10));
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    X11Session::Window xid = 0;

    struct Step {
        const char* what;
        double t;
        std::function<void()> before;
        bool direct;  // the frame goes to the window from the shared image
    };
    const Step steps[] = {
        {"first frame", 0, {}, false},  // it fades in from nothing: GTK paints it
        {"the square slides", 0.3, {}, true},
        {"and on", 0.6, {}, true},
        // Nothing moved: GTK paints the exposed window from the backing.
        {"painted over, exposed", 0.6,
         [&] {
             GC gc = XCreateGC(dpy, xid, 0, nullptr);
             XSetForeground(dpy, gc, WhitePixel(dpy, DefaultScreen(dpy)));
             XFillRectangle(dpy, xid, gc, 0, 0, W, H);
             XFreeGC(dpy, gc);
             gtk_widget_queue_draw(cairo.widget());
         },
         false},
        {"hidden and shown again", 0.9,
         [&] {
             gtk_widget_hide(window);
             mainloop::runFor(0.1);
             gtk_widget_show(window);
             mainloop::runUntil([&] { return gtk_widget_get_mapped(cairo.widget()); }, 10);
         },
         true},
        // A new X window, so a new shared image: the frame moves into it, and only the square is drawn.
        {"a new window", 0.95,
         [&] {
             gtk_widget_hide(window);
             gtk_widget_unrealize(window);
             gtk_widget_show(window);
             mainloop::runUntil([&] { return gtk_widget_get_mapped(cairo.widget()); }, 10);
         },
         true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.before) s.before();
        xid = gdk_x11_window_get_xid(gtk_widget_get_window(window));
        const uint64_t direct = cairo.stats().direct;
        cairo.update(*root, s.t, 1);
        plain.update(*root, s.t, 1);
        EXPECT_EQ(cairo.stats().direct - direct, s.direct ? 1u : 0u);
        EXPECT_EQ(cairo.stats().frameBytes, 0u);
        const cg::ImageRef frame = cairo.frame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(differing(*frame, *plain.frame()), 0u);
        cg::ImageRef shown;
        const bool same = mainloop::runUntil([&] {
            gdk_display_sync(gdk_display_get_default());
            shown = x->capture(xid, 0, 0, W, H);
            return shown && differing(*frame, *shown) == 0;
        }, 5);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(same) << differing(*frame, *shown) << " pixels differ";
    }
    gtk_widget_destroy(window);
}

// With a feed (Plasma's wallpaper plugin reads it) the compositor shows no window: each frame goes to the
// shared file, where a reader finds exactly frame(), and after the first only the sliding square's boxes.
TEST(CairoSurface, AFeedGetsEveryFrameAndAfterTheFirstOnlyWhatChanged) {
    ASSERT_TRUE(mainloop::init());
    const std::string runtime = std::string(g_get_tmp_dir()) + "/cairo-feed-" + std::to_string(getpid());
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string path = framefeed::fileAt(0, 0);
    auto root = tree();
    CairoFrameCompositor cairo(W, H, 1);
    auto feed = framefeed::Writer::create(path, W, H);
    ASSERT_TRUE(feed);
    cairo.setFeed(std::move(feed));
    framefeed::Reader reader(path);
    std::vector<framefeed::Box> changed;
    for (double t : {0.0, 0.3, 0.6}) {
        ASSERT_TRUE(cairo.update(*root, t, 1)) << t;
        ASSERT_TRUE(reader.poll(changed)) << t;
        int64_t area = 0;
        for (const auto& b : changed) area += int64_t(b.width) * b.height;
        if (t == 0) EXPECT_EQ(area, W * H);
        else EXPECT_TRUE(area > 0 && area < W * H / 2) << t << ": " << area << " pixels sent";
        const cg::ImageRef frame = cairo.frame();
        size_t off = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                off += (reader.pixels()[size_t(y) * W + size_t(x)] | 0xFF000000u) != (frame->pixel(x, y) | 0xFF000000u);
        EXPECT_EQ(off, 0u) << t;
    }
    EXPECT_FALSE(gtk_widget_get_mapped(cairo.widget()));
    std::filesystem::remove_all(runtime);
}

// The damage the presenter sends a real compositor (a headless weston ctest starts), as libwayland's own
// log of the requests (WAYLAND_DEBUG) has it: every rectangle inside the frame, together covering what
// changed.

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <wayland-client.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "DesktopShell/WaylandPresenter.h"

namespace {

using Box = wlshm::Box;

TEST(WaylandDamage, EveryRectangleSentLiesInTheFrameAndTheyCoverWhatChanged) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
#ifdef GDK_WINDOWING_WAYLAND
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) << "run through ctest: it starts weston";
#endif
    // Wide and short, and a change tall and narrow at its right: a rectangle with its sides swapped leaves
    // the frame.
    constexpr int width = 240, height = 96;
    const std::vector<Box> changes = {{0, 0, width, height}, {208, 16, 16, 64}};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    bool drawn = false;
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, bool* d) -> gboolean {
                         *d = true;
                         return FALSE;
                     }),
                     &drawn);
    gtk_widget_show_all(window);
    for (int i = 0; i < 500 && !drawn; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
    ASSERT_TRUE(drawn);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    auto presenter = WaylandPresenter::make(gtk_widget_get_window(window), width, height, 1);
    ASSERT_TRUE(presenter);

    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
    std::vector<Box> sent;
    // GDK picks the request by the version it binds: either is fine at scale 1. libwayland names objects
    // wl_surface@7 up to 1.22 and wl_surface#7 from 1.23.
    const std::regex request(R"(wl_surface[@#]\d+\.damage(?:_buffer)?\((-?\d+), (-?\d+), (-?\d+), (-?\d+)\))");
    for (const Box& change : changes) {
        testing::internal::CaptureStderr();
        presenter->present(pixels.data(), size_t(width) * 4, std::span<const Box>(&change, 1), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        size_t found = 0;
        for (std::sregex_iterator it(log.begin(), log.end(), request), end; it != end; ++it, ++found) {
            const Box b{std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])};
            EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.width > 0 && b.height > 0 && b.x + b.width <= width &&
                        b.y + b.height <= height)
                << b.x << "," << b.y << " " << b.width << "x" << b.height;
            sent.push_back(b);
        }
        ASSERT_GT(found, 0u) << "no damage request (is WAYLAND_DEBUG=client set?)";
        for (int y = change.y; y < change.y + change.height; ++y)
            for (int x = change.x; x < change.x + change.width; ++x) {
                bool covered = false;
                for (const Box& b : sent) covered = covered || (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height);
                ASSERT_TRUE(covered) << x << "," << y << " changed and not damaged";
            }
        sent.clear();
        // The compositor shows the frame and lets the buffer go before the next.
        for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(5000);
    }
    presenter.reset();
    gtk_widget_destroy(window);
}

// Each request as the compositor gets it, for a surface of each version at buffer scale 2: buffer pixels as
// they are, or surface points grown to whole ones.
TEST(WaylandDamage, BufferPixelsFromVersionFourSurfacePointsBefore) {
    wl_display* display = wl_display_connect(nullptr);
    ASSERT_TRUE(display) << "run through ctest: it starts weston";
    wl_registry* registry = wl_display_get_registry(display);
    std::pair<uint32_t, uint32_t> compositor{0, 0};  // name, version
    static const wl_registry_listener listener = {
        +[](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
            if (std::strcmp(interface, wl_compositor_interface.name) == 0)
                *static_cast<std::pair<uint32_t, uint32_t>*>(data) = {name, version};
        },
        +[](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &compositor);
    ASSERT_GE(wl_display_roundtrip(display), 0);
    ASSERT_GE(compositor.second, 4u);
    const std::vector<Box> damage = {{3, 5, 10, 7}, {200, 10, 30, 60}};
    const struct {
        uint32_t version;
        const char* requests;
    } cases[] = {
        {4, "damage_buffer(3, 5, 10, 7) damage_buffer(200, 10, 30, 60) "},
        {3, "damage(1, 2, 6, 4) damage(100, 5, 15, 30) "},
    };
    const std::regex request(R"(wl_surface[@#]\d+\.(damage\w*\([^)]*\)))");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto* bound = static_cast<wl_compositor*>(wl_registry_bind(registry, compositor.first, &wl_compositor_interface, c.version));
        wl_surface* surface = wl_compositor_create_surface(bound);
        testing::internal::CaptureStderr();
        wlshm::sendDamage(surface, damage, 2);
        const std::string log = testing::internal::GetCapturedStderr();
        std::string sent;
        for (std::sregex_iterator it(log.begin(), log.end(), request), end; it != end; ++it) sent += (*it)[1].str() + " ";
        EXPECT_EQ(sent, c.requests);
        // The compositor takes them: no protocol error.
        EXPECT_GE(wl_display_roundtrip(display), 0);
        wl_surface_destroy(surface);
        wl_compositor_destroy(bound);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
}

}  // namespace

// Usage: kwin-shot FILE.png
// Writes what KWin shows on its active screen as a PNG, through its ScreenShot2 interface on the session
// bus (KWin must run with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1, or it refuses a caller that is no
// desktop file of its own). KWin answers with the picture's size and format, and writes the raw pixels
// into the pipe it is given after the reply: gdbus cannot pass it a file descriptor, hence this tool.
#include <cairo.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// QImage's formats that KWin hands out, both 32 bits a pixel in native byte order as Cairo's.
constexpr uint32_t qimageRgb32 = 4;
constexpr uint32_t qimageArgb32 = 5;
constexpr uint32_t qimageArgb32Premultiplied = 6;

uint32_t number(GVariant* results, const char* key) {
    uint32_t v = 0;
    g_variant_lookup(results, key, "u", &v);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kwin-shot FILE.png\n");
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "kwin-shot: no session bus: %s\n", error->message);
        return 1;
    }
    int ends[2];
    if (pipe(ends) != 0) {
        std::perror("kwin-shot: pipe");
        return 1;
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
        g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000, fds,
        nullptr, nullptr, &error);
    g_object_unref(fds);  // closes our copy of the write end, so the read ends where KWin's does
    if (!reply) {
        std::fprintf(stderr, "kwin-shot: KWin refused: %s\n", error->message);
        close(ends[0]);
        return 1;
    }
    GVariant* results = g_variant_get_child_value(reply, 0);
    const uint32_t width = number(results, "width"), height = number(results, "height");
    const uint32_t stride = number(results, "stride"), format = number(results, "format");
    g_variant_unref(results);
    g_variant_unref(reply);

    std::string pixels;
    char chunk[65536];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            std::perror("kwin-shot: read");
            return 1;
        }
        pixels.append(chunk, size_t(n));
    }
    close(ends[0]);
    if (width == 0 || height == 0 || pixels.size() < size_t(stride) * height) {
        std::fprintf(stderr, "kwin-shot: %zu bytes for %ux%u, stride %u\n", pixels.size(), width, height, stride);
        return 1;
    }
    cairo_format_t cf;
    if (format == qimageRgb32) {
        cf = CAIRO_FORMAT_RGB24;
    } else if (format == qimageArgb32Premultiplied || format == qimageArgb32) {
        // A screen is opaque: straight and premultiplied alpha are the same there.
        cf = CAIRO_FORMAT_ARGB32;
    } else {
        std::fprintf(stderr, "kwin-shot: QImage format %u is not read here\n", format);
        return 1;
    }
    if (uint32_t(cairo_format_stride_for_width(cf, int(width))) != stride) {
        std::fprintf(stderr, "kwin-shot: stride %u for a width of %u\n", stride, width);
        return 1;
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), cf,
                                                            int(width), int(height), int(stride));
    const cairo_status_t written = cairo_surface_write_to_png(s, argv[1]);
    cairo_surface_destroy(s);
    if (written != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "kwin-shot: %s: %s\n", argv[1], cairo_status_to_string(written));
        return 1;
    }
    g_object_unref(bus);
    return 0;
}

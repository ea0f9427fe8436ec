// grab-root FILE.png [PANELS [POPUPS]]: the screen as the X server holds it, read in one request. ImageMagick's
// import reads a window of another depth than the root's (ours, for one) a pixel at a time, which took over
// a second a shot and made the timed checks measure the screenshots rather than the program. PANELS gets
// the panels (viewable windows of the DOCK type) right after, one a line: the box of it on the screen
// (WxH+X+Y), its window and its depth (32 for a window that may be see-through). POPUPS gets what shows
// over the desktop for a while in the same form: notifications, dialogs, menus, tool tips (none of the
// program's), which are neither icons nor background.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace {

// The ATOM or WINDOW list `property` of `w`.
std::vector<unsigned long> list(Display* d, Window w, const char* property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 4096, False, type, &actual, &format, &n, &left,
                           &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
    if (data) XFree(data);
    return out;
}

// Writes the box of `window` clipped to the screen when it shows.
void writeBox(FILE* out, Display* d, Window root, int w, int h, Window window) {
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = None;
    if (!XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable ||
        !XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child))
        return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + a.width, w), y1 = std::min(y + a.height, h);
    if (x0 < x1 && y0 < y1) std::fprintf(out, "%dx%d+%d+%d 0x%lx %d\n", x1 - x0, y1 - y0, x0, y0, window, a.depth);
}

bool hasType(Display* d, Window window, std::initializer_list<const char*> names) {
    const auto types = list(d, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    for (const char* name : names)
        if (std::find(types.begin(), types.end(), XInternAtom(d, name, False)) != types.end()) return true;
    return false;
}

bool ours(Display* d, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(d, window, &hint)) return false;
    const bool mine = hint.res_class && std::string_view(hint.res_class) == "app.vistamere.Vistamere";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return mine;
}

// The window manager's clients of the DOCK type that show, clipped to the screen.
bool writePanels(Display* d, Window root, int w, int h, const char* path) {
    FILE* out = std::fopen(path, "w");
    if (!out) return false;
    for (const unsigned long client : list(d, root, "_NET_CLIENT_LIST", XA_WINDOW))
        if (hasType(d, client, {"_NET_WM_WINDOW_TYPE_DOCK"}))
            writeBox(out, d, root, w, h, client);
    return std::fclose(out) == 0;
}

// What shows over the desktop for a while: managed windows of a passing type, and override-redirect ones
// their program gave any type (LXQt's notifications are typed NORMAL); an untyped one is left alone, as
// panels keep such windows mapped under the desktop. A notification that came as the session started stood
// in a screenshot of the manager alone as one more icon, which no later screenshot showed.
bool writePopups(Display* d, Window root, int w, int h, const char* path) {
    FILE* out = std::fopen(path, "w");
    if (!out) return false;
    for (const unsigned long client : list(d, root, "_NET_CLIENT_LIST", XA_WINDOW))
        if (hasType(d, client, {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DIALOG",
                                "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH"}) &&
            !ours(d, client))
            writeBox(out, d, root, w, h, client);
    Window parent = None, rootReturn = None, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &rootReturn, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect &&
                !list(d, children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM).empty() && !ours(d, children[i]))
                writeBox(out, d, root, w, h, children[i]);
        }
        if (children) XFree(children);
    }
    return std::fclose(out) == 0;
}

// The 8 bits of `pixel` under `mask` (a mask of 8 or more contiguous bits).
uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask), bits = std::popcount(mask);
    const unsigned long v = (pixel & mask) >> shift;
    return uint32_t(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: grab-root FILE.png [PANELS [POPUPS]]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "grab-root: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    XImage* image = XGetImage(d, RootWindow(d, screen), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "grab-root: the screen cannot be read\n");
        return 1;
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            row[x] = 0xFF000000u | channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                     channel(p, image->blue_mask);
        }
    }
    cairo_surface_mark_dirty(out);
    bool written = argc < 3 || writePanels(d, RootWindow(d, screen), w, h, argv[2]);
    if (!written) std::fprintf(stderr, "grab-root: cannot write %s\n", argv[2]);
    if (argc > 3 && !writePopups(d, RootWindow(d, screen), w, h, argv[3])) {
        std::fprintf(stderr, "grab-root: cannot write %s\n", argv[3]);
        written = false;
    }
    if (cairo_surface_write_to_png(out, argv[1]) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "grab-root: cannot write %s\n", argv[1]);
        written = false;
    }
    cairo_surface_destroy(out);
    XDestroyImage(image);
    XCloseDisplay(d);
    return written ? 0 : 1;
}

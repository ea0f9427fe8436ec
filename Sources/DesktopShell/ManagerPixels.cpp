#include "DesktopShell/ManagerPixels.h"

#include "DesktopShell/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <glib.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using Box = ManagerPixels::Box;

// Past this many boxes the damage is read as their bounding box: fewer requests beat fewer pixels.
constexpr size_t kMaxBoxes = 32;
// Reads of at least this many pixels go through shared memory; smaller ones cost less on the socket
// than the segment's bookkeeping.
constexpr long kShmPixels = 128 * 128;

long area(const Box& b) { return b.width > 0 && b.height > 0 ? long(b.width) * long(b.height) : 0; }

Box unite(const Box& a, const Box& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

Box intersect(const Box& a, const Box& b) {
    const long x0 = std::max(long(a.x), long(b.x)), y0 = std::max(long(a.y), long(b.y));
    const long x1 = std::min(long(a.x) + std::max(0, a.width), long(b.x) + std::max(0, b.width));
    const long y1 = std::min(long(a.y) + std::max(0, a.height), long(b.y) + std::max(0, b.height));
    if (x1 <= x0 || y1 <= y0) return {};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// Adds `b`, merged with every box it overlaps or continues edge to edge (the union then costs no
// extra pixels); past kMaxBoxes everything becomes one box.
void accumulate(std::vector<Box>& boxes, Box b) {
    if (area(b) == 0) return;
    for (size_t i = 0; i < boxes.size();) {
        const Box u = unite(boxes[i], b);
        if (area(intersect(boxes[i], b)) > 0 || area(u) == area(boxes[i]) + area(b)) {
            b = u;
            boxes.erase(boxes.begin() + long(i));
            i = 0;
        } else {
            ++i;
        }
    }
    boxes.push_back(b);
    if (boxes.size() > kMaxBoxes) {
        Box all = boxes.front();
        for (const Box& o : boxes) all = unite(all, o);
        boxes.assign(1, all);
    }
}

struct Masks {
    unsigned long red = 0xFF0000, green = 0xFF00, blue = 0xFF;
};

// One 8-bit channel of a true-colour pixel.
uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const unsigned long v = (pixel & mask) >> __builtin_ctzl(mask);
    const unsigned long max = mask >> __builtin_ctzl(mask);
    return max == 255 ? uint32_t(v) : uint32_t((v * 255 + max / 2) / max);
}

// Copies the image into native ARGB32 rows. With `alpha` the bits outside the colour masks are the
// alpha (a 32-bit window's, premultiplied already); otherwise the pixels are opaque.
void convert(XImage* image, Masks m, int depth, bool alpha, uint32_t* out, size_t stride) {
    const int nativeOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    const size_t width = size_t(image->width);
    if (image->bits_per_pixel == 32 && image->byte_order == nativeOrder && m.red == 0xFF0000 && m.green == 0xFF00 &&
        m.blue == 0xFF) {
        const uint32_t opaque = alpha ? 0 : 0xFF000000u;
        for (int y = 0; y < image->height; ++y) {
            uint32_t* row = out + size_t(y) * stride;
            std::memcpy(row, image->data + size_t(y) * size_t(image->bytes_per_line), width * 4);
            if (opaque)
                for (size_t x = 0; x < width; ++x) row[x] |= opaque;
        }
        return;
    }
    const unsigned long all = depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
    const unsigned long alphaMask = alpha ? all & ~(m.red | m.green | m.blue) : 0;
    for (int y = 0; y < image->height; ++y) {
        uint32_t* row = out + size_t(y) * stride;
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const uint32_t a = alphaMask ? channel(p, alphaMask) : 0xFFu;
            row[x] = a << 24 | channel(p, m.red) << 16 | channel(p, m.green) << 8 | channel(p, m.blue);
        }
    }
}

// An image whose pixels may live in our shared segment, which is not Xlib's to free.
struct ImageFree {
    const char* shared = nullptr;
    void operator()(XImage* image) const {
        if (image->data == shared) image->data = nullptr;
        XDestroyImage(image);
    }
};
using Image = std::unique_ptr<XImage, ImageFree>;

}  // namespace

struct ManagerPixels::State {
    Display* display = nullptr;
    Window window = None;
    std::function<void()> damaged;
    Visual* visual = nullptr;
    int depth = 0;
    Box geometry;  // on the root
    int border = 0;
    bool exists = true;
    bool mapped = false;
    bool redirected = false;
    int damageEvent = 0;
    Damage damage = None;
    XserverRegion parts = None;
    Pixmap pixmap = None;
    int pixmapWidth = 0, pixmapHeight = 0;  // without the border
    std::vector<Box> boxes;
    bool whole = true;
    GSource* source = nullptr;
    guint idle = 0;
    bool shmUsable = false;
    XShmSegmentInfo shm{};
    size_t shmBytes = 0;

    ~State() {
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        if (idle) g_source_remove(idle);
        if (!display) return;
        {
            XErrorTrap trap(display);
            if (shmBytes) XShmDetach(display, &shm);
            // The server frees the damage object with its window.
            if (damage && exists) XDamageDestroy(display, damage);
            if (parts) XFixesDestroyRegion(display, parts);
            if (pixmap) XFreePixmap(display, pixmap);
            if (redirected && exists) XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
        }
        if (shmBytes) shmdt(shm.shmaddr);
        XCloseDisplay(display);
    }

    Masks masks() const { return visual ? Masks{visual->red_mask, visual->green_mask, visual->blue_mask} : Masks{}; }

    // Reads the window's size, border, map state and place on the root; false when it is gone.
    bool refresh() {
        XErrorTrap trap(display);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, window, &a)) return false;
        int x = 0, y = 0;
        Window child = None;
        if (!XTranslateCoordinates(display, window, a.root, 0, 0, &x, &y, &child)) return false;
        geometry = {x, y, a.width, a.height};
        border = a.border_width;
        depth = a.depth;
        visual = a.visual;
        mapped = a.map_state != IsUnmapped;
        return true;
    }

    // The server gives the window a new pixmap whenever it is mapped or resized; the old name keeps
    // the old one alive, so it goes.
    void nameAgain() {
        XErrorTrap trap(display);
        if (pixmap) XFreePixmap(display, pixmap);
        pixmap = None;
        pixmapWidth = pixmapHeight = 0;
        if (!mapped) return;
        // Only a viewable window has a pixmap: BadMatch otherwise, and no pixmap until it is.
        const Pixmap named = XCompositeNameWindowPixmap(display, window);
        Window root = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, borderWidth = 0, pixmapDepth = 0;
        if (!XGetGeometry(display, named, &root, &x, &y, &width, &height, &borderWidth, &pixmapDepth)) {
            XFreePixmap(display, named);  // a failed name is an unused id
            return;
        }
        pixmap = named;
        pixmapWidth = int(width) - 2 * border;
        pixmapHeight = int(height) - 2 * border;
    }

    void changed() {
        if (idle || !damaged) return;
        // Before the next frame of the scene, not after: an idle of the default low priority waits behind
        // every timer that is due, and a scene whose frames run long has one due all the time.
        idle = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer p) -> gboolean {
                auto* s = static_cast<State*>(p);
                s->idle = 0;
                // The callback may destroy us: it runs from a copy, and nothing is touched after it.
                const auto damaged = s->damaged;
                damaged();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    void reshaped() {
        const Box before = geometry;
        const int borderBefore = border;
        const bool wasMapped = mapped;
        if (!refresh()) return;
        if (geometry == before && border == borderBefore && mapped == wasMapped) return;  // restacked only
        if (geometry.width != before.width || geometry.height != before.height || border != borderBefore)
            nameAgain();
        boxes.clear();
        whole = true;
        changed();
    }

    void collectDamage() {
        XErrorTrap trap(display);
        XDamageSubtract(display, damage, None, parts);
        int count = 0;
        XRectangle* rects = XFixesFetchRegion(display, parts, &count);
        if (!rects) return;
        if (trap.errorCode() == 0) {
            const Box inside{0, 0, geometry.width, geometry.height};
            for (int i = 0; i < count; ++i)
                accumulate(boxes, intersect({rects[i].x, rects[i].y, rects[i].width, rects[i].height}, inside));
            if (count > 0) changed();
        }
        XFree(rects);
    }

    void handle(const XEvent& e, bool& damageSeen) {
        if (e.type == damageEvent + XDamageNotify) {
            damageSeen = true;
            return;
        }
        switch (e.type) {
        case ConfigureNotify:
        case ReparentNotify:
            reshaped();
            break;
        case MapNotify:
            mapped = true;
            refresh();
            nameAgain();
            boxes.clear();
            whole = true;
            changed();
            break;
        case UnmapNotify:
            mapped = false;
            nameAgain();
            boxes.clear();
            changed();
            break;
        case DestroyNotify:
            if (e.xdestroywindow.window != window) break;
            exists = mapped = false;
            nameAgain();
            boxes.clear();
            changed();
            break;
        default:
            break;
        }
    }

    // What the socket holds and what Xlib queued while it waited for replies (our own requests read
    // events into its queue without the socket waking the loop again).
    void drain() {
        do {
            bool damageSeen = false;
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
                handle(e, damageSeen);
            }
            if (damageSeen && exists && mapped) collectDamage();
        } while (XQLength(display) > 0);
    }

    // A shared segment of at least `bytes`, sized for the whole window so it seldom grows.
    bool shared(size_t bytes) {
        if (!shmUsable) return false;
        if (bytes <= shmBytes) return true;
        dropShared();
        bytes = std::max(bytes, size_t(area(geometry)) * 4);
        shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm.shmid < 0) return shmUsable = false;
        shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        if (shm.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(shm.shmid, IPC_RMID, nullptr);
            return shmUsable = false;
        }
        shm.readOnly = False;  // the server writes the pixels
        bool failed = false;
        {
            // A remote server cannot attach our memory.
            XErrorTrap trap(display);
            XShmAttach(display, &shm);
            failed = trap.failed();
        }
        shmctl(shm.shmid, IPC_RMID, nullptr);  // freed once both sides let go
        if (failed) {
            shmdt(shm.shmaddr);
            return shmUsable = false;
        }
        shmBytes = bytes;
        return true;
    }

    void dropShared() {
        if (!shmBytes) return;
        XShmDetach(display, &shm);
        XSync(display, False);
        shmdt(shm.shmaddr);
        shmBytes = 0;
    }

    // `box` of the pixmap (window pixels), nothing when it cannot be read.
    Image fetch(Box box) {
        const int x = box.x + border, y = box.y + border;
        const auto width = unsigned(box.width), height = unsigned(box.height);
        if (area(box) >= kShmPixels && shared(size_t(area(box)) * 4)) {
            XErrorTrap trap(display);
            Image image(XShmCreateImage(display, visual, unsigned(depth), ZPixmap, shm.shmaddr, &shm, width, height),
                        ImageFree{shm.shmaddr});
            if (image && XShmGetImage(display, pixmap, image.get(), x, y, AllPlanes)) return image;
            return nullptr;
        }
        XErrorTrap trap(display);
        return Image(XGetImage(display, pixmap, x, y, width, height, AllPlanes, ZPixmap));
    }
};

namespace {

// Watches the connection's socket and Xlib's queue alike, as GDK's own X source does.
struct XSource {
    GSource base;
    GPollFD fd;
    ManagerPixels::State* state;
};

gboolean queued(GSource* source) { return XQLength(reinterpret_cast<XSource*>(source)->state->display) > 0; }

GSourceFuncs xSourceFuncs = {
    +[](GSource* source, gint* timeout) -> gboolean {
        *timeout = -1;
        return queued(source);
    },
    +[](GSource* source) -> gboolean {
        return queued(source) || (reinterpret_cast<XSource*>(source)->fd.revents & G_IO_IN);
    },
    +[](GSource* source, GSourceFunc, gpointer) -> gboolean {
        reinterpret_cast<XSource*>(source)->state->drain();
        return G_SOURCE_CONTINUE;
    },
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

ManagerPixels::ManagerPixels(std::unique_ptr<State> state) : s_(std::move(state)) {}
ManagerPixels::~ManagerPixels() = default;

std::unique_ptr<ManagerPixels> ManagerPixels::open(unsigned long window, std::function<void()> damaged,
                                                   std::string& why, const std::string& name) {
    auto s = std::make_unique<State>();
    s->display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!s->display) {
        why = "cannot open the X display";
        return nullptr;
    }
    Display* d = s->display;
    int event = 0, error = 0, major = 0, minor = 4;
    // NameWindowPixmap came with Composite 0.2.
    if (!XCompositeQueryExtension(d, &event, &error) || !XCompositeQueryVersion(d, &major, &minor) ||
        (major == 0 && minor < 2)) {
        why = "the X server has no Composite extension 0.2 or later";
        return nullptr;
    }
    major = 1;
    minor = 1;
    if (!XDamageQueryExtension(d, &s->damageEvent, &error) || !XDamageQueryVersion(d, &major, &minor)) {
        why = "the X server has no Damage extension";
        return nullptr;
    }
    // Regions are XFixes 2; the server refuses them to a client that has not asked for that version.
    major = 2;
    minor = 0;
    if (!XFixesQueryExtension(d, &event, &error) || !XFixesQueryVersion(d, &major, &minor) || major < 2) {
        why = "the X server has no XFixes extension 2 or later";
        return nullptr;
    }
    s->window = window;
    s->damaged = std::move(damaged);
    bool gone = false;
    {
        // Selected before the attributes are read, so no change after them goes unseen.
        XErrorTrap trap(d);
        XSelectInput(d, window, StructureNotifyMask);
        gone = trap.failed() || !s->refresh();
    }
    if (!gone) {
        XErrorTrap trap(d);
        XCompositeRedirectWindow(d, window, CompositeRedirectAutomatic);
        s->redirected = !trap.failed();
    }
    if (!gone) {
        XErrorTrap trap(d);
        s->damage = XDamageCreate(d, window, XDamageReportNonEmpty);
        gone = trap.failed();
        if (gone) s->damage = None;
    }
    if (gone) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window);
        why = std::string("no window ") + id;
        return nullptr;
    }
    s->parts = XFixesCreateRegion(d, nullptr, 0);
    s->nameAgain();
    s->shmUsable = XShmQueryExtension(d);

    auto* source = reinterpret_cast<XSource*>(g_source_new(&xSourceFuncs, sizeof(XSource)));
    source->fd = {ConnectionNumber(d), G_IO_IN, 0};
    source->state = s.get();
    g_source_add_poll(&source->base, &source->fd);
    g_source_set_name(&source->base, "ManagerPixels");
    g_source_attach(&source->base, nullptr);
    s->source = &source->base;
    return std::unique_ptr<ManagerPixels>(new ManagerPixels(std::move(s)));
}

unsigned long ManagerPixels::window() const { return s_->window; }
bool ManagerPixels::alive() const { return s_->exists && s_->mapped; }
ManagerPixels::Box ManagerPixels::geometry() const { return s_->geometry; }
int ManagerPixels::depth() const { return s_->depth; }

std::vector<ManagerPixels::Box> ManagerPixels::takeDamage() {
    State& s = *s_;
    std::vector<Box> out = std::exchange(s.boxes, {});
    if (!alive()) return {};
    if (s.whole) {
        s.whole = false;
        if (area(s.geometry) == 0) return {};
        return {{0, 0, s.geometry.width, s.geometry.height}};
    }
    return out;
}

bool ManagerPixels::read(Box box, uint32_t* out, size_t stride) {
    State& s = *s_;
    if (!alive() || !s.pixmap) return false;
    // The pixmap is named after the window's latest size is known, so the two may differ for a moment.
    const Box inside =
        intersect(intersect(box, {0, 0, s.geometry.width, s.geometry.height}), {0, 0, s.pixmapWidth, s.pixmapHeight});
    if (area(inside) == 0) return true;
    const Image image = s.fetch(inside);
    if (!image) return false;
    convert(image.get(), s.masks(), s.depth, s.depth == 32,
            out + size_t(inside.y - box.y) * stride + size_t(inside.x - box.x), stride);
    return true;
}

unsigned long ManagerPixels::rootPixmap(void* xdisplay) {
    Display* d = static_cast<Display*>(xdisplay);
    if (!d) return 0;
    // Wallpaper setters name their pixmap in either property; one may outlive its pixmap.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const Atom property = XInternAtom(d, name, True);
        if (property == None) continue;
        XErrorTrap trap(d);
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Pixmap pixmap = None;
        if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1, False, XA_PIXMAP, &actual, &format, &count,
                               &after, &data) == Success &&
            data) {
            if (actual == XA_PIXMAP && format == 32 && count == 1)
                std::memcpy(&pixmap, data, sizeof pixmap);  // format 32 is long-sized
            XFree(data);
        }
        if (pixmap == None) continue;
        Window root = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(d, pixmap, &root, &x, &y, &width, &height, &border, &depth)) return pixmap;
    }
    return 0;
}

bool ManagerPixels::readRootPixmap(void* xdisplay, Box box, uint32_t* out, size_t stride) {
    Display* d = static_cast<Display*>(xdisplay);
    const Pixmap pixmap = rootPixmap(d);
    if (!pixmap) return false;
    XErrorTrap trap(d);
    Window root = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, pixmap, &root, &x, &y, &width, &height, &border, &depth) || (depth != 24 && depth != 32))
        return false;
    const Box inside = intersect(box, {0, 0, int(width), int(height)});
    if (area(inside) == 0) return true;
    const Image image(XGetImage(d, pixmap, inside.x, inside.y, unsigned(inside.width), unsigned(inside.height),
                                AllPlanes, ZPixmap));
    if (!image) return false;
    // A pixmap of the screen's depth has its visual's layout; a 32-bit one is taken as ARGB.
    const int screen = DefaultScreen(d);
    const Visual* v = DefaultVisual(d, screen);
    const Masks m = int(depth) == DefaultDepth(d, screen) ? Masks{v->red_mask, v->green_mask, v->blue_mask} : Masks{};
    convert(image.get(), m, int(depth), false, out + size_t(inside.y - box.y) * stride + size_t(inside.x - box.x),
            stride);
    return true;
}

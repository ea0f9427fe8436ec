/*
 * Wraps one Xlib connection, either opened and owned or borrowed from a caller, and answers
 * questions about the session: whether an EWMH manager, any window manager or a compositor is
 * running, which foreign desktop window belongs to an icon manager, how windows stack and what
 * they show. Typed property reads all go through cardinals, and atom lists become names through
 * atomNames. Requests that steer the manager (activate, showDesktop, restackBelow) are client
 * messages sent to the root and flushed at once. The other methods act on windows directly, most
 * of them inside an XErrorTrap.
 */
#include "DesktopShell/X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "DesktopShell/XErrorTrap.h"
#include "Desktops/Desktops.h"

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

std::string lowerCase(std::string s) {
    // Passed through unsigned char so that bytes above 127 never reach tolower as negative values.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Icon managers by WM_CLASS, see-through or opaque; the first name we know decides.
std::optional<X11Session::ManagerKind> classify(const std::vector<std::string>& names) {
    // Names are tried in order, so with res_name before res_class the instance name decides when
    // both are known.
    for (const std::string& n : names)
        if (const desktops::Desktop* d = desktops::byWindow(n))
            return d->seeThrough ? X11Session::ManagerKind::transparent : X11Session::ManagerKind::opaque;
    return std::nullopt;
}

// One 8-bit channel of a true-colour pixel.
uint32_t channel(unsigned long pixel, unsigned long mask) {
    // A visual without this channel contributes 0.
    if (mask == 0) return 0;
    // Shifts the field down to bit 0, then rescales its maximum to 255 with rounding. Example: a
    // 5-bit mask 0xF800 gives shift 11 and max 31, and a field value of 16 becomes (16·255 + 15) /
    // 31 = 132.
    const unsigned long v = (pixel & mask) >> __builtin_ctzl(mask);
    const unsigned long max = mask >> __builtin_ctzl(mask);
    return max == 255 ? uint32_t(v) : uint32_t((v * 255 + max / 2) / max);
}

}  // namespace

std::unique_ptr<X11Session> X11Session::open(const std::string& name) {
    Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!d) return nullptr;
    // Owned: the destructor closes this connection.
    return std::unique_ptr<X11Session>(new X11Session(d, true));
}

std::unique_ptr<X11Session> X11Session::borrow(void* xdisplay) {
    if (!xdisplay) return nullptr;
    // Borrowed: the destructor leaves the display open for whoever owns it.
    return std::unique_ptr<X11Session>(new X11Session(xdisplay, false));
}

X11Session::~X11Session() {
    if (owned_) XCloseDisplay(dpy(display_));
}

X11Session::Window X11Session::root() const { return DefaultRootWindow(dpy(display_)); }
int X11Session::screen() const { return DefaultScreen(dpy(display_)); }
void X11Session::flush() const { XFlush(dpy(display_)); }
void X11Session::sync() const { XSync(dpy(display_), False); }

unsigned long X11Session::atom(const char* name) const { return XInternAtom(dpy(display_), name, False); }

std::vector<unsigned long> X11Session::cardinals(Window w, const char* property, const char* type) const {
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XErrorTrap trap(dpy(display_));
    // Only ATOM and WINDOW are recognised by name; any other type string reads as CARDINAL.
    const Atom want = std::strcmp(type, "ATOM") == 0 ? XA_ATOM : std::strcmp(type, "WINDOW") == 0 ? XA_WINDOW : XA_CARDINAL;
    if (XGetWindowProperty(dpy(display_), w, atom(property), 0, 1 << 16, False, want, &actual, &format, &count,
                           &after, &data) == Success &&
        data) {
        // Items are kept only when the stored type matches exactly, so a property of another type
        // yields an empty list, not misread values.
        if (actual == want && format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);  // format 32 is long-sized
            out.assign(longs, longs + count);
        }
        XFree(data);
    }
    return out;
}

bool X11Session::supports(const char* hint) const {
    // Without a live manager, a leftover _NET_SUPPORTED list is ignored.
    if (!hasWindowManager()) return false;
    const auto listed = cardinals(root(), "_NET_SUPPORTED", "ATOM");
    return std::find(listed.begin(), listed.end(), atom(hint)) != listed.end();
}

bool X11Session::hasWindowManager() const {
    const auto check = cardinals(root(), "_NET_SUPPORTING_WM_CHECK", "WINDOW");
    if (check.empty()) return false;
    // A stale property from a manager that has quit names a window that no longer exists.
    return cardinals(check[0], "_NET_SUPPORTING_WM_CHECK", "WINDOW") == check;
}

bool X11Session::hasAnyWindowManager() const {
    // The union of every client's event mask on the root tells without taking part in it.
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy(display_), root(), &a) && (a.all_event_masks & SubstructureRedirectMask)) return true;
    // Failing that, an owner of this screen's ICCCM WM_Sn selection also marks a running manager.
    const std::string selection = "WM_S" + std::to_string(screen());
    return XGetSelectionOwner(dpy(display_), atom(selection.c_str())) != None;
}

std::string X11Session::windowManagerName() const {
    // Empty unless the check-window test passes; the name is then read from the check window
    // itself.
    if (!hasWindowManager()) return {};
    const auto check = cardinals(root(), "_NET_SUPPORTING_WM_CHECK", "WINDOW");
    std::string out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XErrorTrap trap(dpy(display_));
    if (XGetWindowProperty(dpy(display_), check[0], atom("_NET_WM_NAME"), 0, 256, False, atom("UTF8_STRING"), &actual,
                           &format, &count, &after, &data) == Success &&
        data) {
        // Only 8-bit data is taken, as counted bytes; the UTF-8 text is returned unchanged, cut at
        // 1024 bytes.
        if (format == 8) out.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return out;
}

bool X11Session::hasCompositor() const {
    // A compositor owns the _NET_WM_CM_Sn selection for its screen.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screen());
    return XGetSelectionOwner(dpy(display_), atom(selection.c_str())) != None;
}

bool X11Session::isOverrideRedirect(Window w) const {
    XErrorTrap trap(dpy(display_));
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy(display_), w, &a) && a.override_redirect;
}

long X11Session::windowPid(Window w) const {
    const auto pid = cardinals(w, "_NET_WM_PID", "CARDINAL");
    // 0 when the window publishes no pid.
    return pid.empty() ? 0 : long(pid[0]);
}

std::vector<X11Session::Window> X11Session::stacking() const {
    // Bottom to top; empty when the root carries no such list.
    return cardinals(root(), "_NET_CLIENT_LIST_STACKING", "WINDOW");
}

static std::vector<std::string> atomNames(Display* d, const std::vector<unsigned long>& atoms) {
    std::vector<std::string> out;
    for (unsigned long a : atoms) {
        if (char* n = XGetAtomName(d, a)) {
            out.emplace_back(n);
            XFree(n);
        }
    }
    return out;
}

std::vector<std::string> X11Session::windowTypes(Window w) const {
    return atomNames(dpy(display_), cardinals(w, "_NET_WM_WINDOW_TYPE", "ATOM"));
}

std::vector<std::string> X11Session::windowStates(Window w) const {
    return atomNames(dpy(display_), cardinals(w, "_NET_WM_STATE", "ATOM"));
}

std::vector<std::string> X11Session::windowClass(Window w) const {
    std::vector<std::string> out;
    XClassHint hint{};
    XErrorTrap trap(dpy(display_));
    if (XGetClassHint(dpy(display_), w, &hint)) {
        // res_name goes first, then res_class, both lower-cased; a missing part is left out, so
        // the list holds zero, one or two names.
        if (hint.res_name) out.push_back(lowerCase(hint.res_name)), XFree(hint.res_name);
        if (hint.res_class) out.push_back(lowerCase(hint.res_class)), XFree(hint.res_class);
    }
    return out;
}

std::optional<X11Session::Manager> X11Session::findIconManager(const std::vector<Window>& ours) const {
    auto mine = [&](Window w) { return std::find(ours.begin(), ours.end(), w) != ours.end(); };
    // Managers that announce their desktop window on the root: all draw an opaque desktop.
    // Named by the program (Caja's window calls itself "desktop_window", as PCManFM's does).
    // A manager that was killed leaves its property behind, naming a window that is gone or whose id the
    // server has since handed to another client: only a desktop window of someone else's counts.
    for (const desktops::Desktop& d : desktops::all()) {
        // Only desktops that publish a root property and list a class take part; the first listed
        // class is reported as the manager's name.
        if (d.rootProperty.empty() || d.windowClasses.empty()) continue;
        const auto w = cardinals(root(), std::string(d.rootProperty).c_str(), "WINDOW");
        // An id of 0 or one of our own windows is skipped.
        if (w.empty() || w[0] == 0 || mine(w[0])) continue;
        const auto types = windowTypes(w[0]);
        // The named window must still be typed DESKTOP; an id that is gone or reused fails this
        // test and the search moves on.
        if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DESKTOP") != types.end())
            return Manager{w[0], ManagerKind::opaque, std::string(d.windowClasses.front())};
    }
    // Foreign desktop windows, topmost first.
    auto stack = stacking();
    // Holds the topmost large unknown desktop window, returned only if no recognised one turns up
    // further down the stack.
    std::optional<Manager> unknown;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (mine(*it)) continue;
        const auto types = windowTypes(*it);
        if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DESKTOP") == types.end()) continue;
        const auto names = windowClass(*it);
        // A recognised class decides at once, with res_name reported as the name.
        if (auto kind = classify(names)) return Manager{*it, *kind, names.empty() ? "" : names[0]};
        // A large desktop window we do not know may hide us: count it as opaque unless a known one
        // exists. Small ones are desktop widgets (system monitors, clocks), not icon managers.
        if (!unknown && coversMostOfAMonitor(*it))
            unknown = Manager{*it, ManagerKind::opaque, names.empty() ? "" : names[0]};
    }
    if (unknown) return unknown;
    // The desktop manager selection, held by a manager that may not have mapped its window yet.
    const std::string selection = "_NET_DESKTOP_MANAGER_S" + std::to_string(screen());
    const ::Window owner = XGetSelectionOwner(dpy(display_), atom(selection.c_str()));
    if (owner != None && !mine(owner)) {
        const auto names = windowClass(owner);
        // A manager found this way is reported with window 0; its kind falls back to opaque when
        // its class is unknown, and the selection name is used as its name when it has no class.
        return Manager{0, classify(names).value_or(ManagerKind::opaque), names.empty() ? selection : names[0]};
    }
    return std::nullopt;
}

std::vector<X11Session::Window> X11Session::managerWindows(const Manager& manager,
                                                           const std::vector<Window>& ours) const {
    std::vector<Window> out;
    if (manager.window) out.push_back(manager.window);
    const auto names = manager.window ? windowClass(manager.window) : std::vector<std::string>{};
    // A manager with window 0, or whose window has no class, yields at most its own window.
    if (names.empty()) return out;
    for (Window w : stacking()) {
        if (w == manager.window || std::find(ours.begin(), ours.end(), w) != ours.end()) continue;
        const auto types = windowTypes(w);
        if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DESKTOP") == types.end()) continue;
        // A window joins only when its lower-cased name and class both match exactly; matches
        // follow the manager's window in stacking order.
        if (windowClass(w) == names) out.push_back(w);
    }
    return out;
}

std::optional<X11Session::Area> X11Session::area(Window w) const {
    XErrorTrap trap(dpy(display_));
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy(display_), w, &a)) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = None;
    if (!XTranslateCoordinates(dpy(display_), w, root(), 0, 0, &x, &y, &child)) return std::nullopt;
    // Width and height come from the attributes and exclude the border; the origin is translated
    // to root coordinates.
    return Area{x, y, a.width, a.height};
}

X11Session::Window X11Session::topAt(int x, int y) const {
    XErrorTrap trap(dpy(display_));
    int cx = 0, cy = 0;
    ::Window child = None;
    // The server picks the child by input regions, as it does for a click.
    if (!XTranslateCoordinates(dpy(display_), root(), root(), x, y, &cx, &cy, &child)) return 0;
    // 0 (None) over bare root or when the translation fails.
    return child;
}

void X11Session::clearInputShape(Window w) const {
    XErrorTrap trap(dpy(display_));
    // Setting zero rectangles empties the input shape, so pointer events pass through the window
    // to whatever lies beneath.
    XShapeCombineRectangles(dpy(display_), w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

void X11Session::unmap(Window w) const {
    XErrorTrap trap(dpy(display_));
    XUnmapWindow(dpy(display_), w);
}

void X11Session::map(Window w) const {
    XErrorTrap trap(dpy(display_));
    XMapWindow(dpy(display_), w);
}

bool X11Session::showingDesktop() const {
    const auto v = cardinals(root(), "_NET_SHOWING_DESKTOP", "CARDINAL");
    return !v.empty() && v[0] != 0;
}

X11Session::Window X11Session::activeWindow() const {
    const auto v = cardinals(root(), "_NET_ACTIVE_WINDOW", "WINDOW");
    return v.empty() ? 0 : v[0];
}

void X11Session::activate(Window w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.send_event = True;
    e.xclient.display = dpy(display_);
    e.xclient.window = w;
    e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager
    // Sent to the root with both substructure masks, so the manager selecting substructure
    // redirect there receives it.
    XSendEvent(dpy(display_), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy(display_));
}

void X11Session::showDesktop(bool show) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.send_event = True;
    e.xclient.display = dpy(display_);
    e.xclient.window = root();
    e.xclient.message_type = atom("_NET_SHOWING_DESKTOP");
    e.xclient.format = 32;
    // 1 asks the manager to show the desktop, 0 to leave that mode.
    e.xclient.data.l[0] = show ? 1 : 0;
    XSendEvent(dpy(display_), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy(display_));
}

bool X11Session::isMapped(Window w) const {
    XErrorTrap trap(dpy(display_));
    XWindowAttributes a{};
    // Unviewable windows (mapped under an unmapped ancestor) also count; only IsUnmapped gives
    // false.
    return XGetWindowAttributes(dpy(display_), w, &a) && a.map_state != IsUnmapped;
}

void X11Session::restackBelow(Window w, Window sibling) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.serial = 0;
    e.xclient.send_event = True;
    e.xclient.display = dpy(display_);
    e.xclient.window = w;
    e.xclient.message_type = atom("_NET_RESTACK_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: the request is honoured as asked
    e.xclient.data.l[1] = long(sibling);
    // Below asks for w directly under sibling in the manager's stack.
    e.xclient.data.l[2] = Below;
    XSendEvent(dpy(display_), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy(display_));
}

bool X11Session::areLowest(const std::vector<Window>& ws) const {
    std::vector<Window> tops;
    // Each window is replaced by its top-level ancestor, so the comparison is with the root's own
    // children.
    for (Window w : ws) tops.push_back(topLevel(w));
    XErrorTrap trap(dpy(display_));
    ::Window r = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    // When the tree cannot be read, the answer is true.
    if (!XQueryTree(dpy(display_), root(), &r, &parent, &kids, &n)) return true;
    bool lowest = true;
    size_t seen = 0;
    // Unmapped children are skipped, and each mapped child met before every top is seen must be
    // one of them. Example: tops {A, B} with root children bottom-up [U unmapped, A, B, C] gives
    // true, while [A, C, B] gives false at C; an empty list gives true.
    for (unsigned i = 0; i < n && seen < tops.size(); ++i) {  // bottom to top
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy(display_), kids[i], &a) || a.map_state == IsUnmapped) continue;
        if (std::find(tops.begin(), tops.end(), kids[i]) == tops.end()) {
            lowest = false;
            break;
        }
        ++seen;
    }
    if (kids) XFree(kids);
    return lowest;
}

void X11Session::lower(Window w) const {
    XErrorTrap trap(dpy(display_));
    XLowerWindow(dpy(display_), w);
}

bool X11Session::isLowest(Window w) const {
    const Window top = topLevel(w);
    XErrorTrap trap(dpy(display_));
    ::Window r = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy(display_), root(), &r, &parent, &kids, &n)) return true;
    bool lowest = true;
    for (unsigned i = 0; i < n; ++i) {  // bottom to top
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy(display_), kids[i], &a) || a.map_state == IsUnmapped) continue;
        // Only the lowest mapped child of root is examined; with no mapped child at all the answer
        // stays true.
        lowest = kids[i] == top;
        break;
    }
    if (kids) XFree(kids);
    return lowest;
}

bool X11Session::coversMostOfAMonitor(Window w) const {
    XErrorTrap trap(dpy(display_));
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy(display_), w, &a)) return false;
    // Monitors split the screen, so a desktop window per monitor may be a fraction of it.
    const int sw = DisplayWidth(dpy(display_), screen()), sh = DisplayHeight(dpy(display_), screen());
    // Needs at least 640×480 and at least a quarter of the screen width and half its height.
    // Example: on a 3840×1080 screen, a 1920×1080 window passes the 960 and 540 bars, while a
    // 600×400 clock fails the floor.
    return a.width >= 640 && a.height >= 480 && (a.width >= sw / 4 && a.height >= sh / 2);
}

X11Session::Window X11Session::topLevel(Window w) const {
    XErrorTrap trap(dpy(display_));
    ::Window r = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    ::Window current = w;
    // Climbs parents until the parent is the root, giving the window the root stacks directly; a
    // failed first query returns w itself.
    while (XQueryTree(dpy(display_), current, &r, &parent, &kids, &n)) {
        // Only the parent is needed, so each child list is freed at once.
        if (kids) XFree(kids);
        if (parent == r || parent == 0) return current;
        current = parent;
    }
    return w;
}

cg::ImageRef X11Session::capture(Window w, int x, int y, int width, int height) const {
    if (width <= 0 || height <= 0) return nullptr;
    XErrorTrap trap(dpy(display_));
    // x and y are relative to w; all planes in Z format, so each pixel reads as one value.
    XImage* img = XGetImage(dpy(display_), w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return nullptr;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(img, col, row);
            const uint32_t r = channel(p, img->red_mask), g = channel(p, img->green_mask), b = channel(p, img->blue_mask);
            // Every pixel becomes opaque ARGB32, stored row-major without padding.
            pixels[size_t(row) * size_t(width) + size_t(col)] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    XDestroyImage(img);
    return cg::Image::fromARGB32(width, height, std::move(pixels));
}

X11Session::Window X11Session::createWindow(const std::string& wmClass, const std::string& type, int x, int y,
                                            int width, int height) const {
    Display* d = dpy(display_);
    // Border width 0 and black border and background, as a direct child of the root.
    const ::Window w = XCreateSimpleWindow(d, root(), x, y, unsigned(width), unsigned(height), 0, 0, 0);
    std::string name = wmClass;
    // One string serves as both res_name and res_class; name is a mutable copy because XClassHint
    // holds non-const pointers.
    XClassHint hint{name.data(), name.data()};
    XSetClassHint(d, w, &hint);
    const Atom t = atom(type.c_str());
    // The type is set before mapping, so the manager sees it when it first handles the window.
    XChangeProperty(d, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&t), 1);
    XMapWindow(d, w);
    XFlush(d);
    return w;
}

void X11Session::destroyWindow(Window w) const {
    XErrorTrap trap(dpy(display_));
    XDestroyWindow(dpy(display_), w);
}

void X11Session::setRootWindowProperty(const std::string& property, Window w) const {
    const ::Window id = w;
    XChangeProperty(dpy(display_), root(), atom(property.c_str()), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&id), 1);
    // Synced rather than flushed, so the property is on the server when the call returns.
    XSync(dpy(display_), False);
}

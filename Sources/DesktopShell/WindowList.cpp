/*
 * Lists the windows visible on the current workspace, each with a stacking level, bounds and an
 * optional opacity, and finds the window under a root point. onScreen walks the manager's stacking
 * list top first, or the root's children when no EWMH manager is announced, filters by workspace
 * and passes each window to describe. at asks the server which top-level window lies under a
 * point, digs down to the client with clientOf, and describes that client using the frame's
 * override-redirect flag. Every property read goes through the anonymous helpers over the one
 * connection held in display_.
 */
#include "DesktopShell/WindowList.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

#include "DesktopShell/XErrorTrap.h"

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// The 32-bit items of a property (CARDINAL, ATOM, WINDOW); Xlib hands them over as longs.
std::vector<unsigned long> items(Display* d, Window w, const char* property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // Reads at most 1024 items from offset 0 and leaves the property in place; anything but 32-bit
    // data leaves the result empty.
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1024, False, type, &actual, &format, &n, &rest,
                           &data) == Success &&
        data && format == 32) {
        // Format-32 data arrives as one C long per item, even where long is 64 bits, so unsigned
        // long is the matching width.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + n);
    }
    // Freed on every path, including a read whose format was rejected.
    if (data) XFree(data);
    return out;
}

std::vector<std::string> atomNames(Display* d, Window w, const char* property) {
    std::vector<std::string> out;
    for (unsigned long a : items(d, w, property, XA_ATOM)) {
        // Atoms the server cannot name come back null and are dropped, so the result may be
        // shorter than the property.
        char* name = XGetAtomName(d, Atom(a));
        if (name) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

bool isDesktopSurface(Display* d, Window w) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    bool yes = false;
    // Only an 8-bit STRING role is compared, as counted bytes rather than up to a terminator.
    if (XGetWindowProperty(d, w, XInternAtom(d, "WM_WINDOW_ROLE", False), 0, 64, False, XA_STRING, &actual, &format,
                           &n, &rest, &data) == Success &&
        data && format == 8)
        yes = std::string(reinterpret_cast<const char*>(data), n) == WindowList::desktopRole;
    if (data) XFree(data);
    return yes;
}

bool has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::unique_ptr<WindowList> WindowList::open(const std::string& name) {
    Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!d) return nullptr;
    return std::unique_ptr<WindowList>(new WindowList(d));
}

WindowList::~WindowList() { XCloseDisplay(dpy(display_)); }

int64_t WindowList::level(const std::vector<std::string>& types, const std::vector<std::string>& states,
                          bool overrideRedirect) {
    // Checks run from highest precedence down: a window typed both DESKTOP and DOCK ranks as
    // desktop, and a popup type outranks the ABOVE state. Example: no types with override-redirect
    // set gives popUpLevel (101); state ABOVE on a plain window gives aboveLevel (3).
    if (has(types, "_NET_WM_WINDOW_TYPE_DESKTOP")) return desktopLevel;
    if (has(types, "_NET_WM_WINDOW_TYPE_DOCK")) return dockLevel;
    for (const char* popup : {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                              "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                              "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"})
        if (has(types, popup)) return popUpLevel;
    // A window that says nothing of itself and bypasses the manager is a menu or a popup.
    if (types.empty() && overrideRedirect) return popUpLevel;
    if (has(states, "_NET_WM_STATE_ABOVE")) return aboveLevel;
    return normalLevel;
}

std::optional<WindowList::Entry> WindowList::describe(unsigned long client, unsigned long frame) const {
    Display* d = dpy(display_);
    XWindowAttributes a{};
    // Unmapped windows, windows with an unmapped ancestor and input-only windows are dropped.
    if (!XGetWindowAttributes(d, client, &a) || a.map_state != IsViewable || a.c_class == InputOnly) return std::nullopt;
    // The frame's attributes only supply override_redirect; when frame and client are the same
    // window, the client's copy serves.
    XWindowAttributes f = a;
    if (frame != client && !XGetWindowAttributes(d, frame, &f)) return std::nullopt;
    const auto states = atomNames(d, client, "_NET_WM_STATE");
    if (has(states, "_NET_WM_STATE_HIDDEN")) return std::nullopt;
    Entry e;
    e.window = client;
    e.level = level(atomNames(d, client, "_NET_WM_WINDOW_TYPE"), states, f.override_redirect);
    // Our own scene lifted above an opaque icon manager is the desktop, whatever its window type.
    if (isDesktopSurface(d, client)) e.level = desktopLevel;
    int x = 0, y = 0;
    Window child = None;
    // The origin is the client's, not the frame's, and width and height below are the client's
    // too, so the manager's decorations are not included.
    if (!XTranslateCoordinates(d, client, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
    e.x = x;
    e.y = y;
    e.width = a.width;
    e.height = a.height;
    // Client-side decorations draw their shadows inside the window: those margins cover nothing.
    const auto extents = items(d, client, "_GTK_FRAME_EXTENTS", XA_CARDINAL);
    // Extents are left, right, top, bottom. Example: an 800×600 window with extents 10, 10, 5, 15
    // moves by (10, 5) and shrinks to 780×580; extents wider than the window clamp the size to 0.
    if (extents.size() == 4) {
        e.x += int(extents[0]);
        e.y += int(extents[2]);
        e.width = std::max(0, e.width - int(extents[0] + extents[1]));
        e.height = std::max(0, e.height - int(extents[2] + extents[3]));
    }
    const auto opacity = items(d, client, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
    // Only the low 32 bits carry the value, scaled so that 0xFFFFFFFF is fully opaque and
    // 0x7FFFFFFF gives about 0.5.
    if (!opacity.empty()) e.opacity = double(opacity[0] & 0xFFFFFFFFul) / 4294967295.0;
    return e;
}

std::vector<WindowList::Entry> WindowList::onScreen() const {
    Display* d = dpy(display_);
    const Window root = DefaultRootWindow(d);
    XErrorTrap trap(d);
    // An empty stacking list is a manager with no clients, not the lack of a manager.
    const bool managed = !items(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
    std::vector<unsigned long> stack;
    if (managed) stack = items(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (!managed) {
        Window r = None, parent = None, *children = nullptr;
        unsigned n = 0;
        // XQueryTree lists the root's children bottom to top, the same order as the stacking list,
        // so the reverse walk below serves both.
        if (XQueryTree(d, root, &r, &parent, &children, &n) && children) stack.assign(children, children + n);
        if (children) XFree(children);
    }
    const auto current = items(d, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    std::vector<Entry> out;
    // Both lists run bottom to top.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Window w = Window(*it);
        // Workspace filtering applies only when a manager reports a current desktop; windows
        // without _NET_WM_DESKTOP are kept.
        if (managed && !current.empty()) {
            const auto desktop = items(d, w, "_NET_WM_DESKTOP", XA_CARDINAL);
            const bool sticky = !desktop.empty() && (desktop[0] & 0xFFFFFFFFul) == 0xFFFFFFFFul;
            if (!desktop.empty() && !sticky && desktop[0] != current[0]) continue;
        }
        // Windows for which describe returns nothing are skipped; out keeps the top-first order.
        if (auto e = describe(w, w)) out.push_back(*e);
    }
    return out;
}

unsigned long WindowList::clientOf(unsigned long frame, int depth) const {
    Display* d = dpy(display_);
    // The first window carrying WM_STATE, of any type, is taken as the client.
    if (!items(d, frame, "WM_STATE", AnyPropertyType).empty()) return frame;
    // At depth 0 only the window itself is checked, so clientOf(top, 3) looks at most three levels
    // below top.
    if (depth == 0) return 0;
    Window r = None, parent = None, *children = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (XQueryTree(d, frame, &r, &parent, &children, &n) && children)
        for (unsigned i = n; i-- > 0 && !found;) found = clientOf(children[i], depth - 1);
    if (children) XFree(children);
    return found;
}

std::optional<WindowList::Entry> WindowList::at(int x, int y) const {
    Display* d = dpy(display_);
    const Window root = DefaultRootWindow(d);
    XErrorTrap trap(d);
    int cx = 0, cy = 0;
    Window top = None;
    // Translating root to root yields the root child under the point, or None over bare root.
    if (!XTranslateCoordinates(d, root, root, x, y, &cx, &cy, &top) || top == None) return std::nullopt;
    // The manager's frame holds the client, whose type says what it is.
    unsigned long client = clientOf(top, 3);
    if (!client) client = top;
    if (auto e = describe(client, top)) return e;
    // A window we cannot read is still a window: count it as an ordinary one.
    Entry e;
    e.window = top;
    return e;
}

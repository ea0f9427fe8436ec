#pragma once
// Another client's window read as the X server keeps it: the icon manager's desktop window, which our
// own window covers while its icons are drawn over the live scene. The window is redirected
// (automatically, so the server keeps drawing it where nothing covers it, and harmless where a
// compositing manager redirects it already), its pixmap named again after each map and resize, and
// XDamage says which parts changed: icons moved or selected, a rubber band, a label edited.
// The root window's background pixmap (where a manager sets one) is read here too.
// A connection of its own, watched by the GLib main loop; main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ManagerPixels {
public:
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;  // pixels, y down
        bool operator==(const Box&) const = default;
    };

    // Watches `window` on `display` (DISPLAY when empty). `damaged` runs on the main loop when some of
    // the window changed, was resized, unmapped or destroyed (at most once per turn of the loop; the
    // caller reads takeDamage() then). Nothing, with the reason in `why`, when the server lacks
    // Composite or Damage or the window does not exist.
    static std::unique_ptr<ManagerPixels> open(unsigned long window, std::function<void()> damaged, std::string& why,
                                               const std::string& display = {});
    ~ManagerPixels();
    ManagerPixels(const ManagerPixels&) = delete;
    ManagerPixels& operator=(const ManagerPixels&) = delete;

    unsigned long window() const;
    // Whether the window still exists and is mapped.
    bool alive() const;
    // Its place on the root window (pixels) and its depth (24, or 32 for a window with alpha).
    Box geometry() const;
    int depth() const;
    // The parts changed since the last call, in window pixels, merged; the whole window after it was
    // mapped or resized (and on the first call).
    std::vector<Box> takeDamage();
    // Copies `box` (window pixels) of the window's pixmap into `out` (native-endian ARGB32, `stride` in
    // pixels; premultiplied with its alpha for a 32-bit window, alpha 0xFF otherwise). Only the part of
    // `box` inside the window is written, at its place in `out`. False when it cannot be read (the
    // window went away or is unmapped); `out` is then untouched.
    bool read(Box box, uint32_t* out, size_t stride);

    // The root window's background pixmap (_XROOTPMAP_ID, else ESETROOT_PMAP_ID) as an id, 0 when none.
    static unsigned long rootPixmap(void* xdisplay);
    // Copies `box` (root pixels) of the root's background pixmap into `out` (opaque ARGB32; only the part
    // inside the pixmap); false when there is none or it cannot be read.
    static bool readRootPixmap(void* xdisplay, Box box, uint32_t* out, size_t stride);

    struct State;

private:
    explicit ManagerPixels(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

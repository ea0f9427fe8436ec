#pragma once
// Puts frames straight onto a Wayland surface from a few shared-memory buffers made once: a buffer
// the compositor has let go is brought up to date by copying only what it lacks, the damage goes out
// as a few rectangles, and a frame is committed only once the compositor has shown the last one. GTK's
// own repaint takes a fresh buffer for every frame, copies the whole last frame into it and sends
// every damaged rectangle apart; this does none of that. make() gives nothing where GDK is not on
// Wayland or the compositor offers no shared memory, and the caller keeps drawing through GTK.

#include "DesktopShell/ShmPresenter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct _GdkWindow;
struct wl_surface;

namespace wlshm {

using Box = ShmPresenter::Box;

// Merges `boxes` (non-empty ones) into at most `most` boxes that cover all of them, each step joining
// the pair whose bounding box adds the least area; pairs that add no more than `slack` pixels are
// joined even below `most` (a rectangle costs the compositor about as much as that many pixels).
void merge(std::vector<Box>& boxes, size_t most, long long slack = 0);

// The region `boxes` cover kept as compositors keep damage (pixman's regions): cut at every top and
// bottom edge into bands, each a row of disjoint spans (touching ones joined), a band joined to the
// one above it when it touches it with the same spans. How many rectangles that takes, and its area.
struct Bands {
    size_t rectangles = 0;
    long long area = 0;
};
Bands bands(std::span<const Box> boxes);

// The damage each commit sends, shaped for compositors that repaint from a swap chain: they repaint
// what changed since the buffer they draw into was last shown, the union of the damage of the last
// two or three commits, and once that union takes more than 20 rectangles its bounding box instead
// (wlroots, hence sway, labwc, Hyprland...). Scattered movers then cost a repaint of most of the
// screen every frame, however few rectangles one commit sends. So boxes are grown to whole tiles,
// which keeps the damage of consecutive frames of slow movers on the same edges, and joined, two at
// a time, where that adds least area for the rectangles it saves, until the union with what the last
// commits sent fits that budget.
class DamageShaper {
public:
    static constexpr int kTile = 16;
    static constexpr size_t kBudget = 20;      // rectangles the compositor repaints apart
    static constexpr size_t kHistory = 2;      // earlier commits whose damage it may repaint again
    static constexpr size_t kCandidates = 6;   // joins weighed per step, those adding least bounding area

    DamageShaper(int width, int height) : width_(width), height_(height) {}
    // `boxes` (what the screen lacks of the frame to commit) become the damage to send with it,
    // which covers them; remembered as sent.
    void shape(std::vector<Box>& boxes);

private:
    // The most rectangles the compositor's union takes, whichever of the last commits it adds.
    size_t worst(std::span<const Box> boxes);
    int width_, height_;
    std::vector<Box> sent_[kHistory];
    std::vector<Box> all_, trial_, best_;
};

// Whether a compositor, told by the globals it offers, may fold damage of more than 20 rectangles into
// their bounding box (wlroots' rule: sway, labwc, Hyprland...), so that DamageShaper is needed. Those
// known to keep damage as the region it is (mutter by gtk_shell1, Weston by its weston_ globals) get it
// as fine as it is; any other is taken to have the budget. (sway offers KDE's org_kde_kwin_ globals
// too, so they tell nothing.)
bool keepsSmallDamageBudget(std::span<const std::string> globals);

// What each of a few buffers lacks of the latest frame, and what the screen lacks: the screen is one
// more "buffer" here, brought up to date by each commit.
class BufferRing {
public:
    // A buffer the compositor holds for long gathers the damage of many frames: kept to a few boxes,
    // copied with a little more than it needs. What the screen lacks is the damage the next commit
    // sends: kept finer, for compositors that repaint just that.
    static constexpr size_t kKept = 16, kSent = 256;

    BufferRing(size_t buffers, int width, int height);

    size_t size() const { return busy_.size(); }
    // The latest frame changed in `boxes` (frame pixels, y down; clipped here).
    void changed(std::span<const Box> boxes);
    // Everything changed (a fade step, a repaint by someone else).
    void changedAll();
    // A buffer the compositor does not hold, the one lacking least of the latest frame; -1 when every
    // one is held.
    int pick() const;
    // What buffer `i` lacks of the latest frame.
    const std::vector<Box>& stale(size_t i) const { return stale_[i]; }
    // What the screen lacks: the damage the next commit sends.
    const std::vector<Box>& damage() const { return stale_.back(); }
    // Buffer `i` was brought up to date and committed: the compositor holds it, the screen shows it.
    void committed(size_t i);
    // The compositor let buffer `i` go.
    void released(size_t i) { busy_[i] = false; }
    bool held(size_t i) const { return busy_[i]; }

private:
    void add(std::vector<Box>& to, std::span<const Box> boxes, size_t kept);
    int width_, height_;
    std::vector<std::vector<Box>> stale_;  // per buffer, and last the screen
    std::vector<bool> busy_;
};

// Sends `damage` (buffer pixels) for the next commit of `surface`: as buffer pixels where the surface takes
// them (version 4 on), else as surface points at `scale`, grown to whole ones.
void sendDamage(wl_surface* surface, std::span<const Box> damage, int scale);

}  // namespace wlshm

class WaylandPresenter {
public:
    // For `window` (a GDK Wayland window whose surface GTK has committed once) showing a frame of
    // width × height pixels at an integer buffer scale.
    static std::unique_ptr<WaylandPresenter> make(_GdkWindow* window, int width, int height, int scale);
    ~WaylandPresenter();
    WaylandPresenter(const WaylandPresenter&) = delete;
    WaylandPresenter& operator=(const WaylandPresenter&) = delete;

    // The frame (native-endian ARGB32 rows, top first, opaque), which must stay valid and current
    // until the next call: it changed in `boxes` and is shown at `alpha` over black. Committed now,
    // or as soon as the compositor has shown the last frame and let a buffer go.
    void present(const uint8_t* pixels, size_t bytesPerRow, std::span<const wlshm::Box> boxes, double alpha);
    // Someone else (GTK) drew the surface: the next commit damages all of it.
    void repainted();
    // Whether the window still has the surface this presenter was made for.
    bool current() const;

private:
    WaylandPresenter() = default;
    struct State;
    std::unique_ptr<State> s_;
};

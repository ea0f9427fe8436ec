#pragma once
// One desktop window on one monitor: an undecorated GTK window with the DESKTOP type hint, sticky,
// kept below, out of the taskbar and pager, letting clicks through. It shows a DesktopWindow's
// tree through a FrameCompositor and paces its frames by the running animations: their preferred
// rate (capped at 30, or 15 in power-saver), a one-shot timer for an animation that starts later,
// and no timer at all when nothing moves.

#include "DesktopShell/FrameCompositor.h"
#include "DesktopShell/IconOverlay.h"
#include "DesktopWindow/DesktopWindow.h"

#include <cstdint>
#include <functional>
#include <memory>

struct _GdkScreen;
struct _GtkWidget;

class DesktopSurface {
public:
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;  // GDK points, global
        int scale = 1;
    };

    // Paints `window` (which must outlive the surface); `lowPower` caps the frame rate at 15 when true.
    DesktopSurface(Geometry geometry, DesktopWindow& window, std::unique_ptr<FrameCompositor> compositor,
                   std::function<bool()> lowPower);
    ~DesktopSurface();
    DesktopSurface(const DesktopSurface&) = delete;
    DesktopSurface& operator=(const DesktopSurface&) = delete;

    const Geometry& geometry() const { return geometry_; }
    // The X window of the GTK window (0 until it is shown with the first scene, and on Wayland).
    unsigned long xwindow() const;
    bool mapped() const { return mapped_; }
    // Redraws soon: the tree changed outside its animations.
    void requestFrame();
    // Redraws now, and presents what changed before returning (the lifted icons changed): the next frame
    // is then paced from this one.
    void frameNow();
    // Hides the window (still-picture mode) or shows it again; a hidden surface draws nothing.
    void setSuppressed(bool suppressed);
    // A surface whose frames go elsewhere (the desktop shell's wallpaper plugin): its window never maps,
    // and it draws as a mapped one does.
    void setHeadless(bool headless) { headless_ = headless; }
    // Makes the window one the window manager leaves alone (for managers that know nothing of
    // desktop windows and would frame it), or a managed one again. A mapped window is mapped anew.
    void setOverrideRedirect(bool overrideRedirect);
    bool overrideRedirect() const { return overrideRedirect_; }
    // Makes the window one that lies above an opaque icon manager's desktop window and below every
    // other window (an ordinary full-screen window kept below, never focused), whose icons it draws from
    // `overlay` over the scene; or, with false, a desktop window again. A mapped window is mapped anew.
    void setLifted(bool lifted);
    bool lifted() const { return lifted_; }
    // Unmaps a mapped window to map it again at the next frame, placed as when it first mapped (what kind
    // of window it is changes only so, and a full-screen state asked for later is not honoured alike).
    void mapAnew();
    // A desktop window beneath a see-through icon manager's is not kept below: mutter 48 puts a window
    // kept below in a layer above every desktop window, the manager's too. Applies at once when mapped.
    void setUnderManager(bool under);
    bool keptBelow() const { return lifted_ || !underManager_; }
    // The icons drawn over every frame (nullptr: none).
    void setOverlay(std::shared_ptr<IconOverlay> overlay);
    // The GTK window, for a shell that places it itself (a Wayland layer) before it is first shown.
    _GtkWidget* gtkWindow() const { return gtkWindow_; }
    // Whether clicks pass through to what lies beneath (X11: the icon manager, the root) or come to
    // the window (a Wayland background layer, where nothing lies beneath).
    void setClicksThrough(bool through) { clicksThrough_ = through; }
    // Called once the window is on screen (the shell stacks it then).
    void setMapHandler(std::function<void()> handler) { mapHandler_ = std::move(handler); }
    // Called with false when the window becomes fully covered, with true when some of it shows again.
    // Compositing window managers never report a window covered.
    void setVisibilityHandler(std::function<void(bool)> handler) { visibilityHandler_ = std::move(handler); }

    const FrameCompositor& compositor() const { return *compositor_; }
    // Whether a frame timer or a pending frame exists now.
    bool timerArmed() const { return timer_ != 0 || idle_ != 0; }
    uint64_t wakeups() const { return wakeups_; }

private:
    // The most of the window's fade-in that one frame may take: steps of a fade drawn late come later.
    static constexpr double kLongestFadeStep = 0.1;

    void frame();
    // snap: the tree as just composited at `now`, or nullptr (the surface walks the tree itself).
    void schedule(double now, const ca::Snapshot* snap);
    void cancel();
    void map();

    Geometry geometry_;
    DesktopWindow& window_;
    std::unique_ptr<FrameCompositor> compositor_;
    std::function<bool()> lowPower_;
    std::function<void()> mapHandler_;
    std::function<void(bool)> visibilityHandler_;
    _GtkWidget* gtkWindow_ = nullptr;
    _GdkScreen* screen_ = nullptr;  // the window's, asked every frame whether it is composited
    unsigned timer_ = 0, idle_ = 0;
    double opacity_ = 1;  // the window's opacity as last given to GDK
    bool mapped_ = false, suppressed_ = false, overrideRedirect_ = false, clicksThrough_ = true, lifted_ = false,
         underManager_ = false, headless_ = false;
    double lastFrame_ = -1;
    uint64_t wakeups_ = 0;
};

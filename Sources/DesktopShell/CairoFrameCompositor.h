#pragma once
// The Cairo back end: the tree is composited by ca into a bitmap in memory, damage-limited. On X11,
// where the server shares memory with us, that bitmap is the window's shared image and the damaged
// parts go straight to the window from it (not while the window fades from black); on Wayland they
// are copied into the compositor's buffers (fades included); otherwise, and for exposes, GTK repaints
// them from the bitmap.

#include "DesktopShell/FrameCompositor.h"
#include "DesktopShell/IconOverlay.h"
#include "DesktopShell/ShmPresenter.h"
#include "DesktopShell/WaylandPresenter.h"

#include "FrameFeed/FrameFeed.h"

#include "Animation/Compositor.h"
#include "Animation/Damage.h"
#include "Animation/Snapshot.h"
#include "Graphics/Context.h"

#include <memory>
#include <vector>

struct _cairo;
struct _cairo_surface;

class CairoFrameCompositor : public FrameCompositor {
public:
    // A frame of width × height points at an integer scale (GDK's scale factor).
    CairoFrameCompositor(int width, int height, int scale);
    // Device pixels a layer may stand off its exact place before it is drawn again (see
    // ca::Snapshot::setMotionTolerance).
    static constexpr double kMotionTolerance = 0.25;
    // Rows of the picture handed to the window system at a time when GTK draws the window (see onDraw).
    static constexpr int kStripRows = 64;
    // Strips sent before waiting for the X server to have read them.
    static constexpr int kStripsInFlight = 4;
    ~CairoFrameCompositor() override;
    CairoFrameCompositor(const CairoFrameCompositor&) = delete;
    CairoFrameCompositor& operator=(const CairoFrameCompositor&) = delete;

    _GtkWidget* widget() override { return area_; }
    bool update(const ca::Layer& root, double mediaTime, double alpha) override;
    void invalidate() override { full_ = true; }
    void setOverlay(std::shared_ptr<IconOverlay> overlay) override;
    cg::ImageRef frame() const override;
    // Hands each frame's changed parts to the desktop shell's wallpaper plugin instead of a window: the
    // widget is then never shown.
    void setFeed(std::unique_ptr<framefeed::Writer> feed) { feed_ = std::move(feed), full_ = true; }
    const ca::Snapshot* lastSnapshot() const override { return &now_; }
    const Stats& stats() const override { return stats_; }

private:
    static int onDraw(_GtkWidget* widget, _cairo* cr, void* self);
    void queue(const cg::Rect& deviceRect);
    // Makes the presenter for the window the widget is on now, once per window, and moves the backing
    // into its shared image, or out of the last one, carrying the frame over unless `whole` (the next
    // one covers everything).
    void followWindow(bool whole);
    // Makes the backing over `pixels` (the shared image), or over memory of its own (nullptr); false
    // when it cannot be made, and the backing stays.
    bool moveBacking(uint8_t* pixels, bool whole);
    void dropBacking();
    // false: GTK has to repaint. `fading`: the window's opacity changed since the last frame.
    bool presentDirectly(bool fading);
    void drawOverlay();

    int width_, height_, scale_;
    int pixelWidth_, pixelHeight_;
    // Made for the first frame: in shm_'s image when the window has one by then, so that a bitmap of
    // our own is not made only to be dropped.
    std::unique_ptr<cg::Context> backing_;
    bool shared_ = false;  // backing_ is shm_'s image
    _cairo_surface* surface_ = nullptr;  // the backing bitmap's pixels, for the draw handler
    _GtkWidget* area_ = nullptr;
    ca::Compositor compositor_;
    ca::Snapshot now_;  // the last capture, and the entries of the one before (what damage compares)
    ca::Damage damage_;
    std::vector<cg::Rect> rects_;
    bool full_ = true;
    double alpha_ = -1;  // opacity of the picture on screen
    Stats stats_;
    std::unique_ptr<framefeed::Writer> feed_;
    std::vector<framefeed::Box> feedBoxes_;
    std::unique_ptr<ShmPresenter> shm_;
    std::unique_ptr<WaylandPresenter> wayland_;
    void* shmWindow_ = nullptr;  // the GdkWindow shm_ or wayland_ was made for (tried once per window)
    void* drawnWindow_ = nullptr;  // the GdkWindow GTK last drew: on Wayland, its surface is configured
    std::vector<ShmPresenter::Box> boxes_;
    std::shared_ptr<IconOverlay> overlay_;
    // The damage as boxes of window pixels, the edges of its bands and the spans of one band: the
    // overlay is drawn once over each damaged pixel, however the rectangles overlap.
    std::vector<IconOverlay::Box> damageBoxes_;
    std::vector<int> bandEdges_;
    std::vector<std::pair<int, int>> spans_;
};

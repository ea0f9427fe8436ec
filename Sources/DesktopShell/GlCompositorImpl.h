#pragma once
// The GL compositor's state and its frame: the parts (context, textures, batches) put together, the
// widget, and the walk of the tree that turns a snapshot into batches (GlTreeWalk.cpp).

#include "DesktopShell/CairoFrameCompositor.h"
#include "DesktopShell/GlBatcher.h"
#include "DesktopShell/GlContext.h"
#include "DesktopShell/GlFrameCompositor.h"
#include "DesktopShell/GlFrameState.h"
#include "DesktopShell/GlTextureStore.h"
#include "DesktopShell/IconOverlay.h"

#include "Animation/Snapshot.h"

#include <gtk/gtk.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

struct GlFrameCompositor::Impl : glc::FrameState, glc::Context, glc::TextureStore, glc::Batcher {
    using Texture = glc::Texture;
    using Target = glc::Target;
    using Sampling = glc::Sampling;

    Impl() : TextureStore(static_cast<FrameState&>(*this)), Batcher(static_cast<FrameState&>(*this)) {}

    struct Effect {
        double alpha = 1;
        cg::BlendMode blend = cg::BlendMode::normal;
        const ca::Snapshot::Entry* shadow = nullptr;  // the entry whose content shadow applies
        bool trivial() const { return alpha == 1 && blend == cg::BlendMode::normal && !shadow; }
    };

    int width = 1, height = 1, scale = 1;
    int pw = 1, ph = 1;  // device pixels
    Target main;
    // The window's own back buffer, where frames for the window are drawn: drawing them into `main` and
    // copying that over would cost the driver a second pass and the GPU a full-screen copy a frame.
    // Its pixels are gone after each swap, so a frame shown again (an expose, a step of the fade) is
    // drawn again, and frame() draws into `main`.
    Target window;
    bool windowDrawn = false;  // the window's back buffer holds a frame not shown yet
    bool mainStale = false;    // the last frame went to the window, not into `main`
    std::vector<Target> groupPool;  // one per nesting depth

    GtkWidget* box = nullptr;   // what the surface packs: holds the GL area, or the Cairo one after a fallback
    GtkWidget* area = nullptr;
    unsigned pendingFallback = 0;  // an idle source that hands the window to Cairo
    unsigned pendingFrame = 0;     // a timer that shows a frame which waited for the target
    unsigned framePolls = 0;       // how often it found the target not ready yet
    std::unique_ptr<CairoFrameCompositor> cairo;

    cg::Transform userToDevice;
    ca::Snapshot now;  // the last capture, and the entries of the one before
    std::vector<cg::Rect> rects;  // what to redraw: nothing or the whole frame
    const ca::Snapshot* snap = nullptr;
    bool full = true;
    double alpha = -1;
    bool drawn = false;  // a frame has been drawn (into the window or the frame texture)
    bool swapped = false;  // a frame has been swapped onto the window
    Stats stats;
    bool warnedGroupShadow = false;
    // The icon overlay and its texture: uploaded whole when stale (a new overlay, a new context), else
    // in the boxes that changed since the last frame.
    std::shared_ptr<IconOverlay> overlay;
    Texture overlayTex;
    bool overlayStale = true;
    std::vector<IconOverlay::Box> overlayBoxes;

    bool init(const Options& options, std::string& why, std::string& renderer);
    void releaseGl();
    ~Impl();
    void makeWidget();
    void realized(GtkWidget* w);
    void attachLate();
    void waitForTarget(unsigned interval = 16);
    void fallBack(const char* why);
    void setOverlay(std::shared_ptr<IconOverlay> o);
    void syncOverlay();
    void render(bool toWindow);
    void present(bool isCurrent = false);
    void redraw();
    static bool changed(std::span<const ca::Snapshot::Entry> a, std::span<const ca::Snapshot::Entry> b,
                        const cg::Rect& viewport);
    bool update(const ca::Layer& root, double t, double a);
    cg::ImageRef frame();

    // The tree (GlTreeWalk.cpp).
    void beginGroup(const cg::Rect& bounds);
    void endGroup(const Effect& effect);
    void drawLayer(size_t i, const Effect& outer);
    void drawContents(size_t i, const Effect& effect);
    static Sampling samplingFor(cg::ImageFilter filter, double sx, double sy);
    void unclipped(Quad& q, cg::ImageFilter filter, Texture& tex);
    void drawOwn(size_t index, const ca::Snapshot::Entry& e, const Effect& effect);
    void drawRaster(const ca::Snapshot::Entry& e, const Effect& effect);
    bool rasterHolds(const Raster& r, const ca::Snapshot::Entry& e, const Effect& effect) const;
    static void keep(Raster& r, const ca::Snapshot::Entry& e, const Effect& effect);
    std::unique_ptr<cg::Context> rasterize(const ca::Snapshot::Entry& e, const Effect& effect, const IBox& box,
                                           double dx, double dy);
    void drawInPlace(Raster& r, const ca::Snapshot::Entry& e, const Effect& effect, const cg::Rect& extent);
    bool drawPhase(Raster& r, const ca::Snapshot::Entry& e, const Effect& effect, const cg::Rect& extent);
    static bool softGlow(const ca::Snapshot::Entry& e);
    bool drawTurned(Raster& r, const ca::Snapshot::Entry& e, const Effect& effect);
    void composite(const Texture& tex, int x, int y, const Effect& effect);
};

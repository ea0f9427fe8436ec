#include "DesktopShell/CairoFrameCompositor.h"

#include "Animation/Layer.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#else
#define GDK_IS_WAYLAND_WINDOW(w) false
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

CairoFrameCompositor::CairoFrameCompositor(int width, int height, int scale)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), scale_(std::max(scale, 1)),
      pixelWidth_(width_ * scale_), pixelHeight_(height_ * scale_) {
    // Black where the tree leaves holes: the window is opaque.
    compositor_.setBackground(cg::Color::black());
    // Slow movers (a palm leaning, a cloud thinning) then redraw only every few frames.
    now_.setMotionTolerance(kMotionTolerance);
    area_ = gtk_drawing_area_new();
    g_object_ref_sink(area_);
    gtk_widget_set_size_request(area_, width_, height_);
    gtk_widget_set_app_paintable(area_, TRUE);
    g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                         return onDraw(w, cr, self);
                     }),
                     this);
    // GDK destroys a Wayland window's surface when it hides the window, and makes a new one, which GTK
    // must draw first, when it shows it again.
    g_signal_connect(area_, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<CairoFrameCompositor*>(data);
                         self->drawnWindow_ = nullptr;
                         if (self->wayland_) {
                             self->wayland_.reset();
                             self->shmWindow_ = nullptr;
                         }
                     }),
                     this);
}

CairoFrameCompositor::~CairoFrameCompositor() {
    g_signal_handlers_disconnect_by_data(area_, this);
    g_object_unref(area_);
    if (surface_) cairo_surface_destroy(surface_);
    backing_.reset();  // before the shared image it may be drawn in
}

bool CairoFrameCompositor::moveBacking(uint8_t* pixels, bool whole) {
    std::unique_ptr<cg::Context> next = pixels ? cg::Context::makeOver(pixels, pixelWidth_, pixelHeight_, scale_)
                                               : cg::Context::makeBitmap(pixelWidth_, pixelHeight_, scale_);
    if (!next) return false;
    if (backing_ && !whole) {
        std::memcpy(next->data(), backing_->data(), backing_->bytesPerRow() * size_t(pixelHeight_));
        next->pixelsChanged();
    }
    dropBacking();
    backing_ = std::move(next);
    shared_ = pixels != nullptr;
    surface_ = cairo_image_surface_create_for_data(backing_->data(), CAIRO_FORMAT_ARGB32, pixelWidth_, pixelHeight_,
                                                   int(backing_->bytesPerRow()));
    cairo_surface_set_device_scale(surface_, scale_, scale_);
    stats_.frameBytes = shared_ ? 0 : uint64_t(backing_->bytesPerRow()) * uint64_t(pixelHeight_);
    return true;
}

void CairoFrameCompositor::dropBacking() {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    backing_.reset();
    shared_ = false;
    stats_.frameBytes = 0;
}

void CairoFrameCompositor::followWindow(bool whole) {
    if (!gtk_widget_get_mapped(area_)) return;
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(area_));
    if (wayland_ && !wayland_->current()) wayland_.reset(), shmWindow_ = nullptr;
    if (window == shmWindow_) return;
    const bool wayland = GDK_IS_WAYLAND_WINDOW(window);
    // A Wayland surface takes buffers only once configured, which GTK's first drawing follows.
    if (wayland && window != drawnWindow_) return;
    shmWindow_ = window;
    // The last window's image may hold the frame: it goes once the frame has moved.
    const std::unique_ptr<ShmPresenter> last = std::move(shm_);
    wayland_.reset();
    GtkAllocation a{};
    gtk_widget_get_allocation(area_, &a);
    if (wayland) {
        wayland_ = WaylandPresenter::make(window, pixelWidth_, pixelHeight_, scale_);
    } else {
        shm_ = ShmPresenter::make(window, a.x * scale_, a.y * scale_, pixelWidth_, pixelHeight_);
    }
    if (shm_ && !moveBacking(shm_->pixels(), whole)) shm_.reset();
    if (!shm_ && shared_ && !moveBacking(nullptr, whole)) {
        dropBacking();  // no memory for a bitmap of our own: drawn again, whole, once there is
        full_ = true;
    }
}

int CairoFrameCompositor::onDraw(GtkWidget*, cairo_t* cr, void* data) {
    auto* self = static_cast<CairoFrameCompositor*>(data);
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(self->area_));
    self->drawnWindow_ = window;
    // GTK's buffer replaces ours on screen, and may hold any older frame outside what it drew.
    if (self->wayland_ && window == self->shmWindow_) self->wayland_->repainted();
    if (!self->surface_) {
        // No frame yet: clear, as a new bitmap is.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        return TRUE;
    }
    const double alpha = std::clamp(self->alpha_, 0.0, 1.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (alpha < 1) {
        // Without a compositing manager the window fades from black.
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    // In strips: the X back end uploads the picture through a shared-memory pool eight times the size
    // of the largest upload, which it keeps for good (128 MiB for a whole 2560 × 1440 frame). A strip of
    // kStripRows rows keeps the pool at a few megabytes. It takes a new pool while the server has not
    // yet been seen to read the earlier strips, though, so every few strips we wait for it: otherwise a
    // whole frame's worth of pools stays.
    GdkDisplay* display = gtk_widget_get_display(self->area_);
    const bool x11 = GDK_IS_X11_DISPLAY(display);
    int sent = 0;
    cairo_set_source_surface(cr, self->surface_, 0, 0);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const double strip = double(kStripRows) / self->scale_;
    for (double top = std::floor(y0); top < y1; top += strip) {
        cairo_save(cr);
        cairo_rectangle(cr, x0, top, x1 - x0, std::min(strip, y1 - top));
        cairo_clip(cr);
        if (alpha < 1) {
            cairo_paint_with_alpha(cr, alpha);
        } else {
            cairo_paint(cr);
        }
        cairo_restore(cr);
        if (x11 && ++sent % kStripsInFlight == 0) {
            cairo_surface_flush(cairo_get_target(cr));
            XSync(GDK_DISPLAY_XDISPLAY(display), False);
        }
    }
    return TRUE;
}

void CairoFrameCompositor::queue(const cg::Rect& r) {
    // Device pixels, y up → widget points, y down, grown to whole points.
    const double s = scale_;
    const int x0 = int(std::floor(r.minX() / s)), x1 = int(std::ceil(r.maxX() / s));
    const int y0 = int(std::floor((pixelHeight_ - r.maxY()) / s));
    const int y1 = int(std::ceil((pixelHeight_ - r.minY()) / s));
    gtk_widget_queue_draw_area(area_, x0, y0, x1 - x0, y1 - y0);
}

bool CairoFrameCompositor::update(const ca::Layer& root, double t, double alpha) {
    const auto start = std::chrono::steady_clock::now();
    struct Timer {
        std::chrono::steady_clock::time_point start;
        double& total;
        ~Timer() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
    } timer{start, stats_.seconds};
    stats_.updates += 1;
    const cg::Rect viewport(0, 0, pixelWidth_, pixelHeight_);
    now_.capture(root, t, cg::Transform::scale(scale_, scale_));
    stats_.replays += now_.replayed();
    const bool whole = full_;
    if (full_) {
        rects_.assign(1, viewport);
    } else {
        damage_.compute(now_.previousEntries(), now_.entries(), rects_, viewport);
    }
    if (overlay_) {
        // Where the icons changed the tree is drawn again under them. Window pixels, y down → device
        // pixels, y up.
        const std::vector<IconOverlay::Box> changed = overlay_->takeChanged();
        if (!full_ && !changed.empty()) {
            for (const IconOverlay::Box& b : changed) {
                const cg::Rect r =
                    cg::Rect(b.x, pixelHeight_ - b.y - b.height, b.width, b.height).intersection(viewport);
                if (!r.isNull() && !r.isEmpty()) rects_.push_back(r);
            }
            ca::Damage::merge(rects_);
        }
    }
    full_ = false;
    stats_.treeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool fading = alpha != alpha_;
    alpha_ = alpha;
    if (rects_.empty() && !fading) return false;
    // Before anything is drawn: the frame is drawn in the window's shared image where it has one.
    followWindow(whole);
    if (!backing_) {
        if (!moveBacking(nullptr, true)) {
            full_ = true;
            return false;
        }
        rects_.assign(1, viewport);  // a new bitmap: nothing of it was drawn
    }
    if (!rects_.empty()) {
        // The server reads the image after we send it, in its own time: not while it changes.
        if (shared_) shm_->awaitRead();
        compositor_.render(now_, *backing_, rects_);
        if (overlay_ && !overlay_->empty()) drawOverlay();
        cairo_surface_mark_dirty(surface_);
        for (const cg::Rect& r : rects_) stats_.pixels += uint64_t(r.width() * r.height());
    }
    stats_.frames += 1;
    if (feed_) {
        // Device pixels, y up → frame pixels, y down. The shell fades nothing: the frame goes as drawn.
        const double h = pixelHeight_;
        feedBoxes_.clear();
        for (const cg::Rect& r : rects_) {
            const double x0 = std::floor(r.minX()), y0 = std::floor(h - r.maxY());
            feedBoxes_.push_back(
                {int(x0), int(y0), int(std::ceil(r.maxX()) - x0), int(std::ceil(h - r.minY()) - y0)});
        }
        feed_->write(backing_->data(), size_t(backing_->bytesPerRow()), feedBoxes_);
        return true;
    }
    if (fading) {
        if (!presentDirectly(true)) gtk_widget_queue_draw(area_);
    } else if (!rects_.empty() && !presentDirectly(false)) {
        for (const cg::Rect& r : rects_) queue(r);
    }
    return true;
}

bool CairoFrameCompositor::presentDirectly(bool fading) {
    if (!gtk_widget_get_mapped(area_)) return false;
    if (!wayland_ && (!shared_ || fading || alpha_ < 1)) return false;
    // Device pixels, y up → window pixels, y down (the rectangles are whole pixels).
    const double h = pixelHeight_;
    boxes_.clear();
    for (const cg::Rect& r : rects_) {
        const double x0 = std::floor(r.minX()), y0 = std::floor(h - r.maxY());
        boxes_.push_back({int(x0), int(y0), int(std::ceil(r.maxX()) - x0), int(std::ceil(h - r.minY()) - y0)});
    }
    if (wayland_) {
        wayland_->present(backing_->data(), backing_->bytesPerRow(), boxes_, std::clamp(alpha_, 0.0, 1.0));
    } else {
        shm_->present(boxes_);
    }
    stats_.direct += 1;
    return true;
}

void CairoFrameCompositor::setOverlay(std::shared_ptr<IconOverlay> overlay) {
    if (overlay == overlay_) return;
    overlay_ = std::move(overlay);
    full_ = true;
}

void CairoFrameCompositor::drawOverlay() {
    // The damaged rectangles may overlap, and source over twice is not source over: their union, cut
    // into bands at every top and bottom edge, each band a row of disjoint spans.
    const int w = backing_->pixelWidth(), h = backing_->pixelHeight();
    damageBoxes_.clear();
    bandEdges_.clear();
    for (const cg::Rect& r : rects_) {
        const int x0 = std::max(0, int(std::floor(r.minX()))), x1 = std::min(w, int(std::ceil(r.maxX())));
        const int y0 = std::max(0, int(std::floor(h - r.maxY()))), y1 = std::min(h, int(std::ceil(h - r.minY())));
        if (x1 <= x0 || y1 <= y0) continue;
        damageBoxes_.push_back({x0, y0, x1 - x0, y1 - y0});
        bandEdges_.push_back(y0);
        bandEdges_.push_back(y1);
    }
    std::sort(bandEdges_.begin(), bandEdges_.end());
    bandEdges_.erase(std::unique(bandEdges_.begin(), bandEdges_.end()), bandEdges_.end());
    for (size_t k = 0; k + 1 < bandEdges_.size(); ++k) {
        const int top = bandEdges_[k], bottom = bandEdges_[k + 1];
        spans_.clear();
        for (const IconOverlay::Box& b : damageBoxes_)
            if (b.y <= top && b.y + b.height >= bottom) spans_.emplace_back(b.x, b.x + b.width);
        std::sort(spans_.begin(), spans_.end());
        for (size_t i = 0; i < spans_.size();) {
            int x0 = spans_[i].first, x1 = spans_[i].second;
            for (++i; i < spans_.size() && spans_[i].first <= x1; ++i) x1 = std::max(x1, spans_[i].second);
            const IconOverlay::Box band{x0, top, x1 - x0, bottom - top};
            if (overlay_->mayCover(band)) overlay_->drawOver(backing_->data(), backing_->bytesPerRow(), band);
        }
    }
    backing_->pixelsChanged();
}

cg::ImageRef CairoFrameCompositor::frame() const {
    if (backing_) return backing_->makeImage();
    // No frame drawn yet: clear, as a bitmap starts.
    const auto blank = cg::Context::makeBitmap(pixelWidth_, pixelHeight_, scale_);
    return blank ? blank->makeImage() : nullptr;
}

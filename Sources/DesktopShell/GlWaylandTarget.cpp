// The GL compositor's frames on Wayland: a subsurface of our own above the window's surface, which GTK
// keeps painting (rarely: the widget draws nothing of its own) and which keeps taking the clicks. Our
// surface takes no input and is opaque; its frames are paced by frame callbacks, read on an event queue
// of our own so that GDK's dispatching never runs our listener nor ours GDK's.

#include "DesktopShell/GlFrameCompositor.h"

#include <epoxy/egl.h>
#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <cstring>

namespace {

class WaylandGlTarget : public GlWindowTarget {
public:
    ~WaylandGlTarget() override {
        releaseWindow();
        if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
        if (queue_) wl_event_queue_destroy(queue_);
    }
    unsigned platform() const override { return EGL_PLATFORM_WAYLAND_KHR; }
    void* nativeDisplay() const override { return display(); }
    int nativeVisual() const override { return 0; }
    // GDK makes the window's surface only when it shows the window, after the widgets are realized.
    bool windowOnRealize() const override { return false; }
    void setFrameSize(int pixelWidth, int pixelHeight, int scale) override {
        width_ = pixelWidth, height_ = pixelHeight, scale_ = scale;
    }
    void* nativeWindow(GtkWidget* realized) override {
        wl_display* d = display();
        GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(realized));
        wl_surface* parent = top ? gdk_wayland_window_get_wl_surface(top) : nullptr;
        wl_compositor* compositor = gdk_wayland_display_get_wl_compositor(gdk_display_get_default());
        if (!d || !parent || !compositor || !bindSubcompositor(d)) return nullptr;
        releaseWindow();
        surface_ = wl_compositor_create_surface(compositor);
        subsurface_ = wl_subcompositor_get_subsurface(subcompositor_, surface_, parent);
        wl_subsurface_set_position(subsurface_, 0, 0);
        // Our frames go on screen when we swap, whatever the window's surface does.
        wl_subsurface_set_desync(subsurface_);
        wl_region* none = wl_compositor_create_region(compositor);
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
        wl_region* all = wl_compositor_create_region(compositor);
        wl_region_add(all, 0, 0, width_ / scale_, height_ / scale_);
        wl_surface_set_opaque_region(surface_, all);
        wl_region_destroy(all);
        wl_surface_set_buffer_scale(surface_, scale_);
        window_ = wl_egl_window_create(surface_, width_, height_);
        // The subsurface appears with the window surface's next commit (GTK's next paint).
        return window_;
    }
    void releaseWindow() override {
        if (frame_) wl_callback_destroy(frame_), frame_ = nullptr;
        if (window_) wl_egl_window_destroy(window_), window_ = nullptr;
        if (subsurface_) wl_subsurface_destroy(subsurface_), subsurface_ = nullptr;
        if (surface_) wl_surface_destroy(surface_), surface_ = nullptr;
        if (wl_display* d = display()) wl_display_flush(d);
    }
    // Each swap waiting for the display would block the main loop while the compositor shows nothing
    // of ours (a covered output); the frame callback says when to draw instead.
    int swapInterval() const override { return 0; }
    bool overWindow() const override { return true; }
    bool readyForFrame() override {
        if (frame_ && queue_) wl_display_dispatch_queue_pending(display(), queue_);
        return frame_ == nullptr;
    }
    // The compositor asks for the next frame once it has shown one.
    bool frameShown() override {
        readyForFrame();
        return shown_;
    }
    void beforeSwap() override {
        // Only a swap that follows one which attached a buffer asks for a callback: a driver that never
        // attaches one (Mesa's no-op driver) never commits the surface, so no callback would come (nor
        // would anything else say that a frame shows).
        int w = 0, h = 0;
        if (window_) wl_egl_window_get_attached_size(window_, &w, &h);
        if (!surface_ || !queue_ || w == 0 || h == 0) {
            // The first swap follows none; a later one without a buffer: no frame ever will.
            if (surface_ && ++bareSwaps_ > 1) shown_ = true;
            return;
        }
        auto* wrapped = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
        frame_ = wl_surface_frame(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        static const wl_callback_listener done = {
            +[](void* self, wl_callback* callback, uint32_t) {
                auto* t = static_cast<WaylandGlTarget*>(self);
                wl_callback_destroy(callback);
                if (t->frame_ == callback) t->frame_ = nullptr;
                t->shown_ = true;
            },
        };
        wl_callback_add_listener(frame_, &done, this);
    }

private:
    static wl_display* display() {
        GdkDisplay* d = gdk_display_get_default();
        return d && GDK_IS_WAYLAND_DISPLAY(d) ? gdk_wayland_display_get_wl_display(d) : nullptr;
    }
    // GDK keeps its subcompositor to itself: ours is bound on our queue, with a registry of our own.
    bool bindSubcompositor(wl_display* d) {
        if (subcompositor_) return true;
        if (!queue_) queue_ = wl_display_create_queue(d);
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(d));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
        wl_registry* registry = wl_display_get_registry(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        static const wl_registry_listener listener = {
            +[](void* self, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
                auto* t = static_cast<WaylandGlTarget*>(self);
                if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !t->subcompositor_)
                    t->subcompositor_ =
                        static_cast<wl_subcompositor*>(wl_registry_bind(r, name, &wl_subcompositor_interface, 1));
            },
            +[](void*, wl_registry*, uint32_t) {},
        };
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip_queue(d, queue_);
        wl_registry_destroy(registry);
        return subcompositor_ != nullptr;
    }

    int width_ = 1, height_ = 1, scale_ = 1;
    wl_event_queue* queue_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    wl_egl_window* window_ = nullptr;
    wl_callback* frame_ = nullptr;
    bool shown_ = false;  // a frame callback came: a frame of ours was on screen
    int bareSwaps_ = 0;   // swaps that followed no buffer
};

}  // namespace

std::unique_ptr<GlWindowTarget> makeWaylandGlTarget() { return std::make_unique<WaylandGlTarget>(); }

#else

std::unique_ptr<GlWindowTarget> makeWaylandGlTarget() { return nullptr; }

#endif

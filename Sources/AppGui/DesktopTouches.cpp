/*
 * Connects a TouchController to the desktop shell. The constructor fills the controller's Services
 * with closures that list the shell's surfaces and monitors, ask the X window list for windows,
 * read icon layouts and run GLib timers. It then routes clicks to touched and released, either
 * from raw X input or, on a Wayland background layer, from the shell's own click handler through a
 * ClickFilter. Every position handed to the controller is in points with a bottom-left origin,
 * flipped about the bottom of the first surface.
 */
#include "AppGui/DesktopTouches.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "App/GlibMainQueue.h"
#include "DesktopShell/DesktopShell.h"
#include "DesktopShell/RawClicks.h"
#include "DesktopShell/WaylandLayer.h"
#include "DesktopShell/WindowList.h"
#include "DesktopWindow/ActorLayer.h"
#include "Finder/FinderIcons.h"

namespace {

// One desktop window of the shell, looked up afresh on every use: the shell replaces its windows when
// monitors come or go.
class ShellSurface : public TouchController::Surface {
public:
    // visible_ refers to the function held by the surfaces closure rather than a copy, so that
    // function must outlive the surface.
    ShellSurface(DesktopShell& shell, size_t index, cg::Rect frame, const std::function<bool(size_t)>& visible)
        : shell_(shell), index_(index), frame_(frame), visible_(visible) {}

    cg::Rect frame() const override { return frame_; }
    // The window is up from the start (transparent until its first picture), as the layout must be known
    // for that picture.
    bool visible() const override { return shell_.window(index_) && (!visible_ || visible_(index_)); }
    // Empty when a still picture is shown, the window is gone or no actor stands at q; otherwise
    // the call sets the actor off with the window's time read at lookup, not at the later call.
    std::function<void()> walkerAt(cg::Point q) const override {
        DesktopWindow* w = live();
        auto walker = w ? w->actor(q) : nullptr;
        if (!walker) return {};
        return [walker, t = w->now()] { walker->setOff(t); };
    }
    bool wet(cg::Point q) const override {
        const DesktopWindow* w = live();
        return w && w->isWet(q);
    }
    // Unlike walkerAt and wet, this goes through shell_.window directly, so a ripple is passed on
    // in any mode while the window exists.
    void ripple(cg::Point q, bool night, bool glow) override {
        if (DesktopWindow* w = shell_.window(index_)) w->ripple(q, night, glow);
    }

private:
    // The window while it is what the desktop shows: a still picture on the wallpaper has no walkers
    // or water to answer a click.
    DesktopWindow* live() const {
        return shell_.mode() == DesktopShell::Mode::stillPicture ? nullptr : shell_.window(index_);
    }

    DesktopShell& shell_;
    size_t index_;
    cg::Rect frame_;
    const std::function<bool(size_t)>& visible_;
};

void trace(const std::string& line) {
    if (DesktopTouches::tracing()) std::fprintf(stderr, "vistamere: %s\n", line.c_str());
}

}  // namespace

bool DesktopTouches::tracing() {
    // Read once, on the first call: any non-empty value turns tracing on, and later changes to the
    // environment are not seen.
    static const bool on = [] {
        const char* v = std::getenv("VISTAMERE_TRACE");
        return v && *v;
    }();
    return on;
}

std::string DesktopTouches::tileDigest(const RenderedScene& scene) {
    std::string out;
    if (!scene.image) return out;
    const cg::Image& image = *scene.image;
    const int w = image.pixelWidth(), h = image.pixelHeight();
    // Tile edges come from integer division: a 10-pixel-wide image gives columns 0–1, 2–4, 5–6 and
    // 7–9.
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx) {
            uint64_t hash = 14695981039346656037ull;  // FNV-1a over the tile's pixels
            for (int y = ty * h / 4; y < (ty + 1) * h / 4; ++y)
                for (int x = tx * w / 4; x < (tx + 1) * w / 4; ++x) {
                    hash ^= image.data()[size_t(y) * size_t(w) + size_t(x)];
                    hash *= 1099511628211ull;
                }
            char hex[20];
            // Each hash is folded to 32 bits by xoring its halves and written as 8 hex digits with
            // a space before all but the first, so 16 tiles make 143 characters.
            std::snprintf(hex, sizeof hex, "%s%08" PRIx32, out.empty() ? "" : " ", uint32_t(hash ^ (hash >> 32)));
            out += hex;
        }
    return out;
}

// Clamped to at least 1, so the divisions by this factor never divide by zero.
double DesktopTouches::scale() const { return std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window())); }

// The bottom edge of surface 0 in GDK's top-down coordinates, about which every y is flipped; 0
// without a first surface.
double DesktopTouches::primaryBottom() const {
    const DesktopSurface* first = shell_.surface(0);
    return first ? first->geometry().y + first->geometry().height : 0;
}

DesktopTouches::DesktopTouches(DesktopShell& shell, FinderIcons& finder, Hooks hooks)
    : shell_(shell) {
    // On a Wayland background layer a click that reaches us is on bare desktop: no window list to ask, and
    // the surfaces report their own clicks. Xwayland's windows are not all the windows there.
    const bool layer = shell.desktop() == session::Desktop::layerShell;
    if (!layer) windows_ = WindowList::open();
    TouchController::Services s;
    s.timers = std::make_shared<GlibMainQueue>();
    s.read = [&finder](std::function<void(const FinderResult&)> done) { finder.read(std::move(done)); };
    s.surfaces = [this, visible = std::move(hooks.windowVisible)] {
        std::vector<std::shared_ptr<TouchController::Surface>> out;
        // With surface 0 at y 0 and 1080 high, a surface at y 1080 and 768 high gets y 1080 − 1848
        // = −768.
        const double bottom = primaryBottom();
        for (size_t i = 0; i < shell_.screens(); ++i)
            if (const DesktopSurface* surface = shell_.surface(i)) {
                const auto& g = surface->geometry();
                out.push_back(std::make_shared<ShellSurface>(
                    shell_, i, cg::Rect(g.x, bottom - (g.y + g.height), g.width, g.height), visible));
            }
        return out;
    };
    s.screens = [this] {
        std::vector<TouchController::Screen> out;
        const double bottom = primaryBottom();
        GdkDisplay* display = gdk_display_get_default();
        for (size_t i = 0; i < shell_.screens(); ++i) {
            const DesktopSurface* surface = shell_.surface(i);
            // GDK monitor i is paired with shell surface i; without that monitor the work area
            // stays the surface's whole geometry.
            GdkMonitor* monitor = gdk_display_get_monitor(display, int(i));
            if (!surface) continue;
            const auto& g = surface->geometry();
            GdkRectangle area{g.x, g.y, g.width, g.height};
            if (monitor) gdk_monitor_get_workarea(monitor, &area);
            out.push_back({cg::Rect(g.x, bottom - (g.y + g.height), g.width, g.height),
                           cg::Rect(area.x, bottom - (area.y + area.height), area.width, area.height)});
        }
        return out;
    };
    // Window-list bounds are root device pixels; the controller wants points from the first screen's top.
    const auto info = [this](const WindowList::Entry& e) {
        // With scale 2 and the first surface's top at 0, an entry at 400, 300 becomes 200, 150,
        // still top-down.
        const double k = scale();
        const double top = shell_.surface(0) ? shell_.surface(0)->geometry().y : 0;
        return TouchController::WindowInfo{e.level, e.opacity, cg::Rect(e.x / k, e.y / k - top, e.width / k, e.height / k)};
    };
    s.windows = [this, info] {
        std::vector<TouchController::WindowInfo> out;
        if (windows_)
            for (const auto& e : windows_->onScreen()) out.push_back(info(e));
        return out;
    };
    s.windowAt = [this, info](cg::Point p) -> std::optional<TouchController::WindowInfo> {
        if (!windows_) return std::nullopt;
        const double k = scale();
        // The reverse of the click conversion: point 100, 980 with scale 2 and primary bottom 1080
        // asks the list at pixel 200, 200.
        const auto e = windows_->at(int(p.x * k), int((primaryBottom() - p.y) * k));
        if (!e) return std::nullopt;
        return info(*e);
    };
    s.levels = {WindowList::desktopLevel, WindowList::dockLevel};
    s.reduceMotion = std::move(hooks.reduceMotion);
    s.scene = std::move(hooks.scene);
    s.night = std::move(hooks.night);
    s.layoutChanged = std::move(hooks.layoutChanged);
    s.errorChanged = std::move(hooks.errorChanged);
    s.trace = trace;
    s.shown = std::move(hooks.shown);
    controller_ = std::make_unique<TouchController>(std::move(s));

    RawClicks::Handlers handlers;
    // With scale 2 and primary bottom 1080, raw pixel 200, 400 becomes point 100, 880.
    const auto global = [this](int x, int y) {
        const double k = scale();
        return cg::Point{x / k, primaryBottom() - y / k};
    };
    handlers.click = [this, global](int x, int y) { controller_->touched(global(x, y)); };
    handlers.release = [this, global](int x, int y) { controller_->released(global(x, y)); };
    if (layer) {
        // Presses only feed the filter; a release sends touched when the filter yields a click,
        // then always released at the raw position, with no scale applied.
        shell_.setClickHandler([this, filter = wayland::ClickFilter()](double x, double y, bool pressed,
                                                                        bool modified) mutable {
            if (pressed) return filter.press({x, y}, modified);
            if (const auto click = filter.release({x, y}, modified))
                controller_->touched({click->x, primaryBottom() - click->y});
            controller_->released({x, primaryBottom() - y});
        });
        watch_ = finder.source().watch([this] { controller_->sourceChanged(); });
        // RawClicks is never opened here: the shell's handler is the only click source and
        // handlers goes unused.
        return;
    }
    clicks_ = RawClicks::open(std::move(handlers));
    // Construction still completes and the source watch is set; only raw desktop clicks are lost.
    if (!clicks_) std::fprintf(stderr, "vistamere: no XInput 2 on this display: clicks on the desktop go unanswered\n");
    watch_ = finder.source().watch([this] { controller_->sourceChanged(); });
}

DesktopTouches::~DesktopTouches() {
    // The watch and the clicks call into the controller: they go first.
    watch_.reset();
    // Clears the shell's handler, whose closure captures this, whichever click source was in use.
    shell_.setClickHandler({});
    clicks_.reset();
    controller_.reset();
}

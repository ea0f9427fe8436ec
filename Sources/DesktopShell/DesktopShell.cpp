#include "DesktopShell/DesktopShell.h"

#include "DesktopWindow/LayerHelpers.h"
#include "DesktopWindow/SpriteLayer.h"
#include "DesktopShell/CairoFrameCompositor.h"
#include "DesktopShell/GlFrameCompositor.h"
#include "Animation/Compositor.h"
#include "DesktopShell/ManagerPixels.h"
#include "DesktopShell/PlasmaWallpaper.h"
#include "DesktopShell/WaylandLayer.h"
#include "Desktops/Desktops.h"
#include "Files/Files.h"
#include "Files/UserDirs.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// Runs `f` on the main loop after `seconds`.
void after(double seconds, std::function<void()> f) {
    const double ms = std::ceil(std::max(0.0, seconds) * 1000);
    auto* call = new std::function<void()>(std::move(f));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(std::min(ms, 86400e3)),
        +[](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        call, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Runs `f` on the main loop once nothing more urgent (drawing included) is due.
void whenIdle(std::function<void()> f) {
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)), +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

struct MonitorArea {
    GdkRectangle r;  // GDK points
    int scale;
    std::string connector;  // RandR's name of the monitor: its output's, for one made from an output
    GdkMonitor* monitor = nullptr;  // GDK's, where the list came from GDK
};

// The monitors, in the server's order. RandR's own list counts monitors that have no output of their own
// (a wide screen split with `xrandr --setmonitor`), which GDK leaves out; GDK's list serves when RandR has
// none to give.
std::vector<MonitorArea> monitorAreas(GdkDisplay* display) {
    std::vector<MonitorArea> out;
    Display* x = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (x && XRRQueryExtension(x, &event, &error) && XRRQueryVersion(x, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int n = 0;
        gdk_x11_display_error_trap_push(display);
        XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &n);
        gdk_x11_display_error_trap_pop_ignored(display);
        for (int i = 0; monitors && i < n; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            if (m.width <= 0 || m.height <= 0) continue;
            // GDK counts in points: device pixels over its (display-wide) scale.
            GdkMonitor* near = gdk_display_get_monitor_at_point(display, m.x, m.y);
            const int scale = std::max(1, near ? gdk_monitor_get_scale_factor(near) : 1);
            char* name = XGetAtomName(x, m.name);
            out.push_back({{m.x / scale, m.y / scale, m.width / scale, m.height / scale}, scale, name ? name : ""});
            if (name) XFree(name);
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (!out.empty()) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor) continue;
        MonitorArea a{};
        gdk_monitor_get_geometry(monitor, &a.r);
        a.scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        if (const char* model = gdk_monitor_get_model(monitor)) a.connector = model;
        a.monitor = monitor;
        out.push_back(a);
    }
    return out;
}

double monotonicSeconds() { return double(g_get_monotonic_time()) * 1e-6; }

// The manager's window as the lifter reads it, through its own connection; the root's pixmap through GDK's.
class PixelsSource : public IconLifter::Source {
public:
    PixelsSource(ManagerPixels& pixels, void* xdisplay) : pixels_(pixels), xdisplay_(xdisplay) {}
    IconLifter::Box window() const override { return pixels_.geometry(); }
    bool hasAlpha() const override { return pixels_.depth() == 32; }
    bool read(IconLifter::Box box, uint32_t* out, size_t stride) override { return pixels_.read(box, out, stride); }
    bool readRoot(IconLifter::Box box, uint32_t* out, size_t stride) override {
        return ManagerPixels::readRootPixmap(xdisplay_, box, out, stride);
    }

private:
    ManagerPixels& pixels_;
    void* xdisplay_;
};

// The shell whose wallpaper the display's end must give back, and GDK's own handler, which ends the process.
DesktopShell* displayUser = nullptr;
XIOErrorHandler gdkDisplayGone = nullptr;
// How long what can still be reached may take to be put back before the process ends all the same: a
// logout must never wait on us.
constexpr auto kDisplayGoneBound = std::chrono::seconds(4);

int displayGone(Display* display) {
    std::fputs("vistamere: the X display went away: putting back what can be reached of the user's wallpaper\n",
               stderr);
    std::thread([] {
        std::this_thread::sleep_for(kDisplayGoneBound);
        std::fputs("vistamere: the wallpaper could not be put back in time: ending without it\n", stderr);
        std::_Exit(1);
    }).detach();
    if (DesktopShell* shell = std::exchange(displayUser, nullptr)) shell->displayGone();
    if (gdkDisplayGone) return gdkDisplayGone(display);
    std::_Exit(1);
}

GdkFilterReturn rootFilter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    (*static_cast<std::function<void(const void*)>*>(data))(xevent);
    return GDK_FILTER_CONTINUE;
}

// Our folder below a base directory; without a usable home, a private one in the temporary directory.
std::string userDir(const Result<std::string, user_dirs::Unusable>& base) {
    const std::string dir = user_dirs::orNone(base);
    if (!dir.empty()) return dir + "/vistamere";
    g_autofree gchar* made = g_dir_make_tmp("vistamere-XXXXXX", nullptr);
    return made ? made : "";
}

}  // namespace

DesktopShell::DesktopShell(Options options) : options_(std::move(options)) {
    GdkDisplay* display = gdk_display_get_default();
    const bool wayland = wayland::isWayland(display);
    if (!display || (!wayland && !GDK_IS_X11_DISPLAY(display)))
        throw std::runtime_error("the desktop shell needs an X11 or a Wayland display");
    if (!options_.build) options_.build = [](const Sprite& s) { return layers::layer(s); };
    if (options_.stateDir.empty()) options_.stateDir = userDir(user_dirs::state());
    if (options_.pictureDir.empty()) options_.pictureDir = userDir(user_dirs::cache());
    // A run that ended with our wallpaper set, maybe in another desktop than this one.
    Wallpaper::restoreLeftovers(options_.stateDir, options_.pictureDir);
    if (!wayland) x_ = X11Session::borrow(gdk_x11_display_get_xdisplay(display));
    if (x_) {
        // Any of our connections to the display (GDK's, the manager's pixels, the clicks) may be the first to find
        // it gone; they share one handler.
        displayUser = this;
        XIOErrorHandler before = XSetIOErrorHandler(::displayGone);
        if (before != ::displayGone) gdkDisplayGone = before;
    }
    if (choosePluginFeed() || !chooseDesktop(wayland) || desktop_ == session::Desktop::layerShell) {
        // Outputs that come and go rebuild the surfaces (or, with no window of ours, the stills).
        auto changed = +[](gpointer, gpointer, gpointer self) { static_cast<DesktopShell*>(self)->rebuildSoon(); };
        handlers_.push_back(g_signal_connect(display, "monitor-added", G_CALLBACK(changed), this));
        handlers_.push_back(g_signal_connect(display, "monitor-removed", G_CALLBACK(changed), this));
        rebuild();
        return;
    }
    // Nemo started after us takes the desktop beside our windows only when it is told to ignore them.
    const char* program = g_get_prgname();
    nemo_ = std::make_unique<NemoHandlers>(program ? program : "vistamere", options_.stateDir);

    // Monitors that come, go or change size.
    auto changed = +[](gpointer, gpointer, gpointer self) { static_cast<DesktopShell*>(self)->rebuildSoon(); };
    handlers_.push_back(g_signal_connect(display, "monitor-added", G_CALLBACK(changed), this));
    handlers_.push_back(g_signal_connect(display, "monitor-removed", G_CALLBACK(changed), this));
    screenHandler_ = g_signal_connect_swapped(gdk_display_get_default_screen(display), "monitors-changed",
                                              G_CALLBACK(+[](gpointer self) { static_cast<DesktopShell*>(self)->rebuildSoon(); }),
                                              this);

    // The stacking list changes on the root with an EWMH manager; without one, windows mapped or
    // raised over ours show up as the root's substructure events.
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK |
                                             GDK_SUBSTRUCTURE_MASK));
    // A window manager that starts or quits changes the check window, or reparents ours.
    Display* xd = static_cast<Display*>(x_->xdisplay());
    const Atom stacking = XInternAtom(xd, "_NET_CLIENT_LIST_STACKING", False);
    const Atom check = XInternAtom(xd, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom showing = XInternAtom(xd, "_NET_SHOWING_DESKTOP", False);
    rootEvents_ = std::make_unique<std::function<void(const void*)>>([this, stacking, check, showing](const void* event) {
        const XEvent* e = static_cast<const XEvent*>(event);
        if ((e->type == PropertyNotify &&
             (e->xproperty.atom == stacking || e->xproperty.atom == check || e->xproperty.atom == showing)) ||
            e->type == MapNotify || e->type == ConfigureNotify || e->type == ReparentNotify)
            restackSoon();
    });
    gdk_window_add_filter(root, rootFilter, rootEvents_.get());
    // Known before the first window maps, so a manager without EWMH never frames it.
    overrideRedirect_ = !x_->hasWindowManager() && x_->hasAnyWindowManager();
    rebuild();
    // Decided before anything maps: an opaque manager's window is read before ours ever covers it.
    restack();
}

DesktopShell::~DesktopShell() {
    *alive_ = false;
    if (displayUser == this) {
        displayUser = nullptr;
        XSetIOErrorHandler(gdkDisplayGone);
    }
    if (restackIdle_) g_source_remove(restackIdle_);
    stopLift();
    if (rootEvents_) gdk_window_remove_filter(gdk_get_default_root_window(), rootFilter, rootEvents_.get());
    GdkDisplay* display = gdk_display_get_default();
    for (unsigned long h : handlers_) g_signal_handler_disconnect(display, h);
    for (int i = 0; !x_ && i < gdk_display_get_n_monitors(display); ++i)
        g_signal_handlers_disconnect_by_data(gdk_display_get_monitor(display, i), this);
    if (screenHandler_) g_signal_handler_disconnect(gdk_display_get_default_screen(display), screenHandler_);
    screens_.clear();
    restoreWallpaper();
}

void DesktopShell::rebuild() {
    const bool lifting = mode_ == Mode::liftedIcons;
    if (lifting) stopLift();
    screens_.clear();
    mapped_ = false;
    remapped_.clear();
    GdkDisplay* display = gdk_display_get_default();
    if (!x_) followOutputs(display);
    const auto areas = monitorAreas(display);
    if (!x_) {
        // Said on every change: outputs come and go far less often than anything else happens.
        std::string line;
        for (const MonitorArea& a : areas)
            line += " " + (a.connector.empty() ? std::string("?") : a.connector) + " " + std::to_string(a.r.width) +
                    "x" + std::to_string(a.r.height) + "+" + std::to_string(a.r.x) + "+" + std::to_string(a.r.y) +
                    " scale " + std::to_string(a.scale);
        std::fprintf(stderr, "vistamere: %zu output%s:%s\n", areas.size(), areas.size() == 1 ? "" : "s", line.c_str());
    }
    for (const MonitorArea& area : areas) {
        // An output announced before its size: it comes back with its size.
        if (area.r.width <= 0 || area.r.height <= 0) continue;
        const GdkRectangle& r = area.r;
        const int scale = area.scale;
        Screen screen;
        DesktopWindow::Services services;
        services.lowPower = [this] {
            // The builders read the same mode, so layers and their keys always agree.
            const bool low = lowPower();
            SpriteLayers::setLowPower(low);
            return low;
        };
        services.after = after;
        screen.window = std::make_unique<DesktopWindow>(cg::Rect(r.x, r.y, r.width, r.height), options_.build,
                                                        std::move(services));
        std::unique_ptr<FrameCompositor> compositor;
        if (mode_ == Mode::pluginFeed) {
            // The shell uploads our frames as they are: drawn in memory, only what changed copied over.
            auto cairo = std::make_unique<CairoFrameCompositor>(r.width, r.height, scale);
            if (auto feed = framefeed::Writer::create(framefeed::fileAt(r.x, r.y), r.width * scale, r.height * scale))
                cairo->setFeed(std::move(feed));
            else
                std::fprintf(stderr, "vistamere: cannot make the frame file for the monitor at %d,%d\n", r.x, r.y);
            compositor = std::move(cairo);
        } else {
            compositor = makeFrameCompositor(r.width, r.height, scale);
        }
        screen.surface = std::make_unique<DesktopSurface>(DesktopSurface::Geometry{r.x, r.y, r.width, r.height, scale},
                                                          *screen.window, std::move(compositor),
                                                          [this] { return lowPower(); });
        screen.surface->setHeadless(mode_ == Mode::pluginFeed);
        screen.surface->setOverrideRedirect(overrideRedirect_);
        screen.connector = area.connector;
        if (desktop_ == session::Desktop::layerShell) {
            // Nothing lies beneath a background layer: clicks come to us.
            screen.surface->setClicksThrough(false);
            wayland::placeOnBackground(screen.surface->gtkWindow(), area.monitor, "vistamere-desktop",
                                       [this, r](double x, double y, bool pressed, bool modified) {
                                           if (click_) click_(r.x + x, r.y + y, pressed, modified);
                                       });
        }
        screen.surface->setMapHandler([this] {
            if (wallpaperDue_) {
                // Once the window is drawn again.
                std::weak_ptr<bool> alive = alive_;
                whenIdle([this, alive] {
                    if (alive.lock()) takeWallpaper();
                });
            }
            noteMapped();
            restackSoon();
        });
        if (!animating_) screen.window->setAnimating(false);
        if (mode_ == Mode::stillPicture || lifting) screen.surface->setSuppressed(true);
        screens_.push_back(std::move(screen));
    }
    if (lifting) startLift(liftManager_);
}

void DesktopShell::followOutputs(GdkDisplay* display) {
    // A Wayland output may tell its place, size and scale after GDK added it, and changes them in place.
    const auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<DesktopShell*>(self)->rebuildSoon(); };
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_signal_connect(monitor, "notify::geometry", G_CALLBACK(changed), this);
        g_signal_connect(monitor, "notify::scale-factor", G_CALLBACK(changed), this);
    }
}

// One rebuild on the next turn of the loop, after GDK has settled and however many signals it sent.
void DesktopShell::rebuildSoon() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    after(0, [this, alive] {
        if (!alive.lock()) return;
        rebuildPending_ = false;
        monitorsChanged();
    });
}

bool DesktopShell::lowPower() const { return options_.lowPower ? options_.lowPower() : power_.lowPower(); }

void DesktopShell::monitorsChanged() {
    rebuild();
    restackSoon();
    if (options_.screensChanged) options_.screensChanged();
}

DesktopWindow* DesktopShell::window(size_t i) { return i < screens_.size() ? screens_[i].window.get() : nullptr; }
DesktopSurface* DesktopShell::surface(size_t i) { return i < screens_.size() ? screens_[i].surface.get() : nullptr; }

void DesktopShell::show(size_t i, const RenderedScene& scene, double fade) {
    if (i >= screens_.size()) return;
    Screen& s = screens_[i];
    s.still = scene.image;
    s.window->show(scene, fade);
    if (mode_ == Mode::pluginFeed) {
        // What the plugin shows should the frames be gone before the user's wallpaper is back (a crash,
        // then a new session); removed with the other stills when it is.
        const auto& g = s.surface->geometry();
        const std::string still = options_.pictureDir + "/desktop-still-live-" + std::to_string(g.x) + "_" +
                                  std::to_string(g.y) + ".png";
        std::error_code ec;
        std::filesystem::create_directories(options_.pictureDir, ec);
        if (!s.still || !s.still->writePNG(still))
            std::fprintf(stderr, "vistamere: cannot write the desktop still %s\n", still.c_str());
        selectPluginSoon();
    }
    if ((mode_ == Mode::stillPicture || mode_ == Mode::liftedIcons) && !wallpaperDue_) showStills();
    if (mode_ == Mode::liftedIcons && s.lifter) {
        s.lifter->setStill(s.still);
        liftSoon();
    }
}

cg::ImageRef DesktopShell::sceneFrame(size_t i) const {
    if (i >= screens_.size() || !screens_[i].window->isVisible()) return nullptr;
    const Screen& s = screens_[i];
    const auto& g = s.surface->geometry();
    auto bitmap = cg::Context::makeBitmap(g.width * g.scale, g.height * g.scale, g.scale);
    if (!bitmap) return nullptr;
    ca::Compositor compositor;
    compositor.setBackground(cg::Color::black());
    compositor.renderAll(s.window->host(), s.window->now(), *bitmap);
    return bitmap->makeImage();
}

cg::ImageRef DesktopShell::cairoFrame(size_t i) const {
    if (i >= screens_.size() || !screens_[i].window->isVisible()) return nullptr;
    const Screen& s = screens_[i];
    const auto& g = s.surface->geometry();
    CairoFrameCompositor cairo(g.width, g.height, g.scale);
    cairo.update(s.window->host(), s.window->now(), 1);
    return cairo.frame();
}

void DesktopShell::showStills() {
    std::vector<cg::ImageRef> pictures;
    for (const Screen& s : screens_) pictures.push_back(s.still);
    showAsWallpaper(pictures);
}

bool DesktopShell::showAsWallpaper(const std::vector<cg::ImageRef>& pictures) {
    if (!wallpaper_ || wallpaperHeld_ || userWallpaper_) return false;
    std::vector<Wallpaper::Still> stills;
    for (size_t i = 0; i < screens_.size() && i < pictures.size(); ++i)
        if (pictures[i]) {
            const auto& g = screens_[i].surface->geometry();
            stills.push_back({screens_[i].connector, pictures[i], g.x * g.scale, g.y * g.scale});
        }
    return !stills.empty() && wallpaper_->show(stills);
}

unsigned long DesktopShell::liftedFrom(size_t i) const {
    if (i >= screens_.size() || !screens_[i].lifter || screens_[i].source >= managerPixels_.size()) return 0;
    return managerPixels_[screens_[i].source]->window();
}

void DesktopShell::setAnimating(bool animating) {
    animating_ = animating;
    for (Screen& s : screens_) s.window->setAnimating(animating);
}

std::vector<X11Session::Window> DesktopShell::ours() const {
    std::vector<X11Session::Window> out;
    for (const Screen& s : screens_)
        if (s.surface->xwindow()) out.push_back(s.surface->xwindow());
    return out;
}

void DesktopShell::restackSoon() {
    if (restackIdle_) return;
    restackIdle_ = g_idle_add(+[](gpointer self) -> gboolean {
        auto* shell = static_cast<DesktopShell*>(self);
        shell->restackIdle_ = 0;
        shell->restack();
        return G_SOURCE_REMOVE;
    }, this);
}

void DesktopShell::restack() {
    // No X11 stacking to look after: a layer, or no window of ours at all.
    if (!x_ || desktop_ != session::Desktop::x11Desktop) return;
    const bool ewmh = x_->hasWindowManager();
    // A manager without EWMH would frame our windows and stack them like any other.
    const bool overrideRedirect = !ewmh && x_->hasAnyWindowManager();
    if (overrideRedirect != overrideRedirect_) {
        overrideRedirect_ = overrideRedirect;
        for (Screen& s : screens_) s.surface->setOverrideRedirect(overrideRedirect);
    }
    const auto mine = ours();
    const auto manager = x_->findIconManager(mine);
    // An opaque manager known only by its selection is starting, or going (its window goes first): where
    // the live scene shows, it goes on showing alone until there is a window to lift the icons from.
    const bool windowless = manager && !manager->window &&
                            std::any_of(screens_.begin(), screens_.end(), [](const Screen& s) { return s.surface->mapped(); });
    if (manager && manager->kind == X11Session::ManagerKind::opaque && !windowless) {
        auto why = notLifted(manager->name, ewmh && x_->supports("_NET_WM_STATE_BELOW"), manager->window != 0, true);
        if (!why && liftFailed_ && liftFailedWindow_ == manager->window) why = liftFailed_;
        if (why) {
            if (*why != hiddenWhy_ && !(liftFailed_ && *why == *liftFailed_))
                std::fprintf(stderr, "vistamere: %s: showing a still picture instead\n", why->c_str());
            hiddenWhy_ = *why;
            setMode(Mode::stillPicture, &*manager);
            return;
        }
        hiddenWhy_.clear();
        // "Show desktop" hides every ordinary window, ours too: the manager's own desktop, on our still,
        // shows meanwhile, and ours maps again afterwards.
        const bool showing = x_->showingDesktop();
        if (showing != showingDesktop_) {
            showingDesktop_ = showing;
            if (showing && !saidShowing_) {
                saidShowing_ = true;
                std::fprintf(stderr, "vistamere: the window manager shows the bare desktop: the still picture shows "
                                     "until it shows the windows again\n");
            }
            for (Screen& s : screens_)
                s.surface->setSuppressed(showing || !s.lifter || !s.lifter->trusted() || mode_ != Mode::liftedIcons);
        }
        if (mode_ == Mode::liftedIcons && liftManager_.window != manager->window) {
            // The manager started again, or another took its place: its new window is read from now on.
            startLift(*manager);
        } else {
            setMode(Mode::liftedIcons, &*manager);
        }
        checkLifted();
        return;
    }
    if (manager && manager->window) {
        // Unmapped (in still-picture mode) ours would map after the manager's if shown again.
        const bool managerFirst = !mapped_ || desktopsAtMap_.count(manager->window) > 0;
        const bool keptAbove = keptAbove_.count(manager->window) > 0;
        if (managerFirst && !keptAbove && x_->hasCompositor() &&
            desktops::drawsDesktopsInMapOrder(x_->windowManagerName()) && !remapped_.count(manager->window)) {
            // muffin draws desktop windows in the order they were mapped: ours maps, then the manager's is
            // mapped anew, to be drawn over ours. Once per manager window each time ours map, so the
            // restacking it causes cannot loop.
            hiddenWhy_.clear();
            setMode(Mode::underManager, &*manager);
            if (!mapped_) return;
            const X11Session::Window theirs = manager->window;
            remapped_.insert(theirs);
            x_->unmap(theirs);
            std::weak_ptr<bool> alive = alive_;
            // The window manager lets go of the window before it is mapped again, or it would stay framed.
            after(0.3, [this, alive, theirs] {
                if (!alive.lock() || !x_) return;
                x_->map(theirs);
                desktopsAtMap_.erase(theirs);
                restackSoon();
            });
            return;
        }
        if (const auto why = hiddenUnder(manager->name, x_->windowManagerName(), x_->hasCompositor(), managerFirst,
                                         keptAbove)) {
            if (*why != hiddenWhy_) std::fprintf(stderr, "vistamere: %s: showing a still picture instead\n", why->c_str());
            hiddenWhy_ = *why;
            setMode(Mode::stillPicture, &*manager);
            mapped_ = false;
            return;
        }
        hiddenWhy_.clear();
        setMode(Mode::underManager, &*manager);
        // Only when we are above it: every restack changes the stacking list again.
        const auto stack = x_->stacking();
        const auto at = [&](X11Session::Window w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
        const auto theirs = at(manager->window);
        bool asked = false;
        for (X11Session::Window w : mine)
            if (at(w) < long(stack.size()) && at(w) > theirs) {
                x_->restackBelow(w, manager->window);
                ++restacks_;
                asked = true;
            }
        // Some window managers (xfwm4) neither offer restacking nor lower a desktop window: ours would
        // stay over the manager's icons. Judged once the window manager has had time to answer.
        if (asked && !restackCheck_) {
            restackCheck_ = true;
            std::weak_ptr<bool> alive = alive_;
            const X11Session::Window theirWindow = manager->window;
            after(restackPatience, [this, alive, theirWindow] {
                if (!alive.lock()) return;
                restackCheck_ = false;
                const auto now = x_->stacking();
                const auto pos = [&](X11Session::Window w) { return std::find(now.begin(), now.end(), w) - now.begin(); };
                const long theirs = pos(theirWindow);
                if (theirs >= long(now.size())) return;
                for (X11Session::Window w : ours())
                    if (pos(w) < long(now.size()) && pos(w) > theirs) {
                        keptAbove_.insert(theirWindow);
                        restack();
                        return;
                    }
            });
        }
        return;
    }
    setMode(Mode::ownDesktop, nullptr);
    if (!ewmh) {
        // Nobody keeps a DESKTOP window down: lower ours whenever something else went under them. Only
        // one of several can be the lowest, so they are judged together, or each lowering would undo
        // the last one without end.
        if (!x_->areLowest(mine))
            for (X11Session::Window w : mine) x_->lower(w);
    }
}

std::optional<std::string> DesktopShell::hiddenUnder(const std::string& manager, const std::string& windowManager,
                                                     bool compositor, bool managerMappedFirst, bool keptAbove) {
    const std::string name = manager.empty() ? "the icon manager" : manager;
    if (keptAbove)
        return "the window manager" + (windowManager.empty() ? std::string() : " (" + windowManager + ")") +
               " keeps our desktop window above " + name + "'s, which would hide its icons";
    if (!compositor)
        return name + " draws its see-through desktop without a compositing manager, so nothing beneath it shows "
                      "(start one, such as picom, for the live scenery)";
    if (managerMappedFirst && desktops::drawsDesktopsInMapOrder(windowManager))
        return "muffin draws desktop windows in the order they appeared, whatever their stacking, and " + name +
               "'s came before ours, so ours would cover its icons (start Vistamere before " + name +
               " for the live scenery)";
    return std::nullopt;
}

void DesktopShell::noteMapped() {
    if (!x_) return;
    // Called as each of our windows maps: what is there by now was there first.
    desktopsAtMap_.clear();
    remapped_.clear();
    const auto mine = ours();
    for (X11Session::Window w : x_->stacking()) {
        if (std::find(mine.begin(), mine.end(), w) != mine.end()) continue;
        const auto types = x_->windowTypes(w);
        if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DESKTOP") != types.end())
            desktopsAtMap_.insert(w);
    }
    mapped_ = true;
}

void DesktopShell::setMode(Mode mode, const X11Session::Manager* manager) {
    if (mode == mode_ && (!manager || manager->name == managerName_)) return;
    const Mode old = mode_;
    const bool otherManager = manager && manager->name != managerName_;
    mode_ = mode;
    managerName_ = manager ? manager->name : std::string();
    for (Screen& s : screens_) s.surface->setUnderManager(mode == Mode::underManager);
    // Both show the still as the manager's wallpaper: the lifted icons are drawn over the live scene only
    // once the manager is seen to draw it.
    const auto wallpaperMode = [](Mode m) { return m == Mode::stillPicture || m == Mode::liftedIcons; };
    if (old == Mode::liftedIcons && mode != Mode::liftedIcons) stopLift();
    wallpaperDue_ = false;
    if (wallpaperMode(mode)) {
        // A live scene that shows goes on showing while the manager's icons are being lifted: in its place
        // the manager's own desktop would show the user's wallpaper until it draws our still.
        bool remap = false;
        for (Screen& s : screens_) {
            if (mode == Mode::stillPicture || !s.surface->mapped()) s.surface->setSuppressed(true);
            else if (!s.surface->lifted()) remap = true;
        }
        if (remap) {
            // Our desktop windows, which the manager's now covers, map anew above it first. Telling the
            // manager to show our still may keep us waiting on it: that waits until they are on screen.
            startLift(*manager);
            wallpaperDue_ = true;
            std::weak_ptr<bool> alive = alive_;
            after(1, [this, alive] {
                if (alive.lock()) takeWallpaper();
            });
            return;
        }
        if (!wallpaperMode(old) || !wallpaper_ || otherManager) newWallpaper(manager);
        showStills();
        // Without our still on its wallpaper there is nothing to lift the icons off.
        if (mode == Mode::liftedIcons && !wallpaper_) {
            giveUpLift("the wallpaper of " + managerName_ + " cannot be set");
        } else if (mode == Mode::liftedIcons) {
            startLift(*manager);
        }
    } else if (wallpaperMode(old)) {
        if (!manager && wallpaper_) wallpaper_->managerGone();
        restoreWallpaper();
        for (Screen& s : screens_) s.surface->setSuppressed(false);
    }
}

void DesktopShell::newWallpaper(const X11Session::Manager* manager) {
    // Another manager, another back end: the user's setting goes back to the old one first.
    wallpaper_.reset();
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const Wallpaper::Session session{managerName_, desktop ? desktop : "", commandLine(manager ? manager->window : 0)};
    if (userWallpaper_) return;  // nothing of ours goes over the user's pick, nor saves it as theirs to restore
    wallpaper_ = Wallpaper::forSession(session, options_.stateDir, options_.pictureDir);
    std::weak_ptr<bool> alive = alive_;
    if (wallpaper_)
        wallpaper_->onUserChoice([this, alive](const std::string& picture) {
            if (alive.lock()) userChose(picture);
        });
    if (!wallpaper_)
        std::fprintf(stderr, "vistamere: the icon manager %s hides the desktop and its wallpaper cannot be set\n",
                     managerName_.c_str());
}

void DesktopShell::takeWallpaper() {
    if (!wallpaperDue_ || mode_ != Mode::liftedIcons) return;
    wallpaperDue_ = false;
    newWallpaper(&liftManager_);
    if (wallpaper_) showStills();
    else giveUpLift("the wallpaper of " + managerName_ + " cannot be set");
}

std::optional<std::string> DesktopShell::notLifted(const std::string& manager, bool belowState, bool managerWindow,
                                                   bool readable) {
    const std::string name = manager.empty() ? "the icon manager" : manager;
    if (!belowState)
        return name + " draws an opaque desktop and the window manager keeps no window below the others, so the "
                      "scene would cover the windows";
    if (!managerWindow) return name + " draws an opaque desktop whose window is not known yet";
    if (!readable) return "the X server cannot read " + name + "'s desktop window (no Composite or Damage)";
    return std::nullopt;
}

void DesktopShell::startLift(const X11Session::Manager& manager) {
    stopLift();
    liftManager_ = manager;
    if (userWallpaper_) return;
    const std::string name = manager.name.empty() ? "the icon manager" : manager.name;
    std::weak_ptr<bool> alive = alive_;
    std::string why;
    for (X11Session::Window w : x_->managerWindows(manager, ours())) {
        std::string whyNot;
        if (auto p = ManagerPixels::open(w, [this, alive] { if (alive.lock()) liftSoon(); }, whyNot))
            managerPixels_.push_back(std::move(p));
        else if (why.empty())
            why = whyNot;
    }
    if (managerPixels_.empty()) {
        giveUpLift("cannot read " + name + "'s desktop window" + (why.empty() ? std::string() : ": " + why));
        return;
    }
    for (Screen& s : screens_) {
        const auto& g = s.surface->geometry();
        const IconLifter::Box area{g.x * g.scale, g.y * g.scale, g.width * g.scale, g.height * g.scale};
        // The manager's window that covers most of the monitor (one per monitor, or one for them all).
        long long best = 0;
        for (size_t k = 0; k < managerPixels_.size(); ++k) {
            const auto w = managerPixels_[k]->geometry();
            const long long dx = std::min(area.x + area.width, w.x + w.width) - std::max(area.x, w.x);
            const long long dy = std::min(area.y + area.height, w.y + w.height) - std::max(area.y, w.y);
            if (dx > 0 && dy > 0 && dx * dy > best) best = dx * dy, s.source = k;
        }
        // Nothing of ours showing yet: the manager's desktop shows until its icons are lifted. A scene that
        // shows (the manager started again) stays, without icons meanwhile.
        const bool showing = s.surface->mapped();
        s.surface->setLifted(true);
        if (!showing || best == 0) s.surface->setSuppressed(true);
        if (best == 0) continue;  // nothing of the manager here: the still shows
        s.overlay = std::make_shared<IconOverlay>(area.width, area.height);
        s.lifter = std::make_unique<IconLifter>(area, s.overlay);
        s.lifter->setStill(s.still);
        s.surface->setOverlay(s.overlay);
    }
    const uint64_t generation = ++liftGeneration_;
    after(liftPatience, [this, alive, generation] {
        if (!alive.lock() || generation != liftGeneration_ || mode_ != Mode::liftedIcons) return;
        double least = 1;
        for (const Screen& s : screens_)
            if (s.lifter) {
                if (s.lifter->trusted()) return;
                least = std::min(least, s.lifter->lastMismatch());
            }
        char percent[16];
        std::snprintf(percent, sizeof percent, "%.0f", least * 100);
        giveUpLift(managerName_ + " does not show the still picture set as its wallpaper (" + percent +
                   " % of its pixels differ)");
    });
    liftSoon();
}

void DesktopShell::stopLift() {
    ++liftGeneration_;
    liftAnnounced_ = false;
    if (liftTimer_) g_source_remove(liftTimer_), liftTimer_ = 0;
    for (Screen& s : screens_) {
        if (s.overlay) s.surface->setOverlay(nullptr);
        s.overlay.reset();
        s.lifter.reset();
        s.mismatchSince = -1;
        s.surface->setLifted(false);
    }
    managerPixels_.clear();
}

void DesktopShell::liftSoon() {
    const double now = monotonicSeconds();
    // What the manager drew in answer to the user is read and shown at once, once its drawing pauses: a
    // manager that draws its answer in several steps (Caja repaints its whole window) is read once, not
    // halfway. A burst that goes on is read a screen's frame after it began all the same.
    if (liftTimer_) {
        if (now - burstStart_ >= kLiftInterval) return;
        g_source_remove(liftTimer_);
    } else {
        burstStart_ = now;
    }
    double wait = std::min(kLiftQuiet, std::max(0.0, burstStart_ + kLiftInterval - now));
    // A manager that repaints much of its window all the time (a hover effect that animates) is read at most at
    // a screen's rate.
    if (lastLift_ >= 0 && lastLiftLarge_) wait = std::max(wait, lastLift_ + kLiftInterval - now);
    liftTimer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(std::ceil(wait * 1000)), +[](gpointer self) -> gboolean {
        auto* shell = static_cast<DesktopShell*>(self);
        shell->liftTimer_ = 0;
        shell->lift();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void DesktopShell::lift() {
    if (mode_ != Mode::liftedIcons || !x_) return;
    const double now = monotonicSeconds();
    lastLift_ = now;
    bool gone = false, again = false;
    long long read = 0, window = 0;
    for (size_t k = 0; k < managerPixels_.size(); ++k) {
        ManagerPixels& pixels = *managerPixels_[k];
        if (!pixels.alive()) {
            gone = true;
            continue;
        }
        const auto damage = pixels.takeDamage();
        for (const ManagerPixels::Box& b : damage) read += (long long)b.width * b.height;
        window += (long long)pixels.geometry().width * pixels.geometry().height;
        PixelsSource source(pixels, x_->xdisplay());
        for (Screen& s : screens_) {
            if (!s.lifter || s.source != k) continue;
            switch (s.lifter->update(source, damage)) {
                case IconLifter::Outcome::unchanged: break;
                case IconLifter::Outcome::lifted:
                    s.mismatchSince = -1;
                    // Shown now, not at the scene's next frame (a still scene has none).
                    s.surface->frameNow();
                    if (!showingDesktop_) s.surface->setSuppressed(false);
                    if (!liftAnnounced_) {
                        liftAnnounced_ = true;
                        std::fprintf(stderr, "vistamere: %s draws an opaque desktop: its icons are drawn over the live "
                                             "scene\n", managerName_.c_str());
                    }
                    break;
                case IconLifter::Outcome::mismatch:
                    // Between two wallpapers for a moment; for longer, the icons could not follow what the
                    // manager shows, so the manager's own desktop shows instead.
                    if (s.mismatchSince < 0) s.mismatchSince = now;
                    if (now - s.mismatchSince > 3) s.surface->setSuppressed(true);
                    again = true;
                    break;
            }
        }
    }
    lastLiftLarge_ = read * 4 > window;
    if (gone) restackSoon();  // the manager quit or started again: found anew
    if (again) {
        std::weak_ptr<bool> alive = alive_;
        after(1, [this, alive] {
            if (alive.lock()) liftSoon();
        });
    }
}

void DesktopShell::giveUpLift(const std::string& why) {
    if (!liftFailed_ || *liftFailed_ != why)
        std::fprintf(stderr, "vistamere: %s: showing a still picture instead\n", why.c_str());
    liftFailed_ = why;
    liftFailedWindow_ = liftManager_.window;
    X11Session::Manager manager = liftManager_;
    // Asked from inside startLift: the mode changes once that has returned.
    std::weak_ptr<bool> alive = alive_;
    after(0, [this, alive, manager] {
        if (!alive.lock() || mode_ != Mode::liftedIcons) return;
        setMode(Mode::stillPicture, &manager);
    });
}

void DesktopShell::checkLifted() {
    if (mode_ != Mode::liftedIcons) return;
    for (Screen& s : screens_) {
        const X11Session::Window w = s.surface->xwindow();
        if (!w || !s.surface->mapped()) continue;
        // The frame a window manager puts round ours catches clicks of its own; and ours takes them from
        // its mapping until GTK's map event has cleared its input (later on a loaded machine than this
        // look may come).
        const X11Session::Window top = x_->topLevel(w);
        x_->clearInputShape(w);
        if (top != w) x_->clearInputShape(top);
        const auto& g = s.surface->geometry();
        const int cx = (g.x + g.width / 2) * g.scale, cy = (g.y + g.height / 2) * g.scale;
        if (x_->topAt(cx, cy) == top) {
            giveUpLift("clicks on the desktop would reach our window rather than " + managerName_ + "'s icons");
            return;
        }
        // The icons are drawn where the manager has them only while our window covers exactly its monitor;
        // and it must not hide the panels. A window manager may move it later (a panel that appears or
        // grows): put back once, and given up on, rather than drawn offset, if that fails or it soon moves
        // again.
        const auto fault = misplaced(s);
        if (!fault) {
            s.misplacedSince = -1;
            continue;
        }
        const double now = monotonicSeconds();
        std::weak_ptr<bool> alive = alive_;
        const auto recheck = [this, alive](double in) {
            after(in, [this, alive] {
                if (alive.lock()) restackSoon();
            });
        };
        const bool overPanel = fault->second != 0;
        if (s.misplacedSince < 0 || s.overPanel != overPanel) {
            // Window managers place and stack a window in steps: judged once it has stood a moment.
            s.misplacedSince = now;
            s.overPanel = overPanel;
            s.putBack = false;
            recheck(placeSettle);
            recheck(placePatience);
            continue;
        }
        // Once each time, and a few times a minute at most: a window manager that undoes it at once is given
        // up on.
        if (now - s.remediesSince > 60) s.remediesSince = now, s.remedies = 0;
        if (!s.putBack && now - s.misplacedSince >= placeSettle && s.remedies < 6) {
            ++s.remedies;
            s.putBack = true;
            s.misplacedSince = now;
            recheck(placePatience);
            if (!overPanel) {
                // Mapped anew, full-screen from the start again, and judged anew.
                s.surface->mapAnew();
                s.misplacedSince = -1;
                continue;
            }
            // Put below the panel, as a pager would, or lowered within its layer where the window manager does
            // not restack (xfwm4). openbox lifts a full-screen window over the panels while no window has the
            // focus, and muffin puts the panels in the layer of a full-screen window kept below until the focus
            // changes: the manager's desktop takes it (again), as a click on the desktop would give it.
            x_->restackBelow(w, fault->second);
            x_->lower(w);
            const X11Session::Window focus = x_->activeWindow();  // openbox may name a window that is gone
            if ((!(focus && x_->isMapped(focus)) || focus == liftManager_.window) && liftManager_.window)
                x_->activate(liftManager_.window);
            continue;
        }
        if (now - s.misplacedSince < placePatience) continue;
        const std::string wm = x_->windowManagerName();
        giveUpLift("the window manager" + (wm.empty() ? std::string() : " (" + wm + ")") + " " + fault->first);
        return;
    }
}

std::optional<std::pair<std::string, X11Session::Window>> DesktopShell::misplaced(const Screen& s) const {
    using Area = X11Session::Area;
    const X11Session::Window w = s.surface->xwindow();
    const auto& g = s.surface->geometry();
    const Area want{g.x * g.scale, g.y * g.scale, g.width * g.scale, g.height * g.scale};
    const auto window = x_->area(w), frame = x_->area(x_->topLevel(w));
    if (!window || !frame) return std::nullopt;  // gone: found anew on the next restack
    const auto same = [](const Area& a, const Area& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    if (!same(*window, want) || !same(*frame, want)) {
        const auto text = [](const Area& a) {
            return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
                   std::to_string(a.y);
        };
        return std::pair{"keeps our window at " + text(same(*window, want) ? *frame : *window) +
                             " rather than over its whole monitor (" + text(want) + "), so the icons would be drawn "
                             "away from where " + managerName_ + " has them",
                         X11Session::Window(0)};
    }
    // Panels lower in the stacking order than ours, on its monitor.
    const auto stack = x_->stacking();
    const auto ours = std::find(stack.begin(), stack.end(), w);
    for (auto it = stack.begin(); ours != stack.end() && it != ours; ++it) {
        const auto types = x_->windowTypes(*it);
        if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DOCK") == types.end()) continue;
        const auto panel = x_->area(*it);
        if (panel && x_->isMapped(*it) && panel->x < want.x + want.width && want.x < panel->x + panel->width &&
            panel->y < want.y + want.height && want.y < panel->y + panel->height)
            return std::pair{std::string("keeps our window above a panel, which it would hide"), *it};
    }
    return std::nullopt;
}

std::vector<std::string> DesktopShell::commandLine(X11Session::Window w) const {
    const long pid = w && x_ ? x_->windowPid(w) : 0;
    return files::commandLine(pid);
}

void DesktopShell::restoreWallpaper() {
    if (wallpaper_) wallpaper_->restore();
    if (plugin_) plugin_->restore();
    pluginSelected_ = false;
}

bool DesktopShell::choosePluginFeed() {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    if (!current || !desktops::namesWallpaper(current, desktops::WallpaperKind::plasma)) return false;
    // Said once per run, however often the desktop is set up again.
    static bool said = false;
    const auto fallBack = [this](const std::string& why) {
        if (std::exchange(said, true)) return false;
        std::fprintf(stderr, "vistamere: %s: %s instead\n", why.c_str(),
                     x_ ? "lifting Plasma's icons onto the scene" : "Plasma shows the scene's still");
        return false;
    };
    // The plugin's QML module is built against Qt 5: Plasma 6's shell (Qt 6) cannot load it.
    const char* version = std::getenv("KDE_SESSION_VERSION");
    if (version && *version && std::string(version) != "5")
        return fallBack(std::string("the wallpaper plugin ") + PlasmaWallpaper::kLivePlugin +
                        " is for Plasma 5, and this is Plasma " + version);
    // Where plasmashell finds it: the package in the data folders, the QML module on Qt's import path.
    std::vector<std::string> data{g_get_user_data_dir()}, qml;
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) data.emplace_back(*dir);
    if (const char* paths = std::getenv("QML2_IMPORT_PATH")) {
        std::istringstream in(paths);
        for (std::string dir; std::getline(in, dir, ':');) qml.push_back(dir);
    }
    qml.emplace_back(VM_QT5_QML_DIR);
    if (!PlasmaWallpaper::installed(data, qml))
        return fallBack(std::string("Plasma's wallpaper plugin ") + PlasmaWallpaper::kLivePlugin +
                        " is not installed (package vistamere-plasma)");
    plugin_ = PlasmaWallpaper::make(options_.stateDir, options_.pictureDir);
    if (!plugin_) return fallBack("Plasma's shell is not on the session bus");
    watchPlugin();
    mode_ = Mode::pluginFeed;
    desktop_ = session::Desktop::stillPicture;  // no window of ours shows
    std::fprintf(stderr, "vistamere: Plasma shows the scene through its wallpaper plugin %s\n",
                 PlasmaWallpaper::kLivePlugin);
    return true;
}

void DesktopShell::watchPlugin() {
    std::weak_ptr<bool> alive = alive_;
    plugin_->onUserChoice([this, alive](const std::string& picture) {
        if (alive.lock()) userChose(picture);
    });
}

void DesktopShell::selectPluginSoon() {
    if (pluginSelected_ || pluginDue_ || wallpaperHeld_ || userWallpaper_ || !plugin_) return;
    pluginDue_ = true;
    // After the surfaces' next frames (a high-priority idle each), so that the plugin finds them.
    std::weak_ptr<bool> alive = alive_;
    after(0.2, [this, alive] {
        if (!alive.lock()) return;
        pluginDue_ = false;
        if (wallpaperHeld_ || pluginSelected_ || userWallpaper_) return;
        pluginSelected_ = plugin_->showPlugin(PlasmaWallpaper::kLivePlugin);
    });
}

void DesktopShell::userChose(const std::string& picture) {
    if (userWallpaper_) return;
    userWallpaper_ = picture;
    std::fprintf(stderr,
                 "vistamere: the desktop's wallpaper was set to %s over the scene's: keeping it, and pausing the "
                 "scene until it is asked for again\n",
                 picture.c_str());
    if (mode_ == Mode::liftedIcons) stopLift();
    if (mode_ == Mode::liftedIcons || mode_ == Mode::stillPicture || mode_ == Mode::pluginFeed)
        for (Screen& s : screens_) s.surface->setSuppressed(true);
    if (options_.userWallpaper) options_.userWallpaper();
}

void DesktopShell::showSceneAgain() {
    if (!userWallpaper_) return;
    userWallpaper_.reset();
    if (mode_ == Mode::pluginFeed) {
        // The user's new pick is saved as theirs, to come back on quit.
        plugin_.reset();
        plugin_ = PlasmaWallpaper::make(options_.stateDir, options_.pictureDir);
        if (plugin_) watchPlugin();
        pluginSelected_ = false;
        for (Screen& s : screens_) s.surface->setSuppressed(false);
        selectPluginSoon();
        return;
    }
    if (mode_ != Mode::stillPicture && mode_ != Mode::liftedIcons) return;
    // A new back end saves the user's new pick as theirs, to come back on quit.
    newWallpaper(&liftManager_);
    showStills();
    if (mode_ == Mode::liftedIcons) {
        if (wallpaper_) startLift(liftManager_);
        else giveUpLift("the wallpaper of " + managerName_ + " cannot be set");
    }
}

void DesktopShell::sessionEnding() {
    wallpaperHeld_ = true;
    restoreWallpaper();
}

void DesktopShell::sessionGoesOn() {
    if (!wallpaperHeld_) return;
    wallpaperHeld_ = false;
    if (mode_ == Mode::pluginFeed) selectPluginSoon();
    if (mode_ == Mode::stillPicture || mode_ == Mode::liftedIcons) showStills();
}

void DesktopShell::displayGone() {
    wallpaperHeld_ = true;
    if (plugin_) {
        plugin_->managerGone();
        plugin_->restore();
    }
    if (!wallpaper_) return;
    wallpaper_->managerGone();
    wallpaper_->restore();
}

bool DesktopShell::chooseDesktop(bool wayland) {
    session::Facts facts;
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    facts.wayland = wayland || (socket && *socket);
    facts.x11 = x_ != nullptr;
    facts.layerShell = wayland && wayland::layerShellSupported();
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    facts.layerHidden = wayland && session::hidesBackgroundLayer(current ? current : "");
    // Only a window manager that knows DESKTOP windows keeps ours under the native windows of Xwayland.
    facts.desktopWindows = x_ && x_->supports("_NET_WM_WINDOW_TYPE_DESKTOP");
    const session::Desktop plan = session::desktop(facts);
    if (plan == session::Desktop::layerShell || plan == session::Desktop::x11Desktop) {
        desktop_ = plan;
        return true;
    }
    if (session::wallpaperDesktop(current ? current : ""))
        wallpaper_ = Wallpaper::forSession({"", current, {}}, options_.stateDir, options_.pictureDir);
    facts.setterKnown = wallpaper_ != nullptr;
    desktop_ = session::desktop(facts);
    mode_ = Mode::stillPicture;
    std::fprintf(stderr, "vistamere: %s\n", session::whyNoScene(facts).c_str());
    return false;
}

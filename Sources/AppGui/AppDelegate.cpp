#include "AppGui/AppDelegate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "App/DesktopFolderWatch.h"
#include "App/GlibMainQueue.h"
#include "AppGui/DesktopShellHost.h"
#include "AppGui/DesktopTouches.h"
#include "AppGui/GtkSystemSettings.h"
#include "AppGui/MenuController.h"
#include "AppGui/SessionStart.h"
#include "AppGui/StatusItem.h"
#include "App/ScreenLock.h"
#include "App/WorkerPool.h"
#include "Finder/LayoutFileSource.h"
#include "Finder/SessionIcons.h"
#include "FolderIcons/GioFolderBackend.h"
#include "DesktopShell/SessionChoice.h"
#include "DesktopShell/SessionEnd.h"
#include "DesktopShell/SettingsSync.h"
#include "Background/Background.h"
#include "DesktopShell/WaylandLayer.h"
#include "Dispatch/Heap.h"
#include "Files/Files.h"
#include "Files/UserDirs.h"
#include "Graphics/PixelStore.h"
#include "Pipeline/Render.h"

// What the root window's filter looks for, and whom it tells.
struct WorkareaWatch {
    Atom workarea, desktop;
    std::function<void()> changed;
};

namespace {

constexpr unsigned managerPollSeconds = 3;
constexpr unsigned welcomeDelayMs = 1500;
// How long a panel may take to come up after us before its absence is worth a line in the log.
constexpr long long statusHostGraceUs = 15'000'000;

// The workareas the window manager publishes on the root window for the current desktop, in root pixels:
// the screen's (_NET_WORKAREA), and one a monitor where it gives those (_GTK_WORKAREAS_D<desktop>).
struct RootWorkareas {
    std::optional<GdkRectangle> screen;
    std::vector<GdkRectangle> monitors;
};

RootWorkareas rootWorkareas(Display* x) {
    const auto cardinals = [x](const std::string& name) {
        std::vector<long> out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, name.c_str(), False), 0, 4096, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && data)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        return out;
    };
    const auto rect = [](const std::vector<long>& v, size_t at) {
        return GdkRectangle{int(v[at]), int(v[at + 1]), int(v[at + 2]), int(v[at + 3])};
    };
    RootWorkareas out;
    const std::vector<long> desktop = cardinals("_NET_CURRENT_DESKTOP");
    const long current = desktop.empty() ? 0 : desktop.front();
    if (current < 0 || current > 1024) return out;
    const std::vector<long> areas = cardinals("_NET_WORKAREA");
    if (const size_t at = 4 * static_cast<size_t>(current); at + 4 <= areas.size() && areas[at + 2] > 0 && areas[at + 3] > 0)
        out.screen = rect(areas, at);
    const std::vector<long> each = cardinals("_GTK_WORKAREAS_D" + std::to_string(current));
    for (size_t at = 0; at + 4 <= each.size(); at += 4)
        if (each[at + 2] > 0 && each[at + 3] > 0) out.monitors.push_back(rect(each, at));
    return out;
}

// How long after a workarea or monitor change the icon places are worked out again: panels that slide in
// or resize change the workarea several times in a row.
constexpr guint workareaSettleMs = 150;

// The root window's property changes that move the workarea: the window manager's own, or the desktop
// it refers to.
GdkFilterReturn workareaFilter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    const XEvent* e = static_cast<const XEvent*>(xevent);
    const auto* watch = static_cast<const WorkareaWatch*>(data);
    if (e->type == PropertyNotify && (e->xproperty.atom == watch->workarea || e->xproperty.atom == watch->desktop))
        watch->changed();
    return GDK_FILTER_CONTINUE;
}

// The free memory of renders (scratch blocks, heaps) back to the system.
void releaseRenderMemory() {
    cg::PixelStore::release();
    dispatch::releaseFreedMemory();
}

// Seconds from the end of a pass's renders until the scene it replaced is surely gone: longer than a
// cross-fade. What the main loop drops after that (tens of megabytes, by five seconds or so) goes at the
// second time.
constexpr guint kAfterFadeSeconds = 3;
constexpr guint kSettledSeconds = 8;

int renderThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return int(std::clamp(n / 2, 1u, 4u));
}

}  // namespace

AppDelegate::AppDelegate(GApplication* app)
    : app_(app),
      main_(std::make_shared<GlibMainQueue>()),
      defaults_(std::make_unique<Defaults>(Defaults::standardDirectory())),
      renders_(std::make_shared<WorkerPool>(renderThreads(), "renders")),
      thumbnailWorkers_(std::make_shared<WorkerPool>(1, "thumbnails")),
      folderWorker_(std::make_shared<WorkerPool>(1, "app.vistamere.folders")),
      host_(std::make_shared<DesktopShellHost>()) {
    auto main = main_;
    folders_ = std::make_unique<FolderSyncDriver>(
        main, folderWorker_,
        FolderSyncDriver::over(std::make_shared<FolderIcons::GioFolderBackend>(
            FolderIcons::GioFolderBackend::defaultIconDirectory())));
    // A desktop shows one picture a monitor for minutes or hours: no free picture memory waits for the
    // next one, and what the renders drew with goes back to the system when they end.
    cg::PixelStore::keepFreeBytes(0);
    RenderPasses::Services services;
    services.main = main;
    services.renders = renders_;
    services.thumbnails = thumbnailWorkers_;
    passes_ = std::make_unique<RenderPasses>(std::move(services));
    passes_->setRendersDone([] {
        releaseRenderMemory();
        // The scene left behind goes when its cross-fade ends, on the main loop: once more after that.
        for (const guint seconds : {kAfterFadeSeconds, kSettledSeconds})
            g_timeout_add_seconds(seconds, [](gpointer) -> gboolean {
                background::run(releaseRenderMemory);
                return G_SOURCE_REMOVE;
            }, nullptr);
    });
    actions_ = std::make_unique<PreferenceActions>(
        *defaults_, PreferenceActions::Reactions{[this](double fade) { renderAll(fade); },
                                                 [this](bool putBack) { syncFolders(putBack); }});
    // Settings changes can arrive only from the main loop, once the core exists.
    settings_ = std::make_shared<GtkSystemSettings>([this] { core_->appearanceChanged(); },
                                                    [this] { core_->reduceMotionChanged(); });
    AppCore::Services core;
    core.main = main;
    core.timers = main;
    core.shell = host_;
    core.settings = settings_;
    // Writes through `apply` react there, so one choice gives one render.
    core.writing = [this] { return actions_->applying(); };
    // The scene or the time of day may have moved on: the menu's checkmark and thumbnails follow.
    core.passStarted = [this] {
        if (menu_) menu_->refresh();
    };
    core.releaseMemory = [] {
        background::run([] {
            cg::PixelStore::release();
            dispatch::releaseFreedMemory();
        });
    };
    core_ = std::make_unique<AppCore>(*defaults_, *passes_, *folders_, std::move(core));
}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    stop();
}

void AppDelegate::stop() {
#ifndef VM_NO_UPDATE_CHECK
    update_.reset();
#endif
    if (managerTimer_) g_source_remove(std::exchange(managerTimer_, 0u));
    if (welcomeTimer_) g_source_remove(std::exchange(welcomeTimer_, 0u));
    if (statusTimer_) g_source_remove(std::exchange(statusTimer_, 0u));
    if (workareaTimer_) g_source_remove(std::exchange(workareaTimer_, 0u));
    if (workareaWatch_) {
        gdk_window_remove_filter(gdk_get_default_root_window(), workareaFilter, workareaWatch_.get());
        workareaWatch_.reset();
    }
    if (GdkDisplay* display = gdk_display_get_default(); display && monitorsHandler_)
        g_signal_handler_disconnect(gdk_display_get_default_screen(display), std::exchange(monitorsHandler_, 0ul));
    desktopFolders_.reset();
    lock_.reset();
    power_.reset();
    touches_.reset();
    menu_.reset();
    session_.reset();
    host_->attach(nullptr);
    shell_.reset();
    statusItem_.reset();
}

void AppDelegate::closePreferences() {
    stop();
    core_.reset();
    settings_.reset();
    defaults_.reset();
}

void AppDelegate::quit() {
    GApplication* app = app_;
    core_->quit([app] {
        if (app) g_application_quit(app);
    });
}

SceneKind AppDelegate::scene() const { return core_->scene(); }
bool AppDelegate::night() const { return core_->night(); }

void AppDelegate::launch() {
    // Without a usable home the status icons go to a private folder in the temporary directory.
    std::string icons = user_dirs::orNone(user_dirs::cache());
    if (!icons.empty()) {
        icons += "/vistamere/status";
    } else {
        g_autofree gchar* scratch = g_dir_make_tmp("vistamere-XXXXXX", nullptr);
        if (scratch) icons = std::string(scratch) + "/status";
    }
    statusItem_ = std::make_unique<StatusItem>(icons);
    launchedAt_ = g_get_monotonic_time();
    // Asked without waiting, once a second through the grace period: a panel started a little after us
    // is no reason to warn, and a watcher that never answers holds up nothing.
    followStatusHost();
    statusTimer_ = g_timeout_add_seconds(
        1,
        +[](gpointer self) -> gboolean {
            auto* delegate = static_cast<AppDelegate*>(self);
            delegate->followStatusHost();
            // After the grace period the icon manager's poll keeps looking, less often.
            if ((delegate->statusKnown_ && delegate->statusHost_) || delegate->statusWarned_) {
                delegate->statusTimer_ = 0;
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        this);
    buildMenu();

    // The windows, their visibility and the first render.
    DesktopShell::Options options;
    std::weak_ptr<bool> alive = alive_;
    options.screensChanged = [this, alive] {
        if (!alive.lock()) return;
        core_->monitorsChanged();
        // The menu's thumbnails are sized for the shortest screen.
        if (menu_) menu_->refresh();
    };
    // The menu says the scene is paused, and offers it again.
    options.userWallpaper = [this, alive] {
        if (alive.lock() && menu_) menu_->refresh();
    };
    shell_ = std::make_unique<DesktopShell>(std::move(options));
    host_->attach(shell_.get());
    host_->setOcclusionHandler([this](size_t index, bool visible) {
        core_->occlusionChanged(index, visible);
        // More of the desktop may show now: the icons are read again.
        if (touches_) touches_->controller().occlusionChanged();
    });
    // Also follows the preferences file and the calendar from here on.
    core_->launch();
    // A folder made on the Desktop changes nothing else we watch where no icon manager keeps a layout.
    if (const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP); desktop && *desktop)
        desktopFolders_ = std::make_unique<DesktopFolderWatch>(desktop, [this] { core_->desktopFolderAdded(); });

    // Power-saver on or off: the scenes are shown again, so their sprite layers are built for the new mode.
    power_ = std::make_unique<PowerMonitor>();
    power_->setChangeHandler([this, alive](bool) {
        if (alive.lock()) core_->powerChanged();
    });

    // Nothing of the desktop shows behind a lock screen or a screen saver.
    lock_ = std::make_unique<ScreenLock>([this](bool locked) {
        core_->sessionLockChanged(locked);
        if (touches_) touches_->controller().occlusionChanged();
    });

#ifndef VM_NO_UPDATE_CHECK
    // Only while the user's "Check for updates" is on; the status menu offers what it finds.
    update_ = std::make_unique<Update::DailyCheck>(
        Update::CheckOptions(), [this] { return defaults_->updates(); },
        [this, alive](std::optional<std::string> version) {
            if (!alive.lock()) return;
            newerVersion_ = std::move(version);
            if (menu_) menu_->refresh();
        });
    update_->start();
    defaults_->onChange(Defaults::Key::updates, [this, alive] {
        if (alive.lock() && update_) update_->wantedChanged();
    });
#endif

    // No permission to ask for here: the icon layout is read at once.
    const SessionIcons::Session now = session();
    iconManager_ = SessionIcons::manager(now);
    screens_ = now;
    finder_ = std::make_unique<FinderIcons>(SessionIcons::choose(now));
    readIcons();
    followWorkarea();
    // An icon manager may start after us (login order, a restart) or go: look every few seconds.
    managerTimer_ = g_timeout_add_seconds(
        managerPollSeconds,
        +[](gpointer self) -> gboolean {
            static_cast<AppDelegate*>(self)->followIconManager();
            return G_SOURCE_CONTINUE;
        },
        this);
    welcome();
}

void AppDelegate::followStatusHost() {
    if ((statusKnown_ && statusHost_) || statusAsking_) return;
    statusAsking_ = true;
    StatusItem::askHostPresent([this, alive = std::weak_ptr<bool>(alive_)](bool present) {
        if (!alive.lock()) return;
        statusAsking_ = false;
        statusKnown_ = true;
        statusHost_ = present;
        if (present) {
            if (statusWarned_)
                std::fprintf(stderr, "vistamere: a status notifier host answers now: the status item shows\n");
            return;
        }
        if (statusWarned_ || g_get_monotonic_time() - launchedAt_ < statusHostGraceUs) return;
        statusWarned_ = true;
        std::fprintf(stderr, "vistamere: no status notifier host answers (org.kde.StatusNotifierWatcher), so the "
                             "status item shows nowhere: the application launcher opens the settings, and starting "
                             "Vistamere again opens %s\n",
                     secondStartFacts().menuAtPointer ? "its menu at the mouse" : "them as well");
    });
}

void AppDelegate::welcome() {
    if (defaults_->welcomed()) return;
    // Written before the menu opens, so however this launch ends the menu never opens by itself again.
    defaults_->setWelcomed(true);
    welcomeTimer_ = g_timeout_add(
        welcomeDelayMs,
        +[](gpointer self) -> gboolean {
            auto* delegate = static_cast<AppDelegate*>(self);
            delegate->welcomeTimer_ = 0;
            delegate->reopen();
            return G_SOURCE_REMOVE;
        },
        this);
}

session::Facts AppDelegate::secondStartFacts() const {
    session::Facts facts;
    facts.statusHost = statusHost_;
    GdkDisplay* display = gdk_display_get_default();
    facts.menuAtPointer = display && GDK_IS_X11_DISPLAY(display);
    return facts;
}

void AppDelegate::reopen() {
    if (session::secondStartOpensSettings(secondStartFacts())) {
        openSettings();
        return;
    }
    if (menu_) menu_->poppingUp();
    if (statusItem_ && !statusItem_->popUp()) {
        std::fprintf(stderr, "vistamere: the status menu could not open at the mouse\n");
        // Nothing else leads to the settings then.
        if (!statusHost_) openSettings();
    }
}

void AppDelegate::joinSession(SessionClient::Identity identity) {
    if (!shell_) return;
    SessionEnd::Host host;
    host.putBack = [this] {
        if (shell_) shell_->sessionEnding();
    };
    host.goOn = [this] {
        if (shell_) shell_->sessionGoesOn();
    };
    host.quit = [this] { quit(); };
    host.after = [main = main_](double seconds, std::function<void()> work) { main->after(seconds, std::move(work)); };
    session_ = std::make_unique<SessionEnd>(std::move(host));
    session_->attach(SessionClient::open(std::move(identity),
                                         [this, alive = std::weak_ptr<bool>(alive_)](SessionClient::Message m) {
                                             if (alive.lock() && session_) session_->handle(m);
                                         }));
}

void AppDelegate::openSettings() {
    // The window shows all the menu would, so the menu does not open over it.
    if (welcomeTimer_) g_source_remove(std::exchange(welcomeTimer_, 0u));
    if (menu_) menu_->openSettings();
}

void AppDelegate::holdFrames(const std::string& dir, std::optional<double> at) {
    if (!host_ || !shell_) return;
    host_->hold(!dir.empty());
    if (dir.empty()) return;
    if (at) host_->holdAt(*at);
    // Written once the windows have drawn the held instant.
    main_->after(0.5, [this, dir, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock() || !shell_) return;
        size_t written = 0;
        held_.clear();
        std::string held;
        for (size_t i = 0; i < shell_->screens(); ++i) {
            const cg::ImageRef scene = shell_->sceneFrame(i);
            const DesktopSurface* surface = shell_->surface(i);
            const cg::ImageRef shown = surface ? surface->compositor().frame() : nullptr;
            const cg::ImageRef still = shell_->still(i);
            held_.push_back(scene);
            const std::string n = std::to_string(i);
            if (scene && shown && still && scene->writePNG(dir + "/scene-" + n + ".png") &&
                shown->writePNG(dir + "/shown-" + n + ".png") && still->writePNG(dir + "/still-" + n + ".png"))
                ++written;
            // The instant as the Cairo back end shows it, for a screen composited with GL.
            if (const cg::ImageRef cairo = shell_->cairoFrame(i)) (void)cairo->writePNG(dir + "/cairo-" + n + ".png");
            char line[64];
            std::snprintf(line, sizeof line, "monitor %zu manager 0x%lx\n", i, shell_->liftedFrom(i));
            held += line;
        }
        if (FILE* f = std::fopen((dir + "/held.txt").c_str(), "w")) {
            std::fputs(held.c_str(), f);
            std::fclose(f);
        }
        std::fprintf(stderr, "vistamere: held frames of %zu monitor%s written to %s\n", written,
                     written == 1 ? "" : "s", dir.c_str());
    });
}

void AppDelegate::showHeldAsWallpaper() {
    if (!shell_ || held_.empty()) return;
    const bool shown = shell_->showAsWallpaper(held_);
    std::fprintf(stderr, "vistamere: held scenes %s the wallpaper\n", shown ? "made" : "cannot be made");
}

SessionIcons::Session AppDelegate::session() {
    SessionIcons::Session s = SessionIcons::current();
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return s;
    // Every monitor and its workarea, in points from the primary monitor's corner: the managers place
    // their icons in what the panels leave free, per monitor or across the screen.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    if (!primary) return s;
    GdkRectangle corner{};
    gdk_monitor_get_geometry(primary, &corner);
    const auto global = [&corner](const GdkRectangle& r) {
        return cg::Rect(r.x - corner.x, r.y - corner.y, r.width, r.height);
    };
    const bool x11 = GDK_IS_X11_DISPLAY(display);
    RootWorkareas root;
    if (x11) root = rootWorkareas(gdk_x11_display_get_xdisplay(display));
    const int k = std::max(1, gdk_monitor_get_scale_factor(primary));
    const auto points = [k](GdkRectangle r) { return GdkRectangle{r.x / k, r.y / k, r.width / k, r.height / k}; };
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle frame{}, area{};
        gdk_monitor_get_geometry(monitor, &frame);
        if (!x11) {
            gdk_monitor_get_workarea(monitor, &area);
        } else {
            // As the managers' GDK works it out. Not ours: it gives a monitor that a full-screen window of
            // this process covers (our scene's) no workarea at all.
            area = frame;
            bool found = false;
            for (const GdkRectangle& r : root.monitors) {
                const GdkRectangle each = points(r);
                if (GdkRectangle in{}; !found && gdk_rectangle_intersect(&frame, &each, &in)) {
                    area = in;
                    found = true;
                }
            }
            if (!found && monitor == primary && root.screen) {
                const GdkRectangle whole = points(*root.screen);
                if (GdkRectangle in{}; gdk_rectangle_intersect(&frame, &whole, &in)) area = in;
            }
        }
        if (monitor == primary) s.primary = s.monitors.size();
        s.monitors.push_back({global(frame), global(area)});
    }
    if (x11) {
        // The window manager's one workarea for the whole screen.
        if (root.screen) s.screenWorkarea = global(points(*root.screen));
        // What PCManFM sets its labels at: the screen's height over its height in millimetres.
        Display* x = gdk_x11_display_get_xdisplay(display);
        const int screen = DefaultScreen(x), mm = DisplayHeightMM(x, screen);
        if (mm > 0) s.dpi = DisplayHeight(x, screen) * 25.4 / mm;
    }
    return s;
}

void AppDelegate::followIconManager() {
    if (!statusTimer_) followStatusHost();
    const SessionIcons::Session now = session();
    const std::string manager = SessionIcons::manager(now);
    const bool moved = !SessionIcons::sameScreens(now, screens_);
    if (manager == iconManager_ && !moved) return;
    screens_ = now;
    if (moved) {
        // The managers place their icons in what the panels leave free: a panel added, moved, resized or
        // hidden moves them.
        const cg::Rect a = now.primaryWorkarea();
        std::fprintf(stderr, "vistamere: the workarea is now %gx%g+%g+%g\n", a.size.width, a.size.height, a.origin.x,
                     a.origin.y);
    }
    if (manager != iconManager_) {
        std::fprintf(stderr, "vistamere: the icon manager is now %s\n", manager.empty() ? "none" : manager.c_str());
        iconManager_ = manager;
        if (!SessionIcons::showsFolderIcons(manager))
            std::fprintf(stderr, "vistamere: %s does not show the folders' own icons: the folder icons show only in "
                                 "file managers that do\n", manager.c_str());
        if (menu_) menu_->iconManagerChanged();
    }
    // The reads under way answer into the old controller, which is gone: its answers are dropped.
    touches_.reset();
    finder_ = std::make_unique<FinderIcons>(SessionIcons::choose(now));
    readIcons();
}

void AppDelegate::followWorkarea() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    workareaSoon_ = [this] {
        if (workareaTimer_) return;
        workareaTimer_ = g_timeout_add(
            workareaSettleMs,
            +[](gpointer self) -> gboolean {
                auto* delegate = static_cast<AppDelegate*>(self);
                delegate->workareaTimer_ = 0;
                delegate->followIconManager();
                return G_SOURCE_REMOVE;
            },
            this);
    };
    // Monitors that come, go or change size move the workareas with them.
    monitorsHandler_ = g_signal_connect_swapped(
        gdk_display_get_default_screen(display), "monitors-changed",
        G_CALLBACK(+[](gpointer soon) { (*static_cast<std::function<void()>*>(soon))(); }), &workareaSoon_);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    // The window manager announces a new workarea on the root window; GDK reads it afresh when asked.
    Display* x = gdk_x11_display_get_xdisplay(display);
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    workareaWatch_ = std::make_unique<WorkareaWatch>(
        WorkareaWatch{XInternAtom(x, "_NET_WORKAREA", False), XInternAtom(x, "_NET_CURRENT_DESKTOP", False), workareaSoon_});
    gdk_window_add_filter(root, workareaFilter, workareaWatch_.get());
}

void AppDelegate::readIcons() {
    // Reads from now on follow the poll, clicks, occlusion and the source's own change notices.
    DesktopTouches::Hooks hooks;
    hooks.scene = [this] { return scene(); };
    hooks.night = [this] { return night(); };
    hooks.reduceMotion = [this] { return settings_->reduceMotion(); };
    hooks.errorChanged = [this](const std::optional<FinderError>& error) {
        finderError_ = error;
        if (menu_) menu_->refresh();
    };
    hooks.layoutChanged = [this](const DeskLayout& layout) { core_->setLayout(layout); };
    hooks.windowVisible = [this](size_t index) { return core_->showing(index); };
    // A reader made anew (another manager, another workarea) changes the scene only where it reads
    // another layout.
    hooks.shown = core_->layout();
    touches_ = std::make_unique<DesktopTouches>(*shell_, *finder_, std::move(hooks));
    touches_->controller().start();
}

void AppDelegate::buildWindows() { core_->buildWindows(); }
void AppDelegate::updateAnimation() { core_->updateAnimation(); }
void AppDelegate::renderAll(double fade) { core_->renderAll(fade); }
void AppDelegate::syncFolders(bool putBack) { core_->syncFolders(putBack); }


void AppDelegate::apply(const std::string& key, const PreferenceValue& value) { actions_->apply(key, value); }

// The status menu and the windows it opens.
void AppDelegate::buildMenu() {
    MenuController::Host host;
    host.defaults = defaults_.get();
    host.thumbnails = &passes_->thumbnails();
    host.scene = [this] { return scene(); };
    host.night = [this] { return night(); };
    host.apply = [this](const std::string& key, const PreferenceValue& value) { apply(key, value); };
#ifndef VM_NO_UPDATE_CHECK
    host.update = [this] { return newerVersion_; };
#endif
    host.desktopProblem = [this]() -> std::optional<MenuController::Problem> {
        const auto denial = folders_->denial();
        if (!denial) return std::nullopt;
        return MenuController::Problem{denial->directory, denial->reason};
    };
    host.finderProblem = [this]() -> std::optional<MenuController::Problem> {
        if (!finderError_ || !finder_) return std::nullopt;
        // No icon manager and no layout file: there are no Desktop icons to keep clear, nothing to fix. A file
        // that cannot even be looked at (a symlink loop, a folder we may not search) is one to fix.
        if (dynamic_cast<const LayoutFileSource*>(&finder_->source()) &&
            !files::mayExist(LayoutFileSource::pathIn(user_dirs::orNone(user_dirs::config()))))
            return std::nullopt;
        return MenuController::Problem{finder_->source().name(), finderError_->reason};
    };
    host.iconManager = [this] { return iconManager_; };
    host.scenePaused = [this] { return shell_ && shell_->userWallpaper(); };
    host.showScene = [this] {
        if (shell_) shell_->showSceneAgain();
    };
    host.quit = [this] { quit(); };
    menu_ = std::make_unique<MenuController>(statusItem_->menu(), std::move(host));
    std::weak_ptr<bool> alive = alive_;
    folders_->onDeniedChanged([this, alive] {
        if (alive.lock() && menu_) menu_->refresh();
    });
}

namespace appgui {

namespace {

// The GDK backend for this session, before GTK opens a display: a Wayland compositor with a background
// layer is drawn on natively, anything else through X11 (Xwayland) where there is one. A GDK_BACKEND the
// user set stands.
void chooseBackend() {
    const char* forced = std::getenv("GDK_BACKEND");
    if (forced && *forced) return;
    session::Facts facts;
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (socket && *socket) {
        const wayland::Probe probe = wayland::probe();
        facts.wayland = probe.connected;
        facts.layerShell = probe.layerShell;
    }
    const char* display = std::getenv("DISPLAY");
    facts.x11 = display && *display;
    switch (session::backend(facts)) {
        case session::Backend::wayland: gdk_set_allowed_backends("wayland"); break;
        case session::Backend::x11: gdk_set_allowed_backends("x11"); break;
        case session::Backend::none: break;
    }
}

struct Running {
    GtkApplication* app = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    int status = 0;
    bool settings = false;  // started with --settings: the window opens once the program stands
    SessionClient::Identity session;  // who we are to the session manager
};

// Once GTK is up and before any window exists. The windows' class (X11 WM_CLASS, Wayland app id) is the
// launcher's id, so docks and task bars tie the settings window to the launcher (its entry names the class
// as StartupWMClass too); the instance name stays the program's, which Nemo's list of desktop handlers
// keeps. Their icon is the application's where it is installed in the icon theme, else the peaks of the
// status item drawn here, so that a run from the build tree shows no generic icon either.
void dressWindows(GApplication*, gpointer) {
    gdk_set_program_class(VM_APP_ID);
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), VM_APP_ID)) {
        gtk_window_set_default_icon_name(VM_APP_ID);
        return;
    }
    GList* icons = nullptr;
    for (int size : {16, 32, 48, 64, 128}) icons = g_list_append(icons, StatusItem::logo(size));
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

void onSignal(Running* running) {
    // The windows fade out first; a second signal while they do changes nothing.
    if (running->delegate) running->delegate->quit();
    else g_application_quit(G_APPLICATION(running->app));
}

void onActivate(GApplication* app, gpointer data) {
    auto* running = static_cast<Running*>(data);
    if (running->delegate) {
        running->delegate->reopen();  // started again: the one instance answers with its menu
        return;
    }
    try {
        running->delegate = std::make_unique<AppDelegate>(app);
        // No application window keeps the application alive: the desktop windows are ours.
        g_application_hold(app);
        running->delegate->launch();
        running->delegate->joinSession(running->session);
        if (running->settings) running->delegate->openSettings();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vistamere: %s\n", e.what());
        running->status = 1;
        g_application_quit(app);
    }
}

// A later start with --settings, reaching this one.
void onSettings(GSimpleAction*, GVariant*, gpointer data) {
    auto* running = static_cast<Running*>(data);
    if (running->delegate) running->delegate->openSettings();
    else running->settings = true;
}

// Tests against the real icon managers: `gdbus call ... org.gtk.Actions.Activate hold-frames "[<'DIR'>]" {}`.
void onHoldFrames(GSimpleAction*, GVariant* dir, gpointer data) {
    auto* running = static_cast<Running*>(data);
    if (running->delegate && dir) running->delegate->holdFrames(g_variant_get_string(dir, nullptr));
}

// Tests that compare two runs: `... hold-frames-at "[<('DIR', SECONDS)>]" {}`, every sprite as it stood
// SECONDS after it first showed.
void onHoldFramesAt(GSimpleAction*, GVariant* args, gpointer data) {
    auto* running = static_cast<Running*>(data);
    if (!running->delegate || !args) return;
    const char* dir = nullptr;
    double seconds = 0;
    g_variant_get(args, "(&sd)", &dir, &seconds);
    if (std::isfinite(seconds)) running->delegate->holdFrames(dir, seconds);
}

void onShowHeld(GSimpleAction*, GVariant*, gpointer data) {
    auto* running = static_cast<Running*>(data);
    if (running->delegate) running->delegate->showHeldAsWallpaper();
}

// Before the application activates: a start with --settings while the program runs only asks the running
// one for the window, since activating would open its status menu as well.
gint onLocalOptions(GApplication* app, GVariantDict*, gpointer data) {
    if (!static_cast<Running*>(data)->settings) return -1;
    GError* error = nullptr;
    if (!g_application_register(app, nullptr, &error)) {
        std::fprintf(stderr, "vistamere: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    if (!g_application_get_is_remote(app)) return -1;
    g_action_group_activate_action(G_ACTION_GROUP(app), "settings", nullptr);
    return 0;
}

// Renders and thumbnails still under way would hold the exit for seconds; nothing they make is kept, so
// the process ends without waiting for them.
[[noreturn]] void end(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int run(const char* argv0, bool settings) {
    chooseBackend();
    Running running;
    running.settings = settings;
    // A session manager that started us names us so; GTK takes the name away as it starts, and programs
    // started from here on must not pass it on.
    if (const char* id = std::getenv("DESKTOP_AUTOSTART_ID")) running.session.startupId = id;
    g_unsetenv("DESKTOP_AUTOSTART_ID");
    running.session.appId = VM_APP_ID;
    g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    running.session.program = self ? self : argv0;
    running.app = gtk_application_new(VM_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
    GSimpleAction* action = g_simple_action_new("settings", nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(onSettings), &running);
    g_action_map_add_action(G_ACTION_MAP(running.app), G_ACTION(action));
    g_object_unref(action);
    GSimpleAction* hold = g_simple_action_new("hold-frames", G_VARIANT_TYPE_STRING);
    g_signal_connect(hold, "activate", G_CALLBACK(onHoldFrames), &running);
    g_action_map_add_action(G_ACTION_MAP(running.app), G_ACTION(hold));
    g_object_unref(hold);
    GSimpleAction* holdAt = g_simple_action_new("hold-frames-at", G_VARIANT_TYPE("(sd)"));
    g_signal_connect(holdAt, "activate", G_CALLBACK(onHoldFramesAt), &running);
    g_action_map_add_action(G_ACTION_MAP(running.app), G_ACTION(holdAt));
    g_object_unref(holdAt);
    GSimpleAction* showHeld = g_simple_action_new("show-held", nullptr);
    g_signal_connect(showHeld, "activate", G_CALLBACK(onShowHeld), &running);
    g_action_map_add_action(G_ACTION_MAP(running.app), G_ACTION(showHeld));
    g_object_unref(showHeld);
    g_signal_connect(running.app, "handle-local-options", G_CALLBACK(onLocalOptions), &running);
    g_signal_connect_after(running.app, "startup",
                           G_CALLBACK(+[](GApplication* app, gpointer) {
                               session_start::started();
                               session_start::startAccessibility();
                               dressWindows(app, nullptr);
                           }),
                           nullptr);
    g_signal_connect(running.app, "activate", G_CALLBACK(onActivate), &running);
    // The primary instance ends here, on its way out of the loop: what GLib does after this waits without a
    // bound for the settings service, which may never answer. Ours waits a quarter of a second at most.
    g_signal_connect_after(running.app, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                               auto* running = static_cast<Running*>(data);
                               if (running->delegate) running->delegate->closePreferences();
                               (void)settings_sync::within(std::chrono::milliseconds(250));
                               end(running->status);
                           }),
                           &running);
    session_start::onStop([&running] { onSignal(&running); });
    char* args[] = {const_cast<char*>(argv0), nullptr};
    const int status = g_application_run(G_APPLICATION(running.app), 1, args);
    end(status != 0 ? status : running.status);
}

}  // namespace appgui

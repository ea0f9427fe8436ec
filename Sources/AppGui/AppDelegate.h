#pragma once
// The running program: one per process, on the main thread of a single-instance GtkApplication. It owns
// the preferences, the desktop shell, the render passes and the update check, and connects the session's
// events (monitors, appearance, animation and power settings, window visibility, a locked screen) to the
// application core, which decides what follows from them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/AppCore.h"
#include "App/Defaults.h"
#include "App/FolderSyncDriver.h"
#include "App/PreferenceActions.h"
#include "Finder/SessionIcons.h"
#include "App/RenderPasses.h"
#include "Finder/DeskLayout.h"
#include "Finder/FinderIcons.h"
#include "DesktopShell/DesktopShell.h"
#include "DesktopShell/PowerMonitor.h"
#include "DesktopShell/SessionClient.h"
#include "Settings/Preferences.h"
#ifndef VM_NO_UPDATE_CHECK
#include "Update/DailyCheck.h"
#endif

class DesktopFolderWatch;
class DesktopShellHost;
class GlibMainQueue;
class DesktopTouches;
class GtkSystemSettings;
class MenuController;
class ScreenLock;
class SessionEnd;
class StatusItem;
class WorkerPool;
struct WorkareaWatch;
struct _GApplication;

class AppDelegate {
public:
    // `app` is what `quit()` ends.
    explicit AppDelegate(_GApplication* app = nullptr);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence; needs GTK initialised on an X11 display.
    void launch();
    // Takes the windows down and gives the user's wallpaper back. Background work is left to die with
    // the process.
    void stop();
    // Lets the preferences writes under way reach the file; nothing reads them afterwards.
    void closePreferences();
    // Fades the desktop windows out, then quits the application.
    void quit();
    // Joins the session's manager, after launch: the user's wallpaper comes back before the session ends.
    void joinSession(SessionClient::Identity identity);
    // The program was started again while it runs: the status menu opens at the mouse.
    void reopen();
    // Opens the settings window; the welcome menu, not open yet, then stays shut.
    void openSettings();
    // Holds the sprites still and writes, for each monitor, the scene as its window draws it (scene-N.png),
    // what the window shows with an opaque manager's icons over it (shown-N.png), the still (still-N.png)
    // and the manager's window whose icons are lifted (held.txt) into `dir`; an empty `dir` lets the
    // sprites go again. What the tests against the real icon managers compare. With `at`, every sprite is
    // held as it stood that many seconds after it first showed: what two runs compare (X11 and Wayland).
    void holdFrames(const std::string& dir, std::optional<double> at = {});
    // Makes the held scenes the manager's wallpaper, so that the manager draws its icons over exactly what
    // we show: its own picture of it is what ours must match.
    void showHeldAsWallpaper();

    SceneKind scene() const;
    bool night() const;
    // Replaces every desktop window and starts a render pass.
    void buildWindows();
    // A window animates while it can be seen, the screen is unlocked and animations are on.
    void updateAnimation();
    void renderAll(double fade);
    // Paints the Desktop folders in the scene's theme, or with `putBack` gives them their own icons back.
    void syncFolders(bool putBack);
    // The one write path of the preferences, for the status menu and the settings window.
    void apply(const std::string& key, const PreferenceValue& value);

    AppCore& core() { return *core_; }

private:
    void readIcons();
    // The icon manager of the session now; a new one (started after us, or replaced) gets its own reader,
    // and so does the same one once the monitors or their workareas change.
    void followIconManager();
    // Looks at the manager and the workareas again soon after the window manager announces a new
    // workarea or the monitors change.
    void followWorkarea();
    static SessionIcons::Session session();
    void buildMenu();
    // On the very first launch the status menu opens once by itself, shortly after the start.
    void welcome();
    // Whether a status notifier host has come; the log says so only when it is still missing after a
    // grace period (panels often start a few seconds after the programs of the session).
    void followStatusHost();
    // What decides whether a second start opens the menu or the settings.
    session::Facts secondStartFacts() const;

    _GApplication* app_;
    std::shared_ptr<GlibMainQueue> main_;
    std::unique_ptr<Defaults> defaults_;
    std::shared_ptr<WorkerPool> renders_, thumbnailWorkers_, folderWorker_;
    std::unique_ptr<RenderPasses> passes_;
    std::unique_ptr<FolderSyncDriver> folders_;
    std::shared_ptr<DesktopShellHost> host_;
    std::shared_ptr<GtkSystemSettings> settings_;
    // Declared after what it borrows, so it goes first.
    std::unique_ptr<AppCore> core_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<PowerMonitor> power_;
    std::unique_ptr<ScreenLock> lock_;
    std::unique_ptr<DesktopFolderWatch> desktopFolders_;
    std::unique_ptr<DesktopShell> shell_;
    // Goes before the shell whose wallpaper it gives back.
    std::unique_ptr<SessionEnd> session_;
    std::unique_ptr<FinderIcons> finder_;
    // Icon-layout polling and clicks on the desktop; its controller takes occlusion changes.
    std::unique_ptr<DesktopTouches> touches_;
#ifndef VM_NO_UPDATE_CHECK
    std::unique_ptr<Update::DailyCheck> update_;
    std::optional<std::string> newerVersion_;
#endif
    std::unique_ptr<PreferenceActions> actions_;
    std::unique_ptr<MenuController> menu_;
    std::optional<FinderError> finderError_;  // the last icon layout read failed
    unsigned welcomeTimer_ = 0, managerTimer_ = 0, statusTimer_ = 0;
    bool statusHost_ = true;  // a status notifier host shows our item
    bool statusWarned_ = false;  // the log said that no host shows it
    bool statusKnown_ = false;   // a status notifier watcher has answered once
    bool statusAsking_ = false;  // a question to it is on its way
    long long launchedAt_ = 0;   // monotonic microseconds
    std::string iconManager_;
    SessionIcons::Session screens_;  // the monitors and workareas the reader was made for
    unsigned workareaTimer_ = 0;
    unsigned long monitorsHandler_ = 0;
    std::function<void()> workareaSoon_;
    std::unique_ptr<WorkareaWatch> workareaWatch_;  // the root filter's, while it is installed
    std::vector<cg::ImageRef> held_;  // the scenes of the last hold-frames, by monitor
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace appgui {
// Runs the program until it is told to quit (SIGTERM, SIGINT, the session manager); a second start only
// reaches the first.
// With `settings`, the settings window opens: in this process, or in the one already running, and then
// this one ends at once. Returns the exit status.
int run(const char* argv0, bool settings = false);
}  // namespace appgui

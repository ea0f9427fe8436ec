#pragma once
// The desktop on X11: one DesktopWindow and its surface per monitor, placed according to the
// session's icon manager.
// - No icon manager: our windows are the desktop (lowered by hand when no window manager runs).
// - A transparent manager (desktop icons drawn in a see-through DESKTOP window): our windows go
//   directly below its window, again whenever the stacking order changes. Where they would still hide
//   its icons (no compositing manager, muffin's drawing order, a window manager that will not restack),
//   the still picture is shown instead, and why is said once.
// - An opaque manager: the scene's still picture becomes the wallpaper (one per monitor where the
//   desktop allows), so the manager draws its icons over it; the live scene then shows in a window
//   above the manager's and below every other window, letting every click through, with the icons
//   read back from the manager's window and drawn over it (IconLifter). Until the manager has been
//   seen to draw our still, where that fails, or where clicks would not reach the manager, the still
//   wallpaper is what shows; but a scene already on screen (a manager that starts again) stays there,
//   without icons until they can be lifted. A manager that goes takes its icons along: our windows are
//   the desktop again, and the user's own wallpaper comes back, as it does on quit.
// - muffin draws desktop windows in the order they were mapped: a see-through manager's window mapped
//   before ours is unmapped and mapped again once, so that it is drawn over ours.
// A window manager that knows nothing of desktop windows would frame ours like any other: there
// they are override-redirect windows, kept at the bottom by hand.
// Monitors that come, go or change size rebuild the windows. Needs gtk_init first; main thread only.
// On Wayland (GDK's Wayland backend) the windows are surfaces on the compositor's background layer
// instead, one per output, and clicks on them come to the click handler. Where neither a layer shell nor
// an X11 window manager that keeps desktop windows down is there (see SessionChoice), no window is shown:
// the scene's still picture becomes the wallpaper where it can, and why is said once.

#include "DesktopShell/DesktopSurface.h"
#include "DesktopShell/IconLifter.h"
#include "DesktopShell/NemoHandlers.h"
#include "DesktopShell/PowerMonitor.h"
#include "DesktopShell/SessionChoice.h"
#include "DesktopShell/Wallpaper.h"
#include "DesktopShell/X11Session.h"
#include "DesktopWindow/DesktopWindow.h"

#include <functional>
class PlasmaWallpaper;
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DesktopShell {
public:
    // pluginFeed: the desktop shell draws our frames itself, through its wallpaper plugin (Plasma).
    enum class Mode { ownDesktop, underManager, liftedIcons, stillPicture, pluginFeed };

    struct Options {
        // Sprite layers; the sprite layer dispatch when empty.
        DesktopWindow::LayerBuilder build;
        // Where the user's wallpaper setting is kept while ours is set, and where stills go
        // ($XDG_STATE_HOME/vistamere and $XDG_CACHE_HOME/vistamere when empty).
        std::string stateDir, pictureDir;
        // Called after the monitors changed and the windows were rebuilt (the scenes need a new render).
        std::function<void()> screensChanged;
        // Whether power-saver mode is on; the system's power profile when empty.
        std::function<bool()> lowPower;
        // Called when the user set a wallpaper of their own and the scene stepped aside for it.
        std::function<void()> userWallpaper;
    };

    explicit DesktopShell(Options options = {});
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    Mode mode() const { return mode_; }
    // How the session lets us show the desktop, as decided at start.
    session::Desktop desktop() const { return desktop_; }
    // A left button pressed or released on one of our surfaces, in global points from the top left of
    // the screen, and whether a modifier was held. Only where clicks come to us (the Wayland background
    // layer); X11 clicks are raw.
    using Click = std::function<void(double x, double y, bool pressed, bool modified)>;
    void setClickHandler(Click click) { click_ = std::move(click); }
    size_t screens() const { return screens_.size(); }
    // The window and surface of monitor i, or nothing when there is no such monitor (any more).
    DesktopWindow* window(size_t i);
    DesktopSurface* surface(size_t i);

    // Shows a rendered scene on monitor i; in still-picture mode its picture becomes the wallpaper.
    // A monitor that is gone is ignored.
    void show(size_t i, const RenderedScene& scene, double fade);
    void setAnimating(bool animating);
    // Rebuilds the windows for the monitors there are now (GDK's monitor-added and -removed come
    // here), then asks for new scenes. Timers of the old windows still due do no harm.
    void monitorsChanged();
    // Checks the icon manager and the stacking order now (also done on every stacking change).
    void restack();
    // Whether our windows are override-redirect (a window manager without EWMH runs).
    bool overrideRedirect() const { return overrideRedirect_; }
    // How many times our windows were sent below the icon manager's.
    unsigned restacks() const { return restacks_; }
    // The scene of monitor i as its window draws it now, without the lifted icons, at the window's pixel
    // size; nothing when there is no such monitor or nothing is shown yet.
    cg::ImageRef sceneFrame(size_t i) const;
    // The same instant as the Cairo back end composites it (its motion tolerance included), whichever
    // back end shows it: what the screen should hold within a few levels.
    cg::ImageRef cairoFrame(size_t i) const;
    // The still picture of monitor i, and the icon manager's window whose icons are lifted onto it (0 when
    // none), for the tests that let the manager itself judge what we show.
    cg::ImageRef still(size_t i) const { return i < screens_.size() ? screens_[i].still : nullptr; }
    unsigned long liftedFrom(size_t i) const;
    // Makes these pictures (one per monitor) the manager's wallpaper, as the stills are: the manager then
    // draws its icons over exactly the scene we show. False where no wallpaper of ours is set.
    bool showAsWallpaper(const std::vector<cg::ImageRef>& pictures);
    // Puts the user's wallpaper back (also on destruction).
    void restoreWallpaper();
    // Whether the scene stepped aside for a wallpaper the user set while ours was shown (it stays, on quit too,
    // and no still of ours is set, nor the live scene shown over the manager's desktop, until showSceneAgain).
    bool userWallpaper() const { return userWallpaper_.has_value(); }
    // Makes the scene the desktop's again, over the user's new wallpaper (which comes back on quit).
    void showSceneAgain();
    // The session ends: the user's wallpaper goes back now and none of ours is set until sessionGoesOn(),
    // whatever the windows show meanwhile.
    void sessionEnding();
    void sessionGoesOn();
    // The X display went away (the session ended under us): puts back what can still be reached without
    // it and without the icon manager, which went with it. What the X I/O error handler calls before the
    // process ends.
    void displayGone();
    // Why our windows cannot show beneath a see-through icon manager's desktop window, or nothing when
    // they can: without a compositing manager its clear pixels are black on screen, and muffin draws
    // desktop windows in the order they were mapped, whatever their stacking, so a window mapped after
    // the manager's covers its icons; a window manager that did not move ours below the manager's when
    // asked (`keptAbove`) leaves it over the icons.
    static std::optional<std::string> hiddenUnder(const std::string& manager, const std::string& windowManager,
                                                  bool compositor, bool managerMappedFirst, bool keptAbove = false);
    // How long the window manager may take to move our windows below the manager's, in seconds.
    static constexpr double restackPatience = 1.5;
    // How long an opaque manager may take to show the still we set before the icons are not lifted.
    static constexpr double liftPatience = 12;
    // The shortest time between a read of much of the manager's window and the next, in seconds (one frame
    // of a 60 Hz screen).
    static constexpr double kLiftInterval = 1.0 / 60;
    // How long the manager's drawing must pause before what it drew is read, in seconds.
    static constexpr double kLiftQuiet = 0.002;
    // How long the window manager may keep the lifted window away from its monitor or over a panel.
    static constexpr double placePatience = 3;
    // How long the lifted window must stand misplaced before it is put back (window managers place in steps).
    static constexpr double placeSettle = 0.5;
    // Why the icons of an opaque manager are not lifted onto the live scene, or nothing when they can
    // be: a window manager that keeps no window below the others, a manager window that is not known,
    // the server without Composite or Damage (`readable` false).
    static std::optional<std::string> notLifted(const std::string& manager, bool belowState, bool managerWindow,
                                                bool readable);

private:
    struct Screen {
        std::unique_ptr<DesktopWindow> window;
        std::unique_ptr<DesktopSurface> surface;
        cg::ImageRef still;
        std::string connector;  // the monitor's RandR output name
        // With an opaque manager: its icons, and which of its windows they come from.
        std::shared_ptr<IconOverlay> overlay;
        std::unique_ptr<IconLifter> lifter;
        size_t source = 0;
        double mismatchSince = -1;  // when its manager began to show none of its references
        // When its lifted window was seen away from its monitor or over a panel (which of them), and whether
        // it was put back since; how often it was put back since when.
        double misplacedSince = -1, remediesSince = -1;
        bool overPanel = false, putBack = false;
        unsigned remedies = 0;
    };
    void startLift(const X11Session::Manager& manager);
    void stopLift();
    void liftSoon();
    void lift();
    void giveUpLift(const std::string& why);
    void checkLifted();
    // Why the lifted window of s is not where it must be (over exactly its monitor, below the panels), and
    // the panel it lies above (0 for none); nothing when it is in its place.
    std::optional<std::pair<std::string, X11Session::Window>> misplaced(const Screen& s) const;
    void rebuild();
    void rebuildSoon();
    // Rebuilds when a Wayland output's geometry or scale changes (GDK adds outputs before they settle).
    void followOutputs(struct _GdkDisplay* display);
    void setMode(Mode mode, const X11Session::Manager* manager);
    // A wallpaper back end for the manager (said when there is none).
    void newWallpaper(const X11Session::Manager* manager);
    // Makes the stills the wallpaper of the manager whose icons are lifted, when that is still due.
    void takeWallpaper();
    // The user set `picture` as the wallpaper over ours: the scene steps aside.
    void userChose(const std::string& picture);
    void restackSoon();
    // Whether Plasma 5's shell runs with our wallpaper plugin installed: then it shows our frames under its
    // icons, on X11 and Wayland alike. Otherwise Plasma is lifted (X11) or shows the still (Wayland).
    bool choosePluginFeed();
    // Steps aside for a wallpaper the user picks over our plugin.
    void watchPlugin();
    // Makes our plugin the shell's wallpaper once frames are there for it to show.
    void selectPluginSoon();
    // Decides how the desktop shows in this session; false when no window of ours may be shown.
    bool chooseDesktop(bool wayland);
    void noteMapped();
    void showStills();
    bool lowPower() const;
    std::vector<X11Session::Window> ours() const;
    // The command line of the process owning window w, from /proc.
    std::vector<std::string> commandLine(X11Session::Window w) const;

    Options options_;
    std::unique_ptr<X11Session> x_;  // none on Wayland
    session::Desktop desktop_ = session::Desktop::x11Desktop;
    Click click_;
    PowerMonitor power_;
    std::vector<Screen> screens_;
    Mode mode_ = Mode::ownDesktop;
    std::string managerName_;
    std::unique_ptr<Wallpaper> wallpaper_;
    std::unique_ptr<PlasmaWallpaper> plugin_;  // in pluginFeed mode
    bool pluginSelected_ = false, pluginDue_ = false;
    bool wallpaperHeld_ = false;  // the session ends: no still of ours becomes the wallpaper
    std::optional<std::string> userWallpaper_;  // the picture the user set over ours, while we step aside
    std::unique_ptr<NemoHandlers> nemo_;
    bool animating_ = true, overrideRedirect_ = false;
    unsigned restackIdle_ = 0, restacks_ = 0;
    bool rebuildPending_ = false;
    // The foreign desktop windows in the stacking list when our windows last mapped, and whether they are
    // mapped now.
    std::set<X11Session::Window> desktopsAtMap_;
    bool mapped_ = false;
    std::set<X11Session::Window> keptAbove_;  // managers' windows the window manager keeps below ours
    bool restackCheck_ = false;
    std::string hiddenWhy_;  // said once per reason
    std::set<X11Session::Window> remapped_;  // managers' windows mapped anew since ours last mapped
    std::vector<std::unique_ptr<ManagerPixels>> managerPixels_;
    std::optional<std::string> liftFailed_;  // why lifting was given up for the manager it names
    X11Session::Manager liftManager_;
    X11Session::Window liftFailedWindow_ = 0;
    unsigned liftTimer_ = 0;
    double lastLift_ = -1, burstStart_ = -1;
    bool lastLiftLarge_ = false;  // the last lift read more than a quarter of the manager's window
    uint64_t liftGeneration_ = 0;
    bool liftAnnounced_ = false, showingDesktop_ = false, saidShowing_ = false;
    bool wallpaperDue_ = false;  // the stills wait for our windows to show again above the manager's
    unsigned long screenHandler_ = 0;
    std::vector<unsigned long> handlers_;
    std::unique_ptr<std::function<void(const void*)>> rootEvents_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

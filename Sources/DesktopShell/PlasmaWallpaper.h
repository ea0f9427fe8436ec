#pragma once
// Plasma's wallpaper: each desktop containment has its own, one per screen and activity, changed by
// a script the shell runs for us (org.kde.PlasmaShell.evaluateScript on the session bus).

#include "DesktopShell/FileSaved.h"
#include "DesktopShell/Wallpaper.h"

class PlasmaWallpaper final : public Wallpaper {
public:
    static constexpr const char* kService = "org.kde.plasmashell";
    // Our wallpaper plugin (Sources/PlasmaWallpaper), which shows the live scene from the frame feed.
    static constexpr const char* kLivePlugin = "app.vistamere.live";

    // Nothing when no Plasma shell is on the session bus. Gives back a setting an earlier run left saved.
    static std::unique_ptr<PlasmaWallpaper> make(const std::string& stateDir, const std::string& pictureDir);
    ~PlasmaWallpaper() override;

    bool show(const std::vector<Still>& stills) override;
    // Makes `plugin` every desktop's wallpaper plugin, the user's own saved first. Its restore puts the
    // user's plugin back only where `plugin` is still the one shown: a wallpaper picked meanwhile stays.
    // The settings of the user's plugin are left alone, so they come back with it.
    bool showPlugin(const std::string& plugin);
    // Through the shell's script; where the shell is gone (it quit, or ended with the display), into the file
    // it reads its desktops from when it starts.
    void restore() override;
    // The shell is ending: the restore waits (a little) for it to be gone, so that nothing it writes as it
    // quits comes after ours.
    void managerGone() override { managerGone_ = true; }
    bool active() const override { return !saved_.empty(); }
    // A picture set on one of the desktops by anyone else (Plasma's own dialog) while ours show.
    bool yielded() const override { return yielded_; }

    // A JavaScript string literal of `s`.
    static std::string quoted(const std::string& s);
    // Sets, or with no value removes, `key` in `group` ("[Containments][1]") of a KDE configuration file's
    // text; a missing group is added at the end.
    static std::string withKey(const std::string& text, const std::string& group, const std::string& key,
                               const std::optional<std::string>& value);
    // The value of `key` in `group` of a KDE configuration file's text; nothing where it is not set.
    static std::optional<std::string> keyIn(const std::string& text, const std::string& group, const std::string& key);
    // The file the desktop shell keeps its desktops and their wallpapers in.
    static std::string appletsFile();
    // Whether a Plasma shell can load our plugin: its package in one of `dataDirs` (XDG_DATA_HOME, then
    // XDG_DATA_DIRS) and its QML module in one of `qmlDirs` (QML2_IMPORT_PATH, then Qt's own).
    static bool installed(const std::vector<std::string>& dataDirs, const std::vector<std::string>& qmlDirs);

private:
    PlasmaWallpaper(void* bus, std::string stateFile, std::string pictureDir);
    // Runs a script in the shell: what it printed, or nothing when the shell refused it.
    std::optional<std::string> evaluate(const std::string& script) const;
    // Whether the shell owns its name on the bus; with `waitMs`, until it no longer does or the time is up.
    bool shellOnBus(int waitMs = 0) const;
    bool restoreFile() const;
    // Reads and keeps (in memory and on disk) each desktop's plugin and picture, unless already kept.
    bool saveUser();
    // The saved value naming the plugin showPlugin set (no containment's: no slash).
    static constexpr const char* kLiveKey = "live";
    // The shell saved its desktops (appletsFile()).
    void appletsChanged();
    // With our plugin shown: the desktop whose plugin the user changed from ours, and what they chose (the
    // picture, or the plugin where it is not the picture one).
    std::optional<std::pair<std::string, std::string>> pluginChosen(const std::string& text);

    void* bus_;  // GDBusConnection
    std::string stateFile_, pictureDir_;
    Values saved_;  // "<containment id>/plugin" and "<containment id>/image"
    bool managerGone_ = false, yielded_ = false;
    std::unique_ptr<FileSaved> fileSaved_;  // appletsFile() saved
    std::vector<std::string> oursSeen_;     // desktops whose plugin the shell saved as ours
};

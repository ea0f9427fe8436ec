#pragma once
// PCManFM's and PCManFM-Qt's wallpaper: set through the running program (`--set-wallpaper`), read
// back from its profile's configuration, since the program has no way to tell it. One picture for
// every monitor.

#include "DesktopShell/FileSaved.h"
#include "DesktopShell/Wallpaper.h"

#include <functional>

class PcmanfmWallpaper final : public Wallpaper {
public:
    // Runs a command line and answers whether it succeeded.
    using Runner = std::function<bool(const std::vector<std::string>&)>;

    // `program` is "pcmanfm" or "pcmanfm-qt", `arguments` its command line (for --profile). Nothing
    // when the program is neither. The runner spawns the program when empty. `running` says whether the
    // program runs (a process of this user by its name, with the spawning runner; else it is taken to).
    static std::unique_ptr<PcmanfmWallpaper> make(const std::string& program, const std::vector<std::string>& arguments,
                                                  const std::string& stateDir, const std::string& pictureDir,
                                                  Runner run = {}, std::function<bool()> running = {});
    ~PcmanfmWallpaper() override;
    // The spawning runner: whether the command ran and exited with 0 within `timeoutMs`; one still
    // running then is ended.
    static bool runCommand(const std::vector<std::string>& command, int timeoutMs);

    bool show(const std::vector<Still>& stills) override;
    void restore() override;
    // Its process may still be ending: the next restore puts the profile back without its command line.
    void managerGone() override { managerGone_ = true; }
    bool active() const override { return !saved_.empty(); }
    // A picture written into the profile by anyone else (the program's own preferences) while ours shows.
    bool yielded() const override { return yielded_; }

    // The configuration file holding the wallpaper of a profile (under $XDG_CONFIG_HOME).
    static std::string configFile(const std::string& program, const std::vector<std::string>& arguments);

private:
    PcmanfmWallpaper(std::string program, std::string config, std::string stateFile, std::string pictureDir,
                     Runner run, std::function<bool()> running);
    // The wallpaper and its mode as the program has them now (from the user's profile, or the defaults it
    // reads without one); nothing when unreadable.
    std::optional<Values> current() const;
    bool apply(const Values& values) const;
    // The command line that shows the user's setting again; nothing when it cannot be made.
    std::optional<Values> restoring() const;
    // Whether the program has written what it was told into its profile (waiting a while for it).
    bool settled(const Values& request) const;
    // Puts the user's values back into the profile as they were, or takes away the profile it had not.
    void putBack() const;
    // The profile changed on disk.
    void profileChanged();

    std::string program_, config_, stateFile_, pictureDir_;
    Runner run_;
    std::function<bool()> running_;
    bool managerGone_ = false, yielded_ = false;
    Values saved_;
    std::unique_ptr<FileSaved> fileSaved_;  // the profile saved
};

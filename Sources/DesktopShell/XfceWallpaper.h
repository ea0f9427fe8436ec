#pragma once
// Xfce's wallpaper: xfdesktop reads it from xfconf, channel xfce4-desktop, one picture per monitor
// and workspace at /backdrop/screen0/monitor<NAME>/workspace<N>/last-image. Spoken to over D-Bus
// (org.xfce.Xfconf), so no Xfce library is needed.

#include "DesktopShell/Wallpaper.h"

#include <cstdint>
#include <map>

typedef struct _GVariant GVariant;

class XfceWallpaper final : public Wallpaper {
public:
    // Nothing when no xfconf answers on the session bus. Gives back a setting an earlier run left saved.
    static std::unique_ptr<XfceWallpaper> make(const std::string& stateDir, const std::string& pictureDir);
    ~XfceWallpaper() override;

    // A still asked for within kLoadSeconds of the last is shown when that time is up (the latest
    // one only): xfdesktop 4.18 may crash, or draw the older picture last, when its picture changes
    // while it is still loading the one before. True then means it will be shown.
    bool show(const std::vector<Still>& stills) override;
    // Waits out a load of our last still before it changes anything, for the same reason.
    void restore() override;
    // xfdesktop is gone, and with it the load the restore would wait out.
    void managerGone() override { lastChange_ = 0; }
    bool active() const override { return !saved_.empty(); }
    // A picture set by anyone else (xfdesktop's settings) on a monitor and workspace that showed ours.
    bool yielded() const override { return yielded_; }

    static constexpr double kLoadSeconds = 1.0;

private:
    XfceWallpaper(void* bus, std::string stateFile, std::string pictureDir);
    // The channel's properties under /backdrop as printed GVariants; nothing when xfconf fails.
    std::optional<std::map<std::string, std::string>> properties() const;
    // Sets a property to a printed GVariant, or removes it.
    bool set(const std::string& property, const std::optional<std::string>& printed) const;
    bool showNow(const std::vector<Still>& stills);
    void cancelPending();
    // xfconf announced a property's new value.
    void changed(const std::string& property, GVariant* value);

    void* bus_;  // GDBusConnection
    std::string stateFile_, pictureDir_;
    Values saved_;
    int64_t lastChange_ = 0;  // monotonic microseconds of our last picture change; 0 for none
    std::vector<Still> pending_;
    unsigned timer_ = 0;      // GLib source showing pending_
    unsigned subscription_ = 0;  // xfconf's PropertyChanged
    bool yielded_ = false;
};

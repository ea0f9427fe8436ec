#pragma once
// The status menu, built from nothing each time from the preferences and the application's state, so it
// never shows stale checkmarks, pictures or notices. No GTK here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "App/MenuEntry.h"
#include "SceneKind/SceneKind.h"

class StatusMenu {
public:
    struct State {
        SceneKind scene = SceneKind::archipelago;  // the scene shown now (the day's scene while "daily" is on)
        bool daily = false;
        int64_t lighting = 0;
        int64_t folders = 0;
        bool desktopDenied = false;  // the last folder synchronisation was refused access to the Desktop
        bool finderDenied = false;   // the last read of the icon layout failed
        std::optional<std::string> update;  // a newer version found by the update check
        // The scene's thumbnail for the time of day shown, or none while it is being made.
        std::function<cg::ImageRef(SceneKind)> thumb;
        std::string iconManager;  // the session's icon manager, as SessionIcons::manager names it
        bool scenePaused = false;  // the desktop has a wallpaper the user set over the scene's
    };

    static constexpr const char* foldersToolTip =
        "Paints the folders on your Desktop to match the scene. Folders with an icon, emblem or tag of your own "
        "are left alone.";

    // Under the folder icons' choices where the session's icon manager draws no folder's own icon.
    static constexpr const char* foldersUnseen = "This desktop does not show folder icons.";

    // Says the scene is paused while the user's own wallpaper shows, and offers it again.
    static constexpr const char* scenePaused = "Paused: the desktop has a wallpaper of its own.";

    // 25 entries, up to 31 with the five notices (the pause takes two).
    static std::vector<MenuEntry> build(const State& state);
};

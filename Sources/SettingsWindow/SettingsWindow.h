#pragma once
// The settings window: the login item, the update check, the scene grid, the daily change, the lighting and the folder icons.
// It never writes a preference itself: every change goes through the application's `apply`, so the window
// and the status menu behave alike. The login item is the only thing it changes directly.
//
// The window is made on the first `open()` and kept; closing it only hides it. Main thread only.

#include "Settings/LoginItem.h"
#include "Settings/Preferences.h"
#include "SettingsWindow/ThumbnailSource.h"

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

class SettingsWindow {
public:
    struct Host {
        std::function<SceneKind()> current;  // the scene shown now; marks the selected cell
        std::function<bool()> night;         // the time of day whose thumbnails are shown
        std::function<Preferences()> preferences;
        std::function<void(const std::string& key, const PreferenceValue& value)> apply;
        std::shared_ptr<const ThumbnailSource> thumbnails;
        std::function<void()> quit;  // Ctrl+Q; without it the key does nothing here
        // Whether the session's desktop draws the folders' own icons; a note under the folder icons says
        // so where it does not. Taken as drawn where unset.
        std::function<bool()> folderIconsShown;
    };

    SettingsWindow(Host host, LoginItem login);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // The height of the shortest monitor's work area in pixels, 0 when none is known: a window or menu
    // may open on any monitor, so this is what it must fit.
    static int shortestWorkArea();

    // Makes the window on first use (centred on the screen), then shows it where the user left it.
    void open();
    // A set of thumbnails is finished: the grid is built again with them.
    void thumbnailsReady();
    // A preference or the time of day changed, whoever changed it: the controls, the selected cell and the
    // thumbnails follow.
    void preferencesChanged();
    // The session's icon manager changed: the folder icons' note follows.
    void desktopChanged();

    // The toplevel window once it exists, for the application's focus handling and for tests.
    GtkWidget* window() const;

    struct Widgets;

private:
    std::unique_ptr<Widgets> w_;
};

#pragma once
// The status item: an AppIndicator with our own icon and its menu, which the menu controller fills again
// whenever what it shows changes (indicators give no reliable hook for the moment it opens). Without a
// status notifier host the library falls back to the tray by itself.

#include <functional>
#include <string>

#include "App/PanelShade.h"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkMenu GtkMenu;

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

class StatusItem {
public:
    // Writes the icon into `iconDirectory` (made when missing) and registers the item.
    explicit StatusItem(const std::string& iconDirectory);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    static constexpr const char* id = "vistamere";

    // The indicator's menu, kept for the life of the item.
    GtkMenu* menu() const;
    // Opens the menu at the mouse, below and right of it. Panels offer no way to open an indicator's menu
    // from the program, so the same menu pops up on its own. False when it could not (no pointer, or
    // another client holds the pointer).
    bool popUp();
    // Whether a status notifier host answers on the session bus (org.kde.StatusNotifierWatcher says one
    // is registered). Without one the item shows nowhere: stock GNOME, weston. Asked without waiting:
    // `answer` comes on the main loop within two seconds; it must itself check that its receiver is alive.
    static void askHostPresent(std::function<void(bool)> answer);
    // The icon's peaks in a mid grey, `size` pixels square (the About dialog's logo and the windows' icon
    // where the application's icon is not installed); the caller owns it.
    static GdkPixbuf* logo(int size);

    // The icon shown now: dark peaks on a light panel, light peaks on a dark one.
    const char* iconName() const;
    // What is known of the session's panel colours.
    static panel_shade::Session session();

private:
    // Shows the icon that reads on the session's panel.
    void shade();

    AppIndicator* indicator_ = nullptr;
    const char* iconName_ = nullptr;
    unsigned long themeHandlers_[2] = {0, 0};
    GtkWidget* menu_ = nullptr;
};

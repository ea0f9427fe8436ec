#pragma once
// The status item: a StatusNotifierItem with our own icon and its menu (exported as dbusmenu), which the
// menu controller fills again whenever what it shows changes (hosts give no reliable hook for the moment
// they open it). The item is registered with org.kde.StatusNotifierWatcher; while no watcher is on the bus,
// or it has no host, a tray icon (XEmbed, X11 only) shows instead, until a host comes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/PanelShade.h"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkMenu GtkMenu;

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GFileMonitor GFileMonitor;
class DbusMenu;

class StatusItem {
public:
    // Writes the icon into `iconDirectory` (made when missing) and registers the item.
    explicit StatusItem(const std::string& iconDirectory);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    static constexpr const char* id = "vistamere";
    // Where the item and its menu are exported on the session bus connection.
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";

    // Where the item shows now: with a status notifier host, in the tray, or nowhere yet (the watcher not
    // yet asked; or no host and no X11 for a tray).
    enum class Shown { nowhere, host, tray };
    Shown shown() const { return shown_; }
    // The bus name the item is registered under.
    const std::string& busName() const { return busName_; }
    // The icon as StatusNotifierItem's IconPixmap carries it: ARGB32 in network byte order, not
    // premultiplied, `size` pixels square.
    static std::vector<unsigned char> pixmap(const char* iconName, int size);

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
    // Asks the watcher whether a host is there; registers with it if so, falls back to the tray if not.
    void follow();
    void show(Shown where);
    void watcherAppeared(const char* owner);
    void watcherVanished();

    std::string iconDirectory_;
    const char* iconName_ = nullptr;
    unsigned long themeHandlers_[2] = {0, 0};
    GFileMonitor* kdeFiles_[2] = {nullptr, nullptr};  // kdeglobals and plasmarc
    unsigned xfconfSignals_ = 0;
    GtkWidget* menu_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GCancellable* cancel_ = nullptr;
    std::string busName_;
    unsigned registration_ = 0, nameOwner_ = 0, watcherWatch_ = 0, watcherSignals_ = 0;
    bool nameOwned_ = false, watcherUp_ = false;
    std::unique_ptr<DbusMenu> dbusMenu_;
    GtkStatusIcon* tray_ = nullptr;
    Shown shown_ = Shown::nowhere;
};

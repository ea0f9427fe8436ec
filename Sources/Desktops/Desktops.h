#pragma once
// Every desktop we know, in one table, under each name the session gives it: the icon manager's process,
// its desktop window's WM_CLASS or root property, and XDG_CURRENT_DESKTOP. Everything that tells desktops
// apart asks here, so a new desktop is one row.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktops {

// Where the desktop's wallpaper setting lives.
enum class WallpaperKind {
    session,   // the session's own GSettings, chosen by XDG_CURRENT_DESKTOP (GNOME's without a hint)
    gnome,     // org.gnome.desktop.background
    cinnamon,  // org.cinnamon.desktop.background
    mate,      // org.mate.background
    xfconf,    // xfdesktop's settings service
    pcmanfm,   // PCManFM's profile
    pcmanfmQt, // PCManFM-Qt's profile
    plasma,    // plasmashell's scripting
};

// How its icon manager keeps the icons' places; `none` for a desktop whose icons we do not read.
enum class IconPlaces { none, desktopIcons, nemo, caja, xfdesktop, pcmanfm, pcmanfmQt, plasma, flashback, budgie };

// The top panel's look, for the status icon's shade; `unknown` leaves it to the next name in the list.
enum class PanelKind { unknown, gtk, shellBar, cinnamon, plasma, xfce };

struct Desktop {
    std::string_view name = {};                          // ours, as SessionIcons::manager() gives it
    std::vector<std::string_view> programs = {};         // the icon manager's process names
    std::string_view managerArgument = {};               // a word its command line must hold to be the manager
    std::string_view notManagerArgument = {};            // a word that makes it no manager
    std::vector<std::string_view> windowClasses = {};    // its DESKTOP window's WM_CLASS, lower case
    std::string_view rootProperty = {};                  // the root property that names its desktop window
    std::vector<std::string_view> currentDesktops = {};  // its names in XDG_CURRENT_DESKTOP
    bool seeThrough = false;                             // a window beneath its desktop window shows
    bool folderIcons = true;                             // it shows folders' own icons
    IconPlaces iconPlaces = IconPlaces::none;
    WallpaperKind wallpaper = WallpaperKind::session;
    PanelKind panel = PanelKind::unknown;
    bool coversBackgroundLayer = false;  // its shell draws a desktop over the compositor's background layer
    std::string_view windowManager = {};  // a word in its window manager's _NET_WM_NAME
    bool drawsDesktopsInMapOrder = false;  // that window manager draws DESKTOP windows as they were mapped
};

// Every desktop, in the order a session is most likely to run their managers: the first that runs wins.
std::span<const Desktop> all();

// The desktop by our name, by a process's program name, by a desktop window's class or root property.
const Desktop* named(std::string_view name);
const Desktop* byProgram(std::string_view program);
const Desktop* byWindow(std::string_view classOrProperty);

// The desktop whose window manager calls itself `name` (_NET_WM_NAME, such as "Mutter (Muffin)").
const Desktop* byWindowManager(std::string_view name);
// Whether that window manager draws DESKTOP windows in the order they were mapped, whatever their stacking.
bool drawsDesktopsInMapOrder(std::string_view windowManagerName);

// The first desktop whose wallpaper `kind` keeps.
const Desktop* byWallpaper(WallpaperKind kind);

// Whether a command line (program and arguments, space-separated) runs `d`'s icon manager.
bool runsManager(const Desktop& d, std::string_view program, std::string_view command);

// XDG_CURRENT_DESKTOP's names, in order: a colon-separated list ("ubuntu:GNOME"), empty names dropped.
std::vector<std::string> currentDesktops(std::string_view value);
// The desktops the list names, in its order; names we do not know are left out.
std::vector<const Desktop*> byCurrentDesktop(std::string_view value);

// The wallpaper back end for a session's icon manager (its class or root property, empty without one)
// and XDG_CURRENT_DESKTOP: the manager's own setting first, then the session's.
WallpaperKind wallpaperFor(std::string_view manager, std::string_view currentDesktop);
// The GSettings back end (gnome, cinnamon or mate) for the same, where the wallpaper is one of GSettings'.
WallpaperKind settingsFor(std::string_view manager, std::string_view currentDesktop);
// The panel of the first desktop in XDG_CURRENT_DESKTOP whose panel we know, most specific first; GTK's
// without one.
PanelKind panelFor(std::string_view currentDesktop);
// Whether XDG_CURRENT_DESKTOP names a desktop whose wallpaper is kept by `kind`.
bool namesWallpaper(std::string_view currentDesktop, WallpaperKind kind);
// Whether XDG_CURRENT_DESKTOP names a desktop whose shell covers the compositor's background layer.
bool hidesBackgroundLayer(std::string_view currentDesktop);
// Whether XDG_CURRENT_DESKTOP names a desktop whose wallpaper can be set without its icon manager.
bool wallpaperDesktop(std::string_view currentDesktop);

}  // namespace desktops

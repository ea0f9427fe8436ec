/*
 * Keeps one static table of desktops and answers every question about them by a linear search in
 * which the first matching row wins, so the row order settles any tie. An XDG_CURRENT_DESKTOP
 * value is split on colons and mapped to rows in the list's order. The wallpaper, panel and
 * background-layer queries then reduce over those rows. wallpaperFor asks in turn the icon
 * manager's own back end, then Xfconf or Plasma named by the session when no manager runs, and
 * last settingsFor's GSettings choice.
 */
#include "Desktops/Desktops.h"

#include <algorithm>

namespace desktops {

namespace {

using W = WallpaperKind;
using P = PanelKind;
using I = IconPlaces;

// In the order SessionIcons::manager() tries them. Nautilus and GNOME Classic run no manager we read.
const std::vector<Desktop>& table() {
    // A function-local static, built once on the first call, so the pointers and span handed out
    // stay valid for the life of the process. Fields a row leaves out take the struct's defaults:
    // session wallpaper, unknown panel, no icon places.
    static const std::vector<Desktop> t = {
        {.name = "ding",
         .programs = {"gjs", "gjs-console"},
         .managerArgument = "ding",
         .windowClasses = {"gjs", "ding"},
         .currentDesktops = {"GNOME"},
         .seeThrough = true,
         .iconPlaces = I::desktopIcons,
         .wallpaper = W::gnome,
         .panel = P::shellBar},
        {.name = "nemo",
         .programs = {"nemo-desktop"},
         .windowClasses = {"nemo-desktop"},
         .currentDesktops = {"X-Cinnamon", "Cinnamon"},
         .seeThrough = true,
         .iconPlaces = I::nemo,
         .wallpaper = W::cinnamon,
         .panel = P::cinnamon,
         .windowManager = "Muffin",
         .drawsDesktopsInMapOrder = true},
        {.name = "caja",
         .programs = {"caja"},
         .notManagerArgument = "--no-desktop",
         .windowClasses = {"caja"},
         .rootProperty = "CAJA_DESKTOP_WINDOW_ID",
         .currentDesktops = {"MATE"},
         .iconPlaces = I::caja,
         .wallpaper = W::mate},
        {.name = "xfdesktop",
         .programs = {"xfdesktop"},
         .windowClasses = {"xfdesktop"},
         .rootProperty = "XFCE_DESKTOP_WINDOW",
         .currentDesktops = {"XFCE"},
         .folderIcons = false,
         .iconPlaces = I::xfdesktop,
         .wallpaper = W::xfconf,
         .panel = P::xfce},
        // PCManFM names its desktop window's instance "desktop_window" (Caja's too, found by its property first).
        {.name = "pcmanfm",
         .programs = {"pcmanfm"},
         .managerArgument = "--desktop",
         .windowClasses = {"pcmanfm", "desktop_window"},
         .currentDesktops = {"LXDE"},
         .folderIcons = false,
         .iconPlaces = I::pcmanfm,
         .wallpaper = W::pcmanfm},
        {.name = "pcmanfm-qt",
         .programs = {"pcmanfm-qt"},
         .managerArgument = "--desktop",
         .windowClasses = {"pcmanfm-qt"},
         .currentDesktops = {"LXQt"},
         .folderIcons = false,
         .iconPlaces = I::pcmanfmQt,
         .wallpaper = W::pcmanfmQt},
        {.name = "plasma",
         .programs = {"plasmashell"},
         .windowClasses = {"plasmashell"},
         .currentDesktops = {"KDE"},
         .folderIcons = false,
         .iconPlaces = I::plasma,
         .wallpaper = W::plasma,
         .panel = P::plasma,
         .coversBackgroundLayer = true},
        // No class of its own here: its desktop window counts as an unknown one.
        {.name = "flashback",
         .programs = {"gnome-flashback"},
         .currentDesktops = {"GNOME-Flashback"},
         .folderIcons = false,
         .iconPlaces = I::flashback,
         .panel = P::gtk},
        {.name = "budgie",
         .programs = {"org.buddiesofbudgie.budgie-desktop-view"},
         .windowClasses = {"org.buddiesofbudgie.budgie-desktop-view"},
         .currentDesktops = {"Budgie"},
         .seeThrough = true,
         .folderIcons = false,
         .iconPlaces = I::budgie},
        {.name = "nautilus", .windowClasses = {"nautilus"}, .rootProperty = "NAUTILUS_DESKTOP_WINDOW_ID"},
        {.name = "gnome-classic", .currentDesktops = {"GNOME-Classic"}, .panel = P::gtk},
    };
    return t;
}

// Exact, case-sensitive comparison: "gnome" does not match "GNOME".
bool holds(const std::vector<std::string_view>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

std::span<const Desktop> all() { return table(); }

const Desktop* named(std::string_view name) {
    for (const Desktop& d : table())
        if (d.name == name) return &d;
    return nullptr;
}

// Matches the program name alone; runsManager also checks the arguments, since "caja" or "pcmanfm"
// may run without drawing the desktop.
const Desktop* byProgram(std::string_view program) {
    for (const Desktop& d : table())
        if (holds(d.programs, program)) return &d;
    return nullptr;
}

const Desktop* byWindow(std::string_view classOrProperty) {
    // Without this guard an empty string would equal the empty rootProperty of the first row that
    // has none (ding), and "no manager" would become ding.
    if (classOrProperty.empty()) return nullptr;
    for (const Desktop& d : table())
        if (holds(d.windowClasses, classOrProperty) || d.rootProperty == classOrProperty) return &d;
    return nullptr;
}

const Desktop* byWindowManager(std::string_view name) {
    for (const Desktop& d : table())
        if (!d.windowManager.empty() && name.find(d.windowManager) != std::string_view::npos) return &d;
    return nullptr;
}

bool drawsDesktopsInMapOrder(std::string_view windowManagerName) {
    const Desktop* d = byWindowManager(windowManagerName);
    return d && d->drawsDesktopsInMapOrder;
}

// First row in table order; for WallpaperKind::session that is flashback, the first row that
// leaves wallpaper at its default.
const Desktop* byWallpaper(WallpaperKind kind) {
    for (const Desktop& d : table())
        if (d.wallpaper == kind) return &d;
    return nullptr;
}

// Three tests in turn: the program must be listed, managerArgument must appear somewhere in the
// command, and notManagerArgument must not. So "pcmanfm --desktop" is a manager, a bare "pcmanfm"
// is not, and "caja --no-desktop" is not.
bool runsManager(const Desktop& d, std::string_view program, std::string_view command) {
    if (!holds(d.programs, program)) return false;
    if (!d.managerArgument.empty() && command.find(d.managerArgument) == std::string_view::npos) return false;
    return d.notManagerArgument.empty() || command.find(d.notManagerArgument) == std::string_view::npos;
}

std::vector<std::string> currentDesktops(std::string_view value) {
    std::vector<std::string> out;
    // Running to at <= size picks up the last name, which has no colon after it. With
    // "ubuntu:GNOME", end is 6 and gives "ubuntu", then find fails and is clamped to 12, giving
    // "GNOME", and at becomes 13, which ends the loop. An empty value or "::" yields nothing.
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t end = std::min(value.find(':', at), value.size());
        if (end > at) out.emplace_back(value.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool names(std::string_view value, std::string_view name) {
    const auto list = currentDesktops(value);
    // An empty name is never found, whatever the value holds.
    return !name.empty() && std::find(list.begin(), list.end(), name) != list.end();
}

// The outer loop over names keeps the session's order, so "ubuntu:GNOME" gives ding alone. The
// duplicate check stops "X-Cinnamon:Cinnamon", two names of one row, from listing nemo twice.
std::vector<const Desktop*> byCurrentDesktop(std::string_view value) {
    std::vector<const Desktop*> out;
    for (const std::string& name : currentDesktops(value))
        for (const Desktop& d : table())
            if (holds(d.currentDesktops, name) && std::find(out.begin(), out.end(), &d) == out.end()) out.push_back(&d);
    return out;
}

namespace {

bool sessionHas(const std::vector<const Desktop*>& named, WallpaperKind kind) {
    return std::any_of(named.begin(), named.end(), [&](const Desktop* d) { return d->wallpaper == kind; });
}

}  // namespace

WallpaperKind wallpaperFor(std::string_view manager, std::string_view currentDesktop) {
    const Desktop* m = byWindow(manager);
    // A manager that keeps a setting of its own decides; the session's settings service only without one.
    if (m && (m->wallpaper == W::xfconf || m->wallpaper == W::pcmanfm || m->wallpaper == W::pcmanfmQt ||
              m->wallpaper == W::plasma))
        return m->wallpaper;
    // Only when no icon manager runs does the session choose. Xfconf is tried before Plasma, so
    // "XFCE:KDE" gives xfconf.
    if (manager.empty())
        for (W kind : {W::xfconf, W::plasma})
            if (sessionHas(byCurrentDesktop(currentDesktop), kind)) return kind;
    // Every other manager goes to settingsFor. For example "caja" gives mate, while "ding" under
    // any session gives mate, cinnamon or gnome according to XDG_CURRENT_DESKTOP.
    return settingsFor(manager, currentDesktop);
}

WallpaperKind settingsFor(std::string_view manager, std::string_view currentDesktop) {
    const Desktop* m = byWindow(manager);
    const auto named = byCurrentDesktop(currentDesktop);
    // Caja draws MATE's background whichever session runs it.
    if ((m && m->wallpaper == W::mate) || sessionHas(named, W::mate)) return W::mate;
    if (sessionHas(named, W::cinnamon)) return W::cinnamon;
    return W::gnome;
}

bool namesWallpaper(std::string_view currentDesktop, WallpaperKind kind) {
    return sessionHas(byCurrentDesktop(currentDesktop), kind);
}

// Desktops named first win. "ubuntu:GNOME" skips the unknown "ubuntu" and gives ding's shellBar.
// "MATE" names caja, whose panel is unknown, so it falls through to gtk.
PanelKind panelFor(std::string_view currentDesktop) {
    for (const Desktop* d : byCurrentDesktop(currentDesktop))
        if (d->panel != P::unknown) return d->panel;
    return P::gtk;
}

bool hidesBackgroundLayer(std::string_view currentDesktop) {
    const auto named = byCurrentDesktop(currentDesktop);
    return std::any_of(named.begin(), named.end(), [](const Desktop* d) { return d->coversBackgroundLayer; });
}

// True at the first named desktop whose back end is neither the session default nor a PCManFM
// profile. "LXDE" and "GNOME-Flashback" give false, "LXQt:KDE" gives true through plasma, and an
// unknown or empty value gives false.
bool wallpaperDesktop(std::string_view currentDesktop) {
    for (const Desktop* d : byCurrentDesktop(currentDesktop))
        if (d->wallpaper != W::session && d->wallpaper != W::pcmanfm && d->wallpaper != W::pcmanfmQt) return true;
    return false;
}

}  // namespace desktops

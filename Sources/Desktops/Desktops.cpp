#include "Desktops/Desktops.h"

#include <algorithm>

namespace desktops {

namespace {

using W = WallpaperKind;
using P = PanelKind;

// In the order SessionIcons::manager() tries them. Nautilus and GNOME Classic run no manager we read.
const std::vector<Desktop>& table() {
    static const std::vector<Desktop> t = {
        {"ding", {"gjs", "gjs-console"}, "ding", "", {"gjs", "ding"}, "", {"GNOME"}, true, true, W::gnome, P::shellBar},
        {"nemo", {"nemo-desktop"}, "", "", {"nemo-desktop"}, "", {"X-Cinnamon", "Cinnamon"}, true, true, W::cinnamon,
         P::cinnamon},
        {"caja", {"caja"}, "", "--no-desktop", {"caja"}, "CAJA_DESKTOP_WINDOW_ID", {"MATE"}, false, true, W::mate, P::unknown},
        {"xfdesktop", {"xfdesktop"}, "", "", {"xfdesktop"}, "XFCE_DESKTOP_WINDOW", {"XFCE"}, false, false, W::xfconf,
         P::xfce},
        // PCManFM names its desktop window's instance "desktop_window" (Caja's too, found by its property first).
        {"pcmanfm", {"pcmanfm"}, "--desktop", "", {"pcmanfm", "desktop_window"}, "", {"LXDE"}, false, false, W::pcmanfm,
         P::unknown},
        {"pcmanfm-qt", {"pcmanfm-qt"}, "--desktop", "", {"pcmanfm-qt"}, "", {"LXQt"}, false, false, W::pcmanfmQt, P::unknown},
        {"plasma", {"plasmashell"}, "", "", {"plasmashell"}, "", {"KDE"}, false, false, W::plasma, P::plasma, true},
        {"flashback", {"gnome-flashback"}, "", "", {}, "", {"GNOME-Flashback"}, false, false, W::session, P::gtk},
        {"budgie", {"org.buddiesofbudgie.budgie-desktop-view"}, "", "", {"org.buddiesofbudgie.budgie-desktop-view"}, "",
         {"Budgie"}, true, false, W::session, P::unknown},
        {"nautilus", {}, "", "", {"nautilus"}, "NAUTILUS_DESKTOP_WINDOW_ID", {}, false, true, W::session, P::unknown},
        {"gnome-classic", {}, "", "", {}, "", {"GNOME-Classic"}, false, true, W::session, P::gtk},
    };
    return t;
}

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

const Desktop* byProgram(std::string_view program) {
    for (const Desktop& d : table())
        if (holds(d.programs, program)) return &d;
    return nullptr;
}

const Desktop* byWindow(std::string_view classOrProperty) {
    if (classOrProperty.empty()) return nullptr;
    for (const Desktop& d : table())
        if (holds(d.windowClasses, classOrProperty) || d.rootProperty == classOrProperty) return &d;
    return nullptr;
}

bool runsManager(const Desktop& d, std::string_view program, std::string_view command) {
    if (!holds(d.programs, program)) return false;
    if (!d.managerArgument.empty() && command.find(d.managerArgument) == std::string_view::npos) return false;
    return d.notManagerArgument.empty() || command.find(d.notManagerArgument) == std::string_view::npos;
}

std::vector<std::string> currentDesktops(std::string_view value) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t end = std::min(value.find(':', at), value.size());
        if (end > at) out.emplace_back(value.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool names(std::string_view value, std::string_view name) {
    const auto list = currentDesktops(value);
    return !name.empty() && std::find(list.begin(), list.end(), name) != list.end();
}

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
    if (manager.empty())
        for (W kind : {W::xfconf, W::plasma})
            if (sessionHas(byCurrentDesktop(currentDesktop), kind)) return kind;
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

PanelKind panelFor(std::string_view currentDesktop) {
    for (const Desktop* d : byCurrentDesktop(currentDesktop))
        if (d->panel != P::unknown) return d->panel;
    return P::gtk;
}

bool hidesBackgroundLayer(std::string_view currentDesktop) {
    const auto named = byCurrentDesktop(currentDesktop);
    return std::any_of(named.begin(), named.end(), [](const Desktop* d) { return d->coversBackgroundLayer; });
}

bool wallpaperDesktop(std::string_view currentDesktop) {
    for (const Desktop* d : byCurrentDesktop(currentDesktop))
        if (d->wallpaper != W::session && d->wallpaper != W::pcmanfm && d->wallpaper != W::pcmanfmQt) return true;
    return false;
}

}  // namespace desktops

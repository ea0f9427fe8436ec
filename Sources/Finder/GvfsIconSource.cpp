#include "Finder/GvfsIconSource.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>

#include "Finder/GioWatch.h"
#include "Finder/SettingsLookup.h"

namespace {


// The icon sizes of the desktop icons extension and its cell widths, by its size names.
struct Cell {
    const char* name;
    double icon;
    double width;
};
constexpr Cell desktopIconCells[] = {{"tiny", 36, 70}, {"small", 48, 90}, {"standard", 64, 120}, {"large", 96, 130}};

// Caja's zoom levels by their settings' names, smallest to largest, and its icon sizes at each, in points,
// as the real Caja 1.26 draws them. Caja keeps its positions at the standard level's scale and draws them
// scaled by the icon size over 48.
constexpr const char* cajaZoomNames[] = {"smallest", "smaller", "small", "standard", "large", "larger", "largest"};
constexpr double cajaZoomSizes[] = {16, 24, 32, 48, 72, 96, 192};
constexpr double standardIcon = 48;
// Nemo 5.6's desktop icon sizes by the zoom level it keeps for each monitor (0 to 6; its Icon Size menu
// writes 1 to 5, and it draws the others at 64, as Large). Its positions are pixels at any level.
constexpr double nemoZoomSizes[] = {64, 24, 32, 48, 64, 96, 64};

const Cell& desktopIconCell() {
    const PrefValue v = SettingsLookup::gsettings("org.gnome.shell.extensions.ding", "icon-size");
    if (const auto* name = std::get_if<std::string>(&v))
        for (const Cell& c : desktopIconCells)
            if (*name == c.name) return c;
    return desktopIconCells[2];
}

// "x,y" as the managers write it; nothing when either part is not a finite number.
std::optional<cg::Point> position(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto x = SettingsLookup::number(text.substr(0, comma)), y = SettingsLookup::number(text.substr(comma + 1));
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
    return cg::Point{*x, *y};
}

}  // namespace

std::vector<std::string> GvfsIconSource::desktopIconsSpecials() {
    // Both are shown unless switched off; a missing schema means the extension is not installed.
    auto shown = [](const char* key) {
        const PrefValue v = SettingsLookup::gsettings("org.gnome.shell.extensions.ding", key);
        const auto* on = std::get_if<bool>(&v);
        return !on || *on;
    };
    std::vector<std::string> out;
    if (shown("show-home")) {
        g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
        g_autofree char* uri = g_file_get_uri(home);
        out.emplace_back(uri);
    }
    if (shown("show-trash")) out.emplace_back("trash:///");
    return out;
}

std::vector<std::string> GvfsIconSource::desktopLinks(Manager manager) {
    if (manager == Manager::desktopIcons) return {};
    // Caja shows its computer, home and trash icons unless switched off, Nemo only once switched on; a
    // missing schema leaves the manager's defaults.
    const bool caja = manager == Manager::caja;
    const char* schema = caja ? "org.mate.caja.desktop" : "org.nemo.desktop";
    struct Link {
        const char* group;
        const char* key;
        bool byDefault;
    };
    const Link links[] = {{"computer", "computer-icon-visible", caja},
                          {"home", "home-icon-visible", caja},
                          {"trash", "trash-icon-visible", caja},
                          {"network", "network-icon-visible", false}};
    std::vector<std::string> out;
    for (const Link& l : links) {
        const PrefValue v = SettingsLookup::gsettings(schema, l.key);
        const auto* on = std::get_if<bool>(&v);
        if (on ? *on : l.byDefault) out.emplace_back(l.group);
    }
    return out;
}

std::vector<std::string> GvfsIconSource::mountGroups(Manager manager, const std::vector<Mount>& mounts) {
    if (manager == Manager::desktopIcons) return {};
    // Caja shows mounted volumes unless switched off, Nemo only once switched on.
    const bool caja = manager == Manager::caja;
    const PrefValue v = SettingsLookup::gsettings(caja ? "org.mate.caja.desktop" : "org.nemo.desktop", "volumes-visible");
    const auto* on = std::get_if<bool>(&v);
    if (!(on ? *on : caja)) return {};
    // The managers number a repeated name in the order the monitor lists the mounts at their start; one
    // mounted later takes the next free number there, which a read afterwards cannot tell.
    std::vector<std::string> out;
    for (const Mount& m : mounts) {
        if (m.shadowed) continue;
        std::string base = m.name;
        std::replace(base.begin(), base.end(), '/', '-');
        base += ".volume";
        std::string group = base;
        for (int n = 2; std::find(out.begin(), out.end(), group) != out.end(); ++n) group = base + "." + std::to_string(n);
        out.push_back(std::move(group));
    }
    return out;
}

std::vector<GvfsIconSource::Mount> GvfsIconSource::currentMounts() {
    std::vector<Mount> out;
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    for (GList* l = mounts; l; l = l->next) {
        GMount* mount = G_MOUNT(l->data);
        // The managers name the icon after the volume where there is one, the steadier name of the two.
        g_autoptr(GVolume) volume = g_mount_get_volume(mount);
        g_autofree char* name = volume ? g_volume_get_name(volume) : g_mount_get_name(mount);
        out.push_back({name ? name : "", g_mount_is_shadowed(mount) != FALSE});
    }
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(monitor);
    return out;
}

struct GvfsIconSource::MountList {
    std::mutex mutex;
    std::vector<Mount> mounts;

    void refresh() {
        std::vector<Mount> now = currentMounts();
        const std::lock_guard<std::mutex> lock(mutex);
        mounts = std::move(now);
    }
    std::vector<Mount> get() {
        const std::lock_guard<std::mutex> lock(mutex);
        return mounts;
    }
};

std::optional<std::string> GvfsIconSource::storedPosition(const std::string& uri, const std::string& key) {
    g_autoptr(GFile) file = g_file_new_for_uri(uri.c_str());
    g_autoptr(GFileInfo) info = g_file_query_info(file, key.c_str(), G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (!info) return std::nullopt;
    std::optional<std::string> out;
    if (g_file_info_get_attribute_type(info, key.c_str()) == G_FILE_ATTRIBUTE_TYPE_STRING)
        if (const char* v = g_file_info_get_attribute_string(info, key.c_str()); v && *v) out = v;
    return out;
}

GvfsIconSource::GvfsIconSource(Manager manager, Options options)
    : manager_(manager), options_(std::move(options)), mounts_(std::make_shared<MountList>()) {
    if (manager_ != Manager::desktopIcons && !options_.mounts) mounts_->refresh();
}

std::string GvfsIconSource::attribute(Manager manager) {
    switch (manager) {
    case Manager::desktopIcons: return "metadata::nautilus-icon-position";
    case Manager::nemo: return "metadata::nemo-icon-position";
    case Manager::caja: return "metadata::caja-icon-position";
    }
    return {};
}

std::string GvfsIconSource::name() const {
    switch (manager_) {
    case Manager::desktopIcons: return "gvfs metadata (desktop icons extension)";
    case Manager::nemo: return "gvfs metadata (Nemo)";
    case Manager::caja: return "gvfs metadata (Caja)";
    }
    return "gvfs metadata";
}

double GvfsIconSource::scale() const {
    if (options_.scale > 0) return options_.scale;
    const PrefValue v = SettingsLookup::gsettings("org.gnome.desktop.interface", "scaling-factor");
    if (const auto* n = std::get_if<double>(&v); n && *n >= 1) return *n;
    return 1;
}

std::vector<double> GvfsIconSource::iconSizes() const {
    const size_t monitors = std::max<size_t>(options_.monitors.size(), 1);
    switch (manager_) {
    case Manager::desktopIcons: return std::vector<double>(monitors, desktopIconCell().icon);
    case Manager::caja: {
        // The desktop follows the default zoom level of Caja's icon views; it has no level of its own.
        const PrefValue v = SettingsLookup::gsettings("org.mate.caja.icon-view", "default-zoom-level");
        double size = standardIcon;
        if (const auto* name = std::get_if<std::string>(&v))
            for (size_t i = 0; i < std::size(cajaZoomNames); ++i)
                if (*name == cajaZoomNames[i]) size = cajaZoomSizes[i];
        return std::vector<double>(monitors, size);
    }
    case Manager::nemo: {
        // Nemo's desktop ignores the icon views' default level: each monitor has its own, set from its
        // Customize window and kept in the desktop-metadata.
        std::vector<double> out;
        for (size_t i = 0; i < monitors; ++i) {
            const auto level = SettingsLookup::keyFile(options_.configHome + "/nemo/desktop-metadata",
                                                       "desktop-monitor-" + std::to_string(i), "nemo-icon-view-zoom-level");
            const auto n = level ? SettingsLookup::integer(*level) : std::nullopt;
            out.push_back(n && *n >= 0 && *n < long(std::size(nemoZoomSizes)) ? nemoZoomSizes[*n] : standardIcon);
        }
        return out;
    }
    }
    return std::vector<double>(monitors, standardIcon);
}

double GvfsIconSource::iconSize() const { return iconSizes().front(); }

std::optional<double> GvfsIconSource::textSize() const {
    auto font = [](const char* schema, const char* key) {
        return SettingsLookup::fontPixels(SettingsLookup::gsettings(schema, key));
    };
    switch (manager_) {
    case Manager::desktopIcons: {
        // The extension labels with the interface font, scaled like all text of the session.
        const auto px = font("org.gnome.desktop.interface", "font-name");
        const PrefValue factor = SettingsLookup::gsettings("org.gnome.desktop.interface", "text-scaling-factor");
        const auto* f = std::get_if<double>(&factor);
        if (px && f && *f > 0) return *px * *f;
        return px;
    }
    case Manager::nemo: return font("org.nemo.desktop", "font");
    case Manager::caja: {
        const auto own = font("org.mate.caja.desktop", "font");
        return own ? own : font("org.mate.interface", "font-name");
    }
    }
    return std::nullopt;
}

std::optional<cg::Point> GvfsIconSource::center(double x, double y, long monitor, const std::vector<double>& icons,
                                                double cellWidth, double s) const {
    switch (manager_) {
    case Manager::desktopIcons: {
        // The extension stores the top-left corner of the icon's cell; the real extension (GNOME 43) draws
        // the icon centred across the cell, 2 pixels right of that corner, and 4 pixels below it.
        const double icon = icons.front();
        return cg::Point{(x + 2) / s + cellWidth / 2, (y + 4) / s + icon / 2};
    }
    case Manager::nemo: {
        // Per monitor: the top-left corner of the icon in device pixels from that monitor's workarea's
        // corner.
        if (monitor < 0 || static_cast<size_t>(monitor) >= options_.monitors.size() ||
            static_cast<size_t>(monitor) >= icons.size())
            return std::nullopt;
        const cg::Point origin = options_.monitors[static_cast<size_t>(monitor)];
        const double icon = icons[static_cast<size_t>(monitor)];
        return cg::Point{origin.x + x / s + icon / 2, origin.y + y / s + icon / 2};
    }
    case Manager::caja: {
        // The top-left corner of the icon in device pixels from the screen's workarea's corner (its
        // margins), at the standard zoom level's scale.
        const cg::Point origin = options_.monitors.empty() ? cg::Point{} : options_.monitors.front();
        const double icon = icons.front(), zoom = icon / standardIcon;
        return cg::Point{origin.x + x * zoom / s + icon / 2, origin.y + y * zoom / s + icon / 2};
    }
    }
    return std::nullopt;
}

void GvfsIconSource::addLinks(DeskLayout& out, const std::vector<double>& icons, double s) const {
    // Both keep these icons' positions in a key file, a group per icon, with the same keys as the metadata
    // of the Desktop's entries. Each stores a position as soon as it places an icon, so one without a
    // position is one not shown yet. A volume's group stays there after it is unmounted: only the mounts
    // there are now count.
    const bool nemo = manager_ == Manager::nemo;
    const std::string file = options_.configHome + (nemo ? "/nemo/desktop-metadata" : "/caja/desktop-metadata");
    const std::string key = attribute(manager_).substr(std::string_view("metadata::").size());
    std::vector<std::string> groups = options_.specials ? *options_.specials : desktopLinks(manager_);
    for (std::string& g : mountGroups(manager_, options_.mounts ? *options_.mounts : mounts_->get()))
        groups.push_back(std::move(g));
    for (const std::string& group : groups) {
        const auto stored = SettingsLookup::keyFile(file, group, key);
        const auto p = stored ? position(*stored) : std::nullopt;
        if (!p) continue;
        long monitor = 0;
        if (nemo)
            if (const auto m = SettingsLookup::keyFile(file, group, "monitor"))
                monitor = SettingsLookup::integer(*m).value_or(-1);
        if (const auto c = center(p->x, p->y, monitor, icons, 0, s)) out.centers.push_back(*c);
    }
}

FinderResult GvfsIconSource::layout() {
    const std::string key = attribute(manager_);
    g_autoptr(GFile) desktop = g_file_new_for_path(options_.desktop.c_str());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileEnumerator) entries = g_file_enumerate_children(
        desktop, "standard::name,standard::is-hidden,metadata::*", G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (!entries)
        return FinderError{name(), name() + ": cannot list " + options_.desktop + ": " + error->message};

    const std::vector<double> icons = iconSizes();
    const double s = scale(), cellWidth = desktopIconCell().width;
    DeskLayout out;
    bool broken = false;
    for (;;) {
        g_autoptr(GFileInfo) info = g_file_enumerator_next_file(entries, nullptr, &error);
        if (!info) {
            if (error) broken = true;
            break;
        }
        const char* stored = g_file_info_get_attribute_type(info, key.c_str()) == G_FILE_ATTRIBUTE_TYPE_STRING
                                 ? g_file_info_get_attribute_string(info, key.c_str())
                                 : nullptr;
        // The managers show no hidden entries, and place those without a stored position themselves.
        if (stored && !g_file_info_get_is_hidden(info)) {
            const auto p = position(stored);
            long monitor = 0;
            if (manager_ == Manager::nemo &&
                g_file_info_get_attribute_type(info, "metadata::monitor") == G_FILE_ATTRIBUTE_TYPE_STRING) {
                const auto m = SettingsLookup::integer(g_file_info_get_attribute_string(info, "metadata::monitor"));
                monitor = m.value_or(-1);
            }
            // A position that is not two numbers is skipped, as the manager places that icon itself.
            if (p)
                if (const auto c = center(p->x, p->y, monitor, icons, cellWidth, s)) out.centers.push_back(*c);
        }
    }
    if (manager_ == Manager::desktopIcons) {
        // The home folder and the trash keep their positions on themselves; the extension stores a
        // position for every icon it places, so one it has not stored yet is one it has not shown yet.
        for (const std::string& uri : options_.specials ? *options_.specials : desktopIconsSpecials()) {
            const auto stored = storedPosition(uri, key);
            if (!stored) continue;
            if (const auto p = position(*stored))
                if (const auto c = center(p->x, p->y, 0, icons, cellWidth, s)) out.centers.push_back(*c);
        }
    } else {
        addLinks(out, icons, s);
    }
    if (broken)
        return FinderError{name(), name() + ": listing " + options_.desktop + " failed: " + error->message};
    // One size for the whole layout: the first monitor's.
    out.iconSize = icons.front();
    if (const auto text = textSize()) out.textSize = *text;
    return out;
}

PrefValue GvfsIconSource::drawsDesktop() {
    switch (manager_) {
    case Manager::desktopIcons: return {};  // the extension draws while it runs
    case Manager::nemo: return SettingsLookup::gsettings("org.nemo.desktop", "show-desktop-icons");
    case Manager::caja: return SettingsLookup::gsettings("org.mate.background", "show-desktop-icons");
    }
    return {};
}

std::unique_ptr<SourceWatch> GvfsIconSource::watch(std::function<void()> changed) {
    const bool mounts = manager_ != Manager::desktopIcons && !options_.mounts;
    if (mounts)
        changed = [list = mounts_, changed = std::move(changed)] {
            // Notices come on the main context, where the volume monitor may be asked: the next read,
            // on a worker thread, takes the mounts from here.
            list->refresh();
            changed();
        };
    auto w = std::make_unique<GioWatch>(std::move(changed));
    if (mounts) {
        w->mounts();
        mounts_->refresh();  // what came or went since the source was made
    }
    w->directory(options_.desktop);
    w->metadata();
    if (manager_ == Manager::nemo) w->file(options_.configHome + "/nemo/desktop-metadata");
    if (manager_ == Manager::caja) w->file(options_.configHome + "/caja/desktop-metadata");
    // The settings the layout reads: sizes, fonts, which of their own icons the managers show.
    const std::vector<const char*> schemas =
        manager_ == Manager::caja   ? std::vector<const char*>{"org.mate.caja.icon-view", "org.mate.caja.desktop", "org.mate.interface"}
        : manager_ == Manager::nemo ? std::vector<const char*>{"org.nemo.desktop"}
                                    : std::vector<const char*>{"org.gnome.shell.extensions.ding", "org.gnome.desktop.interface"};
    for (const char* schema : schemas) w->settings(schema);
    return w;
}

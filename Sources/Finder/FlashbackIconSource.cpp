#include "Finder/FlashbackIconSource.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "Finder/DeskLayout.h"
#include "Finder/GioWatch.h"
#include "Finder/SettingsLookup.h"
#include "Graphics/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* schema = "org.gnome.gnome-flashback.desktop.icons";
// Its icon cell, measured on GNOME Flashback 3.46 at 48-point icons and Cantarell 11: 4 points of padding
// across, a label of two lines below the icon with 6 points around them, the icon 2 points below the top.
constexpr double cellPadding = 4, labelPadding = 6, iconDrop = 2;

std::optional<double> unsignedSetting(const char* key, double high) {
    const PrefValue v = SettingsLookup::gsettings(schema, key);
    if (const auto* n = std::get_if<double>(&v); n && *n >= 0 && *n <= high) return *n;
    return std::nullopt;
}

}  // namespace

FlashbackIconSource::FlashbackIconSource(Options options) : options_(std::move(options)) {}

cg::Size FlashbackIconSource::Grid::cell() const {
    return {icon + extraTextWidth + cellPadding, icon + 2 * textHeight + labelPadding + cellPadding};
}

std::vector<cg::Point> FlashbackIconSource::Grid::centers(size_t count, const cg::Rect& area) const {
    const cg::Size c = cell();
    // Whole points, as it counts: as many cells as fit with the spacing between them, centred.
    auto axis = [](double extent, double size, double spacing, long& n, double& offset) {
        n = std::max(1L, static_cast<long>(extent / size));
        while (n > 1 && (n - 1) * spacing + n * size > extent) --n;
        offset = std::floor((extent - n * size - (n - 1) * spacing) / 2);
    };
    long columns = 0, rows = 0;
    double left = 0, top = 0;
    if (area.size.width > 0 && area.size.height > 0) {
        axis(area.size.width, c.width, columnSpacing, columns, left);
        axis(area.size.height, c.height, rowSpacing, rows, top);
    } else {
        columns = 1;
        rows = std::numeric_limits<long>::max();
    }
    std::vector<cg::Point> out;
    // Its grid stands at the workarea's corner.
    const size_t shown = std::min<size_t>(count, static_cast<size_t>(columns) * static_cast<size_t>(std::min(rows, 1L << 20)));
    for (size_t i = 0; i < shown; ++i) {
        const long col = static_cast<long>(i) / rows, row = static_cast<long>(i) % rows;
        out.push_back({area.origin.x + left + col * (c.width + columnSpacing) + c.width / 2,
                       area.origin.y + top + row * (c.height + rowSpacing) + iconDrop + icon / 2});
    }
    return out;
}

FinderResult FlashbackIconSource::layout() {
    Grid g;
    const PrefValue size = SettingsLookup::gsettings(schema, "icon-size");
    if (const auto* s = std::get_if<std::string>(&size))
        if (const auto n = SettingsLookup::number(s->substr(0, s->find("px"))))
            if (*n >= DeskLayout::minIconSize && *n <= DeskLayout::maxIconSize) g.icon = *n;
    g.extraTextWidth = unsignedSetting("extra-text-width", 100).value_or(g.extraTextWidth);
    g.columnSpacing = unsignedSetting("column-spacing", 100).value_or(g.columnSpacing);
    g.rowSpacing = unsignedSetting("row-spacing", 100).value_or(g.rowSpacing);
    // Its labels are two lines of GTK's font: the interface font where a settings daemon hands GTK one
    // (Cantarell 11 unless set, scaled as all the session's text), else GTK's own "Sans 10". The rows
    // follow that font as fontconfig resolves it: a Cantarell missing is drawn in another face.
    std::string font = "Sans 10";
    double scaling = 1;
    if (options_.xsettings) {
        const PrefValue v = SettingsLookup::gsettings("org.gnome.desktop.interface", "font-name");
        font = SettingsLookup::fontPixels(v) ? std::get<std::string>(v) : "Cantarell 11";
        const PrefValue factor = SettingsLookup::gsettings("org.gnome.desktop.interface", "text-scaling-factor");
        if (const auto* f = std::get_if<double>(&factor); f && *f >= 0.5 && *f <= 3) scaling = *f;
    }
    const double text = *SettingsLookup::fontPixels(font) * scaling;
    const std::string family = font.substr(0, font.find_last_of(' '));
    const auto measured = options_.lineHeight ? options_.lineHeight(family, text * 72 / 96) : cg::lineHeight(family, text * 72 / 96);
    // No font to measure: DejaVu Sans's ascent and descent, each rounded up as Pango hints them.
    g.textHeight = measured && *measured > 0 && std::isfinite(*measured) ? *measured
                                                                         : std::ceil(0.928 * text) + std::ceil(0.236 * text);

    // Every icon takes the next cell in its sort, so only their number matters here.
    size_t entries = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(options_.desktop, ec)) {
        const std::string n = e.path().filename().string();
        if (!n.empty() && n[0] != '.' && n.back() != '~') ++entries;  // hidden and backup files stay off
    }
    if (ec)
        return FinderError{name(), name() + ": cannot list " + options_.desktop + ": " + ec.message()};
    // The home folder and the trash, unless switched off.
    auto shown = [](const char* key) {
        const PrefValue v = SettingsLookup::gsettings(schema, key);
        const auto* on = std::get_if<bool>(&v);
        return !on || *on;
    };
    const size_t count = entries + (shown("show-home") ? 1 : 0) + (shown("show-trash") ? 1 : 0);

    DeskLayout out;
    out.iconSize = g.icon;
    out.textSize = text;
    // The primary monitor's grid first, then each other one's; what none holds is not shown.
    const std::vector<cg::Rect> areas = options_.workareas.empty() ? std::vector<cg::Rect>{cg::Rect{}} : options_.workareas;
    for (const cg::Rect& area : areas) {
        if (out.centers.size() >= count) break;
        for (const cg::Point& c : g.centers(count - out.centers.size(), area)) out.centers.push_back(c);
    }
    return out;
}

PrefValue FlashbackIconSource::drawsDesktop() {
    return SettingsLookup::gsettings("org.gnome.gnome-flashback.desktop", "show-icons");
}

std::unique_ptr<SourceWatch> FlashbackIconSource::watch(std::function<void()> changed) {
    auto w = std::make_unique<GioWatch>(std::move(changed));
    w->directory(options_.desktop);
    // Settings changes land in dconf's database.
    w->file(options_.configHome + "/dconf/user");
    return w;
}

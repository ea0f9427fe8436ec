/*
 * Reads Plasma's desktop icon places and turns them into icon centres on the primary workarea.
 * layout() parses the appletsrc file, picks the first folder view containment on screen 0, and
 * reads its icon size, label width and stored positions for the screen's size. It lists the
 * Desktop directory and lets arrange() give each name a cell, keeping stored cells and filling
 * free ones. It then places each cell with spreadCell() and center(), and takes the label size
 * from kdeglobals. watch() follows the two config files and the Desktop directory, so any change
 * there leads to a fresh layout.
 */
#include "Finder/PlasmaIconSource.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "Files/Files.h"
#include "Finder/DeskLayout.h"
#include "Finder/GioWatch.h"
#include "Finder/SettingsLookup.h"

namespace fs = std::filesystem;

namespace {

// Plasma 5.27's cells, measured at its font: 50 points wider and 61 taller than the icon, and at least
// as wide as its labels (16 points times 4, 6 or 8 for its narrow, medium and wide label widths); the
// first at the workarea's top left, the icon 11 points below the cell's top and centred across it.
constexpr double cellExtraWidth = 50, cellExtraHeight = 61, iconDrop = 11, labelUnit = 16;
// Index 1 gives labels 16 × (2·1 + 4) = 96 points, so a 64-point icon's cell is max(114, 96) = 114
// wide.
constexpr long defaultLabelWidth = 1;
// Its icon sizes by the setting's index (its configuration's own list; 3, 64 points, unless set).
constexpr double iconSides[] = {22, 32, 48, 64, 96, 128, 256};
// Index 3 of iconSides is 64.
constexpr long defaultIconSetting = 3;
// A bound on the cells searched for a free one: far more than any Desktop shows.
constexpr long maxCells = 1 << 20;

// KConfig's escapes in a value.
std::string unescape(const std::string& v) {
    // A backslash followed by a letter outside this list is kept along with that letter, and a
    // lone backslash at the end is kept as it is; for example "a\sb" becomes "a b".
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (const char c = v[++i]) {
        case 's': out += ' '; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\', out += c;
        }
    }
    return out;
}

// Only a JSON string holding an integer in [0, maxCells) counts; a bare JSON number is refused.
std::optional<long> whole(const nlohmann::json& j) {
    if (!j.is_string()) return std::nullopt;
    const auto n = SettingsLookup::integer(j.get<std::string>());
    if (!n || *n < 0 || *n >= maxCells) return std::nullopt;
    return n;
}

}  // namespace

PlasmaIconSource::PlasmaIconSource(Options options) : options_(std::move(options)) {}

std::string PlasmaIconSource::configFile() const {
    return options_.configHome + "/plasma-org.kde.plasma.desktop-appletsrc";
}

// Keys written before any header go under the group "". A repeated key in the same group keeps its
// last value. The header "[Containments][1][General]" spans from the first '[' to the last ']', so
// it gives the group "Containments][1][General".
PlasmaIconSource::Groups PlasmaIconSource::parseConfig(const std::string& text) {
    Groups out;
    std::string group;
    for (size_t from = 0; from < text.size();) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        std::string line = text.substr(from, to - from);
        from = to + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.rfind(']');
            group = close == std::string::npos ? "" : line.substr(1, close - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // Flags such as [$e] and trailing spaces are not part of the key.
        if (const size_t flag = key.find('['); flag != std::string::npos) key.resize(flag);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        const size_t value = line.find_first_not_of(' ', eq + 1);
        out[group][key] = value == std::string::npos ? "" : unescape(line.substr(value));
    }
    return out;
}

// The first element of the list is skipped and the second gives the column count. Triples follow
// from index 2, and an unfinished triple at the end is dropped. For example
// ["1","4","desktop:/a%20b","0","2"] puts "a b" at row 0, column 2.
std::optional<PlasmaIconSource::Stored> PlasmaIconSource::positions(const std::string& value, const std::string& screen) {
    // The list's items are kept with their commas escaped once more.
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ',') continue;
        text += value[i];
    }
    // Parsing without exceptions turns bad JSON into a discarded value, which the object check
    // below refuses.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || j.empty()) return std::nullopt;
    const auto it = j.contains(screen) ? j.find(screen) : (j.size() == 1 ? j.begin() : j.end());
    if (it == j.end() || !it->is_array() || it->size() < 2) return std::nullopt;
    const nlohmann::json& list = *it;
    Stored out;
    out.columns = whole(list[1]).value_or(0);
    for (size_t i = 2; i + 2 < list.size(); i += 3) {
        if (!list[i].is_string()) continue;
        const std::string url = list[i].get<std::string>();
        const std::string scheme = "desktop:/";
        if (url.rfind(scheme, 0) != 0) continue;
        g_autofree char* name = g_uri_unescape_string(url.c_str() + scheme.size(), nullptr);
        const auto row = whole(list[i + 1]), column = whole(list[i + 2]);
        if (!name || !*name || !row || !column) continue;
        out.cells[name] = {*row, *column};
    }
    return out;
}

// Every stored cell of a listed name is marked used before any free cell is handed out, so a new
// icon never takes a cell whose owner comes later in the list. Stored places of files that are
// gone block nothing. For example, with 3 columns, b stored at (0,1) and names a, b, c: a takes
// (0,0), b keeps (0,1), and c skips both to take (0,2).
std::vector<PlasmaIconSource::Cell> PlasmaIconSource::arrange(const std::vector<std::string>& names,
                                                              const Stored& stored, long columns) {
    columns = std::max(1L, columns);
    std::set<std::pair<long, long>> used;
    for (const std::string& n : names)
        if (const auto it = stored.cells.find(n); it != stored.cells.end())
            used.insert({it->second.row, it->second.column});
    std::vector<Cell> out;
    // next is never reset, so each search picks up where the last free cell was found.
    long next = 0;
    for (const std::string& n : names) {
        if (const auto it = stored.cells.find(n); it != stored.cells.end()) {
            out.push_back(it->second);
            continue;
        }
        while (next < maxCells && used.count({next / columns, next % columns})) ++next;
        const Cell c{next / columns, next % columns};
        used.insert({c.row, c.column});
        out.push_back(c);
    }
    return out;
}

double PlasmaIconSource::iconSide(long setting) {
    // Any index outside 0–6 falls back to 64 points.
    if (setting < 0 || setting > 6) setting = defaultIconSetting;
    return iconSides[setting];
}

cg::Size PlasmaIconSource::cellSize(double icon, long labelWidth) {
    // Label width 2 gives 16 × 8 = 128, which beats 64 + 50.
    if (labelWidth < 0 || labelWidth > 2) labelWidth = defaultLabelWidth;
    return {std::max(icon + cellExtraWidth, labelUnit * double(2 * labelWidth + 4)), icon + cellExtraHeight};
}

// For a cell 114 wide in an area 1280 wide: 11 whole cells, 26 left over, floor(26 / 11) = 2, so
// each cell is 116. With an area smaller than one cell, or zero, the cell stays as it is.
cg::Size PlasmaIconSource::spreadCell(cg::Size cell, cg::Size area) {
    auto axis = [](double least, double extent) {
        const double whole = std::floor(extent / least);
        return whole > 0 ? least + std::floor((extent - whole * least) / whole) : least;
    };
    return {axis(cell.width, area.width), axis(cell.height, area.height)};
}

// For cell (1,2), a 64 icon and a 116×125 cell: x = 232 + 58 = 290 and y = 125 + 11 + 32 = 168.
cg::Point PlasmaIconSource::center(const Cell& cell, double icon, cg::Size size) {
    return {static_cast<double>(cell.column) * size.width + size.width / 2,
            static_cast<double>(cell.row) * size.height + iconDrop + icon / 2};
}

FinderResult PlasmaIconSource::layout() {
    const auto text = files::readRegular(configFile(), 4 << 20);
    if (!text)
        return FinderError{name(), name() + ": cannot read " + configFile()};
    const Groups groups = parseConfig(*text);
    // The folder view on the first screen; the plain desktop containment shows no icons.
    std::string containment;
    // The map sorts groups by name, so "Containments][10" is checked before "Containments][2". A
    // containment with no lastScreen counts as screen 0.
    for (const auto& [group, keys] : groups) {
        const auto plugin = keys.find("plugin"), screen = keys.find("lastScreen");
        if (group.rfind("Containments][", 0) != 0 || plugin == keys.end() || plugin->second != "org.kde.plasma.folder")
            continue;
        if (screen != keys.end() && screen->second != "0") continue;
        containment = group;
        break;
    }
    if (containment.empty())
        return FinderError{name(), name() + ": no folder view desktop in " + configFile()};
    const auto general = groups.find(containment + "][General");
    auto setting = [&](const char* key) -> std::optional<std::string> {
        if (general == groups.end()) return std::nullopt;
        const auto it = general->second.find(key);
        if (it == general->second.end()) return std::nullopt;
        return it->second;
    };

    long iconSetting = defaultIconSetting;
    if (const auto v = setting("iconSize")) {
        const auto n = SettingsLookup::integer(*v);
        // A bad iconSize is reported and the default is kept, but a bad labelWidth below falls
        // back without a report.
        if (n && *n >= 0 && *n <= 6) iconSetting = *n;
        else SettingsLookup::refuse(configFile(), "[" + containment + "][General] iconSize", *v, "not a size from 0 to 6");
    }
    const double icon = iconSide(iconSetting);
    long labelWidth = defaultLabelWidth;
    if (const auto v = setting("labelWidth"))
        if (const auto n = SettingsLookup::integer(*v); n && *n >= 0 && *n <= 2) labelWidth = *n;
    const cg::Size cell = cellSize(icon, labelWidth);

    // The reply holds no names, so the order in which icons without a place fill the free cells (that of
    // Plasma's sort) does not matter: only which cells are taken.
    std::vector<std::string> names;
    std::error_code ec;
    // The error code keeps the listing from throwing. Names starting with '.' are skipped.
    for (const auto& e : fs::directory_iterator(options_.desktop, ec)) {
        const std::string n = e.path().filename().string();
        if (!n.empty() && n[0] != '.') names.push_back(n);
    }
    if (ec)
        return FinderError{name(), name() + ": cannot list " + options_.desktop + ": " + ec.message()};

    // With no known workarea this is 0, which gives way to 1 below unless columns were stored.
    const long fit = static_cast<long>(options_.workarea.size.width / cell.width);
    Stored stored;
    if (const auto v = setting("positions")) {
        // Kept under the screen's size, whatever the panels take of it.
        const cg::Size size = options_.screen.width > 0 ? options_.screen : options_.workarea.size;
        char screen[64];
        // The places are looked up under keys such as "1280x800".
        std::snprintf(screen, sizeof screen, "%.0fx%.0f", size.width, size.height);
        if (auto p = positions(*v, screen)) stored = std::move(*p);
    }
    // A column count kept by Plasma wins over the count that fits the workarea.
    const long columns = stored.columns > 0 ? stored.columns : fit > 0 ? fit : 1;

    DeskLayout out;
    out.iconSize = icon;
    // The spread uses the workarea, while the positions key above uses the screen's size.
    const cg::Size spread = spreadCell(cell, options_.workarea.size);
    const cg::Point corner = options_.workarea.origin;
    for (const Cell& c : arrange(names, stored, columns)) {
        const cg::Point p = center(c, icon, spread);
        out.centers.push_back({corner.x + p.x, corner.y + p.y});
    }
    // Labels use the general font of KDE, 10 points unless set.
    double points = 10;
    if (const auto globals = files::readRegular(options_.configHome + "/kdeglobals", 1 << 20)) {
        const Groups g = parseConfig(*globals);
        if (const auto it = g.find("General"); it != g.end())
            if (const auto font = it->second.find("font"); font != it->second.end()) {
                // In a font value such as "Sans,10,-1,5,50", the field after the first comma is
                // the size in points.
                const size_t comma = font->second.find(',');
                if (comma != std::string::npos) {
                    const auto n = SettingsLookup::number(font->second.substr(comma + 1, font->second.find(',', comma + 1) - comma - 1));
                    // Points become pixels at 96 per inch, so 10 points are 13.33 pixels. A size
                    // outside DeskLayout's bounds keeps 10 points.
                    if (n && *n * 96 / 72 >= DeskLayout::minTextSize && *n * 96 / 72 <= DeskLayout::maxTextSize) points = *n;
                }
            }
    }
    out.textSize = points * 96 / 72;
    return out;
}

// The watch covers the appletsrc file, kdeglobals and the Desktop directory, so a changed place,
// font or file each raises changed.
std::unique_ptr<SourceWatch> PlasmaIconSource::watch(std::function<void()> changed) {
    auto w = std::make_unique<GioWatch>(std::move(changed));
    w->file(configFile());
    w->file(options_.configHome + "/kdeglobals");
    w->directory(options_.desktop);
    return w;
}

#include "Finder/BudgieIconSource.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <glib.h>

#include "Finder/DeskLayout.h"
#include "Finder/GioWatch.h"
#include "Finder/SettingsLookup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* schema = "org.buddiesofbudgie.budgie-desktop-view";
// Its item, measured on budgie-desktop-view 1.2.1 under GTK 3.24 with DejaVu Sans: 10 points of margin
// round each item and 3 of padding inside it; 10 between icon and label.
constexpr double itemMargin = 10, itemPadding = 3, labelGap = 10;
// DejaVu Sans (Bold, as the labels are drawn): a digit's advance, which GTK sizes a label of so many
// characters by, and the ascent and descent of a line, in ems.
constexpr double digitAdvance = 0.696, ascent = 0.928, descent = 0.236;

bool setting(const char* key, bool fallback) {
    const PrefValue v = SettingsLookup::gsettings(schema, key);
    const auto* on = std::get_if<bool>(&v);
    return on ? *on : fallback;
}

}  // namespace

BudgieIconSource::BudgieIconSource(Options options) : options_(std::move(options)) {}

BudgieIconSource::Grid BudgieIconSource::Grid::forSize(const std::string& size, double interfacePixels) {
    Grid g;
    g.fontPixels = interfacePixels;
    if (size == "small") {
        g.icon = 32;
    } else if (size == "large") {
        g.icon = 64, g.labelChars = 18, g.largerText = true, g.maxItemWidth = 150;
    } else if (size == "massive") {
        g.icon = 96, g.labelChars = 20, g.largerText = true, g.maxItemWidth = 160;
    }
    return g;
}

// Hinted: the font at whole pixels, each advance rounded.
double BudgieIconSource::Grid::columnWidth() const {
    const double px = std::round(labelPixels());
    return double(labelChars) * std::round(px * digitAdvance) + 2 * (itemMargin + itemPadding);
}

double BudgieIconSource::Grid::lineHeight() const {
    const double px = std::round(labelPixels());
    return std::ceil(px * ascent) + std::ceil(px * descent);
}

long BudgieIconSource::Grid::rows(cg::Size area) const {
    // It counts an item as its icon and 70 points, whatever its label.
    if (area.height <= 0) return std::numeric_limits<long>::max();
    return std::max(1L, static_cast<long>(area.height / (icon + 70)));
}

long BudgieIconSource::Grid::capacity(cg::Size area) const {
    if (area.width <= 0 || area.height <= 0) return std::numeric_limits<long>::max();
    const long columns = static_cast<long>(area.width) / static_cast<long>(maxItemWidth + 2 * itemMargin) - 1;
    return std::max(0L, columns) * rows(area);
}

std::vector<cg::Point> BudgieIconSource::Grid::centers(const std::vector<int>& lines, cg::Size area) const {
    const long perColumn = rows(area);
    const double line = lineHeight(), column = columnWidth();
    // A row is as tall as its tallest item in any column; a shorter one sits centred in it.
    std::vector<int> rowLines;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t row = i % static_cast<size_t>(perColumn);
        if (row >= rowLines.size()) rowLines.resize(row + 1, 1);
        rowLines[row] = std::max(rowLines[row], lines[i]);
    }
    std::vector<double> tops(rowLines.size(), 0);
    for (size_t r = 1; r < rowLines.size(); ++r)
        tops[r] = tops[r - 1] + icon + labelGap + line * rowLines[r - 1] + 2 * (itemMargin + itemPadding);
    std::vector<cg::Point> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t col = i / static_cast<size_t>(perColumn), row = i % static_cast<size_t>(perColumn);
        const double slack = std::floor((rowLines[row] - lines[i]) * line / 2);
        out.push_back({double(col) * column + column / 2, tops[row] + itemMargin + itemPadding + slack + icon / 2});
    }
    return out;
}

bool BudgieIconSource::wraps(const std::string& name, long chars) {
    // The cell is as wide as that many of the widest characters: a longer name no longer fits a line.
    return g_utf8_strlen(name.c_str(), -1) > chars;
}

FinderResult BudgieIconSource::layout() {
    double text = 10.0 * 96 / 72;  // GTK's own "Sans 10"
    if (options_.xsettings)
        text = SettingsLookup::fontPixels(SettingsLookup::gsettings("org.gnome.desktop.interface", "font-name"))
                   .value_or(text);
    const PrefValue size = SettingsLookup::gsettings(schema, "icon-size");
    const auto* s = std::get_if<std::string>(&size);
    const Grid g = Grid::forSize(s ? *s : "normal", text);

    // Folders, then files, each in the order of their names as a file manager sorts them.
    struct Entry {
        bool folder;
        std::string key, name;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(options_.desktop, ec)) {
        const std::string n = e.path().filename().string();
        if (n.empty() || n[0] == '.') continue;
        std::error_code typeError;
        const auto status = fs::status(e.path(), typeError);  // through a link, as it looks
        if (!fs::is_directory(status) && !fs::is_regular_file(status)) continue;
        g_autofree gchar* key = g_utf8_collate_key_for_filename(n.c_str(), -1);
        entries.push_back({fs::is_directory(status), key, n});
    }
    if (ec)
        return FinderError{name(), name() + ": cannot list " + options_.desktop + ": " + ec.message()};
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.folder != b.folder ? a.folder : a.key < b.key; });

    std::vector<int> lines;
    auto add = [&](const std::string& label) { lines.push_back(wraps(label, g.labelChars) ? 2 : 1); };
    if (setting("show-home-folder", true)) add(fs::path(options_.home).filename().string());
    if (setting("show-trash-folder", true)) add("Trash");
    // Home and trash always show; of the rest only as many as its limit leaves room for.
    const long room = std::max(0L, g.capacity(options_.workarea.size) - static_cast<long>(lines.size()));
    for (size_t i = 0; i < entries.size() && static_cast<long>(i) < room; ++i) add(entries[i].name);

    DeskLayout out;
    out.iconSize = g.icon;
    out.textSize = g.labelPixels();
    out.centers = g.centers(lines, options_.workarea.size);
    for (cg::Point& c : out.centers) c = {c.x + options_.workarea.origin.x, c.y + options_.workarea.origin.y};
    return out;
}

PrefValue BudgieIconSource::drawsDesktop() { return SettingsLookup::gsettings(schema, "show"); }

std::unique_ptr<SourceWatch> BudgieIconSource::watch(std::function<void()> changed) {
    auto w = std::make_unique<GioWatch>(std::move(changed));
    w->directory(options_.desktop);
    // Settings changes land in dconf's database.
    w->file(options_.configHome + "/dconf/user");
    return w;
}

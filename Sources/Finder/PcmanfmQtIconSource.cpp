#include "Finder/PcmanfmQtIconSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <glib.h>
#include <set>
#include <sys/stat.h>

#include "Finder/DeskLayout.h"
#include "Finder/GioWatch.h"
#include "Finder/KeyFileIconSource.h"
#include "Finder/SettingsLookup.h"

namespace fs = std::filesystem;

namespace {

// It keeps its cells this far inside the workarea unless told otherwise ([Desktop] WorkAreaMargins).
constexpr int workAreaMargin = 12;
// Each cell holds a label of 13 average characters by 3 lines, at least the icon's width, and 2 pixels
// all round for the selection.
constexpr int labelChars = 13, labelLines = 3, selectionMargin = 2;
// The icon stands this far below the cell's margin.
constexpr int iconDrop = 2;
// Qt's own font where neither PCManFM-Qt nor LXQt names one: fontconfig's sans-serif at its 12 points.
constexpr const char* qtDefaultFont = "Sans Serif,12,-1,5,50,0,0,0,0,0";

// A value as QSettings writes it in an ini file: a text with commas comes quoted.
std::optional<std::string> iniValue(const std::string& file, const std::string& group, const std::string& key) {
    auto v = SettingsLookup::keyFile(file, group, key);
    if (v && v->size() >= 2 && v->front() == '"' && v->back() == '"') *v = v->substr(1, v->size() - 2);
    return v;
}

// A group name as QSettings escapes it: "%XX" and "%UXXXX" for the characters beyond letters, digits and
// "_-.", and "\" for "/" (which no file name holds).
std::optional<std::string> unescapeGroup(const std::string& g) {
    std::string out;
    for (size_t i = 0; i < g.size(); ++i) {
        if (g[i] != '%') {
            out += g[i];
            continue;
        }
        const bool wide = i + 1 < g.size() && g[i + 1] == 'U';
        const size_t digits = wide ? 4 : 2, from = i + (wide ? 2 : 1);
        if (from + digits > g.size()) return std::nullopt;
        unsigned code = 0;
        for (size_t k = from; k < from + digits; ++k) {
            const int d = g_ascii_xdigit_value(g[k]);
            if (d < 0) return std::nullopt;
            code = code * 16 + static_cast<unsigned>(d);
        }
        char utf8[8] = {};
        out.append(utf8, static_cast<size_t>(g_unichar_to_utf8(code, utf8)));
        i = from + digits - 1;
    }
    return out;
}

bool truthy(const std::optional<std::string>& v, bool otherwise) {
    if (!v) return otherwise;
    return *v == "true" || *v == "1";
}

}  // namespace

PcmanfmQtIconSource::PcmanfmQtIconSource(Options options) : options_(std::move(options)) {}

std::string PcmanfmQtIconSource::name() const { return "PCManFM-Qt desktop items"; }

FinderError PcmanfmQtIconSource::failure(std::string reason) const {
    return FinderError{name(), name() + ": " + std::move(reason)};
}

std::optional<PcmanfmQtIconSource::Font> PcmanfmQtIconSource::parseFont(const std::string& text) {
    const size_t first = text.find(','), second = text.find(',', first + 1);
    if (first == std::string::npos || first == 0) return std::nullopt;
    const auto points = SettingsLookup::number(text.substr(first + 1, second - first - 1));
    if (!points) return std::nullopt;
    Font f{text.substr(0, first), *points, -1};
    if (second != std::string::npos)
        if (const auto px = SettingsLookup::integer(text.substr(second + 1, text.find(',', second + 1) - second - 1)))
            f.pixels = static_cast<int>(std::clamp<long>(*px, -1, 10000));
    if (f.points <= 0 && f.pixels <= 0) return std::nullopt;
    return f;
}

std::optional<cg::Point> PcmanfmQtIconSource::parsePoint(const std::string& text) {
    int x = 0, y = 0, end = 0;
    if (std::sscanf(text.c_str(), "@Point(%d %d)%n", &x, &y, &end) != 2 || static_cast<size_t>(end) != text.size())
        return std::nullopt;
    return cg::Point{static_cast<double>(x), static_cast<double>(y)};
}

int PcmanfmQtIconSource::Cells::width() const {
    return std::max(icon, charWidth * labelChars) + 2 * selectionMargin + 2 * marginX;
}

int PcmanfmQtIconSource::Cells::height() const {
    return icon + lineSpacing * labelLines + 2 * selectionMargin + 2 * marginY;
}

cg::Point PcmanfmQtIconSource::Cells::center(const cg::Point& corner) const {
    return {corner.x + (width() - icon) / 2 + icon / 2.0, corner.y + marginY + iconDrop + icon / 2.0};
}

int PcmanfmQtIconSource::bottomGapMargin(Cells c, double height) {
    const int area = static_cast<int>(height);
    const int least = c.marginY;
    // It redoes this at each relayout from the margin it set last; a few rounds reach where it rests.
    for (int round = 0; round < 4; ++round) {
        const int cell = c.height(), count = cell > 0 ? area / cell : 0;
        if (count <= 0) break;
        const int gap = area % cell;
        // One pixel less of margin makes each cell 2 shorter: an extra row fits once the gap covers it.
        const int less = static_cast<int>(std::ceil(double(cell - gap) / (2.0 * count + 2)));
        if (less > 0 && c.marginY - less >= least)
            c.marginY -= less;
        else
            c.marginY += gap / count / 2;
    }
    return c.marginY;
}

std::vector<cg::Point> PcmanfmQtIconSource::flow(size_t count, const Cells& c, const cg::Rect& area,
                                                 const std::vector<cg::Point>& fixed) {
    const double w = c.width(), h = c.height(), bottom = area.origin.y + area.size.height;
    auto taken = [&](const cg::Point& p) {
        return std::any_of(fixed.begin(), fixed.end(), [&](const cg::Point& f) {
            return p.x >= f.x && p.x < f.x + w && p.y >= f.y && p.y < f.y + h;
        });
    };
    std::vector<cg::Point> out;
    cg::Point pos = area.origin;
    // Each fixed cell is passed over at most once.
    for (size_t step = 0; out.size() < count && step < count + fixed.size(); ++step) {
        const cg::Point at = pos;
        pos.y += h;
        if (area.size.height > 0 && pos.y + h > bottom) {
            pos.x += w;
            pos.y = area.origin.y;
        }
        if (!taken(at)) out.push_back(at);
    }
    return out;
}

std::string PcmanfmQtIconSource::profileDir() const {
    const std::string own = options_.configHome + "/pcmanfm-qt/" + options_.profile;
    std::error_code ec;
    if (fs::is_directory(own, ec)) return own;
    for (const std::string& dir : options_.configDirs)
        if (fs::is_directory(dir + "/pcmanfm-qt/" + options_.profile, ec)) return dir + "/pcmanfm-qt/" + options_.profile;
    return own;
}

FinderResult PcmanfmQtIconSource::layout() {
    const std::string profile = profileDir(), settings = profile + "/settings.conf";
    Cells cells;
    if (const auto v = iniValue(settings, "Desktop", "DesktopIconSize"))
        if (const auto n = SettingsLookup::sizeIn(*v, DeskLayout::minIconSize, DeskLayout::maxIconSize, settings,
                                                  "[Desktop] DesktopIconSize"))
            cells.icon = static_cast<int>(*n);
    if (const auto v = iniValue(settings, "Desktop", "DesktopCellMargins")) {
        int mx = 0, my = 0, end = 0;
        if (std::sscanf(v->c_str(), "@Size(%d %d)%n", &mx, &my, &end) == 2 && static_cast<size_t>(end) == v->size()) {
            cells.marginX = std::clamp(mx, 0, 48);
            cells.marginY = std::clamp(my, 0, 48);
        } else {
            SettingsLookup::refuse(settings, "[Desktop] DesktopCellMargins", *v, "not a size");
        }
    }
    // Its labels' font: its own setting, else the one LXQt gives Qt, else Qt's.
    std::optional<Font> font;
    if (const auto v = iniValue(settings, "Desktop", "Font")) font = parseFont(*v);
    std::vector<std::string> lxqt{options_.configHome + "/lxqt/lxqt.conf"};
    for (const std::string& dir : options_.configDirs) lxqt.push_back(dir + "/lxqt/lxqt.conf");
    for (const std::string& file : lxqt)
        if (!font)
            if (const auto v = iniValue(file, "Qt", "font")) font = parseFont(*v);
    if (!font) font = parseFont(qtDefaultFont);
    // Qt sets a font in whole pixels.
    const double pixels = font->pixels > 0 ? font->pixels : std::round(font->points * options_.dpi / 72);
    if (pixels < DeskLayout::minTextSize || pixels > DeskLayout::maxTextSize)
        return failure(settings + ": the font " + font->family + " at " + std::to_string(pixels) + " px");
    const auto design = options_.font ? options_.font(font->family, pixels) : cg::fontDesign(font->family, pixels);
    if (design && design->ascent + design->descent > 0) {
        cells.lineSpacing = static_cast<int>(std::lround(design->ascent + design->descent + design->lineGap));
        cells.charWidth = static_cast<int>(std::lround(design->averageWidth > 0 ? design->averageWidth : pixels / 2));
    } else {  // no font to measure: DejaVu Sans's proportions
        cells.lineSpacing = static_cast<int>(std::lround(pixels * 2384 / 2048));
        cells.charWidth = static_cast<int>(std::lround(pixels * 1038 / 2048));
    }
    // Its margins around the workarea: left, top, right, bottom.
    int margins[4] = {workAreaMargin, workAreaMargin, workAreaMargin, workAreaMargin};
    if (const auto v = iniValue(settings, "Desktop", "WorkAreaMargins")) {
        int read[4] = {}, end = 0;
        if (std::sscanf(v->c_str(), "%d, %d, %d, %d%n", &read[0], &read[1], &read[2], &read[3], &end) == 4 &&
            static_cast<size_t>(end) == v->size())
            for (int i = 0; i < 4; ++i) margins[i] = std::clamp(read[i], 0, 1000);
        else
            SettingsLookup::refuse(settings, "[Desktop] WorkAreaMargins", *v, "not four numbers");
    }
    // Its grid starts at the workarea's corner, past the margins; the corners it keeps are the screen's.
    const bool bounded = options_.workarea.size.height > 0;
    const cg::Rect area{options_.workarea.origin.x + margins[0], options_.workarea.origin.y + margins[1],
                        bounded ? std::max(0.0, options_.workarea.size.width - margins[0] - margins[2]) : 0,
                        bounded ? std::max(0.0, options_.workarea.size.height - margins[1] - margins[3]) : 0};
    if (bounded) cells.marginY = bottomGapMargin(cells, area.size.height);

    DeskLayout out;
    out.iconSize = cells.icon;
    out.textSize = pixels;
    const int w = cells.width(), h = cells.height();
    const double right = area.origin.x + area.size.width, bottom = area.origin.y + area.size.height;
    auto exists = [&](const std::string& n) {
        std::error_code ec;
        return options_.desktop.empty() || fs::exists(fs::path(options_.desktop) / n, ec);
    };
    // The kept corners, snapped to the grid, each in a cell of its own; those off the workarea it drops.
    std::vector<cg::Point> fixed;
    std::set<std::string> placed;
    const std::string items = profile + "/desktop-items-0.conf";
    g_autoptr(GKeyFile) kf = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    if (!g_key_file_load_from_file(kf, items.c_str(), G_KEY_FILE_NONE, &error) &&
        !g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
        return failure(items + ": " + error->message);
    g_auto(GStrv) groups = g_key_file_get_groups(kf, nullptr);
    for (gchar** g = groups; g && *g; ++g) {
        const auto file = unescapeGroup(*g);
        g_autofree gchar* text = g_key_file_get_value(kf, *g, "pos", nullptr);
        if (!text || !file || file->empty() || !exists(*file)) continue;
        const cg::Point p = parsePoint(text).value_or(cg::Point{-1, -1});
        if (p.x < area.origin.x || p.y < area.origin.y) continue;  // unreadable, or outside the workarea
        if (bounded && (p.x + w > right || p.y + h > bottom)) continue;
        cg::Point at{area.origin.x + std::floor((p.x - area.origin.x) / w) * w,
                     area.origin.y + std::floor((p.y - area.origin.y) / h) * h};
        while (std::find(fixed.begin(), fixed.end(), at) != fixed.end()) {
            at.y += h;
            if (bounded && at.y + h > bottom) {
                at.x += w;
                at.y = area.origin.y;
            }
        }
        fixed.push_back(at);
        placed.insert(*file);
        out.centers.push_back(cells.center(at));
    }

    if (!options_.desktop.empty()) {
        const bool hidden = truthy(iniValue(settings, "Desktop", "ShowHidden"), false);
        std::vector<KeyFileIconSource::Entry> entries;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(options_.desktop, ec)) {
            const std::string n = e.path().filename().string();
            if (n.empty() || placed.count(n) || (!hidden && (n[0] == '.' || n.back() == '~'))) continue;
            struct stat st {};
            if (::stat(e.path().c_str(), &st) != 0) continue;
            entries.push_back({n, S_ISDIR(st.st_mode), static_cast<long long>(st.st_mtime)});
        }
        const std::string column = iniValue(settings, "Desktop", "SortColumn").value_or("name");
        const std::string sort = std::string(column == "mtime" ? "mtime" : "name") + ";" +
                                 iniValue(settings, "Desktop", "SortOrder").value_or("ascending") + ";" +
                                 (truthy(iniValue(settings, "Desktop", "SortFolderFirst"), true) ? "" : "mingle;");
        KeyFileIconSource::pcmanfmSort(entries, sort);
        for (const cg::Point& corner : flow(entries.size(), cells, area, fixed))
            out.centers.push_back(cells.center(corner));
    }
    return out;
}

PrefValue PcmanfmQtIconSource::drawsDesktop() {
    const auto hide = iniValue(profileDir() + "/settings.conf", "Desktop", "HideItems");
    if (!hide) return {};
    return !truthy(hide, false);
}

std::unique_ptr<SourceWatch> PcmanfmQtIconSource::watch(std::function<void()> changed) {
    auto w = std::make_unique<GioWatch>(std::move(changed));
    // The user's profile may come later (it writes one when a setting changes): watch it, not the fallback.
    const std::string own = options_.configHome + "/pcmanfm-qt/" + options_.profile;
    w->file(own + "/desktop-items-0.conf");
    w->file(own + "/settings.conf");
    w->file(options_.configHome + "/lxqt/lxqt.conf");
    // Every item it has not kept a place for moves when one comes or goes.
    if (!options_.desktop.empty()) w->directory(options_.desktop);
    return w;
}

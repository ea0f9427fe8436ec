#include "App/PanelShade.h"

#include "Desktops/Desktops.h"

#include <cmath>
#include <fstream>

namespace panel_shade {

namespace {

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// GNOME Shell's top bar (#panel in its theme) and Cinnamon's default theme's panel.
constexpr Rgb kShellBar{0, 0, 0};
constexpr Rgb kCinnamonPanel{0x55 / 255.0, 0x55 / 255.0, 0x55 / 255.0};
// Breeze, Plasma's default colour scheme, and Adwaita, the GTK default theme.
constexpr Rgb kBreezeWindow{239 / 255.0, 240 / 255.0, 241 / 255.0};
constexpr Rgb kAdwaitaWindow{0xF6 / 255.0, 0xF5 / 255.0, 0xF4 / 255.0};
constexpr Rgb kAdwaitaDarkWindow{0x35 / 255.0, 0x35 / 255.0, 0x35 / 255.0};

}  // namespace

double luminance(Rgb c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb panelColour(const Session& s) {
    // GNOME Classic's top bar and GNOME Flashback's panel are light, as the GTK theme: the table says so.
    switch (desktops::panelFor(s.currentDesktop)) {
        case desktops::PanelKind::shellBar: return kShellBar;
        case desktops::PanelKind::cinnamon: return kCinnamonPanel;
        case desktops::PanelKind::plasma: return s.kdeWindow.value_or(kBreezeWindow);
        case desktops::PanelKind::xfce:
            if (s.xfcePanelDark) return s.gtkDarkBackground.value_or(kAdwaitaDarkWindow);
            break;
        case desktops::PanelKind::unknown:
        case desktops::PanelKind::gtk: break;
    }
    return s.gtkBackground.value_or(kAdwaitaWindow);
}

Rgb iconColour(Rgb panel) { return contrast(kDarkIcon, panel) >= contrast(kLightIcon, panel) ? kDarkIcon : kLightIcon; }

std::optional<Rgb> parseKdeColour(std::string_view text) {
    int v[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (at >= text.size()) return std::nullopt;
        int value = 0, digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255) return std::nullopt;
        v[i] = value;
        if (i < 2) {
            if (at >= text.size() || text[at] != ',') return std::nullopt;
            ++at;
        }
    }
    // kdeglobals may add an alpha; anything else is not a colour.
    if (at < text.size() && text[at] != ',') return std::nullopt;
    return Rgb{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0};
}

namespace {

// One key of one group of a KDE configuration file; nothing when the file or the key is missing.
std::optional<std::string> kdeKey(const std::string& path, std::string_view group, std::string_view key) {
    std::ifstream file(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inGroup = line.size() == group.size() + 2 && line.compare(1, group.size(), group) == 0 && line.back() == ']';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        std::string_view name(line.data(), equals);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name != key) continue;
        std::size_t at = equals + 1;
        while (at < line.size() && line[at] == ' ') ++at;
        return line.substr(at);
    }
    return std::nullopt;
}

std::optional<Rgb> windowColour(const std::string& path) {
    for (const char* group : {"Colors:Window", "Colors:Header"})
        if (auto value = kdeKey(path, group, "BackgroundNormal"))
            if (auto colour = parseKdeColour(*value)) return colour;
    return std::nullopt;
}

}  // namespace

namespace {

// A key as KDE reads it from the files its directories hold: the user's first, then the system's.
std::optional<std::string> cascadedKey(const std::vector<std::string>& dirs, const std::string& file,
                                       std::string_view group, std::string_view key) {
    for (const std::string& dir : dirs)
        if (auto value = kdeKey(dir + "/" + file, group, key)) return value;
    return std::nullopt;
}

// A name that may stand as one folder's: nothing that climbs out of the folder it is looked up in.
bool folderName(const std::string& name) { return !name.empty() && name != ".." && name.find('/') == std::string::npos; }

}  // namespace

std::optional<Rgb> plasmaPanelColour(const std::string& configHome, const std::vector<std::string>& configDirs,
                                     const std::vector<std::string>& dataDirs) {
    std::vector<std::string> config = {configHome};
    config.insert(config.end(), configDirs.begin(), configDirs.end());
    std::optional<std::string> style = cascadedKey(config, "plasmarc", "Theme", "name");
    if (!style) {
        const std::string look =
            cascadedKey(config, "kdeglobals", "KDE", "LookAndFeelPackage").value_or("org.kde.breeze.desktop");
        if (folderName(look))
            for (const std::string& dir : dataDirs)
                if (auto name = kdeKey(dir + "/plasma/look-and-feel/" + look + "/contents/defaults", "plasmarc][Theme", "name")) {
                    style = name;
                    break;
                }
    }
    if (style && folderName(*style))
        for (const std::string& dir : dataDirs) {
            const std::string styleDir = dir + "/plasma/desktoptheme/" + *style;
            if (!std::ifstream(styleDir + "/metadata.json") && !std::ifstream(styleDir + "/metadata.desktop")) continue;
            // The first folder with the style decides, with or without colours of its own.
            if (auto colour = windowColour(styleDir + "/colors")) return colour;
            break;
        }
    return kdeSchemeColour(configHome + "/kdeglobals", dataDirs);
}

std::optional<Rgb> kdeSchemeColour(const std::string& kdeglobals, const std::vector<std::string>& dataDirs) {
    if (auto colour = windowColour(kdeglobals)) return colour;
    const std::optional<std::string> name = kdeKey(kdeglobals, "General", "ColorScheme");
    if (!name || name->empty() || name->find('/') != std::string::npos) return std::nullopt;
    // Older settings name a scheme as its title shows ("Breeze Dark"); its file has no spaces.
    std::string file = *name;
    std::erase(file, ' ');
    for (const std::string& dir : dataDirs)
        for (const std::string& candidate : {*name, file})
            if (std::ifstream(dir + "/color-schemes/" + candidate + ".colors"))
                return windowColour(dir + "/color-schemes/" + candidate + ".colors");
    return std::nullopt;
}

}  // namespace panel_shade

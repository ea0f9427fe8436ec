#pragma once
// Which of the status icon's two greys reads on the panel. Panels draw the icon as it is sent, so the
// choice follows what the panel of the session is painted with: GNOME Shell's top bar and Cinnamon's panel
// have colours of their own, Plasma's its style's colours or else the KDE colour scheme, and the GTK panels (Xfce, MATE, GNOME
// Flashback, LXDE) paint with the GTK theme's background, xfce4-panel in dark mode with its dark variant.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel_shade {

struct Rgb {
    double r = 0, g = 0, b = 0;  // sRGB, 0 to 1
    bool operator==(const Rgb&) const = default;
};

// The colours of the two icons: dark peaks for light panels, light peaks for dark ones.
inline constexpr Rgb kDarkIcon{0x2E / 255.0, 0x34 / 255.0, 0x36 / 255.0};
inline constexpr Rgb kLightIcon{0xE1 / 255.0, 0xE1 / 255.0, 0xE1 / 255.0};

// Relative luminance and contrast ratio as WCAG defines them.
double luminance(Rgb c);
double contrast(Rgb a, Rgb b);

struct Session {
    std::string currentDesktop;            // XDG_CURRENT_DESKTOP
    std::optional<Rgb> gtkBackground;      // the GTK theme's window background
    std::optional<Rgb> gtkDarkBackground;  // the same of the theme's dark variant
    std::optional<Rgb> kdeWindow;          // what Plasma's panel paints with (plasmaPanelColour)
    bool xfcePanelDark = false;            // xfce4-panel's "dark mode" (its default for new users since 4.18)
};

// The colour the session's panel is most likely painted with.
Rgb panelColour(const Session& session);
// The icon colour of the two with the higher contrast on `panel`.
Rgb iconColour(Rgb panel);
// "239,240,241" as kdeglobals writes colours; nothing for anything else.
std::optional<Rgb> parseKdeColour(std::string_view text);
// The window colour of the KDE colour scheme in use, which Plasma's panel paints with: the file
// `kdeglobals` names it in [Colors:Window] (or [Colors:Header]) BackgroundNormal; where it holds only the
// scheme's name ([General] ColorScheme), the scheme's own file, color-schemes/<name>.colors in the first of
// `dataDirs` that has one. Nothing when neither says.
std::optional<Rgb> kdeSchemeColour(const std::string& kdeglobals, const std::vector<std::string>& dataDirs);
// What Plasma's panel paints with: the window colour of the Plasma style in use where the style brings
// colours of its own (plasma/desktoptheme/<name>/colors, as breeze-dark and breeze-light do, and Debian's
// default look, whose light colour scheme comes with the dark style), else the colour scheme's
// (kdeSchemeColour). The style is plasmarc's [Theme] name, else the default of the look-and-feel package
// kdeglobals names ([KDE] LookAndFeelPackage); each file read in `configHome` first, then in `configDirs`.
std::optional<Rgb> plasmaPanelColour(const std::string& configHome, const std::vector<std::string>& configDirs,
                                     const std::vector<std::string>& dataDirs);

}  // namespace panel_shade

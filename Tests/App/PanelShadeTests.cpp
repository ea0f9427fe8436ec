// The status icon's shade against the default panels of the desktops it meets.

#include <gtest/gtest.h>

#include <filesystem>

#include "App/PanelShade.h"
#include "Finder/TempDir.h"

namespace {

using panel_shade::Rgb;

// Scales 0–255 channels to fractions of 1; rgb(255, 0, 0) gives {1.0, 0.0, 0.0}.
constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Each desktop's default panel: GNOME Shell's #panel and Cinnamon's #panel from their themes' CSS, Plasma's
// from the Breeze colour schemes, the GTK panels from Adwaita's and Adwaita-dark's window background (Xfce's
// in dark mode, which its default configuration turns on, from the dark one).
struct Case {
    const char* desktop;
    // The colours read from GTK and from KDE; nullopt when there is no reading.
    std::optional<Rgb> gtk, kde;
    Rgb panel;
    // The Xfce dark flag, with the dark GTK colour as a separate reading.
    bool xfceDark = false;
    std::optional<Rgb> gtkDark = std::nullopt;
};

TEST(PanelShade, TheIconReadsOnEachDesktopsDefaultPanel) {
    // Traced: Xfce with the dark flag but no dark reading falls to 0x353535, and with a dark
    // reading takes that colour. MATE ignores the flag. Cinnamon gets 0x555555 whatever GTK says.
    // KDE without its own colour gets 239,240,241. GNOME variants get black, and no desktop and no
    // readings get 0xF6F5F4.
    const Case cases[] = {
        {"XFCE", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0xF6, 0xF5, 0xF4)},
        {"XFCE", rgb(0x35, 0x35, 0x35), std::nullopt, rgb(0x35, 0x35, 0x35)},
        {"XFCE", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0x35, 0x35, 0x35), true},
        {"XFCE", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0x2B, 0x2B, 0x2B), true, rgb(0x2B, 0x2B, 0x2B)},
        {"MATE", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0xF6, 0xF5, 0xF4), true},
        {"MATE", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0xF6, 0xF5, 0xF4)},
        {"GNOME-Flashback:GNOME", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0xF6, 0xF5, 0xF4)},
        {"GNOME-Classic:GNOME", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0xF6, 0xF5, 0xF4)},
        {"X-Cinnamon", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0x55, 0x55, 0x55)},
        {"KDE", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(239, 240, 241)},
        {"KDE", rgb(0xF6, 0xF5, 0xF4), rgb(42, 46, 50), rgb(42, 46, 50)},
        {"GNOME", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0, 0, 0)},
        {"ubuntu:GNOME", rgb(0xF6, 0xF5, 0xF4), std::nullopt, rgb(0, 0, 0)},
        {"", std::nullopt, std::nullopt, rgb(0xF6, 0xF5, 0xF4)},
    };
    for (const Case& c : cases) {
        // The query lists its fields in a different order from Case: desktop, gtk, gtkDark, kde,
        // xfceDark.
        const Rgb panel = panel_shade::panelColour({c.desktop, c.gtk, c.gtkDark, c.kde, c.xfceDark});
        EXPECT_EQ(panel, c.panel) << c.desktop;
        // 3:1 is WCAG's minimum contrast for graphical objects; the icon must meet it on every
        // panel.
        EXPECT_GE(panel_shade::contrast(panel_shade::iconColour(panel), c.panel), 3.0) << c.desktop;
    }
}

TEST(PanelShade, ContrastIsTheWcagRatio) {
    EXPECT_NEAR(panel_shade::contrast(rgb(0, 0, 0), rgb(255, 255, 255)), 21.0, 1e-9);
    // The ratio is (lighter + 0.05) / (darker + 0.05) of relative luminance. Black on white gives
    // 1.05 / 0.05 = 21, in either argument order.
    EXPECT_NEAR(panel_shade::contrast(rgb(255, 255, 255), rgb(0, 0, 0)), 21.0, 1e-9);
    // The light grey the icon once had, on Xfce's default panel: nearly invisible.
    EXPECT_NEAR(panel_shade::contrast(rgb(0xE1, 0xE1, 0xE1), rgb(0xF6, 0xF5, 0xF4)), 1.2, 0.05);
}

TEST(PanelShade, ReadsKdeColoursAndNothingElse) {
    const std::pair<const char*, std::optional<Rgb>> cases[] = {
        {"239,240,241", rgb(239, 240, 241)}, {"49,54,59,255", rgb(49, 54, 59)}, {"0,0,0", rgb(0, 0, 0)},
        {"256,0,0", std::nullopt},          {"12,34", std::nullopt},           {"#eff0f1", std::nullopt},
        {"", std::nullopt},                 {"1,2,3x", std::nullopt},          {"1,,3", std::nullopt},
    };
    // Three or four integers from 0 to 255, with a fourth value dropped. Values out of range, too
    // few fields, hex, trailing characters and empty fields all give nullopt.
    for (const auto& [text, want] : cases) EXPECT_EQ(panel_shade::parseKdeColour(text), want) << text;
}

// kdeglobals as Plasma leaves it for each scheme, against scheme files of the test's own (Breeze Dark's and
// Breeze Light's colours): the panel's colour and the icon that reads on it.
TEST(PanelShade, ReadsThePanelColourOfTheKdeSchemeInUse) {
    TempDir dir;
    // BreezeDark also has an inactive Header section with 1,2,3. The "named scheme only" case must
    // not take it.
    dir.write("system/color-schemes/BreezeDark.colors",
              "[Colors:Header][Inactive]\nBackgroundNormal=1,2,3\n[Colors:Window]\nBackgroundNormal=42,46,50\n"
              "[General]\nColorScheme=BreezeDark\n");
    // CRLF line ends and spaces around '=' must still parse.
    dir.write("system/color-schemes/BreezeLight.colors", "[Colors:Window]\r\nBackgroundNormal = 239,240,241\r\n");
    // A user copy of BreezeLight with only a Header colour; it is used by the final check.
    dir.write("user/color-schemes/BreezeLight.colors", "[Colors:Header]\nBackgroundNormal=20,20,20\n");
    // The first data directory does not exist, so the lookup has to skip it and go on.
    const std::vector<std::string> dataDirs = {dir.path() + "/nowhere", dir.path() + "/system"};
    const struct {
        const char* name;
        const char* kdeglobals;  // null: no file
        std::optional<Rgb> panel;
    } cases[] = {
        {"Breeze", "[Colors:Window]\nBackgroundNormal=239,240,241\n", rgb(239, 240, 241)},
        {"Breeze Dark", "[General]\nColorScheme=BreezeDark\n[Colors:Window]\nBackgroundNormal=42,46,50\n",
         rgb(42, 46, 50)},
        {"named scheme only", "[General]\nColorScheme=BreezeDark\n", rgb(42, 46, 50)},
        {"named by title", "[General]\nColorScheme=Breeze Dark\n", rgb(42, 46, 50)},
        {"light named", "[General]\nColorScheme=BreezeLight\n", rgb(239, 240, 241)},
        {"header only", "[Colors:Header]\nBackgroundNormal=49,54,59\n", rgb(49, 54, 59)},
        {"own colours win", "[General]\nColorScheme=BreezeLight\n[Colors:Window]\nBackgroundNormal=42,46,50\n",
         rgb(42, 46, 50)},
        {"unknown scheme", "[General]\nColorScheme=Nowhere\n", std::nullopt},
        {"outside the directories", "[General]\nColorScheme=../system/color-schemes/BreezeDark\n", std::nullopt},
        {"no kdeglobals", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        // Built even when no file is written, so "no kdeglobals" reads a path that is not there.
        const std::string path = dir.path() + "/kdeglobals-" + c.name;
        if (c.kdeglobals) dir.write("kdeglobals-" + std::string(c.name), c.kdeglobals);
        const std::optional<Rgb> panel = panel_shade::kdeSchemeColour(path, dataDirs);
        EXPECT_EQ(panel, c.panel) << c.name;
        if (panel) {
            EXPECT_GE(panel_shade::contrast(panel_shade::iconColour(*panel), *panel), 3.0) << c.name;
        }
    }
    // The user's own scheme of the same name hides the system's.
    EXPECT_EQ(panel_shade::kdeSchemeColour(dir.path() + "/kdeglobals-light named", {dir.path() + "/user", dir.path() + "/system"}),
              rgb(20, 20, 20));
}

// Debian's default look pairs the light colour scheme with Plasma's dark style: the panel is the style's.
TEST(PanelShade, PlasmasPanelTakesTheColoursOfItsStyleWhereTheStyleHasThem) {
    TempDir dir;
    const std::string data = dir.path() + "/data", user = dir.path() + "/user", etc = dir.path() + "/etc";
    // The Debian look pairs the BreezeLight scheme with the breeze-dark style, which ships its own
    // colours. The default style has metadata but no colours, so the scheme's colour stands.
    dir.write("data/color-schemes/BreezeLight.colors", "[Colors:Window]\nBackgroundNormal=239,240,241\n");
    dir.write("data/plasma/desktoptheme/breeze-dark/metadata.json", "{}");
    dir.write("data/plasma/desktoptheme/breeze-dark/colors", "[Colors:Window]\nBackgroundNormal=42,46,50\n");
    dir.write("data/plasma/desktoptheme/default/metadata.json", "{}");
    dir.write("data/plasma/look-and-feel/org.debian.desktop/contents/defaults",
              "[kdeglobals][General]\nColorScheme=BreezeLight\n[plasmarc][Theme]\nname=breeze-dark\n");
    dir.write("data/plasma/look-and-feel/org.kde.breeze.desktop/contents/defaults", "[plasmarc][Theme]\nname=default\n");
    dir.write("user/kdeglobals", "[General]\nColorScheme=BreezeLight\n");
    const struct {
        const char* name;
        const char* systemKdeglobals;  // in the system's configuration directory; null: none
        const char* userPlasmarc;      // null: none
        Rgb panel;
    } cases[] = {
        {"Debian's look, named by the system", "[KDE]\nLookAndFeelPackage=org.debian.desktop\n", nullptr, rgb(42, 46, 50)},
        {"Plasma's own look", nullptr, nullptr, rgb(239, 240, 241)},
        {"the user's style wins", "[KDE]\nLookAndFeelPackage=org.debian.desktop\n", "[Theme]\nname=default\n",
         rgb(239, 240, 241)},
        {"the user's dark style", nullptr, "[Theme]\nname=breeze-dark\n", rgb(42, 46, 50)},
        {"a style that is not there", nullptr, "[Theme]\nname=../../color-schemes\n", rgb(239, 240, 241)},
    };
    for (const auto& c : cases) {
        // Clears the previous case's files. std::filesystem::remove returns false, without
        // throwing, for a path that is not there.
        std::filesystem::remove(etc + "/kdeglobals");
        std::filesystem::remove(user + "/plasmarc");
        if (c.systemKdeglobals) dir.write("etc/kdeglobals", c.systemKdeglobals);
        if (c.userPlasmarc) dir.write("user/plasmarc", c.userPlasmarc);
        // Arguments: the user's configuration directory, then the system configuration
        // directories, then the data directories.
        const std::optional<Rgb> panel = panel_shade::plasmaPanelColour(user, {etc}, {data});
        // A style name that reaches outside its directory is not followed, and the scheme's
        // 239,240,241 stands.
        EXPECT_EQ(panel, c.panel) << c.name;
        if (panel) {
            EXPECT_GE(panel_shade::contrast(panel_shade::iconColour(*panel), *panel), 3.0) << c.name;
        }
    }
}

}  // namespace

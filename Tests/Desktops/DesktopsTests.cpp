/*
 * Checks that every name a session can give a desktop manager leads to one shared row of the
 * desktops table, compared by pointer. Those names are the row's own name, its process name, its
 * window name and an entry of the colon-separated current-desktop list. Further tests check how a
 * manager's process is told apart from the same program run for something else by its command
 * line, and how the current-desktop list is split into whole names. They also check the wallpaper
 * and GSettings back end chosen from the manager first and the session second, the panel kind
 * taken from the session list, and the window manager that draws desktops in map order.
 */
#include <gtest/gtest.h>

#include "Desktops/Desktops.h"

using desktops::WallpaperKind;

// Each name a session gives a desktop leads to the same row.
TEST(Desktops, EachVocabularyFindsTheSameDesktop) {
    // One desktop under four names; the expected row is what named() gives for the first field,
    // and every other lookup must return that very pointer.
    struct Case {
        const char* desktop;
        const char* program;
        const char* window;
        const char* current;
    };
    const std::vector<Case> cases = {
        {"ding", "gjs", "ding", "GNOME"},
        {"ding", "gjs-console", "gjs", "ubuntu:GNOME"},
        {"nemo", "nemo-desktop", "nemo-desktop", "X-Cinnamon"},
        {"caja", "caja", "CAJA_DESKTOP_WINDOW_ID", "MATE"},
        {"xfdesktop", "xfdesktop", "XFCE_DESKTOP_WINDOW", "XFCE"},
        {"pcmanfm", "pcmanfm", "desktop_window", "LXDE"},
        {"pcmanfm-qt", "pcmanfm-qt", "pcmanfm-qt", "LXQt"},
        {"plasma", "plasmashell", "plasmashell", "KDE"},
        {"budgie", "org.buddiesofbudgie.budgie-desktop-view", "org.buddiesofbudgie.budgie-desktop-view", "Budgie:GNOME"},
    };
    for (const Case& c : cases) {
        const desktops::Desktop* d = desktops::named(c.desktop);
        // Stops here on a missing row, because comparing the later lookups with a null row would
        // pass for names that find nothing.
        ASSERT_NE(d, nullptr) << c.desktop;
        EXPECT_EQ(desktops::byProgram(c.program), d) << c.program;
        EXPECT_EQ(desktops::byWindow(c.window), d) << c.window;
        // Only the first listed row must match: "Budgie:GNOME" has to put the budgie row ahead of
        // anything GNOME brings, and "ubuntu:GNOME" has to skip the unknown "ubuntu".
        const auto listed = desktops::byCurrentDesktop(c.current);
        ASSERT_FALSE(listed.empty()) << c.current;
        EXPECT_EQ(listed.front(), d) << c.current;
    }
    // A session name is not a program or window name, and "Desktop_Window" differs from a known
    // window name only in case, so both must find nothing, as must the empty name.
    for (const char* unknown : {"", "nautilus-desktop", "GNOME", "conky", "Desktop_Window"}) {
        EXPECT_EQ(desktops::byProgram(unknown), nullptr) << unknown;
        EXPECT_EQ(desktops::byWindow(unknown), nullptr) << unknown;
    }
}

// runsManager takes the row, the process name and the full command line. caja counts unless it is
// told --no-desktop, pcmanfm only with --desktop, and gjs only when it runs the ding script. A
// different process name fails even with the right flag, as pcmanfm-qt --desktop shows.
TEST(Desktops, TellsTheManagerFromTheSameProgramRunAsSomethingElse) {
    const auto& caja = *desktops::named("caja");
    const auto& pcmanfm = *desktops::named("pcmanfm");
    const auto& ding = *desktops::named("ding");
    EXPECT_TRUE(desktops::runsManager(caja, "caja", "caja"));
    EXPECT_FALSE(desktops::runsManager(caja, "caja", "caja --no-desktop"));
    EXPECT_TRUE(desktops::runsManager(pcmanfm, "pcmanfm", "pcmanfm --desktop --profile LXDE"));
    EXPECT_FALSE(desktops::runsManager(pcmanfm, "pcmanfm", "pcmanfm /home/me"));
    EXPECT_FALSE(desktops::runsManager(pcmanfm, "pcmanfm-qt", "pcmanfm-qt --desktop"));
    EXPECT_TRUE(desktops::runsManager(ding, "gjs", "gjs /usr/share/gnome-shell/extensions/ding@rastersoft.com/app/ding.js"));
    EXPECT_FALSE(desktops::runsManager(ding, "gjs", "gjs /usr/bin/weather"));
}

// Empty pieces are dropped, so "" and ":" give no names and "KDE::X-Test:" gives two; hyphens stay
// inside a name.
TEST(Desktops, ReadsTheCurrentDesktopListByWholeNames) {
    using V = std::vector<std::string>;
    const std::vector<std::pair<const char*, V>> cases = {
        {"", {}},
        {"GNOME", {"GNOME"}},
        {"ubuntu:GNOME", {"ubuntu", "GNOME"}},
        {"GNOME-Flashback:GNOME", {"GNOME-Flashback", "GNOME"}},
        {":", {}},
        {"KDE::X-Test:", {"KDE", "X-Test"}},
    };
    for (const auto& [value, list] : cases) EXPECT_EQ(desktops::currentDesktops(value), list) << value;
    // Names are compared whole and as written.
    EXPECT_EQ(desktops::byCurrentDesktop("X-KDE:KDE"), std::vector{desktops::named("plasma")});
    // Matching is exact and case-sensitive: a longer name ("KDEX"), a lower-case one, a prefix
    // ("GNOME-Flash") and "X-KDE" alone all find no row.
    for (const char* none : {"KDEX", "gnome", "X-KDE", "GNOME-Flash"})
        EXPECT_TRUE(desktops::byCurrentDesktop(none).empty()) << none;
}

// A known manager name decides even against the session: xfdesktop under KDE gives xfconf.
// nemo-desktop gives mate under MATE but gnome under XFCE or GNOME, caja gives mate even under
// Cinnamon, and ding gives cinnamon under Cinnamon. With no manager, the session list decides
// ("XFCE:KDE" gives xfconf, "KDE" plasma). Anything else, such as LXDE or both empty, falls back
// to gnome.
TEST(Desktops, PicksTheWallpaperBackEndByManagerThenSession) {
    struct Case {
        const char* manager;
        const char* current;
        WallpaperKind kind;
    };
    const std::vector<Case> cases = {
        {"xfdesktop", "", WallpaperKind::xfconf},
        {"XFCE_DESKTOP_WINDOW", "KDE", WallpaperKind::xfconf},
        {"", "XFCE", WallpaperKind::xfconf},
        {"", "XFCE:KDE", WallpaperKind::xfconf},
        {"nemo-desktop", "XFCE", WallpaperKind::gnome},
        {"desktop_window", "", WallpaperKind::pcmanfm},
        {"pcmanfm-qt", "LXQt", WallpaperKind::pcmanfmQt},
        {"plasmashell", "", WallpaperKind::plasma},
        {"", "KDE", WallpaperKind::plasma},
        {"caja", "X-Cinnamon", WallpaperKind::mate},
        {"nemo-desktop", "MATE", WallpaperKind::mate},
        {"ding", "X-Cinnamon", WallpaperKind::cinnamon},
        {"nemo-desktop", "GNOME", WallpaperKind::gnome},
        {"", "LXDE", WallpaperKind::gnome},
        {"", "", WallpaperKind::gnome},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktops::wallpaperFor(c.manager, c.current), c.kind) << c.manager << " / " << c.current;
    // The program that keeps each manager's own setting.
    for (const auto& [kind, program] : std::vector<std::pair<WallpaperKind, const char*>>{
             {WallpaperKind::pcmanfm, "pcmanfm"}, {WallpaperKind::pcmanfmQt, "pcmanfm-qt"}, {WallpaperKind::xfconf, "xfdesktop"}})
        EXPECT_EQ(desktops::byWallpaper(kind), desktops::byProgram(program)) << program;
    // Where GSettings holds it, whichever manager draws it.
    EXPECT_EQ(desktops::settingsFor("xfdesktop", "MATE"), WallpaperKind::mate);
    // Unlike wallpaperFor, settingsFor passes over XFCE here and takes the next name, X-Cinnamon,
    // giving cinnamon; with xfdesktop drawing under MATE it still reports mate.
    EXPECT_EQ(desktops::settingsFor("", "XFCE:X-Cinnamon"), WallpaperKind::cinnamon);
    EXPECT_EQ(desktops::settingsFor("CAJA_DESKTOP_WINDOW_ID", "X-Cinnamon"), WallpaperKind::mate);
}

// The most specific name whose panel we know decides; one we know nothing of leaves it to the next.
TEST(Desktops, ThePanelIsTheFirstKnownOnesOfTheList) {
    using P = desktops::PanelKind;
    // "ubuntu" and "Budgie" have no panel of their own, so the GNOME after them decides shellBar.
    // "GNOME-Flashback" and "GNOME-Classic" are known and give gtk before GNOME is reached. LXQt
    // and an empty list fall to gtk.
    const std::vector<std::pair<const char*, P>> cases = {
        {"GNOME", P::shellBar},        {"ubuntu:GNOME", P::shellBar},  {"Budgie:GNOME", P::shellBar},
        {"GNOME-Flashback:GNOME", P::gtk}, {"GNOME-Classic:GNOME", P::gtk}, {"X-Cinnamon", P::cinnamon},
        {"KDE", P::plasma},            {"XFCE", P::xfce},              {"LXQt", P::gtk},
        {"", P::gtk},
    };
    for (const auto& [value, panel] : cases) EXPECT_EQ(desktops::panelFor(value), panel) << value;
}

TEST(Desktops, KnowsTheWindowManagerThatDrawsDesktopsInMapOrder) {
    // Only the two names carrying Muffin count; plain "Mutter", another window manager and the
    // empty name do not.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Mutter (Muffin)", true}, {"Muffin", true}, {"Mutter", false}, {"Openbox", false}, {"", false},
    };
    for (const auto& [name, inOrder] : cases) EXPECT_EQ(desktops::drawsDesktopsInMapOrder(name), inOrder) << name;
    EXPECT_EQ(desktops::byWindowManager("Mutter (Muffin)"), desktops::named("nemo"));
    // namesWallpaper matches the list's whole names as byCurrentDesktop does, so "X-KDE:KDE" names
    // plasma through its second entry.
    EXPECT_TRUE(desktops::namesWallpaper("X-KDE:KDE", WallpaperKind::plasma));
    EXPECT_FALSE(desktops::namesWallpaper("GNOME", WallpaperKind::plasma));
}

// The status menu's entries for every condition: order, titles, keys, actions, checkmarks, tags, pictures.

#include "App/StatusMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using A = MenuAction;
// One-letter aliases for the entry kinds keep the table below compact.
constexpr auto H = MenuEntry::Kind::header, I = MenuEntry::Kind::item, S = MenuEntry::Kind::separator,
               N = MenuEntry::Kind::note;

struct Row {
    Row(MenuEntry::Kind k, std::string t, A a = A::none, std::string key = "", int notice = 0)
        : kind(k), title(std::move(t)), action(a), key(std::move(key)), notice(notice) {}
    MenuEntry::Kind kind;
    std::string title;
    A action;
    std::string key;
    int notice;  // the condition that shows it: 1 desktop denied, 2 finder denied, 4 an update, 8 a desktop
                 // that shows no folder icons, 16 the scene paused for the user's wallpaper
};
// A build without the update check never shows its notice.
#ifdef VM_NO_UPDATE_CHECK
constexpr int kNotices = 1 | 2 | 8 | 16;
#else
// The notice bits this build can show; masking by it drops the update entry where the check is
// compiled out.
constexpr int kNotices = 1 | 2 | 4 | 8 | 16;
#endif
// Every entry with all four notices shown, top to bottom.
const std::vector<Row> full = {
    {H, "Scene"}, {I, "Archipelago", A::pickScene}, {I, "Canyon", A::pickScene}, {I, "Orbit", A::pickScene},
    {I, "City", A::pickScene}, {I, "City 2", A::pickScene}, {I, "Winter", A::pickScene}, {I, "Reef", A::pickScene},
    {I, "Warzone", A::pickScene}, {I, "Sea", A::pickScene}, {I, "Pond", A::pickScene},
    {I, "Change Scene Daily", A::toggleDaily},
    {N, "Paused: the desktop has a wallpaper of its own.", A::none, "", 16},
    {I, "Show the Scene Again", A::showScene, "", 16}, {S, ""},
    {H, "Lighting"}, {I, "Match System", A::pickLighting}, {I, "Day", A::pickLighting}, {I, "Night", A::pickLighting},
    {S, ""},
    {H, "Folder Icons"}, {I, "Original", A::pickFolders}, {I, "Match Scene", A::pickFolders},
    {N, "This desktop does not show folder icons.", A::none, "", 8},
    {I, "Allow Desktop Access\u2026", A::openFilesSettings, "", 1}, {S, ""},
    {I, "Settings\u2026", A::openSettings, ","}, {I, "Icon Layout Problem\u2026", A::openAutomationSettings, "", 2},
    {I, "Update Available ( 1.2 )\u2026", A::openDownloads, "", 4}, {I, "About Vistamere", A::about},
    {I, "Quit Vistamere", A::terminate, "q"},
};

TEST(StatusMenu, HasTheTableEntriesWithTheNoticesInTheirPlaces) {
    // Every combination of the five conditions.
    for (int mask = 0; mask < 32; ++mask) {
        StatusMenu::State s;
        s.desktopDenied = mask & 1;
        s.finderDenied = mask & 2;
        // The version string appears as given, spaces included: "Update Available ( 1.2 )…".
        if (mask & 4) s.update = " 1.2 ";  // shown as the manifest gave it
        // xfdesktop is one of the managers that brings the folder-icons note.
        if (mask & 8) s.iconManager = "xfdesktop";
        s.scenePaused = mask & 16;
        std::vector<Row> expected;
        for (const Row& r : full)
            if (!r.notice || (mask & kNotices & r.notice)) expected.push_back(r);
        const auto menu = StatusMenu::build(s);
        ASSERT_EQ(menu.size(), expected.size()) << "mask " << mask;
        // A cross-check of the table: 25 unconditional entries, one per set bit among the low
        // four, and two for the pause note and its action. Mask 21 (1 | 4 | 16) gives 25 + 2 + 2 =
        // 29 with the update check.
        EXPECT_EQ(menu.size(), 25u + unsigned(__builtin_popcount(unsigned(mask & kNotices & 15))) + (mask & 16 ? 2u : 0u));
        for (std::size_t i = 0; i < menu.size(); ++i) {
            SCOPED_TRACE("mask " + std::to_string(mask) + " entry " + std::to_string(i));
            EXPECT_EQ(menu[i].kind, expected[i].kind);
            EXPECT_EQ(menu[i].title, expected[i].title);
            EXPECT_EQ(menu[i].action, expected[i].action);
            EXPECT_EQ(menu[i].key, expected[i].key);
        }
    }
}

TEST(StatusMenu, MarksTheCurrentChoices) {
    struct Case {
        StatusMenu::State state;
        // Titles expected to be checked, in menu order.
        std::vector<std::string> on;
    };
    const Case cases[] = {
        {{SceneKind::archipelago, false, 0, 0, false, false, {}, {}, {}}, {"Archipelago", "Match System", "Original"}},
        {{SceneKind::skyline, true, 2, 1, true, true, "9", {}, {}}, {"City 2", "Change Scene Daily", "Night", "Match Scene"}},
        {{SceneKind::pond, false, 1, 0, true, true, "9", {}, {}}, {"Pond", "Day", "Original"}},
        // Stored values outside the choices mark nothing in their group.
        {{SceneKind::reef, false, 3, 2, false, false, {}, {}, {}}, {"Reef"}},
        {{SceneKind::sea, false, -1, -1, false, false, {}, {}, {}}, {"Sea"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> on;
        for (const auto& e : StatusMenu::build(c.state))
            if (e.on) on.push_back(e.title);
        EXPECT_EQ(on, c.on) << c.state.lighting << " " << c.state.folders;
    }
}

// The managers seen to draw the folders' own icons, and those seen to draw their theme's folder whatever
// the folder holds: under those the menu says so, right below the choices.
TEST(StatusMenu, SaysWhereTheDesktopShowsNoFolderIcons) {
    // No name and four managers bring no note; the other six do.
    const std::pair<const char*, bool> managers[] = {
        {"", false},         {"ding", false},    {"nemo", false},       {"caja", false},
        {"xfdesktop", true}, {"pcmanfm", true},  {"pcmanfm-qt", true},  {"plasma", true},
        {"flashback", true}, {"budgie", true},
    };
    for (const auto& [manager, noted] : managers) {
        StatusMenu::State s;
        s.iconManager = manager;
        const auto menu = StatusMenu::build(s);
        const auto choice = std::find_if(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.title == "Match Scene"; });
        ASSERT_NE(choice, menu.end());
        // The note must sit directly after "Match Scene".
        const bool note = choice + 1 != menu.end() && choice[1].kind == N;
        EXPECT_EQ(note, noted) << manager;
        if (note) {
            EXPECT_EQ(choice[1].title, "This desktop does not show folder icons.");
            EXPECT_EQ(choice[1].action, A::none);
        }
        // It must also be the only note, since the default state has no pause.
        EXPECT_EQ(std::count_if(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.kind == N; }), noted ? 1 : 0)
            << manager;
    }
}

TEST(StatusMenu, CarriesTagsScenesPicturesAndOneToolTip) {
    const auto picture = cg::Image::fromARGB32(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u));
    StatusMenu::State s;
    // Only the reef gets a picture; every other scene's callback returns null.
    s.thumb = [&](SceneKind k) { return k == SceneKind::reef ? picture : nullptr; };  // only the reef's is made
    std::vector<std::string> represented, toolTips, pictured;
    std::vector<int64_t> tags;
    for (const auto& e : StatusMenu::build(s)) {
        if (e.action == A::pickScene) represented.push_back(e.represented);
        if (e.action == A::pickLighting || e.action == A::pickFolders) tags.push_back(e.tag);
        if (!e.toolTip.empty()) toolTips.push_back(e.title + ": " + e.toolTip);
        if (e.image) pictured.push_back(e.title);
    }
    EXPECT_EQ(represented, (std::vector<std::string>{"archipelago", "canyon", "orbit", "city", "skyline", "winter",
                                                      "reef", "warzone", "sea", "pond"}));
    // Each choice's tag is its index in its group: lighting 0 to 2, then folders 0 and 1.
    EXPECT_EQ(tags, (std::vector<int64_t>{0, 1, 2, 0, 1}));
    // Exactly one entry in the whole menu carries a tool tip.
    EXPECT_EQ(toolTips, std::vector<std::string>{"Match Scene: Paints the folders on your Desktop to match the scene. "
                                                 "Folders with an icon, emblem or tag of your own are left alone."});
    EXPECT_EQ(pictured, std::vector<std::string>{"Reef"});
}

}  // namespace

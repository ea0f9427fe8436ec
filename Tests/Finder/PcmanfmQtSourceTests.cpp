#include "Finder/FinderIcons.h"
#include "Finder/PcmanfmQtIconSource.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <optional>
#include <string>

#include "Finder/TempDir.h"

namespace {

// DejaVu Sans's own tables, the font every test home's Sans resolves to.
std::optional<cg::FontDesign> dejaVu(const std::string&, double px) {
    return cg::FontDesign{1901 * px / 2048, 483 * px / 2048, 0, 1038 * px / 2048};
}

// A Desktop of three folders and eighteen files, as the real-desktop tests make it (and fifteen more).
void fillDesktop(const TempDir& dir) {
    for (const char* folder : {"Documents", "Pictures", "Projects"})
        std::filesystem::create_directories(dir.path() + "/Desktop/" + folder);
    for (const char* file : {"notes.txt", "readme.txt", "todo.txt"}) dir.write(std::string("Desktop/") + file, "x\n");
    for (int i = 10; i <= 24; ++i) dir.write("Desktop/f" + std::to_string(i) + ".txt", "x\n");
    dir.write("Desktop/.hidden", "");
}

}  // namespace

TEST(PcmanfmQtSource, LaysOutItsIconsWhereItDrawsThem) {
    // PCManFM-Qt 1.2.1 on a 1280 × 800 screen at 100 dpi under openbox, centres measured on its screenshots:
    // each icon in column i / rows, row i % rows. Folder pictures sit 2 px lower than these, text files
    // 1.5 px higher: 2 px is as close as the pictures tell.
    struct Case {
        const char* where;     // "user", "system": the profile folder that holds the settings
        const char* settings;  // its settings.conf; "" for none
        const char* lxqt;      // the user's lxqt.conf
        double x0, columnPitch, y0, rowPitch;
        size_t rows;
    };
    const Case cases[] = {
        // No font of its own nor LXQt's: Qt's, DejaVu Sans at 12 points.
        {"user", "[Desktop]\nBgColor=#3a6ea5\n", "", 75, 127, 46, 128, 6},
        {"user", "[Desktop]\nFont=\"DejaVu Sans,12,-1,5,50,0,0,0,0,0\"\n", "", 75, 127, 46, 128, 6},
        {"user", "[Desktop]\nFont=\"DejaVu Sans,-1,16,5,50,0,0,0,0,0\"\n", "", 69, 114, 48, 129, 6},
        {"user", "[Desktop]\nFont=\"DejaVu Sans,9,-1,5,50,0,0,0,0,0\"\nDesktopIconSize=48\n", "", 62, 101, 44, 109, 7},
        {"user", "[Desktop]\nFont=\"Sans,11,-1,5,50,0,0,0,0,0\"\n", "", 69, 114, 41, 109, 7},
        // LXQt's font where it has none.
        {"user", "", "[Qt]\nfont=\"Sans,11,-1,5,50,0,0,0,0,0\"\n", 69, 114, 41, 109, 7},
        // A new user under LXQt (/usr/share on XDG_CONFIG_DIRS): Debian's profile, as it was drawn.
        {"system",
         "[Desktop]\nDesktopShortcuts=Home, Trash, Computer, Network\nWallpaperMode=stretch\n"
         "Font=\"Sans Serif,12,-1,5,50,0,0,0,0,0\"\n\n[FolderView]\nBigIconSize=48\n",
         "", 75, 127, 46, 128, 6},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fillDesktop(dir);
        const std::string profile = std::string(c.where) == "user" ? "config/pcmanfm-qt/lxqt" : "etc/pcmanfm-qt/lxqt";
        std::filesystem::create_directories(dir.path() + "/" + profile);
        if (*c.settings) dir.write(profile + "/settings.conf", c.settings);
        if (*c.lxqt) dir.write("config/lxqt/lxqt.conf", c.lxqt);
        PcmanfmQtIconSource::Options o{dir.path() + "/config", {dir.path() + "/nowhere", dir.path() + "/etc"}, "lxqt",
                                       dir.path() + "/Desktop", {0, 0, 1280, 800}, 100, dejaVu};
        const FinderResult r = FinderIcons(std::make_shared<PcmanfmQtIconSource>(o)).read();
        ASSERT_TRUE(r.ok()) << r.error().reason;
        ASSERT_EQ(r.value().centers.size(), 21u) << c.settings;
        EXPECT_EQ(r.value().iconSize, 48);
        for (size_t i = 0; i < 21; ++i) {
            // The reader sorts centres by x, then y: column by column, as laid out.
            const cg::Point p = r.value().centers[i];
            EXPECT_NEAR(p.x, c.x0 + static_cast<double>(i / c.rows) * c.columnPitch, 2) << c.settings << c.lxqt << " #" << i;
            EXPECT_NEAR(p.y, c.y0 + static_cast<double>(i % c.rows) * c.rowPitch, 2) << c.settings << c.lxqt << " #" << i;
        }
    }
}

TEST(PcmanfmQtSource, KeepsThePlacedIconsAndFlowsTheRestAroundThem) {
    // Kept corners off its grid snap to the cell they fall in; a name with a space comes escaped; the
    // flow passes over a placed cell; gone items and broken positions are passed over. Centres measured
    // on its screenshot of this Desktop.
    TempDir dir;
    for (const char* folder : {"Documents", "Pictures", "Projects"})
        std::filesystem::create_directories(dir.path() + "/Desktop/" + folder);
    for (const char* file : {"notes.txt", "readme.txt", "todo.txt", "my notes.txt"})
        dir.write(std::string("Desktop/") + file, "x\n");
    dir.write("config/pcmanfm-qt/lxqt/settings.conf", "[Desktop]\nFont=\"DejaVu Sans,12,-1,5,50,0,0,0,0,0\"\n");
    dir.write("config/pcmanfm-qt/lxqt/desktop-items-0.conf",
              "[todo.txt]\npos=@Point(12 140)\n\n[readme.txt]\npos=@Point(530 400)\n\n[my%20notes.txt]\npos=@Point(700 30)\n\n"
              "[gone.txt]\npos=@Point(12 12)\n\n[notes.txt]\npos=@Point(x y)\n\n[Projects]\npos=@Point(5000 12)\n");
    PcmanfmQtIconSource::Options o{dir.path() + "/config", {}, "lxqt", dir.path() + "/Desktop", {0, 0, 1280, 800}, 100, dejaVu};
    const FinderResult r = FinderIcons(std::make_shared<PcmanfmQtIconSource>(o)).read();
    ASSERT_TRUE(r.ok()) << r.error().reason;
    const std::vector<cg::Point> seen = {{75, 48},      {75, 172.5},   {75, 304},  {75, 432},
                                         {75, 556.5},   {583, 428.5},  {710, 44.5}};
    ASSERT_EQ(r.value().centers.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(r.value().centers[i].x, seen[i].x, 2) << i;
        EXPECT_NEAR(r.value().centers[i].y, seen[i].y, 2) << i;
    }
}

TEST(PcmanfmQtSource, ItsGridStartsAtTheWorkareasCornerAndTheKeptCornersSnapToIt) {
    // The whole LXQt session on a 1280 × 800 screen at 100 dpi, LXQt's Sans 11: lxqt-panel's 32 points
    // along the bottom (its default) or the top. The grid starts 12 points inside the workarea's corner;
    // Pictures, dropped and kept at (582, 359) on the screen, snaps to the cell of that grid it falls in.
    // Centres measured on its screenshots.
    struct Case {
        const char* what;
        cg::Rect workarea;
        bool kept;
        std::vector<cg::Point> seen;
    };
    const Case cases[] = {
        {"bottom", {0, 0, 1280, 768}, false, {{69, 41}, {69, 146}, {69, 251}, {69, 352.5}, {69, 457.5}, {69, 562.5}}},
        {"top", {0, 32, 1280, 768}, false, {{69, 73}, {69, 178}, {69, 283}, {69, 384.5}, {69, 489.5}, {69, 594.5}}},
        {"bottom, one kept", {0, 0, 1280, 768}, true, {{69, 41}, {69, 146}, {69, 247.5}, {69, 352.5}, {69, 457.5}, {639, 356}}},
        {"top, one kept", {0, 32, 1280, 768}, true, {{69, 73}, {69, 178}, {69, 279.5}, {69, 384.5}, {69, 489.5}, {639, 388}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* folder : {"Documents", "Pictures", "Projects"})
            std::filesystem::create_directories(dir.path() + "/Desktop/" + folder);
        for (const char* file : {"notes.txt", "readme.txt", "todo.txt"}) dir.write(std::string("Desktop/") + file, "x\n");
        dir.write("config/lxqt/lxqt.conf", "[Qt]\nfont=\"Sans,11,-1,5,50,0,0,0,0,0\"\n");
        dir.write("config/pcmanfm-qt/lxqt/settings.conf", "[Desktop]\nBgColor=#3a6ea5\n");
        if (c.kept) dir.write("config/pcmanfm-qt/lxqt/desktop-items-0.conf", "[Pictures]\npos=@Point(582 359)\n");
        PcmanfmQtIconSource::Options o{dir.path() + "/config", {}, "lxqt", dir.path() + "/Desktop", c.workarea, 100, dejaVu};
        const FinderResult r = FinderIcons(std::make_shared<PcmanfmQtIconSource>(o)).read();
        ASSERT_TRUE(r.ok()) << r.error().reason;
        ASSERT_EQ(r.value().centers.size(), c.seen.size()) << c.what;
        for (size_t i = 0; i < c.seen.size(); ++i) {
            EXPECT_NEAR(r.value().centers[i].x, c.seen[i].x, 2) << c.what << " #" << i;
            EXPECT_NEAR(r.value().centers[i].y, c.seen[i].y, 2) << c.what << " #" << i;
        }
    }
}

TEST(PcmanfmQtSource, ReadsQtsFontsAndPointsAndRefusesTheRest) {
    using F = PcmanfmQtIconSource;
    struct FontCase {
        const char* text;
        std::optional<std::string> family;
        double points;
        int pixels;
    };
    const FontCase fonts[] = {
        {"DejaVu Sans,12,-1,5,50,0,0,0,0,0", "DejaVu Sans", 12, -1},
        {"Noto Sans,-1,16,5,50,0,0,0,0,0", "Noto Sans", -1, 16},
        {"Sans,10.5", "Sans", 10.5, -1},
        {"Sans", std::nullopt, 0, 0},
        {",12", std::nullopt, 0, 0},
        {"Sans,big", std::nullopt, 0, 0},
        {"Sans,-1,-1", std::nullopt, 0, 0},
    };
    for (const FontCase& c : fonts) {
        const auto f = F::parseFont(c.text);
        ASSERT_EQ(f.has_value(), c.family.has_value()) << c.text;
        if (!f) continue;
        EXPECT_EQ(f->family, *c.family) << c.text;
        EXPECT_EQ(f->points, c.points) << c.text;
        EXPECT_EQ(f->pixels, c.pixels) << c.text;
    }
    EXPECT_EQ(F::parsePoint("@Point(520 396)"), (cg::Point{520, 396}));
    for (const char* bad : {"@Point(520,396)", "@Point(520 396", "520 396", "@Point(1 2)x", ""})
        EXPECT_FALSE(F::parsePoint(bad).has_value()) << bad;
}

TEST(PcmanfmQtSource, NoticesItsFileWrittenAsItQuits) {
    // It writes a new file and renames it over the old one, into a profile folder that may not exist yet.
    TempDir dir;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    PcmanfmQtIconSource source({dir.path() + "/config", {}, "lxqt", "", {}, 96, dejaVu});
    int changes = 0;
    {
        auto watch = source.watch([&] { ++changes; });
        const std::string written = dir.write("config/pcmanfm-qt/lxqt/desktop-items-0.conf.Ab12", "[a]\npos=@Point(12 12)\n");
        std::filesystem::rename(written, dir.path() + "/config/pcmanfm-qt/lxqt/desktop-items-0.conf");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (changes == 0 && std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(context, FALSE);
            g_usleep(2000);
        }
    }
    EXPECT_GT(changes, 0);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

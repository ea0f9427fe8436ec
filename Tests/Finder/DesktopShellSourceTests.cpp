#include "Finder/BudgieIconSource.h"
#include "Finder/FinderIcons.h"
#include "Finder/FlashbackIconSource.h"
#include "Finder/PlasmaIconSource.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Finder/TempDir.h"

namespace {

using Points = std::vector<cg::Point>;

// The Desktop of the real-desktop tests: three folders and three files.
void sixItems(const TempDir& dir) {
    for (const char* folder : {"Documents", "Pictures", "Projects"})
        std::filesystem::create_directories(dir.path() + "/Desktop/" + folder);
    for (const char* file : {"notes.txt", "readme.txt", "todo.txt"}) dir.write(std::string("Desktop/") + file, "x\n");
    dir.write("Desktop/.hidden", "");
}

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(FIXTURES) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A line of DejaVu Sans, the face every test home's Sans (and a Cantarell that is not installed) resolves
// to: its ascent and descent at the size in pixels, each rounded up as GTK's hinted metrics have them.
std::optional<double> dejaVuLine(const std::string&, double points) {
    const double px = points * 96 / 72;
    return std::ceil(0.928 * px) + std::ceil(0.236 * px);
}

void expectNear(const FinderResult& r, const Points& seen, const std::string& what) {
    ASSERT_TRUE(r.ok()) << what << ": " << r.error().reason;
    ASSERT_EQ(r.value().centers.size(), seen.size()) << what;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(r.value().centers[i].x, seen[i].x, 1) << what << " #" << i;
        EXPECT_NEAR(r.value().centers[i].y, seen[i].y, 1) << what << " #" << i;
    }
}

}  // namespace

TEST(PlasmaSource, PlacesIconsWherePlasmaDrewThem) {
    // Plasma 5.27 on a 1280 × 800 screen with a panel below: the centres measured on its screenshots,
    // fresh (all in a row, nothing stored) and after Projects was dragged to row 2, column 5.
    const std::string folderView = "[Containments][4]\nplugin=org.kde.plasma.folder\nlastScreen=0\n";
    struct Case {
        const char* what;
        std::string config;
        Points seen;
    };
    const Case cases[] = {
        {"fresh", folderView, {{58, 43.5}, {174, 43.5}, {290, 43.5}, {406, 43}, {522, 43}, {638, 43}}},
        {"dragged", fixture("plasma/dragged-appletsrc"),
         {{58, 43.5}, {174, 43.5}, {406, 43}, {522, 43}, {638, 43}, {638, 293.5}}},
        // A new file goes to the first free cell, the one Projects left.
        {"new file", fixture("plasma/dragged-appletsrc"),
         {{58, 43.5}, {174, 43.5}, {290, 43}, {406, 43}, {522, 43}, {638, 43}, {638, 293.5}}},
        // Places stored for another screen size are Plasma's own for this one when they are all it has:
        // here one column. Its setting 2 draws 48-point icons, in cells of 98 × 125 (as measured below).
        {"48-point icons, one column", folderView + "\n[Containments][4][General]\niconSize=2\n" +
                                           "positions={\"800x600\":[\"2\"\\\\,\"1\"]}\n",
         {{49, 35}, {49, 160}, {49, 285}, {49, 410}, {49, 535}, {49, 660}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        sixItems(dir);
        if (std::string(c.what) == "new file") dir.write("Desktop/zebra.txt", "");
        dir.write("config/plasma-org.kde.plasma.desktop-appletsrc", c.config);
        PlasmaIconSource source({dir.path() + "/config", dir.path() + "/Desktop", {0, 0, 1280, 750}});
        expectNear(FinderIcons(std::shared_ptr<IconLayoutSource>(&source, [](IconLayoutSource*) {})).read(), c.seen,
                   c.what);
    }
}

TEST(PlasmaSource, FillsTheWorkareaFromItsCorner) {
    // The whole Plasma session on a 1280 × 800 screen, its 50-point panel moved to the top or to the left:
    // the grid starts at the workarea's corner, and its cells share out the width and height beyond whole
    // cells (10 columns of 123 points in 1230, rows of 133 in 800). Places are kept under the screen's
    // size. Centres measured on its screenshots.
    const std::string folderView = "[Containments][1]\nplugin=org.kde.plasma.folder\nlastScreen=0\n";
    struct Case {
        const char* what;
        cg::Rect workarea;
        std::string config;
        int more;  // files beside the six
        Points seen;
    };
    const Case cases[] = {
        {"panel below", {0, 0, 1280, 750}, folderView, 0, {{58, 43.5}, {174, 43.5}, {290, 43.5}, {406, 43}, {522, 43}, {638, 43}}},
        {"panel above", {0, 50, 1280, 750}, folderView, 0, {{58, 93.5}, {174, 93.5}, {290, 93.5}, {406, 93}, {522, 93}, {638, 93}}},
        {"panel left", {50, 0, 1230, 800}, folderView, 0, {{112, 43.5}, {235, 43.5}, {358, 43.5}, {481, 43}, {604, 43}, {727, 43}}},
        // Its setting 2: 48-point icons, 13 columns of 98 points (a cell at least 96 wide for its labels).
        {"48-point icons", {0, 0, 1280, 750}, folderView + "[Containments][1][General]\niconSize=2\n", 14,
         {{49, 36}, {49, 160}, {147, 36}, {147, 160}, {245, 36}, {245, 160}, {343, 35}, {343, 160}, {441, 35}, {441, 160},
          {539, 35}, {539, 160}, {637, 35}, {637, 160}, {735, 35}, {833, 35}, {931, 35}, {1029, 35}, {1127, 35}, {1225, 35}}},
        // A 40-point panel on the left: 10 columns of 124 points, which 112-point cells would not give.
        {"panel left, narrower", {40, 0, 1240, 800}, folderView, 14,
         {{102, 43.5}, {102, 176}, {226, 43.5}, {226, 176}, {350, 43.5}, {350, 176}, {474, 43}, {474, 176}, {598, 43}, {598, 176},
          {722, 43}, {722, 176}, {846, 43}, {846, 176}, {970, 43}, {970, 176}, {1094, 43}, {1094, 176}, {1218, 43}, {1218, 176}}},
        {"panel left, a second row", {50, 0, 1230, 800}, folderView, 7,
         {{112, 43.5}, {112, 176}, {235, 43.5}, {235, 176}, {358, 43.5}, {358, 176}, {481, 43}, {604, 43}, {727, 43},
          {850, 43}, {973, 43}, {1096, 43}, {1219, 43}}},
        // todo.txt dragged to row 3, column 4; a stale entry for the workarea's size is not Plasma's.
        {"panel left, dragged", {50, 0, 1230, 800},
         folderView + "[Containments][1][General]\npositions={\"1230x800\":[\"1\"\\\\,\"10\"\\\\,\"desktop:/todo.txt\"\\\\,\"0\"\\\\,\"0\"],"
                      "\"1280x800\":[\"4\"\\\\,\"10\"\\\\,\"desktop:/todo.txt\"\\\\,\"3\"\\\\,\"4\"]}\n",
         0, {{112, 43.5}, {235, 43.5}, {358, 43.5}, {481, 43}, {604, 43}, {604, 442}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        sixItems(dir);
        for (int i = 1; i <= c.more; ++i) dir.write("Desktop/more" + std::to_string(i) + ".txt", "x\n");
        dir.write("config/plasma-org.kde.plasma.desktop-appletsrc", c.config);
        PlasmaIconSource source({dir.path() + "/config", dir.path() + "/Desktop", c.workarea, {1280, 800}});
        expectNear(FinderIcons(std::shared_ptr<IconLayoutSource>(&source, [](IconLayoutSource*) {})).read(), c.seen,
                   c.what);
    }
}

TEST(PlasmaSource, ReadsKConfigEscapesAndSkipsBrokenPlaces) {
    const auto groups = PlasmaIconSource::parseConfig("[A][1][General]\nk[$e]=a\\sb\\\\,c\r\n#x=1\n[B]\nk = v\n");
    EXPECT_EQ(groups.at("A][1][General").at("k"), "a b\\,c");
    EXPECT_EQ(groups.at("B").at("k"), "v");

    // Broken entries are skipped; the screen's own size wins over another one.
    const auto p = PlasmaIconSource::positions(
        R"({"9x9":["1"\,"3"\,"desktop:/a"\,"0"\,"0"], "1x1":["1"\,"4"\,"desktop:/b%20c"\,"1"\,"2"\,"desktop:/d"\,"-1"\,"0"\,)"
        R"("trash:/"\,"0"\,"1"\,"desktop:/e"\,"x"\,"1"\,"desktop:/f"]})",
        "1x1");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->columns, 4);
    EXPECT_EQ(p->cells, (std::map<std::string, PlasmaIconSource::Cell>{{"b c", {1, 2}}}));
    for (const char* broken : {"", "[]", "{}", "{\"1x1\": 5}", "{\"1x1\":[\"1\"]}", "{\"2x2\":[], \"3x3\":[]}"})
        EXPECT_FALSE(PlasmaIconSource::positions(broken, "1x1")) << broken;
}

TEST(PlasmaSource, WithoutAFolderViewIsTheUnavailableError) {
    for (const char* config : {"", "[Containments][1]\nplugin=org.kde.desktopcontainment\n",
                               "[Containments][1]\nplugin=org.kde.plasma.folder\nlastScreen=1\n"}) {
        TempDir dir;
        sixItems(dir);
        if (*config) dir.write("config/plasma-org.kde.plasma.desktop-appletsrc", config);
        PlasmaIconSource source({dir.path() + "/config", dir.path() + "/Desktop", {0, 0, 1280, 750}});
        const FinderResult r = source.layout();
        ASSERT_FALSE(r.ok()) << config;
        EXPECT_EQ(r.error().source, source.name());
    }
}

TEST(FlashbackSource, ArrangesIconsAsFlashbackDoes) {
    // GNOME Flashback 3.46 on a 1280 × 800 screen under metacity: the home folder, the trash and six items,
    // measured on its screenshot; then settings and screens it lays out in other ways.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, GVariant*>> settings;
        cg::Rect workarea;
        Points seen;
    };
    const Case cases[] = {
        {"measured", {}, {0, 0, 1280, 800}, {{90, 51}, {90, 145}, {90, 239}, {90, 333}, {90, 427}, {90, 521}, {90, 615}, {90, 709}}},
        // Four rows fit in 400 points: the rest go to the next column, 110 points on.
        {"short screen", {{"show-home", g_variant_new_boolean(false)}}, {0, 0, 1280, 400},
         {{90, 39}, {90, 133}, {90, 227}, {90, 321}, {200, 39}, {200, 133}, {200, 227}}},
        {"larger icons, no spacing",
         {{"icon-size", g_variant_new_string("64px")}, {"row-spacing", g_variant_new_uint32(0)},
          {"show-trash", g_variant_new_boolean(false)}},
         {0, 0, 1280, 800},
         {{73, 56}, {73, 164}, {73, 272}, {73, 380}, {73, 488}, {73, 596}, {73, 704}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        sixItems(dir);
        dir.write("Desktop/notes.txt~", "");
        g_autoptr(GSettings) settings = g_settings_new("org.gnome.gnome-flashback.desktop.icons");
        for (const auto& [key, value] : c.settings) g_settings_set_value(settings, key, value);
        FlashbackIconSource source({dir.path() + "/Desktop", dir.path() + "/config", {c.workarea}, false, dejaVuLine});
        expectNear(source.layout(), c.seen, c.what);
        for (const auto& [key, value] : c.settings) g_settings_reset(settings, key);
    }
}

TEST(FlashbackSource, CentresItsGridInTheWorkareaTheSessionsPanelsLeave) {
    // The whole GNOME Flashback session on a 1280 × 800 screen: gnome-panel along the top and the bottom,
    // 24 points each, or the bottom one moved to the left and the top one 40 points tall; its settings
    // daemon hands GTK the interface font, which sets the height of its two-line labels. The eight icons
    // measured on its screenshots; a grid that is full goes on in the next monitor's workarea.
    struct Case {
        const char* what;
        const char* font;  // the interface font; nullptr: no settings daemon, GTK's Sans 10
        std::vector<cg::Rect> workareas;
        Points seen;
    };
    const Points topAndBottom{{90, 91}, {90, 187}, {90, 283}, {90, 379}, {90.5, 474.5}, {90.5, 571}, {90.5, 667}, {200.5, 91}};
    const Case cases[] = {
        {"no panel", nullptr, {{0, 0, 1280, 800}}, {{90, 51}, {90, 145}, {90, 239}, {90, 333}, {90.5, 426.5}, {90.5, 521}, {90.5, 615}, {90.5, 709}}},
        {"top and bottom, Cantarell 11", "Cantarell 11", {{0, 24, 1280, 752}}, topAndBottom},
        {"top and bottom, Sans 10", "Sans 10", {{0, 24, 1280, 752}},
         {{90, 51}, {90, 145}, {90, 239}, {90, 333}, {90.5, 426.5}, {90.5, 521}, {90.5, 615}, {90.5, 709}}},
        {"top and bottom, Cantarell 13", "Cantarell 13", {{0, 24, 1280, 752}},
         {{90, 63}, {90, 167}, {90, 271}, {90, 375}, {90.5, 478.5}, {90.5, 583}, {90.5, 687}, {200.5, 63}}},
        {"top and left", "Cantarell 11", {{24, 40, 1256, 760}},
         {{102, 111}, {102, 207}, {102, 303}, {102, 399}, {102.5, 494.5}, {102.5, 591}, {102.5, 687}, {212.5, 111}}},
        // Seven rows of one column on a short primary monitor: the eighth icon starts the next one's grid.
        {"two monitors", "Cantarell 11", {{0, 24, 110, 752}, {110, 0, 1280, 800}},
         {{55, 91}, {55, 187}, {55, 283}, {55, 379}, {55, 475}, {55, 571}, {55, 667}, {200, 43}}},
    };
    g_autoptr(GSettings) interface = g_settings_new("org.gnome.desktop.interface");
    for (const Case& c : cases) {
        TempDir dir;
        sixItems(dir);
        if (c.font) g_settings_set_string(interface, "font-name", c.font);
        FlashbackIconSource source({dir.path() + "/Desktop", dir.path() + "/config", c.workareas, c.font != nullptr, dejaVuLine});
        expectNear(source.layout(), c.seen, c.what);
        g_settings_reset(interface, "font-name");
    }
}

TEST(BudgieSource, ArrangesIconsAsBudgieDoes) {
    // budgie-desktop-view 1.2.1 on a 1280 × 800 screen under openbox, GTK's own Sans 10: the home folder,
    // the trash and the Desktop's items, measured on its screenshots at each icon size; with nine more
    // files, one of whose names takes two lines, which makes its row taller in every column.
    struct Case {
        const char* size;
        std::vector<const char*> more;
        Points seen;
        cg::Rect area{0, 0, 1280, 800};  // the workarea
    };
    const Case cases[] = {
        {"normal", {}, {{67, 37}, {67, 138}, {67, 239}, {67, 340}, {67, 441}, {67, 542}, {201, 37}, {201, 138}}},
        {"small", {}, {{67, 29}, {67, 114}, {67, 199}, {67, 284}, {67, 369}, {67, 454}, {67, 539}, {201, 29}}},
        {"large", {}, {{103, 45}, {103, 162}, {103, 279}, {103, 396}, {103, 513}, {309, 45}, {309, 162}, {309, 279}}},
        {"massive", {}, {{113, 61}, {113, 210}, {113, 359}, {113, 508}, {339, 61}, {339, 210}, {339, 359}, {339, 508}}},
        {"normal",
         {"A rather long file name for testing.txt", "extra1.txt", "extra2.txt", "extra3.txt", "extra4.txt",
          "extra5.txt", "extra6.txt", "extra7.txt"},
         {{67, 37}, {67, 138}, {67, 239}, {67, 340}, {67, 441}, {67, 542}, {201, 37}, {201, 138}, {201, 239},
          {201, 340}, {201, 441}, {201, 550}, {335, 37}, {335, 138}, {335, 239}, {335, 340}}},
        // Its window stands at the workarea's corner, here below a 40-point panel and right of a 30-point one.
        {"normal", {}, {{97, 77}, {97, 178}, {97, 279}, {97, 380}, {97, 481}, {97, 582}, {231, 77}, {231, 178}}, {30, 40, 1250, 760}},
    };
    g_autoptr(GSettings) settings = g_settings_new("org.buddiesofbudgie.budgie-desktop-view");
    for (const Case& c : cases) {
        TempDir dir;
        sixItems(dir);
        for (const char* f : c.more) dir.write(std::string("Desktop/") + f, "");
        g_settings_set_string(settings, "icon-size", c.size);
        BudgieIconSource source(
            {dir.path() + "/Desktop", dir.path() + "/home", dir.path() + "/config", c.area, false});
        expectNear(source.layout(), c.seen, std::string(c.size) + " with " + std::to_string(c.more.size()) + " more");
    }
    g_settings_reset(settings, "icon-size");
}

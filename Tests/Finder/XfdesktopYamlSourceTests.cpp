#include "Finder/FinderIcons.h"
#include "Finder/KeyFileIconSource.h"
#include "Finder/SessionIcons.h"
#include "Finder/XfdesktopYamlIconSource.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Finder/TempDir.h"

namespace {

using Yaml = XfdesktopYamlIconSource;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The home the fixtures were captured in, put where the test's home is.
std::string captured(const std::string& name, const std::string& home) {
    std::string text = slurp(std::string(FIXTURES) + "/xfdesktop-4.20/" + name + ".yaml");
    for (size_t at = 0; (at = text.find("/tmp/xfd-home", at)) != std::string::npos; at += home.size())
        text.replace(at, 13, home);
    return text;
}

// A home as the captures had it: three folders and three files on the Desktop, the icon size and font
// given, xfdesktop's own icons shown or not.
void makeHome(const TempDir& dir, int icon, int font, bool ownIcons) {
    for (const char* d : {"alpha", "beta", "gamma"}) std::filesystem::create_directories(dir.path() + "/Desktop/" + d);
    for (const char* f : {"one.txt", "two.txt", "three.txt"}) dir.write(std::string("Desktop/") + f, "x\n");
    std::string props = "<property name=\"icon-size\" type=\"uint\" value=\"" + std::to_string(icon) + "\"/>";
    if (font) props += "<property name=\"use-custom-font-size\" type=\"bool\" value=\"true\"/><property name=\"font-size\" "
                       "type=\"double\" value=\"" + std::to_string(font) + "\"/>";
    if (!ownIcons)
        props += "<property name=\"file-icons\" type=\"empty\"><property name=\"show-home\" type=\"bool\" value=\"false\"/>"
                 "<property name=\"show-filesystem\" type=\"bool\" value=\"false\"/></property>";
    dir.write("config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml",
              "<channel name=\"xfce4-desktop\" version=\"1.0\"><property name=\"desktop-icons\" type=\"empty\">" + props +
                  "</property></channel>");
}

Yaml::Options options(const TempDir& dir, std::vector<cg::Rect> workareas) {
    return {dir.path() + "/config", dir.path() + "/Desktop", dir.path(), std::move(workareas), std::vector<std::string>{}};
}

FinderResult read(const Yaml::Options& o) { return FinderIcons(std::make_shared<Yaml>(o, nullptr)).read(); }

// Every centre lies within `near` of an icon seen, a different one each.
void expectSeen(const std::vector<cg::Point>& centers, std::vector<cg::Point> seen, double near, const std::string& label) {
    EXPECT_EQ(centers.size(), seen.size()) << label;
    for (const cg::Point& c : centers) {
        auto best = seen.end();
        for (auto s = seen.begin(); s != seen.end(); ++s)
            if (best == seen.end() || std::hypot(s->x - c.x, s->y - c.y) < std::hypot(best->x - c.x, best->y - c.y)) best = s;
        ASSERT_NE(best, seen.end()) << label << ": (" << c.x << ", " << c.y << ") has no icon";
        EXPECT_LE(std::hypot(best->x - c.x, best->y - c.y), near) << label << ": (" << c.x << ", " << c.y << ")";
        seen.erase(best);
    }
}

}  // namespace

TEST(XfdesktopYamlSource, CellsLandWhereXfdesktop420DrawsTheIcons) {
    // xfdesktop 4.20.1 under xfwm4 (Debian 13), its files captured and its icons' centres measured on its
    // screenshots. The grid fills the workarea: below a top panel, right of a left one. Of two monitors
    // (Xorg's dummy outputs: DUMMY1 1280 × 720 primary at the left, DUMMY0 1024 × 768 right of it) it
    // drew on DUMMY0 alone, which the primary's workarea does not show: the file's own geometry tells.
    struct Case {
        const char* fixture;
        int icon, font;
        bool ownIcons;
        std::vector<cg::Rect> workareas;
        std::vector<cg::Point> seen;
    };
    const Case cases[] = {
        {"fresh-1024x768-48", 48, 0, true, {{0, 0, 1024, 768}},
         {{62, 40.5}, {174, 40.5}, {62, 147}, {62, 254}, {62, 361}, {62, 468}, {62, 576.5}, {62, 683.5}}},
        {"icon24", 24, 0, false, {{0, 0, 1280, 800}}, {{43, 31}, {1235, 31.5}, {43, 90.5}, {639, 388}, {1235, 746}, {43, 746.5}}},
        {"icon32", 32, 0, false, {{0, 0, 1280, 800}}, {{49.5, 31}, {1229, 31.5}, {49, 109.5}, {639.5, 425}, {1229.5, 740}, {49, 740.5}}},
        {"icon64", 64, 0, false, {{0, 0, 1280, 800}}, {{76.5, 46}, {1200, 46.5}, {76, 208.5}, {638.5, 371}, {1200.5, 696}, {76, 696.5}}},
        {"icon96", 96, 0, false, {{0, 0, 1280, 800}}, {{106.5, 62}, {1173, 63}, {106, 259}, {746.5, 454}, {1173.5, 651}, {106, 652}}},
        {"icon128", 128, 0, false, {{0, 0, 1280, 800}}, {{135.5, 78}, {1143, 79}, {807.5, 342}, {135, 343}, {1143.5, 606}, {135, 607}}},
        {"font7", 48, 7, false, {{0, 0, 1280, 800}}, {{60, 38}, {1217, 38.5}, {60, 151.5}, {691, 377}, {1217, 717}, {60, 717.5}}},
        {"font24", 48, 24, false, {{0, 0, 1280, 800}}, {{60, 38}, {1217, 38.5}, {60, 151.5}, {691, 377}, {1217, 717}, {60, 717.5}}},
        {"top-panel", 48, 0, false, {{0, 49, 1280, 751}}, {{60, 87}, {1217, 87.5}, {60, 192.5}, {691, 402}, {1217, 718}, {60, 718.5}}},
        {"left-panel", 64, 0, false, {{41, 0, 1239, 800}}, {{117.5, 46}, {1201, 46.5}, {117, 208.5}, {659.5, 371}, {1201.5, 696}, {117, 696.5}}},
        {"two-monitors", 48, 0, false, {{0, 0, 1280, 720}},
         {{1342, 40}, {1342, 147}, {1342, 254}, {1342, 361.5}, {1342, 468.5}, {1342, 576.5}}},
        {"two-monitors", 48, 0, false, {}, {{1342, 40}, {1342, 147}, {1342, 254}, {1342, 361.5}, {1342, 468.5}, {1342, 576.5}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        makeHome(dir, c.icon, c.font, c.ownIcons);
        dir.write("config/xfce4/desktop/icons.screen0.yaml", captured(c.fixture, dir.path()));
        const FinderResult r = read(options(dir, c.workareas));
        ASSERT_TRUE(r.ok()) << c.fixture << ": " << r.error().reason;
        // The icon box lies on whole pixels and is measured from the artwork inside it.
        expectSeen(r.value().centers, c.seen, 1.5, c.fixture);
        EXPECT_EQ(r.value().iconSize, c.icon) << c.fixture;
        EXPECT_EQ(r.value().textSize, c.font ? c.font : 12) << c.fixture;
    }
}

TEST(XfdesktopYamlSource, TakesEachMonitorsConfigAsXfdesktopDoes) {
    // Configs by level and the geometry of the monitors each was used on, in the file's order.
    auto config = [](long level, std::vector<cg::Rect> monitors) {
        Yaml::Config c{level, {}, {}};
        for (const cg::Rect& m : monitors) c.monitors.push_back({"id", "name", m});
        return c;
    };
    const std::vector<Yaml::Config> configs = {
        config(2, {{1920, 0, 1280, 1024}}),
        config(0, {{0, 0, 1920, 1080}}),
        config(1, {{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}}),
        config(0, {{0, 0, 0, 0}}),  // a geometry no monitor has
    };
    struct Case {
        std::vector<cg::Rect> workareas;
        std::vector<std::pair<size_t, cg::Rect>> uses;  // the config taken, and the workarea its grid fills
    };
    const Case cases[] = {
        // The primary below a panel: of the two used there, the primary's level.
        {{{0, 28, 1920, 1052}}, {{1, {0, 28, 1920, 1052}}}},
        // A second monitor takes the nearest level left for it; the primary's is taken already.
        {{{0, 28, 1920, 1052}, {1920, 0, 1280, 1024}}, {{1, {0, 28, 1920, 1052}}, {2, {1920, 0, 1280, 1024}}}},
        // The primary there alone: level 1 is nearer to it than 2.
        {{{1920, 0, 1280, 1024}}, {{2, {1920, 0, 1280, 1024}}}},
        // Nothing known, or a monitor no config was used on: the primary's config on its own monitor.
        {{}, {{1, {0, 0, 1920, 1080}}}},
        {{{5000, 0, 800, 600}}, {{1, {0, 0, 1920, 1080}}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto uses = Yaml::assign(configs, cases[i].workareas);
        ASSERT_EQ(uses.size(), cases[i].uses.size()) << "case " << i;
        for (size_t u = 0; u < uses.size(); ++u) {
            EXPECT_EQ(uses[u].config, &configs[cases[i].uses[u].first]) << "case " << i << " use " << u;
            EXPECT_EQ(uses[u].workarea, cases[i].uses[u].second) << "case " << i << " use " << u;
        }
    }
    EXPECT_TRUE(Yaml::assign({config(0, {{0, 0, 0, 0}})}, {}).empty());
}

TEST(XfdesktopYamlSource, RefusesWhatXfdesktopRefusesAndPassesOverWhatItDoesNotKnow) {
    const std::string head = "configs:\n- level: 0\n  monitors:\n  - id: \"a\"\n    display_name: \"screen\"\n"
                             "    geometry: {x: 0, y: 0, width: 1024, height: 768}\n  icons:\n";
    struct Case {
        std::string text;
        size_t icons;  // when read; npos: refused
    };
    const size_t refused = std::string::npos;
    const Case cases[] = {
        {head + "    \"/d/a\": {row: 1, col: 2}\n", 1},
        {head + "    \"/d/a\": {row: 1, col: 2, last_seen: 1700000000}\nextra: [1, {b: 2}]\n", 1},  // later additions
        {head + "    \"/d/a\": {row: 1, col: 2}\n---\n" + head + "    \"/d/b\": {row: 0, col: 0}\n", 2},  // two documents
        {"", 0},
        {head + "    \"/d/a\": {row: 1}\n", refused},             // no col
        {head + "    \"/d/a\": {row: \"1\", col: 2}\n", refused},  // a quoted number
        {head + "    \"/d/a\": {row: 1.5, col: 2}\n", refused},
        {head + "    \"/d/a\": {row: 99999999999999999999, col: 2}\n", refused},
        {head + "    \"/d/a\": [1, 2]\n", refused},
        {head + "    \"/d/a\": &p {row: 1, col: 2}\n    \"/d/b\": *p\n", refused},  // aliases
        {"configs:\n- monitors: []\n  icons: {}\n", refused},                      // no level
        {"configs:\n- level: 0\n  monitors:\n  - {id: a, display_name: s, geometry: {x: 0, y: 0, width: 9}}\n", refused},
        {"configs: {level: 0}\n", refused},
        {"- 1\n", refused},
        {"configs: [\n", refused},
        {"x: " + std::string(100000, '[') + "\n", refused},  // nested past any file xfdesktop writes
        {"configs: \xc3\x28\n", refused},  // not UTF-8
    };
    for (const Case& c : cases) {
        const auto r = Yaml::parse(c.text);
        ASSERT_EQ(r.ok(), c.icons != refused) << c.text.substr(0, 200) << (r.ok() ? "" : r.error());
        if (!r.ok()) continue;
        size_t icons = 0;
        for (const auto& config : r.value()) icons += config.icons.size();
        EXPECT_EQ(icons, c.icons) << c.text;
    }
    EXPECT_NE(Yaml::parse(head + "    \"/d/a\": {row: x, col: 2}\n").error().find("line 8"), std::string::npos);
}

TEST(XfdesktopYamlSource, LeavesOutPlacesKeptForIconsNoLongerShown) {
    // xfdesktop keeps the place of a file that is gone (captured: alpha removed while it ran, new.txt put
    // in its cell), of its own icons switched off and of volumes taken out, for when they come back.
    TempDir dir;
    makeHome(dir, 48, 0, false);
    std::filesystem::remove(dir.path() + "/Desktop/alpha");
    dir.write("Desktop/new.txt", "y\n");
    dir.write("Desktop/.hidden", "");
    std::string text = captured("deleted", dir.path());
    text += "    \"" + dir.path() + "\":\n      row: 0\n      col: 3\n";          // Home, switched off
    text += "    \"" + dir.path() + "/Desktop/.hidden\": {row: 1, col: 3}\n";    // hidden files are not shown
    text += "    \"trash:///\": {row: 2, col: 3}\n";                              // the trash, shown by default
    text += "    \"4a1b-77c2\": {row: 3, col: 3}\n    \"9f00-0001\": {row: 4, col: 3}\n";  // a volume here, one gone
    dir.write("config/xfce4/desktop/icons.screen0.yaml", text);
    Yaml::Options o = options(dir, {{0, 0, 1024, 768}});
    o.volumes = std::vector<std::string>{"4a1b-77c2"};
    const FinderResult r = read(o);
    ASSERT_TRUE(r.ok()) << r.error().reason;
    const double x3 = Yaml::grid({1024, 768}, 48).center(0, 3, 48).x;
    expectSeen(r.value().centers,
               {{62, 40}, {62, 147}, {62, 254}, {62, 361.5}, {62, 468.5}, {62, 576}, {x3, 254.4}, {x3, 361.6}}, 1.5,
               "deleted");
}

TEST(XfdesktopYamlSource, Reads418sFilesWhereThereIsNoYamlOrTheyAreNewer) {
    TempDir dir;
    makeHome(dir, 48, 0, false);
    const std::string config = dir.path() + "/config";
    auto source = std::make_shared<Yaml>(
        options(dir, {}), std::make_shared<KeyFileIconSource>(KeyFileIconSource::Manager::xfdesktop,
                                                              KeyFileIconSource::Options{config, "", {{0, 0}}, "", {}}));
    const FinderResult none = FinderIcons(source).read();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().reason, "xfdesktop icon file: no icons.screen0.yaml nor icons.screen<n>-<width>x<height>.rc in " +
                                       config + "/xfce4/desktop");

    const std::string rc = dir.write("config/xfce4/desktop/icons.screen0-1008x752.rc", "[/d/a]\nrow=0\ncol=0\n[/d/b]\nrow=1\ncol=0\n");
    EXPECT_EQ(FinderIcons(source).read().value().centers.size(), 2u);
    // 4.20 migrated them: its file is the newer.
    const std::string yaml = dir.write("config/xfce4/desktop/icons.screen0.yaml", captured("fresh-1024x768-48", dir.path()));
    EXPECT_EQ(FinderIcons(source).read().value().centers.size(), 6u);
    // 4.18 ran after it.
    std::filesystem::last_write_time(rc, std::filesystem::last_write_time(yaml) + std::chrono::seconds(5));
    EXPECT_EQ(FinderIcons(source).read().value().centers.size(), 2u);
}

TEST(XfdesktopYamlSource, NoticesTheFileRenamedIntoPlace) {
    TempDir dir;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Yaml source(options(dir, {}), nullptr);
    int changes = 0;
    {
        std::filesystem::create_directories(dir.path() + "/config/xfce4/desktop");
        auto watch = source.watch([&] { ++changes; });
        // As xfdesktop saves: a new file, renamed over the old one.
        const std::string written = dir.write("config/xfce4/desktop/icons.screen0.yaml.new", "configs: []\n");
        std::filesystem::rename(written, dir.path() + "/config/xfce4/desktop/icons.screen0.yaml");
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

TEST(SessionIcons, ReadsXfdesktop420sPlacesWhereItRuns) {
    TempDir dir;
    makeHome(dir, 24, 0, false);
    dir.write("config/xfce4/desktop/icons.screen0.yaml", captured("icon24", dir.path()));
    SessionIcons::Session s{{"xfdesktop"}, dir.path() + "/Desktop", dir.path() + "/config", {1280, 800}};
    const FinderResult r = FinderIcons(SessionIcons::choose(s)).read();
    ASSERT_TRUE(r.ok()) << r.error().reason;
    EXPECT_EQ(r.value().centers.size(), 6u);
}

// These run under a session bus of their own, with the gvfs metadata daemon, started by ctest.
#include "Finder/FinderIcons.h"
#include "Finder/GioWatch.h"
#include "Finder/GvfsIconSource.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <string>

#include "Finder/TempDir.h"

using namespace std::chrono_literals;
using Manager = GvfsIconSource::Manager;

namespace {

void setMetadata(const std::string& path, const std::string& key, const std::string& value) {
    GFile* f = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool ok = g_file_set_attribute_string(f, ("metadata::" + key).c_str(), value.c_str(),
                                                G_FILE_QUERY_INFO_NONE, nullptr, &error);
    g_object_unref(f);
    ASSERT_TRUE(ok) << (error ? error->message : "?") << " (is the gvfs metadata daemon there?)";
}

// A Desktop holding three positioned entries per manager, one hidden, one unplaced and one malformed.
struct Desktop {
    TempDir dir;
    std::string path = dir.path() + "/Desktop";
    Desktop() {
        for (const char* name : {"a.txt", "b.txt", "c", ".hidden", "loose.txt", "bad1", "bad2", "bad3"})
            dir.write(std::string("Desktop/") + name, "x");
        const struct {
            const char* key;
            const char* a;
            const char* b;
            const char* c;
        } managers[] = {{"nautilus-icon-position", "1202,52", "2,52", "2,180"},
                        {"nemo-icon-position", "300,10", "0,0", "40,200"},
                        {"caja-icon-position", "10,10", "10,110", "500,10"}};
        for (const auto& m : managers) {
            setMetadata(path + "/a.txt", m.key, m.a);
            setMetadata(path + "/b.txt", m.key, m.b);
            setMetadata(path + "/c", m.key, m.c);
            setMetadata(path + "/.hidden", m.key, "7,7");
            setMetadata(path + "/bad1", m.key, "12");
            setMetadata(path + "/bad2", m.key, "x,5");
            setMetadata(path + "/bad3", m.key, "nan,inf");
        }
        setMetadata(path + "/c", "monitor", "1");
    }
};

FinderResult read(Manager m, const Desktop& d, std::vector<cg::Point> monitors = {{0, 0}}, double scale = 1) {
    // No home folder or trash icons: those are tested on their own.
    auto source = std::make_shared<GvfsIconSource>(
        m, GvfsIconSource::Options{d.path, d.dir.path(), scale, monitors, std::vector<std::string>{}});
    return FinderIcons(source).read();
}

std::string uriOf(const std::string& path) {
    GFile* f = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(f);
    std::string out = uri;
    g_free(uri);
    g_object_unref(f);
    return out;
}

}  // namespace

TEST(SessionBusGvfs, ReadsEachManagersPositionsInOneListing) {
    Desktop d;
    struct Case {
        Manager manager;
        std::vector<cg::Point> monitors;
        DeskLayout expected;
        double scale = 1;
    };
    const Case cases[] = {
        // The extension: the cell's corner; standard cells are 120 wide, icons 64, drawn 2 right and 4 down.
        // Labels in the interface font, Cantarell 11 points by default.
        {Manager::desktopIcons, {{0, 0}}, {{{64, 88}, {64, 216}, {1264, 88}}, 64, 11.0 * 96 / 72, false}},
        // Nemo: the icon's corner per monitor (48-point icons); c stands on monitor 1. Labels in Nemo's
        // own desktop font, Noto Sans 10 points by default.
        {Manager::nemo, {{0, 0}, {1920, 0}}, {{{24, 24}, {324, 34}, {1984, 224}}, 48, 10.0 * 96 / 72, false}},
        {Manager::nemo, {{0, 0}}, {{{24, 24}, {324, 34}}, 48, 10.0 * 96 / 72, false}},
        // Caja: the interface font of MATE where it sets none of its own, Sans 10 by default.
        {Manager::caja, {{0, 0}}, {{{34, 34}, {34, 134}, {524, 34}}, 48, 10.0 * 96 / 72, false}},
        // On a doubled screen Caja keeps device pixels: half as many points.
        {Manager::caja, {{0, 0}}, {{{29, 29}, {29, 79}, {274, 29}}, 48, 10.0 * 96 / 72, false}, 2},
    };
    for (const Case& c : cases) {
        const FinderResult r = read(c.manager, d, c.monitors, c.scale);
        ASSERT_TRUE(r.ok()) << r.error().reason;
        EXPECT_EQ(r.value(), c.expected) << GvfsIconSource::attribute(c.manager);
    }
}

// Caja's zoom level is its icon views' default, for the whole desktop; Nemo's desktop keeps one per monitor
// in its desktop-metadata. Each row was seen on the real manager (fixtures/<manager>/zoom-levels.txt).
TEST(SessionBusGvfs, FollowsCajasAndNemosZoomLevelsAsTheyDrawThem) {
    TempDir dir;
    dir.write("Desktop/a.txt", "x");
    const std::string desktop = dir.path() + "/Desktop";
    for (const Manager m : {Manager::caja, Manager::nemo}) {
        const bool nemo = m == Manager::nemo;
        GSettings* view = g_settings_new(nemo ? "org.nemo.icon-view" : "org.mate.caja.icon-view");
        std::ifstream in(std::string(FIXTURES) + (nemo ? "/nemo" : "/caja") + "/zoom-levels.txt");
        int rows = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string level, setting, kept;
            cg::Point seen;
            char comma = 0;
            if (nemo) fields >> level;
            if (line.empty() || line[0] == '#' || !(fields >> setting >> kept >> seen.x >> comma >> seen.y)) continue;
            ++rows;
            g_settings_set_string(view, "default-zoom-level", setting.c_str());
            if (nemo)
                dir.write("nemo/desktop-metadata",
                          "[desktop-monitor-0]\n" + (level == "-" ? "" : "nemo-icon-view-zoom-level=" + level + "\n"));
            setMetadata(desktop + "/a.txt", GvfsIconSource::attribute(m).substr(10), kept);
            const FinderResult r = FinderIcons(std::make_shared<GvfsIconSource>(
                m, GvfsIconSource::Options{desktop, dir.path(), 1, {{0, 0}}, std::vector<std::string>{}})).read();
            ASSERT_TRUE(r.ok() && r.value().centers.size() == 1) << line;
            EXPECT_NEAR(r.value().centers[0].x, seen.x, 1.5) << line;
            EXPECT_NEAR(r.value().centers[0].y, seen.y, 1.5) << line;
        }
        EXPECT_EQ(rows, nemo ? 12 : 8);
        g_settings_reset(view, "default-zoom-level");
        g_object_unref(view);
    }

    // Nemo's levels are per monitor: c stands on the second, whose icons are Larger; the layout's size is
    // the first monitor's. A broken file leaves the standard size.
    Desktop d;
    d.dir.write("nemo/desktop-metadata", "[desktop-monitor-1]\nnemo-icon-view-zoom-level=5\n");
    const FinderResult two = read(Manager::nemo, d, {{0, 0}, {1920, 0}});
    ASSERT_TRUE(two.ok()) << two.error().reason;
    EXPECT_EQ(two.value(), (DeskLayout{{{24, 24}, {324, 34}, {2008, 248}}, 48, 10.0 * 96 / 72, false}));
    d.dir.write("nemo/desktop-metadata", "[desktop-monitor-0\nnemo-icon-view-zoom-level=4\n");
    const FinderResult broken = read(Manager::nemo, d);
    ASSERT_TRUE(broken.ok());
    EXPECT_EQ(broken.value().iconSize, 48);
}

TEST(SessionBusGvfs, FollowsTheManagersSettings) {
    Desktop d;
    GSettings* ding = g_settings_new("org.gnome.shell.extensions.ding");
    GSettings* mate = g_settings_new("org.mate.background");
    GSettings* caja = g_settings_new("org.mate.caja.desktop");
    g_settings_set_string(ding, "icon-size", "large");
    g_settings_set_boolean(mate, "show-desktop-icons", false);
    g_settings_set_string(caja, "font", "Sans 15px");
    const FinderResult large = read(Manager::desktopIcons, d), hidden = read(Manager::caja, d);
    g_settings_reset(ding, "icon-size");
    g_settings_reset(mate, "show-desktop-icons");
    g_settings_reset(caja, "font");
    for (GSettings* s : {ding, mate, caja}) g_object_unref(s);

    ASSERT_TRUE(large.ok() && hidden.ok());
    // Large cells are 130 wide with 96-point icons.
    EXPECT_EQ(large.value().centers.front(), (cg::Point{69, 104}));
    EXPECT_EQ(large.value().iconSize, 96);
    EXPECT_EQ(hidden.value(), (DeskLayout{{}, 48, 15, false}));
}

TEST(SessionBusGvfs, AMissingDesktopIsTheUnavailableError) {
    TempDir dir;
    auto source = std::make_shared<GvfsIconSource>(Manager::caja,
                                                   GvfsIconSource::Options{dir.path() + "/none", dir.path(), 1, {{0, 0}}, std::nullopt});
    const FinderResult r = FinderIcons(source).read();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (FinderError{"gvfs metadata (Caja)", ""}));
}

TEST(SessionBusGvfs, NoticesAMetadataWrite) {
    Desktop d;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GvfsIconSource source(Manager::nemo, {d.path, d.dir.path(), 1, {{0, 0}}, std::nullopt});
    int changes = 0;
    {
        auto watch = source.watch([&] { ++changes; });
        // Let the subscription reach the bus before the write.
        for (int i = 0; i < 50; ++i) g_main_context_iteration(context, FALSE), g_usleep(1000);
        changes = 0;
        setMetadata(d.path + "/a.txt", "nemo-icon-position", "400,10");
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (changes == 0 && std::chrono::steady_clock::now() < end)
            g_main_context_iteration(context, FALSE), g_usleep(2000);
    }
    EXPECT_GT(changes, 0);
    // The bus hands the subscription's data back on this context once the watch is gone.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(context, FALSE), g_usleep(1000);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// A zoom level changed while the manager runs: Caja's and the extension's in their settings, Nemo's in its
// desktop-metadata.
TEST(SessionBusGvfs, NoticesAZoomLevelChange) {
    // No metadata written here: the daemon's notices of earlier writes may come late.
    TempDir dir;
    dir.write("Desktop/a.txt", "x");
    dir.write("nemo/desktop-metadata", "[desktop-monitor-0]\n");
    struct Case {
        Manager manager;
        std::function<void()> change, undo;
    };
    GSettings* view = g_settings_new("org.mate.caja.icon-view");
    GSettings* ding = g_settings_new("org.gnome.shell.extensions.ding");
    const Case cases[] = {
        {Manager::caja, [&] { g_settings_set_string(view, "default-zoom-level", "large"); },
         [&] { g_settings_reset(view, "default-zoom-level"); }},
        {Manager::desktopIcons, [&] { g_settings_set_string(ding, "icon-size", "large"); },
         [&] { g_settings_reset(ding, "icon-size"); }},
        {Manager::nemo, [&] { dir.write("nemo/desktop-metadata", "[desktop-monitor-0]\nnemo-icon-view-zoom-level=4\n"); },
         [] {}},
    };
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    for (const Case& c : cases) {
        GvfsIconSource source(c.manager, {dir.path() + "/Desktop", dir.path(), 1, {{0, 0}}, std::vector<std::string>{},
                                          std::vector<GvfsIconSource::Mount>{}});
        int changes = 0;
        {
            auto watch = source.watch([&] { ++changes; });
            // The metadata daemon's notices of earlier writes come late: first 1.5 s without one.
            for (auto quiet = std::chrono::steady_clock::now() + 1500ms, end = quiet + 10s;
                 std::chrono::steady_clock::now() < std::min(quiet, end);) {
                const int before = changes;
                g_main_context_iteration(context, FALSE), g_usleep(2000);
                if (changes != before) quiet = std::chrono::steady_clock::now() + 1500ms;
            }
            changes = 0;
            c.change();
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (changes == 0 && std::chrono::steady_clock::now() < end)
                g_main_context_iteration(context, FALSE), g_usleep(2000);
        }
        c.undo();
        EXPECT_GT(changes, 0) << source.name();
    }
    for (int i = 0; i < 20; ++i) g_main_context_iteration(context, FALSE), g_usleep(1000);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(view);
    g_object_unref(ding);
}

// The extension shows the home folder and the trash beside the Desktop's entries and keeps their positions
// on the folder itself and on trash:/// (here the real trash of the gvfs daemons on this bus).
TEST(SessionBusGvfs, KeepsTheExtensionsHomeAndTrashClear) {
    TempDir dir;
    const std::string desktop = dir.path() + "/Desktop", home = dir.path() + "/home";
    dir.write("Desktop/a.txt", "x");
    dir.write("home/.keep", "");
    dir.write("unplaced/.keep", "");
    setMetadata(desktop + "/a.txt", "nautilus-icon-position", "2,52");
    setMetadata(home, "nautilus-icon-position", "2,180");
    GFile* trash = g_file_new_for_uri("trash:///");
    GError* error = nullptr;
    const bool trashKept = g_file_set_attribute_string(trash, "metadata::nautilus-icon-position", "1202,52",
                                                       G_FILE_QUERY_INFO_NONE, nullptr, &error);
    g_object_unref(trash);
    ASSERT_TRUE(trashKept) << (error ? error->message : "?") << " (is gvfsd-trash there?)";

    struct Case {
        const char* name;
        std::vector<std::string> specials;
        std::vector<cg::Point> centers;
    };
    const Case cases[] = {
        {"home and trash", {uriOf(home), "trash:///"}, {{64, 88}, {64, 216}, {1264, 88}}},
        {"home only", {uriOf(home)}, {{64, 88}, {64, 216}}},
        {"an icon not placed yet", {uriOf(dir.path() + "/unplaced"), "trash:///"}, {{64, 88}, {1264, 88}}},
        {"a folder that is gone", {uriOf(dir.path() + "/gone")}, {{64, 88}}},
    };
    for (const Case& c : cases) {
        auto source = std::make_shared<GvfsIconSource>(
            Manager::desktopIcons, GvfsIconSource::Options{desktop, dir.path(), 1, {{0, 0}}, c.specials});
        const FinderResult r = FinderIcons(source).read();
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().reason;
        EXPECT_EQ(r.value().centers, c.centers) << c.name;
    }

    // Which of them the extension shows follows its settings.
    GSettings* ding = g_settings_new("org.gnome.shell.extensions.ding");
    const std::string ownHome = uriOf(g_get_home_dir());
    struct Shown {
        bool home, trash;
        std::vector<std::string> specials;
    };
    for (const Shown& s : {Shown{true, true, {ownHome, "trash:///"}}, Shown{false, true, {"trash:///"}},
                           Shown{true, false, {ownHome}}, Shown{false, false, {}}}) {
        g_settings_set_boolean(ding, "show-home", s.home);
        g_settings_set_boolean(ding, "show-trash", s.trash);
        EXPECT_EQ(GvfsIconSource::desktopIconsSpecials(), s.specials) << s.home << s.trash;
    }
    g_settings_reset(ding, "show-home");
    g_settings_reset(ding, "show-trash");
    g_object_unref(ding);
}

// Caja and Nemo measure the places they keep from the workarea's corner: below a top panel, right of a
// left one. Places and centres seen in the whole MATE session (its panels moved and resized) and in the
// Cinnamon session (its panel moved), on a 1280 × 800 screen.
TEST(SessionBusGvfs, CajaAndNemoKeepPlacesFromTheWorkareasCorner) {
    struct Case {
        const char* what;
        Manager manager;
        cg::Point corner;  // the workarea's
        const char* zoom;  // Caja's default zoom level
        std::vector<cg::Point> seen;
    };
    const Case cases[] = {
        {"Caja, top and bottom panels", Manager::caja, {0, 25}, "standard", {{87.5, 72}, {88, 151}, {88, 251}}},
        {"Caja, taller top panel", Manager::caja, {0, 60}, "standard", {{87.5, 107}, {88, 186}, {88, 286}}},
        {"Caja, top and left panels", Manager::caja, {24, 60}, "standard", {{111.5, 107}, {112, 186}, {112, 286}}},
        {"Caja, top and left panels, large", Manager::caja, {24, 60}, "large", {{156.5, 129.5}, {156, 249}, {156, 399}}},
        {"Nemo, bottom panel", Manager::nemo, {0, 0}, "standard", {{120, 58.5}, {120, 158.5}, {120.5, 358.5}}},
        {"Nemo, top panel", Manager::nemo, {0, 40}, "standard", {{120, 98.5}, {120, 198.5}, {120.5, 398.5}}},
    };
    GSettings* view = g_settings_new("org.mate.caja.icon-view");
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* name : {"Documents", "Pictures", "notes.txt"}) dir.write(std::string("Desktop/") + name, "x");
        const std::string desktop = dir.path() + "/Desktop", key = GvfsIconSource::attribute(c.manager).substr(10);
        std::vector<std::string> links;
        if (c.manager == Manager::caja) {
            dir.write("caja/desktop-metadata", "[computer]\ncaja-icon-position=64,22\n\n[home]\ncaja-icon-position=64,102\n");
            setMetadata(desktop + "/Documents", key, "64,202");
            links = {"computer", "home"};
        } else {
            setMetadata(desktop + "/Documents", key, "96,35");
            setMetadata(desktop + "/Pictures", key, "96,135");
            setMetadata(desktop + "/notes.txt", key, "96,335");
        }
        g_settings_set_string(view, "default-zoom-level", c.zoom);
        const FinderResult r = FinderIcons(std::make_shared<GvfsIconSource>(
                                               c.manager, GvfsIconSource::Options{desktop, dir.path(), 1, {c.corner}, links}))
                                   .read();
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().reason;
        ASSERT_EQ(r.value().centers.size(), c.seen.size()) << c.what;
        for (size_t i = 0; i < c.seen.size(); ++i) {
            EXPECT_NEAR(r.value().centers[i].x, c.seen[i].x, 1.5) << c.what << " #" << i;
            EXPECT_NEAR(r.value().centers[i].y, c.seen[i].y, 1.5) << c.what << " #" << i;
        }
    }
    g_settings_reset(view, "default-zoom-level");
    g_object_unref(view);

    // Nemo on two monitors: each keeps its places from its own workarea's corner, here the second's below
    // a 40-point panel.
    TempDir dir;
    dir.write("Desktop/a.txt", "x");
    setMetadata(dir.path() + "/Desktop/a.txt", "nemo-icon-position", "96,35");
    setMetadata(dir.path() + "/Desktop/a.txt", "monitor", "1");
    const FinderResult two = FinderIcons(std::make_shared<GvfsIconSource>(
                                             Manager::nemo, GvfsIconSource::Options{dir.path() + "/Desktop", dir.path(), 1,
                                                                                    {{0, 0}, {1280, 40}}, std::vector<std::string>{}}))
                                 .read();
    ASSERT_TRUE(two.ok()) << two.error().reason;
    EXPECT_EQ(two.value().centers, (std::vector<cg::Point>{{1280 + 120, 40 + 59}}));
}

// Nemo and Caja keep the positions of their own computer, home, trash and network icons in their
// desktop-metadata, a group each, as they wrote them on the real programs.
TEST(SessionBusGvfs, KeepsNemosAndCajasOwnIconsClear) {
    Desktop d;
    d.dir.write("caja/desktop-metadata",
                "[directory]\ncaja-icon-view-keep-aligned=true\n\n[home]\ncaja-icon-position=64,102\nicon-scale=1\n\n"
                "[trash]\ncaja-icon-position=64,682\n\n[computer]\ncaja-icon-position=64,22\n\n"
                "[network]\ncaja-icon-position=200,22\n\n[Data.volume]\ncaja-icon-position=300,22\n");
    d.dir.write("nemo/desktop-metadata",
                "[desktop-monitor-0]\nnemo-icon-view-auto-layout=true\n\n[computer]\nnemo-icon-position=96,5\nmonitor=0\n\n"
                "[home]\nnemo-icon-position=96,105\nmonitor=1\n\n[trash]\nnemo-icon-position=96,x\nmonitor=0\n\n"
                "[network]\nnemo-icon-position=96,305\n");
    struct Case {
        const char* name;
        Manager manager;
        std::vector<std::string> links;
        std::vector<cg::Point> centers;  // with the Desktop's own entries
    };
    const Case cases[] = {
        {"Caja's defaults", Manager::caja, {"computer", "home", "trash"},
         {{34, 34}, {34, 134}, {88, 46}, {88, 126}, {88, 706}, {524, 34}}},
        {"Caja with its network icon", Manager::caja, {"network"}, {{34, 34}, {34, 134}, {224, 46}, {524, 34}}},
        {"a group Caja never wrote", Manager::caja, {"computer", "missing"}, {{34, 34}, {34, 134}, {88, 46}, {524, 34}}},
        // Home stands on the second monitor; the trash's position is broken, the network's lacks a monitor.
        {"Nemo's icons", Manager::nemo, {"computer", "home", "trash", "network"},
         {{24, 24}, {120, 29}, {120, 329}, {324, 34}, {1984, 224}, {2040, 129}}},
    };
    for (const Case& c : cases) {
        auto source = std::make_shared<GvfsIconSource>(
            c.manager, GvfsIconSource::Options{d.path, d.dir.path(), 1, {{0, 0}, {1920, 0}}, c.links});
        const FinderResult r = FinderIcons(source).read();
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().reason;
        EXPECT_EQ(r.value().centers, c.centers) << c.name;
    }

    // Which of them each shows follows its settings: Caja's three unless switched off, Nemo's once on.
    GSettings* caja = g_settings_new("org.mate.caja.desktop");
    GSettings* nemo = g_settings_new("org.nemo.desktop");
    EXPECT_EQ(GvfsIconSource::desktopLinks(Manager::caja), (std::vector<std::string>{"computer", "home", "trash"}));
    EXPECT_EQ(GvfsIconSource::desktopLinks(Manager::nemo), std::vector<std::string>{});
    g_settings_set_boolean(caja, "home-icon-visible", false);
    g_settings_set_boolean(caja, "network-icon-visible", true);
    g_settings_set_boolean(nemo, "trash-icon-visible", true);
    g_settings_set_boolean(nemo, "computer-icon-visible", true);
    EXPECT_EQ(GvfsIconSource::desktopLinks(Manager::caja), (std::vector<std::string>{"computer", "trash", "network"}));
    EXPECT_EQ(GvfsIconSource::desktopLinks(Manager::nemo), (std::vector<std::string>{"computer", "trash"}));
    EXPECT_EQ(GvfsIconSource::desktopLinks(Manager::desktopIcons), std::vector<std::string>{});
    for (const char* key : {"home-icon-visible", "network-icon-visible"}) g_settings_reset(caja, key);
    for (const char* key : {"trash-icon-visible", "computer-icon-visible"}) g_settings_reset(nemo, key);
    g_object_unref(caja);
    g_object_unref(nemo);
}

// Nemo and Caja give each mounted volume an icon, kept in their desktop-metadata under a group named after
// it (as they wrote it for a mounted archive); the group outlives the mount.
TEST(SessionBusGvfs, KeepsMountedVolumesClear) {
    Desktop d;
    d.dir.write("caja/desktop-metadata",
                "[computer]\ncaja-icon-position=64,22\n\n[Photos.tar.gz.volume]\ncaja-icon-position=220,22\nicon-scale=1\n\n"
                "[Backup.volume]\ncaja-icon-position=400,22\n\n[Backup.volume.2]\ncaja-icon-position=400,122\n\n"
                "[a-b.volume]\ncaja-icon-position=600,22\n");
    d.dir.write("nemo/desktop-metadata", "[Photos.tar.gz.volume]\nnemo-icon-position=96,5\nmonitor=1\nicon-scale=1\n");
    using Mounts = std::vector<GvfsIconSource::Mount>;
    struct Case {
        const char* name;
        Manager manager;
        Mounts mounts;
        std::optional<bool> shown;       // the manager's volumes switch; its default where unset
        std::vector<cg::Point> centers;  // with the Desktop's own entries
    };
    const std::vector<cg::Point> cajaOwn{{34, 34}, {34, 134}, {524, 34}}, nemoOwn{{24, 24}, {324, 34}, {1984, 224}};
    const Case cases[] = {
        {"a mounted archive", Manager::caja, {{"Photos.tar.gz"}}, {}, {{34, 34}, {34, 134}, {244, 46}, {524, 34}}},
        {"no longer mounted", Manager::caja, {}, {}, cajaOwn},
        {"shadowed by another mount", Manager::caja, {{"Photos.tar.gz", true}}, {}, cajaOwn},
        {"not placed yet", Manager::caja, {{"Music"}}, {}, cajaOwn},
        {"two of one name", Manager::caja, {{"Backup"}, {"Backup"}}, {},
         {{34, 34}, {34, 134}, {424, 46}, {424, 146}, {524, 34}}},
        {"a slash in the name", Manager::caja, {{"a/b"}}, {}, {{34, 34}, {34, 134}, {524, 34}, {624, 46}}},
        {"Caja's volumes switched off", Manager::caja, {{"Photos.tar.gz"}}, false, cajaOwn},
        {"Nemo's default", Manager::nemo, {{"Photos.tar.gz"}}, {}, nemoOwn},
        {"Nemo's switched on, on monitor 1", Manager::nemo, {{"Photos.tar.gz"}}, true,
         {{24, 24}, {324, 34}, {1984, 224}, {2040, 29}}},
    };
    for (const Case& c : cases) {
        GSettings* settings = g_settings_new(c.manager == Manager::caja ? "org.mate.caja.desktop" : "org.nemo.desktop");
        if (c.shown) g_settings_set_boolean(settings, "volumes-visible", *c.shown);
        auto source = std::make_shared<GvfsIconSource>(
            c.manager, GvfsIconSource::Options{d.path, d.dir.path(), 1, {{0, 0}, {1920, 0}}, std::vector<std::string>{}, c.mounts});
        const FinderResult r = FinderIcons(source).read();
        g_settings_reset(settings, "volumes-visible");
        g_object_unref(settings);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().reason;
        EXPECT_EQ(r.value().centers, c.centers) << c.name;
    }
}

// The watch follows the session's volume monitor: an archive mounted through gvfs counts from the read
// after its notice, and no longer after it is unmounted.
TEST(SessionBusGvfs, FollowsVolumesMountedAndUnmounted) {
    TempDir dir;
    dir.write("Desktop/a.txt", "x");
    dir.write("caja/desktop-metadata", "[Photos.tar.volume]\ncaja-icon-position=220,22\n");
    dir.write("files/inside.txt", "x");
    g_autofree char* archive = g_uri_escape_string(uriOf(dir.path() + "/Photos.tar").c_str(), nullptr, FALSE);
    auto run = [](const std::string& command) {
        int status = -1;
        return g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) && status == 0;
    };
    ASSERT_TRUE(run("tar cf '" + dir.path() + "/Photos.tar' -C '" + dir.path() + "/files' inside.txt"));

    auto source = std::make_shared<GvfsIconSource>(
        Manager::caja, GvfsIconSource::Options{dir.path() + "/Desktop", dir.path(), 1, {{0, 0}}, std::vector<std::string>{}});
    int changes = 0, mountNotices = 0;
    auto watch = source->watch([&] { ++changes; });
    // The metadata daemon happens to announce something as an archive comes and goes too: the volume
    // monitor's own notices are counted apart.
    GioWatch monitor([&] { ++mountNotices; });
    ASSERT_TRUE(monitor.mounts());
    auto noticed = [&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!(changes && mountNotices) && std::chrono::steady_clock::now() < end)
            g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
        const bool seen = changes && mountNotices;
        changes = mountNotices = 0;
        return seen;
    };
    auto centers = [&] {
        const FinderResult r = FinderIcons(source).read();
        return r.ok() ? r.value().centers : std::vector<cg::Point>{};
    };
    EXPECT_EQ(centers(), std::vector<cg::Point>{});

    ASSERT_TRUE(run(std::string("gio mount archive://") + archive)) << "is gvfsd-archive there?";
    ASSERT_TRUE(noticed()) << "no notice of the mount";
    EXPECT_EQ(centers(), (std::vector<cg::Point>{{244, 46}}));
    ASSERT_TRUE(run("gio mount --unmount-scheme archive"));
    ASSERT_TRUE(noticed()) << "no notice of the unmount";
    EXPECT_EQ(centers(), std::vector<cg::Point>{});
}

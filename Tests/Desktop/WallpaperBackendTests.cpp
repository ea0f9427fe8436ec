// Wallpapers of the desktops that keep their own, on a private session bus: Xfce through a real
// xfconfd, Plasma through a stand-in shell that runs our scripts in node against a model of its
// scripting interface, PCManFM through its command line; and the shell choosing Xfce's for
// xfdesktop. The user's setting must come back, also after a run that never restored it.

#include "DesktopTestSupport.h"
#include "FakeBusService.h"

#include "DesktopShell/DesktopShell.h"
#include "DesktopShell/MainLoop.h"
#include "DesktopShell/PcmanfmWallpaper.h"
#include "DesktopShell/PlasmaWallpaper.h"
#include "DesktopShell/StillWallpaper.h"
#include "DesktopShell/XfceWallpaper.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string dir(const std::string& name) {
    const char* out = std::getenv("XDG_STATE_HOME");
    const std::string d = std::string(out ? out : "/tmp") + "/wallpaper-backends/" + name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

cg::ImageRef still() { return cg::Image::fromARGB32(4, 2, std::vector<uint32_t>(8, 0xFF204080u)); }

std::string slurp(const std::string& file) {
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    return s.str();
}

// What a command printed; nothing when it failed.
std::optional<std::string> sh(const std::string& command) {
    gchar* out = nullptr;
    gint status = 0;
    const bool ran = g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr) &&
                     g_spawn_check_wait_status(status, nullptr);
    std::optional<std::string> s = ran ? std::optional<std::string>(out ? out : "") : std::nullopt;
    g_free(out);
    return s;
}

// The user's side of xfconf: its own command-line client.
std::map<std::string, std::string> backdrop() {
    std::map<std::string, std::string> out;
    std::istringstream in(sh("xfconf-query -c xfce4-desktop -p /backdrop -lv").value_or(""));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("/", 0) == 0)
            out[line.substr(0, line.find(' '))] = line.substr(line.find_first_not_of(' ', line.find(' ')));
    return out;
}

void setXfconf(const std::string& monitorProperty, const char* type, const std::string& value) {
    sh("xfconf-query -c xfce4-desktop -n -p /backdrop/screen0/monitor" + monitorProperty + " -t " + type + " -s '" +
       value + "'");
}

// Plasma's scripting interface as far as wallpapers go, with its screen 0 right of screen 1; the
// desktops live in a JSON file between scripts.
constexpr const char* kPlasmaModel = R"(const fs = require("fs"), file = process.argv[2];
const state = JSON.parse(fs.readFileSync(file, "utf8"));
let printed = "";
function print(s) { printed += s; }
function screenGeometry(i) { return [{x: 2048, y: 0}, {x: 0, y: 0}][i]; }
function desktops() {
  return state.map(c => ({
    get id() { return c.id; }, get screen() { return c.screen; },
    get wallpaperPlugin() { return c.plugin; }, set wallpaperPlugin(p) { c.plugin = p; },
    currentConfigGroup: [],
    readConfig(k) { const g = c.config[this.currentConfigGroup.join("/")] || {}; return k in g ? g[k] : ""; },
    writeConfig(k, v) { const n = this.currentConfigGroup.join("/"); (c.config[n] = c.config[n] || {})[k] = v; },
  }));
}
)";

struct FakePlasma {
    std::string state, script;
    std::atomic<bool> locked = false;
    desktoptest::FakeBusService service;

    FakePlasma(const std::string& d, const Json& desktops)
        : state(d + "/plasma.json"),
          script(d + "/script.js"),
          service(PlasmaWallpaper::kService, "/PlasmaShell",
                  R"(<node><interface name="org.kde.PlasmaShell"><method name="evaluateScript">
                     <arg type="s" direction="in"/><arg type="s" direction="out"/></method></interface></node>)",
                  [this](const std::string&, GVariant* args) { return evaluate(args); }) {
        std::ofstream(state) << desktops.dump();
    }
    GVariant* evaluate(GVariant* args) {
        if (locked) return nullptr;  // locked widgets refuse every script
        const gchar* body = nullptr;
        g_variant_get(args, "(&s)", &body);
        std::ofstream(script) << kPlasmaModel << body
                              << "\nfs.writeFileSync(file, JSON.stringify(state));\nprocess.stdout.write(printed);\n";
        const auto printed = sh("node " + script + " " + state);
        return printed ? g_variant_new("(s)", printed->c_str()) : nullptr;
    }
    Json desktops() const { return Json::parse(slurp(state)); }
};

Json desktop(int id, int screen, const char* plugin, const char* image) {
    const Json config = {{"Wallpaper/org.kde.image/General", {{"Image", image}}}};
    return {{"id", id}, {"screen", screen}, {"plugin", plugin}, {"config", config}};
}

}  // namespace

TEST(XfceWallpaper, EachMonitorAndWorkspaceGetsItsStillAndTheUsersComesBack) {
    const std::string state = dir("xfce"), pictures = state + "/pictures", kept = state + "/wallpaper-xfconf.ini";
    fs::remove_all(std::string(g_get_user_config_dir()) + "/xfce4");  // xfconfd's store, before it starts
    // Defaults in the old layout, without workspaces (Debian ships some), which xfdesktop no longer reads:
    // they stay untouched and do not stand for a monitor.
    setXfconf("0/last-image", "string", "/usr/share/images/old.png");
    const auto system = backdrop();
    // A first start with no backdrop of this monitor yet: created for it, and removed again.
    auto w = XfceWallpaper::make(state, pictures);
    ASSERT_TRUE(w) << "no xfconfd on the session bus";
    ASSERT_TRUE(w->show({{"HDMI-1", still()}}));
    EXPECT_EQ(backdrop()["/backdrop/screen0/monitorHDMI-1/workspace0/image-style"], "3");
    for (const auto& [property, value] : system) EXPECT_EQ(backdrop()[property], value) << property;
    w->restore();
    EXPECT_EQ(backdrop(), system);

    // Two monitors, two workspaces on one, a style that shows no picture.
    setXfconf("HDMI-1/workspace0/last-image", "string", "/home/u/a b.jpg");
    setXfconf("HDMI-1/workspace0/image-style", "int", "5");
    setXfconf("HDMI-1/workspace1/last-image", "string", "/home/u/b.jpg");
    setXfconf("DP-2/workspace0/last-image", "string", "/home/u/c.jpg");
    setXfconf("DP-2/workspace0/image-style", "int", "0");
    const auto user = backdrop();
    ASSERT_EQ(user.size(), system.size() + 5);
    g_usleep(gulong(XfceWallpaper::kLoadSeconds * 1e6));  // the user's picture is loading meanwhile
    ASSERT_TRUE(w->show({{"DP-2", still()}, {"HDMI-1", still()}}));
    auto shown = backdrop();
    const std::string dp = pictures + "/desktop-still-DP-2-1.png", hdmi = pictures + "/desktop-still-HDMI-1-0.png";
    for (const auto& [property, expected] : std::map<std::string, std::string>{{"HDMI-1/workspace0/last-image", hdmi},
                                                                               {"HDMI-1/workspace1/last-image", hdmi},
                                                                               {"DP-2/workspace0/last-image", dp},
                                                                               {"HDMI-1/workspace0/image-style", "5"},
                                                                               {"HDMI-1/workspace1/image-style", "3"},
                                                                               {"DP-2/workspace0/image-style", "3"}})
        EXPECT_EQ(shown["/backdrop/screen0/monitor" + property], expected) << property;
    EXPECT_TRUE(cg::Image::readPNG(dp));
    w->restore();
    EXPECT_EQ(backdrop(), user);
    EXPECT_FALSE(fs::exists(kept));

    // A run that died with ours set: the next start puts the user's back.
    g_usleep(gulong(XfceWallpaper::kLoadSeconds * 1e6));
    ASSERT_TRUE(w->show({{"DP-2", still()}}));
    const std::string left = slurp(kept);
    w.reset();
    setXfconf("DP-2/workspace0/last-image", "string", dp);
    std::ofstream(kept) << left;
    ASSERT_TRUE(XfceWallpaper::make(state, pictures));
    EXPECT_EQ(backdrop(), user);
}

// A run under Xfce that died with ours set, then a start where xfdesktop is not the icon manager (only
// the leftovers are looked for): the user's comes back all the same.
TEST(XfceLeftovers, ComeBackWhenAnotherManagerStartsNext) {
    const std::string state = dir("xfce-left"), pictures = state + "/pictures", kept = state + "/wallpaper-xfconf.ini";
    fs::remove_all(std::string(g_get_user_config_dir()) + "/xfce4");
    setXfconf("HDMI-1/workspace0/last-image", "string", "/home/u/mine.jpg");
    const auto user = backdrop();
    auto w = XfceWallpaper::make(state, pictures);
    ASSERT_TRUE(w) << "no xfconfd on the session bus";
    ASSERT_TRUE(w->show({{"HDMI-1", still()}}));
    const std::string ours = backdrop()["/backdrop/screen0/monitorHDMI-1/workspace0/last-image"];
    const std::string left = slurp(kept);
    w.reset();
    // As the dead run left it.
    setXfconf("HDMI-1/workspace0/last-image", "string", ours);
    std::ofstream(kept) << left;
    ASSERT_NE(backdrop(), user);
    Wallpaper::restoreLeftovers(state, pictures);
    EXPECT_EQ(backdrop(), user);
    EXPECT_FALSE(fs::exists(kept));
}

// xfdesktop loads a picture asynchronously and may crash, or draw the older one last, when the picture
// changes during that load: one change per load time at most (the latest still wins), and a style going
// back to none before the picture, so the user's picture is not loaded only to be cancelled.
TEST(XfceWallpaper, OneChangePerLoadAndStylesGoBackFirst) {
    const std::string state = dir("xfce-load"), pictures = state + "/pictures";
    fs::remove_all(std::string(g_get_user_config_dir()) + "/xfce4");
    setXfconf("DP-2/workspace0/last-image", "string", "/home/u/c.jpg");
    setXfconf("DP-2/workspace0/image-style", "int", "0");
    const auto user = backdrop();
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    std::vector<std::string> changed;  // the properties xfconfd announced, in order
    const guint id = g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.xfce.Xfconf", "PropertyChanged", "/org/xfce/Xfconf", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer out) {
            const gchar* property = nullptr;
            g_variant_get(args, "(&s&sv)", nullptr, &property, nullptr);
            if (std::string(property).find("/monitorDP-2/") != std::string::npos)
                static_cast<std::vector<std::string>*>(out)->push_back(fs::path(property).filename());
        },
        &changed, nullptr);
    auto pump = [&](double seconds) {
        const gint64 until = g_get_monotonic_time() + gint64(seconds * 1e6);
        while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    };
    const std::string image = "/backdrop/screen0/monitorDP-2/workspace0/last-image";
    auto w = XfceWallpaper::make(state, pictures);
    ASSERT_TRUE(w);
    pump(0.2);
    changed.clear();
    ASSERT_TRUE(w->show({{"DP-2", still()}}));
    pump(0.2);
    EXPECT_EQ(changed, (std::vector<std::string>{"last-image", "image-style"}));
    const std::string first = backdrop()[image];
    auto other = cg::Image::fromARGB32(4, 2, std::vector<uint32_t>(8, 0xFF806040u));
    EXPECT_TRUE(w->show({{"DP-2", still()}}));
    EXPECT_TRUE(w->show({{"DP-2", other}}));
    pump(0.3);
    EXPECT_EQ(backdrop()[image], first) << "changed again during the load";
    pump(XfceWallpaper::kLoadSeconds);
    EXPECT_EQ(changed.size(), 3u);
    ASSERT_NE(backdrop()[image], first);
    auto latest = cg::Image::readPNG(backdrop()[image]);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->pixel(0, 0), 0xFF806040u);
    changed.clear();
    w->restore();
    pump(0.2);
    EXPECT_EQ(changed, (std::vector<std::string>{"image-style", "last-image"}));
    EXPECT_EQ(backdrop(), user);
    g_dbus_connection_signal_unsubscribe(bus, id);
    g_object_unref(bus);
}

// A picture the user sets on one monitor and workspace through xfconf while ours show: that one stays, the
// others get the user's earlier pictures back, the listener hears of it once, no still is set again, and
// quitting keeps the user's pick.
TEST(XfceWallpaper, APictureTheUserSetsStaysAndIsKeptOnQuit) {
    const std::string state = dir("xfce-user"), pictures = state + "/pictures";
    fs::remove_all(std::string(g_get_user_config_dir()) + "/xfce4");
    setXfconf("DP-2/workspace0/last-image", "string", "/home/u/c.jpg");
    setXfconf("DP-2/workspace1/last-image", "string", "/home/u/d.jpg");
    auto w = XfceWallpaper::make(state, pictures);
    ASSERT_TRUE(w);
    std::vector<std::string> chosen;
    w->onUserChoice([&](const std::string& picture) { chosen.push_back(picture); });
    const auto pump = [](double seconds) {
        const gint64 until = g_get_monotonic_time() + gint64(seconds * 1e6);
        while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    };
    ASSERT_TRUE(w->show({{"DP-2", still()}}));
    pump(0.3);  // our own changes, announced, are not the user's
    ASSERT_TRUE(chosen.empty());
    ASSERT_FALSE(w->yielded());

    setXfconf("DP-2/workspace0/last-image", "string", "/home/u/mine.jpg");
    pump(0.5);
    EXPECT_EQ(chosen, std::vector<std::string>{"/home/u/mine.jpg"});
    EXPECT_TRUE(w->yielded());
    EXPECT_FALSE(w->active());
    auto now = backdrop();
    EXPECT_EQ(now["/backdrop/screen0/monitorDP-2/workspace0/last-image"], "/home/u/mine.jpg");
    EXPECT_EQ(now["/backdrop/screen0/monitorDP-2/workspace1/last-image"], "/home/u/d.jpg");
    g_usleep(gulong(XfceWallpaper::kLoadSeconds * 1e6));
    EXPECT_FALSE(w->show({{"DP-2", still()}}));
    w.reset();
    EXPECT_EQ(backdrop(), now);
    EXPECT_FALSE(fs::exists(state + "/wallpaper-xfconf.ini"));
}

TEST(PlasmaWallpaper, EveryDesktopGetsItsScreensStillAndTheUsersComesBack) {
    const std::string d = dir("plasma"), pictures = d + "/pictures", kept = d + "/wallpaper-plasma.ini";
    EXPECT_FALSE(PlasmaWallpaper::make(d, pictures));  // no shell on the bus
    const Json user = {desktop(1, 0, "org.kde.image", "file:///home/u/a \"b\".jpg"), desktop(2, 1, "org.kde.color", ""),
                       desktop(7, -1, "org.kde.image", "file:///x.png")};
    FakePlasma plasma(d, user);
    ASSERT_TRUE(plasma.service.ok());
    auto w = PlasmaWallpaper::make(d, pictures);
    ASSERT_TRUE(w);
    plasma.locked = true;
    EXPECT_FALSE(w->show({{"", still()}}));
    EXPECT_FALSE(w->active());
    EXPECT_FALSE(fs::exists(kept));
    plasma.locked = false;

    // Each screen the still of the monitor at its place; a desktop of no screen the first.
    ASSERT_TRUE(w->show({{"", still(), 0, 0}, {"", still(), 2048, 0}}));
    const Json shown = plasma.desktops();
    for (const auto& [i, picture] : std::map<size_t, std::string>{{0, "1-"}, {1, "0-"}, {2, "0-"}}) {
        EXPECT_EQ(shown[i]["plugin"], "org.kde.image") << i;
        const std::string image = shown[i]["config"]["Wallpaper/org.kde.image/General"]["Image"];
        EXPECT_EQ(image.rfind("file://" + pictures + "/desktop-still-" + picture, 0), 0u) << image;
    }
    w->restore();
    EXPECT_EQ(plasma.desktops(), user);

    // Left saved by a run that died: given back on the next start.
    ASSERT_TRUE(w->show({{"", still()}}));
    const std::string left = slurp(kept);
    w.reset();
    std::ofstream(plasma.state) << shown.dump();
    std::ofstream(kept) << left;
    ASSERT_TRUE(PlasmaWallpaper::make(d, pictures));
    EXPECT_EQ(plasma.desktops(), user);
    EXPECT_FALSE(fs::exists(kept));
}

// Our plugin shows on every desktop, the settings of the user's plugins untouched; at the restore each
// desktop still showing ours gets its own plugin back, and one the user changed meanwhile keeps the user's.
TEST(PlasmaWallpaper, ThePluginGoesBackOnlyWhereOursStillShows) {
    const std::string d = dir("plasma-plugin"), pictures = d + "/pictures";
    const Json user = {desktop(1, 0, "org.kde.image", "file:///home/u/a.jpg"), desktop(2, 1, "org.kde.color", "")};
    FakePlasma plasma(d, user);
    ASSERT_TRUE(plasma.service.ok());
    auto w = PlasmaWallpaper::make(d, pictures);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->showPlugin(PlasmaWallpaper::kLivePlugin));
    Json shown = plasma.desktops();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(shown[i]["plugin"], PlasmaWallpaper::kLivePlugin) << i;
        // Written as a key too, so that the shell writes it out at once.
        EXPECT_EQ(shown[i]["config"][""]["wallpaperplugin"], PlasmaWallpaper::kLivePlugin) << i;
        EXPECT_EQ(shown[i]["config"]["Wallpaper/org.kde.image/General"], user[i]["config"]["Wallpaper/org.kde.image/General"]);
    }
    shown[1]["plugin"] = "org.kde.potd";  // the user picks another wallpaper for the second screen
    std::ofstream(plasma.state) << shown.dump();
    w->restore();
    const Json back = plasma.desktops();
    EXPECT_EQ(back[0]["plugin"], "org.kde.image");
    EXPECT_EQ(back[0]["config"][""]["wallpaperplugin"], "org.kde.image");
    EXPECT_EQ(back[0]["config"]["Wallpaper/org.kde.image/General"], user[0]["config"]["Wallpaper/org.kde.image/General"]);
    EXPECT_EQ(back[1]["plugin"], "org.kde.potd");
    EXPECT_FALSE(w->active());
}

// A picture the user sets on one desktop in Plasma's own dialog while ours show (the shell saves its desktops):
// that one stays, the other desktop gets the user's earlier picture back, no still is set again, and quitting
// changes nothing more.
TEST(PlasmaWallpaper, APictureTheUserSetsOnOneDesktopStaysAndIsKeptOnQuit) {
    const std::string d = dir("plasma-user"), pictures = d + "/pictures", file = PlasmaWallpaper::appletsFile();
    fs::create_directories(fs::path(file).parent_path());  // the shell's folder, even in a fresh test tree
    const Json user = {desktop(1, 0, "org.kde.image", "file:///home/u/a.jpg"),
                       desktop(2, 1, "org.kde.image", "file:///home/u/b.jpg")};
    FakePlasma plasma(d, user);
    ASSERT_TRUE(plasma.service.ok());
    auto w = PlasmaWallpaper::make(d, pictures);
    ASSERT_TRUE(w);
    std::vector<std::string> chosen;
    w->onUserChoice([&](const std::string& picture) { chosen.push_back(picture); });
    const auto pump = [](double seconds) {
        const gint64 until = g_get_monotonic_time() + gint64(seconds * 1e6);
        while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    };
    const auto image = [](const Json& desktop) -> std::string {
        return desktop["config"]["Wallpaper/org.kde.image/General"]["Image"];
    };
    const auto save = [&](const Json& desktops) {  // as the shell writes its file
        std::ofstream(file + ".new") << "[Containments][1][Wallpaper][org.kde.image][General]\nImage=" << image(desktops[0])
                                     << "\n\n[Containments][2][Wallpaper][org.kde.image][General]\nImage="
                                     << image(desktops[1]) << "\n";
        fs::rename(file + ".new", file);
    };
    ASSERT_TRUE(w->show({{"", still()}}));
    save(plasma.desktops());
    pump(0.5);  // ours, saved by the shell, is not the user's pick
    ASSERT_TRUE(chosen.empty());

    Json picked = plasma.desktops();
    picked[0]["config"]["Wallpaper/org.kde.image/General"]["Image"] = "file:///home/u/mine.jpg";
    std::ofstream(plasma.state) << picked.dump();
    save(picked);
    pump(1);
    EXPECT_EQ(chosen, std::vector<std::string>{"file:///home/u/mine.jpg"});
    EXPECT_TRUE(w->yielded());
    EXPECT_EQ(image(plasma.desktops()[0]), "file:///home/u/mine.jpg");
    EXPECT_EQ(plasma.desktops()[1], user[1]);
    EXPECT_FALSE(w->show({{"", still()}}));
    w.reset();
    EXPECT_EQ(image(plasma.desktops()[0]), "file:///home/u/mine.jpg");
    EXPECT_FALSE(fs::exists(d + "/wallpaper-plasma.ini"));
    fs::remove(file);
}

// A shell that ended with the display (a logout without a session manager) cannot run the restoring script:
// its file, which it reads its desktops from at the next start, gets the user's wallpaper back, after
// whatever it wrote of ours as it quit.
TEST(PlasmaWallpaper, AShellThatEndedGetsTheUsersWallpaperBackInItsFile) {
    const std::string d = dir("plasma-gone"), pictures = d + "/pictures", kept = d + "/wallpaper-plasma.ini";
    const std::string file = PlasmaWallpaper::appletsFile();
    fs::create_directories(fs::path(file).parent_path());
    const Json user = {desktop(1, 0, "org.kde.image", "file:///home/u/a.jpg"), desktop(2, 1, "org.kde.color", ""),
                       desktop(7, -1, "org.kde.image", "file:///x.png")};
    auto plasma = std::make_unique<FakePlasma>(d, user);
    ASSERT_TRUE(plasma->service.ok());
    auto w = PlasmaWallpaper::make(d, pictures);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->show({{"", still()}}));
    const std::string ours = plasma->desktops()[0]["config"]["Wallpaper/org.kde.image/General"]["Image"];
    // What the shell wrote as it quit: our still for desktops 1 and 2, nothing yet of desktop 7.
    const std::string other = "[Containments][1][Applets][3]\nimmutability=1\n";
    std::ofstream(file) << "[Containments][1]\nactivityId=a\nwallpaperplugin=org.kde.image\n\n"
                        << "[Containments][1][Wallpaper][org.kde.image][General]\nImage=" << ours
                        << "\nSlidePaths=/usr/share/wallpapers/\n\n" << other << "\n[Containments][2]\nwallpaperplugin=org.kde.image\n\n"
                        << "[Containments][2][Wallpaper][org.kde.image][General]\nImage=" << ours << "\n";
    plasma.reset();
    w->managerGone();
    w->restore();
    EXPECT_FALSE(w->active());
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(slurp(file), "[Containments][1]\nactivityId=a\nwallpaperplugin=org.kde.image\n\n"
                           "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file:///home/u/a.jpg\n"
                           "SlidePaths=/usr/share/wallpapers/\n\n" + other +
                           "\n[Containments][2]\nwallpaperplugin=org.kde.color\n\n"
                           "[Containments][2][Wallpaper][org.kde.image][General]\n\n"
                           "[Containments][7]\nwallpaperplugin=org.kde.image\n\n"
                           "[Containments][7][Wallpaper][org.kde.image][General]\nImage=file:///x.png\n");
    fs::remove(file);
}

// A wallpaper plugin (or a picture, which brings the picture plugin back) the user picks on one desktop over ours:
// it is theirs once the shell saved ours there; the other desktop gets its own plugin back, a shell gone by the
// quit has its file put right only where ours still shows, and the user's pick stays.
TEST(PlasmaWallpaper, APluginTheUserPicksOverOursStaysAndIsKeptOnQuit) {
    const std::string file = PlasmaWallpaper::appletsFile();
    fs::create_directories(fs::path(file).parent_path());
    const auto saved = [&](const std::string& one, const std::string& two, const std::string& image) {
        std::ofstream(file + ".new") << "[Containments][1]\nwallpaperplugin=" << one << "\n\n"
                                     << "[Containments][1][Wallpaper][org.kde.image][General]\nImage=" << image
                                     << "\n\n[Containments][2]\nwallpaperplugin=" << two << "\n";
        fs::rename(file + ".new", file);
    };
    std::vector<std::string> chosen;
    // Until the program is told, or the time is up.
    const auto pump = [&](double seconds) {
        const gint64 until = g_get_monotonic_time() + gint64(seconds * 1e6);
        while (chosen.empty() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    };
    struct Case {
        const char* name;
        const char* picked;  // desktop 1's plugin, as the user leaves it
        const char* written;  // as the shell's file names it
        const char* image;
        const char* chosen;  // what the program is told
    };
    const Case cases[] = {
        {"plugin", "org.kde.potd", "org.kde.potd", "file:///home/u/a.jpg", "org.kde.potd"},
        {"picture", "org.kde.image", "org.kde.image", "file:///home/u/new.jpg", "file:///home/u/new.jpg"},
        // The shell writes a new picture at once, the plugin that shows it some time later.
        {"picture-first", "org.kde.image", PlasmaWallpaper::kLivePlugin, "file:///home/u/new.jpg", "file:///home/u/new.jpg"}};
    for (const Case& c : cases) {
        const std::string d = dir(std::string("plasma-pick-") + c.name), pictures = d + "/pictures";
        const Json user = {desktop(1, 0, "org.kde.image", "file:///home/u/a.jpg"), desktop(2, 1, "org.kde.color", "")};
        auto plasma = std::make_unique<FakePlasma>(d, user);
        ASSERT_TRUE(plasma->service.ok());
        saved("org.kde.image", "org.kde.color", "file:///home/u/a.jpg");
        auto w = PlasmaWallpaper::make(d, pictures);
        ASSERT_TRUE(w);
        chosen.clear();
        w->onUserChoice([&](const std::string& picture) { chosen.push_back(picture); });
        ASSERT_TRUE(w->showPlugin(PlasmaWallpaper::kLivePlugin));
        pump(0.3);  // the file still names the user's own plugins: the shell has not saved ours yet
        ASSERT_TRUE(chosen.empty()) << c.name;
        saved(PlasmaWallpaper::kLivePlugin, PlasmaWallpaper::kLivePlugin, "file:///home/u/a.jpg");
        pump(0.3);
        ASSERT_TRUE(chosen.empty()) << c.name;

        Json picked = plasma->desktops();
        picked[0]["plugin"] = c.picked;
        std::ofstream(plasma->state) << picked.dump();
        saved(c.written, PlasmaWallpaper::kLivePlugin, c.image);
        pump(3);
        EXPECT_EQ(chosen, std::vector<std::string>{c.chosen}) << c.name;
        EXPECT_TRUE(w->yielded()) << c.name;
        EXPECT_EQ(plasma->desktops()[0]["plugin"], c.picked) << c.name;
        EXPECT_EQ(plasma->desktops()[1]["plugin"], "org.kde.color") << c.name;
        EXPECT_FALSE(w->active()) << c.name;
        EXPECT_FALSE(fs::exists(d + "/wallpaper-plasma.ini")) << c.name;
        w.reset();
        EXPECT_EQ(plasma->desktops()[0]["plugin"], c.picked) << c.name;
    }

    // The shell gone before the quit: its file gets the user's plugin back where ours shows, not over a pick.
    const std::string d = dir("plasma-pick-gone"), pictures = d + "/pictures";
    auto plasma = std::make_unique<FakePlasma>(
        d, Json{desktop(1, 0, "org.kde.image", "file:///home/u/a.jpg"), desktop(2, 1, "org.kde.color", "")});
    ASSERT_TRUE(plasma->service.ok());
    auto w = PlasmaWallpaper::make(d, pictures);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->showPlugin(PlasmaWallpaper::kLivePlugin));
    saved(PlasmaWallpaper::kLivePlugin, "org.kde.potd", "file:///home/u/a.jpg");
    plasma.reset();
    w->restore();
    EXPECT_FALSE(w->active());
    EXPECT_EQ(PlasmaWallpaper::keyIn(slurp(file), "[Containments][1]", "wallpaperplugin"), "org.kde.image");
    EXPECT_EQ(PlasmaWallpaper::keyIn(slurp(file), "[Containments][2]", "wallpaperplugin"), "org.kde.potd");
    EXPECT_EQ(PlasmaWallpaper::keyIn(slurp(file), "[Containments][1][Wallpaper][org.kde.image][General]", "Image"),
              "file:///home/u/a.jpg");
    fs::remove(file);
}

// Plasma loads our plugin only with both halves where it looks: the package and the QML module.
TEST(PlasmaWallpaper, InstalledOnlyWithItsPackageAndItsModule) {
    const std::string d = dir("plasma-installed");
    const std::string package = d + "/share/plasma/wallpapers/" + PlasmaWallpaper::kLivePlugin;
    const std::string module = d + "/qml/app/vistamere/live";
    struct Case {
        std::vector<std::string> files;  // under d
        bool installed;
    };
    const std::string meta = package.substr(d.size()) + "/metadata.json", ui = package.substr(d.size()) + "/contents/ui/main.qml";
    const std::string qmldir = module.substr(d.size()) + "/qmldir";
    const Case cases[] = {{{meta, ui, qmldir}, true},
                          {{meta, ui}, false},
                          {{qmldir}, false},
                          {{meta, qmldir}, false},
                          {{"/share/plasma/wallpapers/org.kde.image/metadata.json", ui, qmldir}, false}};
    for (const Case& c : cases) {
        fs::remove_all(d);
        for (const std::string& f : c.files) {
            fs::create_directories(fs::path(d + f).parent_path());
            std::ofstream(d + f) << "x";
        }
        // The package in the second data folder, the module in the second import folder.
        EXPECT_EQ(PlasmaWallpaper::installed({d + "/none", d + "/share"}, {"", d + "/qml"}), c.installed) << c.files.size();
    }
}

// The program's command line, run with no instance of it, becomes one and never returns: it must not
// hold the main loop.
TEST(PcmanfmWallpaper, ACommandThatDoesNotReturnIsEnded) {
    struct Case {
        std::vector<std::string> command;
        bool ok;
    };
    const Case cases[] = {{{"true"}, true}, {{"false"}, false}, {{"no-such-program-anywhere"}, false},
                          {{"sleep", "30"}, false}, {{"sh", "-c", "trap '' TERM; sleep 30"}, false}};
    for (const Case& c : cases) {
        const gint64 start = g_get_monotonic_time();
        EXPECT_EQ(PcmanfmWallpaper::runCommand(c.command, 300), c.ok) << c.command.back();
        EXPECT_LT(g_get_monotonic_time() - start, 10'000'000) << c.command.back();
    }
}

TEST(PcmanfmWallpaper, SetsThroughTheProgramAndGivesTheProfilesSettingBack) {
    const std::string config = g_get_user_config_dir();
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* file;  // under the configuration directory; empty for none
        const char* contents;
        std::vector<std::string> restored;  // the restoring command; empty when nothing may change
    };
    const std::vector<Case> cases{
        {"pcmanfm",
         {"pcmanfm", "--desktop", "--profile", "LXDE"},
         "pcmanfm/LXDE/desktop-items-0.conf",
         "[*]\nwallpaper_mode=crop\nwallpaper=/home/u/p.jpg\n",
         {"pcmanfm", "--set-wallpaper=/home/u/p.jpg", "--wallpaper-mode=crop"}},
        // A colour only: no picture to give back, just the mode.
        {"pcmanfm",
         {"pcmanfm"},
         "pcmanfm/default/desktop-items-0.conf",
         "[*]\nwallpaper_mode=color\n",
         {"pcmanfm", "--wallpaper-mode=color"}},
        // A profile that cannot be read (the profile may not climb out of its folder): left alone.
        {"pcmanfm-qt", {"pcmanfm-qt", "--profile=../../etc"}, "pcmanfm-qt/default/settings.conf", "not a key file\n", {}},
    };
    for (const Case& c : cases) {
        const std::string d = dir("pcmanfm-" + std::to_string(&c - cases.data())), pictures = d + "/pictures";
        fs::remove_all(config + "/" + c.program);
        if (*c.file) {
            fs::create_directories(fs::path(config + "/" + c.file).parent_path());
            std::ofstream(config + "/" + c.file) << c.contents;
        }
        std::vector<std::vector<std::string>> ran;
        bool works = true;
        auto run = [&](const std::vector<std::string>& command) { return ran.push_back(command), works; };
        auto w = PcmanfmWallpaper::make(c.program, c.arguments, d, pictures, run);
        ASSERT_TRUE(w);
        ASSERT_EQ(w->show({{"", still()}}), !c.restored.empty()) << c.program;
        if (c.restored.empty()) {
            EXPECT_TRUE(ran.empty());
            continue;
        }
        EXPECT_EQ(ran.at(0),
                  (std::vector<std::string>{c.program, "--set-wallpaper=" + pictures + "/desktop-still-1.png",
                                            "--wallpaper-mode=stretch"}));
        // The program fails to restore: the setting stays kept, and the next start gives it back.
        works = false;
        w.reset();
        works = true;
        ASSERT_TRUE(PcmanfmWallpaper::make(c.program, c.arguments, d, pictures, run));
        ASSERT_EQ(ran.size(), 3u);
        EXPECT_EQ(ran[1], c.restored);
        EXPECT_EQ(ran[2], c.restored);
        EXPECT_FALSE(fs::exists(d + "/wallpaper-" + c.program + ".ini"));
    }
}

TEST(PcmanfmWallpaper, QuittingLeavesTheProfileAsItWasAndRemovesTheStills) {
    const std::string config = g_get_user_config_dir();
    const std::string file = config + "/pcmanfm/default/desktop-items-0.conf";
    // As PCManFM writes its profile: the group "*" with what it was told, and it never forgets a picture.
    auto pcmanfm = [&](const std::vector<std::string>& command) {
        GKeyFile* kf = g_key_file_new();
        g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr);
        for (const std::string& a : command) {
            if (a.rfind("--set-wallpaper=", 0) == 0) g_key_file_set_string(kf, "*", "wallpaper", a.substr(16).c_str());
            if (a.rfind("--wallpaper-mode=", 0) == 0)
                g_key_file_set_string(kf, "*", "wallpaper_mode", a.substr(17).c_str());
        }
        const bool saved = g_key_file_save_to_file(kf, file.c_str(), nullptr);
        g_key_file_free(kf);
        return saved;
    };
    struct Case {
        const char* before;
        bool crash;  // the run dies with the still shown; the next start gives the profile back
        // PCManFM quits first (1), or its desktop goes while it is still ending (2): its command line would
        // only start it again.
        int gone = 0;
    };
    const std::vector<Case> cases{
        {"[*]\nwallpaper_mode=color\nwallpaper_common=1\nshow_trash=1\n\n[alpha]\nx=442\ny=269\n", false},
        {"[*]\nwallpaper_mode=color\nwallpaper_common=1\n", true},
        {"[*]\nwallpaper_mode=crop\nwallpaper=/home/u/p.jpg\n", false},
        {"[*]\nwallpaper_mode=crop\nwallpaper=/home/u/p.jpg\nshow_trash=0\n", false, 1},
        {"[*]\nwallpaper_mode=color\nshow_trash=0\n", false, 2},
    };
    for (const Case& c : cases) {
        const std::string d = dir("pcmanfm-quit-" + std::to_string(&c - cases.data())), pictures = d + "/pictures";
        fs::remove_all(config + "/pcmanfm");
        fs::create_directories(config + "/pcmanfm/default");
        std::ofstream(file) << c.before;
        bool up = true;
        int commands = 0;
        auto counted = [&](const std::vector<std::string>& command) { return ++commands, pcmanfm(command); };
        auto w = PcmanfmWallpaper::make("pcmanfm", {"pcmanfm", "--desktop"}, d, pictures, counted, [&] { return up; });
        ASSERT_TRUE(w->show({{"", still()}}));
        ASSERT_NE(slurp(file).find("wallpaper=" + pictures + "/desktop-still-"), std::string::npos);
        if (c.gone) {
            up = c.gone == 2;
            if (c.gone == 2) w->managerGone();
            commands = 0;
            w->restore();
            EXPECT_EQ(commands, 0);
            EXPECT_FALSE(w->active());
        } else if (c.crash) {
            const std::string kept = slurp(d + "/wallpaper-pcmanfm.ini");
            w.reset();
            std::ofstream(d + "/wallpaper-pcmanfm.ini") << kept;
            ASSERT_TRUE(cg::Image::fromARGB32(1, 1, {0xFF000000u})->writePNG(pictures + "/desktop-still-0.png"));
            pcmanfm(std::vector<std::string>{"pcmanfm", "--set-wallpaper=" + pictures + "/desktop-still-0.png",
                                             "--wallpaper-mode=stretch"});
            w = PcmanfmWallpaper::make("pcmanfm", {"pcmanfm", "--desktop"}, d, pictures, pcmanfm);
        } else {
            w->restore();
        }
        GKeyFile* before = g_key_file_new();
        GKeyFile* after = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_data(before, c.before, size_t(-1), G_KEY_FILE_NONE, nullptr));
        ASSERT_TRUE(g_key_file_load_from_file(after, file.c_str(), G_KEY_FILE_NONE, nullptr));
        gchar* a = g_key_file_to_data(before, nullptr, nullptr);
        gchar* b = g_key_file_to_data(after, nullptr, nullptr);
        EXPECT_STREQ(b, a) << &c - cases.data();
        g_free(a);
        g_free(b);
        g_key_file_free(before);
        g_key_file_free(after);
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(pictures, ec)) left.push_back(e.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A picture the user sets in PCManFM's (or PCManFM-Qt's) own preferences while our still shows (the program
// writes it into its profile): the listener hears of it once, no still is set again, and quitting leaves the
// user's pick.
TEST(PcmanfmWallpaper, APictureTheUserSetsStaysAndIsKeptOnQuit) {
    struct Case {
        const char *program, *file, *group, *picture, *mode;
    };
    const Case cases[] = {{"pcmanfm", "pcmanfm/default/desktop-items-0.conf", "*", "wallpaper", "wallpaper_mode"},
                          {"pcmanfm-qt", "pcmanfm-qt/default/settings.conf", "Desktop", "Wallpaper", "WallpaperMode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string config = g_get_user_config_dir(), file = config + "/" + c.file;
        const std::string d = dir(std::string(c.program) + "-user"), pictures = d + "/pictures";
        fs::remove_all(fs::path(file).parent_path().parent_path());
        fs::create_directories(fs::path(file).parent_path());
        const auto write = [&](const std::string& picture, const std::string& mode) {
            std::ofstream(file + ".new") << "[" << c.group << "]\n" << c.mode << "=" << mode << "\n" << c.picture << "="
                                         << picture << "\n";
            fs::rename(file + ".new", file);  // as GLib and Qt save a settings file
        };
        write("/home/u/p.jpg", "stretch");
        auto program = [&](const std::vector<std::string>& command) {
            for (const std::string& a : command)
                if (a.rfind("--set-wallpaper=", 0) == 0) write(a.substr(16), "stretch");
            return true;
        };
        auto w = PcmanfmWallpaper::make(c.program, {c.program, "--desktop"}, d, pictures, program, [] { return true; });
        std::vector<std::string> chosen;
        w->onUserChoice([&](const std::string& picture) { chosen.push_back(picture); });
        const auto pump = [](double seconds) {
            const gint64 until = g_get_monotonic_time() + gint64(seconds * 1e6);
            while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
        };
        ASSERT_TRUE(w->show({{"", still()}}));
        pump(0.5);  // our own write is not the user's
        ASSERT_TRUE(chosen.empty());

        write("/home/u/mine.jpg", "fit");
        pump(1);
        EXPECT_EQ(chosen, std::vector<std::string>{"/home/u/mine.jpg"});
        EXPECT_TRUE(w->yielded());
        EXPECT_FALSE(w->show({{"", still()}}));
        w.reset();
        EXPECT_EQ(slurp(file), "[" + std::string(c.group) + "]\n" + c.mode + "=fit\n" + c.picture + "=/home/u/mine.jpg\n");
        EXPECT_FALSE(fs::exists(d + "/wallpaper-" + c.program + ".ini"));
    }
}

namespace {

// PCManFM-Qt 1.2 as its command line and its profile go: it reads the user's profile, or the system's
// where the user has no profile folder, and knows the modes by its own names ("color" is "none"). Told a
// new picture or mode, it shows the picture, and the mode only when it differs from the one it read at its
// start, which it never changes; then it writes that, and its recent files, into the user's profile.
struct FakePcmanfmQt {
    std::string user, system;  // profile folders
    std::string picture, mode, shownPicture, shownMode;
    bool writes = true;

    FakePcmanfmQt(std::string userFolder, std::string systemFolder)
        : user(std::move(userFolder)), system(std::move(systemFolder)) {
        GKeyFile* kf = load();
        mode = named(string(kf, "WallpaperMode"));
        picture = string(kf, "Wallpaper");
        g_key_file_free(kf);
        shownPicture = picture;
        shownMode = mode;
    }
    GKeyFile* load() const {
        GKeyFile* kf = g_key_file_new();
        const std::string from = fs::exists(user) ? user : fs::exists(system) ? system : "";
        if (!from.empty()) g_key_file_load_from_file(kf, (from + "/settings.conf").c_str(), G_KEY_FILE_NONE, nullptr);
        return kf;
    }
    static std::string string(GKeyFile* kf, const char* key) {
        gchar* v = g_key_file_get_string(kf, "Desktop", key, nullptr);
        std::string s = v ? v : "";
        g_free(v);
        return s;
    }
    static std::string named(const std::string& m) {
        return m == "stretch" || m == "fit" || m == "center" || m == "tile" || m == "zoom" ? m : "none";
    }
    bool operator()(const std::vector<std::string>& command) {
        std::string path, modeString;
        for (const std::string& a : command) {
            if (a.rfind("--set-wallpaper=", 0) == 0) path = a.substr(16);
            if (a.rfind("--wallpaper-mode=", 0) == 0) modeString = a.substr(17);
        }
        bool changed = false;
        if (!path.empty() && path != picture && fs::exists(path)) picture = path, changed = true;
        const std::vector<std::string> valid{"color", "stretch", "fit", "center", "tile"};
        const auto m = std::find(valid.begin(), valid.end(), modeString);
        const std::string newMode = m == valid.end() ? mode : named(*m);
        changed = changed || newMode != mode;
        if (!changed) return true;
        if (!path.empty()) shownPicture = path;
        if (newMode != mode) shownMode = newMode;
        if (!writes) return true;
        GKeyFile* kf = load();
        g_key_file_set_string(kf, "Desktop", "Wallpaper", picture.c_str());
        g_key_file_set_string(kf, "Desktop", "WallpaperMode", mode.c_str());
        fs::create_directories(user);
        const bool saved = g_key_file_save_to_file(kf, (user + "/settings.conf").c_str(), nullptr);
        g_key_file_free(kf);
        std::ofstream(user + "/recent-files.conf") << "[RecentFiles]\n";
        return saved;
    }
    // What the desktop shows: a picture, or "colour" (no mode, no picture, or a clear one in the middle).
    std::string shows() const {
        const cg::ImageRef image = cg::Image::readPNG(shownPicture);
        if (shownMode == "none" || !image) return "colour";
        const uint32_t* p = image->data();
        const bool clear = std::all_of(p, p + size_t(image->pixelWidth()) * size_t(image->pixelHeight()),
                                       [](uint32_t c) { return (c >> 24) == 0; });
        return clear && shownMode == "center" ? "colour" : shownPicture + " " + shownMode;
    }
};

std::string keyFileText(const std::string& text) {
    GKeyFile* kf = g_key_file_new();
    g_key_file_load_from_data(kf, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr);
    gchar* data = g_key_file_to_data(kf, nullptr, nullptr);
    std::string s = data;
    g_free(data);
    g_key_file_free(kf);
    return s;
}

}  // namespace

TEST(PcmanfmWallpaper, PcmanfmQtShowsTheUsersOwnAgainAndKeepsTheirProfileAsItWas) {
    const char* systemDirs = std::getenv("XDG_CONFIG_DIRS");
    ASSERT_TRUE(systemDirs && *systemDirs) << "the system profile needs a folder of the test's own";
    const std::string config = g_get_user_config_dir(), user = config + "/pcmanfm-qt/lxqt",
                      system = std::string(g_get_system_config_dirs()[0]) + "/pcmanfm-qt/lxqt";
    const std::string own = dir("pcmanfm-qt-pictures") + "/own.png";
    ASSERT_TRUE(cg::Image::fromARGB32(2, 2, std::vector<uint32_t>(4, 0xFF808080u))->writePNG(own));
    struct Case {
        const char* name;
        const char* system;  // the system's profile; null for none
        const char* user;    // the user's profile; null for no folder, "" for a folder without it
        bool crash;          // the run dies with the still shown; the next start gives the profile back
        std::string shows;   // what the desktop shows after quitting
    };
    const std::string systemProfile = "[Desktop]\nWallpaperMode=stretch\nWallpaper=" + own + "\nBgColor=#000000\n";
    const std::string zoom = "[Desktop]\nWallpaperMode=zoom\nWallpaper=" + own + "\nFont=\"Sans,12\"\n";
    const std::vector<Case> cases{
        {"new user, LXQt's defaults", systemProfile.c_str(), nullptr, false, own + " stretch"},
        {"new user, no defaults", nullptr, nullptr, false, "colour"},
        {"a profile folder without settings", systemProfile.c_str(), "", false, "colour"},
        {"a plain colour", nullptr, "[Desktop]\nWallpaperMode=color\nBgColor=#3a6ea5\n", false, "colour"},
        {"a plain colour, after a crash", nullptr, "[Desktop]\nWallpaperMode=color\nWallpaper=/gone.png\n", true,
         "colour"},
        {"a zoomed picture", nullptr, zoom.c_str(), false, own + " zoom"},
    };
    for (const Case& c : cases) {
        const std::string d = dir("pcmanfm-qt-" + std::to_string(&c - cases.data())), pictures = d + "/pictures";
        fs::remove_all(config + "/pcmanfm-qt");
        fs::remove_all(system);
        if (c.system) {
            fs::create_directories(system);
            std::ofstream(system + "/settings.conf") << c.system;
        }
        if (c.user) fs::create_directories(user);
        if (c.user && *c.user) std::ofstream(user + "/settings.conf") << c.user;
        FakePcmanfmQt program(user, system);
        const std::string before = program.shows();
        auto run = [&](const std::vector<std::string>& command) { return program(command); };
        const std::vector<std::string> arguments{"pcmanfm-qt", "--desktop", "--profile=lxqt"};
        auto w = PcmanfmWallpaper::make("pcmanfm-qt", arguments, d, pictures, run);
        ASSERT_TRUE(w->show({{"", still()}})) << c.name;
        EXPECT_EQ(program.shows().rfind(pictures + "/desktop-still-", 0), 0u) << c.name << ": " << program.shows();
        if (c.crash) {
            const std::string kept = slurp(d + "/wallpaper-pcmanfm-qt.ini");
            w.reset();
            std::ofstream(d + "/wallpaper-pcmanfm-qt.ini") << kept;
            ASSERT_TRUE(cg::Image::fromARGB32(1, 1, {0xFF000000u})->writePNG(pictures + "/desktop-still-0.png"));
            program({"pcmanfm-qt", "--set-wallpaper=" + pictures + "/desktop-still-0.png", "--wallpaper-mode=fit"});
            w = PcmanfmWallpaper::make("pcmanfm-qt", arguments, d, pictures, run);
        } else {
            w->restore();
        }
        EXPECT_EQ(program.shows(), c.shows) << c.name;
        EXPECT_EQ(program.shows(), before) << c.name;
        EXPECT_EQ(fs::exists(user), c.user != nullptr) << c.name;
        EXPECT_EQ(fs::exists(user + "/settings.conf"), c.user && *c.user) << c.name;
        if (c.user && *c.user) {
            EXPECT_EQ(keyFileText(slurp(user + "/settings.conf")), keyFileText(c.user)) << c.name;
        }
        EXPECT_FALSE(fs::exists(d + "/wallpaper-pcmanfm-qt.ini")) << c.name;
    }
}

TEST(PcmanfmWallpaper, PcmanfmQtsSettingStaysSavedUntilItIsWrittenBack) {
    const std::string config = g_get_user_config_dir(), user = config + "/pcmanfm-qt/lxqt";
    const std::string d = dir("pcmanfm-qt-unwritten"), kept = d + "/wallpaper-pcmanfm-qt.ini";
    fs::remove_all(config + "/pcmanfm-qt");
    fs::create_directories(user);
    std::ofstream(user + "/settings.conf") << "[Desktop]\nWallpaperMode=color\n";
    FakePcmanfmQt program(user, "");
    auto run = [&](const std::vector<std::string>& command) { return program(command); };
    auto w = PcmanfmWallpaper::make("pcmanfm-qt", {"pcmanfm-qt", "--profile=lxqt"}, d, d + "/pictures", run);
    ASSERT_TRUE(w->show({{"", still()}}));
    program.writes = false;
    w->restore();
    EXPECT_TRUE(w->active());
    EXPECT_TRUE(fs::exists(kept));
    program.writes = true;
    w->restore();
    EXPECT_FALSE(w->active());
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(program.shows(), "colour");
}

TEST(PcmanfmWallpaperReal, TheRealProgramsProfileComesBackAsItWas) {
    // PCManFM 1.3.2 itself, as the desktop of this X server: it writes its profile a moment after each
    // command, and keeps a picture it was once given.
    const std::string config = g_get_user_config_dir(), file = config + "/pcmanfm/default/desktop-items-0.conf";
    fs::remove_all(config + "/pcmanfm");
    const std::string d = dir("pcmanfm-real"), pictures = d + "/pictures";
    gchar* argv[] = {const_cast<gchar*>("pcmanfm"), const_cast<gchar*>("--desktop"), nullptr};
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr));
    auto waitFor = [&](const std::string& text) {
        for (int i = 0; i < 1200; ++i) {
            if (fs::exists(file) && slurp(file).find(text) != std::string::npos) return true;
            g_usleep(50 * 1000);
        }
        return false;
    };
    ASSERT_TRUE(waitFor("wallpaper_mode="));
    g_usleep(500 * 1000);
    const std::string before = slurp(file);
    ASSERT_EQ(before.find("\nwallpaper="), std::string::npos) << before;

    for (const bool crash : {false, true}) {
        auto w = PcmanfmWallpaper::make("pcmanfm", {"pcmanfm", "--desktop"}, d, pictures);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->show({{"", still()}}));
        ASSERT_TRUE(waitFor("wallpaper=" + pictures + "/desktop-still-"));
        if (crash) {
            // Killed with the still shown: what it kept brings the profile back at the next start.
            const std::string kept = slurp(d + "/wallpaper-pcmanfm.ini");
            w.reset();
            std::ofstream(d + "/wallpaper-pcmanfm.ini") << kept;
            ASSERT_TRUE(cg::Image::fromARGB32(1, 1, {0xFF000000u})->writePNG(pictures + "/desktop-still-0.png"));
            ASSERT_TRUE(sh("pcmanfm --set-wallpaper=" + pictures + "/desktop-still-0.png --wallpaper-mode=stretch"));
            ASSERT_TRUE(waitFor("wallpaper_mode=stretch"));
            w = PcmanfmWallpaper::make("pcmanfm", {"pcmanfm", "--desktop"}, d, pictures);
        } else {
            w->restore();
        }
        EXPECT_EQ(slurp(file), before) << (crash ? "after a crash" : "on quit");
        EXPECT_TRUE(fs::is_empty(pictures)) << (crash ? "after a crash" : "on quit");
    }
    ::kill(pid, SIGTERM);
    g_spawn_close_pid(pid);
}

TEST(Wallpaper, RestoringRemovesTheStillsItWroteAndNothingElse) {
    const std::string d = dir("stills"), pictures = d + "/pictures";
    fs::create_directories(pictures);
    std::ofstream(pictures + "/holiday.png") << "the user's";
    std::ofstream(pictures + "/desktop-still-notes.txt") << "not ours";
    auto w = StillWallpaper::make(StillWallpaper::gnome(), d, pictures);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->show(still(), "desktop-still"));
    ASSERT_TRUE(w->show(still(), "desktop-still"));  // both of the alternating names
    ASSERT_TRUE(w->show({{"", still(), 0, 0}, {"", still(), 4, 0}}));
    EXPECT_TRUE(fs::exists(pictures + "/desktop-still-0.png"));
    EXPECT_TRUE(fs::exists(pictures + "/desktop-still-1.png"));
    w->restore();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(pictures)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"desktop-still-notes.txt", "holiday.png"}));
}

TEST(WallpaperSession, EachIconManagerGetsItsDesktopsBackEnd) {
    enum Kind { none, gsettings, xfce, pcmanfm, plasma };
    const auto kind = [](const Wallpaper* w) {
        return !w ? none
               : dynamic_cast<const StillWallpaper*>(w)   ? gsettings
               : dynamic_cast<const XfceWallpaper*>(w)    ? xfce
               : dynamic_cast<const PcmanfmWallpaper*>(w) ? pcmanfm
               : dynamic_cast<const PlasmaWallpaper*>(w)  ? plasma
                                                          : none;
    };
    const std::string d = dir("sessions");
    for (const auto& [manager, desktop, expected] :
         {std::tuple{"xfdesktop", "", xfce}, {"XFCE_DESKTOP_WINDOW", "", xfce}, {"desktop_window", "LXDE", pcmanfm},
          {"pcmanfm-qt", "LXQt", pcmanfm}, {"nautilus", "GNOME", gsettings}, {"", "ubuntu:GNOME", gsettings},
          {"caja", "MATE", gsettings}, {"plasmashell", "KDE", none} /* no Plasma shell */})
        EXPECT_EQ(kind(Wallpaper::forSession({manager, desktop, {}}, d, d).get()), expected) << manager;
}

TEST(ShellWallpaper, XfdesktopGetsTheStillOfEachMonitorByItsName) {
    ASSERT_TRUE(mainloop::init());
    fs::remove_all(std::string(g_get_user_config_dir()) + "/xfce4");
    setXfconf("screen/workspace0/last-image", "string", "/home/u/xfce.jpg");  // Xvfb's monitor is "screen"
    const auto user = backdrop();
    const std::string d = dir("shell-xfce");
    DesktopShell shell({{}, d + "/state", d + "/pictures", {}, {}, {}});
    shell.show(0, desktoptest::scene(64, 64, 0), 0.1);
    auto x = X11Session::open();
    ASSERT_TRUE(x);
    x->setRootWindowProperty("XFCE_DESKTOP_WINDOW",
                             x->createWindow("xfdesktop", "_NET_WM_WINDOW_TYPE_DESKTOP", 0, 0, 99, 99));
    shell.restack();
    EXPECT_EQ(shell.mode(), DesktopShell::Mode::stillPicture);
    const std::string shown = backdrop()["/backdrop/screen0/monitorscreen/workspace0/last-image"];
    EXPECT_EQ(shown.rfind(d + "/pictures/desktop-still-screen-", 0), 0u) << shown;
    shell.restoreWallpaper();
    EXPECT_EQ(backdrop(), user);
}

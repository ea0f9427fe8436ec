/*
 * Drives Plasma's desktop wallpaper through scripts the shell evaluates on the session bus. When
 * the shell is gone, it puts the user's setting back by editing the applets file directly. make
 * checks that the shell owns its name, then restores any setting an earlier run left in the state
 * file. show and showPlugin first call saveUser, which keeps each containment's plugin and image
 * in saved_ and on disk. restore empties saved_, the state file and the stills only once the
 * setting is back, and a watch on the applets file runs appletsChanged to notice a wallpaper the
 * user picked meanwhile.
 */
#include "DesktopShell/PlasmaWallpaper.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace {

GDBusConnection* conn(void* p) { return static_cast<GDBusConnection*>(p); }

// A JavaScript array literal, spliced as it stands into scripts as the value of
// currentConfigGroup.
constexpr const char* kGroup = "[\"Wallpaper\", \"org.kde.image\", \"General\"]";

// The shell writes a plugin it was given into its file only some time later (quit before then, and the
// file keeps the old one); a key written by the script is written out as the script ends. The plugin's own
// key, written again with the value it now has, changes nothing else.
constexpr const char* kWritten = "    d.currentConfigGroup = [];\n    d.writeConfig(\"wallpaperplugin\", ";

// Prints one line per desktop: containment id, screen, wallpaper plugin and the picture plugin's image.
constexpr const char* kRead = R"(var all = desktops();
for (var i = 0; i < all.length; ++i) {
    var d = all[i];
    d.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
    print(d.id + "\t" + d.screen + "\t" + d.wallpaperPlugin + "\t" + d.readConfig("Image") + "\n");
})";

}  // namespace

std::string PlasmaWallpaper::quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::unique_ptr<PlasmaWallpaper> PlasmaWallpaper::make(const std::string& stateDir, const std::string& pictureDir) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    // A failed NameHasOwner call leaves owned FALSE, so an unreachable bus daemon counts the same
    // as no shell.
    if (!owned) {
        g_object_unref(bus);
        return nullptr;
    }
    std::unique_ptr<PlasmaWallpaper> w(new PlasmaWallpaper(bus, stateDir + "/wallpaper-plasma.ini", pictureDir));
    // Values left on disk mean the earlier run ended without putting them back; they are restored
    // at once, and a failed restore keeps them on disk again.
    if (auto left = loadValues(w->stateFile_); left && !left->empty()) {
        w->saved_ = std::move(*left);
        w->restore();
    }
    return w;
}

PlasmaWallpaper::PlasmaWallpaper(void* bus, std::string stateFile, std::string pictureDir)
    : bus_(bus), stateFile_(std::move(stateFile)), pictureDir_(std::move(pictureDir)) {
    // The callback does nothing while saved_ is empty, so the watch can stay for the object's
    // whole life.
    fileSaved_ = std::make_unique<FileSaved>(appletsFile(), [this] { appletsChanged(); });
}

// Looks for one desktop whose wallpaper was changed away from ours. With the live key saved,
// pluginChosen decides; otherwise the applets text is scanned for Image= lines under each
// containment's picture group, and the first pick found wins.
void PlasmaWallpaper::appletsChanged() {
    if (saved_.empty()) return;
    gchar* contents = nullptr;
    if (!g_file_get_contents(appletsFile().c_str(), &contents, nullptr, nullptr)) return;
    const std::string text = contents;
    g_free(contents);
    const bool live = std::any_of(saved_.begin(), saved_.end(), [](const auto& v) { return v.first == kLiveKey; });
    std::optional<std::pair<std::string, std::string>> chosen = live ? pluginChosen(text) : std::nullopt;  // desktop, picture
    // With the live plugin the stream is empty, so the loop below reads nothing.
    std::istringstream lines(live ? std::string() : text);
    // The picture of each desktop: "Image=" in [Containments][<id>][Wallpaper][org.kde.image][General].
    const std::string prefix = "[Containments][", suffix = "][Wallpaper][org.kde.image][General]";
    std::string id, line;
    while (!chosen && std::getline(lines, line)) {
        // A header sets id only for a containment's picture group, else clears it so lines of
        // other groups are skipped. Example: [Containments][42][Wallpaper][org.kde.image][General]
        // gives id 42.
        if (line.rfind('[', 0) == 0) {
            const bool ours = line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + suffix.size() &&
                              line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
            id = ours ? line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()) : std::string();
            continue;
        }
        if (id.empty() || line.rfind("Image=", 0) != 0) continue;
        const std::string picture = line.substr(6);
        const auto saved = std::find_if(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == id + "/image"; });
        // Ours, the user's from before (a restore announced late), or a desktop we never changed: no pick.
        if (saved == saved_.end() || picture.empty() || picture.find(pictureDir_ + "/") != std::string::npos ||
            picture == saved->second.value_or(""))
            continue;
        chosen = std::pair{id, picture};
    }
    if (!chosen) return;
    // The user's own pick on that desktop stays, now and on quit; the others get the user's earlier pictures back.
    std::erase_if(saved_, [&](const auto& s) { return s.first.rfind(chosen->first + "/", 0) == 0; });
    yielded_ = true;
    // Anything left besides the live key still needs its earlier value; with only the live key
    // left there is nothing to put back, so the saved state is dropped directly.
    if (std::any_of(saved_.begin(), saved_.end(), [](const auto& v) { return v.first != kLiveKey; })) {
        restore();
    } else {
        saved_.clear();
        forgetValues(stateFile_);
        removeStills(pictureDir_);
    }
    // When tellUserChoice returns false, the kept picture is reported on stderr instead.
    if (!tellUserChoice(chosen->second))
        std::fprintf(stderr, "vistamere: Plasma's wallpaper was changed to %s; keeping it\n", chosen->second.c_str());
}

std::optional<std::pair<std::string, std::string>> PlasmaWallpaper::pluginChosen(const std::string& text) {
    const auto live = std::find_if(saved_.begin(), saved_.end(), [](const auto& v) { return v.first == kLiveKey; });
    const std::string ours = live->second.value_or("");
    for (const auto& [name, value] : saved_) {
        const size_t slash = name.rfind('/');
        // Only "<id>/plugin" entries are looked at: the text after the last slash must be exactly
        // "plugin".
        if (slash == std::string::npos || name.compare(slash + 1, std::string::npos, "plugin") != 0) continue;
        const std::string id = name.substr(0, slash), group = "[Containments][" + id + "]";
        const auto now = keyIn(text, group, "wallpaperplugin");
        // A desktop missing from the file, or without a wallpaperplugin key there, is skipped.
        if (!now) continue;
        const bool seen = std::find(oursSeen_.begin(), oursSeen_.end(), id) != oursSeen_.end();
        const std::string pictureGroup = group + "[Wallpaper][org.kde.image][General]";
        if (*now == ours) {
            if (!seen) {
                oursSeen_.push_back(id);
                continue;
            }
            // A picture set with its plugin: the shell writes the picture at once and the plugin some time later.
            const auto picture = keyIn(text, pictureGroup, "Image");
            const auto before = std::find_if(saved_.begin(), saved_.end(), [&](const auto& v) { return v.first == id + "/image"; });
            if (picture && !picture->empty() && before != saved_.end() && *picture != before->second.value_or(""))
                return std::pair{id, *picture};
            continue;
        }
        // Before the shell saved ours there, what the file holds is only what it had before.
        if (!seen) continue;
        const auto picture = *now == "org.kde.image" ? keyIn(text, pictureGroup, "Image") : std::nullopt;
        return std::pair{id, picture && !picture->empty() ? *picture : *now};
    }
    return std::nullopt;
}

// The bus reference taken in make is released only after restore, which still calls the shell over
// it.
PlasmaWallpaper::~PlasmaWallpaper() {
    fileSaved_.reset();  // nothing of ours to follow while it is put back
    restore();
    g_object_unref(conn(bus_));
}

// Waits up to ten seconds for the reply. The result is whatever the script printed, possibly
// empty; a failed or timed-out call is logged and gives nothing, which callers take as the shell
// refusing.
std::optional<std::string> PlasmaWallpaper::evaluate(const std::string& script) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        conn(bus_), kService, "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript",
        g_variant_new("(s)", script.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) {
        // Locked widgets, for one, refuse every script.
        std::fprintf(stderr, "vistamere: the Plasma shell refused the wallpaper script: %s\n",
                     error ? error->message : "");
        g_clear_error(&error);
        return std::nullopt;
    }
    const gchar* out = nullptr;
    g_variant_get(reply, "(&s)", &out);
    std::string printed = out ? out : "";
    g_variant_unref(reply);
    return printed;
}

// Each still is written and turned into a file URI before anything is saved, so a failed write
// leaves the user's setting untouched. Once the user has picked something (yielded_), no more
// stills are shown.
bool PlasmaWallpaper::show(const std::vector<Still>& stills) {
    if (yielded_ || stills.empty()) return false;
    // Cleared so that the next restore checks the bus once instead of waiting for the shell to
    // leave.
    managerGone_ = false;
    std::vector<std::string> uris;
    for (size_t i = 0; i < stills.size(); ++i) {
        const std::string file = writeStill(pictureDir_, "desktop-still-" + std::to_string(i), stills[i].image);
        gchar* uri = file.empty() ? nullptr : g_filename_to_uri(file.c_str(), nullptr, nullptr);
        if (!uri) return false;
        uris.emplace_back(uri);
        g_free(uri);
    }
    if (!saveUser()) return false;
    // Each screen the still of the monitor at its place (Plasma numbers screens its own way), else
    // the one of its number; desktops of no screen the first.
    std::string script = "var pictures = [";
    // Example: stills at (0,0) and (1920,0) give two entries, and a screen whose geometry starts
    // at x 1920 gets the second whatever number Plasma gives it.
    for (size_t i = 0; i < uris.size(); ++i)
        script += std::string(i ? ", " : "") + "{x: " + std::to_string(stills[i].x) +
                  ", y: " + std::to_string(stills[i].y) + ", uri: " + quoted(uris[i]) + "}";
    script += std::string(R"(];
function pictureFor(screen) {
    if (screen < 0) return pictures[0].uri;
    var g = screenGeometry(screen);
    for (var k = 0; g && k < pictures.length; ++k)
        if (pictures[k].x == g.x && pictures[k].y == g.y) return pictures[k].uri;
    return (pictures[screen] || pictures[0]).uri;
}
var all = desktops();
for (var i = 0; i < all.length; ++i) {
    var d = all[i];
    d.wallpaperPlugin = "org.kde.image";
    d.currentConfigGroup = )") + kGroup + R"(;
    d.writeConfig("Image", pictureFor(d.screen));
}
)";
    return evaluate(script).has_value();
}

// Runs once per showing: while saved_ holds values they are the user's, and reading again would
// save our own pictures as theirs. kRead prints id, screen, plugin and image separated by tabs,
// one desktop per line.
bool PlasmaWallpaper::saveUser() {
    if (!saved_.empty()) return true;
    const auto listing = evaluate(kRead);
    if (!listing) return false;
    Values user;
    std::istringstream lines(*listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        // An empty image ends the line in a tab, which getline does not turn into a fourth field;
        // so three fields mean an empty picture. Example: "42\t0\torg.kde.image\t" gives 42/image
        // empty.
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() < 3 || f[0].empty()) continue;
        user.emplace_back(f[0] + "/plugin", f[2]);
        user.emplace_back(f[0] + "/image", f.size() > 3 ? f[3] : std::string());
    }
    // Nothing is kept unless at least one desktop was read and the values reached the state file,
    // so a later run can put them back.
    if (user.empty() || !saveValues(stateFile_, user)) return false;
    saved_ = std::move(user);
    return true;
}

// The live key is added only on the first call, and saved_ goes to disk again so that a later run
// knows that plugin was ours. kWritten writes the plugin key explicitly, so the file has it as the
// script ends.
bool PlasmaWallpaper::showPlugin(const std::string& plugin) {
    managerGone_ = false;
    if (!saveUser()) return false;
    if (std::none_of(saved_.begin(), saved_.end(), [](const auto& v) { return v.first == kLiveKey; })) {
        saved_.emplace_back(kLiveKey, plugin);
        if (!saveValues(stateFile_, saved_)) return false;
    }
    const std::string script = "var all = desktops();\nfor (var i = 0; i < all.length; ++i) {\n"
                               "    var d = all[i];\n    d.wallpaperPlugin = " + quoted(plugin) + ";\n" +
                               kWritten + quoted(plugin) + ");\n}\n";
    return evaluate(script).has_value();
}

// With waitMs 0 the deadline has already passed after the first check, so it answers at once.
// Otherwise it polls every 100 ms, returning false as soon as the name is free and true if it is
// still owned at the deadline.
bool PlasmaWallpaper::shellOnBus(int waitMs) const {
    const gint64 until = g_get_monotonic_time() + gint64(waitMs) * 1000;
    for (;;) {
        GVariant* reply = g_dbus_connection_call_sync(
            conn(bus_), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (!owned || g_get_monotonic_time() >= until) return owned;
        g_usleep(100 * 1000);
    }
}

std::string PlasmaWallpaper::appletsFile() {
    return std::string(g_get_user_config_dir()) + "/plasma-org.kde.plasma.desktop-appletsrc";
}

// Lines are rejoined with a newline after each one, so a non-empty result ends in a newline even
// when the text did not. Removing a key from a missing group gives the text back unchanged.
std::string PlasmaWallpaper::withKey(const std::string& text, const std::string& group, const std::string& key,
                                     const std::optional<std::string>& value) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string entry = value ? key + "=" + *value : std::string();
    size_t i = 0;
    while (i < lines.size() && lines[i] != group) ++i;
    if (i == lines.size()) {
        if (!value) return text;
        // A blank line separates the new group from the one before, unless the text already ends
        // in one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(group);
        lines.push_back(entry);
    } else {
        size_t end = i + 1;
        while (end < lines.size() && (lines[end].empty() || lines[end][0] != '[')) ++end;
        size_t at = end;
        for (size_t k = i + 1; k < end; ++k)
            if (lines[k].compare(0, key.size() + 1, key + "=") == 0) at = k;
        if (at != end && value) lines[at] = entry;
        else if (at != end) lines.erase(lines.begin() + ptrdiff_t(at));
        else if (value) {
            // After the group's last entry, before the blank line that ends it.
            size_t put = end;
            while (put > i + 1 && lines[put - 1].empty()) --put;
            // Example: [G], a=1, blank, [H] with b=2: end is 3, put moves back over the blank to
            // 2, giving [G], a=1, b=2, blank, [H].
            lines.insert(lines.begin() + ptrdiff_t(put), entry);
        }
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Blank lines neither open nor close a group, and a group that repeats is read in each place.
// "key=" with nothing after gives an empty string, not nothing.
std::optional<std::string> PlasmaWallpaper::keyIn(const std::string& text, const std::string& group,
                                                  const std::string& key) {
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') inside = line == group;
        else if (inside && line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// The three files may come from different directories, and empty entries are skipped, so an unset
// variable never makes a relative path be tested.
bool PlasmaWallpaper::installed(const std::vector<std::string>& dataDirs, const std::vector<std::string>& qmlDirs) {
    const auto any = [](const std::vector<std::string>& dirs, const std::string& file) {
        return std::any_of(dirs.begin(), dirs.end(), [&](const std::string& d) {
            return !d.empty() && g_file_test((d + "/" + file).c_str(), G_FILE_TEST_IS_REGULAR);
        });
    };
    std::string module = kLivePlugin;  // app.vistamere.live is imported from app/vistamere/live
    std::replace(module.begin(), module.end(), '.', '/');
    return any(dataDirs, std::string("plasma/wallpapers/") + kLivePlugin + "/metadata.json") &&
           any(dataDirs, std::string("plasma/wallpapers/") + kLivePlugin + "/contents/ui/main.qml") &&
           any(qmlDirs, module + "/qmldir");
}

// With the live key, only plugins are put back, and only where the file still names our plugin;
// images are left alone. Without it, plugins come back and each Image is set again, or removed
// where the saved one was empty. Fails if the file cannot be read or written; restore then keeps
// its saved state.
bool PlasmaWallpaper::restoreFile() const {
    const std::string file = appletsFile();
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return false;
    std::string text(contents, length);
    g_free(contents);
    std::optional<std::string> live;  // our plugin, where it was set rather than a still
    for (const auto& [name, value] : saved_)
        if (name == kLiveKey) live = value.value_or("");
    for (const auto& [name, value] : saved_) {
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string id = name.substr(0, slash), group = "[Containments][" + id + "]";
        if (name.compare(slash + 1, std::string::npos, "plugin") == 0) {
            // A plugin the user picked meanwhile stays.
            if (value && !value->empty() && (!live || keyIn(text, group, "wallpaperplugin") == *live))
                text = withKey(text, group, "wallpaperplugin", value);
        } else if (!live) {
            const bool none = !value || value->empty();
            text = withKey(text, group + "[Wallpaper][org.kde.image][General]", "Image",
                           none ? std::nullopt : value);
        }
    }
    GError* error = nullptr;
    if (!g_file_set_contents(file.c_str(), text.c_str(), gssize(text.size()), &error)) {
        std::fprintf(stderr, "vistamere: cannot put Plasma's wallpaper back into %s: %s\n", file.c_str(),
                     error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    return true;
}

void PlasmaWallpaper::restore() {
    if (saved_.empty()) return;
    // Gone, or going: what it wrote of its desktops as it quit is written over.
    if (managerGone_ ? !shellOnBus(3000) : !shellOnBus()) {
        if (!restoreFile()) return;  // kept on disk for the next start
        saved_.clear();
        forgetValues(stateFile_);
        removeStills(pictureDir_);
        return;
    }
    std::map<std::string, std::pair<std::string, std::string>> byId;  // plugin, image
    std::string live;  // our plugin, where it was set rather than a still
    for (const auto& [name, value] : saved_) {
        if (name == kLiveKey) live = value.value_or("");
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        auto& entry = byId[name.substr(0, slash)];
        (name.compare(slash + 1, std::string::npos, "plugin") == 0 ? entry.first : entry.second) = value.value_or("");
    }
    std::string script = "var saved = {";
    bool first = true;
    for (const auto& [id, entry] : byId) {
        script += (first ? "" : ", ") + quoted(id) + ": [" + quoted(entry.first) + ", " + quoted(entry.second) + "]";
        first = false;
    }
    // The shell's d.id is a number, so String(d.id) looks it up under the quoted ids. The image is
    // written before the plugin, and an empty saved plugin is not set.
    script += std::string(
                  "};\nvar all = desktops();\nfor (var i = 0; i < all.length; ++i) {\n"
                  "    var d = all[i];\n    var s = saved[String(d.id)];\n    if (!s) continue;\n"
                  "    d.currentConfigGroup = ") +
              kGroup +
              ";\n"
              "    d.writeConfig(\"Image\", s[1]);\n    if (s[0]) d.wallpaperPlugin = s[0];\n}\n";
    // Keeps the saved object and replaces everything from var all: only desktops still showing our
    // plugin get theirs back, written explicitly so the file has it as the script ends.
    if (!live.empty()) {
        // A wallpaper the user picked meanwhile stays; the picture plugin's settings were never touched.
        script = script.substr(0, script.find("var all")) + "var live = " + quoted(live) +
                 ";\nvar all = desktops();\nfor (var i = 0; i < all.length; ++i) {\n"
                 "    var d = all[i];\n    var s = saved[String(d.id)];\n"
                 "    if (!s || !s[0] || d.wallpaperPlugin != live) continue;\n"
                 "    d.wallpaperPlugin = s[0];\n" +
                 kWritten + "s[0]);\n}\n";
    }
    if (!evaluate(script)) return;  // kept on disk for the next start
    // Cleared only once the shell accepted the script, as after a successful file write above.
    saved_.clear();
    forgetValues(stateFile_);
    removeStills(pictureDir_);
}

#include "Finder/SessionIcons.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Desktops/Desktops.h"
#include "Files/Files.h"
#include "Files/UserDirs.h"
#include "Finder/BudgieIconSource.h"
#include "Finder/FlashbackIconSource.h"
#include "Finder/GvfsIconSource.h"
#include "Finder/KeyFileIconSource.h"
#include "Finder/LayoutFileSource.h"
#include "Finder/PcmanfmQtIconSource.h"
#include "Finder/PlasmaIconSource.h"
#include "Finder/XfdesktopYamlIconSource.h"

namespace fs = std::filesystem;

namespace {

std::string program(const std::string& command) {
    const std::string first = command.substr(0, command.find(' '));
    return fs::path(first).filename().string();
}

// Whether a process of ours that bears an icon manager's name is one, in this session: any process may
// call itself "caja", and the same user may run a desktop on another display. Its program must carry the
// name ("gjs" runs as gjs-console), and it must draw on our display: its DISPLAY or WAYLAND_DISPLAY is ours.
// Without a display of our own (the command-line tools) every one counts.
bool inThisSession(long pid, const std::string& name) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    std::string exe = fs::read_symlink(proc + "/exe", ec).filename().string();
    if (!ec) {
        exe = exe.substr(0, exe.find(" (deleted)"));
        if (exe != name && exe.rfind(name + "-", 0) != 0) return false;
    }
    const auto screenless = [](std::string d) {
        const std::size_t colon = d.rfind(':'), dot = d.rfind('.');
        return dot != std::string::npos && colon != std::string::npos && dot > colon ? d.substr(0, dot) : d;
    };
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string x = display ? screenless(display) : "", w = wayland ? wayland : "";
    if (x.empty() && w.empty()) return true;
    const auto env = files::readRegular(proc + "/environ", 1 << 20);
    if (!env) return false;
    for (std::size_t at = 0; at < env->size();) {
        const std::size_t end = std::min(env->find('\0', at), env->size());
        const std::string_view v(env->data() + at, end - at);
        if (!x.empty() && v.substr(0, 8) == "DISPLAY=" && screenless(std::string(v.substr(8))) == x) return true;
        if (!w.empty() && v.substr(0, 16) == "WAYLAND_DISPLAY=" && v.substr(16) == w) return true;
        at = end + 1;
    }
    return false;
}

// The profile a PCManFM-Qt command line names ("--profile=lxqt", "-p lxqt"); "default" without one.
std::string qtProfile(const std::string& command) {
    std::vector<std::string> words;
    for (size_t from = 0; from < command.size();) {
        const size_t to = std::min(command.find(' ', from), command.size());
        words.push_back(command.substr(from, to - from));
        from = to + 1;
    }
    std::string profile = "default";
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].rfind("--profile=", 0) == 0) profile = words[i].substr(10);
        else if ((words[i] == "--profile" || words[i] == "-p") && i + 1 < words.size()) profile = words[i + 1];
    }
    // A name that climbs out of its folder is none it could use.
    if (profile.empty() || profile.find('/') != std::string::npos || profile == "..") return "default";
    return profile;
}

bool managerName(const std::string& name) { return desktops::byProgram(name) != nullptr; }

}  // namespace

cg::Rect SessionIcons::Session::primaryWorkarea() const {
    return primary < monitors.size() ? monitors[primary].workarea : cg::Rect{};
}

cg::Rect SessionIcons::Session::wholeWorkarea() const {
    return screenWorkarea.isEmpty() ? primaryWorkarea() : screenWorkarea;
}

bool SessionIcons::sameScreens(const Session& a, const Session& b) {
    return a.monitors == b.monitors && a.primary == b.primary && a.screenWorkarea == b.screenWorkarea;
}

SessionIcons::Session SessionIcons::current() {
    Session s;
    const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    s.desktop = desktop ? desktop : std::string(g_get_home_dir()) + "/Desktop";
    s.configHome = user_dirs::orNone(user_dirs::config());
    for (const gchar* const* dir = g_get_system_config_dirs(); *dir; ++dir) s.configDirs.emplace_back(*dir);
    std::error_code ec;
    // increment(ec), not ++: a process that ends while it is listed must not throw.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::string pid = e.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
        // Read without streams: a process that ends while it is read fails the read, which a stream
        // turns into an exception.
        std::string command;
        for (const std::string& arg : files::commandLine(std::strtol(pid.c_str(), nullptr, 10))) {
            if (!command.empty()) command += ' ';
            command += arg;
        }
        if (command.empty()) continue;
        const long id = std::strtol(pid.c_str(), nullptr, 10);
        if (managerName(program(command)) && !inThisSession(id, program(command))) continue;
        s.commands.push_back(std::move(command));
    }
    return s;
}

std::string SessionIcons::manager(const Session& s) {
    // In the order a session is most likely to run them; the first match wins.
    for (const desktops::Desktop& d : desktops::all())
        for (const auto& c : s.commands)
            if (desktops::runsManager(d, program(c), c)) return std::string(d.name);
    return "";
}

bool SessionIcons::showsFolderIcons(const std::string& manager) {
    const desktops::Desktop* d = desktops::named(manager);
    return !d || d->folderIcons;
}

std::shared_ptr<IconLayoutSource> SessionIcons::choose(const Session& s) {
    using Gvfs = GvfsIconSource::Manager;
    using Keys = KeyFileIconSource::Manager;
    // Each monitor's corner and its workarea's, in the display's order; one at the origin when unknown.
    std::vector<cg::Point> corners, areaCorners;
    for (const Monitor& m : s.monitors) {
        corners.push_back(m.frame.origin);
        areaCorners.push_back(m.workarea.origin);
    }
    if (corners.empty()) corners = areaCorners = {{0, 0}};
    // The primary monitor's workarea first, then the others'.
    std::vector<cg::Rect> areas;
    if (s.primary < s.monitors.size()) areas.push_back(s.monitors[s.primary].workarea);
    for (size_t i = 0; i < s.monitors.size(); ++i)
        if (i != s.primary) areas.push_back(s.monitors[i].workarea);
    auto gvfs = [&](Gvfs m, std::vector<cg::Point> from) {
        return std::make_shared<GvfsIconSource>(m, GvfsIconSource::Options{s.desktop, s.configHome, 0, std::move(from), std::nullopt});
    };
    auto keys = [&](Keys m, cg::Rect area) {
        return std::make_shared<KeyFileIconSource>(m, KeyFileIconSource::Options{s.configHome, "", corners, s.desktop, area, s.dpi});
    };
    // GNOME's settings daemon hands GTK the interface font; without it GTK keeps its own.
    const bool xsettings = std::any_of(s.commands.begin(), s.commands.end(),
                                       [](const std::string& c) { return program(c) == "gsd-xsettings"; });
    const desktops::Desktop* d = desktops::named(manager(s));
    using Places = desktops::IconPlaces;
    switch (d ? d->iconPlaces : Places::none) {
        case Places::desktopIcons: return gvfs(Gvfs::desktopIcons, {{0, 0}});
        case Places::nemo: return gvfs(Gvfs::nemo, areaCorners);
        // Caja and xfdesktop lay out over the whole screen, PCManFM per monitor.
        case Places::caja: return gvfs(Gvfs::caja, {s.wholeWorkarea().origin});
        case Places::xfdesktop: {
            // 4.20 keeps its places in a YAML file, a grid per monitor; 4.18's key files are read where there is none.
            XfdesktopYamlIconSource::Options o{s.configHome, s.desktop, g_get_home_dir(), areas};
            return std::make_shared<XfdesktopYamlIconSource>(std::move(o), keys(Keys::xfdesktop, s.wholeWorkarea()));
        }
        case Places::pcmanfm:
            return keys(Keys::pcmanfm, s.monitors.empty() ? cg::Rect{} : s.monitors.front().workarea);
        case Places::pcmanfmQt: {
            PcmanfmQtIconSource::Options o{s.configHome, s.configDirs, "default", s.desktop, s.primaryWorkarea(), s.dpi};
            for (const auto& c : s.commands)
                if (desktops::runsManager(*d, program(c), c)) {
                    o.profile = qtProfile(c);
                    break;
                }
            return std::make_shared<PcmanfmQtIconSource>(std::move(o));
        }
        case Places::plasma: {
            const cg::Size screen = s.primary < s.monitors.size() ? s.monitors[s.primary].frame.size : cg::Size{};
            return std::make_shared<PlasmaIconSource>(
                PlasmaIconSource::Options{s.configHome, s.desktop, s.primaryWorkarea(), screen});
        }
        case Places::flashback:
            return std::make_shared<FlashbackIconSource>(
                FlashbackIconSource::Options{s.desktop, s.configHome, areas, xsettings});
        case Places::budgie:
            return std::make_shared<BudgieIconSource>(
                BudgieIconSource::Options{s.desktop, g_get_home_dir(), s.configHome, s.primaryWorkarea(), xsettings});
        case Places::none: break;
    }
    return std::make_shared<LayoutFileSource>(LayoutFileSource::pathIn(s.configHome));
}

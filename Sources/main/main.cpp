#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "AppGui/AppDelegate.h"
#include "App/Defaults.h"
#include "AppGui/SessionStart.h"
#include "DesktopShell/GlProbe.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/Heap.h"
#include "SelfTest/SelfTest.h"
#include "Update/Product.h"

namespace {

// A mistaken command line gets what was wrong, the usage line and where to read more, on standard error,
// as GNU programs do; --help tells the whole story.
int mistake(const std::string& what) {
    std::fprintf(stderr,
                 "vistamere: %s\n"
                 "usage: vistamere [--settings | --selftest [DIR] | --icon PATH | --help | --version]\n"
                 "Try 'vistamere --help' for more information.\n",
                 what.c_str());
    return 2;
}

// What is wrong with a command line that no mode takes: its first argument that is no option of ours,
// an option that takes no further argument, or one that lacks its own.
int mistaken(const std::vector<std::string_view>& args) {
    constexpr std::string_view modes[] = {"--settings", "--selftest", "--icon", "--help", "-h", "--version"};
    auto known = [&](std::string_view a) { return std::find(std::begin(modes), std::end(modes), a) != std::end(modes); };
    auto quoted = [](std::string_view a) { return "'" + std::string(a) + "'"; };
    for (std::string_view a : args)
        if (a.size() > 1 && a[0] == '-' && !known(a)) return mistake("unknown option " + quoted(a));
    if (!known(args[0])) return mistake("unexpected argument " + quoted(args[0]));
    if (args[0] == "--icon" && args.size() == 1) return mistake("option '--icon' requires an argument");
    // The mode's own arguments are fine: the next one is one too many.
    const std::size_t own = args[0] == "--icon" || args[0] == "--selftest" ? 2 : 1;
    return mistake("unexpected argument " + quoted(args[std::min(own, args.size() - 1)]));
}

void help() {
    std::fputs(
        "usage: vistamere [--settings]\n"
        "   or: vistamere --selftest [DIR]\n"
        "   or: vistamere --icon PATH\n"
        "   or: vistamere --help | --version\n"
        "Living scenery that grows around your desktop icons.\n"
        "\n"
        "With no option, vistamere is the desktop program: it paints the current scene\n"
        "around the desktop icons on every monitor, puts a status item in the panel and\n"
        "runs until it gets SIGTERM or SIGINT. A second start reaches the running one,\n"
        "which opens its status menu at the mouse.\n"
        "\n"
        "Modes:\n"
        "      --settings        open the settings window, starting the desktop program\n"
        "                        when none runs (the application launcher's entry)\n"
        "      --selftest [DIR]  render and check every scene on a sample desktop, with\n"
        "                        no display; with DIR, an existing directory, write the\n"
        "                        previews there\n"
        "      --icon PATH       write the program's 1024 x 1024 icon to PATH as a PNG\n"
        "  -h, --help            print this help and exit\n"
        "      --version         print the name and version and exit\n"
        "\n"
        "Environment:\n"
        "  DISPLAY, WAYLAND_DISPLAY  the display; the desktop program needs one of them\n"
        "  GDK_BACKEND               x11 or wayland: overrides the program's own choice\n"
        "  DBUS_SESSION_BUS_ADDRESS  the session bus: the running instance, the desktop\n"
        "                            portal, gvfs metadata (also for --selftest)\n"
        "  XDG_CURRENT_DESKTOP       the desktop, for its icon layout and wallpaper\n"
        "  SESSION_MANAGER, DESKTOP_AUTOSTART_ID\n"
        "                            the session manager (XSMP) and the id it gave the\n"
        "                            program: your wallpaper is back before the session\n"
        "                            ends\n"
        "  XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_DATA_HOME, HOME\n"
        "                            where the files below live\n"
        "  XDG_DATA_DIRS             where KDE's colour schemes are found, for the status\n"
        "                            icon's shade on Plasma's panel\n"
        "  VM_COMPOSITOR=gl|cairo    composite the desktop windows with OpenGL or with\n"
        "                            Cairo (default: OpenGL on a hardware renderer)\n"
        "  QML2_IMPORT_PATH          with XDG_DATA_DIRS, where Plasma 5's wallpaper\n"
        "                            plugin is found (package vistamere-plasma): with\n"
        "                            it, Plasma shows the live scene through it (only\n"
        "                            where KDE_SESSION_VERSION is 5)\n"
        "  XDG_RUNTIME_DIR           where the frames for that plugin go\n"
        "  VISTAMERE_TRACE           when set, write each click's outcome and each new\n"
        "                            icon layout to standard error\n"
        "  GIO_USE_VFS=local         read the Desktop as plain files, without the gvfs\n"
        "                            daemon (and the icon positions kept in its metadata)\n"
        "  NO_AT_BRIDGE=1, AT_SPI_BUS_ADDRESS\n"
        "                            as for any GTK program: no accessibility bridge, or\n"
        "                            the accessibility bus to use\n"
        "\n"
        "Files (where the XDG variables are unset):\n"
        "  ~/.config/vistamere/defaults.json       the preferences\n"
        "  ~/.config/vistamere/desktop-icons.json  the icon layout, for sessions with\n"
        "                                          no known icon manager\n"
        "  ~/.config/autostart/vistamere.desktop   written by \"Start at login\"\n"
        "  ~/.local/state/vistamere/               your wallpaper setting, while the\n"
        "                                          scene stands in for it\n"
        "  ~/.cache/vistamere/                     still pictures and status icons\n"
        "  $XDG_RUNTIME_DIR/vistamere/             the frames Plasma's wallpaper plugin\n"
        "                                          shows\n"
        "  ~/.local/share/vistamere/folder-icons/  the scene's folder icons\n",
        stdout);
#ifndef VM_NO_UPDATE_CHECK
    std::printf("\nWhile \"Check for updates\" is on in the settings window (%s),\n"
                "the desktop program reads %s\nonce a day to learn of a newer version.\n",
                Defaults::updatesByDefault ? "on unless turned off" : "off until turned on",
                Update::manifestUrl().c_str());
#endif
    std::fputs(
        "\n"
        "Exit status: 0 on success; 1 on a failure (no display, an unusable preview\n"
        "directory, a file that could not be written); 2 for a mistaken command line.\n"
        "\n"
        "See vistamere(1) for more.\n",
        stdout);
}

// The desktop program needs a display; the headless modes above never get here.
int gui(const char* argv0, bool settings = false) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        std::fputs("vistamere: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); --selftest and --icon run "
                   "without one\n", stderr);
        return 1;
    }
    // GTK looks for GL visuals at start, which alone maps the GL driver (tens of megabytes with a software
    // one) for the life of the program; our OpenGL back end makes its own EGL context and needs none of
    // GTK's. A value of the user's own stays.
    setenv("GDK_GL", "disable", 0);
    // Whether OpenGL is worth loading is asked of a child process running this binary (see GlProbe.h).
    glc::setProbeAnswered(true);
    // Before the first thread, which inherits the blocked signals and never sees the environment change.
    if (!appgui::session_start::prepare()) return 0;  // stopped before it began
    dispatch::keepLessFreedMemory();
    // While the windows open (a second or more), so the first render finds the threads running. Their
    // heaps are not warmed: the program lives for hours, and warmed memory would stay with it.
    dispatch::startThreads();
    return appgui::run(argv0, settings);
}

// Standard output may be a full disk or a closed pipe: a run whose report was lost has not succeeded.
int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "vistamere: writing standard output: %s\n", error ? std::strerror(error) : "failed");
        return status == 0 ? 1 : status;
    }
    return status;
}

// The preview directory must name an existing directory; an empty name would write into "/".
bool usableDirectory(const std::string& dir) {
    if (dir.empty()) {
        std::fputs("vistamere: --selftest: the preview directory is empty\n", stderr);
        return false;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        std::fprintf(stderr, "vistamere: --selftest: %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "vistamere: --selftest: %s: %s\n", dir.c_str(), std::strerror(ENOTDIR));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    dispatch::keepFreedMemory();  // before any thread starts
    // One mode a run, with exactly its own arguments: anything else is a mistake worth saying, not a mode to
    // guess at.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return gui(argv[0]);
    // The program's own child, asked which OpenGL renderer the display has (see GlProbe.h). It ends at
    // once: the answer is out, and a driver's teardown (or a leak check of it) is nobody's business.
    if (args.size() == 3 && args[0] == glc::kProbeArgument)
        std::_Exit(glc::answerProbe(std::string(args[1]), std::string(args[2])));
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        help();
        return finish(0);
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("vistamere %s\n", std::string(Update::runningVersion()).c_str());
        return finish(0);
    }
    // The launcher's start: the settings window, from this process or from the one already running.
    if (args.size() == 1 && args[0] == "--settings") return gui(argv[0], true);
    if (args[0] == "--selftest" && args.size() <= 2) {
        std::optional<std::string> dir;
        if (args.size() == 2) {
            dir = std::string(args[1]);
            if (!usableDirectory(*dir)) return 1;
        }
        dispatch::startThreads(dispatch::kLoopThreadWarmth);
        try {
            SelfTest::entryChecks();
            SelfTest::run(dir);
        } catch (const SelfTest::WriteFailure& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "vistamere: selftest failed: %s\n", e.what());
            return 1;
        }
        return finish(0);
    }
    if (args[0] == "--icon" && args.size() == 2) {
        if (args[1].empty()) {
            std::fputs("vistamere: --icon needs the path of the PNG to write\n", stderr);
            return 2;
        }
        try {
            SelfTest::icon(std::string(args[1]));
        } catch (const SelfTest::WriteFailure& e) {
            std::fprintf(stderr, "vistamere: --icon: %s\n", e.what());
            return 1;
        }
        return finish(0);
    }
    return mistaken(args);
}

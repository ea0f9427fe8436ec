// The live desktop, measured: the archipelago by day of the self-test's sample desktop (its icons, at
// the screen's size) shown by DesktopWindow through the X11 shell. It runs animated for a while, then
// paused, and reports our process's CPU time and the X server's as % of one core, where our time goes,
// our threads apart from the GL driver's, and how often the main thread wakes while paused (the goal
// is never). VM_COMPOSITOR=gl|cairo picks the back end.
// Run: Tests/Tools/with-xvfb.sh -s "-screen 0 2560x1440x24" build/release/Benchmarks/DesktopLive [seconds] [kind ...]
// (or xvfb-run -a -s "-screen 0 2560x1440x24" ...).
// With kinds, only the sprites of those kinds are shown (to see what each kind costs).
// DesktopLive --manager [seconds] [kind ...] shows the scene over an opaque icon manager instead: it starts
// openbox, and a process of its own plays the manager (a "nautilus" DESKTOP window the screen's size over
// a one-colour _XROOTPMAP_ID, 20 icons with labels near the left edge, one of them moved every 2 s), so
// that the shell lifts the icons onto the live scene; it waits for that (20 s at most) before measuring.
// DesktopLive --compare [seconds] runs itself three times: GL on Mesa's no-op driver (GALLIUM_NOOP=1:
// what the CPU pays when a GPU draws), GL on the software renderer, and Cairo.
// DesktopLive --compare [seconds] --manager [--rounds N] measures what lifting the icons costs: GL on the
// no-op driver and Cairo each run without and with the manager, alternating, N rounds (2 when not given;
// the order flips every round), the software renderer once without; then the mean % of a core of each,
// and the ratio.
// Settings go to GSettings' memory back end unless GSETTINGS_BACKEND says otherwise, and the shell keeps
// its state and stills in a scratch folder, so the user's wallpaper is never touched.

#include "Animation/Snapshot.h"
#include "DesktopShell/DesktopShell.h"
#include "DesktopShell/MainLoop.h"
#include "DesktopShell/X11Session.h"
#include "Pipeline/Render.h"
#include "SelfTest/SelfTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The process holding a socket whose inode is `inode` open, or 0.
pid_t socketHolder(const std::string& inode) {
    const std::string link = "socket:[" + inode + "]";
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0 || found) continue;
        const std::string fds = "/proc/" + std::string(e->d_name) + "/fd";
        DIR* dir = opendir(fds.c_str());
        if (!dir) continue;
        while (dirent* f = readdir(dir)) {
            char target[64] = {};
            if (readlink((fds + "/" + f->d_name).c_str(), target, sizeof target - 1) > 0 && link == target) {
                found = pid;
                break;
            }
        }
        closedir(dir);
    }
    closedir(proc);
    return found;
}

// The X server of our display (an Xvfb or Xorg whose arguments name DISPLAY, or else the process that
// listens on the display's socket, as for a server that picked its number itself), or 0.
pid_t xServer() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::string(e->d_name) + "/cmdline");
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        std::stringstream ss(cmd);
        for (std::string a; std::getline(ss, a, '\0');) args.push_back(a);
        if (args.empty() || (args[0].find("Xvfb") == std::string::npos && args[0].find("Xorg") == std::string::npos))
            continue;
        for (const std::string& a : args)
            if (a == display) found = pid;
    }
    closedir(proc);
    if (found || display[0] != ':') return found;
    const std::string number = std::string(display + 1).substr(0, std::string(display + 1).find('.'));
    // Listening sockets in /proc/net/unix: "Num RefCount Protocol Flags(00010000 = listening) Type St Inode Path".
    std::ifstream sockets("/proc/net/unix");
    for (std::string line; std::getline(sockets, line);) {
        std::stringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
        if (flags == "00010000" && (path == "/tmp/.X11-unix/X" + number || path == "@/tmp/.X11-unix/X" + number))
            if (const pid_t pid = socketHolder(inode)) return pid;
    }
    return 0;
}

// User + system CPU seconds of a process, from /proc.
double processSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::stringstream ss(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && ss >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// User + system CPU seconds of each of our threads, with its name.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
std::map<int, ThreadTime> threadTimes() {
    std::map<int, ThreadTime> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0) continue;
        const std::string base = "/proc/self/task/" + std::string(e->d_name);
        std::ifstream in(base + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::stringstream ss(stat.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && ss >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        out[tid] = {name, double(utime + stime) / double(sysconf(_SC_CLK_TCK))};
    }
    closedir(dir);
    return out;
}

// Threads the GL driver starts (Mesa's rasteriser and compiler threads, a GPU driver's helpers).
// Mesa names its threads after the process, truncated: "DesktopLive:gdrv0", "Deskt:disk$0".
bool driverThread(const std::string& name) {
    for (const char* p : {"llvmpipe", "gallium", "gdrv", "disk$", "glthread", "shdr", "radeonsi", "iris", "nouveau",
                          "lp_", "threaded"})
        if (name.find(p) != std::string::npos) return true;
    return false;
}

// A program we start and stop by its process id.
struct Child {
    pid_t pid = -1;
    Child() = default;
    explicit Child(std::vector<const char*> argv) {
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid = -1;
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
};

bool waitFor(const std::function<bool()>& done, double seconds) {
    for (const double end = wallSeconds() + seconds; wallSeconds() < end; usleep(50000))
        if (done()) return true;
    return done();
}

bool listed(const std::vector<X11Session::Window>& v, X11Session::Window w) {
    return std::find(v.begin(), v.end(), w) != v.end();
}

// Openbox announces itself before it manages new windows: wait until a probe window is managed.
bool windowManagerReady(const X11Session& x) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!x.hasWindowManager()) {
            usleep(200000);
            continue;
        }
        const auto probe = x.createWindow("probe", "_NET_WM_WINDOW_TYPE_NORMAL", 0, 0, 10, 10);
        const bool managed = waitFor([&] { return listed(x.stacking(), probe); }, 1);
        x.destroyWindow(probe);
        if (managed) return waitFor([&] { return !listed(x.stacking(), probe); }, 2);
    }
    return false;
}

// The opaque icon manager we play: its colours, and where its icons sit. Icons are 64 × 64 with a
// 90 × 16 label 6 pixels below, in columns of five from the top left, as a desktop fills up; a moved
// icon goes 640 pixels to the right of its place, and back the next time.
constexpr unsigned long kWallpaper = 0x3A6EA5, kLabel = 0xF4F4F4;
constexpr std::array<unsigned long, 5> kIconColours{0xE8C040, 0x5FA85A, 0xD05A4A, 0xA070C0, 0xE0E0E0};
constexpr int kIcons = 20, kMoveAway = 640;

struct IconPlace {
    int x = 0, y = 0;  // the icon's top left
};
IconPlace iconHome(int i) { return {40 + (i / 5) * 112, 30 + (i % 5) * 120}; }

volatile sig_atomic_t managerQuits = 0;

// The manager's process: its own connection, window and root pixmap; it redraws its icons when exposed
// (as our window is mapped over it and its pixels are redirected) and moves one every 2 s until SIGTERM.
// Writes its window's id to `out` once mapped.
[[noreturn]] void playManager(int out) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    struct sigaction quit {};
    quit.sa_handler = [](int) { managerQuits = 1; };
    sigaction(SIGTERM, &quit, nullptr);
    Display* d = XOpenDisplay(nullptr);
    if (!d) _exit(1);
    const int screen = DefaultScreen(d);
    const ::Window root = RootWindow(d, screen);
    const unsigned width = unsigned(DisplayWidth(d, screen)), height = unsigned(DisplayHeight(d, screen));
    const Pixmap pixmap = XCreatePixmap(d, root, width, height, unsigned(DefaultDepth(d, screen)));
    const GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XSetForeground(d, gc, kWallpaper);
    XFillRectangle(d, pixmap, gc, 0, 0, width, height);
    const Atom rootPixmap = XInternAtom(d, "_XROOTPMAP_ID", False);
    XChangeProperty(d, root, rootPixmap, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
    const ::Window window = XCreateSimpleWindow(d, root, 0, 0, width, height, 0, 0, kWallpaper);
    XClassHint hint{const_cast<char*>("nautilus"), const_cast<char*>("Nautilus")};
    XSetClassHint(d, window, &hint);
    const Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    XSelectInput(d, window, ExposureMask);
    XMapWindow(d, window);
    XSync(d, False);

    std::array<bool, kIcons> away{};
    auto place = [&](int i) {
        const IconPlace home = iconHome(i);
        return IconPlace{home.x + (away[size_t(i)] ? kMoveAway : 0), home.y};
    };
    auto draw = [&](int i) {
        const IconPlace p = place(i);
        XSetForeground(d, gc, kIconColours[size_t(i) % kIconColours.size()]);
        XFillRectangle(d, window, gc, p.x, p.y, 64, 64);
        XSetForeground(d, gc, kLabel);
        XFillRectangle(d, window, gc, p.x - 13, p.y + 70, 90, 16);
    };
    auto clear = [&](int i) {
        const IconPlace p = place(i);
        XSetForeground(d, gc, kWallpaper);
        XFillRectangle(d, window, gc, p.x - 13, p.y, 90, 86);
    };
    for (int i = 0; i < kIcons; ++i) draw(i);
    XSync(d, False);
    const ::Window id = window;
    if (write(out, &id, sizeof id) != ssize_t(sizeof id)) _exit(1);
    close(out);

    double next = wallSeconds() + 2;
    for (int moved = 0; !managerQuits;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == Expose && e.xexpose.count == 0)
                for (int i = 0; i < kIcons; ++i) draw(i);
        }
        if (wallSeconds() >= next) {
            const int i = moved++ % kIcons;
            clear(i);
            away[size_t(i)] = !away[size_t(i)];
            draw(i);
            next += 2;
        }
        XFlush(d);
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, std::max(0, int(1000 * (next - wallSeconds())) + 1));
    }
    XDestroyWindow(d, window);
    XDeleteProperty(d, root, rootPixmap);
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XCloseDisplay(d);
    _exit(0);
}

// Openbox and the manager, up and managed; both stopped on destruction, the manager first (members go in
// reverse order).
struct ManagedDesktop {
    Child openbox;
    Child manager;
    X11Session::Window window = 0;  // the manager's
    std::string error;

    ManagedDesktop() : openbox({"openbox", "--sm-disable"}) {
        if (openbox.pid <= 0) {
            error = "openbox would not start";
            return;
        }
        auto x = X11Session::open();
        if (!x) {
            error = "no X11 display";
            return;
        }
        if (!windowManagerReady(*x)) {
            error = "openbox never managed a window";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            error = "no pipe";
            return;
        }
        std::fflush(nullptr);
        manager.pid = fork();
        if (manager.pid == 0) {
            close(fds[0]);
            playManager(fds[1]);
        }
        close(fds[1]);
        X11Session::Window id = 0;
        const bool told = manager.pid > 0 && read(fds[0], &id, sizeof id) == ssize_t(sizeof id);
        close(fds[0]);
        if (!told) {
            error = "the icon manager would not start";
            return;
        }
        if (!waitFor([&] { return listed(x->stacking(), id); }, 10)) {
            error = "openbox never managed the icon manager's window";
            return;
        }
        window = id;
    }
};

const char* modeName(DesktopShell::Mode mode) {
    switch (mode) {
    case DesktopShell::Mode::ownDesktop: return "own desktop";
    case DesktopShell::Mode::underManager: return "under the manager";
    case DesktopShell::Mode::liftedIcons: return "lifted icons";
    case DesktopShell::Mode::stillPicture: return "still picture";
    case DesktopShell::Mode::pluginFeed: return "the shell's wallpaper plugin";
    }
    return "?";
}

// What one run printed: % of a core of our process and of the X server, animating and paused.
struct Figures {
    double ours[2] = {-1, -1}, server[2] = {-1, -1};
};

// Runs this program once more with a back end, echoing what it prints; false when it failed.
bool runOnce(const char* self, const std::string& seconds, const char* compositor, bool noop, bool manager,
             Figures& figures) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        setenv("VM_COMPOSITOR", compositor, 1);
        if (noop) {
            setenv("GALLIUM_NOOP", "1", 1);
        } else {
            unsetenv("GALLIUM_NOOP");
        }
        execl(self, self, seconds.c_str(), manager ? "--manager" : static_cast<char*>(nullptr),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    FILE* in = fdopen(fds[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    int section = -1;
    while (in && getline(&line, &capacity, in) > 0) {
        std::fputs(line, stdout);
        std::fflush(stdout);
        const std::string l = line;
        if (l.rfind("animating, ", 0) == 0) section = 0;
        if (l.rfind("paused, ", 0) == 0) section = 1;
        double ours = 0;
        if (section >= 0 && std::sscanf(line, "  our process: %lf", &ours) == 1) {
            figures.ours[section] = ours;
            const size_t at = l.find("X server: ");
            if (at != std::string::npos && l.find("(not found)", at) == std::string::npos)
                figures.server[section] = std::atof(l.c_str() + at + std::strlen("X server: "));
        }
    }
    std::free(line);
    if (in) std::fclose(in);
    int status = 0;
    return waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Runs this program again with each back end and prints what each costs; with the manager, GL on the
// no-op driver and Cairo run without and with it, alternating, and their means are set side by side.
int compare(const char* self, const std::string& seconds, bool manager, int rounds) {
    struct Run {
        const char* title;
        const char* compositor;
        bool noop;
    };
    const Run noop{"GL, Mesa's no-op driver (GALLIUM_NOOP=1)", "gl", true},
        software{"GL, Mesa's software renderer", "gl", false}, cairo{"Cairo", "cairo", false};
    if (!manager) {
        for (const Run& r : {noop, software, cairo}) {
            std::printf("==== %s\n", r.title);
            Figures figures;
            if (!runOnce(self, seconds, r.compositor, r.noop, false, figures)) return 1;
        }
        return 0;
    }
    std::printf("load average at start: %s\n", loadAverage().c_str());
    // Per back end (no-op GL, Cairo), without and with the manager: every run's figures.
    std::vector<Figures> runs[2][2];
    for (int round = 0; round < rounds; ++round) {
        for (int b = 0; b < 2; ++b) {
            const Run& r = b == 0 ? noop : cairo;
            for (int k = 0; k < 2; ++k) {
                const bool with = (k == 1) != (round % 2 == 1);
                std::printf("==== %s, %s the icon manager (round %d of %d)\n", r.title, with ? "with" : "without",
                            round + 1, rounds);
                Figures figures;
                if (!runOnce(self, seconds, r.compositor, r.noop, with, figures)) return 1;
                runs[b][with].push_back(figures);
            }
            if (round == 0 && b == 0) {
                std::printf("==== %s\n", software.title);
                Figures figures;
                if (!runOnce(self, seconds, software.compositor, software.noop, false, figures)) return 1;
            }
        }
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    auto mean = [](const std::vector<Figures>& fs, bool server, int section) {
        double sum = 0;
        int n = 0;
        for (const Figures& f : fs) {
            const double v = server ? f.server[section] : f.ours[section];
            if (v >= 0) sum += v, ++n;
        }
        return n ? sum / n : -1.0;
    };
    std::printf("==== Lifting the icons: %% of a core without and with the icon manager (mean of %d runs each)\n",
                rounds);
    for (int b = 0; b < 2; ++b) {
        std::printf("%s\n", b == 0 ? noop.title : cairo.title);
        for (int section = 0; section < 2; ++section) {
            const double without = mean(runs[b][0], false, section), with = mean(runs[b][1], false, section);
            std::printf("  %s: our process %.2f %% without, %.2f %% with", section == 0 ? "animating" : "paused",
                        without, with);
            if (without > 0.01) {
                std::printf(" (x %.3f, %+.1f %%)", with / without, 100 * (with / without - 1));
            }
            std::printf("; runs:");
            for (int w = 0; w < 2; ++w) {
                std::printf(w ? " | with" : " without");
                for (const Figures& f : runs[b][w]) std::printf(" %.2f", f.ours[section]);
            }
            std::printf("; X server %.2f %% without, %.2f %% with\n", mean(runs[b][0], true, section),
                        mean(runs[b][1], true, section));
        }
    }
    return 0;
}

// Context switches of the main thread: each one is a wakeup after a sleep, or a preemption.
unsigned long long mainThreadSwitches() {
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/status");
    unsigned long long total = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stoull(line.substr(line.find(':') + 1));
    return total;
}

// Shows the scene and measures it; over the icon manager when `manager`.
int live(double seconds, const std::vector<std::string>& kinds, bool manager, const std::string& scratch) {
    std::unique_ptr<ManagedDesktop> desktop;
    if (manager) {
        desktop = std::make_unique<ManagedDesktop>();
        if (!desktop->error.empty()) {
            std::fprintf(stderr, "DesktopLive: %s\n", desktop->error.c_str());
            return 1;
        }
    }
    if (!mainloop::init()) {
        std::fprintf(stderr, "DesktopLive: no X11 display (run it under xvfb-run)\n");
        return 1;
    }
    DesktopShell::Options options;
    options.stateDir = scratch + "/state";
    options.pictureDir = scratch + "/cache";
    DesktopShell shell(options);
    if (shell.screens() == 0) {
        std::fprintf(stderr, "DesktopLive: no monitor\n");
        return 1;
    }
    const DesktopSurface::Geometry g = shell.surface(0)->geometry();
    SceneSpec spec = SelfTest::sampleDesktop(SceneKind::archipelago, false);
    spec.size = {double(g.width), double(g.height)};
    spec.scale = g.scale;
    const double renderStart = wallSeconds();
    auto scene = Renderer::render(spec, {});
    if (!scene) {
        std::fprintf(stderr, "DesktopLive: the render failed\n");
        return 1;
    }
    if (!kinds.empty())
        std::erase_if(scene->sprites, [&](const Sprite& s) {
            return std::find(kinds.begin(), kinds.end(), std::string(Sprite::kindName(s.kind))) == kinds.end();
        });
    std::printf("scene: archipelago day, %d x %d points at scale %d, %zu sprites (rendered in %.2f s)\n", g.width,
                g.height, g.scale, scene->sprites.size(), wallSeconds() - renderStart);
    const pid_t server = xServer();

    shell.show(0, *scene, 0.7);
    if (manager) {
        const double waitStart = wallSeconds();
        DesktopSurface& surface = *shell.surface(0);
        if (!mainloop::runUntil(
                [&] {
                    return shell.mode() == DesktopShell::Mode::liftedIcons && surface.mapped() && surface.xwindow();
                },
                20)) {
            std::fprintf(stderr,
                         "DesktopLive: the shell did not lift the icons of the manager within 20 s (mode: %s, "
                         "window %s)\n",
                         modeName(shell.mode()), surface.mapped() ? "mapped" : "not mapped");
            return 1;
        }
        std::printf("mode: %s over the icon manager (\"nautilus\", 20 icons, one moved every 2 s), reached in "
                    "%.1f s\n",
                    modeName(shell.mode()), wallSeconds() - waitStart);
    }
    mainloop::runFor(2);  // fade-in and first frames
    if (manager) {
        // The icons as the frame shows them (a driver that draws nothing shows none).
        const cg::ImageRef frame = shell.surface(0)->compositor().frame();
        int seen = 0;
        for (int i = 0; frame && i < kIcons; ++i)
            for (int dx : {0, kMoveAway}) {
                const IconPlace p = iconHome(i);
                const int x = p.x + dx + 32, y = p.y + 32;  // root pixels: the window is at the origin
                if (x >= frame->pixelWidth() || y >= frame->pixelHeight()) continue;
                const uint32_t pixel = frame->data()[size_t(y) * size_t(frame->pixelWidth()) + size_t(x)] & 0xFFFFFFu;
                seen += pixel == kIconColours[size_t(i) % kIconColours.size()];
            }
        std::printf("icons shown in the frame: %d of %d\n", seen, kIcons);
    }

    const FrameCompositor& comp = shell.surface(0)->compositor();
    auto measure = [&](const char* name, double span) {
        const auto stats0 = comp.stats();
        const double cpu0 = cpuSeconds(), x0 = server ? processSeconds(server) : 0, wall0 = wallSeconds();
        const auto switches0 = mainThreadSwitches();
        const auto threads0 = threadTimes();
        const auto wakeups0 = shell.surface(0)->wakeups();
        mainloop::runFor(span);
        const double wall = wallSeconds() - wall0;
        const auto& stats = comp.stats();
        const double frames = double(stats.frames - stats0.frames);
        std::printf("%s, %.1f s:\n", name, wall);
        std::printf("  our process: %.2f %% of a core; X server: %s%.2f %%\n", 100 * (cpuSeconds() - cpu0) / wall,
                    server ? "" : "(not found) ", server ? 100 * (processSeconds(server) - x0) / wall : 0.0);
        std::printf("  frames: %.1f per second; frame updates (presentation, damage, compositing): %.2f %% of a core, "
                    "%.2f ms per frame, %.0f device pixels recomposited per frame\n",
                    frames / wall, 100 * (stats.seconds - stats0.seconds) / wall,
                    frames > 0 ? 1000 * (stats.seconds - stats0.seconds) / frames : 0.0,
                    frames > 0 ? double(stats.pixels - stats0.pixels) / frames : 0.0);
        const double updates = double(stats.updates - stats0.updates);
        std::printf("  of which presentation and damage: %.2f %% of a core (%.0f %% of the updates replayed an "
                    "unchanged tree)\n",
                    100 * (stats.treeSeconds - stats0.treeSeconds) / wall,
                    updates > 0 ? 100 * double(stats.replays - stats0.replays) / updates : 0.0);
        double ours = 0, driver = 0;
        std::map<std::string, double> byName;
        for (const auto& [tid, now] : threadTimes()) {
            const auto before = threads0.find(tid);
            const double spent = now.seconds - (before != threads0.end() ? before->second.seconds : 0);
            (driverThread(now.name) ? driver : ours) += spent;
            byName[now.name] += spent;
        }
        std::printf("  our threads: %.2f %% of a core; GL driver threads: %.2f %%; GPU memory %.1f MB; "
                    "%.2f layers drawn again by cg per frame\n",
                    100 * ours / wall, 100 * driver / wall, double(stats.gpuBytes) / 1e6,
                    frames > 0 ? double(stats.rasters - stats0.rasters) / frames : 0.0);
        std::printf("  threads:");
        for (const auto& [name, spent] : byName)
            if (spent > 0) std::printf(" %s %.2f %%;", name.c_str(), 100 * spent / wall);
        std::printf("\n");
        std::printf("  main thread: %.2f wakeups per second (context switches), %.2f frame timer wakeups per second\n",
                    double(mainThreadSwitches() - switches0) / wall,
                    double(shell.surface(0)->wakeups() - wakeups0) / wall);
    };
    if (const ca::Snapshot* snap = comp.lastSnapshot()) {
        size_t shown = 0;
        for (const ca::Snapshot::Entry& e : snap->entries()) shown += e.visible;
        std::printf("layers: %zu in the tree, %zu shown\n", snap->entries().size(), shown);
    }
    measure("animating", seconds);
    shell.setAnimating(false);
    mainloop::runFor(1);
    measure("paused", seconds / 2);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Our wallpaper and the user's saved one go to memory, never to the user's settings.
    setenv("GSETTINGS_BACKEND", "memory", 0);
    bool manager = false;
    int rounds = 2;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--manager") {
            manager = true;
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            args.push_back(a);
        }
    }
    if (!args.empty() && args[0] == "--compare") {
        // The program's own path, so that the runs' threads carry its name.
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
        return compare(self, args.size() > 1 ? args[1] : "20", manager, rounds);
    }
    const double seconds = !args.empty() ? std::atof(args[0].c_str()) : 20;
    const std::vector<std::string> kinds(args.begin() + std::min<ptrdiff_t>(ptrdiff_t(args.size()), 1), args.end());
    char scratch[] = "/tmp/DesktopLive-XXXXXX";
    if (!mkdtemp(scratch)) {
        std::fprintf(stderr, "DesktopLive: no scratch folder\n");
        return 1;
    }
    const int status = live(seconds, kinds, manager, scratch);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return status;
}

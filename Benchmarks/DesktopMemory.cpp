// The memory of the real desktop program: it runs build/release/Sources/main/vistamere (or the programs
// given with --bin) on the display it is given, with openbox, a scratch home and 20 icons from a layout
// file, and walks it through every scene by rewriting its preferences file. It reports the program's RSS,
// PSS, anonymous memory and shared memory (from /proc/PID/smaps_rollup) 10 s after the first scene shows,
// after one cycle through all ten scenes (back on the first, 10 s later) and after --cycles more, and the
// program's CPU time (% of one core) over the 8 s before the first figure.
// Run: Tests/Tools/with-xvfb.sh -s "-screen 0 2560x1440x24 -noreset" dbus-run-session --
//        build/release/Benchmarks/DesktopMemory [options]
// Options:
//   --two            split the screen into two monitors side by side (give the server 7680x2160)
//   --cycles N       further cycles after the first (default 1)
//   --dwell S        seconds on each scene of a cycle once it shows (default 2)
//   --compositor C   cairo, gl (Mesa's no-op driver, GALLIUM_NOOP=1), both (the default), or gl-driver: OpenGL
//                    on whatever driver the display has (llvmpipe on Xvfb), to tell the no-op driver's own
//                    keeping apart from ours
//   --bin PATH       a program to measure; given twice or more, the programs alternate (A/B)
//   --rounds R       each program and compositor R times, the order flipping every round (default 1)
//   --smaps DIR      also copy /proc/PID/smaps at every point measured into DIR (Benchmarks/smaps-summary sums them)
//   --soak MINUTES   instead: one program, the first compositor, a scene change every 10 s and an icon
//                    move every 5 s, RSS once a minute
// The server must not reset between programs (-noreset, and this process stays connected): the monitors
// of --two are set once.

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 10> kScenes = {"archipelago", "canyon", "orbit", "city", "skyline",
                                                 "winter", "reef", "warzone", "sea", "pond"};
constexpr int kIcons = 20;

double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void sleepSeconds(double s) {
    if (s > 0) usleep(useconds_t(s * 1e6));
}

// The fields of smaps_rollup we report, in MiB.
struct Memory {
    double rss = 0, pss = 0, anon = 0, shmem = 0, shared = 0;
    double cpu = -1;  // % of one core over the seconds before, where measured
};

// User + system CPU seconds of a process.
double cpuSeconds(pid_t pid) {
    const std::string stat = [&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

Memory memoryOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::map<std::string, double> kb;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        double value = 0;
        if (fields >> key >> value && !key.empty() && key.back() == ':') kb[key.substr(0, key.size() - 1)] = value;
    }
    const auto mib = [&](const char* k) { return kb[k] / 1024; };
    return {mib("Rss"), mib("Pss"), mib("Anonymous"), mib("Pss_Shmem"), mib("Shared_Clean") + mib("Shared_Dirty")};
}

std::string show(const Memory& m) {
    char line[160];
    std::snprintf(line, sizeof line, "RSS %6.1f  PSS %6.1f  anon %6.1f  shmem %5.1f  shared %5.1f MiB", m.rss, m.pss,
                  m.anon, m.shmem, m.shared);
    std::string out = line;
    if (m.cpu >= 0) {
        std::snprintf(line, sizeof line, "  CPU %5.1f %%", m.cpu);
        out += line;
    }
    return out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void writeFile(const fs::path& path, const std::string& text) {
    const fs::path part = path.string() + ".part";
    std::ofstream(part) << text;
    fs::rename(part, path);  // whole, as an editor saves it
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty()) posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string iconsJson(int moved, bool away) {
    std::ostringstream out;
    out << "{\"centers\": [";
    for (int i = 0; i < kIcons; ++i) {
        const int x = 72 + (i / 5) * 112 + (i == moved && away ? 640 : 0), y = 62 + (i % 5) * 120;
        out << (i ? ", " : "") << '[' << x << ", " << y << ']';
    }
    out << "], \"iconSize\": 64, \"textSize\": 12, \"labelPosition\": \"bottom\"}\n";
    return out.str();
}

struct Options {
    bool two = false;
    int cycles = 1, rounds = 1;
    double dwell = 2, soakMinutes = 0;
    std::vector<std::string> compositors{"cairo", "gl"};
    std::vector<std::string> bins;
    std::string smaps;
};

// One run of the program: a scratch home, the program up, and the helpers to drive it.
class Run {
public:
    Run(const std::string& bin, const std::string& compositor, bool two) : two_(two) {
        char dir[] = "/tmp/vm-memory-XXXXXX";
        if (!mkdtemp(dir)) return;
        home_ = dir;
        config_ = home_ / ".config" / "vistamere";
        fs::create_directories(config_);
        writeFile(config_ / "defaults.json", std::string("{\"scene\": \"") + kScenes[0] + "\", \"welcomed\": true}\n");
        writeFile(config_ / "desktop-icons.json", iconsJson(-1, false));
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            for (const char* drop : {"HOME=", "XDG_", "GSETTINGS_BACKEND=", "VM_COMPOSITOR=", "GALLIUM_NOOP="})
                if (v.substr(0, std::strlen(drop)) == drop) goto skip;
            env.emplace_back(v);
        skip:;
        }
        env.push_back("HOME=" + home_.string());
        env.push_back("XDG_CONFIG_HOME=" + (home_ / ".config").string());
        env.push_back("XDG_DATA_HOME=" + (home_ / ".local/share").string());
        env.push_back("XDG_CACHE_HOME=" + (home_ / ".cache").string());
        env.push_back("XDG_STATE_HOME=" + (home_ / ".local/state").string());
        env.push_back("GSETTINGS_BACKEND=memory");
        env.push_back(std::string("VM_COMPOSITOR=") + (compositor == "gl-driver" ? "gl" : compositor));
        if (compositor == "gl") env.push_back("GALLIUM_NOOP=1");
        log_ = (home_ / "vistamere.log").string();
        pid_ = spawn({bin}, env, log_);
    }
    ~Run() {
        stop(pid_);
        std::error_code ignored;
        if (!home_.empty()) fs::remove_all(home_, ignored);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    bool alive() const { return pid_ > 0 && kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t pid() const { return pid_; }
    const std::string& log() const { return log_; }

    // How many times `scene` has been shown on every monitor (the least of them).
    size_t shown(const std::string& scene) const {
        const std::string text = readAll(log_);
        size_t n = count(text, "showing " + scene + "-day on monitor 0") +
                   count(text, "showing " + scene + "-night on monitor 0");
        if (two_)
            n = std::min(n, count(text, "showing " + scene + "-day on monitor 1") +
                                count(text, "showing " + scene + "-night on monitor 1"));
        return n;
    }
    // Waits until `scene` has shown more than `before` times (two minutes at most).
    bool waitShown(const std::string& scene, size_t before) const {
        for (const double end = wallSeconds() + 120; wallSeconds() < end; usleep(100000)) {
            if (shown(scene) > before) return true;
            if (!alive()) return false;
        }
        return false;
    }
    bool choose(const std::string& scene) const {
        const size_t before = shown(scene);
        writeFile(config_ / "defaults.json", "{\"scene\": \"" + scene + "\", \"welcomed\": true}\n");
        return waitShown(scene, before);
    }
    void moveIcon(int i, bool away) const { writeFile(config_ / "desktop-icons.json", iconsJson(i, away)); }

private:
    bool two_;
    fs::path home_, config_;
    std::string log_;
    pid_t pid_ = -1;
};

// The figures of one run, at each point measured.
using Figures = std::vector<std::pair<std::string, Memory>>;

void record(Figures& out, const std::string& point, pid_t pid, const Options& o, const std::string& label) {
    out.emplace_back(point, memoryOf(pid));
    if (o.smaps.empty()) return;
    std::string name = label + "-" + point;
    for (char& c : name)
        if (c == '/' || c == ' ') c = '_';
    std::ofstream(fs::path(o.smaps) / (name + ".smaps")) << readAll("/proc/" + std::to_string(pid) + "/smaps");
}

bool measure(const std::string& bin, const std::string& compositor, const Options& o, Figures& out) {
    Run run(bin, compositor, o.two);
    if (!run.waitShown(kScenes[0], 0)) {
        std::fprintf(stderr, "DesktopMemory: %s (%s) never showed its first scene; its log:\n%s\n", bin.c_str(),
                     compositor.c_str(), readAll(run.log()).c_str());
        return false;
    }
    // The live scene's cost: the 8 s from 2 s after it shows (the window's fade-in over).
    sleepSeconds(2);
    const double cpu0 = cpuSeconds(run.pid()), wall0 = wallSeconds();
    sleepSeconds(8);
    const double cpu = 100 * (cpuSeconds(run.pid()) - cpu0) / (wallSeconds() - wall0);
    const std::string label = compositor + fs::path(bin).parent_path().filename().string();
    record(out, "first scene", run.pid(), o, label);
    out.back().second.cpu = cpu;
    for (int cycle = 1; cycle <= 1 + o.cycles; ++cycle) {
        for (size_t i = 1; i <= kScenes.size(); ++i) {
            if (!run.choose(kScenes[i % kScenes.size()])) {
                std::fprintf(stderr, "DesktopMemory: %s never came; the log:\n%s\n", kScenes[i % kScenes.size()],
                             readAll(run.log()).c_str());
                return false;
            }
            sleepSeconds(i == kScenes.size() ? 10 : o.dwell);
        }
        record(out, "cycle " + std::to_string(cycle), run.pid(), o, label);
    }
    return true;
}

int soak(const std::string& bin, const std::string& compositor, const Options& o) {
    Run run(bin, compositor, o.two);
    if (!run.waitShown(kScenes[0], 0)) {
        std::fprintf(stderr, "DesktopMemory: no first scene; the log:\n%s\n", readAll(run.log()).c_str());
        return 1;
    }
    const double start = wallSeconds();
    double nextScene = start + 10, nextIcon = start + 5, nextReport = start;
    size_t scene = 0;
    int moves = 0;
    std::printf("soak of %s (%s): a scene change every 10 s, an icon move every 5 s\n", bin.c_str(), compositor.c_str());
    while (wallSeconds() < start + o.soakMinutes * 60) {
        if (!run.alive()) {
            std::fprintf(stderr, "DesktopMemory: the program ended; the log:\n%s\n", readAll(run.log()).c_str());
            return 1;
        }
        const double now = wallSeconds();
        if (now >= nextReport) {
            std::printf("%5.1f min  %s\n", (now - start) / 60, show(memoryOf(run.pid())).c_str());
            std::fflush(stdout);
            nextReport += 60;
        }
        if (now >= nextScene) {
            scene = (scene + 1) % kScenes.size();
            writeFile(fs::path(run.log()).parent_path() / ".config/vistamere/defaults.json",
                      std::string("{\"scene\": \"") + kScenes[scene] + "\", \"welcomed\": true}\n");
            nextScene += 10;
        }
        if (now >= nextIcon) {
            run.moveIcon(moves % kIcons, (moves / kIcons) % 2 == 0);
            ++moves;
            nextIcon += 5;
        }
        usleep(100000);
    }
    std::printf("%5.1f min  %s\n", (wallSeconds() - start) / 60, show(memoryOf(run.pid())).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--two") o.two = true;
        else if (a == "--cycles" && more) o.cycles = std::max(0, std::atoi(argv[++i]));
        else if (a == "--rounds" && more) o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--dwell" && more) o.dwell = std::atof(argv[++i]);
        else if (a == "--soak" && more) o.soakMinutes = std::atof(argv[++i]);
        else if (a == "--bin" && more) o.bins.emplace_back(argv[++i]);
        else if (a == "--smaps" && more) o.smaps = argv[++i];
        else if (a == "--compositor" && more) {
            const std::string c = argv[++i];
            o.compositors = c == "both" ? std::vector<std::string>{"cairo", "gl"} : std::vector<std::string>{c};
        } else {
            std::fprintf(stderr, "usage: DesktopMemory [--two] [--cycles N] [--dwell S] [--compositor cairo|gl|both|gl-driver] "
                                 "[--bin PATH]... [--rounds R] [--smaps DIR] [--soak MINUTES]\n");
            return 2;
        }
    }
    if (o.bins.empty()) o.bins.emplace_back("build/release/Sources/main/vistamere");
    for (std::string& b : o.bins) b = fs::absolute(b).string();

    // Our connection keeps the server from resetting (and forgetting the monitors) between programs.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "DesktopMemory: no display (run it under Tests/Tools/with-xvfb.sh)\n");
        return 2;
    }
    const int width = DisplayWidth(display, DefaultScreen(display)),
              height = DisplayHeight(display, DefaultScreen(display));
    if (o.two) {
        const int half = width / 2;
        const std::string left = std::to_string(half) + "/300x" + std::to_string(height) + "/300+0+0",
                          right = std::to_string(half) + "/300x" + std::to_string(height) + "/300+" +
                                  std::to_string(half) + "+0";
        std::string output = "screen";
        if (FILE* p = popen("xrandr | sed -n 's/^\\([^ ]*\\) connected.*/\\1/p' | head -n 1", "r")) {
            char name[64] = {};
            if (std::fgets(name, sizeof name, p)) output = std::string(name, strcspn(name, "\n"));
            pclose(p);
        }
        const std::string split = "xrandr --setmonitor vm-left " + left + " " + output +
                                  " && xrandr --setmonitor vm-right " + right + " none";
        if (std::system(split.c_str()) != 0) {
            std::fprintf(stderr, "DesktopMemory: xrandr cannot split the screen\n");
            return 1;
        }
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    const pid_t openbox = spawn({"openbox", "--sm-disable"}, env, "/dev/null");
    sleepSeconds(2);
    std::printf("screen %dx%d%s; load: %s", width, height, o.two ? " as two monitors" : "",
                readAll("/proc/loadavg").c_str());

    int status = 0;
    if (o.soakMinutes > 0) {
        status = soak(o.bins[0], o.compositors[0], o);
    } else {
        // label -> point -> figures of every round
        std::map<std::string, std::map<std::string, std::vector<Memory>>> all;
        std::vector<std::string> labels, points;
        for (int round = 0; round < o.rounds; ++round) {
            std::vector<std::pair<std::string, std::string>> order;
            for (const std::string& c : o.compositors)
                for (const std::string& b : o.bins) order.emplace_back(b, c);
            if (round % 2) std::reverse(order.begin(), order.end());
            for (const auto& [bin, compositor] : order) {
                const std::string label = compositor + " " + bin;
                Figures figures;
                if (!measure(bin, compositor, o, figures)) {
                    status = 1;
                    continue;
                }
                if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
                std::printf("round %d, %s\n", round + 1, label.c_str());
                for (const auto& [point, m] : figures) {
                    std::printf("  %-12s %s\n", point.c_str(), show(m).c_str());
                    all[label][point].push_back(m);
                    if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
                }
                std::fflush(stdout);
            }
        }
        std::printf("mean RSS (min-max) in MiB, and CPU %% of a core with the first scene; load: %s",
                    readAll("/proc/loadavg").c_str());
        for (const std::string& label : labels) {
            std::printf("%s\n", label.c_str());
            for (const std::string& point : points) {
                const std::vector<Memory>& v = all[label][point];
                if (v.empty()) continue;
                double sum = 0, lo = 1e18, hi = 0;
                for (const Memory& m : v) sum += m.rss, lo = std::min(lo, m.rss), hi = std::max(hi, m.rss);
                std::printf("  %-12s %6.1f (%.1f-%.1f)", point.c_str(), sum / double(v.size()), lo, hi);
                double cpu = 0;
                for (const Memory& m : v) cpu += m.cpu;
                if (v.front().cpu >= 0) std::printf("  CPU %.1f %%", cpu / double(v.size()));
                std::printf("\n");
            }
        }
    }
    stop(openbox);
    XCloseDisplay(display);
    return status;
}

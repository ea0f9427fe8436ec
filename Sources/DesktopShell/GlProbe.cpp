/*
 * Asks a child process which OpenGL renderer the display offers, so that the parent never maps the
 * driver itself. The parent spawns its own binary with the probe argument, the platform and the
 * display's name, with the child's standard output on a pipe. The child opens an EGL context on a
 * connection of its own to that display through a target that makes no window, and writes one
 * line. The parent reads that line before a deadline, kills a child that has not finished the
 * line, reaps it, and parses the line.
 */
#include "DesktopShell/GlProbe.h"

#include "DesktopShell/GlContext.h"
#include "DesktopShell/WaylandLayer.h"

#include <gtk/gtk.h>

#include <X11/Xlib.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <wayland-client.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glc {

// Line breaks become spaces because the reader takes only the text before the first newline.
std::string formatAnswer(const ProbeAnswer& answer) {
    std::string text = answer.text;
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return (answer.opened ? "renderer " : "none ") + text + "\n";
}

// One trailing newline is dropped, and a prefix with nothing after it is rejected: "none x" gives
// {false, "x"}, while "none " gives nothing.
std::optional<ProbeAnswer> parseAnswer(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    for (const auto& [prefix, opened] : {std::pair{"renderer ", true}, std::pair{"none ", false}}) {
        const std::string p = prefix;
        // rfind from position 0 is a starts-with test.
        if (text.rfind(p, 0) == 0 && text.size() > p.size()) return ProbeAnswer{opened, text.substr(p.size())};
    }
    return std::nullopt;
}

namespace {

bool answered = false;

// The child's windows are never made: only the display, for the context.
class ProbeTarget : public GlWindowTarget {
public:
    ProbeTarget(unsigned platform, void* display, int visual) : platform_(platform), display_(display), visual_(visual) {}
    unsigned platform() const override { return platform_; }
    void* nativeDisplay() const override { return display_; }
    int nativeVisual() const override { return visual_; }
    void* nativeWindow(_GtkWidget*) override { return nullptr; }

private:
    unsigned platform_;
    void* display_;
    int visual_;
};

// The context is closed only when it opened, but the EGL display is terminated whenever one was
// obtained, even after a failed open.
ProbeAnswer openOn(unsigned platform, void* display, int visual) {
    Context context;
    context.target = std::make_unique<ProbeTarget>(platform, display, visual);
    std::string why, renderer;
    ProbeAnswer answer;
    answer.opened = context.open(why, renderer);
    answer.text = answer.opened ? renderer : why;
    if (answer.opened) context.close();
    if (context.display != EGL_NO_DISPLAY) eglTerminate(context.display);
    return answer;
}

}  // namespace

void setProbeAnswered(bool value) { answered = value; }
bool probeAnswered() { return answered; }

int answerProbe(const std::string& platform, const std::string& name) {
    // This answer stands for an unknown platform or a display that cannot be opened.
    ProbeAnswer answer{false, "the display cannot be opened"};
    if (platform == "x11") {
        if (Display* d = XOpenDisplay(name.c_str())) {
            // GDK gives the desktop windows the screen's default visual.
            const int visual = int(XVisualIDFromVisual(DefaultVisual(d, DefaultScreen(d))));
            answer = openOn(EGL_PLATFORM_X11_KHR, d, visual);
            XCloseDisplay(d);
        }
    }
#ifdef GDK_WINDOWING_WAYLAND
    if (platform == "wayland") {
        if (wl_display* d = wl_display_connect(name.c_str())) {
            answer = openOn(EGL_PLATFORM_WAYLAND_KHR, d, 0);
            wl_display_disconnect(d);
        }
    }
#endif
    const std::string line = formatAnswer(answer);
    // The exit status is 0 only when the line was written and flushed.
    return std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

std::optional<ProbeAnswer> probeInChild(double seconds) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    const char* name = gdk_display_get_name(display);
    const std::string platform = wayland::isWayland(display) ? "wayland" : "x11";
    if (!name) return std::nullopt;
    int pipeEnds[2];
    // Both ends close on exec; the dup2 copy on descriptor 1 does not carry that flag, so the
    // child keeps its standard output.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    std::string self = "/proc/self/exe", argument = kProbeArgument, displayName = name;
    char* argv[] = {self.data(), argument.data(), const_cast<char*>(platform.c_str()), displayName.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a read returns 0 once the child exits.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Each poll waits only for what is left, so the whole wait stays within `seconds`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buffer, size_t(n));
        // Reading stops at the first newline, or after more than 4096 bytes.
        if (line.find('\n') != std::string::npos || line.size() > 4096) break;
    }
    close(pipeEnds[0]);
    // A child that has not answered is not waited for.
    if (line.find('\n') == std::string::npos) kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped in every case, with the wait retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Without a newline, everything that was read is parsed.
    return parseAnswer(line.substr(0, line.find('\n')));
}

}  // namespace glc

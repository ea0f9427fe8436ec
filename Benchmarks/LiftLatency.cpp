// How long what the icon manager draws in answer to the user takes to reach the screen: input sent with
// XTest, the screen read back with XGetImage until the manager's answer shows. Run inside a desktop session
// (lift-latency.sh runs it through Tests/RealDesktops/session.sh, once with the manager alone and once with
// the program lifting its icons). The scene may move under the icons: a change counts only on pixels that
// stood still in the shots taken just before the input.
// Usage: LiftLatency --icon X,Y,W,H --bare X,Y [--runs N] [--label TEXT]
//   --icon: the box of the top-left icon (icon and label); --bare: a point of bare desktop with room for a
//   rubber band of 120 × 120 below and right of it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct Shot {
    std::vector<uint32_t> pixels;
};

Shot grab(Display* d, Box b) {
    Shot s;
    XImage* image = XGetImage(d, DefaultRootWindow(d), b.x, b.y, unsigned(b.width), unsigned(b.height), AllPlanes,
                              ZPixmap);
    if (!image) return s;
    s.pixels.resize(size_t(b.width) * size_t(b.height));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) s.pixels[size_t(y) * size_t(b.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y));
    XDestroyImage(image);
    return s;
}

int differs(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

// Pixels that changed by more than a few levels, of those that stood still in every shot before the input.
constexpr int kLevels = 24;
// This many of them make a visible change (a rubber band's outline is some 400, a selection thousands).
constexpr size_t kChanged = 20;

struct Watch {
    Box box;
    Shot reference;
    std::vector<uint8_t> steady;

    // Five shots 60 ms apart: what stands still in them is where a change counts.
    void settle(Display* d) {
        reference = grab(d, box);
        steady.assign(reference.pixels.size(), 1);
        for (int i = 0; i < 4; ++i) {
            sleepFor(0.06);
            const Shot s = grab(d, box);
            if (s.pixels.size() != reference.pixels.size()) continue;
            for (size_t k = 0; k < s.pixels.size(); ++k)
                if (differs(s.pixels[k], reference.pixels[k]) > 2) steady[k] = 0;
        }
    }
    // Whether `s` differs from the reference, and from each of `others` (pictures of the region that do not
    // count as the answer: the hover a pointer that comes to click draws first).
    bool changed(const Shot& s, const std::vector<Shot>& others) const {
        if (s.pixels.size() != reference.pixels.size()) return false;
        size_t n = 0;
        for (size_t k = 0; k < s.pixels.size(); ++k) {
            if (!steady[k] || differs(s.pixels[k], reference.pixels[k]) <= kLevels) continue;
            bool other = false;
            for (const Shot& o : others)
                other = other || (o.pixels.size() == s.pixels.size() && differs(s.pixels[k], o.pixels[k]) <= kLevels);
            n += !other;
        }
        return n >= kChanged;
    }
    // Milliseconds from `start` until the change shows; nothing within `limit` seconds.
    std::optional<double> await(Display* d, double start, const std::vector<Shot>& others = {}, double limit = 1) const {
        while (now() - start < limit) {
            if (changed(grab(d, box), others)) return (now() - start) * 1000;
            sleepFor(0.001);
        }
        return std::nullopt;
    }
};

void move(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
}
void button(Display* d, bool down) {
    XTestFakeButtonEvent(d, 1, down, CurrentTime);
    XSync(d, False);
}
void key(Display* d, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

std::optional<Box> parse(const char* text, bool size) {
    Box b;
    const int n = std::sscanf(text, "%d,%d,%d,%d", &b.x, &b.y, &b.width, &b.height);
    if (n != (size ? 4 : 2)) return std::nullopt;
    return b;
}

void report(const std::string& label, const char* action, std::vector<double> ms, int missed) {
    std::printf("%s %-12s", label.c_str(), action);
    if (ms.empty()) {
        std::printf(" no visible change in %d tries\n", missed);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf(" min %5.0f median %5.0f max %5.0f ms (%zu", ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
    if (missed) std::printf(", %d without a change", missed);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Box> icon, bare;
    int runs = 7;
    std::string label = "manager";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--icon")) icon = parse(argv[i + 1], true);
        else if (!std::strcmp(argv[i], "--bare")) bare = parse(argv[i + 1], false);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--label")) label = argv[i + 1];
    }
    if (!icon || !bare) {
        std::fprintf(stderr, "usage: LiftLatency --icon X,Y,W,H --bare X,Y [--runs N] [--label TEXT]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "LiftLatency: no X display with XTest\n");
        return 1;
    }
    const int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
    const auto deselect = [&] {
        move(d, bare->x, bare->y);
        button(d, true);
        button(d, false);
        sleepFor(0.5);
    };
    // The first click may only focus the manager's window (xfdesktop).
    deselect();
    std::vector<double> hover, click, arrow, band;
    int missedHover = 0, missedClick = 0, missedArrow = 0, missedBand = 0;
    const auto note = [](std::optional<double> took, std::vector<double>& into, int& missed) {
        if (took) into.push_back(*took);
        else ++missed;
    };
    for (int run = 0; run < runs; ++run) {
        Watch w{*icon, {}, {}};
        // Hover: the pointer comes onto the icon (some managers draw nothing for it).
        w.settle(d);
        double start = now();
        move(d, cx, cy);
        const auto hovered = w.await(d, start);
        note(hovered, hover, missedHover);
        sleepFor(0.15);
        std::vector<Shot> others;
        if (hovered) others.push_back(grab(d, w.box));
        move(d, bare->x, bare->y);
        sleepFor(0.5);
        // Click: the pointer comes to the icon and clicks at once, selecting it; the hover does not count.
        w.settle(d);
        start = now();
        move(d, cx, cy);
        button(d, true);
        button(d, false);
        note(w.await(d, start, others), click, missedClick);
        sleepFor(0.3);
        // Arrow key: the selection moves to the next icon, away from this one (the pointer away first).
        move(d, bare->x, bare->y);
        sleepFor(0.5);
        w.settle(d);
        start = now();
        key(d, XK_Down);
        note(w.await(d, start), arrow, missedArrow);
        deselect();
        // Rubber band: held on bare desktop, dragged.
        Watch b{{bare->x, bare->y, 120, 120}, {}, {}};
        button(d, true);
        sleepFor(0.3);
        b.settle(d);
        start = now();
        move(d, bare->x + 100, bare->y + 100);
        note(b.await(d, start), band, missedBand);
        button(d, false);
        deselect();
    }
    report(label, "hover", hover, missedHover);
    report(label, "click", click, missedClick);
    report(label, "arrow key", arrow, missedArrow);
    report(label, "rubber band", band, missedBand);
    XCloseDisplay(d);
    return 0;
}

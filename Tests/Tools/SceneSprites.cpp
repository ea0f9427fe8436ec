// scene-sprites: renders one request and prints the identity text of every sprite, one a line, in order.
// A tool for looking at what a painter appends; built with the tests, never installed.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "Pipeline/Render.h"
#include "SceneKind/SceneKind.h"

namespace {

// The reason, when one is given, comes first on its own line; the exit status is always 2.
int usage(const char* why) {
    if (why) std::fprintf(stderr, "scene-sprites: %s\n", why);
    std::fputs("usage: scene-sprites --scene KIND [--night] [--size WxH] [--scale S] [--icons FILE]\n"
               "  KIND: archipelago canyon orbit city skyline winter reef warzone sea pond\n"
               "  FILE: one \"x y\" icon centre per line, in points (icon size 64, text size 12)\n",
               stderr);
    return 2;
}

// from_chars must consume the whole view, so "12px", an empty string and any leading space all
// give nullopt; from_chars also accepts no leading '+'.
std::optional<double> number(std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

// These defaults are the icon and text sizes the usage text promises for --icons files.
int main(int argc, char** argv) {
    SceneSpec spec;
    spec.size = {1440, 900};
    spec.scale = 1;
    spec.iconSize = 64;
    spec.textSize = 12;
    bool haveScene = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but is the last argument fails its condition and falls
        // through to "bad argument".
        const bool hasValue = i + 1 < argc;
        if (arg == "--night") {
            spec.night = true;
        } else if (arg == "--scene" && hasValue) {
            // fromRawValue gives an empty optional for a name it does not know.
            const auto kind = scene_kind::fromRawValue(argv[++i]);
            if (!kind) return usage("unknown scene");
            spec.kind = *kind;
            haveScene = true;
        } else if (arg == "--size" && hasValue) {
            const std::string_view v = argv[++i];
            // The split is at the first 'x': "1440x900" gives 1440 and 900, and "x900" leaves an
            // empty width, which number refuses.
            const auto x = v.find('x');
            if (x == std::string_view::npos) return usage("size must be WxH");
            const auto w = number(v.substr(0, x)), h = number(v.substr(x + 1));
            if (!w || !h || !(*w > 0) || !(*h > 0)) return usage("size must be two positive numbers");
            spec.size = {*w, *h};
        } else if (arg == "--scale" && hasValue) {
            const auto s = number(argv[++i]);
            if (!s || !(*s > 0)) return usage("scale must be a positive number");
            spec.scale = *s;
        } else if (arg == "--icons" && hasValue) {
            // A second --icons appends its centres to those already read.
            std::ifstream in(argv[++i]);
            if (!in) return usage("cannot read the icons file");
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream words(line);
                double x = 0, y = 0;
                // Only the first two numbers on a line are read and any words after them are
                // ignored; lines that are empty or hold only spaces, tabs or a carriage return are
                // skipped.
                if (words >> x >> y) spec.icons.push_back({x, y});
                else if (line.find_first_not_of(" \t\r") != std::string::npos) return usage("bad line in the icons file");
            }
        } else {
            return usage("bad argument");
        }
    }
    // Every other option has a default, but the scene kind does not.
    if (!haveScene) return usage("--scene is required");
    // render gives a value that tests false when the request yields no scene; the tool then exits
    // with 1.
    const auto scene = Renderer::render(spec, {});
    if (!scene) {
        std::fputs("scene-sprites: the request gives no picture\n", stderr);
        return 1;
    }
    for (const Sprite& sp : scene->sprites) std::printf("%s\n", sp.identity().c_str());
    // Flushing and checking the stream turns a failed write to stdout into exit status 1 instead
    // of 0.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// grab-every MS [--for MS] [--until FILE] PREFIX: a screenshot (the root window, read in one request, as
// grab-root reads it) every MS milliseconds into PREFIX-1.png, PREFIX-2.png, ..., each announced on a line
// "N TIME" (milliseconds since the epoch, as the screen was read), until FILE exists or the time given with
// --for has passed. One process and one connection for all of them, and PNGs compressed for speed (some
// 50 ms a shot at 1280 × 800, where grab-root's Cairo takes 300 ms), so that they come as often as asked.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>

namespace {

// The 8 bits of `pixel` under `mask` (a mask of 8 or more contiguous bits).
uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask), bits = std::popcount(mask);
    const unsigned long v = (pixel & mask) >> shift;
    return uint32_t(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
}

// Reads the root window and writes it as an RGB PNG; false (said on stderr) when either fails.
bool grab(Display* d, const char* path) {
    const int screen = DefaultScreen(d);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    XImage* image = XGetImage(d, RootWindow(d, screen), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "grab-every: the screen cannot be read\n");
        return false;
    }
    FILE* f = std::fopen(path, "wb");
    png_structp png = f ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = info != nullptr;
    if (written && setjmp(png_jmpbuf(png))) {
        written = false;
    } else if (written) {
        png_init_io(png, f);
        // Fast over small: a shot every 100 ms must be written in less.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_UP);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(size_t(w) * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                row[size_t(x) * 3] = png_byte(channel(p, image->red_mask));
                row[size_t(x) * 3 + 1] = png_byte(channel(p, image->green_mask));
                row[size_t(x) * 3 + 2] = png_byte(channel(p, image->blue_mask));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    }
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (f && std::fclose(f) != 0) written = false;
    XDestroyImage(image);
    if (!written) std::fprintf(stderr, "grab-every: cannot write %s\n", path);
    return written;
}

long long epochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int usage() {
    std::fprintf(stderr, "usage: grab-every MS [--for MS] [--until FILE] PREFIX\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long every = argc > 1 ? std::atol(argv[1]) : 0, total = -1;
    std::string until, prefix;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--for" && more) total = std::atol(argv[++i]);
        else if (a == "--until" && more) until = argv[++i];
        else if (a.starts_with("--") || !prefix.empty()) return usage();
        else prefix = a;
    }
    if (every <= 0 || prefix.empty()) return usage();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "grab-every: no display\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    struct stat st {};
    for (long n = 1;; ++n) {
        const auto due = start + std::chrono::milliseconds(every * (n - 1));
        if (total >= 0 && due - start > std::chrono::milliseconds(total)) break;
        if (!until.empty() && stat(until.c_str(), &st) == 0) break;
        std::this_thread::sleep_until(due);
        const long long t = epochMs();
        if (!grab(d, (prefix + "-" + std::to_string(n) + ".png").c_str())) {
            XCloseDisplay(d);
            return 1;
        }
        std::printf("%ld %lld\n", n, t);
        std::fflush(stdout);
    }
    XCloseDisplay(d);
    return 0;
}

/*
 * Finds desktop icons in a screenshot, compares two screenshots, and checks found icons against
 * expected centres. Options carries the thresholds and the masked boxes to every step. findIcons
 * builds a foreground mask of the unmasked pixels that differ from the background by more than the
 * tolerance. regions() groups that mask into bounding boxes, and findIcons then keeps the pictures
 * and attaches each label line to the icon above it. keptShare and matchCentres judge the icons it
 * returns, and parseBox and parseCentres read their command-line text.
 */
#include "IconFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <unordered_map>

namespace shots {

namespace {

// 1 for each pixel under one of the masks.
std::vector<uint8_t> maskedPixels(const Image& image, const std::vector<Box>& masks) {
    // Zero-initialised and the size of the image; each box is clipped to the image, so a box
    // partly or wholly off the screen marks only what lies inside.
    std::vector<uint8_t> out(image.pixels.size());
    for (const Box& b : masks)
        for (int y = std::max(b.y0, 0); y < std::min(b.y1, image.height); ++y)
            for (int x = std::max(b.x0, 0); x < std::min(b.x1, image.width); ++x)
                out[size_t(y) * size_t(image.width) + size_t(x)] = 1;
    return out;
}

}  // namespace

// Counts each unmasked colour. On a tie the lower colour wins, so the result does not depend on
// the hash map's order; an image with every pixel masked gives 0.
uint32_t dominantColour(const Image& image, const std::vector<Box>& masks) {
    const auto masked = maskedPixels(image, masks);
    std::unordered_map<uint32_t, size_t> counts;
    for (size_t i = 0; i < image.pixels.size(); ++i)
        if (!masked[i]) ++counts[image.pixels[i] & 0xffffff];
    uint32_t best = 0;
    size_t most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most || (n == most && colour < best)) {
            best = colour;
            most = n;
        }
    return best;
}

// Gives 0 rather than a division by zero when every pixel is masked.
double plainShare(const Image& image, uint32_t background, const Options& options) {
    const auto masked = maskedPixels(image, options.masks);
    size_t plain = 0, seen = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        if (masked[i]) continue;
        ++seen;
        plain += !differs(image.pixels[i], background, options.tolerance);
    }
    return seen ? double(plain) / double(seen) : 0;
}

std::optional<Box> parseBox(const std::string& text) {
    int w = 0, h = 0, x = 0, y = 0;
    char tail = 0;
    // The trailing %c makes sscanf return 5 when anything follows the fourth number, so
    // "10x10+0+0px" is refused. "30x20+5+6" gives the half-open box {5, 6, 35, 26}.
    if (std::sscanf(text.c_str(), "%dx%d+%d+%d%c", &w, &h, &x, &y, &tail) != 4 || w <= 0 || h <= 0 || x < 0 || y < 0)
        return std::nullopt;
    return Box{x, y, x + w, y + h};
}

// True when any of the three low bytes differs by more than tolerance: with 24, 0x102030 against
// 0x102049 differs, since blue differs by 25.
bool differs(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (std::abs(d) > tolerance) return true;
    }
    return false;
}

namespace {

// Bounding box and pixel count of the original foreground pixels in one region.
struct Region {
    Box box;
    size_t area = 0;
};

// Union-find over pixel indices.
struct Sets {
    std::vector<int> parent;
    explicit Sets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    // Path halving: each step points a node at its grandparent, shortening later searches.
    int find(int i) {
        while (parent[size_t(i)] != i) {
            parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
            i = parent[size_t(i)];
        }
        return i;
    }
    void join(int a, int b) {
        a = find(a);
        b = find(b);
        // The larger root goes under the smaller, so a set's root is always its smallest index.
        if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
    }
};

// Regions of foreground pixels: touching pixels belong together, and so do pixels on one row with at most
// `join` columns between them. Rows are never bridged, so that a label stays apart from its icon.
std::vector<Region> regions(const std::vector<uint8_t>& mask, int w, int h, int join) {
    // Grow the mask sideways by `join` / 2 on each side (rounded up); then label it.
    const int r = (join + 1) / 2;
    std::vector<uint8_t> grown(mask.size());
    for (int y = 0; y < h; ++y) {
        // The far-off sentinel keeps pixels before a row's first foreground pixel from counting as
        // near one. With join 4 (r 2), pixels at x 3 and 8 fill 4 and 5 here and 6 and 7 in the
        // backward pass, so they join; at x 3 and 9, x 6 stays empty.
        int last = -1000000;
        for (int x = 0; x < w; ++x)
            if (mask[size_t(y) * size_t(w) + size_t(x)]) last = x;
            else if (x - last <= r) grown[size_t(y) * size_t(w) + size_t(x)] = 1;
        last = 1000000;
        for (int x = w - 1; x >= 0; --x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (mask[i]) last = x;
            // Keeps the forward pass's marks while adding pixels up to r before a foreground
            // pixel.
            grown[i] = grown[i] || mask[i] || last - x <= r;
        }
    }
    Sets sets(mask.size());
    // Labels the grown mask with 8-connectivity, joining each pixel to its left neighbour and to
    // the three pixels above.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            if (!grown[size_t(i)]) continue;
            if (x > 0 && grown[size_t(i - 1)]) sets.join(i, i - 1);
            if (y > 0) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    if (nx >= 0 && nx < w && grown[size_t(i - w + dx)]) sets.join(i, i - w + dx);
                }
            }
        }
    // Boxes over the original pixels only: the growing only joins them.
    std::unordered_map<int, Region> byRoot;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            // Grown-only pixels are skipped, so they join regions but never widen a box or add to
            // its area.
            if (!mask[size_t(i)]) continue;
            Region& reg = byRoot[sets.find(i)];
            // A fresh Region's box starts at this pixel; otherwise the default box at 0,0 would
            // pull every minimum to 0.
            if (reg.area == 0) reg.box = {x, y, x + 1, y + 1};
            reg.box = {std::min(reg.box.x0, x), std::min(reg.box.y0, y), std::max(reg.box.x1, x + 1),
                       std::max(reg.box.y1, y + 1)};
            ++reg.area;
        }
    std::vector<Region> out;
    for (const auto& [root, reg] : byRoot) out.push_back(reg);
    // Top to bottom, then left to right: findIcons relies on an icon coming before the label lines
    // below it.
    std::sort(out.begin(), out.end(), [](const Region& a, const Region& b) {
        return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
    });
    return out;
}

}  // namespace

std::vector<FoundIcon> findIcons(const Image& image, uint32_t background, const Options& options) {
    const int w = image.width, h = image.height;
    std::vector<uint8_t> mask = maskedPixels(image, options.masks);
    // Reuses the masked-pixel vector: masked pixels become 0 and the others 1 only where they
    // differ from the background.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = !mask[i] && differs(image.pixels[i], background, options.tolerance);
    std::vector<FoundIcon> icons;
    for (const Region& reg : regions(mask, w, h, options.join)) {
        // Drops noise and regions wider than maxWidth of the screen: 0.3 of 1280 is 384 px.
        if (reg.area < size_t(options.minArea) || reg.box.width() > options.maxWidth * w) continue;
        // A line under an icon's middle, close below it (or below its label's last line), is its label.
        FoundIcon* owner = nullptr;
        for (FoundIcon& icon : icons) {
            // A region as tall as lineHeight cannot be a label, so the search for an owner ends at
            // once.
            if (reg.box.height() >= options.lineHeight) break;
            const double mid = icon.icon.centreX();
            // Measured from the bottom of whole, which grows with each attached line, so a label's
            // second line attaches below its first.
            const int gap = reg.box.y0 - icon.whole.y1;
            // The region must span the icon's centre column. When several icons qualify, the one
            // whose whole reaches lowest wins.
            if (reg.box.x0 <= mid && mid < reg.box.x1 && gap >= 0 && gap <= options.labelGap &&
                (!owner || icon.whole.y1 > owner->whole.y1))
                owner = &icon;
        }
        if (owner) {
            Box& b = owner->whole;
            // Grows only the label-inclusive box, keeping the picture's top; icon stays the
            // picture alone.
            b = {std::min(b.x0, reg.box.x0), b.y0, std::max(b.x1, reg.box.x1), std::max(b.y1, reg.box.y1)};
            continue;
        }
        // Applied after the label search, so a line too small for an icon can still become a
        // label.
        if (reg.box.width() < options.minIconSide || reg.box.height() < options.minIconSide) continue;
        icons.push_back({reg.box, reg.box});
    }
    std::sort(icons.begin(), icons.end(), [](const FoundIcon& a, const FoundIcon& b) {
        return a.icon.y0 != b.icon.y0 ? a.icon.y0 < b.icon.y0 : a.icon.x0 < b.icon.x0;
    });
    return icons;
}

double keptShare(const Image& alone, const Image& shown, const FoundIcon& icon, uint32_t background,
                 const Options& options) {
    // Pixels are then read at the picture box's coordinates, so the box must lie inside both
    // images, as boxes that findIcons found in alone do.
    if (alone.width != shown.width || alone.height != shown.height) return 0;
    size_t own = 0, kept = 0;
    for (int y = icon.icon.y0; y < icon.icon.y1; ++y)
        for (int x = icon.icon.x0; x < icon.icon.x1; ++x) {
            const uint32_t p = alone.at(x, y);
            if (!differs(p, background, options.tolerance)) continue;
            ++own;
            // Edges blend with what lies beneath: twice the tolerance.
            if (!differs(p, shown.at(x, y), 2 * options.tolerance)) ++kept;
        }
    return own ? double(kept) / double(own) : 0;
}

std::vector<std::string> matchCentres(const std::vector<FoundIcon>& icons, const std::vector<Point>& centres,
                                      double radius, bool& ok) {
    std::vector<std::string> lines;
    // Starts true only when the counts match and there is at least one icon; every later failure
    // clears it.
    ok = icons.size() == centres.size() && !icons.empty();
    const auto distance = [](double x, double y, const Point& c) { return std::hypot(x - c.x, y - c.y); };
    for (const FoundIcon& icon : icons) {
        const double x = icon.icon.centreX(), y = icon.icon.centreY();
        const Point* near = nullptr;
        // Linear scan for the nearest centre, keeping the first of equal distances. One centre may
        // be nearest to several icons, hence the second pass over the centres.
        for (const Point& c : centres)
            if (!near || distance(x, y, c) < distance(x, y, *near)) near = &c;
        char line[160];
        if (!near) {
            std::snprintf(line, sizeof line, "FAIL icon at %.1f,%.1f: no centre", x, y);
            ok = false;
        } else {
            const double d = distance(x, y, *near);
            const bool close = d <= radius;
            ok = ok && close;
            std::snprintf(line, sizeof line, "%s icon at %.1f,%.1f: centre %.1f,%.1f, %.1f px away", close ? "ok" : "FAIL",
                          x, y, near->x, near->y, d);
        }
        lines.push_back(line);
    }
    // Each centre also needs some icon within radius, or it gets its own FAIL line.
    for (const Point& c : centres) {
        const bool found = std::any_of(icons.begin(), icons.end(), [&](const FoundIcon& icon) {
            return distance(icon.icon.centreX(), icon.icon.centreY(), c) <= radius;
        });
        if (found) continue;
        char line[128];
        std::snprintf(line, sizeof line, "FAIL centre %.1f,%.1f: no icon there", c.x, c.y);
        lines.push_back(line);
        ok = false;
    }
    // Only reports the mismatch; ok was already cleared when the counts differed.
    if (icons.size() != centres.size()) {
        char line[96];
        std::snprintf(line, sizeof line, "FAIL %zu icons drawn, %zu centres used", icons.size(), centres.size());
        lines.push_back(line);
    }
    return lines;
}

std::vector<Point> parseCentres(const std::string& text) {
    std::vector<Point> out;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        Point p;
        char comma = 0;
        std::istringstream item(word);
        // An item must be a number, a comma and a number with nothing after: "12.5,40" is kept,
        // "12,40x" and "12;40" are skipped.
        if (item >> p.x >> comma >> p.y && comma == ',' && item.peek() == std::char_traits<char>::eof())
            out.push_back(p);
    }
    return out;
}

}  // namespace shots

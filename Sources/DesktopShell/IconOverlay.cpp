#include "DesktopShell/IconOverlay.h"

#include <algorithm>

namespace {

// Beyond this many boxes a frame pays more for the boxes than for the pixels between them.
constexpr size_t kMaxBoxes = 32;

// `box` within width × height, or an empty box.
IconOverlay::Box clip(IconOverlay::Box box, int width, int height) {
    if (box.width <= 0 || box.height <= 0) return {};
    // In 64 bits: a box far off the overlay must not overflow its far edge.
    const int64_t x0 = std::max<int64_t>(box.x, 0), y0 = std::max<int64_t>(box.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(box.x) + box.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t(box.y) + box.height, height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

bool overlaps(const IconOverlay::Box& a, const IconOverlay::Box& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

IconOverlay::Box bounding(const IconOverlay::Box& a, const IconOverlay::Box& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Overlapping boxes become their bounding box, until none overlap (a merged box may reach a third).
void merge(std::vector<IconOverlay::Box>& boxes) {
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size();) {
                if (overlaps(boxes[i], boxes[j])) {
                    boxes[i] = bounding(boxes[i], boxes[j]);
                    boxes[j] = boxes.back();
                    boxes.pop_back();
                    merged = true;
                } else {
                    ++j;
                }
            }
    }
    if (boxes.size() > kMaxBoxes) {
        IconOverlay::Box all = boxes[0];
        for (const IconOverlay::Box& b : boxes) all = bounding(all, b);
        boxes.assign(1, all);
    }
}

// Source over for one premultiplied pixel: s + d·(255 − a)/255 per channel, rounded to nearest. Two
// channels at a time, in 16-bit lanes: with u = t + 128, (u + (u >> 8)) >> 8 is t/255 rounded for any
// t ≤ 255². The sums saturate, should a colour exceed its alpha.
inline uint32_t over(uint32_t s, uint32_t d) {
    const uint32_t inv = 255 - (s >> 24);
    uint32_t rb = (d & 0x00FF00FFu) * inv + 0x00800080u;
    rb = ((rb + (rb >> 8 & 0x00FF00FFu)) >> 8 & 0x00FF00FFu) + (s & 0x00FF00FFu);
    uint32_t ag = (d >> 8 & 0x00FF00FFu) * inv + 0x00800080u;
    ag = ((ag + (ag >> 8 & 0x00FF00FFu)) >> 8 & 0x00FF00FFu) + (s >> 8 & 0x00FF00FFu);
    rb = (rb | (rb >> 8 & 0x00010001u) * 0xFF) & 0x00FF00FFu;
    ag = (ag | (ag >> 8 & 0x00010001u) * 0xFF) & 0x00FF00FFu;
    return ag << 8 | rb;
}

}  // namespace

IconOverlay::IconOverlay(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(size_t(width_) * size_t(height_), 0),
      tilesX_((width_ + kTile - 1) / kTile),
      tilesY_((height_ + kTile - 1) / kTile),
      covered_(size_t(tilesX_) * size_t(tilesY_), 0) {}

void IconOverlay::changed(Box box) {
    box = clip(box, width_, height_);
    if (box.width == 0) return;
    retile(box);
    changed_.push_back(box);
    // A shell that writes many small boxes between two frames keeps the list short.
    if (changed_.size() > 2 * kMaxBoxes) merge(changed_);
}

void IconOverlay::clear() {
    std::fill(pixels_.begin(), pixels_.end(), 0u);
    std::fill(covered_.begin(), covered_.end(), uint8_t(0));
    changed_.assign(1, Box{0, 0, width_, height_});
}

std::vector<IconOverlay::Box> IconOverlay::takeChanged() {
    merge(changed_);
    std::vector<Box> out;
    out.swap(changed_);
    return out;
}

bool IconOverlay::empty() const {
    return std::none_of(covered_.begin(), covered_.end(), [](uint8_t c) { return c != 0; });
}

bool IconOverlay::mayCover(Box box) const {
    box = clip(box, width_, height_);
    if (box.width == 0) return false;
    const int tx0 = box.x / kTile, tx1 = (box.x + box.width - 1) / kTile;
    const int ty0 = box.y / kTile, ty1 = (box.y + box.height - 1) / kTile;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
            if (covered_[size_t(ty) * size_t(tilesX_) + size_t(tx)]) return true;
    return false;
}

// Every tile `box` touches is scanned whole: the rest of a tile may hold pixels written before.
void IconOverlay::retile(Box box) {
    const int tx0 = box.x / kTile, tx1 = (box.x + box.width - 1) / kTile;
    const int ty0 = box.y / kTile, ty1 = (box.y + box.height - 1) / kTile;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            const int x0 = tx * kTile, x1 = std::min(x0 + kTile, width_);
            const int y0 = ty * kTile, y1 = std::min(y0 + kTile, height_);
            uint8_t covered = 0;
            for (int y = y0; y < y1 && !covered; ++y) {
                const uint32_t* row = &pixels_[size_t(y) * size_t(width_)];
                uint32_t any = 0;
                for (int x = x0; x < x1; ++x) any |= row[x];
                covered = any != 0;
            }
            covered_[size_t(ty) * size_t(tilesX_) + size_t(tx)] = covered;
        }
}

void IconOverlay::drawOver(uint8_t* bitmap, size_t bytesPerRow, Box box) const {
    box = clip(box, width_, height_);
    if (box.width == 0) return;
    const int x0 = box.x, x1 = box.x + box.width;
    const int tx0 = x0 / kTile, tx1 = (x1 - 1) / kTile;
    for (int y = box.y; y < box.y + box.height; ++y) {
        const uint8_t* tiles = &covered_[size_t(y / kTile) * size_t(tilesX_)];
        const uint32_t* src = &pixels_[size_t(y) * size_t(width_)];
        auto* dst = reinterpret_cast<uint32_t*>(bitmap + size_t(y) * bytesPerRow);
        for (int tx = tx0; tx <= tx1; ++tx) {
            if (!tiles[tx]) continue;
            const int from = std::max(x0, tx * kTile), to = std::min(x1, (tx + 1) * kTile);
            for (int x = from; x < to; ++x) {
                const uint32_t s = src[x];
                if (s == 0) continue;
                dst[x] = s >= 0xFF000000u ? s : over(s, dst[x]);
            }
        }
    }
}

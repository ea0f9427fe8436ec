#pragma once
// The icons of an opaque icon manager, lifted off its wallpaper: a premultiplied ARGB32 picture at the
// desktop window's pixel size (native-endian, rows top first), clear wherever the manager shows only
// its wallpaper. The shell writes it where the manager's window changed; the frame compositors draw
// it over the live scene, last, and learn from it which parts of the window to draw again.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

class IconOverlay {
public:
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;  // pixels, y down
        bool operator==(const Box&) const = default;
    };

    // A clear overlay of width × height pixels (at least 1 × 1).
    IconOverlay(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t* pixels() { return pixels_.data(); }
    const uint32_t* pixels() const { return pixels_.data(); }
    size_t stride() const { return size_t(width_); }  // in pixels

    // Says that the pixels of `box` were rewritten (clipped to the overlay; empty boxes are ignored).
    void changed(Box box);
    // Clears the whole overlay (the manager is gone, or its pixels cannot be trusted) and marks it changed.
    void clear();
    // The boxes changed since the last call, merged until none overlap (their bounding box alone when
    // many are left); the list starts empty again.
    std::vector<Box> takeChanged();
    // Whether any pixel of the overlay is not clear (kept per tile, so this is cheap).
    bool empty() const;
    // Whether any pixel inside `box` may be not clear (by tiles: may answer true for a clear box).
    bool mayCover(Box box) const;

    // Draws the overlay over `box` of a premultiplied ARGB32 bitmap of the same size (source over, each
    // channel rounded to nearest), skipping clear tiles. Allocates nothing.
    void drawOver(uint8_t* bitmap, size_t bytesPerRow, Box box) const;

    static constexpr int kTile = 64;

private:
    void retile(Box box);

    int width_, height_;
    std::vector<uint32_t> pixels_;
    int tilesX_, tilesY_;
    std::vector<uint8_t> covered_;  // per tile: some pixel is not clear
    std::vector<Box> changed_;
};

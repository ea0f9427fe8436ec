#pragma once
// Tells an opaque icon manager's icons from its wallpaper, pixel by pixel: what the manager shows
// against the icon-free picture beneath them (the reference), so that the icons, their labels and
// their selection can be drawn over the live scene instead.
// Where the two agree the result is clear. A pixel that differs a lot, in a colour that no blend of
// white or black over the reference explains (an icon's body), is taken whole; any other (a label's
// white or black letters and their edges, the soft edge of a glow or shadow) is given the least opacity
// that still gives back what the manager shows when drawn over the reference, so that over the live
// scene it carries no halo of the still picture.

#include <cstddef>
#include <cstdint>

namespace iconlift {

// A picture in memory: native-endian ARGB32, rows top first, `stride` in pixels.
struct View {
    const uint32_t* pixels = nullptr;
    size_t stride = 0;
    int width = 0, height = 0;
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;  // pixels, y down
};

// Writes the lifted pixels of `box` into `out` (premultiplied ARGB32, stride in pixels, the same
// coordinates as `shown`). `shown` is the manager's window: opaque xRGB (alpha ignored) when
// `hasAlpha` is false, premultiplied ARGB when true (a 32-bit window, whose own alpha is kept where it
// is not opaque). `reference` is the icon-free picture, opaque, in the same coordinates. The box is
// clipped to all three.
void lift(View shown, bool hasAlpha, View reference, uint32_t* out, size_t outStride, Box box);

// The fraction (0…1) of the pixels of `box` whose colour differs between `shown` and `reference` by
// more than `levels` (0…255) in some channel; 0 for an empty box.
double differing(View shown, View reference, Box box, int levels);

}  // namespace iconlift

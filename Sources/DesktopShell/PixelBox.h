#pragma once
// Boxes of whole device pixels, as the GL back end draws into them.

#include "Graphics/Geometry.h"

#include <algorithm>

struct IBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The whole pixels r touches, within clip; empty when none.
inline IBox roundOut(const cg::Rect& r, const IBox& clip) {
    if (r.isNull() || r.isEmpty()) return {};
    const cg::Rect s = r.standardized();
    IBox b{int(std::max<double>(clip.x0, cg::fastFloor(s.origin.x))),
           int(std::max<double>(clip.y0, cg::fastFloor(s.origin.y))),
           int(std::min<double>(clip.x1, cg::fastCeil(s.origin.x + s.size.width))),
           int(std::min<double>(clip.y1, cg::fastCeil(s.origin.y + s.size.height)))};
    if (b.empty()) return {};
    return b;
}

// Whether roundOut(r, clip) holds any pixel, without working the box out: a frame asks it of every
// layer. (Rounding outward to whole pixels cannot carry an edge across a whole-pixel clip edge, so the
// comparisons are the rect's own; a NaN edge compares as roundOut's clamping takes it.)
inline bool meets(const cg::Rect& r, const IBox& clip) {
    if (r.isNull() || r.isEmpty() || clip.empty()) return false;
    const cg::Rect s = r.standardized();
    return !(s.origin.x >= clip.x1) && !(s.origin.x + s.size.width <= clip.x0) && !(s.origin.y >= clip.y1) &&
           !(s.origin.y + s.size.height <= clip.y0);
}

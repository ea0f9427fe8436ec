/*
 * Maps a rect through an affine transform by taking the axis-aligned box around its four
 * transformed corners; null rects pass through unchanged.
 */
#include "Graphics/Geometry.h"

namespace cg {

Rect Rect::applying(const Transform& t) const {
    if (isNull()) return *this;
    const Rect r = standardized();
    const double x0r = r.origin.x, y0r = r.origin.y, x1r = r.origin.x + r.size.width, y1r = r.origin.y + r.size.height;
    const Point p[4] = {t.apply(Point{x0r, y0r}), t.apply(Point{x1r, y0r}), t.apply(Point{x0r, y1r}),
                        t.apply(Point{x1r, y1r})};
    // Example: a 2 × 1 rect at the origin rotated 90° spans about x in [−1, 0], y in [0, 2].
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace cg

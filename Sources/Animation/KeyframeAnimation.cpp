/*
 * Prepares a keyframe animation for evaluation. setPath turns a path's elements into cubic
 * segments. layOutFlat copies the key times and the values into one array of doubles. Both clear
 * their output first and rebuild it from scratch, so calling either again replaces the earlier
 * result.
 */
#include "Animation/KeyframeAnimation.h"

#include <algorithm>

namespace ca {

void KeyframeAnimation::setPath(const cg::Path& path) {
    path_ = path;
    segments_.clear();
    const auto& pts = path.points();
    // k walks the path's points: moveTo and lineTo each use one, curveTo three, close none.
    size_t k = 0;
    cg::Point start, current;
    // A line becomes a cubic with its controls at one and two thirds of the way. Example: from
    // (0,0) to (3,6) the controls are (1,2) and (2,4).
    auto line = [&](cg::Point to) {
        const cg::Point a = current;
        segments_.push_back({a, {a.x + (to.x - a.x) / 3, a.y + (to.y - a.y) / 3},
                             {a.x + 2 * (to.x - a.x) / 3, a.y + 2 * (to.y - a.y) / 3}, to, true});
        current = to;
    };
    for (cg::Path::Element e : path.elements()) {
        switch (e) {
            case cg::Path::Element::moveTo:
                // A move makes no segment; it sets the point that a later close returns to.
                start = current = pts[k++];
                break;
            case cg::Path::Element::lineTo: line(pts[k++]); break;
            case cg::Path::Element::curveTo:
                segments_.push_back({current, pts[k], pts[k + 1], pts[k + 2], false});
                current = pts[k + 2];
                k += 3;
                break;
            // A close adds a line from the current point back to the last moveTo point.
            case cg::Path::Element::close: line(start); break;
        }
    }
}

void KeyframeAnimation::layOutFlat() {
    clearFlat();
    auto all = [&](Value::Type t) {
        return std::all_of(values.begin(), values.end(), [t](const Value& v) { return v.type() == t; });
    };
    // This check is needed because all_of is true on an empty range, so no values would otherwise
    // pass as all numbers.
    if (values.empty()) return;
    const bool numbers = all(Value::Type::number), points = !numbers && all(Value::Type::point);
    // Mixed types, or a type other than number and point, leave the array empty and the kind none.
    if (!numbers && !points) return;
    flat_.reserve(keyTimes.size() + values.size() * (points ? 2 : 1));
    // Key times come first, as many as keyTimes holds, whether or not that count matches the
    // number of values.
    flat_.assign(keyTimes.begin(), keyTimes.end());
    for (const Value& v : values) {
        if (numbers) {
            flat_.push_back(v.number());
        } else {
            flat_.push_back(v.point().x);
            flat_.push_back(v.point().y);
        }
    }
    flatKind_ = numbers ? Flat::numbers : Flat::points;
}

}  // namespace ca

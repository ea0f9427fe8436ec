/*
 * Lays out one animation, and a group's children right after it, as flat records in tree order, so
 * that each record's end is the index just past its subtree and a walk skips a whole group by
 * jumping there. Keyframes of the number key paths with flat numbers, and of an unpathed position
 * with flat points, copy their values into data_ and their timing functions into curves_.
 * Keyframes of contents whose values are all pictures or none copy their key times into data_ and
 * their pictures into pictures_. Every other animation stays Kind::other, evaluated from the
 * animation itself.
 */
#include "Animation/Program.h"

#include "Animation/AnimationGroup.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace ca::detail {

namespace {

// False when any key time is NaN, since NaN breaks is_sorted's ordering; an empty list counts as
// in order.
bool inOrder(std::span<const double> keyTimes) {
    return std::none_of(keyTimes.begin(), keyTimes.end(), [](double t) { return std::isnan(t); }) &&
           std::is_sorted(keyTimes.begin(), keyTimes.end());
}

}  // namespace

void Program::add(const Animation& a) {
    // The record is found by index, not by reference: the recursive add of a group's children
    // grows nodes_, which can move it.
    const size_t at = nodes_.size();
    nodes_.emplace_back();
    {
        Node& n = nodes_[at];
        n.timing = Timing::of(a);
        n.animation = &a;
        if (n.timing.hasCurve) {
            // Taken before the push, so it indexes the function pushed next.
            n.timingCurve = uint32_t(curves_.size());
            curves_.push_back(*a.timingFunction);
        }
    }
    if (a.kind() == Animation::Kind::group) {
        nodes_[at].kind = Node::Kind::group;
        for (const auto& child : static_cast<const AnimationGroup&>(a).animations)
            if (child) add(*child);
    } else if (a.kind() == Animation::Kind::keyframe) {
        const auto& k = static_cast<const KeyframeAnimation&>(a);
        const KeyPath key = k.parsedKeyPath();
        const bool numbers = k.flatKind() == KeyframeAnimation::Flat::numbers;
        const bool points = k.flatKind() == KeyframeAnimation::Flat::points;
        const bool numberKey = key == KeyPath::opacity || key == KeyPath::rotationZ || key == KeyPath::scale ||
                               key == KeyPath::scaleX || key == KeyPath::scaleY || key == KeyPath::lineWidth;
        // A position along a path follows the path, whatever values it also holds.
        const bool pointKey = key == KeyPath::position && !k.path();
        if ((numbers && numberKey) || (points && pointKey)) {
            Node& n = nodes_[at];
            n.kind = Node::Kind::keyframes;
            n.key = key;
            n.mode = k.calculationMode;
            n.flat = k.flatKind();
            n.additive = k.isAdditive;
            n.values = uint32_t(k.values.size());
            n.keyTimes = uint32_t(k.keyTimes.size());
            // Offsets are taken before the inserts below, so they point at this record's first
            // double and first timing function.
            n.data = uint32_t(data_.size());
            n.curves = uint32_t(curves_.size());
            n.curveCount = uint32_t(k.timingFunctions.size());
            n.sortedKeys = inOrder(k.keyTimes);
            data_.insert(data_.end(), k.flat().begin(), k.flat().end());
            curves_.insert(curves_.end(), k.timingFunctions.begin(), k.timingFunctions.end());
        } else if (key == KeyPath::contents && !k.values.empty() &&
                   std::all_of(k.values.begin(), k.values.end(),
                               [](const Value& v) { return v.type() == Value::Type::image || v.isNone(); })) {
            // A flip-book: which picture shows needs only the key times, and the pictures are read
            // from here rather than from each value.
            Node& n = nodes_[at];
            n.kind = Node::Kind::pictures;
            n.key = key;
            n.values = uint32_t(k.values.size());
            n.keyTimes = uint32_t(k.keyTimes.size());
            n.data = uint32_t(data_.size());
            n.pictures = uint32_t(pictures_.size());
            n.sortedKeys = inOrder(k.keyTimes);
            data_.insert(data_.end(), k.keyTimes.begin(), k.keyTimes.end());
            for (const Value& v : k.values) pictures_.push_back(v.image());
        }
    }
    // Set after the children are added, so for a group at 0 with two leaf children (1 and 2, ends
    // 2 and 3) this gives 3.
    nodes_[at].end = uint32_t(nodes_.size());
}

}  // namespace ca::detail

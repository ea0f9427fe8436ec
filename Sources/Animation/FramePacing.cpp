/*
 * Works out, for one media time, how often a layer tree needs redrawing and when the next waiting
 * animation starts. frameRequest starts a recursive visit at the root. visit folds each layer's
 * begin time, speed and time offset into a scale and an offset, so that local time stays a linear
 * function of media time all the way down the tree. It then tests every animation against its
 * active span. preferredRate picks a rate for each running animation, and the result is capped by
 * the caller's limit.
 */
#include "Animation/FramePacing.h"

#include "Animation/AnimationGroup.h"
#include "Animation/Layer.h"
#include "Animation/Timeline.h"

#include <algorithm>
#include <cmath>

namespace ca {

namespace detail {

// A positive preferred value wins, then a positive maximum. A group without either takes the
// largest value its direct children name, each child giving its preferred rate or else its
// maximum. A child with neither adds 0, so a group whose children all lack one falls back to the
// cap.
double preferredRate(const Animation& a, double cap) {
    const FrameRateRange& r = a.preferredFrameRateRange;
    if (r.preferred > 0) return r.preferred;
    if (r.maximum > 0) return r.maximum;
    if (a.kind() == Animation::Kind::group) {
        double best = 0;
        for (const auto& c : static_cast<const AnimationGroup&>(a).animations)
            if (c) {
                const FrameRateRange& cr = c->preferredFrameRateRange;
                best = std::max(best, double(cr.preferred > 0 ? cr.preferred : cr.maximum));
            }
        if (best > 0) return best;
    }
    return cap;
}

}  // namespace detail

namespace {

// local = media·scale + offset for the layer being visited.
void visit(const Layer& layer, double mediaTime, double scale, double offset, double cap, FrameRequest& out) {
    scale *= layer.speed();
    // Composes with the parent's mapping, where parent time = media·scale + offset. Example: an
    // identity parent and a layer with beginTime 2, speed 2, timeOffset 0 give scale 2 and offset
    // −4, so media 3 maps to local 2.
    offset = (offset - layer.beginTime()) * layer.speed() + layer.timeOffset();
    // With a layer at speed 0, scale stays 0 for every descendant, so the whole paused subtree
    // asks for no frames and reports no start.
    if (scale != 0) {
        const double local = mediaTime * scale + offset;
        for (const auto& e : layer.animationEntries()) {
            const Animation& a = *e.animation;
            if (a.speed == 0) continue;
            const double d = detail::durationOf(a, 0);
            const double active = (local - a.beginTime) * a.speed;
            if (active < 0) {
                if (a.speed > 0 && scale > 0) {
                    // Solves local = a.beginTime for media time. Example: scale 1, offset 0,
                    // beginTime 5.44 gives a start at media 5.44. The solution lies ahead only
                    // when both speeds are positive.
                    const double start = (a.beginTime - offset) / scale;
                    if (start > mediaTime && (!out.nextStart || start < *out.nextStart)) out.nextStart = start;
                }
                continue;
            }
            if (active >= detail::activeDuration(a, d)) continue;
            // The cap applies per animation: one asking for 60 under a cap of 30 adds 30.
            out.rate = std::max(out.rate, std::min(cap, detail::preferredRate(a, cap)));
        }
    }
    for (const auto& s : layer.sublayers()) visit(*s, mediaTime, scale, offset, cap, out);
}

}  // namespace

FrameRequest frameRequest(const Layer& root, double mediaTime, double cap) {
    FrameRequest out;
    // Scale 1 and offset 0 make the root's parent time the media time itself.
    visit(root, mediaTime, 1, 0, cap, out);
    return out;
}

}  // namespace ca

#pragma once
// Where an animation stands on its time line (internal to the animation layer).

#include "Animation/Animation.h"
#include "Graphics/Geometry.h"

#include <cmath>

namespace ca::detail {

struct Phase {
    bool applies = false;   // the animation contributes a value at this time
    bool running = false;   // inside its active span (not filling before or after)
    double fraction = 0;    // progress through the iteration, after the timing function
};

// An animation's media timing alone, as a plain record (what a layer keeps beside its animations
// for evaluation, see Program). Its timing function, where it has one, is kept apart.
struct Timing {
    double beginTime = 0, duration = 0, speed = 1, timeOffset = 0, repeatCount = 0, repeatDuration = 0;
    bool hasCurve = false;
    bool autoreverses = false;
    bool isRemovedOnCompletion = true;
    FillMode fillMode = FillMode::removed;

    static Timing of(const Animation& a) {
        Timing t;
        t.beginTime = a.beginTime;
        t.duration = a.duration;
        t.speed = a.speed;
        t.timeOffset = a.timeOffset;
        t.repeatCount = a.repeatCount;
        t.repeatDuration = a.repeatDuration;
        t.hasCurve = a.timingFunction.has_value();
        t.autoreverses = a.autoreverses;
        t.isRemovedOnCompletion = a.isRemovedOnCompletion;
        t.fillMode = a.fillMode;
        return t;
    }
};

// The duration an animation runs with: its own, else the inherited one (0.25 s at the top level).
template <class T>
double durationOf(const T& a, double inherited) {
    if (a.duration > 0 && a.duration < kForever) return a.duration;  // finite and positive
    return inherited > 0 ? inherited : 0.25;
}
// duration × repeats (or the repeat duration), doubled with autoreverses.
template <class T>
double activeDuration(const T& a, double duration) {
    if (a.repeatDuration > 0) return a.repeatDuration;
    const double count = a.repeatCount > 0 ? a.repeatCount : 1;  // NaN → 1
    return duration * (a.autoreverses ? 2 : 1) * count;
}
// Floor-mod: x − m·⌊x/m⌋ in [0, m).
inline double floorMod(double x, double m) {
    double r = x - m * cg::fastFloor(x / m);
    if (r < 0) r = 0;
    if (r >= m) r = 0;  // rounding just below a multiple
    return r;
}

// The animation at parent time T (a layer's local time, or a group's iteration time); `curve` is its
// timing function (where a.hasCurve). Inline: a frame asks it of every animation of the tree.
inline Phase phaseAt(const Timing& a, const TimingFunction* curve, double parentTime, double d, bool inGroup) {
    Phase ph;
    const double span = activeDuration(a, d);
    double active = (parentTime - a.beginTime) * a.speed;
    if (!std::isfinite(active)) return ph;
    const bool fillsBack = a.fillMode == FillMode::backwards || a.fillMode == FillMode::both;
    const bool fillsForward = a.fillMode == FillMode::forwards || a.fillMode == FillMode::both;
    bool ended = false;
    if (active < 0) {
        if (!fillsBack) return ph;
        active = 0;
    } else if (active >= span) {
        if (!fillsForward || (!inGroup && a.isRemovedOnCompletion)) return ph;
        ended = true;
    } else {
        ph.running = a.speed != 0;
    }
    const double cycle = a.autoreverses ? 2 * d : d;
    const double local = (ended ? span : active) + a.timeOffset;
    double pos = std::isfinite(local) ? floorMod(local, cycle) : 0;
    if (ended && pos == 0 && local != 0) pos = cycle;  // the end of the last iteration
    if (a.autoreverses && pos > d) pos = 2 * d - pos;
    double f = d > 0 ? pos / d : 1;
    if (a.hasCurve && curve) f = (*curve)(f);
    ph.applies = true;
    ph.fraction = f;
    return ph;
}
inline Phase phaseAt(const Animation& a, double parentTime, double duration, bool inGroup) {
    return phaseAt(Timing::of(a), a.timingFunction ? &*a.timingFunction : nullptr, parentTime, duration, inGroup);
}
// A top-level animation whose active span is over at layer time T.
bool hasEnded(const Animation& a, double layerTime);

}  // namespace ca::detail

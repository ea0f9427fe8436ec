/*
 * Compares the active time elapsed since begin time, at the animation's speed, with its full
 * repeated span.
 */
#include "Animation/Timeline.h"

#include <cmath>

namespace ca::detail {

bool hasEnded(const Animation& a, double layerTime) {
    const double d = durationOf(a, 0);
    return (layerTime - a.beginTime) * a.speed >= activeDuration(a, d);
}

}  // namespace ca::detail

/*
 * Computes what a layer shows at a given local time. evaluate copies the model's values and
 * transform parts into the Presentation and resets its transition, path and line width, then
 * applies the layer's laid-out animation records in order, each on top of what earlier ones wrote.
 * Eval holds the Presentation being built, whether rotation or scale was animated, and a pointer
 * to the picture shown so far, which is set into the result once at the end. Records of flat
 * numbers, points or pictures are read straight from the program's arrays; other records go
 * through the Animation objects.
 */
#include "Animation/Presentation.h"

#include "Animation/AnimationGroup.h"
#include "Animation/BasicAnimation.h"
#include "Animation/KeyframeAnimation.h"
#include "Animation/Layer.h"
#include "Animation/LayerModel.h"
#include "Animation/Program.h"
#include "Animation/Timeline.h"
#include "Animation/Transition.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace ca {

cg::Rect Presentation::frame() const { return bounds.applying(toSuperlayer()); }

namespace detail {

namespace {

// The kind of value a key path animates, which decides how basic and keyframe animations
// interpolate it.
enum class Channel { number, point, image, path, none };

// Unknown key paths map to none, so their animations change nothing.
Channel channelOf(KeyPath k) {
    switch (k) {
        case KeyPath::opacity:
        case KeyPath::rotationZ:
        case KeyPath::scale:
        case KeyPath::scaleX:
        case KeyPath::scaleY:
        case KeyPath::lineWidth: return Channel::number;
        case KeyPath::position: return Channel::point;
        case KeyPath::contents: return Channel::image;
        case KeyPath::path: return Channel::path;
        case KeyPath::unknown: return Channel::none;
    }
    // Reached only for a value outside the listed enumerators.
    return Channel::none;
}

// Applies animations one after another to `out`. Each reads the value below it from `out`, so the
// order of application matters: an additive animation adds to whatever the earlier ones produced.
struct Eval {
    Presentation& out;
    // Set by any write to rotation or scale, so that evaluate recomposes the transform only then.
    bool transformAnimated = false;
    // The picture shown so far, set into out.contents once at the end: a flip-book would otherwise
    // set the model's picture and then its frame, each time swapping two pictures' shared counts,
    // which lie on lines the caches have lost since the last frame.
    const cg::ImageRef* contents = nullptr;

    // Only the address is kept, so the image must outlive this Eval: the model's picture, a
    // laid-out picture or an animation's value.
    void show(const cg::ImageRef& image) { contents = &image; }

    // --- the value below an animation ---

    double number(KeyPath k) const {
        // The current value under an animation. For scale it is the mean of the two axes: scaleX 2
        // and scaleY 4 give 3. Unlisted keys read 0.
        switch (k) {
            case KeyPath::opacity: return out.opacity;
            case KeyPath::rotationZ: return out.rotation;
            case KeyPath::scale: return 0.5 * (out.scaleX + out.scaleY);
            case KeyPath::scaleX: return out.scaleX;
            case KeyPath::scaleY: return out.scaleY;
            case KeyPath::lineWidth: return out.lineWidth;
            default: return 0;
        }
    }

    // Additive adds v to the current value, otherwise v replaces it. Scale writes the same v to
    // both axes, so an additive 0.5 over 2 and 4 gives 2.5 and 4.5.
    void setNumber(KeyPath k, double v, bool additive) {
        switch (k) {
            case KeyPath::opacity: out.opacity = additive ? out.opacity + v : v; break;
            case KeyPath::rotationZ:
                out.rotation = additive ? out.rotation + v : v;
                transformAnimated = true;
                break;
            case KeyPath::scale:
                out.scaleX = additive ? out.scaleX + v : v;
                out.scaleY = additive ? out.scaleY + v : v;
                transformAnimated = true;
                break;
            case KeyPath::scaleX:
                out.scaleX = additive ? out.scaleX + v : v;
                transformAnimated = true;
                break;
            case KeyPath::scaleY:
                out.scaleY = additive ? out.scaleY + v : v;
                transformAnimated = true;
                break;
            case KeyPath::lineWidth: out.lineWidth = additive ? out.lineWidth + v : v; break;
            default: break;
        }
    }

    void setPoint(cg::Point p, bool additive) {
        out.position = additive ? cg::Point{out.position.x + p.x, out.position.y + p.y} : p;
    }

    void setPath(const cg::Path& p) {
        out.path = p;
        out.hasPath = true;
    }

    // Writes the path from a to b at u into out.path, element by element (no allocation once the
    // storage has grown). Paths of different shapes switch halfway.
    void lerpPath(const cg::Path& a, const cg::Path& b, double u) {
        // Different element lists have no point-by-point match, so a shows while u is below 0.5
        // and b from 0.5 on.
        if (a.elements() != b.elements()) return setPath(u < 0.5 ? a : b);
        cg::Path& p = out.path;
        p.clear();
        const auto& pa = a.points();
        const auto& pb = b.points();
        // Reads pb at the same indices as pa, relying on the equal element lists checked above.
        auto at = [&](size_t i) { return cg::Point{pa[i].x + (pb[i].x - pa[i].x) * u, pa[i].y + (pb[i].y - pa[i].y) * u}; };
        size_t k = 0;
        // k walks the point list: moveTo and lineTo use one point, curveTo three (two controls,
        // then the end), close none.
        for (cg::Path::Element e : a.elements()) {
            switch (e) {
                case cg::Path::Element::moveTo: p.moveTo(at(k)); k += 1; break;
                case cg::Path::Element::lineTo: p.lineTo(at(k)); k += 1; break;
                case cg::Path::Element::curveTo: p.curveTo(at(k), at(k + 1), at(k + 2)); k += 3; break;
                case cg::Path::Element::close: p.closeSubpath(); break;
            }
        }
        out.hasPath = true;
    }

    // --- basic ---

    void basic(const BasicAnimation& a, double f) {
        const KeyPath k = a.parsedKeyPath();
        const Value& from = a.fromValue;
        const Value& to = a.toValue;
        const Value& by = a.byValue;
        // Number case: from/to, from/by and by/to give both ends. A lone from animates towards the
        // current value, a lone to animates from it, and a lone by goes from the current value to
        // current plus by. With none, nothing changes. Example: from 0 by 10 at f 0.3 gives 3.
        switch (channelOf(k)) {
            case Channel::number: {
                auto num = [](const Value& v) { return v.type() == Value::Type::number; };
                const double cur = number(k);
                double v0 = cur, v1 = cur;
                if (num(from) && num(to)) v0 = from.number(), v1 = to.number();
                else if (num(from) && num(by)) v0 = from.number(), v1 = from.number() + by.number();
                else if (num(by) && num(to)) v0 = to.number() - by.number(), v1 = to.number();
                else if (num(from)) v0 = from.number();
                else if (num(to)) v1 = to.number();
                else if (num(by)) v1 = cur + by.number();
                else return;
                setNumber(k, v0 + (v1 - v0) * f, a.isAdditive);
                break;
            }
            // Same rules as numbers, on position, adding and subtracting points component by
            // component.
            case Channel::point: {
                auto pt = [](const Value& v) { return v.type() == Value::Type::point; };
                const cg::Point cur = out.position;
                cg::Point v0 = cur, v1 = cur;
                auto plus = [](cg::Point p, cg::Point q) { return cg::Point{p.x + q.x, p.y + q.y}; };
                auto minus = [](cg::Point p, cg::Point q) { return cg::Point{p.x - q.x, p.y - q.y}; };
                if (pt(from) && pt(to)) v0 = from.point(), v1 = to.point();
                else if (pt(from) && pt(by)) v0 = from.point(), v1 = plus(from.point(), by.point());
                else if (pt(by) && pt(to)) v0 = minus(to.point(), by.point()), v1 = to.point();
                else if (pt(from)) v0 = from.point();
                else if (pt(to)) v1 = to.point();
                else if (pt(by)) v1 = plus(cur, by.point());
                else return;
                setPoint({v0.x + (v1.x - v0.x) * f, v0.y + (v1.y - v0.y) * f}, a.isAdditive);
                break;
            }
            case Channel::image: {
                // Pictures do not blend: from is shown until f reaches 1, then to. A missing image
                // value leaves the shown picture as it was.
                const Value& pick = f < 1 ? from : to;
                if (pick.type() == Value::Type::image) show(pick.image());
                break;
            }
            case Channel::path: {
                const bool hasFrom = from.type() == Value::Type::path, hasTo = to.type() == Value::Type::path;
                // With both ends the path interpolates. With only one end, the other is the
                // current path. Without a current path and with only one end, the path is left as
                // it is.
                if (hasFrom && hasTo) lerpPath(*from.path(), *to.path(), f);
                else if (hasTo && out.hasPath) {
                    // Copied first because lerpPath clears and rewrites out.path, which would
                    // otherwise be its own input.
                    const cg::Path cur = out.path;
                    lerpPath(cur, *to.path(), f);
                } else if (hasFrom && out.hasPath) {
                    const cg::Path cur = out.path;
                    lerpPath(*from.path(), cur, f);
                }
                break;
            }
            case Channel::none: break;
        }
    }

    // --- keyframes ---

    // Key time idx of `count` evenly spread ones unless the animation gives exactly `count`.
    static double keyTime(std::span<const double> kt, size_t idx, size_t count) {
        // Evenly spread example: count 3 gives 0, 0.5 and 1.
        if (kt.size() == count) return kt[idx];
        return count > 1 ? static_cast<double>(idx) / static_cast<double>(count - 1) : 0;
    }

    // std::upper_bound(kt, f) as an index. With a hint (sorted key times only) it starts where the last
    // search ended, and the next interval after it: either gives the search's own answer, since in a
    // sorted list only one index has every key time before it at most f and the one at it above f.
    static size_t upperBound(std::span<const double> kt, double f, uint32_t* hint) {
        // Example: key times {0, 0.5, 1}, hint 1, f 0.7. h 1 fails because 0.5 is not above 0.7. h
        // 2 passes, since 1 > 0.7 and 0.5 <= 0.7, so 2 is returned and stored.
        if (hint) {
            const size_t n = kt.size();
            for (const size_t h : {size_t(*hint), size_t(*hint) + 1})
                if (h <= n && (h == n || kt[h] > f) && (h == 0 || kt[h - 1] <= f)) {
                    *hint = uint32_t(h);
                    return h;
                }
        }
        // Neither hinted index matched, so fall back to a binary search and store where it ended.
        const size_t h = static_cast<size_t>(std::upper_bound(kt.begin(), kt.end(), f) - kt.begin());
        if (hint) *hint = uint32_t(h);
        return h;
    }

    // Interval i of `count` key times holding f, and the fraction u within it (after the
    // interval's timing function). Before the first key time u is 0 in interval 0; at or after the
    // last, u is 1 in the last interval.
    static void locate(std::span<const TimingFunction> curves, std::span<const double> kt, size_t count, double f,
                       size_t& i, double& u, uint32_t* hint = nullptr) {
        // Needs count of at least 2, since last − 1 would wrap at 1; callers with a single value
        // take the discrete path instead.
        const size_t last = count - 1;
        if (kt.size() == count) {
            // The negated comparison also sends a NaN f to interval 0 at u 0.
            if (!(f > kt[0])) { i = 0; u = 0; }
            else if (f >= kt[last]) { i = last - 1; u = 1; }
            else {
                // Here f > kt[0], so the bound is at least 1 and i does not wrap. The min caps i
                // at the last interval.
                i = upperBound(kt, f, hint) - 1;
                i = std::min(i, last - 1);
                const double span = kt[i + 1] - kt[i];
                // A repeated key time gives a zero-length interval, which counts as already
                // finished (u 1).
                u = span > 0 ? (f - kt[i]) / span : 1;
            }
        } else {
            // Example: count 5, f 0.6 gives x 2.4, so interval 2 at u 0.4.
            const double x = std::clamp(f, 0.0, 1.0) * static_cast<double>(last);
            if (x >= static_cast<double>(last)) { i = last - 1; u = 1; }
            else {
                i = static_cast<size_t>(x);
                u = x - static_cast<double>(i);
            }
        }
        // A timing function applies only to intervals that have one.
        if (i < curves.size()) u = curves[i](u);
    }

    // Index of the value a discrete animation shows at f.
    static size_t discreteIndex(std::span<const double> kt, size_t n, double f, uint32_t* hint = nullptr) {
        size_t i = 0;
        // With n or n+1 key times, the value is that of the last key time at most f, or index 0
        // before the first.
        if (kt.size() == n + 1 || kt.size() == n) {
            i = upperBound(kt, f, hint);
            i = i > 0 ? i - 1 : 0;
        } else {
            // Evenly spread example: n 4, f 0.6 gives x 2.4, so index 2. f at 1 or beyond gives
            // the last index.
            const double x = std::max(f, 0.0) * static_cast<double>(n);
            i = x >= static_cast<double>(n) ? n - 1 : static_cast<size_t>(x);
        }
        // Caps the index when n+1 key times put f past the last value.
        return std::min(i, n - 1);
    }

    // Catmull-Rom weights: value = w0·p[i] + w1·p[i+1] + tangents, with the tangents built from
    // p[i−1], p[i+1] and p[i], p[i+2] and scaled for uneven key times.
    struct Cubic {
        size_t im1, i, i1, i2;
        double h00, h10, h01, h11, sOut, sIn;
    };

    static Cubic cubic(std::span<const double> kt, size_t n, size_t i, double u) {
        Cubic c;
        c.i = i;
        c.i1 = i + 1;
        // At the ends the missing neighbour is replaced by the end itself, so the tangent there
        // becomes one-sided.
        c.im1 = i > 0 ? i - 1 : i;
        c.i2 = i + 2 < n ? i + 2 : i + 1;
        const double t0 = keyTime(kt, i, n), t1 = keyTime(kt, i + 1, n);
        const double d = t1 - t0;
        const double dPrev = i > 0 ? t0 - keyTime(kt, i - 1, n) : d;
        const double dNext = i + 2 < n ? keyTime(kt, i + 2, n) - t1 : d;
        // Scales the tangents for uneven intervals. Example: dPrev 0.1 and d 0.2 give sOut
        // 0.4/0.3, about 1.33; even spacing gives 1.
        c.sOut = dPrev + d > 0 ? 2 * d / (dPrev + d) : 1;
        c.sIn = d + dNext > 0 ? 2 * d / (d + dNext) : 1;
        const double u2 = u * u, u3 = u2 * u;
        // Hermite basis. At u 0 only h00 is 1 and at u 1 only h01 is 1, so the curve passes
        // through p[i] and p[i+1].
        c.h00 = 2 * u3 - 3 * u2 + 1;
        c.h10 = u3 - 2 * u2 + u;
        c.h01 = -2 * u3 + 3 * u2;
        c.h11 = u3 - u2;
        return c;
    }

    static double cubicValue(const Cubic& c, double pm1, double p0, double p1, double p2) {
        // Each tangent is half the difference of the neighbours on either side, then scaled for
        // spacing.
        const double mOut = 0.5 * (p1 - pm1) * c.sOut;
        const double mIn = 0.5 * (p2 - p0) * c.sIn;
        return c.h00 * p0 + c.h10 * mOut + c.h01 * p1 + c.h11 * mIn;
    }

    static cg::Point bezier(const KeyframeAnimation::Segment& s, double u) {
        const double v = 1 - u;
        // Cubic Bernstein weights for p0, c1, c2 and p1; they sum to 1.
        const double b0 = v * v * v, b1 = 3 * v * v * u, b2 = 3 * v * u * u, b3 = u * u * u;
        return {b0 * s.p0.x + b1 * s.c1.x + b2 * s.c2.x + b3 * s.p1.x,
                b0 * s.p0.y + b1 * s.c1.y + b2 * s.c2.y + b3 * s.p1.y};
    }

    // Direction of travel at u; where the derivative vanishes (a control point on an end), the
    // chord towards the next distinct control point stands in.
    static double tangentAngle(const KeyframeAnimation::Segment& s, double u) {
        const double v = 1 - u;
        double dx = 3 * (v * v * (s.c1.x - s.p0.x) + 2 * v * u * (s.c2.x - s.c1.x) + u * u * (s.p1.x - s.c2.x));
        double dy = 3 * (v * v * (s.c1.y - s.p0.y) + 2 * v * u * (s.c2.y - s.c1.y) + u * u * (s.p1.y - s.c2.y));
        // The derivative vanishes, for example, at u 0 when c1 equals p0. If the chord is also
        // zero, the segment's end-to-end chord is used.
        if (dx == 0 && dy == 0) {
            const cg::Point from = u < 0.5 ? s.p0 : s.c1;
            const cg::Point to = u < 0.5 ? (s.c2 == s.p0 ? s.p1 : s.c2) : s.p1;
            dx = to.x - from.x;
            dy = to.y - from.y;
            if (dx == 0 && dy == 0) dx = s.p1.x - s.p0.x, dy = s.p1.y - s.p0.y;
        }
        return std::atan2(dy, dx);
    }

    void keyframePath(const KeyframeAnimation& a, double f) {
        const auto& segs = a.segments();
        if (segs.empty()) return;
        // One key point per segment end, so each segment is one interval.
        const size_t n = segs.size() + 1;
        size_t i;
        double u;
        locate(a.timingFunctions, a.keyTimes, n, f, i, u);
        const auto& s = segs[i];
        // Moves position along the segment itself; the animation's values play no part.
        setPoint(bezier(s, u), a.isAdditive);
        if (a.rotationMode != RotationMode::none) {
            double angle = tangentAngle(s, u);
            if (a.rotationMode == RotationMode::autoReverse) angle += std::numbers::pi;
            // The tangent angle is added to the rotation already there; autoReverse adds π so the
            // layer faces backwards along the path.
            out.rotation += angle;
            transformAnimated = true;
        }
    }

    // Numbers (or points: an x and a y each) laid out flat, `count` key times first.
    struct FlatKeys {
        KeyPath key;
        bool points;
        bool additive;
        CalculationMode mode;
        size_t values;
        std::span<const double> keyTimes;
        const double* data;  // the values
        std::span<const TimingFunction> curves;
        uint32_t* hint;  // where the last search of the key times ended, or none
    };

    void flatKeyframes(const FlatKeys& a, double f) {
        const size_t n = a.values;
        const std::span<const double> kt = a.keyTimes;
        size_t i = 0, j = 0;
        double u = 0;
        // A single value has no interval to interpolate, so it is shown as it is.
        const CalculationMode mode = n == 1 ? CalculationMode::discrete : a.mode;
        if (mode == CalculationMode::discrete) {
            i = j = discreteIndex(kt, n, f, a.hint);
        } else {
            locate(a.curves, kt, n, f, i, u, a.hint);
            j = i + 1;
        }
        // Holds n numbers, or 2n doubles for points (x, then y for each value).
        const double* p = a.data;
        if (!a.points) {
            double v;
            if (mode == CalculationMode::cubic) {
                const Cubic c = cubic(kt, n, i, u);
                v = cubicValue(c, p[c.im1], p[i], p[j], p[c.i2]);
            } else {
                // Discrete gives i equal to j, so this yields p[i]. Any other non-cubic mode
                // interpolates linearly.
                v = p[i] + (p[j] - p[i]) * u;
            }
            return setNumber(a.key, v, a.additive);
        }
        auto at = [p](size_t m) { return cg::Point{p[2 * m], p[2 * m + 1]}; };
        const cg::Point v0 = at(i), v1 = at(j);
        cg::Point q;
        if (mode == CalculationMode::cubic) {
            const Cubic c = cubic(kt, n, i, u);
            const cg::Point pm = at(c.im1), p2 = at(c.i2);
            q = {cubicValue(c, pm.x, v0.x, v1.x, p2.x), cubicValue(c, pm.y, v0.y, v1.y, p2.y)};
        } else {
            q = {v0.x + (v1.x - v0.x) * u, v0.y + (v1.y - v0.y) * u};
        }
        setPoint(q, a.additive);
    }

    void keyframe(const KeyframeAnimation& a, double f) {
        const KeyPath k = a.parsedKeyPath();
        // Position with a path follows the path's segments, and the values are not read.
        if (k == KeyPath::position && a.path()) return keyframePath(a, f);
        const auto& vals = a.values;
        const size_t n = vals.size();
        if (n == 0) return;
        const Channel ch = channelOf(k);
        // Numbers and points laid out flat, key times first: the same arithmetic as below on the
        // same doubles.
        const KeyframeAnimation::Flat laid = a.flatKind();
        // Takes the flat route only when the channel matches the layout; anything else reads the
        // Value objects.
        const bool flat = (ch == Channel::number && laid == KeyframeAnimation::Flat::numbers) ||
                          (ch == Channel::point && laid == KeyframeAnimation::Flat::points);
        if (flat) {
            // The flat array holds the key times first, then the values. No hint is kept on this
            // route.
            const std::span<const double> kt = a.flat().first(a.keyTimes.size());
            return flatKeyframes({k, ch == Channel::point, a.isAdditive, a.calculationMode, n, kt,
                                  a.flat().data() + kt.size(), a.timingFunctions, nullptr},
                                 f);
        }
        const std::span<const double> kt = a.keyTimes;
        size_t i = 0, j = 0;
        double u = 0;
        CalculationMode mode = a.calculationMode;
        // Pictures never interpolate, whatever the calculation mode.
        if (ch == Channel::image) mode = CalculationMode::discrete;
        if (n == 1) mode = CalculationMode::discrete;
        if (mode == CalculationMode::discrete) {
            i = j = discreteIndex(kt, n, f);
        } else {
            locate(a.timingFunctions, kt, n, f, i, u);
            j = i + 1;
        }
        const Value& v0 = vals[i];
        const Value& v1 = vals[j];
        switch (ch) {
            case Channel::number: {
                // Mismatched value types leave the number unchanged.
                if (v0.type() != Value::Type::number || v1.type() != Value::Type::number) return;
                double v;
                if (mode == CalculationMode::cubic) {
                    const Cubic c = cubic(kt, n, i, u);
                    v = cubicValue(c, vals[c.im1].number(), v0.number(), v1.number(), vals[c.i2].number());
                } else {
                    v = v0.number() + (v1.number() - v0.number()) * u;
                }
                setNumber(k, v, a.isAdditive);
                break;
            }
            case Channel::point: {
                if (v0.type() != Value::Type::point || v1.type() != Value::Type::point) return;
                cg::Point p;
                if (mode == CalculationMode::cubic) {
                    const Cubic c = cubic(kt, n, i, u);
                    const cg::Point pm = vals[c.im1].point(), p2 = vals[c.i2].point();
                    p = {cubicValue(c, pm.x, v0.point().x, v1.point().x, p2.x),
                         cubicValue(c, pm.y, v0.point().y, v1.point().y, p2.y)};
                } else {
                    p = {v0.point().x + (v1.point().x - v0.point().x) * u, v0.point().y + (v1.point().y - v0.point().y) * u};
                }
                setPoint(p, a.isAdditive);
                break;
            }
            case Channel::image:
                // A none value is passed on, as an image value is.
                if (v0.type() == Value::Type::image || v0.isNone()) show(v0.image());
                break;
            case Channel::path:
                if (v0.type() != Value::Type::path || v1.type() != Value::Type::path) return;
                // Discrete mode, or a single value, shows the path as it is; otherwise the path
                // interpolates at u.
                if (i == j) setPath(*v0.path());
                else lerpPath(*v0.path(), *v1.path(), u);
                break;
            case Channel::none: break;
        }
    }

    // --- any animation ---

    void apply(const Animation& a, double parentTime, double inheritedDuration, bool inGroup) {
        // phaseAt decides from the timing whether the animation applies at parentTime and at what
        // fraction; one that does not apply leaves `out` untouched.
        const double d = durationOf(a, inheritedDuration);
        const Phase ph = phaseAt(a, parentTime, d, inGroup);
        if (!ph.applies) return;
        switch (a.kind()) {
            case Animation::Kind::basic: basic(static_cast<const BasicAnimation&>(a), ph.fraction); break;
            case Animation::Kind::keyframe: keyframe(static_cast<const KeyframeAnimation&>(a), ph.fraction); break;
            case Animation::Kind::group:
                // Children run on the group's local time (fraction × duration) and inherit its
                // duration. Null children are skipped.
                for (const auto& child : static_cast<const AnimationGroup&>(a).animations)
                    if (child) apply(*child, ph.fraction * d, d, true);
                break;
            case Animation::Kind::transition:
                // A transition records the snapshot it leaves and its progress, clamped to 0…1.
                out.inTransition = true;
                setImage(out.transitionFrom, static_cast<const Transition&>(a).snapshot());
                out.transitionProgress = std::clamp(ph.fraction, 0.0, 1.0);
                break;
        }
    }

    // The same, from the layer's laid-out record `k` of program p.
    void apply(const Program::View& p, size_t k, double parentTime, double inheritedDuration, bool inGroup) {
        const auto nodes = p.nodes;
        const Program::Node& n = nodes[k];
        // Records of this kind keep a pointer to their Animation and go through the object route.
        if (n.kind == Program::Node::Kind::other) return apply(*n.animation, parentTime, inheritedDuration, inGroup);
        const double d = durationOf(n.timing, inheritedDuration);
        const Phase ph = phaseAt(n.timing, n.timing.hasCurve ? &p.curves[n.timingCurve] : nullptr, parentTime, d, inGroup);
        if (!ph.applies) return;
        if (n.kind == Program::Node::Kind::group) {
            // Records are stored with each subtree after its parent, and end indexes the record
            // after the subtree. Stepping c to nodes[c].end therefore visits only direct children.
            for (size_t c = k + 1; c < n.end; c = nodes[c].end) apply(p, c, ph.fraction * d, d, true);
            return;
        }
        const double* data = p.data + n.data;
        // A per-record search hint is kept only for sorted key times, since the shortcut in
        // upperBound holds only for those.
        uint32_t* hint = p.hints && n.sortedKeys ? &p.hints[k] : nullptr;
        if (n.kind == Program::Node::Kind::pictures) {
            // A picture record's data is key times only; the index counts from the record's first
            // laid-out picture.
            const size_t i = discreteIndex(std::span<const double>(data, n.keyTimes), n.values, ph.fraction, hint);
            show(p.pictures[n.pictures + i]);
            return;
        }
        // The record's doubles are its key times followed by its values, as in a keyframe
        // animation's flat array.
        flatKeyframes({n.key, n.flat == KeyframeAnimation::Flat::points, n.additive, n.mode, n.values,
                       std::span<const double>(data, n.keyTimes), data + n.keyTimes,
                       p.curves.subspan(n.curves, n.curveCount), hint},
                      ph.fraction);
    }
};

}  // namespace

void setImage(cg::ImageRef& dst, const cg::ImageRef& src) {
    // The same pointer with neither owner ordered before the other means the same shared owner, so
    // assigning would only drop and retake the same count.
    if (dst.get() == src.get() && !dst.owner_before(src) && !src.owner_before(dst)) return;
    dst = src;
}

void LayerModel::assign(const Layer& l) {
    layer = &l;
    kind = l.kind();
    hidden = l.isHidden();
    filter = l.compositingFilter();
    minFilter = l.minificationFilter();
    magFilter = l.magnificationFilter();
    children = uint32_t(l.sublayers().size());
    id = l.id();
    version = l.version();
    bounds = l.bounds();
    position = l.position();
    anchorPoint = l.anchorPoint();
    opacity = l.opacity();
    beginTime = l.beginTime();
    speed = l.speed();
    timeOffset = l.timeOffset();
    transform = l.affineTransform();
    // Keeps the picture's shared count untouched when the model already holds this picture.
    setImage(contents, l.contents());
    parts = l.transformParts();
    shadowOpacity = l.shadowOpacity();
    motionStep = l.motionStep();
    shadowRadius = l.shadowRadius();
    background = l.backgroundColor();
    // Filled only when the alpha is above 0: a clear background counts as none.
    filled = background && background->a > 0;
    shadowColor = l.shadowColor();
    shadowOffset = l.shadowOffset();
}

void evaluate(const LayerModel& m, const Program::View& program, double localTime, Presentation& out,
              const cg::ImageRef** contents) {
    // Every field starts from the model on each call, so nothing animated in an earlier frame
    // carries over.
    out.localTime = localTime;
    out.bounds = m.bounds;
    out.position = m.position;
    out.anchorPoint = m.anchorPoint;
    out.opacity = m.opacity;
    const TransformParts& parts = m.parts;
    out.rotation = parts.rotation;
    out.scaleX = parts.scaleX;
    out.scaleY = parts.scaleY;
    out.inTransition = false;
    // Reset only when a picture is held, so the shared count is touched only then.
    if (out.transitionFrom) out.transitionFrom.reset();
    out.transitionProgress = 1;
    // Shape layers start from their own path and line width, which are read through m.layer, so
    // assign must have set it.
    if (m.kind == Layer::Kind::shape) {
        const auto& shape = static_cast<const ShapeLayer&>(*m.layer);
        out.hasPath = shape.path().has_value();
        if (out.hasPath) out.path = *shape.path();
        else out.path.clear();
        out.lineWidth = shape.lineWidth();
    } else {
        out.hasPath = false;
        out.path.clear();
        out.lineWidth = 0;
    }

    // The shown picture starts as the model's and may be replaced by the animations.
    Eval ev{out, false, &m.contents};
    const size_t count = program.nodes.size();
    // Top-level records, stepped past each subtree; they have no inherited duration and no group.
    for (size_t k = 0; k < count; k = program.nodes[k].end) ev.apply(program, k, localTime, 0, false);
    // The returned pointer stays valid only while the model and the program it points into are
    // unchanged; without one, the picture is assigned here.
    if (contents) {
        *contents = ev.contents;
    } else {
        setImage(out.contents, *ev.contents);
    }

    // Rotation and scale replace the model's, and the other parts are kept, before composing.
    // Otherwise the model's transform is reused as it is.
    if (ev.transformAnimated) {
        TransformParts p = parts;
        p.rotation = out.rotation;
        p.scaleX = out.scaleX;
        p.scaleY = out.scaleY;
        out.transform = p.compose();
    } else {
        out.transform = m.transform;
    }
}

// Builds a fresh model from the layer on every call and evaluates its program's view directly.
void evaluate(const Layer& layer, double localTime, Presentation& out) {
    LayerModel m;
    m.assign(layer);
    evaluate(m, layer.program().view(), localTime, out);
}

}  // namespace detail

}  // namespace ca

#include "Animation/Snapshot.h"

#include "Animation/Compositor.h"
#include "Animation/Layer.h"
#include "Animation/LayerModel.h"
#include "Animation/Program.h"
#include "Animation/Timeline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ca {

namespace {

double unit(double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; }  // NaN → 0

// Device pixels a bounds-space rect covers, grown by `pad` pixels, in whole pixels.
// It is r.applying(toDevice), checked for infinities, grown by pad and rounded out (integral()), in
// the same operations, the rect's standardisation and checks done once: a frame asks it of every layer.
cg::Rect deviceRect(const cg::Rect& r, const cg::Transform& toDevice, double pad) {
    if (r.isNull()) return r;
    const cg::Rect s = r.standardized();
    const double ax = s.origin.x, ay = s.origin.y, bx = ax + s.size.width, by = ay + s.size.height;
    const cg::Point p[4] = {toDevice.apply(cg::Point{ax, ay}), toDevice.apply(cg::Point{bx, ay}),
                            toDevice.apply(cg::Point{ax, by}), toDevice.apply(cg::Point{bx, by})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const cg::Point& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    const double w = x1 - x0, h = y1 - y0;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x0 + w) || !std::isfinite(y0 + h))
        return cg::Rect::null();
    const double gx = x0 + -pad, gy = y0 + -pad, gw = w - 2 * -pad, gh = h - 2 * -pad;
    if (gw < 0 || gh < 0) return cg::Rect::null();
    const double fx = cg::fastFloor(gx), fy = cg::fastFloor(gy);
    const double cx = cg::fastCeil(gx + gw), cy = cg::fastCeil(gy + gh);
    return cg::Rect(fx, fy, cx - fx, cy - fy);
}

// Device scale of a transform: the square root of its area factor.
double areaScale(const cg::Transform& t) { return std::sqrt(std::fabs(t.a * t.d - t.b * t.c)); }

// Pixels a cg shadow of this blur spreads, plus a margin for rounding.
double shadowReach(double blur) { return cg::fastCeil(3 * blur / 2) + 2; }

// Null where the shadow's offset or blur is not a number (a NaN box, which any union leaves out).
cg::Rect shadowExtent(const cg::Rect& deviceShape, const Snapshot::Shadow& s) {
    if (deviceShape.isNull()) return deviceShape;
    const double r = shadowReach(s.blur);
    const cg::Rect e = deviceShape.offsetBy(s.offset.width, s.offset.height).insetBy(-r, -r).integral();
    return e.hasNaN() ? cg::Rect::null() : e;
}

// a.unionWith(b) for the device boxes of entries, which are standardised and finite, or null: the
// union's own checks and standardising find nothing to do there.
cg::Rect unite(const cg::Rect& a, const cg::Rect& b) {
    if (a.isNull()) return b;
    if (b.isNull()) return a;
    const double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    const double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return cg::Rect(x0, y0, x1 - x0, y1 - y0);
}

// The largest power of two not above v (v > 0): a dyadic lattice keeps the usual exact values.
// It is exp2(floor(log2(v))); the exponent alone gives it wherever log2 cannot round across a power
// of two (v more than a hair below one), which is nearly always and costs no logarithm.
double dyadicStep(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const uint64_t exponent = bits >> 52 & 0x7FF, mantissa = bits & ((uint64_t(1) << 52) - 1);
    if (bits >> 63 == 0 && exponent > 0 && exponent < 0x7FF) {  // positive, normal and finite: v = 1.m · 2^e
        // More than a hair (2^−29 of it) below the next power of two: 2^e, the exponent's bits alone.
        if (mantissa < (uint64_t(1) << 52) - (uint64_t(1) << 23)) return std::bit_cast<double>(exponent << 52);
        return std::exp2(std::floor(std::log2(v)));
    }
    int e = 0;
    const double m = std::frexp(v, &e);  // v = m·2^e, m in [0.5, 1) for finite v > 0
    if (m == 0.5 || (m > 0.5 && m < 1 - 0x1p-30)) return std::ldexp(1.0, e - 1);
    return std::exp2(std::floor(std::log2(v)));
}

// Steps of angles (radians) and of scales and shears: never coarser than this, so that a tiny
// layer (a thin stroke) is not flattened by a lattice sized to its extent.
constexpr double kCoarsestLinearStep = 1.0 / 64;

// v on the lattice of `step`; unchanged where there is no usable step (an infinite extent).
double snap(double v, double step) { return step > 0 && std::isfinite(step) ? cg::fastRound(v / step) * step : v; }

// A full walk chases pointers (layer → its laid-out animations), which the processor cannot guess:
// between frames other programs evict the tree from the caches, and each of those reads would wait
// for memory in turn. So the walk asks for the sublayers ahead of the one it visits, one step of the
// chain per sublayer, each step reading only what an earlier one brought in. (A replay reads its
// copies in order, which the processor follows by itself.)
void prefetchLines(const void* p, size_t bytes, bool forWriting = false) {
    const char* c = static_cast<const char*>(p);
    if (forWriting) {
        for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at, 1);
    } else {
        for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
    }
}

// Step 1: the layer itself (its subclass's extra fields are not what the walk reads first).
void prefetchLayer(const Layer& l) { prefetchLines(&l, sizeof(Layer)); }

// Step 2: its animations, as the layer laid them out.
void prefetchProgram(const Layer& l) {
    constexpr size_t kMost = 1024;  // a long program is read in order, which the processor follows anyway
    const detail::Program& p = l.program();
    if (!p.nodes().empty()) prefetchLines(p.nodes().data(), std::min(kMost, p.nodes().size_bytes()));
    if (!p.dataSpan().empty()) prefetchLines(p.dataSpan().data(), std::min(kMost, p.dataSpan().size_bytes()));
}

}  // namespace

cg::Transform Snapshot::settled(const cg::Transform& t, const cg::Rect& extent, bool rigid, double tolerance) {
    Memo memo;
    return settled(t, extent, rigid, tolerance, memo);
}

cg::Transform Snapshot::settled(const cg::Transform& t, const cg::Rect& extent, bool rigid, double tolerance,
                                Memo& memo) {
    return settled(t, extent, rigid, tolerance, tolerance > 0 ? dyadicStep(tolerance) : 0, memo);
}

namespace {

// round(v / step) for a v known only as `near`, within `err` of it: true, with the result in `r`, when
// every value in that range rounds alike (away from the midpoints between lattice points by more
// than the error and the division's own rounding).
bool sureRound(double near, double err, double step, double& r) {
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(near)) return false;
    const double q = near / step;
    r = cg::fastRound(q);
    return std::fabs(q - r) < 0.5 - (err / step + 1e-9 * (1 + std::fabs(q)));
}

// The angle lattice's step for a reach: zero is on every angle lattice, so the step may follow the
// reach closely (in eighths of an octave, steady while the reach hardly changes) rather than by halves.
double angleStepFor(double reach, double tolerance) {
    return reach > 0 ? std::exp2(std::floor(std::log2(tolerance / reach) * 8) / 8) : 0;
}

}  // namespace

cg::Transform Snapshot::settled(const cg::Transform& t, const cg::Rect& extent, bool rigid, double tolerance,
                                double positionStep, Memo& memo) {
    if (!(tolerance > 0) || extent.isNull() || extent.hasNaN()) return t;
    const double hw = extent.width() / 2, hh = extent.height() / 2;  // standardized: not negative
    const cg::Point centre{extent.midX(), extent.midY()};
    cg::Transform out = t;
    if (!rigid) {
        // A = R(θ)·[sx k; 0 sy]: the angle moves the box's corners by its reach, the scales and the
        // shear by the half extents they act on.
        //
        // Each value below is first estimated without trigonometry (square roots and products, a few
        // units in the last place off); where the estimate lies clear of the lattice's rounding
        // boundaries it rounds exactly as the full computation would, which decides only otherwise.
        const double a = t.a, b = t.b, c = t.c, d = t.d;
        const double sq = a * a + b * b;
        const bool tame = sq > 1e-280 && sq < 1e280;  // hypot and the sum of squares agree to the ulp
        const double sxNear = tame ? std::sqrt(sq) : 0;
        double sx = std::numeric_limits<double>::quiet_NaN();  // hypot(a, b), once needed
        auto exactSx = [&] {
            if (std::isnan(sx)) sx = std::hypot(a, b);
            return sx;
        };
        if (tame || (exactSx() > 0 && std::isfinite(sx))) {
            double th = std::numeric_limits<double>::quiet_NaN();  // atan2(b, a), once needed
            auto exactTh = [&] {
                if (std::isnan(th)) th = std::atan2(b, a);
                return th;
            };
            auto stepFor = [&](double extent) { return std::min(dyadicStep(tolerance / extent), kCoarsestLinearStep); };

            // How far the box's farthest corner lies from its centre: the same at every angle. A
            // turning layer keeps its reach, and the angle step with it.
            const double ux = a * hw + c * hh, uy = b * hw + d * hh, vx = a * hw - c * hh, vy = b * hw - d * hh;
            const double reachSq = std::max(ux * ux + uy * uy, vx * vx + vy * vy);
            if (!(reachSq > memo.reachLoSq && reachSq < memo.reachHiSq)) {
                const double reach = std::max(std::hypot(ux, uy), std::hypot(vx, vy));
                if (!(reach == memo.reach)) {
                    memo.reach = reach;
                    const double fine = angleStepFor(reach, tolerance);
                    if (!(fine == memo.fine)) memo.cellTan = 0;
                    memo.fine = fine;
                    memo.reachLoSq = 0;
                    memo.reachHiSq = -1;
                    if (memo.fine > 0 && std::isfinite(memo.fine)) {
                        // The reaches whose step is the same eighth of an octave, less a margin.
                        const double e = std::log2(memo.fine) * 8;
                        const double lo = tolerance / std::exp2((e + 1) / 8) * (1 + 1e-9);
                        const double hi = tolerance / std::exp2(e / 8) * (1 - 1e-9);
                        if (lo < reach && reach < hi) {
                            memo.reachLoSq = lo * lo;
                            memo.reachHiSq = hi * hi;
                        }
                    }
                }
            }
            const double angleStep = std::min(memo.fine, kCoarsestLinearStep);

            // The angle is on a lattice: a slow turn stays in the last frame's cell for several frames,
            // which a turn of (a, b) back by the cell's angle tells.
            double angle;
            const double x = a * memo.cos + b * memo.sin, y = b * memo.cos - a * memo.sin;
            if (memo.cellTan > 0 && x > 0 && std::fabs(y) < x * memo.cellTan) {
                angle = memo.angle;
            } else {
                angle = snap(exactTh(), angleStep);
                if (!(angle == memo.angle)) {
                    memo.angle = angle;
                    memo.cos = angle == 0 ? 1 : std::cos(angle);
                    memo.sin = angle == 0 ? 0 : std::sin(angle);
                }
                memo.cellTan = 0;
                // Cells that reach ±π would wrap around where atan2 does; they are always decided in full.
                if (angleStep > 1e-9 && std::isfinite(angleStep) && std::fabs(angle) + angleStep < std::numbers::pi)
                    memo.cellTan = (0.5 - 1e-6) * angleStep;
            }

            // Scale along the turned x axis.
            double scaleX, r = 0;
            if (!(hw > 0)) scaleX = exactSx();
            else if (tame && sureRound(sxNear, 1e-12 * sxNear, stepFor(hw), r)) scaleX = r * stepFor(hw);
            else scaleX = snap(exactSx(), stepFor(hw));

            // Shear and scale along y: the columns turned back by θ, with cos θ and sin θ from the
            // first column's direction.
            double k, sy;
            auto exactKSy = [&] {
                const double cs = std::cos(exactTh()), sn = std::sin(th);
                k = cs * c + sn * d;
                sy = -sn * c + cs * d;
            };
            if (hh > 0) {
                const double step = stepFor(hh);
                double rk = 0, rs = 0;
                const double err = 1e-12 * (std::fabs(c) + std::fabs(d));
                const double cs = tame ? a / sxNear : 0, sn = tame ? b / sxNear : 0;
                if (tame && sureRound(cs * c + sn * d, err, step, rk) && sureRound(-sn * c + cs * d, err, step, rs)) {
                    k = rk * step;
                    sy = rs * step;
                } else {
                    exactKSy();
                    k = snap(k, step);
                    sy = snap(sy, step);
                }
            } else {
                exactKSy();
            }
            // A zero's sign depends on the last bits of the products above; +0 whichever way they fall.
            k += 0.0;
            sy += 0.0;

            const double c2 = memo.cos, s2 = memo.sin;
            out.a = c2 * scaleX;
            out.b = s2 * scaleX;
            out.c = c2 * k - s2 * sy;
            out.d = s2 * k + c2 * sy;
            if (!std::isfinite(out.a + out.b + out.c + out.d)) out = t;
        }
    }
    // The box's centre lands on the position lattice; the linear part turns about it.
    const cg::Point at = t.apply(centre);
    const cg::Point to{snap(at.x, positionStep), snap(at.y, positionStep)};
    if (!std::isfinite(to.x) || !std::isfinite(to.y)) return t;
    out.tx = 0;
    out.ty = 0;
    const cg::Point turned = out.apply(centre);
    out.tx = to.x - turned.x;
    out.ty = to.y - turned.y;
    return out;
}

void Snapshot::capture(const Layer& root, double mediaTime, const cg::Transform& userToDevice) {
    std::swap(entries_, previous_);
    previousCount_ = count_;
    count_ = 0;
    time_ = mediaTime;
    userToDevice_ = userToDevice;
    deviceToUser_ = userToDevice.inverted();
    positionStep_ = tolerance_ > 0 ? dyadicStep(tolerance_) : 0;
    rate_ = 0;
    step_ = 0;
    stepScale_ = std::sqrt(std::fabs(userToDevice.a * userToDevice.d - userToDevice.b * userToDevice.c));
    nextStart_.reset();
    finished_ = 0;
    if (recheckHot_) {
        entries_.clear();  // what it held is two captures old
        keepHot();
    }
    // No layer anywhere has changed since this tree was last captured: its copies stand for it.
    const uint64_t mutations = Layer::mutations();
    replaying_ = &root == modelRoot_ && mutations == modelMutations_ && !models_.empty();
    replays_ = replaying_ ? std::min<uint32_t>(replays_ + 1, 2) : 0;
    if (!replaying_) {
        modelRoot_ = nullptr;
        models_.clear();
        nodes_.clear();
        hints_.clear();
        data_.clear();
        curves_.clear();
        pictures_.clear();
    }
    visit(&root, mediaTime, 1, 0, cg::Transform{}, 1, false, true, false);
    if (!replaying_) {
        modelRoot_ = &root;
        modelMutations_ = mutations;
        keepHot();
    }
}

bool Snapshot::arraysInHotBlock() const {
    const detail::HotBlock* b = hot_.get();
    return b && detail::heldBy(entries_, b) && detail::heldBy(previous_, b) && detail::heldBy(users_, b) &&
           detail::heldBy(models_, b) &&
           detail::heldBy(nodes_, b) && detail::heldBy(hints_, b) && detail::heldBy(data_, b) &&
           detail::heldBy(memo_, b);
}

void Snapshot::keepHot() {
    using detail::hotBytes;
    // What this tree uses: the entries past the counts are left over from larger trees. The two arrays
    // of entries take turns, each holding the next capture's. memo_ grows to the entries' count once a
    // layer is rounded, and is counted at that size.
    const size_t entries = std::max(count_, previousCount_);
    const size_t need = 2 * hotBytes<Entry>(entries) + hotBytes<cg::Transform>(entries) +
                        hotBytes<detail::LayerModel>(models_.size()) +
                        hotBytes<detail::Program::Node>(nodes_.size()) + hotBytes<uint32_t>(hints_.size()) +
                        hotBytes<double>(data_.size()) + hotBytes<Memo>(entries);
    // Sized for the larger of the last two trees: once the tree has shrunk, the next capture asks again.
    recheckHot_ = previousCount_ > count_;
    const bool wanted = need >= kHotThreshold;
    if (wanted && arraysInHotBlock() && hot_->size() <= 4 * need + detail::HotBlock::kPage) return;
    if (!wanted && !hot_) return;
    std::shared_ptr<detail::HotBlock> block = wanted ? detail::HotBlock::make(need) : nullptr;
    if (!block && !hot_) return;
    const std::shared_ptr<detail::HotBlock>& b = block;
    entries_.resize(count_);
    previous_.resize(previousCount_);
    users_.resize(count_);
    memo_.resize(std::min(memo_.size(), count_));
    detail::moveInto(entries_, b, entries);
    detail::moveInto(previous_, b, entries);
    detail::moveInto(users_, b, entries);
    detail::moveInto(models_, b);
    detail::moveInto(nodes_, b);
    detail::moveInto(hints_, b);
    detail::moveInto(data_, b);
    detail::moveInto(memo_, b, entries);
    hot_ = std::move(block);
}

FrameRequest Snapshot::frameRequest(double cap) const {
    // The largest of min(cap, rate) over the running animations is min(cap, the largest rate).
    return {std::max(0.0, std::min(cap, rate_)), nextStart_};
}

// --- The frame's walk ---
// visit() takes a layer in these steps. Each is forced inline into it, so that a layer costs one call
// (the recursion) as before the steps were named: the walk runs for every layer of every frame.

namespace {

// What a visible layer draws itself (each flag one drawing operation), before its sublayers.
struct OwnDrawing {
    bool pathShadow = false, fill = false, picture = false, shapeFill = false, shapeStroke = false, gradient = false;
    const ShapeLayer* shape = nullptr;  // the layer, when it is a shape with a path to draw
    uint32_t count() const {
        return uint32_t(pathShadow) + uint32_t(fill) + uint32_t(picture) + uint32_t(shapeFill) +
               uint32_t(shapeStroke) + uint32_t(gradient);
    }
};

// The fields of an entry that every layer's visit writes, shown or not.
[[gnu::always_inline]] inline void startEntry(Snapshot::Entry& e, const detail::LayerModel& m, bool culled) {
    e.layer = m.layer;
    e.id = m.id;
    e.version = m.version;
    e.alpha = unit(m.opacity);
    e.visible = !culled && !m.hidden;
    e.ownOps = e.subtreeOps = 0;
    e.ownBounds = e.subtreeBounds = cg::Rect::null();
    // The shadow's fields hold their defaults but while a flag says they are in use: most layers have
    // none, and their visits then leave those lines (past the ones most entries use) alone.
    if (e.contentShadow || e.pathShadow) {
        e.contentShadow = e.pathShadow = false;
        e.shadow = {};
        e.shadowBounds = cg::Rect::null();
    }
    e.kind = m.kind;
    e.filled = m.filled;
    e.contentsFilter = contentsFilter(m.minFilter, m.magFilter);
}

[[gnu::always_inline]] inline cg::BlendMode blendOf(CompositingFilter f) {
    switch (f) {
        case CompositingFilter::none: return cg::BlendMode::normal;
        case CompositingFilter::colorDodge: return cg::BlendMode::colorDodge;
        case CompositingFilter::plusLighter: return cg::BlendMode::plusLighter;
    }
    return cg::BlendMode::normal;
}

// The shadow's alpha, 0 without one. The colour is read only where there is a shadow: the same product
// (zero) without reaching the model's line that holds it.
[[gnu::always_inline]] inline double shadowAlphaOf(const detail::LayerModel& m) {
    const double shadowOpacity = unit(m.shadowOpacity);
    return shadowOpacity > 0 ? shadowOpacity * unit(m.shadowColor.a) : 0;
}

// What the layer draws itself, from what its entry holds now.
[[gnu::always_inline]] inline OwnDrawing ownDrawing(const Snapshot::Entry& e, const Layer& layer) {
    const Snapshot::Shown& p = e.pres;
    const bool hasArea = !p.bounds.isEmpty();
    OwnDrawing d;
    d.pathShadow = e.pathShadow && !layer.shadowPath()->isEmpty();
    d.fill = hasArea && e.filled;
    d.picture = hasArea && (p.contents || (p.inTransition && p.transitionFrom));
    d.shape = e.kind == Layer::Kind::shape && p.hasPath && !p.path.isEmpty() ? static_cast<const ShapeLayer*>(&layer)
                                                                             : nullptr;
    d.shapeFill = d.shape && d.shape->fillColor() && unit(d.shape->fillColor()->a) > 0;
    d.shapeStroke = d.shape && d.shape->strokeColor() && unit(d.shape->strokeColor()->a) > 0 && p.lineWidth > 0;
    d.gradient = e.kind == Layer::Kind::gradient && hasArea &&
                 !static_cast<const GradientLayer&>(layer).gradient().isEmpty();
    return d;
}

// The shadow in device pixels, from the (rounded) transform to device pixels.
[[gnu::always_inline]] inline void placeShadow(Snapshot::Entry& e, const detail::LayerModel& m, double shadowAlpha) {
    const cg::Size off = m.shadowOffset;
    const cg::Transform& d = e.toDevice;
    e.shadow.offset = {d.a * off.width + d.c * off.height, d.b * off.width + d.d * off.height};
    e.shadow.blur = std::max(0.0, 2 * m.shadowRadius * areaScale(d));
    e.shadow.color = m.shadowColor.withAlpha(shadowAlpha);
}

// The device pixels the own operations touch.
[[gnu::always_inline]] inline cg::Rect ownBounds(const Snapshot::Entry& e, const Layer& layer, const OwnDrawing& d) {
    const Snapshot::Shown& p = e.pres;
    cg::Rect own = cg::Rect::null();
    if (d.pathShadow)
        own = unite(own, shadowExtent(deviceRect(layer.shadowPath()->pathBoundingBox(), e.toDevice, 1), e.shadow));
    if (d.fill || d.picture || d.gradient) own = unite(own, deviceRect(p.bounds, e.toDevice, 1));
    if (d.shapeFill || d.shapeStroke) {
        const cg::Rect box = p.path.pathBoundingBox();
        if (d.shapeFill) own = unite(own, deviceRect(box, e.toDevice, 1));
        if (d.shapeStroke) {
            double reach = p.lineWidth / 2;
            if (d.shape->lineJoin() == cg::LineJoin::miter) reach *= std::max(1.0, d.shape->miterLimit());
            if (d.shape->lineCap() == cg::LineCap::square) reach *= std::sqrt(2.0);
            own = unite(own, deviceRect(box.insetBy(-reach, -reach), e.toDevice, 1));
        }
    }
    return own;
}

}  // namespace

// The next layer's entry in painting order; the arrays grow only for a tree larger than any before (the
// same tree captured again allocates nothing).
[[gnu::always_inline]] inline size_t Snapshot::claimEntry() {
    const size_t index = count_++;
    if (index == entries_.size()) entries_.emplace_back();
    if (index == users_.size()) users_.emplace_back();
    // Entries are written in order, which the processor does not see coming among the other streams;
    // only their first lines, which every visible layer's entry gets (see Entry). A hint: it changes nothing.
    if (index + 2 < entries_.size())
        prefetchLines(&entries_[index + 2], offsetof(Entry, pres) + offsetof(Shown, lineWidth), true);
    return index;
}

// Full walk: the layer and its laid-out animations copied, in painting order, for the captures after
// it to replay while no layer changes (reading arrays in order instead of chasing the tree's pointers).
[[gnu::always_inline]] inline void Snapshot::copyLayer(size_t index, const Layer& source) {
    if (index == models_.size()) models_.emplace_back();
    detail::LayerModel& m = models_[index];
    m.assign(source);
    const detail::Program& program = source.program();
    m.nodes = uint32_t(nodes_.size());
    m.nodeCount = uint32_t(program.nodes().size());
    m.data = uint32_t(data_.size());
    m.curves = uint32_t(curves_.size());
    m.pictures = uint32_t(pictures_.size());
    nodes_.insert(nodes_.end(), program.nodes().begin(), program.nodes().end());
    hints_.resize(nodes_.size());
    data_.insert(data_.end(), program.dataSpan().begin(), program.dataSpan().end());
    curves_.insert(curves_.end(), program.curves().begin(), program.curves().end());
    pictures_.insert(pictures_.end(), program.pictures().begin(), program.pictures().end());
}

// Replay: the copies are read in order, but in several streams at once with much work between reads,
// which the processor does not follow: the next layer's animations are asked for ahead (its copy was,
// one layer earlier), and the copy of the one after it. Only hints: a wrong guess costs no result.
[[gnu::always_inline]] inline void Snapshot::prefetchCopies(size_t index) const {
    if (index + 1 >= models_.size()) return;
    const detail::LayerModel& next = models_[index + 1];
    if (next.nodeCount > 0) {
        constexpr size_t kAhead = 512;
        prefetchLines(&nodes_[next.nodes], std::min(kAhead, next.nodeCount * sizeof(detail::Program::Node)));
        if (next.data < data_.size())
            prefetchLines(&data_[next.data], std::min(kAhead, (data_.size() - next.data) * sizeof(double)));
    }
    if (index + 2 < models_.size()) prefetchLines(&models_[index + 2], offsetof(detail::LayerModel, background));
}

// The layer's laid-out animations in the snapshot's copies, with the search hints kept beside them.
[[gnu::always_inline]] inline detail::Program::View Snapshot::copiedProgram(const detail::LayerModel& m) {
    return {std::span<const detail::Program::Node>(nodes_).subspan(m.nodes, m.nodeCount), data_.data() + m.data,
            std::span<const TimingFunction>(curves_).subspan(m.curves), pictures_.data() + m.pictures,
            hints_.data() + m.nodes};
}

// One pass over the animations, hidden layers' too: which are finished (and so as good as removed),
// which turn or scale the layer (returned), and what they ask of frame pacing, so that pacing and the
// removal of finished animations need no walks of their own. Pacing reads the time line as
// frameRequest does (media·scale + offset), which can differ from `local` in the last bits.
[[gnu::always_inline]] inline bool Snapshot::pace(const detail::Program::View& program, double local, double scale,
                                                  double offset) {
    const double paced = time_ * scale + offset;
    bool reshaped = false;
    for (size_t k = 0; k < program.nodes.size(); k = program.nodes[k].end) {
        const detail::Program::Node& entry = program.nodes[k];
        const double begin = entry.timing.beginTime, speed = entry.timing.speed;
        // detail::hasEnded, from the span the layer worked out once instead of the animation's timing.
        if (entry.timing.isRemovedOnCompletion && (local - begin) * speed >= entry.span) {
            finished_ += 1;
            continue;
        }
        reshaped = reshaped || entry.reshapes;
        if (scale == 0 || speed == 0) continue;
        const double active = (paced - begin) * speed;
        if (active < 0) {
            if (speed > 0 && scale > 0) {
                const double start = (begin - offset) / scale;
                if (start > time_ && (!nextStart_ || start < *nextStart_)) nextStart_ = start;
            }
        } else if (active < entry.span) {
            rate_ = std::max(rate_, entry.rate);
        }
    }
    return reshaped;
}

// The presentation, worked out in the scratch presentation (hot in the caches), and only what the entry
// keeps of it copied there. Fields most entries never change are written only where they can have.
[[gnu::always_inline]] inline void Snapshot::present(Entry& e, const detail::LayerModel& m,
                                                     const detail::Program::View& program, double local) {
    Presentation& worked = scratch_;
    // The picture shown is pointed at, not copied to the scratch: its shared count, on a line of its
    // own, is touched only when the entry's picture changes (see setImage).
    const cg::ImageRef* contents = nullptr;
    detail::evaluate(m, program, local, worked, &contents);
    Shown& shown = e.pres;
    shown.bounds = worked.bounds;
    detail::setImage(shown.contents, *contents);
    shown.inTransition = worked.inTransition;
    shown.transitionProgress = worked.transitionProgress;
    // Most layers are in no transition: where neither picture is set there is nothing to write.
    if (worked.transitionFrom || shown.transitionFrom) detail::setImage(shown.transitionFrom, worked.transitionFrom);
    // Only shapes draw a path; another layer's entry holds one only when a shape held its place before.
    if (m.kind == Layer::Kind::shape || shown.hasPath) {
        shown.hasPath = worked.hasPath;
        shown.path = worked.path;
    }
    // Only shapes draw with a line width. Other layers' widths, past the lines most entries use, are
    // written only until both arrays of entries hold this tree (the other may hold another).
    if (m.kind == Layer::Kind::shape || replays_ < 2) shown.lineWidth = worked.lineWidth;
}

// At a motion tolerance: only what this layer draws is rounded (a container's transform places no
// pixel, unless its subtree's shadow); its sublayers round their own transforms. The rounding starts
// from what it worked out for the same entry last frame, which a turning layer mostly keeps (see Memo:
// the same bits as afresh, with a few products instead of trigonometry).
[[gnu::always_inline]] inline void Snapshot::settle(size_t index, Entry& e, uint32_t ownOps, const ShapeLayer* shape,
                                                    bool rigid) {
    if (ownOps > 0 || e.contentShadow) {
        const Shown& shown = e.pres;
        cg::Rect extent = shown.bounds;
        if (shape) {
            const double half = shown.lineWidth > 0 ? shown.lineWidth / 2 : 0;
            extent = extent.unionWith(shown.path.pathBoundingBox().insetBy(-half, -half));
        }
        if (memo_.size() <= index) memo_.resize(entries_.size());
        cg::Transform drawn;
        if (step_ > tolerance_) {
            // Few layers step coarser; their memo is never shared with the tolerance's lattice.
            Memo fresh;
            drawn = settled(e.toDevice, extent, rigid, step_, dyadicStep(step_), fresh);
        } else {
            drawn = settled(e.toDevice, extent, rigid, tolerance_, positionStep_, memo_[index]);
        }
        // Unmoved (most frames of most layers), the transform to user space stands as it was worked out.
        if (!(drawn == e.toDevice)) {
            e.toDevice = drawn;
            users_[index] = drawn.concatenating(deviceToUser_);
        }
    }
    e.alpha = settledAlpha(e.alpha, step_ > tolerance_);
    e.visible = e.alpha > 0;
}

double Snapshot::settledAlpha(double alpha, bool stepped) {
    // Steps of 1/128 stay under half a level of an 8-bit channel; a stepped layer's 1/32 under two.
    const double steps = stepped ? 32 : 128;
    return cg::fastRound(alpha * steps) / steps;
}

// The sublayers' visits, each one's touched pixels and operations added to `into`. A replay visits the
// next copies in order; a full walk follows the tree, asking ahead for the sublayers it visits next
// (one step of the pointer chase per sublayer: see prefetchLayer).
[[gnu::always_inline]] inline void Snapshot::visitSublayers(const detail::LayerModel& m, double local, double scale,
                                                            double offset, const cg::Transform& toUser,
                                                            double outerAlpha, bool outerFilter, bool rigid,
                                                            bool culled, Visit& into) {
    auto add = [&](const Visit& v) {
        into.ops += v.ops;
        into.bounds = unite(into.bounds, v.bounds);
    };
    if (replaying_) {
        for (uint32_t i = 0, n = m.children; i < n; ++i)
            add(visit(nullptr, local, scale, offset, toUser, outerAlpha, outerFilter, rigid, culled));
    } else {
        const auto subs = m.layer->sublayers();
        const size_t n = subs.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + 4 < n) prefetchLayer(*subs[i + 4]);
            if (i + 2 < n) prefetchProgram(*subs[i + 2]);
            add(visit(subs[i].get(), local, scale, offset, toUser, outerAlpha, outerFilter, rigid, culled));
        }
    }
}

// What the subtree draws, once its sublayers are visited: nothing where the layer is not shown or
// nothing in it draws; else its operations and touched pixels, a content shadow's included.
[[gnu::always_inline]] inline Snapshot::Visit Snapshot::closeSubtree(size_t index, bool visible, Visit subtree) {
    Entry& e = entries_[index];
    e.end = static_cast<uint32_t>(count_);
    if (!visible || subtree.ops == 0) {
        e.subtreeOps = 0;
        return {};
    }
    e.subtreeOps = subtree.ops;
    if (e.contentShadow) {
        e.shadowBounds = shadowExtent(subtree.bounds, e.shadow);
        subtree.bounds = unite(subtree.bounds, e.shadowBounds);
    }
    e.subtreeBounds = subtree.bounds;
    return subtree;
}

Snapshot::Visit Snapshot::visit(const Layer* source, double parentTime, double scale, double offset,
                                const cg::Transform& parentToUser, double outerAlpha, bool outerFilter, bool rigid,
                                bool culled) {
    const size_t index = claimEntry();
    if (!replaying_) copyLayer(index, *source);
    else prefetchCopies(index);
    const detail::LayerModel& m = models_[index];
    startEntry(entries_[index], m, culled);
    const double local = (parentTime - m.beginTime) * m.speed + m.timeOffset;
    scale *= m.speed;
    offset = (offset - m.beginTime) * m.speed + m.timeOffset;
    const detail::Program::View program = copiedProgram(m);
    const bool reshaped = pace(program, local, scale, offset);

    bool visible = entries_[index].visible;
    const double outerStep = step_;
    if (m.motionStep * stepScale_ > step_) step_ = m.motionStep * stepScale_;
    cg::Transform toUser;
    double alpha = 0;
    bool filter = false;
    if (visible) {
        Entry& e = entries_[index];
        present(e, m, program, local);
        e.alpha = unit(scratch_.opacity);
        e.visible = e.alpha > 0;
        users_[index] = toUser = scratch_.toSuperlayer().concatenating(parentToUser);
        e.toDevice = toUser.concatenating(userToDevice_);
        e.outerAlpha = outerAlpha;
        e.outerFilter = outerFilter;
        rigid = rigid && !reshaped;
        e.rigid = rigid;
        e.blend = blendOf(m.filter);
        filter = e.blend != cg::BlendMode::normal;
        const double shadowAlpha = shadowAlphaOf(m);
        const bool shadowed = shadowAlpha > 0;
        const bool hasShadowPath = m.layer->shadowPath().has_value();
        e.pathShadow = shadowed && hasShadowPath;
        e.contentShadow = shadowed && !hasShadowPath;
        const OwnDrawing own = ownDrawing(e, *m.layer);
        const uint32_t ops = own.count();
        if (tolerance_ > 0) settle(index, e, ops, own.shape, rigid);
        if (shadowed) placeShadow(e, m, shadowAlpha);
        e.ownOps = ops;
        e.ownBounds = ownBounds(e, *m.layer, own);
        alpha = e.alpha;
        visible = e.visible;
    }

    Visit subtree{visible ? entries_[index].ownOps : 0, visible ? entries_[index].ownBounds : cg::Rect::null()};
    visitSublayers(m, local, scale, offset, toUser, outerAlpha * alpha, outerFilter || filter, rigid, !visible,
                   subtree);
    step_ = outerStep;
    return closeSubtree(index, visible, subtree);
}

}  // namespace ca

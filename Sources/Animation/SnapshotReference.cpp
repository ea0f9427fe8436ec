// The snapshot by the plainest walk over the tree: what Snapshot::capture gives, without what makes it
// fast (copies of the tree replayed, rounding started from the last frame, search hints, reads asked for
// ahead, fields left alone that the frame before wrote). Only the tests take it: it allocates for every
// layer.

#include "Animation/Snapshot.h"

#include "Animation/Compositor.h"
#include "Animation/FramePacing.h"
#include "Animation/Layer.h"
#include "Animation/Timeline.h"

#include <algorithm>
#include <cmath>

namespace ca {

namespace {

double unit(double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; }  // NaN → 0

// The whole device pixels a bounds-space rect covers, a pixel of margin around it; null where it lands
// beyond the finite numbers.
cg::Rect touched(const cg::Rect& r, const cg::Transform& toDevice) {
    // Mapping into device space can push edges to infinity under huge transforms; such a rect
    // becomes null instead.
    const cg::Rect d = r.applying(toDevice);
    if (d.isNull() || !std::isfinite(d.minX()) || !std::isfinite(d.minY()) || !std::isfinite(d.maxX()) ||
        !std::isfinite(d.maxY()))
        return cg::Rect::null();
    // The one-pixel margin is added on every side before rounding to whole pixels.
    return d.insetBy(-1, -1).integral();
}

// What a shadow of `shape` (device pixels) touches: moved by its offset and spread by its blur.
cg::Rect shadowOf(const cg::Rect& shape, const Snapshot::Shadow& s) {
    if (shape.isNull()) return shape;
    // The margin per side grows with the blur and keeps two pixels without it: blur 4 gives
    // ceil(6) + 2 = 8, blur 0 gives 2.
    const double spread = std::ceil(1.5 * s.blur) + 2;
    const cg::Rect r = shape.offsetBy(s.offset.width, s.offset.height).insetBy(-spread, -spread).integral();
    return r.hasNaN() ? cg::Rect::null() : r;
}

}  // namespace

// One recursive pass from the root, starting at the media time with unit time scale, zero offset,
// identity transform, full alpha, no filter, rigid and unculled.
Snapshot Snapshot::reference(const Layer& root, double mediaTime, const cg::Transform& userToDevice,
                             double motionTolerance) {
    Snapshot s;
    s.setMotionTolerance(motionTolerance);
    s.time_ = mediaTime;
    s.userToDevice_ = userToDevice;
    s.deviceToUser_ = userToDevice.inverted();
    // The linear scale of userToDevice, the root of its determinant's magnitude: a 2x transform (a
    // = d = 2) gives 2.
    s.stepScale_ = std::sqrt(std::fabs(userToDevice.a * userToDevice.d - userToDevice.b * userToDevice.c));
    s.referenceVisit(root, mediaTime, 1, 0, cg::Transform{}, 1, false, true, false);
    return s;
}

Snapshot::Visit Snapshot::referenceVisit(const Layer& layer, double parentTime, double scale, double offset,
                                         const cg::Transform& parentToUser, double outerAlpha, bool outerFilter,
                                         bool rigid, bool culled) {
    // The slot is reserved before the sublayers, so entries are in pre-order and a subtree spans
    // index to end - 1; the entry is built locally and stored last because the recursion can
    // reallocate entries_.
    const size_t index = count_++;
    entries_.emplace_back();
    users_.emplace_back();
    Entry e;
    e.layer = &layer;
    e.id = layer.id();
    e.version = layer.version();
    e.kind = layer.kind();
    e.filled = layer.backgroundColor() && layer.backgroundColor()->a > 0;
    e.contentsFilter = contentsFilter(layer.minificationFilter(), layer.magnificationFilter());
    e.alpha = unit(layer.opacity());
    e.visible = !culled && !layer.isHidden();

    // Scale and offset accumulate so that this layer's time is time_ * scale + offset: beginTime 2
    // and speed 2 under the root give scale 2 and offset -4, so layer time is 2 * time_ - 4.
    const double local = (parentTime - layer.beginTime()) * layer.speed() + layer.timeOffset();
    scale *= layer.speed();
    offset = (offset - layer.beginTime()) * layer.speed() + layer.timeOffset();

    // Animations that are finished count as removed; the others may turn or scale the layer, and ask
    // for frames while they run or from when they begin.
    bool reshaped = false;
    for (const Layer::AnimationEntry& entry : layer.animationEntries()) {
        const Animation& a = *entry.animation;
        if (a.isRemovedOnCompletion && detail::hasEnded(a, local)) {
            finished_ += 1;
            continue;
        }
        reshaped = reshaped || entry.reshapes;
        // With a zero time scale or animation speed, its time stands still, so it neither starts
        // later nor asks for frames, though it may still mark the layer reshaped.
        if (scale == 0 || a.speed == 0) continue;
        const double active = (time_ * scale + offset - a.beginTime) * a.speed;
        // The media time where the animation's active time reaches zero, solving time_ * scale +
        // offset = beginTime; only future starts running forward are kept, the earliest winning.
        const double start = (a.beginTime - offset) / scale;
        if (active < 0 && a.speed > 0 && scale > 0 && start > time_ && (!nextStart_ || start < *nextStart_))
            nextStart_ = start;
        // Only an animation inside its active span raises the requested frame rate.
        if (active >= 0 && active < detail::activeDuration(a, detail::durationOf(a, 0)))
            rate_ = std::max(rate_, detail::preferredRate(a, kForever));
    }

    // The layer's motion step, in device pixels, covers it and its sublayers and is put back after
    // them, so siblings keep the parent's value.
    const double outerStep = step_;
    step_ = std::max(step_, layer.motionStep() * stepScale_);
    cg::Transform toUser;
    double alpha = 0;
    bool filter = false;
    if (e.visible) {
        Presentation p;
        detail::evaluate(layer, local, p);
        Shown& shown = e.pres;
        shown.bounds = p.bounds;
        shown.contents = p.contents;
        shown.inTransition = p.inTransition;
        shown.transitionFrom = p.transitionFrom;
        shown.transitionProgress = p.transitionProgress;
        const ShapeLayer* shapeLayer =
            layer.kind() == Layer::Kind::shape ? static_cast<const ShapeLayer*>(&layer) : nullptr;
        if (shapeLayer) {  // only shapes draw with a path and a line width
            shown.hasPath = p.hasPath;
            shown.path = p.path;
            shown.lineWidth = p.lineWidth;
        }
        // The layer's transform to its superlayer, followed by the parent's transform to user
        // space.
        toUser = p.toSuperlayer().concatenating(parentToUser);
        e.toDevice = toUser.concatenating(userToDevice_);
        e.alpha = unit(p.opacity);
        e.outerAlpha = outerAlpha;
        e.outerFilter = outerFilter;
        // Rigid holds only while neither this layer nor any ancestor has a reshaping animation.
        rigid = rigid && !reshaped;
        e.rigid = rigid;
        switch (layer.compositingFilter()) {
            case CompositingFilter::none: e.blend = cg::BlendMode::normal; break;
            case CompositingFilter::colorDodge: e.blend = cg::BlendMode::colorDodge; break;
            case CompositingFilter::plusLighter: e.blend = cg::BlendMode::plusLighter; break;
        }
        filter = e.blend != cg::BlendMode::normal;
        const double shadowAlpha = unit(layer.shadowOpacity()) * unit(layer.shadowColor().a);
        e.pathShadow = shadowAlpha > 0 && layer.shadowPath();
        e.contentShadow = shadowAlpha > 0 && !layer.shadowPath();

        const bool hasArea = !shown.bounds.isEmpty();
        // shadowPath is non-null here, since e.pathShadow requires it.
        const bool pathShadowDraws = e.pathShadow && !layer.shadowPath()->isEmpty();
        const bool fills = hasArea && e.filled;
        const bool pictured = hasArea && (shown.contents || (shown.inTransition && shown.transitionFrom));
        const bool gradient = layer.kind() == Layer::Kind::gradient && hasArea &&
                              !static_cast<const GradientLayer&>(layer).gradient().isEmpty();
        const ShapeLayer* shape = shapeLayer && shown.hasPath && !shown.path.isEmpty() ? shapeLayer : nullptr;
        const bool shapeFills = shape && shape->fillColor() && unit(shape->fillColor()->a) > 0;
        const bool shapeStrokes = shape && shape->strokeColor() && unit(shape->strokeColor()->a) > 0 &&
                                  shown.lineWidth > 0;
        // The number of drawing operations the layer itself issues, from 0 to 6.
        e.ownOps = uint32_t(pathShadowDraws) + uint32_t(fills) + uint32_t(pictured) + uint32_t(gradient) +
                   uint32_t(shapeFills) + uint32_t(shapeStrokes);

        users_[index] = toUser;
        // With a positive tolerance the device transform is settled over the drawn extent, widened
        // by half the line width for shapes, and the user transform is rebuilt from it when it
        // moved.
        if (tolerance_ > 0) {
            if (e.ownOps > 0 || e.contentShadow) {
                cg::Rect extent = shown.bounds;
                if (shape) {
                    const double half = std::max(0.0, shown.lineWidth / 2);
                    extent = extent.unionWith(shown.path.pathBoundingBox().insetBy(-half, -half));
                }
                const cg::Transform drawn = settled(e.toDevice, extent, rigid, std::max(tolerance_, step_));
                if (!(drawn == e.toDevice)) {
                    e.toDevice = drawn;
                    users_[index] = drawn.concatenating(deviceToUser_);
                }
            }
            e.alpha = settledAlpha(e.alpha, step_ > tolerance_);
        }
        // A settled alpha of zero hides the layer and culls every sublayer.
        e.visible = e.alpha > 0;
        alpha = e.alpha;

        if (shadowAlpha > 0) {
            const cg::Transform& d = e.toDevice;
            const cg::Size off = layer.shadowOffset();
            // The offset is a vector, so only the linear part of the device transform applies.
            e.shadow.offset = {d.a * off.width + d.c * off.height, d.b * off.width + d.d * off.height};
            // Blur is twice the radius times the device scale: radius 3 under a 2x transform gives
            // 12.
            e.shadow.blur = std::max(0.0, 2 * layer.shadowRadius() * std::sqrt(std::fabs(d.a * d.d - d.b * d.c)));
            e.shadow.color = layer.shadowColor().withAlpha(shadowAlpha);
        }

        cg::Rect& own = e.ownBounds;
        if (pathShadowDraws)
            own = own.unionWith(shadowOf(touched(layer.shadowPath()->pathBoundingBox(), e.toDevice), e.shadow));
        if (fills || pictured || gradient) own = own.unionWith(touched(shown.bounds, e.toDevice));
        if (shapeFills) own = own.unionWith(touched(shown.path.pathBoundingBox(), e.toDevice));
        if (shapeStrokes) {
            double reach = shown.lineWidth / 2;
            // Miter joins can reach miterLimit half-widths and square caps reach diagonally: width
            // 4 with miter limit 10 gives reach 20, then about 28.3 with square caps.
            if (shape->lineJoin() == cg::LineJoin::miter) reach *= std::max(1.0, shape->miterLimit());
            if (shape->lineCap() == cg::LineCap::square) reach *= std::sqrt(2.0);
            own = own.unionWith(touched(shown.path.pathBoundingBox().insetBy(-reach, -reach), e.toDevice));
        }
    }

    Visit subtree;
    if (e.visible) subtree = {e.ownOps, e.ownBounds};
    for (const auto& sublayer : layer.sublayers()) {
        // Sublayers inherit the alpha product, zero under an invisible layer, any blend filter
        // above them, and culling when this layer is not visible.
        const Visit v = referenceVisit(*sublayer, local, scale, offset, toUser, outerAlpha * alpha,
                                       outerFilter || filter, rigid, !e.visible);
        subtree.ops += v.ops;
        subtree.bounds = subtree.bounds.unionWith(v.bounds);
    }
    step_ = outerStep;
    e.end = uint32_t(count_);
    // An invisible layer, or a subtree drawing nothing, reports an empty visit so ancestors count
    // none of it; a content shadow follows the whole subtree's drawn bounds.
    if (e.visible && subtree.ops > 0) {
        e.subtreeOps = subtree.ops;
        if (e.contentShadow) {
            e.shadowBounds = shadowOf(subtree.bounds, e.shadow);
            subtree.bounds = subtree.bounds.unionWith(e.shadowBounds);
        }
        e.subtreeBounds = subtree.bounds;
    } else {
        subtree = {};
    }
    entries_[index] = e;
    return subtree;
}

}  // namespace ca

/*
 * Implements Layer: transform decomposition, time conversion along the superlayer chain, tree
 * edits and the per-layer animation list. Two process-wide atomic counters hand out layer ids and
 * versions. touch gives the layer a new version, while changed only advances the global count that
 * mutations reads. Every change to animations_ rebuilds program_ and counts a change. commit and
 * removeFinishedAnimations recurse through the subtree, deriving each sublayer's local time from
 * its parent's by the same formula that localTime uses.
 */
#include "Animation/Layer.h"

#include "Animation/AnimationGroup.h"
#include "Animation/FramePacing.h"
#include "Animation/KeyframeAnimation.h"
#include "Animation/Timeline.h"
#include "Animation/Transition.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ca {

namespace {
std::atomic<uint64_t> gNextId{1};
// Versions and the mutation count come from this one counter, so any touch or change anywhere
// advances mutations().
std::atomic<uint64_t> gNextVersion{1};
}  // namespace

// scaleX is the length of the first column and rotation is its angle. Rotating the second column
// back by that angle gives shear and scaleY. Example: a 90° rotation (a=0, b=1, c=−1, d=0) gives
// scaleX 1, rotation π/2, shear 0, scaleY 1.
TransformParts TransformParts::of(const cg::Transform& t) {
    TransformParts p;
    p.scaleX = std::hypot(t.a, t.b);
    // A zero first column has no angle, so the rotation is taken as 0.
    p.rotation = p.scaleX > 0 ? std::atan2(t.b, t.a) : 0;
    const double cs = std::cos(p.rotation), sn = std::sin(p.rotation);
    p.shear = cs * t.c + sn * t.d;
    p.scaleY = -sn * t.c + cs * t.d;
    p.tx = t.tx;
    p.ty = t.ty;
    return p;
}

cg::Transform TransformParts::compose() const {
    const double cs = std::cos(rotation), sn = std::sin(rotation);
    // Multiplies R(rotation) by [[scaleX, shear], [0, scaleY]], the inverse of of() up to the sign
    // choices atan2 makes.
    return {cs * scaleX, sn * scaleX, cs * shear - sn * scaleY, sn * shear + cs * scaleY, tx, ty};
}

uint64_t Layer::nextVersion() { return gNextVersion.fetch_add(1, std::memory_order_relaxed); }
uint64_t Layer::mutations() { return gNextVersion.load(std::memory_order_relaxed); }

Layer::Layer(Kind kind) : kind_(kind), id_(gNextId.fetch_add(1, std::memory_order_relaxed)), version_(nextVersion()) {}

Layer::~Layer() {
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

cg::Rect Layer::frame() const {
    // The anchor point in bounds space, which maps onto position.
    const cg::Point a{bounds_.minX() + anchorPoint_.x * bounds_.width(), bounds_.minY() + anchorPoint_.y * bounds_.height()};
    const cg::Transform m =
        cg::Transform::translation(-a.x, -a.y).concatenating(transform_).concatenating(
            cg::Transform::translation(position_.x, position_.y));
    return bounds_.applying(m);
}

void Layer::setFrame(const cg::Rect& r) {
    const cg::Rect f = r.standardized();
    bounds_ = cg::Rect(bounds_.origin, f.size);
    // The position is set so that the anchor keeps its fraction of the new rectangle. The
    // transform is not taken into account, and the bounds' origin is kept.
    position_ = {f.minX() + anchorPoint_.x * f.width(), f.minY() + anchorPoint_.y * f.height()};
    touch();
}

void Layer::setAffineTransform(const cg::Transform& t) {
    transform_ = t;
    parts_ = TransformParts::of(t);
    touch();
}

// --- time ---

double Layer::localTime(double mediaTime) const {
    // Recurses to the root, so each call costs one step per ancestor.
    const double parent = superlayer_ ? superlayer_->localTime(mediaTime) : mediaTime;
    return (parent - beginTime_) * speed_ + timeOffset_;
}

double Layer::convertTime(double t, const Layer* from) const {
    if (from == this) return t;
    double media = t;
    // From the other layer's time line back to media time, undoing each step where it can be
    // undone (a stopped layer's time says nothing about media time: its begin time stands in).
    std::vector<const Layer*> chain;
    // The chain runs from `from` to the root. Undoing the mappings in that order inverts them
    // innermost first. With a null `from` the chain is empty and t is read as media time.
    for (const Layer* l = from; l; l = l->superlayer_) chain.push_back(l);
    for (const Layer* l : chain) {
        // Inverts (parent − beginTime)·speed + timeOffset.
        media = l->speed_ != 0 ? (media - l->timeOffset_) / l->speed_ + l->beginTime_ : l->beginTime_;
    }
    return localTime(media);
}

// --- tree ---

bool Layer::isAncestorOrSelf(const Layer* other) const {
    for (const Layer* l = this; l; l = l->superlayer_)
        if (l == other) return true;
    return false;
}

void Layer::detachChild(const Layer* child) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& s) { return s.get() == child; });
    if (it != sublayers_.end()) sublayers_.erase(it);
    changed();
}

// size + 1 is clamped to size in insertSublayer, which appends the layer.
void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size() + 1); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    // Inserting an ancestor or the layer itself would make a cycle, so such calls and null layers
    // are ignored.
    if (!layer || isAncestorOrSelf(layer.get())) return;
    if (layer->superlayer_) {
        std::shared_ptr<Layer> keep = layer;  // the old parent may hold the last reference
        layer->superlayer_->detachChild(layer.get());
    }
    layer->superlayer_ = this;
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
    changed();
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, const Layer* above) {
    if (!layer || layer.get() == above) return;
    // The layer is taken out first so that the index search below does not count it. Clearing
    // superlayer_ keeps insertSublayer from detaching it a second time.
    if (layer->superlayer_ == this) detachChild(layer.get()), layer->superlayer_ = nullptr;
    size_t index = sublayers_.size();
    for (size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == above) index = i + 1;
    insertSublayer(std::move(layer), index);
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* below) {
    if (!layer || layer.get() == below) return;
    if (layer->superlayer_ == this) detachChild(layer.get()), layer->superlayer_ = nullptr;
    size_t index = 0;
    for (size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == below) index = i;
    insertSublayer(std::move(layer), index);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    superlayer_ = nullptr;
    parent->detachChild(this);  // may destroy this layer: nothing touches it afterwards
}

// --- animations ---

namespace {

// Whether an animation can turn or scale its layer.
bool reshapes(const Animation& a) {
    // A group reshapes when any child does, and a transition never does. A property animation
    // reshapes by its key path; position counts only for a keyframe animation with a rotation
    // mode, which turns the layer along its path.
    switch (a.kind()) {
        case Animation::Kind::group:
            for (const auto& c : static_cast<const AnimationGroup&>(a).animations)
                if (c && reshapes(*c)) return true;
            return false;
        case Animation::Kind::transition: return false;
        case Animation::Kind::basic:
        case Animation::Kind::keyframe: {
            const auto& p = static_cast<const PropertyAnimation&>(a);
            switch (p.parsedKeyPath()) {
                case KeyPath::rotationZ:
                case KeyPath::scale:
                case KeyPath::scaleX:
                case KeyPath::scaleY: return true;
                case KeyPath::position:
                    return a.kind() == Animation::Kind::keyframe &&
                           static_cast<const KeyframeAnimation&>(a).rotationMode != RotationMode::none;
                default: return false;
            }
        }
    }
    // A kind not handled above counts as reshaping.
    return true;
}

}  // namespace


void Layer::add(const Animation& animation, const std::string& key) {
    std::shared_ptr<Animation> copy = animation.clone();
    // The layer's own copy made ready to evaluate (a group's keyframes were as they joined it).
    if (copy->kind() == Animation::Kind::keyframe) static_cast<KeyframeAnimation&>(*copy).layOutFlat();
    if (copy->kind() == Animation::Kind::transition) static_cast<Transition&>(*copy).setSnapshot(contents_);
    // The animation under the same key is removed before the push, so the replacement applies
    // last, not in the old one's place.
    if (!key.empty()) removeAnimation(key);
    AnimationEntry e;
    e.key = key;
    e.beginTime = copy->beginTime;
    e.speed = copy->speed;
    e.span = detail::activeDuration(*copy, detail::durationOf(*copy, 0));
    // Passing kForever as the cap makes an animation without a preference record kForever as its
    // rate.
    e.rate = detail::preferredRate(*copy, kForever);
    e.removedOnCompletion = copy->isRemovedOnCompletion;
    e.reshapes = reshapes(*copy);
    e.animation = std::move(copy);
    animations_.push_back(std::move(e));
    program_.build(animations_);
    changed();
}

std::shared_ptr<const Animation> Layer::animation(const std::string& key) const {
    for (const auto& e : animations_)
        if (!key.empty() && e.key == key) return e.animation;
    return nullptr;
}

void Layer::removeAnimation(const std::string& key) {
    // An empty key here matches every unkeyed entry and removes them all.
    if (std::erase_if(animations_, [&](const AnimationEntry& e) { return e.key == key; }) > 0) {
        program_.build(animations_);
        changed();
    }
}

void Layer::removeAllAnimations() {
    if (animations_.empty()) return;
    animations_.clear();
    // With no animations the program is cleared rather than built.
    program_.clear();
    changed();
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : animations_)
        if (!e.key.empty()) keys.push_back(e.key);
    return keys;
}

void Layer::commit(double mediaTime) { commitAt(localTime(mediaTime)); }

void Layer::commitAt(double local) {
    bool resolvedAny = false;
    for (AnimationEntry& e : animations_) {
        if (e.resolved) continue;
        // A zero begin time means "now". Both the animation and its entry get the local time; for
        // example, a commit at local 12.5 makes the animation begin at 12.5. Nonzero begin times
        // are kept, and either way the entry is marked resolved, so later commits leave it alone.
        if (e.animation->beginTime == 0) {
            e.animation->beginTime = e.beginTime = local;
            resolvedAny = true;
        }
        e.resolved = true;
    }
    if (resolvedAny) {
        program_.build(animations_);
        changed();
    }
    // Each sublayer's local time is derived from this layer's as in localTime, without walking
    // back up the chain.
    for (const auto& s : sublayers_) s->commitAt((local - s->beginTime_) * s->speed_ + s->timeOffset_);
}

void Layer::removeFinishedAnimations(double mediaTime) { removeFinishedAt(localTime(mediaTime)); }

void Layer::removeFinishedAt(double local) {
    const size_t removed = std::erase_if(animations_, [&](const AnimationEntry& e) {
        // Only animations flagged for removal are dropped; the others stay even after they end.
        return e.animation->isRemovedOnCompletion && detail::hasEnded(*e.animation, local);
    });
    if (removed > 0) {
        program_.build(animations_);
        changed();
    }
    for (const auto& s : sublayers_) s->removeFinishedAt((local - s->beginTime_) * s->speed_ + s->timeOffset_);
}

Presentation Layer::presentation(double mediaTime) const {
    Presentation p;
    // Evaluation runs at this layer's local time, so ancestor timing is already applied.
    detail::evaluate(*this, localTime(mediaTime), p);
    return p;
}

}  // namespace ca

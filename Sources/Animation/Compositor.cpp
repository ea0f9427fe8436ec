/*
 * Paints a captured snapshot into a cg context, limited to damage rectangles. render resets the
 * stats and indexes the rectangles. It clears them to the background unless an opaque picture
 * covers them, then walks the entries from the root. drawLayer folds an effect (opacity, blend,
 * shadow) into a single operation or wraps the subtree in a group. drawContents draws a layer's
 * own operations and visits its sublayers, and drawOwn runs drawOwnOperations with drawPicture for
 * still pictures. snap_ and ctx_ are set only while a render runs; the two image caches are
 * stamped with the render count and evicted every 30 renders.
 */
#include "Animation/Compositor.h"

#include "Animation/Layer.h"

#include <algorithm>
#include <cmath>

namespace ca {

void Compositor::render(const Layer& root, double mediaTime, cg::Context& ctx, std::span<const cg::Rect> rects) {
    // The snapshot lives in own_ so its storage is reused between renders; it is captured with the
    // context's current transform, as the snapshot overload requires.
    own_.capture(root, mediaTime, ctx.ctm());
    render(own_, ctx, rects);
}

void Compositor::renderAll(const Layer& root, double mediaTime, cg::Context& ctx) {
    const cg::Rect all(0, 0, ctx.pixelWidth(), ctx.pixelHeight());
    render(root, mediaTime, ctx, {&all, 1});
}

void Compositor::render(const Snapshot& snapshot, cg::Context& ctx, std::span<const cg::Rect> rects) {
    // Stats describe only this render; renders_ is the clock that cache stamps and eviction
    // compare against.
    stats_ = {};
    renders_ += 1;
    rects_.build(rects);
    // When the index holds no rectangle nothing is cleared or drawn, though the render count has
    // already advanced.
    if (rects_.rects().empty()) return;
    snap_ = &snapshot;
    ctx_ = &ctx;
    // The check reads snap_, so it must come after snap_ is set.
    stats_.backgroundSkipped = background_ && coveredByOpaquePicture(rects_.rects());
    if (background_ && !stats_.backgroundSkipped) {
        ctx.saveGState();
        ctx.clipToPixelRects(rects_.rects());
        // The clear and fill use the clip's bounding box, while the clip keeps them inside the
        // rectangles themselves.
        const cg::Rect user = ctx.clipBoundingBox();
        ctx.clear(user);
        if (background_->a > 0) {
            ctx.setFillColor(*background_);
            ctx.fill(user);
        }
        ctx.restoreGState();
    }
    // Entry 0 is the root; the walk starts with no outer effect and outside any clipped group.
    if (!snapshot.entries().empty()) drawLayer(0, {}, false);
    snap_ = nullptr;
    ctx_ = nullptr;
    // An entry unused for more than 120 renders goes at the next 30th render, so it can outlive
    // its last use by up to about 150 renders.
    if (renders_ % 30 == 0) evict();
}

// Whether the first operation of the tree copies an opaque picture over every rectangle, so that
// clearing them first changes no pixel.
bool Compositor::coveredByOpaquePicture(std::span<const cg::Rect> rects) {
    const auto entries = snap_->entries();
    // Finds the first visible entry that draws something itself; a visible content shadow met on
    // the way means the first drawing is shadowed, so the answer is no.
    size_t i = 0;
    while (i < entries.size() && !(entries[i].visible && entries[i].ownOps > 0)) {
        if (entries[i].visible && entries[i].contentShadow) return false;  // an ancestor's shadow
        ++i;
    }
    // Nothing visible draws anything, so the clear is all the rectangles get.
    if (i == entries.size()) return false;
    const Snapshot::Entry& e = entries[i];
    const Snapshot::Shown& p = e.pres;
    // Any effect, transition, missing picture, animated transform or set filled flag makes the
    // first operation something other than one full-strength copy of the picture.
    if (e.ownOps != 1 || e.kind != Layer::Kind::plain || e.pathShadow || e.contentShadow || e.alpha != 1 ||
        e.outerAlpha != 1 || e.blend != cg::BlendMode::normal || e.outerFilter || p.inTransition || !p.contents ||
        !e.rigid || e.filled)
        return false;
    // Exactly the picture's pixels at a whole-pixel place: drawn as a plain copy.
    const cg::Transform& d = e.toDevice;
    const cg::Rect r = p.bounds.applying(d);
    // Whole-pixel origin and exact pixel size: bounds 256 wide at scale 1 and offset 10 span 10 to
    // 266 and match a 256-pixel picture, while an offset of 10.5 fails.
    if (d.b != 0 || d.c != 0 || r.width() != p.contents->pixelWidth() || r.height() != p.contents->pixelHeight() ||
        r.minX() != std::floor(r.minX()) || r.minY() != std::floor(r.minY()))
        return false;
    // A rectangle reaching outside the picture still needs its clear.
    for (const cg::Rect& q : rects)
        if (!r.contains(q)) return false;
    // Only an opaque picture replaces every pixel it covers; a translucent one still needs the
    // clear below it.
    return p.contents->opaque();
}

void Compositor::evict() {
    // An entry last used at render 10 survives until renders_ passes 130, so the check at render
    // 150 drops it.
    std::erase_if(cache_, [&](const auto& kv) { return kv.second.lastUse + 120 < renders_; });
    std::erase_if(halved_, [&](const auto& kv) { return kv.second.lastUse + 120 < renders_; });
}

size_t Compositor::HalvedHash::operator()(const HalvedKey& k) const {
    // The halving counts go into the top two bytes, so one image at different counts hashes apart
    // before the multiply spreads the bits.
    return size_t((reinterpret_cast<uintptr_t>(k.image) ^ (uint64_t(k.halvingsX) << 48 | uint64_t(k.halvingsY) << 56)) *
                  0x9E3779B97F4A7C15ull);
}

namespace {

// Premultiplied pixels averaged in pairs of columns (alongX) or rows, rounding halves up: ⌈n/2⌉
// of them, the last of an odd count averaged with clear.
std::vector<uint32_t> halve(const std::vector<uint32_t>& px, int& w, int& h, bool alongX) {
    // Rounding up keeps an odd last column or row: w = 5 along x gives nw = 3.
    const int nw = alongX ? (w + 1) / 2 : w, nh = alongX ? h : (h + 1) / 2;
    std::vector<uint32_t> out(size_t(nw) * size_t(nh));
    // Channels 3 and 4 give (3|4) = 7 and (3^4)>>1 = 3, so 7 − 3 = 4, the mean rounded up; the
    // mask drops the bit each byte would receive from the byte above it.
    auto avg = [](uint32_t p, uint32_t q) {
        // Per channel (p + q + 1) / 2, four channels at once without carries between them.
        return (p | q) - (((p ^ q) >> 1) & 0x7F7F7F7Fu);
    };
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            const int x0 = alongX ? 2 * x : x, y0 = alongX ? y : 2 * y;
            const int x1 = alongX ? x0 + 1 : x0, y1 = alongX ? y0 : y0 + 1;
            const uint32_t p = px[size_t(y0) * size_t(w) + size_t(x0)];
            // Only the last of an odd count lacks a partner, which is then clear: with w = 5, x =
            // 2 averages pixel 4 with 0.
            const uint32_t q = x1 < w && y1 < h ? px[size_t(y1) * size_t(w) + size_t(x1)] : 0;
            out[size_t(y) * size_t(nw) + size_t(x)] = avg(p, q);
        }
    // The new size goes back through w and h so that repeated calls chain.
    w = nw;
    h = nh;
    return out;
}

}  // namespace

size_t Compositor::PictureHash::operator()(const PictureKey& k) const {
    // Each field is folded in with an xor and a multiply; the two phases and the filter share one
    // word, a byte apart.
    uint64_t h = reinterpret_cast<uintptr_t>(k.image);
    auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
    mix(std::hash<double>{}(k.width));
    mix(std::hash<double>{}(k.height));
    mix(uint64_t(k.phaseX) << 8 | uint64_t(k.phaseY) << 16 | uint64_t(k.filter) << 24);
    return size_t(h);
}

void Compositor::apply(const Effect& effect) {
    ctx_->setAlpha(effect.alpha);
    ctx_->setBlendMode(effect.blend);
    // Alpha and blend are always set and a shadow is only ever added; callers save the state first
    // so that restoring removes them.
    if (effect.shadow) ctx_->setShadow(effect.shadow->offset, effect.shadow->blur, effect.shadow->color);
}

bool Compositor::clipTo(const cg::Rect& bounds) {
    // collect fills scratch_ with the rectangles the bounds touch, which become the clip; the
    // result tells the caller whether a second restore is owed.
    if (rects_.collect(bounds, scratch_)) return false;  // inside one rectangle: no clip needed
    stats_.clipped += 1;
    ctx_->saveGState();
    ctx_->clipToPixelRects(scratch_);
    return true;
}

void Compositor::beginGroup(const Effect& effect, const cg::Rect& bounds, bool inside) {
    // The clip's save, if any, comes before the effect's, and groupClips_ records it so endGroup
    // undoes both in reverse; inside a clipped group no new clip is taken.
    groupClips_.push_back(!inside && clipTo(bounds));
    ctx_->saveGState();
    apply(effect);
    ctx_->beginTransparencyLayer();
    stats_.groups += 1;
}

void Compositor::endGroup() {
    ctx_->endTransparencyLayer();
    ctx_->restoreGState();
    // The restore for clipTo's save, which wraps the group's own state.
    if (groupClips_.back()) ctx_->restoreGState();
    groupClips_.pop_back();
}

// `outer` is the effect of ancestors whose subtree draws only this layer's subtree's single
// operation (trivial otherwise).
void Compositor::drawLayer(size_t i, const Effect& outer, bool inside) {
    const Snapshot::Entry& e = snap_->entries()[i];
    // Hidden or empty subtrees draw nothing, so nothing below them is visited.
    if (!e.visible || e.subtreeOps == 0) return;
    if (!rects_.intersectsAny(e.subtreeBounds)) {
        stats_.layersSkipped += 1;
        return;
    }
    const Effect own{e.alpha, e.blend, e.contentShadow ? &e.shadow : nullptr};
    if (outer.trivial()) {
        if (own.trivial()) {
            drawContents(i, {}, inside);
        } else if (e.subtreeOps == 1) {
            drawContents(i, own, inside);
        } else {
            beginGroup(own, e.subtreeBounds, inside);
            // Drawing inside the group is already clipped, hence inside is true.
            drawContents(i, {}, true);
            endGroup();
        }
        return;
    }
    // Inside an ancestor's group of one operation: this layer's blend acts on a transparent
    // backdrop, where it changes nothing; alphas multiply. Two shadows need a real group.
    if (own.shadow && outer.shadow) {
        // The outer effect gets the group, and the layer is drawn again with no outer effect, so
        // its own shadow falls on its one operation.
        beginGroup(outer, e.subtreeBounds, inside);
        drawLayer(i, {}, true);
        endGroup();
        return;
    }
    // Outer alpha 0.5 and own 0.4 draw the one operation at 0.2 with the outer blend; the
    // two-shadow case returned above, so at most one shadow is passed.
    drawContents(i, {outer.alpha * own.alpha, outer.blend, outer.shadow ? outer.shadow : own.shadow}, inside);
}

// The layer's own operations, then its sublayers. A non-trivial effect means the subtree draws
// exactly one operation, which gets it.
void Compositor::drawContents(size_t i, const Effect& effect, bool inside) {
    const auto entries = snap_->entries();
    const Snapshot::Entry& e = entries[i];
    if (e.ownOps > 0 && rects_.intersectsAny(e.ownBounds)) drawOwn(i, effect, inside);
    // The single operation is this layer's own or one below it, so an effect moves on to the
    // sublayers only when this layer draws nothing itself.
    const Effect inherited = e.ownOps == 0 ? effect : Effect{};
    // Entries are in depth-first order and each end is one past its subtree, so stepping to
    // entries[j].end visits only direct sublayers, in drawing order.
    for (size_t j = i + 1; j < e.end; j = entries[j].end) drawLayer(j, inherited, inside);
}

// Drawn with the full transform; a picture shown much smaller than its pixels from its average by halves.
void Compositor::drawInPlace(const Snapshot::Entry& e, const cg::ImageRef& image, cg::ImageFilter filter) {
    cg::Context& c = *ctx_;
    const cg::Transform& d = e.toDevice;
    const cg::Rect r = e.pres.bounds.standardized();
    const int w = image->pixelWidth(), h = image->pixelHeight();
    // Nearest or linear filtering, or empty or NaN bounds, get no halving: the picture is drawn as
    // given.
    if (filter != cg::ImageFilter::good || r.isEmpty() || r.hasNaN()) return c.drawUnclipped(*image, e.pres.bounds, filter);
    // Device pixels per picture pixel along the picture's axes.
    const double sx = std::hypot(d.a, d.b) * r.width() / w, sy = std::hypot(d.c, d.d) * r.height() / h;
    // Halved while that leaves it drawn no larger than its pixels, where it is shown under 3/4.
    auto halvings = [](double scale, int n) {
        int k = 0;
        // 2 << k is 2^(k+1), the size after one more halving: scale 0.3 gives k = 1 (0.6 ≤ 1, then
        // 1.2 > 1), while scale 0.6 gives none; a side down to one pixel, or 16 halvings, stops
        // it.
        if (scale < 0.75)
            while (k < 16 && scale * double(2 << k) <= 1 + 1e-9 && (n >> k) > 1) ++k;
        return k;
    };
    const int hx = halvings(sx, w), hy = halvings(sy, h);
    if (hx == 0 && hy == 0) {
        // Between 1/2 and 3/4 (or not shrunk at all): bilinear sampling still reaches every pixel.
        const bool small = sx < 0.75 || sy < 0.75;
        // shrunk counts this linear draw as well as the halved draws below.
        stats_.shrunk += small;
        return c.drawUnclipped(*image, e.pres.bounds, small ? cg::ImageFilter::linear : filter);
    }
    // Keyed by the image's address and both counts; the entry's source holds the image so its
    // address stays taken while cached.
    const HalvedKey key{image.get(), hx, hy};
    auto it = halved_.find(key);
    if (it == halved_.end()) {
        std::vector<uint32_t> px(image->data(), image->data() + size_t(w) * size_t(h));
        int hw = w, hh = h;
        // All column halvings come first, then all row halvings; each call updates hw and hh.
        for (int k = 0; k < hx; ++k) px = halve(px, hw, hh, true);
        for (int k = 0; k < hy; ++k) px = halve(px, hw, hh, false);
        // A clear pixel round it: no edge to spread where it is drawn larger than its pixels.
        const int rw = hw + 2, rh = hh + 2;
        // Rows go into 1..hh and columns into 1..hw of the zeroed buffer, leaving the clear ring.
        std::vector<uint32_t> ringed(size_t(rw) * size_t(rh), 0);
        for (int y = 0; y < hh; ++y)
            std::copy_n(px.data() + size_t(y) * size_t(hw), hw, ringed.data() + size_t(y + 1) * size_t(rw) + 1);
        cg::ImageRef small = cg::Image::fromARGB32(rw, rh, std::move(ringed));
        // When the halved image cannot be made, the picture is drawn unhalved and nothing is
        // cached.
        if (!small) return c.drawUnclipped(*image, e.pres.bounds, filter);
        it = halved_.emplace(key, Halved{image, std::move(small), 0}).first;
    }
    // Stamped on every use, hit or new, so evict keeps it while in use.
    it->second.lastUse = renders_;
    stats_.shrunk += 1;
    const cg::Image& small = *it->second.halved;
    // Each of its pixels stands for 2^halvings of the picture's; its top row (the ring's) lies one
    // of them above the bounds' top.
    const double tw = r.width() / w * double(1 << hx), th = r.height() / h * double(1 << hy);
    const double sw = small.pixelWidth(), sh = small.pixelHeight();
    // With y upward, the ring puts real pixels at the bounds' top-left: w = 5, bounds 10 wide and
    // hx = 1 give tw = 4 and sw = 5, spanning from minX − 4 over 20, the last column ending 2 past
    // the right edge.
    c.drawUnclipped(small, cg::Rect(r.minX() - tw, r.maxY() + th - sh * th, sw * tw, sh * th), cg::ImageFilter::linear);
}

void Compositor::drawPicture(const Snapshot::Entry& e, const cg::ImageRef& image, cg::ImageFilter filter) {
    cg::Context& c = *ctx_;
    const cg::Transform& d = e.toDevice;
    // Only a rigid transform with positive scales and no rotation or shear takes the cached copy
    // path; !(d.a > 0) also sends NaN scales to drawInPlace.
    if (!e.rigid || d.b != 0 || d.c != 0 || !(d.a > 0) || !(d.d > 0)) {
        drawInPlace(e, image, filter);
        return;
    }
    const cg::Rect r = e.pres.bounds.applying(d);
    const double x0 = r.minX(), y0 = r.minY();
    // The size from the scale alone: the same at every position.
    const double width = e.pres.bounds.width() * d.a, height = e.pres.bounds.height() * d.d;
    // Positions must be finite and within ±1e8 so the conversions to int stay in range; otherwise
    // the picture is not drawn.
    if (!std::isfinite(x0) || !std::isfinite(y0) || std::fabs(x0) > 1e8 || std::fabs(y0) > 1e8) return;
    double ix = cg::fastFloor(x0), iy = cg::fastFloor(y0);
    // The fraction is rounded to quarter pixels: x0 = 10.3 gives ix = 10 and qx = 1.
    int qx = int(cg::fastRound((x0 - ix) * 4)), qy = int(cg::fastRound((y0 - iy) * 4));
    // A fraction rounding to a whole pixel moves to the next: 10.9 gives qx = 4, so qx = 0 and ix
    // = 11.
    if (qx == 4) qx = 0, ix += 1;
    if (qy == 4) qy = 0, iy += 1;
    stats_.copied += 1;
    // Exact size at phase 0 needs no resampling: the picture's own pixels are copied.
    if (qx == 0 && qy == 0 && width == image->pixelWidth() && height == image->pixelHeight()) {
        c.drawPixelAligned(*image, int(ix), int(iy));
        return;
    }
    // One resampled bitmap serves a picture, size, phase and filter at any whole-pixel position.
    const PictureKey key{image.get(), width, height, qx, qy, filter};
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        const double fx = qx / 4.0, fy = qy / 4.0;
        // Room for the phase plus the rounded-up size and one spare pixel: fx = 0.25 and width
        // 100.5 give w = ceil(100.75) + 1 = 102.
        const int w = int(std::ceil(fx + width)) + 1, h = int(std::ceil(fy + height)) + 1;
        auto bitmap = cg::Context::makeBitmap(w, h);
        if (!bitmap) {
            // Without a bitmap the picture is drawn directly and nothing is cached.
            c.drawUnclipped(*image, e.pres.bounds, filter);
            return;
        }
        // The picture sits at its quarter-pixel phase in the bitmap, so copying the bitmap at (ix,
        // iy) puts it at the rounded position.
        bitmap->drawUnclipped(*image, cg::Rect(fx, fy, width, height), filter);
        it = cache_.emplace(key, Picture{image, bitmap->makeImage(), 0}).first;
        stats_.resampled += 1;
    }
    it->second.lastUse = renders_;
    c.drawPixelAligned(*it->second.resampled, int(ix), int(iy));
}

void Compositor::drawOwn(size_t i, const Effect& effect, bool inside) {
    const Snapshot::Entry& e = snap_->entries()[i];
    stats_.layersDrawn += 1;
    cg::Context& c = *ctx_;
    const bool clipped = !inside && clipTo(e.ownBounds);
    c.saveGState();
    apply(effect);
    // Still pictures go through drawPicture for this entry; the returned count of transparency
    // layers adds to the group stat.
    stats_.groups += uint64_t(drawOwnOperations(c, e, snap_->toUser(i), [&](const cg::ImageRef& image, cg::ImageFilter filter) {
        drawPicture(e, image, filter);
    }));
    c.restoreGState();
    // The clip's save wraps the effect's, so it is undone last.
    if (clipped) c.restoreGState();
}

cg::ImageFilter contentsFilter(const Layer& layer) {
    return contentsFilter(layer.minificationFilter(), layer.magnificationFilter());
}

cg::ImageFilter contentsFilter(ContentsFilter minification, ContentsFilter magnification) {
    // Minification always averages (a good filter); nearest only when the layer asks for it.
    return minification == ContentsFilter::nearest && magnification == ContentsFilter::nearest
               ? cg::ImageFilter::nearest
               : cg::ImageFilter::good;
}

int drawOwnOperations(cg::Context& c, const Snapshot::Entry& e, const cg::Transform& toUser, const StillPicture& still) {
    int groups = 0;
    const Layer& layer = *e.layer;
    const Snapshot::Shown& p = e.pres;
    c.saveGState();
    c.concatenateCTM(toUser);
    // A negative radius counts as no rounding.
    const double corner = std::max(0.0, layer.cornerRadius());
    const cg::ImageFilter filter = e.contentsFilter;

    // The shadow is drawn without the path's own fill, in a saved state so the shadow settings end
    // with it.
    if (e.pathShadow && !layer.shadowPath()->isEmpty()) {
        c.saveGState();
        c.setShadow(e.shadow.offset, e.shadow.blur, e.shadow.color);
        c.setFillColor(cg::Color::black());
        c.fillShadowOnly(*layer.shadowPath());
        c.restoreGState();
    }
    if (!p.bounds.isEmpty() && layer.backgroundColor() && layer.backgroundColor()->a > 0) {
        c.setFillColor(*layer.backgroundColor());
        if (corner > 0) {
            c.beginPath();
            c.addRoundedRect(p.bounds, corner, corner);
            c.fillPath();
        } else {
            c.fill(p.bounds);
        }
    }
    if (!p.bounds.isEmpty() && p.inTransition && p.transitionFrom) {
        // Cross-fade: old·(1 − f) + new·f, composited once.
        c.beginTransparencyLayer();
        groups += 1;
        c.setAlpha(1 - p.transitionProgress);
        c.drawUnclipped(*p.transitionFrom, p.bounds, filter);
        if (p.contents) {
            // Plus-lighter adds the new picture to the old inside the transparency layer rather
            // than drawing it over, so the weights sum; f = 0.25 gives old·0.75 + new·0.25, and
            // with no new picture the old one just fades out.
            c.setAlpha(p.transitionProgress);
            c.setBlendMode(cg::BlendMode::plusLighter);
            c.drawUnclipped(*p.contents, p.bounds, filter);
        }
        c.endTransparencyLayer();
    } else if (!p.bounds.isEmpty() && p.contents) {
        // A transition with no old picture fades the new one in, the progress multiplying the
        // alpha already set.
        if (p.inTransition) {
            c.setAlpha(c.alpha() * p.transitionProgress);
            c.drawUnclipped(*p.contents, p.bounds, filter);
        } else if (still) {
            still(p.contents, filter);
        } else {
            c.drawUnclipped(*p.contents, p.bounds, filter);
        }
    }
    // Shape layers fill and then stroke their presented path; the stroke needs a visible colour
    // and a positive line width.
    if (layer.kind() == Layer::Kind::shape && p.hasPath && !p.path.isEmpty()) {
        const auto& shape = static_cast<const ShapeLayer&>(layer);
        if (shape.fillColor() && shape.fillColor()->a > 0) {
            c.setFillColor(*shape.fillColor());
            c.fill(p.path);
        }
        if (shape.strokeColor() && shape.strokeColor()->a > 0 && p.lineWidth > 0) {
            c.setStrokeColor(*shape.strokeColor());
            c.setLineWidth(p.lineWidth);
            c.setLineCap(shape.lineCap());
            c.setLineJoin(shape.lineJoin());
            c.setMiterLimit(shape.miterLimit());
            c.stroke(p.path);
        }
    }
    if (layer.kind() == Layer::Kind::gradient && !p.bounds.isEmpty()) {
        const auto& g = static_cast<const GradientLayer&>(layer);
        if (!g.gradient().isEmpty()) {
            // The clip to the (rounded) bounds has its own saved state, so it ends before the
            // outer restore.
            c.saveGState();
            if (corner > 0) {
                c.beginPath();
                c.addRoundedRect(p.bounds, corner, corner);
                c.clip();
            } else {
                c.clipToRect(p.bounds);
            }
            const cg::Rect& b = p.bounds;
            // Points are unit coordinates in the bounds: (0.5, 0) in bounds at (0, 0) sized 200 ×
            // 100 is (100, 0).
            auto at = [&](cg::Point u) { return cg::Point{b.minX() + u.x * b.width(), b.minY() + u.y * b.height()}; };
            const cg::Point s = at(g.startPoint()), t = at(g.endPoint());
            if (g.type() == GradientLayer::Type::axial) {
                c.drawLinearGradient(g.gradient(), s, t, {true, true});
            } else {
                // The radial gradient is an ellipse centred on the start point, its radii the end
                // point's distance along each axis, drawn as the unit circle after translating and
                // scaling; a zero radius on either axis draws nothing.
                const double rx = std::fabs(t.x - s.x), ry = std::fabs(t.y - s.y);
                if (rx > 0 && ry > 0) {
                    c.translateBy(s.x, s.y);
                    c.scaleBy(rx, ry);
                    c.drawRadialGradient(g.gradient(), {0, 0}, 0, {0, 0}, 1, {true, false});
                }
            }
            c.restoreGState();
        }
    }
    // Matches the save at the top, taking toUser off the context.
    c.restoreGState();
    return groups;
}

}  // namespace ca

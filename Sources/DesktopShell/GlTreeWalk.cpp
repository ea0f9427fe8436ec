#include "DesktopShell/GlCompositorImpl.h"

#include "Animation/Compositor.h"
#include "Animation/Layer.h"
#include "Graphics/Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using glc::Sampling;
using glc::Texture;

namespace {

// The largest side of a turned gradient's raster (larger ones are drawn in place on every frame).
constexpr double kTurnedSide = 2048;
// Frames a layer drawn by cg must lie still, after moving, before it is drawn exactly where it lies again.
constexpr int kSettleFrames = 15;

}  // namespace

void GlFrameCompositor::Impl::beginGroup(const cg::Rect& bounds) {
    flush();
    forgetTarget();
    const size_t depth = targets.size() - 1;
    if (groupPool.size() <= depth) groupPool.resize(depth + 1);
    Target& g = groupPool[depth];
    const IBox box = roundOut(bounds, main.box);
    if (g.texWidth < box.width() || g.texHeight < box.height()) {
        // Grown in steps, never past the frame.
        makeTarget(g, std::min(pw, std::max(g.texWidth, (box.width() + 255) / 256 * 256)),
                   std::min(ph, std::max(g.texHeight, (box.height() + 255) / 256 * 256)));
    }
    g.box = box;
    // Not left bound where a draw into it could read it (its last use, compositing it).
    for (int i = 0; i < glc::kUnits; ++i) {
        if (bound.tex[i] != g.tex) continue;
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, 0);
        bound.tex[i] = 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, std::max(box.width(), 1), std::max(box.height(), 1));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    targets.push_back(&g);
}

void GlFrameCompositor::Impl::endGroup(const Effect& effect) {
    flush();
    forgetTarget();
    Target& g = *targets.back();
    targets.pop_back();
    if (g.box.empty()) return;
    if (effect.shadow && !warnedGroupShadow) {
        warnedGroupShadow = true;
        std::fprintf(stderr, "vistamere: GL draws no shadow of a group of layers\n");
    }
    Quad q;
    q.m = cg::Transform::identity();
    q.r = cg::Rect(g.box.x0, g.box.y0, g.box.width(), g.box.height());
    q.u0 = 0;
    q.u1 = float(g.box.width()) / float(g.texWidth);
    // The group's rows start at the bottom: its top edge is at v = height / texHeight.
    q.v0 = float(g.box.height()) / float(g.texHeight);
    q.v1 = 0;
    q.tex = g.tex;
    q.sampling = Sampling::nearest;
    q.alpha = effect.alpha;
    q.widen = false;
    draw(q, effect.blend);
}

void GlFrameCompositor::Impl::drawLayer(size_t i, const Effect& outer) {
    const ca::Snapshot::Entry& e = snap->entries()[i];
    if (!e.visible || e.subtreeOps == 0) return;
    if (!meets(e.subtreeBounds, main.box)) return;
    const Effect own{e.alpha, e.blend, e.contentShadow ? &e : nullptr};
    if (outer.trivial()) {
        if (own.trivial()) {
            drawContents(i, {});
        } else if (e.subtreeOps == 1) {
            drawContents(i, own);
        } else {
            beginGroup(e.subtreeBounds);
            drawContents(i, {});
            endGroup(own);
        }
        return;
    }
    if (own.shadow && outer.shadow) {
        beginGroup(e.subtreeBounds);
        drawLayer(i, {});
        endGroup(outer);
        return;
    }
    drawContents(i, {outer.alpha * own.alpha, outer.blend, outer.shadow ? outer.shadow : own.shadow});
}

void GlFrameCompositor::Impl::drawContents(size_t i, const Effect& effect) {
    const auto entries = snap->entries();
    const ca::Snapshot::Entry& e = entries[i];
    // The tree is drawn in index order: what a later entry drew last frame is asked for ahead,
    // since between frames other programs have taken it out of the caches.
    if (const size_t ahead = i + 4; ahead < entries.size()) {
        const ca::Snapshot::Entry& x = entries[ahead];
        __builtin_prefetch(&x.end);
        __builtin_prefetch(&x.pres.bounds);
        __builtin_prefetch(&x.pres.contents);
        __builtin_prefetch(&x.toDevice);
        __builtin_prefetch(&x.ownOps);
        __builtin_prefetch(&x.subtreeBounds);
        if (ahead < seen.size()) {
            __builtin_prefetch(&seen[ahead]);
            __builtin_prefetch(reinterpret_cast<const char*>(&seen[ahead]) + sizeof(Seen) - 1);
        }
    }
    if (e.ownOps > 0 && meets(e.ownBounds, main.box)) drawOwn(i, e, effect);
    const Effect inherited = e.ownOps == 0 ? effect : Effect{};
    for (size_t j = i + 1; j < e.end; j = entries[j].end) drawLayer(j, inherited);
}

// How a picture drawn at sx × sy device pixels per texel samples.
Sampling GlFrameCompositor::Impl::samplingFor(cg::ImageFilter filter, double sx, double sy) {
    if (filter == cg::ImageFilter::nearest) return Sampling::nearest;
    // Drawn much smaller: an average over the covered texels, as the "good" filter takes.
    if (filter == cg::ImageFilter::good && (sx < 0.75 || sy < 0.75)) return Sampling::box;
    return Sampling::linear;
}

// Sampling as cg's unclipped drawing does: a picture drawn larger than its pixels whose edge is not
// clear is cut at its rect with the "good" filter instead.
void GlFrameCompositor::Impl::unclipped(Quad& q, cg::ImageFilter filter, Texture& tex) {
    const double sx = q.lx * q.r.width() / tex.width;
    const double sy = q.ly * q.r.height() / tex.height;
    if ((sx > 1.01 || sy > 1.01) && !tex.clearBorder) {
        q.cut = true;
        filter = cg::ImageFilter::good;
    }
    q.sampling = samplingFor(filter, sx, sy);
}

void GlFrameCompositor::Impl::drawOwn(size_t index, const ca::Snapshot::Entry& e, const Effect& effect) {
    // Read from the entry, not the layer: the walk that filled it left the layers out of the caches.
    const ca::Snapshot::Shown& p = e.pres;
    const bool fill = !p.bounds.isEmpty() && e.filled;
    const bool pictureOnly = e.kind == ca::Layer::Kind::plain && !e.pathShadow && !fill && !effect.shadow;
    if (!pictureOnly) {
        drawRaster(e, effect);
        return;
    }
    if (p.bounds.isEmpty()) return;
    const cg::ImageFilter filter = e.contentsFilter;
    Quad q;
    q.m = e.toDevice;
    // Only a picture drawn by its own transform needs them (a still one is placed pixel-aligned).
    auto measured = [&]() -> Quad& {
        q.lx = glc::length(q.m.a, q.m.b);
        q.ly = glc::length(q.m.c, q.m.d);
        return q;
    };
    q.r = p.bounds;
    q.alpha = effect.alpha;
    if (p.inTransition && p.transitionFrom) {
        Texture& from = picture(p.transitionFrom);
        q.fromTex = from.id;
        q.fromRect = from.rect;
        q.mix = p.transitionProgress;
        if (p.contents) {
            Texture& to = picture(p.contents);
            q.tex = to.id;
            q.rect = to.rect;
            unclipped(measured(), filter, to);
        } else {
            // Only the old picture, fading out.
            q.tex = from.id;
            q.rect = from.rect;
            q.fromTex = 0;
            q.mix = -1;
            q.alpha *= 1 - p.transitionProgress;
            unclipped(measured(), filter, from);
        }
        draw(q, effect.blend);
        return;
    }
    if (!p.contents) return;
    Texture& tex = pictureOf(index, p.contents, snap->entries().size());
    q.tex = tex.id;
    q.rect = tex.rect;
    if (p.inTransition) {
        q.alpha *= p.transitionProgress;
        unclipped(measured(), filter, tex);
        draw(q, effect.blend);
        return;
    }
    const cg::Transform& d = e.toDevice;
    if (!e.rigid || d.b != 0 || d.c != 0 || !(d.a > 0) || !(d.d > 0)) {
        unclipped(measured(), filter, tex);
        draw(q, effect.blend);
        return;
    }
    // A still picture goes to the nearest quarter pixel, like the Cairo back end's resampled copies.
    const cg::Rect r = p.bounds.applying(d);
    const double x0 = r.minX(), y0 = r.minY();
    const double w = p.bounds.width() * d.a, h = p.bounds.height() * d.d;
    if (!std::isfinite(x0) || !std::isfinite(y0) || std::fabs(x0) > 1e8 || std::fabs(y0) > 1e8) return;
    double ix = cg::fastFloor(x0), iy = cg::fastFloor(y0);
    int qx = int(cg::fastRound((x0 - ix) * 4)), qy = int(cg::fastRound((y0 - iy) * 4));
    if (qx == 4) qx = 0, ix += 1;
    if (qy == 4) qy = 0, iy += 1;
    q.m = cg::Transform::identity();
    q.r = cg::Rect(ix + qx / 4.0, iy + qy / 4.0, w, h);
    if (qx == 0 && qy == 0 && w == tex.width && h == tex.height) {
        q.sampling = Sampling::nearest;
        q.widen = false;
    } else if (filter == cg::ImageFilter::good && (w < 0.75 * tex.width || h < 0.75 * tex.height)) {
        const Texture* small = resampledOf(index, p.contents, w, h, qx, qy);
        if (!small) return;
        q.r = cg::Rect(ix, iy, small->width, small->height);
        q.tex = small->id;
        q.rect = small->rect;
        q.sampling = Sampling::nearest;
        q.widen = false;
    } else {
        unclipped(q, filter, tex);
    }
    draw(q, effect.blend);
}

// The layer's own operations drawn by cg, as the Cairo back end draws them, with the content shadow
// when the effect has one; opacity and blend mode are applied when the bitmap is composited.
void GlFrameCompositor::Impl::drawRaster(const ca::Snapshot::Entry& e, const Effect& effect) {
    cg::Rect extent = e.ownBounds;
    if (effect.shadow) extent = extent.unionWith(effect.shadow->shadowBounds);
    if (!meets(extent, main.box)) return;
    Raster& r = rasters[e.id];
    r.lastUse = frames;
    const cg::Transform& d = e.toDevice;
    const bool sameLinear = r.seen && r.last.a == d.a && r.last.b == d.b && r.last.c == d.c && r.last.d == d.d;
    if (sameLinear && (r.last.tx != d.tx || r.last.ty != d.ty)) {
        r.moving = true;
        r.still = 0;
    } else if (!sameLinear || ++r.still >= kSettleFrames) {
        r.moving = false;
    }
    if (r.seen && !sameLinear) {
        r.turning = true;
        r.linearStill = 0;
    } else if (sameLinear && ++r.linearStill >= kSettleFrames) {
        r.turning = false;
    }
    r.last = d;
    r.seen = true;
    if (r.turning && drawTurned(r, e, effect)) return;
    if (r.turned.tex.id) dropTexture(r.turned.tex);
    const bool changed = !rasterHolds(r, e, effect);
    if (changed) {
        for (Raster::Phase& ph : r.phases)
            if (ph.tex.id) dropTexture(ph.tex);
        r.tx = std::numeric_limits<double>::quiet_NaN();  // drawn again in place, into the same texture
        keep(r, e, effect);
    }
    // Settled, the first frame, or a frame that changed what it draws: drawn exactly where it lies,
    // as the Cairo back end draws it. (Copies made only to be dropped the next frame would use up
    // atlas pages, whose places come back only when a page empties.)
    if (!(r.moving && !changed && drawPhase(r, e, effect, extent))) drawInPlace(r, e, effect, extent);
}

// Whether the raster's textures still show what the layer draws (wherever it lies).
bool GlFrameCompositor::Impl::rasterHolds(const Raster& r, const ca::Snapshot::Entry& e, const Effect& effect) const {
    const ca::Snapshot::Shown& p = e.pres;
    const cg::Transform& d = e.toDevice;
    const bool shadow = effect.shadow != nullptr;
    return r.drawn && r.version == e.version && r.a == d.a && r.b == d.b && r.c == d.c && r.d == d.d &&
           r.bounds == p.bounds && r.contents == p.contents.get() && r.from == p.transitionFrom.get() &&
           r.inTransition == p.inTransition && r.progress == p.transitionProgress && r.hasPath == p.hasPath &&
           r.path == p.path && r.lineWidth == p.lineWidth && r.shadow == shadow &&
           (!shadow || r.shadowValue == effect.shadow->shadow);
}

void GlFrameCompositor::Impl::keep(Raster& r, const ca::Snapshot::Entry& e, const Effect& effect) {
    const ca::Snapshot::Shown& p = e.pres;
    const cg::Transform& d = e.toDevice;
    r.version = e.version;
    r.a = d.a, r.b = d.b, r.c = d.c, r.d = d.d;
    r.bounds = p.bounds;
    r.contents = p.contents.get();
    r.from = p.transitionFrom.get();
    r.inTransition = p.inTransition;
    r.progress = p.transitionProgress;
    r.hasPath = p.hasPath;
    r.path = p.path;
    r.lineWidth = p.lineWidth;
    r.shadow = effect.shadow != nullptr;
    if (r.shadow) r.shadowValue = effect.shadow->shadow;
    r.drawn = true;
}

// The layer drawn by cg into a bitmap of the device pixels `box`, moved by (dx, dy) device pixels.
std::unique_ptr<cg::Context> GlFrameCompositor::Impl::rasterize(const ca::Snapshot::Entry& e, const Effect& effect, const IBox& box,
                                       double dx, double dy) {
    auto bitmap = cg::Context::makeBitmap(box.width(), box.height());
    if (!bitmap) return nullptr;
    bitmap->concatenateCTM(userToDevice.concatenating(cg::Transform::translation(dx - box.x0, dy - box.y0)));
    if (effect.shadow) {
        const auto& s = effect.shadow->shadow;
        bitmap->setShadow(s.offset, s.blur, s.color);
    }
    ca::drawOwnOperations(*bitmap, e, snap->toUser(size_t(&e - snap->entries().data())));
    work.rasters += 1;
    return bitmap;
}

void GlFrameCompositor::Impl::drawInPlace(Raster& r, const ca::Snapshot::Entry& e, const Effect& effect, const cg::Rect& extent) {
    const IBox box = roundOut(extent, main.box);
    const cg::Transform& d = e.toDevice;
    if (!r.tex.id || r.tx != d.tx || r.ty != d.ty || r.box.x0 != box.x0 || r.box.y0 != box.y0 ||
        r.box.x1 != box.x1 || r.box.y1 != box.y1) {
        auto bitmap = rasterize(e, effect, box, 0, 0);
        if (!bitmap) return;
        r.tex = uploadBitmap(*bitmap, r.tex.id, r.tex.width, r.tex.height);
        r.box = box;
        r.tx = d.tx;
        r.ty = d.ty;
    }
    r.tex.lastUse = frames;
    composite(r.tex, r.box.x0, r.box.y0, effect);
}

// A moving layer from the copy drawn at its quarter-pixel phase: none is drawn again while it moves
// on. Only small layers wholly on the screen (a copy holds the whole layer), else false.
bool GlFrameCompositor::Impl::drawPhase(Raster& r, const ca::Snapshot::Entry& e, const Effect& effect, const cg::Rect& extent) {
    const cg::Transform& d = e.toDevice;
    if (!std::isfinite(d.tx) || !std::isfinite(d.ty) || std::fabs(d.tx) > 1e8 || std::fabs(d.ty) > 1e8)
        return false;
    double ix = cg::fastFloor(d.tx), iy = cg::fastFloor(d.ty);
    int qx = int(cg::fastRound((d.tx - ix) * 4)), qy = int(cg::fastRound((d.ty - iy) * 4));
    if (qx == 4) qx = 0, ix += 1;
    if (qy == 4) qy = 0, iy += 1;
    const double dx = ix + qx / 4.0 - d.tx, dy = iy + qy / 4.0 - d.ty;
    const cg::Rect moved = extent.offsetBy(dx, dy);
    if (moved.minX() < main.box.x0 || moved.minY() < main.box.y0 || moved.maxX() > main.box.x1 ||
        moved.maxY() > main.box.y1)
        return false;
    Raster::Phase& ph = r.phases[size_t(qy * 4 + qx)];
    if (!ph.tex.id) {
        const IBox box = roundOut(moved, main.box);
        if (box.empty() || box.width() > glc::kAtlasPicture || box.height() > glc::kAtlasPicture) return false;
        auto bitmap = rasterize(e, effect, box, dx, dy);
        if (!bitmap) return false;
        ph.tex = uploadBitmap(*bitmap, 0, 0, 0, true);
        ph.box = {box.x0 - int(ix), box.y0 - int(iy), box.x1 - int(ix), box.y1 - int(iy)};
    }
    ph.tex.lastUse = frames;
    composite(ph.tex, int(ix) + ph.box.x0, int(iy) + ph.box.y0, effect);
    return true;
}

// Whether the entry draws only a radial gradient that fades out inside its bounds: a glow or a
// puff, clear along every edge of its bounds.
bool GlFrameCompositor::Impl::softGlow(const ca::Snapshot::Entry& e) {
    const ca::Snapshot::Shown& p = e.pres;
    if (e.kind != ca::Layer::Kind::gradient || e.filled || e.pathShadow || e.contentShadow || p.contents ||
        p.transitionFrom)
        return false;
    const auto& g = static_cast<const ca::GradientLayer&>(*e.layer);
    if (g.type() != ca::GradientLayer::Type::radial || g.cornerRadius() > 0 || g.colors().empty() ||
        g.colors().back().a > 0)
        return false;
    // The last colour is the one at the end circle (the locations rise to it).
    const std::vector<double>& at = g.locations();
    if (!at.empty() && (at.size() != g.colors().size() || !std::is_sorted(at.begin(), at.end()))) return false;
    // Nothing is drawn past the end circle, which lies within the bounds.
    const cg::Point s = g.startPoint(), t = g.endPoint();
    const double rx = std::fabs(t.x - s.x), ry = std::fabs(t.y - s.y);
    return s.x - rx >= 0 && s.x + rx <= 1 && s.y - ry >= 0 && s.y + ry <= 1;
}

// A glow whose linear part changes (a puff that grows as it fades, a turning halo): its raster in
// bounds space, placed by the GPU like a picture and sampled down by at most a factor of three,
// instead of a raster a frame. A soft gradient is smooth, so resampling it changes it by a level
// or two; what else cg draws has edges that resampling would blur, and is drawn in place. False
// when it cannot be drawn so.
bool GlFrameCompositor::Impl::drawTurned(Raster& r, const ca::Snapshot::Entry& e, const Effect& effect) {
    const ca::Snapshot::Shown& p = e.pres;
    if (effect.shadow || !softGlow(e)) return false;
    const cg::Transform& d = e.toDevice;
    const double lx = glc::length(d.a, d.b), ly = glc::length(d.c, d.d);
    const double bw = p.bounds.width(), bh = p.bounds.height();
    if (!(lx > 0) || !(ly > 0) || !std::isfinite(lx) || !std::isfinite(ly) || !(bw > 0) || !(bh > 0) ||
        !std::isfinite(d.tx) || !std::isfinite(d.ty))
        return false;
    Raster::Turned& t = r.turned;
    const bool holds = t.tex.id && t.version == e.version && t.bounds == p.bounds && lx <= t.sx &&
                       ly <= t.sy && 3 * lx >= t.sx && 3 * ly >= t.sy;
    if (!holds) {
        // Half as large again as now: a growing layer is drawn again every 1.5× of its growth.
        const double w = std::ceil(bw * lx * 1.5), h = std::ceil(bh * ly * 1.5);
        if (!(w <= kTurnedSide) || !(h <= kTurnedSide)) return false;
        auto bitmap = cg::Context::makeBitmap(int(w), int(h));
        if (!bitmap) return false;
        const cg::Transform toBitmap = cg::Transform::translation(-p.bounds.minX(), -p.bounds.minY())
                                           .concatenating(cg::Transform::scale(w / bw, h / bh));
        ca::drawOwnOperations(*bitmap, e, toBitmap);
        work.rasters += 1;
        t.tex = uploadBitmap(*bitmap, t.tex.id, t.tex.width, t.tex.height);
        t.sx = w / bw;
        t.sy = h / bh;
        t.version = e.version;
        t.bounds = p.bounds;
    }
    t.tex.lastUse = frames;
    Quad q;
    q.m = d;
    q.lx = lx;
    q.ly = ly;
    q.r = p.bounds;
    q.tex = t.tex.id;
    q.rect = t.tex.rect;
    q.alpha = effect.alpha;
    q.sampling = samplingFor(cg::ImageFilter::good, lx / t.sx, ly / t.sy);
    draw(q, effect.blend);
    return true;
}

// A raster's texture, pixel for pixel at (x, y).
void GlFrameCompositor::Impl::composite(const Texture& tex, int x, int y, const Effect& effect) {
    Quad q;
    q.m = cg::Transform::identity();
    q.r = cg::Rect(x, y, tex.width, tex.height);
    q.tex = tex.id;
    q.rect = tex.rect;
    q.sampling = Sampling::nearest;
    q.alpha = effect.alpha;
    q.widen = false;
    draw(q, effect.blend);
}

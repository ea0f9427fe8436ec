// The battlefield's ground props: weeds, barrages, craters, treads, wire, hedgehogs, stumps, tents,
// crates, soldiers and sandbagged nests. Props with many small random parts draw from a stream seeded by
// their anchor point, so a prop looks the same wherever it is drawn again.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "Art/Battlefield.h"
#include "Geometry2D/Geometry2D.h"
#include "Graphics/Context.h"
#include "Graphics/StateGuard.h"
#include "Numeric/Saturate.h"

namespace {

constexpr double kPi = std::numbers::pi;

// UInt64(v) for a coordinate already multiplied by 16: negative and NaN give 0, huge values clamp.
uint64_t quantised(double v) { return numeric::toUInt64((v > 0 ? v : 0.0) * 16); }

// The per-prop random stream of an anchor point.
uint64_t pointSeed(cg::Point p, uint64_t k) { return ((quantised(p.x) * 0x9E3779B9ULL) + quantised(p.y)) + k; }

uint32_t pick(bool night, uint32_t day, uint32_t dark) { return night ? dark : day; }

cg::Rect around(cg::Point c, double rx, double ry) { return cg::Rect(c.x - rx, c.y - ry, 2 * rx, 2 * ry); }

// Returns true only when `box` overlaps none of the rectangles in `keep`; an empty `keep` lets
// everything through.
bool clearOf(const std::vector<cg::Rect>& keep, const cg::Rect& box) {
    for (const cg::Rect& r : keep)
        if (box.intersects(r)) return false;
    return true;
}

}  // namespace

// The tuft is seeded from its point with key 23, so the same point always gives the same tuft. Its
// size h lies in [2.2, 3.6). A faint shadow ellipse is drawn first, then two blade sets and a base
// dot, all from one stream. Any change to the order or count of rng.next() calls reshapes every
// later blade.
void Art::Battlefield::weeds(cg::Point p) {
    const bool night = art.s.night;
    RNG rng(pointSeed(p, 23));
    const double u = rng.next();
    const double h = 2.2 + 1.4 * u;
    art.shape(0x000000, 0.1, 0, [&](cg::Path& path) { path.addEllipse(around({p.x + 0.8, p.y - 0.8}, 1.1 * h, 0.9 * h)); });
    struct Set {
        int blades;
        uint32_t day, night;
        double factor;
    };
    // The five short blades (factor 0.7) are drawn before the eleven longer ones, so the longer
    // set covers them.
    for (const Set& set : {Set{5, 0x666A3A, 0x34382A, 0.7}, Set{11, 0xA8976A, 0x4A4636, 1}}) {
        art.shape(pick(night, set.day, set.night), 0.85, 0.5, [&](cg::Path& path) {
            // Each blade points in direction d = 2π·a and has length l = h·factor·(0.6…1.2). Its
            // control point lies 0.6·l along d, and its tip is turned by c − 0.5, up to half a
            // radian either way.
            for (int i = 0; i < set.blades; ++i) {
                const double a = rng.next();
                const double b = rng.next();
                const double c = rng.next();
                const double d = 2 * kPi * a;
                const double l = h * set.factor * (0.6 + 0.6 * b);
                path.moveTo(p);
                path.quadCurveTo({p.x + 0.6 * l * std::cos(d), p.y + 0.6 * l * std::sin(d)},
                                 {p.x + l * std::cos(d + c - 0.5), p.y + l * std::sin(d + c - 0.5)});
            }
        });
    }
    // The base dot is drawn last, over the roots of every blade.
    art.shape(pick(night, 0x4A4430, 0x24221C), 0.8, 0, [&](cg::Path& path) { path.addEllipse(around(p, 0.7, 0.7)); });
}

// A default Rows spans every scene row, so the whole barrage is drawn.
void Art::Battlefield::barrage(cg::Point c, const std::function<bool(cg::Point)>& open) { barrage(c, open, Rows{}); }

// `c` is a scene point, and every drawn point is flipped with H − y. Three phases share one stream
// in a fixed order: 4 soot patches, 34 crater candidates, then 7 splinters. Every random number of
// a step is drawn before any step is skipped for `open`, `keep` or `rows`. This keeps the stream
// in step, so every band sees the same barrage and only leaves parts out.
void Art::Battlefield::barrage(cg::Point c, const std::function<bool(cg::Point)>& open, Rows rows) {
    const bool night = art.s.night;
    const double H = art.H();
    RNG rng(pointSeed(c, 41));
    const double s = night ? 0.2 : 0.17;
    const uint32_t scorch = pick(night, 0x3A3224, 0x0E0E10);
    const cg::Gradient soot({cg::Color::rgb(scorch, s), cg::Color::rgb(scorch, 0.85 * s), cg::Color::rgb(scorch, 0)},
                            {0, 0.55, 1});
    // Each patch centre lies within ±40 of c across and ±24 down. Its horizontal radius R is
    // 50…75, and the vertical scale turns that into a half-height of 32 + 14·f.
    for (int k = 0; k < 4; ++k) {
        const double a = rng.next();
        const double b = rng.next();
        const double e = rng.next();
        const double f = rng.next();
        const double R = 50 + 25 * e;
        // An ellipse at most 46 points tall.
        if (!rows.near(c.y - 24 + 48 * b, 50)) continue;
        // SavedState puts the transform back after this patch's translate and scale.
        cg::SavedState g(art.ctx);
        art.ctx->translateBy(c.x - 40 + 80 * a, H - (c.y - 24 + 48 * b));
        art.ctx->scaleBy(1, (32 + 14 * f) / R);
        art.ctx->drawRadialGradient(soot, {0, 0}, 0, {0, 0}, R);
    }

    struct Hole {
        cg::Point q;
        double r;
    };
    std::vector<Hole> holes;
    // A candidate lies on an 85 × 55 ellipse around c, at angle 2π·a and relative distance b. The
    // radius shrinks outward: for e = 0.5, r is 6.5 × 1.2 = 7.8 at the centre (b = 0) and about
    // 4.6 near the rim (b → 1).
    for (int k = 0; k < 34; ++k) {
        const double a = rng.next();
        const double b = rng.next();
        const double e = rng.next();
        const double f = rng.next();
        const double angle = 2 * kPi * a;
        const cg::Point q{c.x + 85 * b * std::cos(angle), c.y + 55 * b * std::sin(angle)};
        if (!open(q)) continue;
        const double r = (3 + 7 * e) * (1.2 - 0.5 * b);
        if (!clearOf(art.keep, around(q, 1.5 * r, 1.5 * r))) continue;
        // A hole is recorded even when its crater cannot reach this band, so the splinter spacing
        // below comes out the same in every band.
        holes.push_back({q, r});
        // A crater's ink stays within 2.2 r of its centre, up and down.
        if (rows.near(q.y, 2.5 * r + 4)) crater({q.x, H - q.y}, r, f < 0.15);
    }

    for (int k = 0; k < 7; ++k) {
        const double a = rng.next();
        const double b = rng.next();
        const double e = rng.next();
        const double f = rng.next();
        // Splinter candidates lie within ±70 across and ±40 down of c.
        const cg::Point q{c.x + (140 * a - 70), c.y + (80 * b - 40)};
        if (!open(q) || !clearOf(art.keep, around(q, 6, 6))) continue;
        bool apart = true;
        // A splinter is dropped if it lies within 1.2 r of any recorded hole centre.
        for (const Hole& hole : holes) apart = apart && std::hypot(q.x - hole.q.x, q.y - hole.q.y) >= 1.2 * hole.r;
        if (!apart) continue;
        // g is the half-length, 2…4.5. An angle in [0, π) covers every line direction, since a
        // segment looks the same both ways round.
        const double g = (4 + 5 * e) / 2, angle = kPi * f;
        if (!rows.near(q.y, g + 4)) continue;
        const cg::Point m{q.x, H - q.y}, d{g * std::cos(angle), g * std::sin(angle)};
        // A faint black copy offset by (0.6, −0.6) is drawn first, as the splinter's shadow under
        // the coloured stroke.
        art.shape(0x000000, 0.2, 1.4, [&](cg::Path& path) {
            path.moveTo({m.x - d.x + 0.6, m.y - d.y - 0.6});
            path.lineTo({m.x + d.x + 0.6, m.y + d.y - 0.6});
        });
        art.shape(pick(night, 0x8A6E48, 0x4A3E30), 1, 1.1, [&](cg::Path& path) {
            path.moveTo({m.x - d.x, m.y - d.y});
            path.lineTo({m.x + d.x, m.y + d.y});
        });
    }
}

// `p` is a drawing-space point, which is why barrage flips its scene point before calling. Soot is
// drawn first: a radial gradient of radius 2r, squashed to 0.7 in height. Debris dots follow, then
// art.impact with three colours, then the optional puddle and its highlight on top.
void Art::Battlefield::crater(cg::Point p, double r, bool puddle) {
    const bool night = art.s.night;
    RNG rng(pointSeed(p, 7));
    {
        const double s = night ? 0.35 : 0.3;
        const uint32_t scorch = pick(night, 0x2E2618, 0x0C0D10);
        const cg::Gradient soot({cg::Color::rgb(scorch, s), cg::Color::rgb(scorch, 0.85 * s), cg::Color::rgb(scorch, 0)},
                                {0, 0.55, 1});
        cg::SavedState g(art.ctx);
        art.ctx->translateBy(p.x, p.y);
        art.ctx->scaleBy(1, 0.7);
        art.ctx->drawRadialGradient(soot, {0, 0}, 0, {0, 0}, 2 * r);
    }
    const double dots = 2 * r + 3;
    // The dot count is 2r + 3 truncated, held to [0, 1e6]. A NaN or negative count gives no dots.
    // Example: r = 5 gives 13 dots.
    const int64_t n = dots > 0 ? (dots < 1e6 ? static_cast<int64_t>(dots) : 1000000) : 0;
    for (int64_t i = 0; i < n; ++i) {
        const double a = rng.next();
        const double b = rng.next();
        const double e = rng.next();
        const double f = rng.next();
        const double angle = 2 * kPi * a;
        const uint32_t color = b < 0.5 ? pick(night, 0x9A8660, 0x4A443A) : pick(night, 0x2E2618, 0x17161A);
        const double g = 0.3 + 0.6 * e, k = 1.15 + 1.15 * f;
        // Dots fall in a ring from 1.15 r to 2.3 r out, flattened to 0.85 in height.
        const cg::Point at{p.x + std::cos(angle) * r * k, p.y + std::sin(angle) * r * k * 0.85};
        art.shape(color, 0.7, 0, [&](cg::Path& path) { path.addEllipse(around(at, g, 0.8 * g)); });
    }
    art.impact(p, r, pick(night, 0xA8946A, 0x4C463E), pick(night, 0x3A3226, 0x181614), pick(night, 0x8A7856, 0x3B3731));
    if (puddle) {
        art.shape(pick(night, 0x6E8696, 0x2A3442), 0.8, 0, [&](cg::Path& path) {
            path.addEllipse(around({p.x + 0.12 * r, p.y - 0.18 * r}, 0.55 * r, 0.32 * r));
        });
        art.shape(0xFFFFFF, night ? 0.1 : 0.4, 0, [&](cg::Path& path) {
            path.addEllipse(around({p.x - 0.05 * r, p.y - 0.1 * r}, 0.2 * r, 0.07 * r));
        });
    }
}

// The scene path is flipped to drawing space and passed through `rounded` before the offsets are
// taken. Each side's offset is ±5 along the normal at a point. The tangent runs from the previous
// point to the next, clamped at the ends to a one-sided difference. Points whose tangent has no
// length are skipped on both sides.
std::vector<Art::Battlefield::Tread> Art::Battlefield::treadLines(const Polyline& path) const {
    std::vector<cg::Point> drawn;
    drawn.reserve(path.size());
    for (const cg::Point& q : path) drawn.push_back(art.flip(q));
    const std::vector<cg::Point> pts = rounded(drawn, false, 3);
    const std::size_t n = pts.size();
    std::vector<Tread> lines;
    for (const double offset : {-5.0, 5.0}) {
        Tread tread;
        double cellX = 0, cellY = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const cg::Point a = pts[i > 0 ? i - 1 : 0], b = pts[std::min(i + 1, n - 1)];
            const double tx = b.x - a.x, ty = b.y - a.y, len = std::hypot(tx, ty);
            if (!(len > 0)) continue;
            // The normal is (−ty, tx)/len. For a tangent of (1, 0) and offset 5, q is the point
            // moved by (0, 5).
            const cg::Point q{pts[i].x - ty / len * offset, pts[i].y + tx / len * offset};
            // 40-point cells: a point at (85, 10) is in cell (2, 0).
            const double cx = std::floor(q.x / 40), cy = std::floor(q.y / 40);
            // The dashes restart in every 40-point cell, so two renders line up along a kept path.
            if (tread.band.empty() || cx != cellX || cy != cellY) tread.marks.emplace_back();
            tread.band.push_back(q);
            tread.marks.back().push_back(q);
            cellX = cx;
            cellY = cy;
        }
        lines.push_back(std::move(tread));
    }
    return lines;
}

void Art::Battlefield::treads(const Polyline& path) { treads(treadLines(path), Rows{}); }

// The band is stroked solid at width 3.4 and clipped to the rows by runsNear. The marks are
// stroked dashed at width 2.8 through linesNear, which keeps whole runs so each run's dashes start
// at its beginning.
void Art::Battlefield::treads(const std::vector<Tread>& lines, Rows rows) {
    const bool night = art.s.night;
    const cg::Color color = night ? cg::Color::rgb(0x0E0F12, 0.22) : cg::Color::rgb(0x3A3224, 0.18);
    cg::Context& g = *art.ctx;
    // Wider than half the widest line and its antialiasing.
    constexpr double kReach = 8;
    for (const Tread& tread : lines) {
        // Round ends and joins, whatever an earlier stroke left on the context (on a bare field there
        // was none).
        g.setLineCap(cg::LineCap::round);
        g.setLineJoin(cg::LineJoin::round);
        g.setStrokeColor(color);
        g.setLineWidth(3.4);
        // A one-element span hands the single band polyline to runsNear without building a vector.
        g.addPath(runsNear(std::span(&tread.band, 1), rows, kReach));
        g.strokePath();
        g.setLineWidth(2.8);
        static constexpr std::array<double, 2> kDash = {0.9, 1.3};
        g.setLineDash(0, kDash);
        g.addPath(linesNear(tread.marks, rows, kReach));
        g.strokePath();
        // The dash is cleared so that strokes after the treads are not dashed.
        g.setLineDash(0, {});
    }
}

void Art::Battlefield::wire(cg::Point p, double L, double tilt) { wire(p, L, tilt, Rows{}); }

// `p` is a context point, so the row tests flip it with H − y. The centreline `along(t)` runs
// along `tilt`. It is offset along the normal by a half-sine bow of amplitude A in [−6, 6) over
// length L, plus a 2.2-point wobble with phase phi. Posts are spaced 20…34 apart, starting 8·e0
// in. Then come three barb strands: a shadow and two coloured layers.
void Art::Battlefield::wire(cg::Point p, double L, double tilt, Rows rows) {
    const bool night = art.s.night;
    const double H = art.H();
    RNG rng(pointSeed(p, 0));
    const cg::Point u{std::cos(tilt), std::sin(tilt)}, nrm{-std::sin(tilt), std::cos(tilt)};
    const double a0 = rng.next();
    const double b0 = rng.next();
    const double e0 = rng.next();
    const double phi = 6.28 * a0, A = 12 * b0 - 6;
    auto along = [&](double t) {
        const double o = A * std::sin(kPi * t / L) + 2.2 * std::sin(phi + 5 * t / L);
        return cg::Point{p.x + t * u.x + o * nrm.x, p.y + t * u.y + o * nrm.y};
    };
    // All four numbers are drawn, and s is advanced, before the row test. A post skipped in one
    // band therefore shifts neither the later posts nor the stream. If L < 8·e0 there are no
    // posts.
    for (double s = 8 * e0; s <= L;) {
        const double a = rng.next();
        const double b = rng.next();
        const double e = rng.next();
        const double f = rng.next();
        const cg::Point base = along(s);
        s += 20 + 14 * f;
        // A post stands at most 8 points over its base.
        if (!rows.near(H - base.y, 10)) continue;
        art.shape(pick(night, 0x5A4430, 0x3A2E24), 1, 0, [&](cg::Path& path) {
            path.addRect(cg::Rect(base.x + (-0.7 + 1.2 * a - 0.6), base.y + (b - 0.5), 1.4, 5.5 + 2 * e));
        });
    }
    struct Strand {
        uint32_t day, night;
        double alpha, dx, dy;
    };
    constexpr Strand kStrands[] = {
        {0x000000, 0x000000, 0.22, 1.6, -1.4}, {0x55534E, 0x3A3B3D, 0.7, 0, 1}, {0x3E3D3A, 0x54565A, 0.75, 0, 0}};
    // The strands continue the same stream, so each layer gets its own barbs, spaced 1.7…2.9 apart
    // along the line. All six numbers of a barb are drawn before it can be skipped.
    for (const Strand& strand : kStrands) {
        art.shape(pick(night, strand.day, strand.night), strand.alpha, 0.45, [&](cg::Path& path) {
            for (double t = 0; t < L;) {
                const double a = rng.next();
                const double b = rng.next();
                const double e = rng.next();
                const double f = rng.next();
                const double g = rng.next();
                const double h = rng.next();
                const cg::Point at = along(t);
                t += 1.7 + 1.2 * h;
                // A barb reaches less than 6 points from its place, which is 6 points off the line.
                if (!rows.near(H - at.y, 14)) continue;
                const cg::Transform place = cg::Transform::translation(at.x + strand.dx, at.y + (3.6 + strand.dy + a - 0.5))
                                                .rotatedBy(tilt + 0.35 * b + 0.3);
                // Each barb is an ellipse about 2.2…3.2 wide and 5.6…7 tall. It sits 3.6 + dy ±
                // 0.5 off the line and is turned by tilt plus 0.3…0.65.
                path.addEllipse(cg::Rect(-(0.5 * e + 1.1), -3.2, f + 2.2, 1.4 * g + 5.6), place);
            }
        });
    }
}

void Art::Battlefield::hedgehog(cg::Point p) {
    const bool night = art.s.night;
    art.groundShadow(p, 5, 0.18);
    struct Layer {
        cg::Point offset;
        uint32_t day, night;
        double alpha, width;
    };
    // The same three bars are drawn three times: as an offset shadow, as the body, and as a thin
    // highlight nudged (−0.4, 0.4). That order keeps the highlight on top.
    constexpr Layer kLayers[] = {{{2.2, -1.8}, 0x000000, 0x000000, 0.3, 1.8},
                                 {{0, 0}, 0x3E3C38, 0x2E3034, 1, 1.6},
                                 {{-0.4, 0.4}, 0x77736B, 0x585E68, 0.7, 0.5}};
    for (const Layer& layer : kLayers) {
        const double x = p.x + layer.offset.x, y = p.y + layer.offset.y;
        art.shape(pick(night, layer.day, layer.night), layer.alpha, layer.width, [&](cg::Path& path) {
            path.moveTo({x - 5, y});
            path.lineTo({x + 5, y + 9});
            path.moveTo({x + 5, y});
            path.lineTo({x - 5, y + 9});
            path.moveTo({x - 1, y - 0.5});
            path.lineTo({x + 1, y + 10});
        });
    }
}

// The polygon has a flat base from x − w to x + w at y. The jagged top peaks at (x, y + h) between
// lower points at 0.65…0.85 h. The path is returned, not drawn.
cg::Path Art::Battlefield::stump(cg::Point p, double w, double h) {
    const double x = p.x, y = p.y;
    const std::array<cg::Point, 7> outline = {{{x - w, y},
                                               {x + w, y},
                                               {x + 0.8 * w, y + 0.8 * h},
                                               {x + 0.3 * w, y + 0.65 * h},
                                               {x, y + h},
                                               {x - 0.4 * w, y + 0.7 * h},
                                               {x - 0.9 * w, y + 0.85 * h}}};
    cg::Path path;
    path.addLines(outline);
    path.closeSubpath();
    return path;
}

// Shadow, canvas triangle, a darker left half and a door triangle 6 high. One sentry always stands
// 16 to the right. A second appears when Art::rand(p, 2) < 0.6. Their headings come from
// Art::rand(p, …), so the same tent gets the same crew.
void Art::Battlefield::tent(cg::Point p) {
    const bool night = art.s.night;
    art.groundShadow(p, 13, 0.18);
    auto triangle = [&](uint32_t color, cg::Point a, cg::Point b, cg::Point c) {
        art.shape(color, 1, 0, [&](cg::Path& path) {
            path.moveTo(a);
            path.lineTo(b);
            path.lineTo(c);
            path.closeSubpath();
        });
    };
    triangle(pick(night, 0x7A8850, 0x6A5C3E), {p.x - 12, p.y}, {p.x + 12, p.y}, {p.x, p.y + 14});
    triangle(pick(night, 0x59653C, 0x52472F), {p.x - 12, p.y}, {p.x, p.y}, {p.x, p.y + 14});
    triangle(pick(night, 0x1E2318, 0xC8994E), {p.x - 2.2, p.y}, {p.x + 2.2, p.y}, {p.x, p.y + 6});
    soldier({p.x + 16, p.y + 2}, Art::rand(p, 1) * 2 * kPi);
    if (Art::rand(p, 2) < 0.6) soldier({p.x - 17, p.y + 3}, Art::rand(p, 3) * 2 * kPi);
}

// The lamp sprite and the firelight take one phase from Art::rand(p, 0), so the two stay in step.
void Art::Battlefield::tentLights(cg::Point p) {
    if (!art.s.night) return;
    const double phase = Art::rand(p, 0);
    Sprite lamp;
    lamp.kind = Sprite::Kind::light;
    lamp.at = {p.x, p.y + 2};
    lamp.size = 0.8;
    lamp.phase = phase;
    lamp.color = 0xFFC56B;
    art.sprites.push_back(std::move(lamp));
    art.firelight({p.x, p.y - 2}, 16, phase, 0, 0.6);
}

void Art::Battlefield::crate(cg::Point p) {
    const bool night = art.s.night;
    art.groundShadow(p, 6, 0.2);
    art.shape(pick(night, 0x7A5C36, 0x4A3C2A), 1, 0, [&](cg::Path& path) { path.addRect(cg::Rect(p.x - 4, p.y, 8, 6)); });
    art.shape(pick(night, 0x9C7A4C, 0x5C4B34), 1, 0,
              [&](cg::Path& path) { path.addRect(cg::Rect(p.x - 4, p.y + 6, 8, 2.6)); });
    art.shape(0x000000, 0.25, 0, [&](cg::Path& path) { path.addRect(cg::Rect(p.x - 4, p.y + 2.6, 8, 0.6)); });
}

// The figure is drawn in a local frame: rotated by `heading` and scaled 1.5, so the rifle line
// points along the heading. Layers run shadow, rifle, body, helmet, then highlight. SavedState
// restores the transform afterward.
void Art::Battlefield::soldier(cg::Point p, double heading) {
    const bool night = art.s.night;
    cg::SavedState g(art.ctx);
    art.ctx->translateBy(p.x, p.y);
    art.ctx->rotateBy(heading);
    art.ctx->scaleBy(1.5, 1.5);
    art.shape(0x000000, 0.3, 0, [](cg::Path& path) { path.addEllipse(cg::Rect(-1.1, -3.5, 4, 5.2)); });
    art.shape(0x1E1B18, 1, 0.7, [](cg::Path& path) {
        path.moveTo({-0.5, -1.7});
        path.lineTo({3.8, -1.7});
    });
    art.shape(pick(night, 0x9C9468, 0x6A664E), 1, 0, [](cg::Path& path) { path.addEllipse(cg::Rect(-1.5, -2.7, 3, 5.4)); });
    art.shape(pick(night, 0x34401F, 0x1E2418), 1, 0,
              [](cg::Path& path) { path.addEllipse(cg::Rect(-1.25, -1.55, 3.1, 3.1)); });
    art.shape(0xFFFFFF, night ? 0.08 : 0.18, 0, [](cg::Path& path) { path.addEllipse(cg::Rect(-0.65, -0.05, 1.1, 1.1)); });
}

// Fourteen bags are spaced π/7 apart on the ring. Each is jittered by up to ±0.07 rad through
// Art::rand(p, 20 + i). A bag is left out when cos(a − facing − π) ≥ 0.93, that is within about
// 0.38 rad of the back direction. Example with facing 0: bag 7 at about π is dropped, while bag 6
// at 6π/7 is about 0.45 rad off and is kept unless the jitter moves it. Bags with sin a > 0 go to
// `back`, the others to `front`.
Art::Battlefield::Bags Art::Battlefield::nestBags(cg::Point p, double facing) {
    Bags bags;
    for (int i = 0; i < 14; ++i) {
        const double a = i * kPi / 7 + (Art::rand(p, 20 + static_cast<uint64_t>(i)) - 0.5) * 0.14;
        // The gap behind the gun, where the crew gets in.
        if (std::cos(a - facing - kPi) >= 0.93) continue;
        (std::sin(a) > 0 ? bags.back : bags.front).push_back(a);
    }
    return bags;
}

// The bag sits on an 11 × 6 ellipse around m. Its turn is the direction of the ring's tangent,
// (−11 sin a, 6 cos a), so its long side follows the ring. Its length factor k of 2.5…3.1 comes
// from its own point. A darker, slightly larger lower layer is drawn first, then a lighter upper
// layer offset against it.
void Art::Battlefield::nestBag(cg::Point m, double a) {
    const bool night = art.s.night;
    const cg::Point b{m.x + 11 * std::cos(a), m.y + 6 * std::sin(a)};
    const double turn = std::atan2(6 * std::cos(a), -11 * std::sin(a));
    const double k = 2.5 + 0.6 * Art::rand(b, 1);
    const cg::Transform lower = cg::Transform::translation(b.x + 0.4, b.y - 0.5).rotatedBy(turn);
    const cg::Transform upper = cg::Transform::translation(b.x - 0.2, b.y + 0.3).rotatedBy(turn);
    art.shape(pick(night, 0xAE9B6E, 0x433D34), 1, 0, [&](cg::Path& path) {
        path.addRoundedRect(cg::Rect(-1.15 * k, -2.07, 2.3 * k, 4.14), 1.4, 1.2, lower);
    });
    art.shape(pick(night, 0xD8C79A, 0x625A4C), 1, 0,
              [&](cg::Path& path) { path.addRoundedRect(cg::Rect(-k, -1.8, 2 * k, 3.6), 1.4, 1.2, upper); });
}

// Drawing order: shadow, back bags, two crew, gun, then front bags, so the front bags overlap the
// crew and the gun's base. The crew sit to either side behind m along the facing. The barrel runs
// from m to (13 cos f, 8 sin f) out, scaled like the bag ring.
void Art::Battlefield::nest(cg::Point p, double f) {
    art.groundShadow(p, 14, 0.18);
    const cg::Point m{p.x, p.y + 5};
    const Bags bags = nestBags(p, f);
    for (double a : bags.back) nestBag(m, a);
    const double c = std::cos(f), s = std::sin(f);
    soldier({m.x + (-4 * c - 4 * s), m.y + (-2 * s + 2.5 * c)}, f);
    soldier({m.x + (-4 * c + 4 * s), m.y + (-2 * s - 2.5 * c)}, f);
    art.shape(0x2A2A28, 1, 1.4, [&](cg::Path& path) {
        path.moveTo(m);
        path.lineTo({m.x + 13 * c, m.y + 8 * s});
    });
    for (double a : bags.front) nestBag(m, a);
}

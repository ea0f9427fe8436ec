// The reef's sea-floor props and the diver. Each is a pure function of its arguments and of day or night:
// colour pairs come from the variation v by Int(k·v) mod n, longer random sequences from a generator
// started at UInt64(10⁶·v) plus the prop's own offset.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "Art/Reef.h"
#include "Graphics/Context.h"
#include "Graphics/Gradient.h"
#include "Graphics/StateGuard.h"
#include "Numeric/Saturate.h"

namespace {

constexpr double kPi = std::numbers::pi;
using Colors = Art::Reef::Colors;

// Each prop reads only its own pair of tables, and the day and night rows are chosen
// independently, so the two rows a given v lands on need not match.
constexpr Colors kSpongeDay[] = {{0x7a4436, 0xbe7e5e}, {0x6e5a40, 0xb49870}};
constexpr Colors kSpongeNight[] = {{0x3e2e36, 0x6a5058}, {0x3a3440, 0x5e5468}};
// The day table has three rows and the night table two, so one v can land on different rows. For
// example, v = 0.5 gives Int(5.5) = 5, which picks row 2 by day (5 mod 3) and row 1 by night (5
// mod 2).
constexpr Colors kClamDay[] = {{0x1f6fa8, 0x58c8e0}, {0x2c7a5e, 0x8ad0a0}, {0x5a3c8a, 0x9a7ad0}};
constexpr Colors kClamNight[] = {{0x1e3a58, 0x3e6a88}, {0x2a3a4a, 0x4e6a6a}};
// Both coral tables have five rows, read with the multiplier 997, so even a small change in v
// moves the pick to another row.
constexpr Colors kCoralDay[] = {{0x6a5e3e, 0xb4a47a}, {0x5e6440, 0xa6aa78}, {0x6e5458, 0xb48e92},
                                {0x52546a, 0x9096b2}, {0x40604a, 0x80a286}};
constexpr Colors kCoralNight[] = {{0x3a3040, 0x6a5a6e}, {0x34383a, 0x5e6a60}, {0x3e2e3e, 0x7a5a70},
                                  {0x2e2c48, 0x5a5480}, {0x263a34, 0x4a6a58}};
// Both anemone tables have three rows, read with the multiplier 13.
constexpr Colors kAnemoneDay[] = {{0xa4566e, 0xf0a8c0}, {0x6e8a4e, 0xd4e69a}, {0xa47a52, 0xf2ce96}};
constexpr Colors kAnemoneNight[] = {{0x4a3a52, 0x7e6488}, {0x3a4a44, 0x6a8070}, {0x52423a, 0x86705e}};

// Int(q), truncating; NaN, negative and absurd values stay in range instead of being undefined.
uint64_t whole(double q) { return numeric::toUInt64(q); }

// The pair Int(k·v) mod n of a table.
Colors pick(std::span<const Colors> table, double k, double v) { return table[whole(k * v) % table.size()]; }

// UInt64(10⁶·v) + offset, wrapping.
uint64_t start(double v, uint64_t offset) { return whole(1e6 * v) + offset; }

// The square that bounds the circle of radius r round c, in the form addEllipse takes. For
// example, c = (1, 2) and r = 0.5 give Rect(0.5, 1.5, 1, 1).
cg::Rect disc(cg::Point c, double r) { return cg::Rect(c.x - r, c.y - r, 2 * r, 2 * r); }

// A w × h box whose centre is c.
cg::Rect centred(cg::Point c, double w, double h) { return cg::Rect(c.x - w / 2, c.y - h / 2, w, h); }

// Passed to the sponge and clam radial fills. Both are clipped to their outlines, and both end
// circles lie beyond those outlines.
constexpr cg::GradientOptions kBeyondEnd{false, true};

// A gradient from `inner` at offset 0 to `outer` at offset 1. Callers put the pair's second colour
// inside and its first outside.
cg::Gradient twoTone(uint32_t inner, uint32_t outer) {
    return cg::Gradient({cg::Color::rgb(inner), cg::Color::rgb(outer)}, {0, 1});
}

}  // namespace

// Two rows, indexed by Int(7·v) mod 2. For example, v = 0.3 gives Int(2.1) = 2, which is row 0.
Colors Art::Reef::spongeColors(double v, bool night) { return night ? pick(kSpongeNight, 7, v) : pick(kSpongeDay, 7, v); }
Colors Art::Reef::clamColors(double v, bool night) { return night ? pick(kClamNight, 11, v) : pick(kClamDay, 11, v); }
// For example, v = 0.01 gives Int(9.97) = 9, and 9 mod 5 picks row 4.
Colors Art::Reef::coralColors(double v, bool night) {
    return night ? pick(kCoralNight, 997, v) : pick(kCoralDay, 997, v);
}
Colors Art::Reef::anemoneColors(double v, bool night) {
    return night ? pick(kAnemoneNight, 13, v) : pick(kAnemoneDay, 13, v);
}
// The multiplier 7919 differs from the colour multiplier 997, so form and colours vary separately.
// For example, v = 0.001 gives Int(7.919) = 7, and 7 mod 5 = 2, the plate form.
int Art::Reef::coralForm(double v) { return static_cast<int>(whole(7919 * v) % 5); }

// The layers go down in order: shadow, clipped shaded body, ten ridges, two offset inner discs,
// and a rim arc. Each layer covers the ones before it.
void Art::Reef::sponge(cg::Point p, double s, double v) {
    cg::Context& c = *art.ctx;
    const bool night = art.s.night;
    const Colors pair = spongeColors(v, night);
    const uint32_t f = pair.first, g = pair.second;
    art.groundShadow(p, s + 1, 0.24);

    // The outline has 30 points, 12° apart, with a radius between 0.84·s and s. The 5·a term gives
    // five bulges round the body, and 20·v shifts where they fall.
    std::array<cg::Point, 30> outline;
    for (std::size_t j = 0; j < outline.size(); ++j) {
        const double a = static_cast<double>(j) * kPi / 15;
        const double r = s * (0.92 + 0.08 * std::sin(20 * v + 5 * a));
        outline[j] = {p.x + r * std::cos(a), p.y + r * std::sin(a)};
    }
    {
        // The clip lasts only to the end of this block, so the ridges that follow, which reach
        // 0.9·s, are not cut to the outline.
        cg::SavedState clipped(c);
        cg::Path body;
        body.addLines(outline);
        body.closeSubpath();
        c.clip(body);
        // The focus sits 0.4·s left of p and 0.45·s above it (y up). The end circle of 1.25·s is
        // larger than the outline, whose radius is at most s.
        c.drawRadialGradient(twoTone(g, f), {p.x - 0.4 * s, p.y + 0.45 * s}, 0, p, 1.25 * s, kBeyondEnd);
    }
    art.shape(f, 0.45, 0.35, [&](cg::Path& path) {
        // Ten strokes, 36° apart, run from 0.6·s to 0.9·s out and are turned together by 3·v.
        for (int k = 0; k < 10; ++k) {
            const double a = 3 * v + k * kPi / 5;
            path.moveTo({p.x + 0.6 * s * std::cos(a), p.y + 0.6 * s * std::sin(a)});
            path.lineTo({p.x + 0.9 * s * std::cos(a), p.y + 0.9 * s * std::sin(a)});
        }
    });
    // A disc of 0.52·s, nudged 0.05·s right and down. A smaller translucent black disc, shifted
    // further down and right, then leaves a crescent of the first on its upper-left side.
    art.shape(night ? 0x120e14 : 0x2e1a12, 0.92, 0,
              [&](cg::Path& path) { path.addEllipse(disc({p.x + 0.05 * s, p.y - 0.05 * s}, 0.52 * s)); });
    art.shape(0x000000, 0.35, 0,
              [&](cg::Path& path) { path.addEllipse(disc({p.x + 0.16 * s, p.y - 0.16 * s}, 0.34 * s)); });
    // An arc of radius 0.56·s from −0.4 to 2.0 radians, which is 2.4 radians, about 137°.
    art.shape(g, 0.6, 0.45, [&](cg::Path& path) { path.addArc(p, 0.56 * s, -0.4, 2.0, false); });
}

// There are 20 points, 18° apart. The even ones lie on the rx × ry ellipse and the odd ones at
// 0.84 of it, so the outline has ten scallops.
cg::Path Art::Reef::lip(double rx, double ry) {
    std::array<cg::Point, 20> outline;
    for (std::size_t j = 0; j < outline.size(); ++j) {
        const double a = static_cast<double>(j) * kPi / 10;
        const double k = j % 2 == 0 ? 1 : 0.84;
        outline[j] = {rx * k * std::cos(a), ry * k * std::sin(a)};
    }
    cg::Path path;
    path.addLines(outline);
    path.closeSubpath();
    return path;
}

void Art::Reef::clam(cg::Point p, double angle, double v) {
    cg::Context& c = *art.ctx;
    const bool night = art.s.night;
    const Colors pair = clamColors(v, night);
    const uint32_t h = pair.first, l = pair.second;
    // The shadow is laid before the translate and rotate, so it stays centred on p and is not
    // turned with the shell.
    art.groundShadow(p, 5.5, 0.2);

    cg::SavedState saved(c);
    c.translateBy(p.x, p.y);
    c.rotateBy(angle);
    // The outer scallop of 6 × 3.4 is the shell. The mantle is the same shape at 5.1 × 2.6, so a
    // band of shell shows round it.
    art.shape(night ? 0x5e5a66 : 0xd6cdb2, 1, 0, [](cg::Path& path) { path.addPath(lip(6, 3.4)); });
    {
        cg::SavedState clipped(c);
        c.clip(lip(5.1, 2.6));
        // The end radius 6.25 is wider than the 5.1 lip that clips it.
        c.drawRadialGradient(twoTone(l, h), {-2, 2.25}, 0, {0, 0}, 6.25, kBeyondEnd);
    }
    // The seed offset of 13 keeps the clam's draws apart from those of the other props that share
    // the same v. Two draws are used per spot.
    RNG rng(start(v, 13));
    for (int i = 0; i < 10; ++i) {
        const double a = rng.next();
        const double b = rng.next();
        art.shape(l, 0.85, 0, [&](cg::Path& path) { path.addEllipse(disc({8 * a - 4, 3.6 * b - 1.8}, 0.35)); });
    }
    // A quadratic from (−3.6, 0) to (3.6, 0) with control (0, 0.5), so its middle rises 0.25.
    art.shape(0x0a1a24, 0.8, 0.45, [](cg::Path& path) {
        path.moveTo({-3.6, 0});
        path.quadCurveTo({0, 0.5}, {3.6, 0});
    });
    art.shape(0x0a1a24, 0.8, 0, [](cg::Path& path) { path.addEllipse(cg::Rect(1.6, -0.25, 1.2, 0.9)); });
}

void Art::Reef::urchin(cg::Point p, double v) {
    const bool night = art.s.night;
    // Spines are drawn once and then reused for the shadow, so the shadow is an exact copy of the
    // spine set.
    RNG rng(start(v, 9));
    struct Spine {
        double angle, length;
    };
    std::array<Spine, 22> spines;
    for (std::size_t i = 0; i < spines.size(); ++i) {
        const double a = rng.next();
        const double b = rng.next();
        // The 22 spines are spaced 2π/22 apart. Each gets an angle jitter of 0.2·a − 0.1 and a
        // length of 3.2 + 3.3·b.
        spines[i] = {2 * kPi * static_cast<double>(i) / 22 + 0.2 * a - 0.1, 3.2 + 3.3 * b};
    }
    // The returned closure holds `spines` by reference and the centre by value. It is called only
    // while this function runs.
    auto spinesAt = [&](cg::Point centre) {
        return [&spines, centre](cg::Path& path) {
            for (const Spine& sp : spines) {
                path.moveTo(centre);
                path.lineTo({centre.x + sp.length * std::cos(sp.angle), centre.y + sp.length * std::sin(sp.angle)});
            }
        };
    };
    // The shadow copy sits 1.4 right and 1.8 down (y up), under the body spines.
    art.shape(0x000000, 0.16, 0.35, spinesAt({p.x + 1.4, p.y - 1.8}));
    art.shape(night ? 0x0e0e14 : 0x18141e, 0.9, 0.35, spinesAt(p));
    // The body disc of radius 1.9 is drawn after the spines, so it covers their roots at the
    // centre.
    art.shape(0x1a1620, 1, 0, [&](cg::Path& path) { path.addEllipse(cg::Rect(p.x - 1.9, p.y - 1.9, 3.8, 3.8)); });
    art.shape(night ? 0x5a4a3a : 0xd07038, 0.9, 0,
              [&](cg::Path& path) { path.addEllipse(cg::Rect(p.x - 0.55, p.y - 0.55, 1.1, 1.1)); });
    art.shape(0xffffff, 0.25, 0, [&](cg::Path& path) { path.addEllipse(cg::Rect(p.x - 1.2, p.y + 0.2, 1, 1)); });
}

void Art::Reef::coral(cg::Point p, double v, double scale) {
    cg::Context& c = *art.ctx;
    const bool night = art.s.night;
    const Colors pair = coralColors(v, night);
    const uint32_t m = pair.first, o = pair.second;
    RNG rng(start(v, 5));
    const cg::Gradient body = twoTone(o, m);

    // The translate and scale put every form at the origin in unscaled units. The ground shadows
    // drawn after them therefore scale with the coral too.
    cg::SavedState saved(c);
    c.translateBy(p.x, p.y);
    c.scaleBy(scale, scale);
    switch (coralForm(v)) {
        case 0: {  // brain
            art.groundShadow({0, 0}, 5.6, 0.22);
            brain(m, o, kPi * rng.next());
            break;
        }
        case 1:  // bush
            art.groundShadow({0, 0}, 6.5, 0.22);
            bush(m, o, v);
            break;
        case 2: {  // plate
            std::array<cg::Point, 16> rim;
            for (std::size_t k = 0; k < rim.size(); ++k) {
                const double a = static_cast<double>(k) * kPi / 8;
                // The 16 rim points are 22.5° apart. Each radius is 6.5 × (0.86 + 0.14·draw), and
                // y is flattened to 0.9. This case lays no ground shadow here; plate draws its
                // own.
                const double R = 6.5 * (0.86 + 0.14 * rng.next());
                rim[k] = {R * std::cos(a), 0.9 * R * std::sin(a)};
            }
            plate(m, o, rim);
            break;
        }
        case 3: {  // branching
            art.groundShadow({0, 0}, 6.5, 0.2);
            std::vector<cg::Point> lines;  // pairs
            std::vector<cg::Point> polyps;
            // Seven limbs, each of three 2.2-long segments. The limb turns by 1.2·draw − 0.6
            // before each segment after the first. A twig's draws happen only when it sprouts, so
            // one twig more or fewer shifts every later draw for this v.
            for (int b = 0; b < 7; ++b) {
                const double sx = rng.next();
                const double sy = rng.next();
                const double hu = rng.next();
                const double hj = rng.next();
                cg::Point at{3 * sx - 1.5, 3 * sy - 1.5};
                double h = 2 * kPi * hu + (1.2 * hj - 0.6);
                for (int seg = 0; seg < 3; ++seg) {
                    if (seg > 0) {
                        const double turn = rng.next();
                        h += 1.2 * turn - 0.6;
                    }
                    const cg::Point from = at;
                    at = {at.x + 2.2 * std::cos(h), at.y + 2.2 * std::sin(h)};
                    // Segments are pushed as from–to pairs, the 0–1, 2–3 layout that branches
                    // reads.
                    lines.push_back(from);
                    lines.push_back(at);
                    const double twig = rng.next();
                    if (twig < 0.5) {
                        const double magnitude = 0.5 + 0.4 * rng.next();
                        const double sign = rng.next();
                        // The twig leaves at ±(0.5 + 0.4·draw) radians from the limb's heading and
                        // runs 1.8. Its tip gets a polyp.
                        const double a = sign < 0.5 ? h + magnitude : h - magnitude;
                        const cg::Point end{at.x + 1.8 * std::cos(a), at.y + 1.8 * std::sin(a)};
                        lines.push_back(at);
                        lines.push_back(end);
                        polyps.push_back(end);
                    }
                }
                // Each limb's final tip gets a polyp after its three segments.
                polyps.push_back(at);
            }
            branches(m, o, lines, polyps);
            break;
        }
        default: {  // lobed
            art.groundShadow({0, 0}, 6, 0.18);
            // The lobe count is 4 + 3·draw rounded. The 36 rim points are 10° apart, at radius
            // 5·(0.8 ± 0.2), so between 4 and 6. The 9·v term sets where the lobes fall.
            const double lobes = std::round(4 + 3 * rng.next());
            std::array<cg::Point, 36> rim;
            for (std::size_t k = 0; k < rim.size(); ++k) {
                const double a = static_cast<double>(k) * kPi / 18;
                const double r = 5 * (0.8 + 0.2 * std::sin(9 * v + lobes * a));
                rim[k] = {r * std::cos(a), r * std::sin(a)};
            }
            std::array<cg::Rect, 12> dots;
            for (cg::Rect& dot : dots) {
                const double a = 2 * kPi * rng.next();
                // Each dot sits at radius 0.5 + 3·draw and is 0.7 across.
                const double r = 5 * (0.1 + 0.6 * rng.next());
                dot = centred({r * std::cos(a), r * std::sin(a)}, 0.7, 0.7);
            }
            lobed(m, o, rim, dots);
            break;
        }
    }
}

void Art::Reef::frond() {
    const bool night = art.s.night;
    const double offsets[] = {-3.5, 0, 3.5};
    for (int i = 0; i < 3; ++i) {
        const double c = offsets[i];
        // The ends fall at (3.1, 24), (8, 28) and (12.9, 24), since c = −3.5, 0, 3.5 and only the
        // middle stalk gets the extra 4.
        const cg::Point end{8 + 1.4 * c, 24.0 + 4 * (i % 2)};
        // Each stalk curves from the shared base (8, 1), and a leaf ellipse of 3.6 × 5.2 is laid
        // over its end.
        art.shape(night ? 0x2c5a3e : 0x4e9a4a, 1, 1.6, [&](cg::Path& path) {
            path.moveTo({8, 1});
            path.quadCurveTo({8 + 2.5 * c, 12}, end);
        });
        art.shape(night ? 0x356b48 : 0x67b85a, 1, 0, [&](cg::Path& path) { path.addEllipse(centred(end, 3.6, 5.2)); });
    }
}

// Only the shadow is drawn here; the frond itself is shown through kelpSway.
void Art::Reef::kelp(cg::Point p) { art.groundShadow(p, 5, 0.15); }

std::optional<Sprite> Art::Reef::kelpSway(cg::Point p, const cg::ImageRef& frond) {
    if (!frond) return std::nullopt;
    Sprite sp;
    sp.kind = Sprite::Kind::sway;
    sp.at = p;
    sp.size = 16;
    // Kelp at the same x sways in step.
    sp.phase = p.x / 500 - std::floor(p.x / 500);
    sp.travel = 0;
    sp.color = 0xffffff;
    sp.image = frond;
    // A y anchor of 1/30 of the 30-point frame is 1 point, the height of the frond's base at (8,
    // 1). The size of 16 equals the frame's width.
    sp.anchor = {0.5, 1.0 / 30};
    sp.beat = 1;
    sp.ease = 1;
    sp.grow = 1;
    sp.face = true;
    return sp;
}

void Art::Reef::anemone(double v) {
    const bool night = art.s.night;
    const Colors pair = anemoneColors(v, night);
    RNG rng(start(v, 17));
    struct Ring {
        int count;
        double length, width;
    };
    // The outer ring first, so the shorter inner tentacles lie over it. Each tentacle, its tip and the
    // tip's glint are thin marks: a curve in pieces, then dots.
    std::vector<cg::Point> tentacle;
    // The outer ring has 22 tentacles of length 9; the inner ring has 14 of length 6.
    for (const Ring ring : {Ring{22, 9, 1.6}, Ring{14, 6, 1.4}}) {
        for (int i = 0; i < ring.count; ++i) {
            const double a = rng.next();
            const double b = rng.next();
            const double q = rng.next();
            // The 0.05·length offset, 0.45 outer and 0.3 inner, staggers the two rings. Each
            // tentacle is then jittered by ±0.12 radians.
            const double psi = 0.05 * ring.length + 2 * kPi * i / ring.count + 0.24 * a - 0.12;
            const double w = ring.length * (0.8 + 0.25 * b);
            // The tip turns up to ±0.35 radians from the tentacle's base direction, so the curve
            // bends. Its base is 1.5 from the centre (12, 12), and its control point is 0.6·w out
            // along psi.
            const double tau = psi + 0.7 * q - 0.35;
            const cg::Point tip{12 + w * std::cos(tau), 12 + w * std::sin(tau)};
            tentacle.clear();
            // The curve is reused by clearing rather than rebuilt. It is split into 8 pieces for
            // marks.
            Art::quadPieces(tentacle, {12 + 1.5 * std::cos(psi), 12 + 1.5 * std::sin(psi)},
                            {12 + 0.6 * w * std::cos(psi), 12 + 0.6 * w * std::sin(psi)}, tip, 8);
            art.marks(pair.first, 0.95, ring.width, tentacle);
            // Two equal points make a single dot, 1.24 times as wide as the tentacle.
            const cg::Point end[2] = {tip, tip};
            art.marks(pair.second, 0.95, 1.24 * ring.width, end);
            const cg::Point glint[2] = {{tip.x - 0.25, tip.y + 0.25}, {tip.x - 0.25, tip.y + 0.25}};
            art.marks(0xffffff, 0.35, 0.44 * ring.width, glint);
        }
    }
    // Both ovals are centred on (12, 12), so they cover every tentacle root.
    art.shape(night ? 0x6a5a62 : 0xe8d2c2, 1, 0, [](cg::Path& path) { path.addEllipse(cg::Rect(9.7, 9.7, 4.6, 4.6)); });
    art.shape(0x3a2028, 0.8, 0, [](cg::Path& path) { path.addEllipse(cg::Rect(11.3, 11.5, 1.4, 1)); });
}

std::array<Art::Reef::Kick, 2> Art::Reef::kicks(double phase) {
    // Both feet move up and down by 0.8·s together, while their x shifts by ±1.2·s in opposite
    // directions. The fins range from 6.4 to 9.6. At phase 0.25, s = 1: the upper fin is 8 long
    // and the lower 6.4.
    const double s = std::sin(2 * kPi * phase);
    // The legs kick in opposite phase.
    return {Kick{{10 - 1.2 * s, 14.8 + 0.8 * s}, 8 * (0.8 + 0.2 * s)},
            Kick{{10 + 1.2 * s, 9.2 + 0.8 * s}, 8 * (0.8 - 0.2 * s)}};
}

void Art::Reef::diver(double phase) {
    const std::array<Kick, 2> legs = kicks(phase);
    const cg::Point hips[2][2] = {{{23, 14}, {17, 14.4}}, {{23, 10}, {17, 9.6}}};
    // The legs go down first so the body ovals drawn later cover the hips.
    for (int k = 0; k < 2; ++k) {
        const cg::Point F = legs[k].foot;
        art.shape(0x1a1e24, 1, 2.6, [&](cg::Path& path) {
            path.moveTo(hips[k][0]);
            path.lineTo(hips[k][1]);
            path.lineTo(F);
        });
        // Each fin starts just ahead of the foot, at F.x + 1, and trails back to F.x − fin,
        // flaring from 2.4 to 4.8 tall.
        const double e = F.x - legs[k].fin;
        art.shape(0x2c3440, 1, 0, [&](cg::Path& path) {
            const cg::Point fin[] = {{F.x + 1, F.y - 1.2}, {e, F.y - 2.4}, {e, F.y + 2.4}, {F.x + 1, F.y + 1.2}};
            path.addLines(fin);
            path.closeSubpath();
        });
    }
    // Two arms: a short one, and one that reaches forward to (47, 10), where the last two ovals
    // sit.
    art.shape(0x1a1e24, 1, 2.2, [](cg::Path& path) {
        path.moveTo({35, 16.5});
        path.lineTo({31, 18.5});
        path.moveTo({35, 7.5});
        path.lineTo({43, 8});
        path.lineTo({47, 10});
    });
    const auto oval = [this](uint32_t color, double alpha, cg::Rect r) {
        art.shape(color, alpha, 0, [r](cg::Path& path) { path.addEllipse(r); });
    };
    oval(0x1a1e24, 1, cg::Rect(21, 6.6, 16, 10.8));
    oval(0xb8902a, 1, cg::Rect(22, 9.6, 12, 4.8));
    oval(0xe0c060, 0.6, cg::Rect(23, 12.1, 7, 1.4));
    oval(0x15181c, 1, cg::Rect(35.9, 9.1, 6.2, 5.8));
    art.shape(0x5a6a7a, 0.8, 0.6, [](cg::Path& path) {
        path.moveTo({41.2, 10.2});
        path.lineTo({41.2, 13.8});
    });
    oval(0x3a4048, 1, cg::Rect(46.4, 9.3, 3.2, 2.2));
    oval(0xfffbe8, 1, cg::Rect(48.4, 9.7, 1.6, 1.8));
}

void Art::Reef::beam() {
    cg::Context& c = *art.ctx;
    // The two lines run from an apex at (149, 58.5) to the right edge, x = 250.
    const double a = 250, b = 125;
    c.setFillColor(cg::Color::black());
    c.fill(cg::Rect(0, 0, a, 120));
    // The cones and the hot spot add up; the black ground adds nothing once the sprite glows.
    c.setBlendMode(cg::BlendMode::plusLighter);
    const cg::Gradient cone({cg::Color::rgb(0x2e2418), cg::Color::rgb(0x16110b), cg::Color::black()}, {0, 0.4, 0.8});
    const cg::Point apex{b + 24, 58.5};
    // Three nested triangles share one gradient, so light adds up toward the middle, and the
    // innermost band is lit three times. The gradient reaches black at 0.8, so the final fifth
    // adds nothing.
    for (const auto& [top, bottom] : {std::pair{94.0, 26.0}, std::pair{82.0, 38.0}, std::pair{72.0, 48.0}}) {
        cg::SavedState clipped(c);
        cg::Path triangle;
        const cg::Point corners[] = {apex, {a, top}, {a, bottom}};
        triangle.addLines(corners);
        triangle.closeSubpath();
        c.clip(triangle);
        c.drawLinearGradient(cone, apex, {a, 60});
    }
    cg::SavedState spot(c);
    // The spot is centred at (205, 60). Squashing y by 0.72 turns the radius-46 disc into an
    // ellipse 92 wide and about 66 tall.
    c.translateBy(b + 80, 60);
    c.scaleBy(1, 0.72);
    const cg::Gradient pool({cg::Color::rgb(0xa67a52), cg::Color::rgb(0x7c5c3e), cg::Color::rgb(0x2a1f15),
                             cg::Color::black()},
                            {0, 0.35, 0.75, 1});
    c.drawRadialGradient(pool, {0, 0}, 0, {0, 0}, 46);
}

void Art::Reef::bubble() {
    // A ring of radius 2 centred in the 6 × 6 frame, with a small highlight up and to the left.
    art.shape(0xffffff, 0.75, 0.7, [](cg::Path& path) { path.addEllipse(cg::Rect(1, 1, 4, 4)); });
    art.shape(0xffffff, 0.85, 0, [](cg::Path& path) { path.addEllipse(cg::Rect(1.8, 3.1, 1.2, 1.2)); });
}

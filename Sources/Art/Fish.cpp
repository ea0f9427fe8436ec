// The parametric fish painter: swim poses along a travelling wave and their soft shadows.

#include <cmath>

#include "Art/Art.h"
#include "Art/FishBody.h"
#include "Graphics/Context.h"
#include "Graphics/StateGuard.h"

namespace {

cg::Point add(cg::Point a, cg::Point b) { return {a.x + b.x, a.y + b.y}; }
cg::Point sub(cg::Point a, cg::Point b) { return {a.x - b.x, a.y - b.y}; }
cg::Point mul(double k, cg::Point v) { return {k * v.x, k * v.y}; }
cg::Point perp(cg::Point v) { return {-v.y, v.x}; }

cg::Rect disc(cg::Point c, double r) { return cg::Rect(c.x - r, c.y - r, 2 * r, 2 * r); }

// The paths of one pose.
struct Outline {
    cg::Path body;
    cg::Path tail;
    cg::Path fins;
    cg::Path dark;  // shark fin tips and tail streak
};

// A fin sweeping out from the body at angle theta from the tailward direction, at the tangent of u.
cg::Point finDirection(const Art::FishBody& b, double theta, double J, double u) {
    // Mixes the body normal with the reversed tangent: theta = 0 gives −t and theta = π/2 gives
    // J·n, so J picks the side and theta sets how far the fin swings out from lying along the
    // body.
    const cg::Point n = b.normal(u), t = b.tangent(u);
    const double s = std::sin(theta), c = std::cos(theta);
    return {s * J * n.x - c * t.x, s * J * n.y - c * t.y};
}

// Root O, direction D, length lambda, bulge b, return factor m: out to the tip and back.
void lobe(cg::Path& path, cg::Point O, cg::Point D, double lambda, double b, double m) {
    // Both control points sit 45% of the way to the tip. The outgoing edge bows out by b along
    // perp(D) and the return edge by m·b on the other side, so an m below 1 gives a flatter
    // trailing edge. A negative b, as the koi fins pass for J = −1, mirrors the bulge.
    const cg::Point Dp = perp(D);
    path.moveTo(O);
    path.quadCurveTo({O.x + 0.45 * lambda * D.x + b * Dp.x, O.y + 0.45 * lambda * D.y + b * Dp.y},
                     {O.x + lambda * D.x, O.y + lambda * D.y});
    path.quadCurveTo({O.x + 0.45 * lambda * D.x - m * b * Dp.x, O.y + 0.45 * lambda * D.y - m * b * Dp.y}, O);
}

Outline outline(const Art::FishBody& b) {
    const Art::Fish& f = b.fish;
    const double L = f.length, w = f.width, phi = b.phase, twoPi = Art::FishBody::twoPi;
    Outline o;

    // Upper edge for u = 0 … 0.8 in 41 samples (k = 40 gives u = 0.8), then the lower edge back
    // from 0.8 to 0, so the body is one closed loop; the tail covers the rest of the length.
    for (int k = 0; k <= 40; ++k) {
        const double u = 0.02 * k;
        const cg::Point p = b.at(u, b.half(u));
        if (k == 0) o.body.moveTo(p);
        else o.body.lineTo(p);
    }
    for (int k = 40; k >= 0; --k) {
        const double u = 0.02 * k;
        o.body.lineTo(b.at(u, -b.half(u)));
    }
    o.body.closeSubpath();

    // The tail gets a straight frame from spine(0.79) to spine(1): e is the unit direction along
    // it, q is across it and l is its length. The 0.0001 floor keeps the division finite if the
    // two points coincide.
    const cg::Point R = b.spine(0.79);
    const cg::Point v = sub(b.spine(1), R);
    const double l = std::max(std::hypot(v.x, v.y), 0.0001);
    const cg::Point e{v.x / l, v.y / l};
    const cg::Point q = perp(e);

    if (f.koi) {
        // Forked tail: pt places a point at a fraction of l along e and of c across it. The tips
        // reach 1.08 l at ±c and the notch between them sits at 0.72 l on the axis.
        const double c = 0.95 * w;
        auto pt = [&](double along, double across) {
            return cg::Point{R.x + along * l * e.x + across * c * q.x, R.y + along * l * e.y + across * c * q.y};
        };
        o.tail.moveTo(b.at(0.76, -b.half(0.76)));
        o.tail.quadCurveTo(pt(0.4, 1.1), pt(1.08, 1));
        o.tail.quadCurveTo(pt(1.02, 0.3), pt(0.72, 0));
        o.tail.quadCurveTo(pt(1.02, -0.3), pt(1.08, -1));
        o.tail.quadCurveTo(pt(0.4, -1.1), b.at(0.76, b.half(0.76)));
        o.tail.closeSubpath();
    } else {
        // Three-pointed tail: upper tip at full length and s across, notch at 0.62 l, lower tip
        // scaled by g. For a shark with w = 10, s = 2.8 and the lower tip lands at 0.7 l and 1.96
        // across, so the lower lobe is shorter.
        const double s = f.shark ? 0.28 * w : 0.42 * w;
        const double g = f.shark ? 0.7 : 1;
        o.tail.moveTo(b.at(0.77, b.half(0.77)));
        o.tail.lineTo({R.x + l * e.x + s * q.x, R.y + l * e.y + s * q.y});
        o.tail.lineTo({R.x + 0.62 * l * e.x, R.y + 0.62 * l * e.y});
        o.tail.lineTo({R.x + g * l * e.x - g * s * q.x, R.y + g * l * e.y - g * s * q.y});
        o.tail.lineTo(b.at(0.77, -b.half(0.77)));
        o.tail.closeSubpath();
    }

    for (double J : {1.0, -1.0}) {
        if (f.shark) {
            // Shark pectoral fin, rooted at u = 0.24: it runs 0.25 L out along D and returns to
            // the body at u = 0.36, giving a closed fin with a wide base.
            const cg::Point B = b.at(0.24, 0.9 * J * b.half(0.24));
            const cg::Point D = finDirection(b, 1.12, J, 0.27), Dp = perp(D);
            const cg::Point tip = add(B, mul(0.25 * L, D));
            o.fins.moveTo(B);
            o.fins.quadCurveTo(sub(add(B, mul(0.12 * L, D)), mul(0.035 * L * J, Dp)), tip);
            o.fins.quadCurveTo(add(add(B, mul(0.13 * L, D)), mul(0.035 * L * J, Dp)),
                               b.at(0.36, 0.85 * J * b.half(0.36)));
            o.fins.closeSubpath();
            // The fin's outer part from 0.19 L on goes into dark rather than fins, so the tip
            // takes its own colour.
            o.dark.moveTo(add(B, mul(0.19 * L, D)));
            o.dark.lineTo(tip);
            o.dark.lineTo(add(add(B, mul(0.18 * L, D)), mul(0.03 * L * J, Dp)));
            o.dark.closeSubpath();
            lobe(o.fins, b.at(0.6, 0.85 * J * b.half(0.6)), finDirection(b, 0.8, J, 0.6), 0.08 * L, 0.03 * L, 0.35);
        } else if (f.koi) {
            // The fin angles swing with the phase. The ±0.25 J shift puts the two sides half a
            // cycle apart, so one fin opens while the other closes; t1 stays between 0.65 and 1.25
            // rad and t2 between 0.6 and 0.9.
            const double t1 = 0.95 + 0.3 * std::sin(twoPi * (phi + 0.25 * J));
            const double t2 = 0.75 + 0.15 * std::sin(twoPi * (phi + 0.25 * J + 0.3));
            lobe(o.fins, b.at(0.21, 0.8 * J * b.half(0.21)), finDirection(b, t1, J, 0.22), 0.17 * L,
                 0.085 * L * J, 0.8);
            lobe(o.fins, b.at(0.5, 0.75 * J * b.half(0.5)), finDirection(b, t2, J, 0.5), 0.08 * L,
                 0.035 * L * J, 0.7);
        } else {
            const double to = 0.7 + 0.3 * std::sin(twoPi * (phi + 0.25 * J));
            lobe(o.fins, b.at(0.2, 0.85 * J * b.half(0.2)), finDirection(b, to, J, 0.22), 0.15 * L, 0.075 * L,
                 0.35);
        }
    }
    if (f.shark) lobe(o.dark, {R.x + 0.75 * l * e.x, R.y + 0.75 * l * e.y}, e, 0.3 * l, 0.12 * w, 0.35);
    return o;
}

// The polyline through S(u) or P(u, k·half(u)) for u = from + 0.02·j, j = 0 … count − 1.
cg::Path polyline(const Art::FishBody& b, double from, int count, double k) {
    // A k of 0 follows the spine itself; any other k follows a line at that fraction of the
    // half-width. Starting at 0 with count = 41, the points reach u = 0.8, where the body ends.
    cg::Path path;
    for (int j = 0; j < count; ++j) {
        const double u = from + 0.02 * j;
        const cg::Point p = k == 0 ? b.spine(u) : b.at(u, k * b.half(u));
        if (j == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    return path;
}

}  // namespace

cg::Size Art::fishCanvas(const Fish& f) {
    // The canvas holds the body length plus margins, and vertically the widest reach of width and
    // wave. For L = 100, w = 10, amp = 0.1 and no shark it is 116 by 2 · (22 + 10 + 5) = 74.
    const double k = f.shark ? 3.4 : 2.2;
    return {1.06 * f.length + 10, 2 * (f.width * k + f.length * f.amp + 5)};
}

Art::FishFrames Art::fishFrames(const Fish& fish, int64_t n) {
    const cg::Size canvas = fishCanvas(fish);
    const double W = canvas.width, H = canvas.height;
    FishFrames out;
    out.size = W;
    // Poses 0 … n − 1, then their shadows, all drawn at once.
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Indices below count draw the poses and the rest draw shadows. Because i % count repeats the
    // pose phases, for n = 4 index 5 is the shadow at phase 1/4.
    std::vector<cg::ImageRef> drawn = offscreenEach(2 * count, [&](Art& worker, std::size_t i) {
        const bool shadow = i >= count;
        const double phase = static_cast<double>(i % count) / static_cast<double>(n);
        return worker.offscreen(W, H, [&] { worker.fishPose(fish, phase, W, H, shadow); });
    });
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i]) (i >= count ? out.shade : out.frames).push_back(std::move(drawn[i]));
    return out;
}

void Art::fishPose(const Fish& f, double phase, double W, double H, bool shadow) {
    const FishBody b{f, W, H, phase};
    const Outline o = outline(b);
    const double w = f.width, L = f.length;
    cg::Context& c = *ctx;

    if (shadow) {
        // The shadow is set before the layer opens, so it applies to the layer as a whole; the
        // union of fins, tail and body is filled once with the winding rule, so where they overlap
        // the tint is not laid twice.
        c.setShadow({0, 0}, std::max(0.55 * w, 1.5), cg::Color::rgb(0x00131F, s.night ? 0.25 : 0.45));
        {
            cg::TransparencyLayer layer(c);
            cg::Path all;
            all.addPath(o.fins);
            all.addPath(o.tail);
            all.addPath(o.body);
            c.setFillColor(cg::Color::rgb(0x00131F, s.night ? 0.2 : 0.38));
            c.fill(all, cg::FillRule::winding);
        }
        return;
    }

    cg::TransparencyLayer layer(c);
    c.setFillColor(f.shark ? cg::Color::rgb(f.back, 0.95) : cg::Color::rgb(f.fin, 0.55));
    // Fins and tail are filled first and the body last, so the body covers their roots.
    c.fill(o.fins);
    c.setFillColor(f.shark ? cg::Color::rgb(f.back, 0.95) : cg::Color::rgb(f.fin, 0.7));
    c.fill(o.tail);
    c.setFillColor(cg::Color::rgb(0x15191C, 0.85));
    c.fill(o.dark);
    c.setFillColor(cg::Color::rgb(f.flank));
    c.fill(o.body);

    {
        cg::SavedState saved(c);
        c.clip(o.body);
        const cg::Path spine = polyline(b, 0, 41, 0);
        c.setLineCap(cg::LineCap::round);
        // Three strokes of the same spine, each narrower and more opaque than the last, build a
        // soft dark stripe along the back.
        for (const auto& [alpha, width] : {std::pair{0.3, 1.5}, std::pair{0.45, 1.05}, std::pair{0.7, 0.6}}) {
            c.setStrokeColor(cg::Color::rgb(f.back, alpha));
            c.setLineWidth(width * w);
            c.stroke(spine);
        }

        RNG marking(fishMarkSeed(f.length));
        fishMarks(f, b, marking);

        if (f.shark) {
            cg::Path ridge;
            // Shark ridge: a closed band from u = 0.33 to 0.45 at ±0.16 of the half-width, with a
            // dark spot at u = 0.465 near its end.
            for (int k = 0; k <= 6; ++k) {
                const double u = 0.33 + 0.02 * k;
                const cg::Point p = b.at(u, 0.16 * b.half(u));
                if (k == 0) ridge.moveTo(p);
                else ridge.lineTo(p);
            }
            for (int k = 0; k <= 6; ++k) {
                const double u = 0.47 - 0.02 * k;
                ridge.lineTo(b.at(u, -0.16 * b.half(u)));
            }
            ridge.closeSubpath();
            c.setFillColor(cg::Color::rgb(0x4C5A61));
            c.fill(ridge);
            c.setFillColor(cg::Color::rgb(0x15191C, 0.85));
            c.fillEllipse(disc(b.spine(0.465), 0.13 * w));
        } else {
            c.setStrokeColor(cg::Color::black(0.3));
            c.setLineWidth(0.16 * w);
            c.stroke(polyline(b, 0.18, 23, 0));
        }
        c.setStrokeColor(cg::Color::white(0.22));
        c.setLineWidth(0.22 * w);
        c.stroke(polyline(b, 0.06, 27, 0.58));
    }

    c.setStrokeColor(cg::Color::black(0.22));
    c.setLineWidth(0.35);
    c.stroke(o.body);

    // Eyes: a shark's sit further back and are smaller; a koi's sit closer to the spine.
    const double ue = f.shark ? 0.1 : (f.koi ? 0.085 : 0.075);
    const double r = f.shark ? 0.08 * w : (f.koi ? 0.11 * w : 0.15 * w);
    const double a = f.koi ? 0.72 : 0.8;
    for (double J : {1.0, -1.0}) {
        if (f.koi) {
            // Koi only: one curve per side runs from near the snout out past the body edge, ending
            // at 1.25 half-widths and pulled 0.02 L back along the tangent.
            shape(f.back, 0.7, 0.45, [&](cg::Path& path) {
                const cg::Point t = b.tangent(0.06);
                path.moveTo(b.at(0.02, 0.45 * J * b.half(0.02)));
                path.quadCurveTo(b.at(0, 1.1 * J * b.half(0)), sub(b.at(0.06, 1.25 * J * b.half(0.06)), mul(0.02 * L, t)));
            });
        }
        // The eye centre sits at ue along the body and at a of the half-width to each side; the
        // white highlight is a disc of 0.35 r, offset by 0.3 r in x and in y.
        const cg::Point M = b.at(ue, J * a * b.half(ue));
        c.setFillColor(cg::Color::rgb(0x0B0B0D));
        c.fillEllipse(disc(M, r));
        c.setFillColor(cg::Color::white(0.7));
        c.fillEllipse(disc({M.x + 0.3 * r, M.y + 0.3 * r}, 0.35 * r));
    }

    if (s.night) {
        // Inside the layer only the fish's own pixels darken.
        c.setBlendMode(cg::BlendMode::sourceAtop);
        c.setFillColor(cg::Color::rgb(0x04152A, 0.5));
        c.fill(cg::Rect(0, 0, W, H));
        c.setBlendMode(cg::BlendMode::normal);
    }
}

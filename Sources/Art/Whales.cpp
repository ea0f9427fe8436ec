// Whales and dolphins seen from above, head toward +x: the archipelago's whale and surfacing dolphin,
// and the sea's swimming dolphin with its shadow pose and night glow.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Art/Art.h"
#include "Graphics/Context.h"
#include "Graphics/StateGuard.h"

namespace {

// Draws a whale, a surfacing dolphin and a swimming dolphin into the current context, each seen
// from above with the head toward +x. Phase counts cycles: its angle is 2π·phase, and it drives
// fin sweep, fluke size and dive depth. bodyOutline turns a half-width profile into a polygon
// mirrored about the centreline. Each drawer fills its parts inside one transparency layer so that
// overlaps do not add alpha, then clips to the body to stroke spine shading. dolphin uses fixed
// coordinates instead of a length, and has a shadow-only mode and a night pass.
constexpr double kPi = std::numbers::pi;

// The closed body polygon: the +y side from the nose to the tail, then the -y side back. Body
// coordinate u runs 0, 0.02, … over `count` values; `half` is the half-width profile.
template <typename Half>
cg::Path bodyOutline(double x0, double cy, double length, int count, Half half) {
    cg::Path p;
    for (int k = 0; k < count; ++k) {
        // u steps by 0.02, so count 41 reaches u = 0.8 and count 44 reaches u = 0.86. The nose
        // sits at x0, and x decreases along the body.
        const double u = 0.02 * k;
        const cg::Point q{x0 - length * u, cy + half(u)};
        if (k == 0)
            p.moveTo(q);
        else
            p.lineTo(q);
    }
    // The return pass uses the same u values in reverse with −half, so the outline is symmetric
    // about cy.
    for (int k = count - 1; k >= 0; --k) {
        const double u = 0.02 * k;
        p.lineTo({x0 - length * u, cy - half(u)});
    }
    p.closeSubpath();
    return p;
}

// Sets the fill colour and leaves it set on the context.
void fill(cg::Context& c, const cg::Path& path, uint32_t color, double alpha) {
    c.setFillColor(cg::Color::rgb(color, alpha));
    c.fill(path);
}

// Sets stroke colour, width, round cap and round join. All of these stay set after the call.
void strokeRound(cg::Context& c, const cg::Path& path, uint32_t color, double alpha, double width) {
    c.setStrokeColor(cg::Color::rgb(color, alpha));
    c.setLineWidth(width);
    c.setLineCap(cg::LineCap::round);
    c.setLineJoin(cg::LineJoin::round);
    c.stroke(path);
}

// The swimming dolphin's along-body position and half-thickness.
double dolphinX(double u, double l) { return 54 - 44 * (u < 0.6 ? u : 0.6 + l * (u - 0.6)); }

// A linear nose for u < 0.06, then a sin^0.6 profile peaking at 4.4 at u = 0.46, floored at 0.7.
// At u = 0.06 the nose gives 1.18 and the profile gives about 1.17, so the two pieces nearly meet.
double dolphinHalf(double u) {
    if (u < 0.06) return 0.7 + 8 * u;
    return std::max(0.7, 4.4 * std::pow(std::sin(kPi * std::min((u - 0.03) / 0.86, 1.0)), 0.6));
}

}  // namespace

void Art::whale(double phase, double length, double w, double h) {
    cg::Context& c = *ctx;
    const double L = length;
    const double a = 2 * kPi * phase;
    const double cy = h / 2;
    // Placing the nose at (w + L)/2 centres the span of roughly L, from the nose to the fluke
    // tips, in the w-wide box.
    const double x0 = (w + L) / 2;
    // Peaks at 0.1L, and its floor of 0.018L is reached at u = 0.8. The flukes start at ±0.018L,
    // so they join the tail without a step.
    auto half = [L](double u) { return L * std::max(0.1 * std::sin(kPi * std::pow(std::min(u / 0.8, 1.0), 0.62)), 0.018); };
    const cg::Path body = bodyOutline(x0, cy, L, 41, half);

    cg::Path flukes;
    {
        const double g = x0 - 0.79 * L;
        // The fluke length swings between 0.1L and 0.2L with cos(a).
        const double t = L * (0.15 + 0.05 * std::cos(a));
        const double s = 0.17 * L;
        flukes.moveTo({g, cy + 0.018 * L});
        flukes.quadCurveTo({g - 0.2 * t, cy + 0.9 * s}, {g - t, cy + s});
        flukes.quadCurveTo({g - 0.68 * t, cy + 0.45 * s}, {g - 0.72 * t, cy});
        flukes.lineTo({g - 0.72 * t, cy});
        flukes.quadCurveTo({g - 0.2 * t, cy - 0.9 * s}, {g - t, cy - s});
        flukes.quadCurveTo({g - 0.68 * t, cy - 0.45 * s}, {g - 0.72 * t, cy});
        flukes.lineTo({g, cy - 0.018 * L});
        flukes.closeSubpath();
    }

    cg::Path flippers;
    {
        const double D = x0 - 0.27 * L;
        // Flipper roots sit at 80% of the body's half-width at u = 0.27. Beta sweeps about 1 rad ±
        // 0.12 with sin(a). upper and lower mirror each other in y.
        const double e = 0.8 * half(0.27);
        const double beta = 1 + 0.12 * std::sin(a);
        const double cb = std::cos(beta), sb = std::sin(beta);
        auto upper = [&](double p, double q) {
            return cg::Point{D - p * cb - q * sb, cy + e + p * sb - q * cb};
        };
        auto lower = [&](double p, double q) {
            return cg::Point{D - p * cb + q * sb, cy - e - p * sb - q * cb};
        };
        flippers.moveTo({D, cy + e});
        flippers.quadCurveTo(upper(0.14 * L, 0.05 * L), upper(0.3 * L, 0));
        flippers.quadCurveTo(upper(0.16 * L, -0.03 * L), {D, cy + e});
        flippers.moveTo({D, cy - e});
        flippers.quadCurveTo(lower(0.14 * L, 0.05 * L), lower(0.3 * L, 0));
        flippers.quadCurveTo(lower(0.16 * L, -0.03 * L), {D, cy - e});
    }

    // Drawn as one layer at 0.72 so the parts do not show through each other, with a dark-blue halo.
    c.setAlpha(0.72);
    c.setShadow({0, 0}, 0.06 * L, cg::Color::rgb(0x123447, 0.7));
    cg::TransparencyLayer layer(c);
    // The body is filled last, so it covers the flipper and fluke roots.
    fill(c, flippers, 0xa9bcc4, 1);
    fill(c, flukes, 0x2b3b47, 1);
    fill(c, body, 0x3c4d59, 1);
    cg::SavedState saved(c);
    // Clipping to the body keeps the 0.08L-wide spine stroke inside the outline. The saved state
    // is restored before the layer closes at the end of the function.
    c.clip(body);
    cg::Path spine;
    spine.moveTo({x0 - 0.03 * L, cy});
    spine.lineTo({x0 - 0.8 * L, cy});
    strokeRound(c, spine, 0x22313b, 0.6, 0.08 * L);
}

void Art::surfacingDolphin(double phase, double length, double w, double h) {
    cg::Context& c = *ctx;
    const double L = length;
    const double a = 2 * kPi * phase;
    // Also drives fin width through sin(a), while N drives opacity and blur.
    const double N = 0.5 + 0.5 * std::cos(a);  // 1 at the surface, 0 deepest
    const double cy = h / 2;
    const double x0 = (w + L) / 2;
    auto half = [L](double u) { return L * std::max(0.13 * std::sin(kPi * std::pow(std::min(u / 0.86, 1.0), 0.6)), 0.015); };

    cg::Path path = bodyOutline(x0, cy, L, 44, half);
    {
        const double v = x0 - 0.85 * L;
        const double wr = L * (0.12 + 0.03 * std::sin(a));
        const double s = 0.17 * L;
        // One fluke lobe is drawn for each sign of m, mirrored about cy, each as its own subpath
        // of the same path.
        for (double m : {1.0, -1.0}) {
            path.moveTo({v, cy});
            path.quadCurveTo({v - 0.1 * wr, cy + m * (0.8 * s)}, {v - wr, cy + m * s});
            path.quadCurveTo({v - 0.65 * wr, cy + m * (0.4 * s)}, {v - 0.75 * wr, cy});
            path.closeSubpath();
        }
        const double G = x0 - 0.3 * L;
        const double e = 0.8 * half(0.3);
        for (double m : {1.0, -1.0}) {
            const double root = cy + m * e;
            path.moveTo({G, root});
            path.quadCurveTo({G - 0.02 * L, root + m * (0.1 * L)}, {G - 0.13 * L, root + m * (0.12 * L)});
            path.quadCurveTo({G - 0.1 * L, root + m * (0.04 * L)}, {G - 0.12 * L, root});
            path.closeSubpath();
        }
    }

    // Fades and blurs into the deep as it dives.
    c.setAlpha(0.35 + 0.6 * N);
    c.setShadow({0, 0}, 0.12 * L * (1 - N), cg::Color::rgb(0x123447, 0.6 * (1 - N)));
    {
        cg::TransparencyLayer layer(c);
        fill(c, path, 0x6c808a, 1);
        cg::SavedState saved(c);
        c.clip(path);
        cg::Path back;
        back.moveTo({x0 - 0.12 * L, cy});
        back.lineTo({x0 - 0.86 * L, cy});
        strokeRound(c, back, 0x3e4f58, 0.85, 0.09 * L);
        const double k = half(0.28);
        c.setFillColor(cg::Color::rgb(0xc8d4d8, 0.45));
        const cg::Point patch{x0 - 0.28 * L, cy + 0.5 * k};  // on the +y flank only
        c.fillEllipse(cg::Rect(patch.x - 0.24 * L / 2, patch.y - 0.6 * k / 2, 0.24 * L, 0.6 * k));
    }
    // Runs after the layer has closed, so the blow below is drawn at full alpha and without a
    // shadow.
    c.setAlpha(1);
    c.clearShadow();

    // The blow, just behind the head, only near the surface.
    if (N >= 0.75) {
        const double b = 4 * (N - 0.75);
        // At N = 0.75 exactly, b = 0 and the gradient would have radius 0, so that case is
        // skipped.
        if (b > 0) {
            const double a0 = 0.7 * b;
            const cg::Gradient g({cg::Color::white(a0), cg::Color::white(0.85 * a0), cg::Color::white(0)},
                                 {0, 0.55, 1});
            cg::SavedState saved(c);
            c.translateBy(x0 - 0.24 * L, cy);
            // b cancels, leaving a y scale of 1.6/1.8. For example, b = 1 gives an ellipse 1.8
            // wide and 1.6 tall.
            c.scaleBy(1, (1.6 * b) / (1.8 * b));
            c.drawRadialGradient(g, {0, 0}, 0, {0, 0}, 1.8 * b);
        }
    }
}

void Art::dolphin(double phase, bool shadow) {
    cg::Context& c = *ctx;
    // Shifts the drawing by 3 in x and y, so that the rect (-3, -3, 64, 30) filled at night starts
    // at the context's origin.
    c.translateBy(3, 3);
    const double hb = std::sin(2 * kPi * phase);
    // l is 1 at phases 0 and 0.5 and 0.9 at the quarter phases, shortening the tail section behind
    // u = 0.6.
    const double l = 1 - 0.1 * hb * hb;

    cg::Path body;
    for (int k = 0; k <= 44; ++k) {
        const double u = 0.02 * k;
        const cg::Point q{dolphinX(u, l), 12 + dolphinHalf(u)};
        if (k == 0)
            body.moveTo(q);
        else
            body.lineTo(q);
    }
    for (int k = 44; k >= 0; --k) {
        const double u = 0.02 * k;
        body.lineTo({dolphinX(u, l), 12 - dolphinHalf(u)});
    }
    body.closeSubpath();

    cg::Path fins;
    {
        // The tail stock sits at u = 0.87 under the current tail scale l. The fluke spread runs
        // from 1.65 to 5.5 with the phase.
        const double m = 54 - 44 * (0.6 + 0.27 * l);                      // tail stock
        const double o = 5.5 * (0.3 + 0.7 * std::fabs(std::cos(kPi * phase)));  // fluke spread
        // Equals dolphinX(0.24, l), which is independent of l because 0.24 < 0.6, so the pectoral
        // fins stay fixed.
        const double f = 43.44;
        fins.moveTo({m + 1, 12.6});
        fins.quadCurveTo({m - 1, 18}, {m - o - 1.5, 19.5});
        fins.quadCurveTo({m - 0.6 * o, 15}, {m - 0.75 * o, 12});
        fins.closeSubpath();
        fins.moveTo({f, 15.6});
        fins.quadCurveTo({f - 1, 19}, {f - 5.8, 19.8});
        fins.quadCurveTo({f - 4.2, 17.5}, {f - 3.2, 15.2});
        fins.closeSubpath();
        fins.moveTo({m + 1, 11.4});
        fins.quadCurveTo({m - 1, 6}, {m - o - 1.5, 4.5});
        fins.quadCurveTo({m - 0.6 * o, 9}, {m - 0.75 * o, 12});
        fins.closeSubpath();
        fins.moveTo({f, 8.4});
        fins.quadCurveTo({f - 1, 5}, {f - 5.8, 4.2});
        fins.quadCurveTo({f - 4.2, 6.5}, {f - 3.2, 8.8});
        fins.closeSubpath();
    }
    // whole combines fins and body for the shadow pose and the night glow.
    cg::Path whole = fins;
    whole.addPath(body);

    // The shadow pose is one translucent dark fill of the whole outline, blurred, and then the
    // function returns.
    if (shadow) {
        c.setShadow({0, 0}, 2.5, cg::Color::rgb(0x00131f, 0.4));
        {
            cg::TransparencyLayer layer(c);
            fill(c, whole, 0x00131f, 0.34);
        }
        return;
    }

    cg::TransparencyLayer layer(c);
    fill(c, fins, 0x46545e, 1);
    fill(c, body, 0x8e9da5, 1);

    {
        cg::SavedState saved(c);
        c.clip(body);
        cg::Path spine;
        // The spine runs from u = 0.05 to u = 0.87. It is stroked three times, narrower and more
        // opaque each time, to build a soft dark ridge.
        for (int k = 0; k < 42; ++k) {
            const cg::Point q{dolphinX(0.05 + 0.02 * k, l), 12};
            if (k == 0)
                spine.moveTo(q);
            else
                spine.lineTo(q);
        }
        c.setLineCap(cg::LineCap::round);
        const double widths[3] = {6.4, 4.4, 2.4};
        const double alphas[3] = {0.35, 0.55, 0.8};
        for (int i = 0; i < 3; ++i) {
            c.setStrokeColor(cg::Color::rgb(0x46545e, alphas[i]));
            c.setLineWidth(widths[i]);
            c.stroke(spine);
        }
        cg::Path sheen;
        // The sheen runs from u = 0.08 to 0.54, at 55% of the half-width on the +y flank only.
        for (int k = 0; k < 24; ++k) {
            const double u = 0.08 + 0.02 * k;
            const cg::Point q{dolphinX(u, l), 12 + 0.55 * dolphinHalf(u)};
            if (k == 0)
                sheen.moveTo(q);
            else
                sheen.lineTo(q);
        }
        strokeRound(c, sheen, 0xffffff, 0.25, 0.9);
    }

    cg::Path crease;
    crease.moveTo({50.92, 13.2});
    crease.quadCurveTo({52.24, 12}, {50.92, 10.8});
    strokeRound(c, crease, 0x2a3238, 0.6, 0.4);

    cg::Path dorsal;
    dorsal.moveTo({36.4, 12.5});
    dorsal.quadCurveTo({32, 12.7}, {27.6, 12});
    dorsal.quadCurveTo({32, 11.6}, {36.4, 11.5});
    dorsal.closeSubpath();
    fill(c, dorsal, 0x2e383f, 1);

    c.setFillColor(cg::Color::rgb(0x1a2024));
    c.fillEllipse(cg::Rect(47.83, 11.65, 0.9, 0.7));
    c.setFillColor(cg::Color::rgb(0x101417));
    c.fillEllipse(cg::Rect(49.2, 13.5, 0.8, 0.8));
    c.fillEllipse(cg::Rect(49.2, 9.7, 0.8, 0.8));

    c.setStrokeColor(cg::Color::black(0.2));
    c.setLineWidth(0.35);
    c.stroke(body);

    if (s.night) {
        // Darken only what is drawn, then put a pale glow behind the dolphin.
        c.setBlendMode(cg::BlendMode::sourceAtop);
        // sourceAtop paints only where pixels already exist, so the rect darkens the dolphin and
        // not the transparent area around it.
        c.setFillColor(cg::Color::rgb(0x04152a, 0.55));
        c.fill(cg::Rect(-3, -3, 64, 30));
        // destinationOver puts the glowing fill behind what is already drawn.
        c.setBlendMode(cg::BlendMode::destinationOver);
        c.setShadow({0, 0}, 6, cg::Color::rgb(0x7fffe0));
        fill(c, whole, 0x9fffea, 0.85);
        c.setBlendMode(cg::BlendMode::normal);
    }
}

// The giant ape of the island scene: one pose painter (side and front views with inverse-kinematic
// limbs and fur shading) and the sprite that walks its beat, rears, beats its chest and walks back.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "Art/Art.h"
#include "Graphics/Context.h"
#include "Graphics/StateGuard.h"

namespace {

constexpr double pi = std::numbers::pi;

// Canvas of every frame and the feet point inside it.
constexpr double canvasW = 69.6;
constexpr double canvasH = 74.4;
// The point, in canvas units, where the feet stand. kongPose moves the origin here, and kong turns
// it into the sprite's anchor as fractions of the canvas.
constexpr cg::Point feet{33.6, 9.6};
// kongPose negates this in x for mirrored poses, so one figure serves both headings.
constexpr double figureScale = 1.2;
constexpr double cycle = 17.4;  // points covered by one walk cycle

// The colours of one lighting; ape() picks dayInk or nightInk from the scene's night flag. Each
// furred part gets a gradient from fur to dark; far limbs get far alone.
struct ApeInk {
    uint32_t fur;       // light end of the fur gradient
    uint32_t dark;      // dark end; hands and feet
    uint32_t far;       // far limbs, flat
    // The colour of the rim-light crescent. rimAlpha is its opacity on the torso and skull, and
    // limbs and the front head use 0.7 of it.
    uint32_t rim;
    double rimAlpha;
    uint32_t saddle;
    uint32_t face;      // face and ears
    uint32_t brow;
    uint32_t chest;     // chest plates, at alpha 0.9
    uint32_t eye;
};
constexpr ApeInk dayInk{0x443f3a, 0x161312, 0x0e0c0b, 0x9a9086, 0.3, 0xa09a92, 0x100e0e, 0x3e3935, 0x2a2523, 0x8a5422};
constexpr ApeInk nightInk{0x34415c, 0x0a0c12, 0x06070b, 0xa9bee6, 0.6, 0x6a7690, 0x07080b, 0x232a38, 0x141822, 0xf0b860};

constexpr uint32_t mouthColor = 0x6a1814;
constexpr uint32_t teethColor = 0xede6d6;

// Eases 0..1 with zero slope at both ends: 0.25 maps to 0.15625 and 0.5 to 0.5. It does not clamp,
// so callers keep t within 0..1.
double smoothstep(double t) { return t * t * (3 - 2 * t); }

cg::Point mid(cg::Point a, cg::Point b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

cg::Rect around(cg::Point c, double w, double h) { return {c.x - w / 2, c.y - h / 2, w, h}; }

// The two segments of a limb, each a round-capped outline, as one path.
cg::Path limbPath(cg::Point root, cg::Point end, double upper, double lower, double side, double wUpper,
                  double wLower) {
    // Finds the knee or elbow. side chooses which side of the root-to-end line it bends toward, so
    // 1 and -1 give opposite bends between the same ends.
    const cg::Point joint = Art::apeJoint(root, end, upper, lower, side);
    cg::Path path;
    path.addCapsule(root, joint, wUpper / 2);
    path.addCapsule(joint, end, wLower / 2);
    return path;
}

// Paints the figure of one pose into the painter's current context.
struct Figure {
    Art& art;
    cg::Context& g;
    ApeInk ink;
    // fur and castShadow multiply their x offsets by this. After kongPose's negative x scale, the
    // light then still falls from the same screen side.
    double dir;  // -1 for poses shown mirrored

    void fill(const cg::Path& path, uint32_t color, double alpha = 1) {
        g.setFillColor(cg::Color::rgb(color, alpha));
        g.fill(path);
    }
    void ellipse(const cg::Rect& r, uint32_t color, double alpha = 1) {
        art.shape(color, alpha, 0, [&](cg::Path& p) { p.addEllipse(r); });
    }

    // Radial fur gradient lit from the upper left, then a thin rim-light crescent on the lit edge. Each
    // step keeps its clip, offset and blend mode to itself.
    void fur(const cg::Path& path, cg::Point c, double k, double rimAlpha) {
        {
            // The clip keeps the gradient inside the path. Its inner circle is offset from c by
            // 0.4k across (mirrored with dir) and 0.45k up, and it spreads to radius 1.25k around
            // c, so k should roughly match the part's size.
            cg::SavedState saved(g);
            g.clip(path);
            const cg::Gradient grad({cg::Color::rgb(ink.fur), cg::Color::rgb(ink.dark)}, {0, 1});
            g.drawRadialGradient(grad, {c.x + -0.4 * k * dir, c.y + 0.45 * k}, 0, c, 1.25 * k, {false, true});
        }

        cg::SavedState saved(g);
        g.clip(path);
        g.setAlpha(rimAlpha);
        // The rim is built in its own layer. The whole path is filled in the rim colour, then a
        // copy shifted by (0.8·dir, -0.8) is erased with destination-out, leaving only a crescent
        // along the lit edge. The erase stays inside the layer and never touches what is painted
        // under the part.
        cg::TransparencyLayer layer(g);
        g.setFillColor(cg::Color::rgb(ink.rim));
        g.fill(path);
        g.setBlendMode(cg::BlendMode::destinationOut);
        g.translateBy(0.8 * dir, -0.8);
        g.setFillColor(cg::Color::black());
        g.fill(path);
    }

    // A limb drawn over the torso darkens it first, offset away from the light.
    void castShadow(const cg::Path& limb, const cg::Path& torso) {
        // This must run before the limb's own fur. The shifted limb is filled in 55% black,
        // clipped to the torso, and the limb painted afterwards covers all of it but the offset
        // edge.
        cg::SavedState saved(g);
        g.clip(torso);
        g.translateBy(dir, -1);
        fill(limb, 0x000000, 0.55);
    }

    void side(double step, double rear);
    void sideHead(cg::Point centre, double angle);
    void front(double pound, double roar);
};

void Figure::side(double step, double rear) {
    // apeStance supplies every joint, so side() only draws. th is the spine angle in radians, from
    // 0.47 when walking to 1.38 when fully reared.
    const Art::ApeStance st = Art::apeStance(step, rear);
    const double th = st.spine;
    // Offsets along and across the spine, from the hip.
    const cg::Transform spine = cg::Transform::translation(st.hip.x, st.hip.y).rotatedBy(th);
    auto along = [&](double a, double c) { return spine.apply(cg::Point{a, c}); };

    // Far leg and foot, flat.
    {
        // The far limbs are painted first, flat in ink.far with no fur or shadow, so the torso
        // drawn next covers their roots.
        const cg::Point root{st.hip.x + 1.5, st.hip.y + 0.5};
        const cg::Point end{st.farFoot.x, st.farFoot.y + 1.8};
        fill(limbPath(root, end, 6.8, 7, 1, 7.4, 5.6), ink.far);
        ellipse(around({st.farFoot.x + 1.8, st.farFoot.y + 1.5}, 8, 3.6), ink.far);
    }
    // Far arm and hand, flat; elbows point back.
    {
        const cg::Point root{st.shoulder.x + 1.5, st.shoulder.y - 1.5};
        const cg::Point end{st.farHand.x, st.farHand.y + 2.4};
        // Arms bend with side -1 and legs with side 1, which puts elbows and knees on opposite
        // sides of their limbs.
        fill(limbPath(root, end, 10.6, 11, -1, 7.6, 7), ink.far);
        ellipse(around({st.farHand.x + 0.8, st.farHand.y + 2.2}, 7.2, 5.2), ink.far);
    }
    // Torso: five ellipses strung along the spine.
    cg::Path torso;
    {
        // Each lobe is {along, across, width, height} in the spine frame. They run from the hip at
        // 0 to 22, where apeStance places the shoulder.
        constexpr std::array<std::array<double, 4>, 5> lobes{{
            {0, 0, 15.2, 14.8},
            {7.26, -1.2, 18, 17.2},
            {14.52, -0.6, 19.6, 18.8},
            {22, 0, 18.8, 18},
            {18.92, 3, 16.4, 15.2},
        }};
        for (const auto& l : lobes) torso.addEllipse(around({l[0], l[1]}, l[2], l[3]), spine);
        fur(torso, along(12.1, 2), 13, ink.rimAlpha);
    }
    // Pale saddle on the back.
    {
        // The saddle is clipped to the torso and drawn in the spine frame at (6.6, 7), squashed to
        // 0.6 across. Its radius-10.5 gradient thus becomes an ellipse 21 long and 12.6 wide lying
        // along the back, fading from 0.9 opacity to none.
        cg::SavedState saved(g);
        g.clip(torso);
        const cg::Point c = along(6.6, 7);
        g.translateBy(c.x, c.y);
        g.rotateBy(th);
        g.scaleBy(1, 0.6);
        const cg::Gradient grad({cg::Color::rgb(ink.saddle, 0.9), cg::Color::rgb(ink.saddle, 0.5),
                                 cg::Color::rgb(ink.saddle, 0)},
                                {0, 0.5, 1});
        g.drawRadialGradient(grad, {0, 0}, 0, {0, 0}, 10.5);
    }
    // Near leg; knees point forward.
    {
        // The near leg roots exactly at the hip and is painted over the torso after shading it.
        const cg::Point root = st.hip;
        const cg::Point end{st.nearFoot.x, st.nearFoot.y + 2};
        const cg::Path leg = limbPath(root, end, 6.8, 7, 1, 8.4, 6.2);
        castShadow(leg, torso);
        fur(leg, mid(root, end), 5.796, 0.7 * ink.rimAlpha);
        ellipse(around({st.nearFoot.x + 2, st.nearFoot.y + 1.6}, 8.8, 4), ink.dark);
    }
    // The head comes after the near leg but before the near arm, so the near arm can overlap it.
    sideHead(st.head, st.nod);
    // Near arm with its knuckles.
    {
        const cg::Point root{st.shoulder.x - 0.5, st.shoulder.y - 1.5};
        const cg::Point end{st.nearHand.x, st.nearHand.y + 2.6};
        const cg::Path arm = limbPath(root, end, 10.6, 11, -1, 9.6, 7.6);
        castShadow(arm, torso);
        fur(arm, mid(root, end), 9.072, 0.7 * ink.rimAlpha);
        ellipse(around({st.nearHand.x + 0.9, st.nearHand.y + 2.4}, 8, 5.8), ink.dark);
        // This pale patch, 35% fur colour, sits 1 above the hand ellipse's centre.
        ellipse(around({st.nearHand.x + 0.2, st.nearHand.y + 3.4}, 4, 2), ink.fur, 0.35);
    }
}

void Figure::sideHead(cg::Point centre, double angle) {
    // Everything in sideHead is drawn in a frame centred on the head and turned by the nod. The
    // saved state undoes both on return.
    cg::SavedState saved(g);
    g.translateBy(centre.x, centre.y);
    g.rotateBy(angle);
    cg::Path skull;
    // The two overlapping ellipses form one skull path, so a single fur gradient and rim cover
    // both.
    skull.addEllipse({-5.6, -5.2, 11, 10.6});
    skull.addEllipse({-5.8, -1.4, 8.8, 9.2});
    fur(skull, {-0.6, 1}, 6, ink.rimAlpha);
    art.shape(ink.face, 1, 0, [](cg::Path& p) {
        p.moveTo({1.4, 4});
        p.quadCurveTo({4.6, 4.6}, {5.6, 2.4});
        p.quadCurveTo({6.2, 0.6}, {8, -1.4});
        p.quadCurveTo({8.4, -4.8}, {4.6, -5});
        p.quadCurveTo({1.6, -5}, {1, -2.6});
        p.closeSubpath();
    });
    art.shape(ink.brow, 1, 1.3, [](cg::Path& p) {
        p.moveTo({2, 3.6});
        p.quadCurveTo({4.6, 4.2}, {5.9, 2.2});
    });
    ellipse({3.8, 0.95, 1.2, 1.1}, ink.eye);
    ellipse({6.6, -1.4, 1, 0.8}, 0x000000, 0.8);
    art.shape(0x000000, 0.7, 0.4, [](cg::Path& p) {
        p.moveTo({4.2, -2.8});
        p.quadCurveTo({6, -3.3}, {7.6, -2.5});
    });
    ellipse({-1.7, -1.6, 2.6, 3.6}, ink.face);
}

void Figure::front(double pound, double roar) {
    // Legs come before the torso and cast nothing on it; knees bow outward.
    for (const double m : {-1.0, 1.0}) {
        const cg::Point hip{5 * m, 13.5};
        const cg::Point foot{6.5 * m, 2};
        const cg::Path leg = limbPath(hip, foot, 6.8, 7, m, 9.6, 6.4);
        fur(leg, {5.75 * m, 7.75}, 5.796, 0.7 * ink.rimAlpha);
        ellipse({8 * m - 4.2, -0.3, 8.4, 3.8}, ink.dark);
    }
    cg::Path torso;
    torso.addEllipse({-9.6, 8.8, 19.2, 12.4});
    torso.addEllipse({-11.6, 13.1, 23.2, 16.8});
    torso.addEllipse({-13, 22.5, 26, 16});
    torso.addEllipse({-10, 29.6, 20, 10.8});
    // Four ellipses stack from the hips at y 8.8 up to the shoulders. The arms later cast their
    // shadows onto this path.
    fur(torso, {0, 27}, 15, ink.rimAlpha);
    ellipse({-8.9, 26.3, 9.2, 7.4}, ink.chest, 0.9);
    ellipse({-0.3, 26.3, 9.2, 7.4}, ink.chest, 0.9);
    // Ears go under the head, so only their outer rims show.
    ellipse({-6.8, 38.4, 2.2, 3.2}, ink.face);
    ellipse({4.6, 38.4, 2.2, 3.2}, ink.face);
    cg::Path head;
    head.addEllipse({-5.8, 34.2, 11.6, 10.8});
    head.addEllipse({-4.3, 39.4, 8.6, 8.2});
    fur(head, {0, 40}, 6.5, 0.7 * ink.rimAlpha);
    ellipse({-4.2, 34.7, 8.4, 8.6}, ink.face);
    art.shape(ink.brow, 1, 1.3, [](cg::Path& p) {
        p.moveTo({-3.7, 41.2});
        p.quadCurveTo({0, 42.4}, {3.7, 41.2});
    });
    ellipse({-2.35, 39.85, 1.2, 1.1}, ink.eye);
    ellipse({1.15, 39.85, 1.2, 1.1}, ink.eye);
    ellipse({-1.4, 37.8, 0.9, 0.8}, 0x000000, 0.8);
    ellipse({0.5, 37.8, 0.9, 0.8}, 0x000000, 0.8);
    // Up to roar 0.05 the mouth is a closed line. Above that it opens with half-height h: at roar
    // 1, h = 2, so the ellipse spans y 34.3 to 38.3 and the teeth line at 37.3 falls inside it.
    if (roar <= 0.05) {
        art.shape(0x000000, 0.7, 0.4, [](cg::Path& p) {
            p.moveTo({-2, 36.9});
            p.quadCurveTo({0, 36.2}, {2, 36.9});
        });
    } else {
        const double h = 0.5 + 1.5 * roar;
        ellipse({-2.3, 36.3 - h, 4.6, 2 * h}, mouthColor);
        art.shape(teethColor, 1, 0.55, [](cg::Path& p) {
            p.moveTo({-1.4, 37.3});
            p.lineTo({1.4, 37.3});
        });
    }
    // Arms: one beats the chest while the other is flung out, by the sign of `pound`.
    for (const double m : {-1.0, 1.0}) {
        const cg::Point shoulder{12 * m, 32.5};
        // j is 0 for an arm flung out and 1 for a hand on the chest. With pound = 1, the m = -1
        // hand gets j = 1 and lands at (-2.6, 28), while the other gets j = 0 at (11.5, 35.5).
        // pound = -1 swaps them, and pound = 0 puts both at (±7.05, 31.75).
        const double j = 0.5 - 0.5 * pound * m;
        const cg::Point hand{m * (11.5 - 8.9 * j), 35.5 - 7.5 * j};
        const cg::Path arm = limbPath(shoulder, hand, 10.6, 11, m, 8.6, 7.6);
        castShadow(arm, torso);
        fur(arm, mid(shoulder, hand), 9.072, 0.7 * ink.rimAlpha);
        ellipse({hand.x - 3.7, hand.y - 3.2, 7.4, 6.4}, ink.dark);
        ellipse({hand.x - 2.5, hand.y - 0.1, 3.8, 2.2}, ink.fur, 0.4);
    }
}

// Frame count of a beat path: one walk cycle per 17.4 points, rounded half away from zero.
int64_t walkCycles(const std::vector<cg::Point>& beat) {
    // Sums the straight segments between consecutive points, so fewer than two points give a
    // length of 0.
    double length = 0;
    for (std::size_t i = 1; i < beat.size(); ++i)
        length += std::hypot(beat[i].x - beat[i - 1].x, beat[i].y - beat[i - 1].y);
    // For example, a beat 87 points long gives 87 / 17.4 = 5 cycles. The !(n > 0) test also maps
    // NaN to 0.
    const double n = std::round(length / cycle);
    // A path long enough to overflow the count is no beat; treat it as none rather than convert.
    if (!(n > 0) || n > 1e6) return 0;
    return static_cast<int64_t>(n);
}

}  // namespace

cg::Point Art::apeTread(double phase, double reach, double lift) {
    // g is the fractional part, so any phase, negative ones included, wraps into [0, 1).
    const double g = phase - std::floor(phase);
    // For the first 62% of the cycle the foot is planted at y 0 and slides linearly from +reach to
    // -reach.
    if (g < 0.62) return {reach * (1 - 2 * g / 0.62), 0};
    // The remaining 38% swings the foot back from -reach to +reach on a sine arch peaking at lift.
    // At g = 0.81, t = 0.5 and the foot is at (0, lift).
    const double t = (g - 0.62) / 0.38;
    return {reach * (2 * smoothstep(t) - 1), lift * std::sin(pi * t)};
}

cg::Point Art::apeJoint(cg::Point root, cg::Point end, double upper, double lower, double side) {
    const double dx = end.x - root.x, dy = end.y - root.y;
    const double dist = std::hypot(dx, dy);
    // Clamping keeps the division and square root defined. Ends beyond upper + lower leave the
    // limb almost straight, and coincident ends fold it completely.
    const double d = std::clamp(dist, 0.001, upper + lower - 0.01);
    // For root (0,0), end (10,0), upper 6.8 and lower 7: a = 4.862 and h = 4.754. side 1 then
    // gives the joint (4.862, 4.754), and side -1 gives (4.862, -4.754).
    const double a = (d * d + upper * upper - lower * lower) / (2 * d);
    const double h = std::sqrt(std::max(upper * upper - a * a, 0.0));
    // Coincident ends have no direction; any will do for a fully folded limb.
    const double ux = dist > 0 ? dx / dist : 1;
    const double uy = dist > 0 ? dy / dist : 0;
    return {root.x + ux * a - side * uy * h, root.y + uy * a + side * ux * h};
}

Art::ApeStance Art::apeStance(double step, double rear) {
    ApeStance st;
    // Every rearing offset below is scaled by R or 1 - R, so rear 0 is the plain walk and rear 1
    // the upright pose.
    const double R = smoothstep(rear);
    st.spine = 0.47 + 0.91 * R;
    // The body bobs twice per walk cycle by up to 0.4, and not at all when fully reared. Only the
    // hip bobs, because the shoulder's height leaves bob out.
    const double bob = 0.4 * (1 - R) * std::cos(4 * pi * step);
    st.hip = {8.5 * R - 10, 14 - 0.5 * R - bob};
    st.shoulder = {st.hip.x + 22 * std::cos(st.spine), 14 - 0.5 * R + 22 * std::sin(st.spine)};

    // The far foot runs half a cycle from the near one. Stride 4.5 and lift 2.2 fade with 1 - R,
    // and the next line pulls x toward a fixed 3 as R reaches 1 (-4.5 for the near foot).
    const cg::Point farGait = apeTread(step + 0.5, 1, 2.2 * (1 - R));
    double farX = (st.hip.x - 1) + 4.5 * (1 - R) * farGait.x;
    farX = farX + (3 - farX) * R;
    st.farFoot = {farX, farGait.y};

    const cg::Point nearGait = apeTread(step, 1, 2.2 * (1 - R));
    double nearX = (st.hip.x - 1) + 4.5 * (1 - R) * nearGait.x;
    nearX = nearX + (-4.5 - nearX) * R;
    st.nearFoot = {nearX, nearGait.y};

    // The hands tread a quarter cycle off the feet with reach 4.5 and lift 2.6, undamped by R. The
    // lerp that follows replaces them entirely at R = 1 with points 4.75 below the shoulder.
    const cg::Point farReach = apeTread(step + 0.75, 4.5, 2.6);
    cg::Point farHand{farReach.x + (st.shoulder.x + 4), farReach.y};
    farHand = {farHand.x + (st.shoulder.x + 10.4 - farHand.x) * R, farHand.y + (st.shoulder.y - 4.75 - farHand.y) * R};
    st.farHand = farHand;

    const cg::Point nearReach = apeTread(step + 0.25, 4.5, 2.6);
    cg::Point nearHand{nearReach.x + (st.shoulder.x + 1.5), nearReach.y};
    nearHand = {nearHand.x + (st.shoulder.x + 8.9 - nearHand.x) * R,
                nearHand.y + (st.shoulder.y - 4.75 - nearHand.y) * R};
    st.nearHand = nearHand;

    // The head sits 8.4 from the shoulder (8.2 when reared), at an angle that rises from 0.12 with
    // R. The nod bobs twice per cycle while walking and tilts 0.12 when reared.
    const double reach = 8.4 - 0.2 * R;
    st.head = {st.shoulder.x + reach * std::cos(0.12 + R), st.shoulder.y + reach * std::sin(0.12 + R)};
    st.nod = 0.12 * R + 0.05 * (1 - R) * std::sin(4 * pi * step);
    return st;
}

void Art::ape(double step, double rear, double pound, double roar, bool mirrored, bool facing) {
    // side() reads only step and rear, and front() only pound and roar. The saved state keeps the
    // figure's context changes from outliving the call.
    Figure figure{*this, *ctx, s.night ? nightInk : dayInk, mirrored ? -1.0 : 1.0};
    cg::SavedState saved(ctx);
    if (facing)
        figure.front(pound, roar);
    else
        figure.side(step, rear);
}

cg::Point Art::beatSpot(const std::vector<cg::Point>& beat, double t) {
    const std::size_t n = beat.size();
    // t is spread over the points by index, not by distance, so every segment gets an equal share.
    // With three points, t = 0.75 gives f = 1.5, i = 1 and w = 0.5, the middle of the second
    // segment. t = 1 clamps i to n - 2 with w = 1, which is the last point.
    if (n == 0) return {};
    if (n == 1) return beat[0];
    t = t > 0 ? std::min(t, 1.0) : 0;  // NaN counts as the start
    const double f = t * static_cast<double>(n - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(f), n - 2);
    const double w = f - static_cast<double>(i);
    const cg::Point a = beat[i], b = beat[i + 1];
    return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w};
}

Art::ApeTimeline Art::apeTimeline(const std::vector<cg::Point>& beat) {
    using Set = ApePose::Set;
    ApeTimeline out;
    if (beat.empty()) return out;
    const int64_t n = walkCycles(beat);
    // Each pass ends by holding the standing frame 10 times. A beat too short for one cycle holds
    // it 45 times.
    const int64_t hold = n > 0 ? 10 : 45;

    auto walk = [](bool m, int i) { return ApePose{Set::walk, m, i}; };
    auto rear = [](bool m, int k) { return ApePose{Set::rear, m, k}; };
    const ApePose front0{Set::front, false, 0}, front1{Set::front, false, 1}, front2{Set::front, false, 2};

    // There are two passes: out along the beat unmirrored, then back with mirrored frames. frames
    // and path grow one point per frame, so a sprite can index both alike.
    for (const bool back : {false, true}) {
        const bool d = back, other = !back;
        for (int64_t j = 0; j < 20 * n; ++j) {
            const double f = static_cast<double>(j) / 20;
            // u runs over the 20n walk frames with a small surge twice per cycle. It stops one
            // frame short of 1, and the show that follows stands on the exact end.
            const double u = (f + 0.012 * std::sin(-4 * pi * f)) / static_cast<double>(n);
            out.frames.push_back(walk(d, static_cast<int>(j % 20)));
            out.path.push_back(beatSpot(beat, back ? 1 - u : u));
        }
        const cg::Point end = beatSpot(beat, back ? 0 : 1);
        const std::size_t showStart = out.frames.size();
        // The show rises through the six rear frames and turns to face front. Outbound it then
        // alternates the two chest-beats for 18 frames; on the way back it stands still for 14. It
        // then sinks through the rear frames with the other mirror flag, landing faced for the
        // next walk: 33 + hold frames out, 29 + hold back.
        for (int k = 0; k < 6; ++k) out.frames.push_back(rear(d, k));
        out.frames.push_back(front0);
        if (!back) {
            for (int k = 0; k < 18; ++k) out.frames.push_back(k % 2 == 0 ? front1 : front2);
        } else {
            for (int k = 0; k < 14; ++k) out.frames.push_back(front0);
        }
        out.frames.push_back(front0);
        out.frames.push_back(front0);
        for (int k = 5; k >= 0; --k) out.frames.push_back(rear(other, k));
        for (int64_t k = 0; k < hold; ++k) out.frames.push_back(walk(other, 0));
        // Pads the path with the end point for each frame the show added, so path and frames stay
        // the same length.
        out.path.insert(out.path.end(), out.frames.size() - showStart, end);
    }

    // The shade sequence is separate: one show per mirror flag, with 12 chest-beats each, 26
    // frames apiece.
    for (const bool m : {false, true}) {
        for (int k = 0; k < 6; ++k) out.shade.push_back(rear(m, k));
        out.shade.push_back(front0);
        for (int k = 0; k < 12; ++k) out.shade.push_back(k % 2 == 0 ? front1 : front2);
        out.shade.push_back(front0);
        for (int k = 5; k >= 0; --k) out.shade.push_back(rear(m, k));
    }
    return out;
}

namespace {

// A pose of the patrolling ape: its shadow radius, whether it is mirrored, and the ape() arguments.
struct KongPose {
    double shadow;
    bool mirrored;
    double step, rear, pound, roar;
    bool facing;
};

const std::vector<KongPose>& kongPoses() {
    // Built once, on first use. The order fixes the indices: 0–19 walk, 20–39 mirrored walk, 40–45
    // and 46–51 the rears at r = 1/6 to 1, and 52–54 front, 55 in all.
    static const std::vector<KongPose> poses = [] {
        std::vector<KongPose> out;
        out.reserve(55);
        for (const bool m : {false, true})
            for (int i = 0; i < 20; ++i) out.push_back({20.4, m, static_cast<double>(i) / 20, 0, 0, 0, false});
        for (const bool m : {false, true})
            for (int k = 1; k <= 6; ++k) {
                const double r = static_cast<double>(k) / 6;
                // The shadow shrinks as the ape rears: radius 19.4 at r = 1/6 and 14.4 at r = 1,
                // the same as the front poses.
                out.push_back({(17 - 5 * r) * 1.2, m, 0, r, 0, 0, false});
            }
        // Each pair is {pound, roar}: standing silent, then beating with either arm while roaring.
        // Front poses are never mirrored.
        constexpr std::array<std::array<double, 2>, 3> fronts{{{0, 0}, {1, 1}, {-1, 1}}};
        for (const auto& pr : fronts) out.push_back({14.4, false, 0, 0, pr[0], pr[1], true});
        return out;
    }();
    return poses;
}

}  // namespace

std::size_t Art::kongPoseCount() { return kongPoses().size(); }

cg::ImageRef Art::kongPose(std::size_t i) {
    // at() throws std::out_of_range for an index past kongPoseCount().
    const KongPose& p = kongPoses().at(i);
    return offscreen(canvasW, canvasH, [&] {
        // The shadow is drawn first and unscaled, so the figure lands on top of it. Only the
        // figure gets the move to the feet and the scale, which is negative in x when mirrored.
        groundShadow(feet, p.shadow, 0.2);
        cg::SavedState saved(ctx);
        ctx->translateBy(feet.x, feet.y);
        ctx->scaleBy(p.mirrored ? -figureScale : figureScale, figureScale);
        ape(p.step, p.rear, p.pound, p.roar, p.mirrored, p.facing);
    });
}

void Art::kong(const std::vector<cg::Point>& beat) {
    if (beat.empty()) return;
    kong(beat, offscreenEach(kongPoseCount(), [](Art& a, std::size_t i) { return a.kongPose(i); }));
}

void Art::kong(const std::vector<cg::Point>& beat, const std::vector<cg::ImageRef>& drawn) {
    // drawn must hold one image per pose, in kongPoses order; otherwise no sprite is added.
    if (beat.empty() || drawn.size() != kongPoseCount()) return;
    const std::vector<KongPose>& poses = kongPoses();
    std::array<std::vector<cg::ImageRef>, 2> walk, rear;
    std::vector<cg::ImageRef> front;
    // Buckets keep pose order, so their indices match ApePose indices. Walk i is step i/20, rear k
    // is r = (k+1)/6, and front 0–2 follow fronts.
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (!drawn[i]) continue;
        const KongPose& p = poses[i];
        (p.facing ? front : p.rear > 0 ? rear[p.mirrored] : walk[p.mirrored]).push_back(drawn[i]);
    }
    for (const bool m : {false, true})
        if (walk[m].size() != 20 || rear[m].size() != 6) return;
    if (front.size() != 3) return;

    auto image = [&](const ApePose& p) -> const cg::ImageRef& {
        switch (p.set) {
            case ApePose::Set::walk: return walk[p.mirrored][static_cast<std::size_t>(p.index)];
            case ApePose::Set::rear: return rear[p.mirrored][static_cast<std::size_t>(p.index)];
            // front falls out of the switch to the return below it.
            case ApePose::Set::front: break;
        }
        return front[static_cast<std::size_t>(p.index)];
    };

    const ApeTimeline line = apeTimeline(beat);
    Sprite sp;
    sp.kind = Sprite::Kind::act;
    sp.size = canvasW;
    // The phase depends only on the first beat point and salt 3, so a given beat always starts at
    // the same point of its timeline.
    sp.phase = rand(beat.front(), 3);
    // Anchors the feet as fractions of the canvas: 33.6 / 69.6 ≈ 0.483 and 9.6 / 74.4 ≈ 0.129.
    sp.anchor = {feet.x / canvasW, feet.y / canvasH};
    sp.frames.reserve(line.frames.size());
    for (const ApePose& p : line.frames) sp.frames.push_back(image(p));
    sp.shade.reserve(line.shade.size());
    for (const ApePose& p : line.shade) sp.shade.push_back(image(p));
    sp.beat = 0.13;
    sp.path.reserve(line.path.size());
    // Timeline points are in scene space, and flip turns them into drawing space. The sprite
    // starts at the first.
    for (const cg::Point& q : line.path) sp.path.push_back(flip(q));
    sp.at = sp.path.front();
    sprites.push_back(std::move(sp));
}

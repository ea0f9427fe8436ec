/*
 * Builds the general mover. SpriteLayers::course turns the sprite's path into sampled points,
 * distances along the route, times and headings, and trip turns these into keyframe tracks shared
 * by up to three stacked layers. Every motion in the trip loops on one common period, and frame
 * cycles are offset from that same period so the strokes stay in step with the motion. The body
 * can also carry a spout puff or a drizzle of ring splashes, which loop on their own periods. The
 * splash pictures are drawn once and shared by every drop.
 */
#include "DesktopWindow/TripLayer.h"

#include "Animation/AnimationGroup.h"
#include "Animation/BasicAnimation.h"
#include "Animation/KeyframeAnimation.h"
#include "DesktopWindow/LayerHelpers.h"
#include "Graphics/Context.h"
#include "Random/Random.h"
#include "Numeric/Saturate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using LayerRef = std::shared_ptr<ca::Layer>;

ca::KeyframeAnimation keyframes(const char* keyPath, std::vector<ca::Value> values, std::vector<double> keyTimes,
                                double duration) {
    ca::KeyframeAnimation k(keyPath);
    k.values = std::move(values);
    k.keyTimes = std::move(keyTimes);
    k.duration = duration;
    return k;
}

// A discrete cycle over pictures, one beat each, shifted by `stroke` beats from the motion's phase.
ca::KeyframeAnimation cycle(const Sprite& s, const std::vector<cg::ImageRef>& pictures, double beat, double period) {
    ca::KeyframeAnimation k("contents");
    k.values.assign(pictures.begin(), pictures.end());
    k.calculationMode = ca::CalculationMode::discrete;
    SpriteLayers::looping(s, k, beat);
    // This offset is assigned after looping, so it is the one that holds: the cycle starts at the
    // motion's phase, shifted by `stroke` beats. For example, period 8, phase 0.25, beat 0.5 and
    // stroke 1 give an offset of 2.5 s.
    k.timeOffset = period * s.phase + beat * s.stroke;
    return k;
}

}  // namespace

double TripLayer::hopHeight(const Sprite& s, double d) {
    // The negated test also returns 0 when `hop` is NaN.
    if (!(s.hop > 0)) return 0;
    // Each hop covers a stride of six hop heights, at least 1 point. `n` counts whole strides
    // already taken, and `u` is the fraction through the current stride.
    const double stride = std::max(6 * s.hop, 1.0);
    const double n = std::floor(d / stride);
    const double u = d / stride - n;
    // The height is 0 at each landing and peaks mid-stride, where sin(π·u) = 1. The peak varies
    // from hop to hop between 0.55 and 1 times `hop`, set by the phase and the hop index. For
    // example, with hop 4 the stride is 24, so d = 36 gives n 1 and u 0.5, and a height of 4·(0.55
    // + 0.45·|sin(7·phase + 2.3)|).
    return s.hop * (0.55 + 0.45 * std::fabs(std::sin(7 * s.phase + 2.3 * n))) * std::fabs(std::sin(std::numbers::pi * u));
}

std::shared_ptr<ca::Layer> TripLayer::trip(const Sprite& s) {
    const SpriteLayers::Course c = SpriteLayers::course(s);
    const double Tc = c.duration, B = c.beat;
    // The route length is floored at 1 because it later divides both the spin and the fade
    // fraction.
    const double L1 = std::max(c.along.empty() ? 1.0 : c.along.back(), 1.0);
    // `m` bounds every per-point loop below, and `K` keeps at most `m` of the course's times.
    const size_t m = std::min(c.points.size(), c.along.size());
    std::vector<double> K(c.times.begin(), c.times.begin() + static_cast<std::ptrdiff_t>(std::min(m, c.times.size())));

    // Fades, on open paths only: the mover then hides between trips at its model opacity 0.
    std::optional<ca::KeyframeAnimation> fade;
    if (!s.closed) {
        if (s.grow > 1) {
            // A mover that grows fades in over the first 12 % of the trip and then fades out
            // slowly over the rest, instead of holding full opacity.
            fade = keyframes("opacity", {0, 1, 0}, {0, 0.12, 1}, Tc);
        } else {
            // This is the same 16-point fade a glide uses, capped at 0.3 of the trip.
            const double f = std::min(16 / L1, 0.3);
            fade = keyframes("opacity", {0, 1, 1, 0}, {0, f, 1 - f, 1}, Tc);
        }
    }
    double period = Tc;
    if (!s.closed) {
        // A whole number of beats covering the trip and its rest (a rest below nothing counts as none,
        // so the trip is never cut short).
        const double rest = s.rest > 0 ? s.rest : 0;
        // For example, a 3 s trip with rest 0.5 and beat 0.8 gives 4.5 / 0.8 = 5.625, rounded up
        // to 6 beats, so the period is 4.8 s. The tracks themselves still last only Tc, and the
        // period is at least one beat.
        const double beats = std::ceil(Tc * (1 + rest) / B);
        period = B * (beats > 1 ? beats : 1);
    }

    std::optional<ca::KeyframeAnimation> turning;
    if (s.face || s.spin != 0) {
        std::vector<ca::Value> angles;
        // The angle is the heading (when the mover faces its way) plus the spin spread in
        // proportion to distance. A spin of 2π therefore makes one full turn over the whole route.
        for (size_t i = 0; i < m; ++i) angles.emplace_back((s.face ? c.headings[i] : 0.0) + s.spin * c.along[i] / L1);
        turning = keyframes("transform.rotation.z", std::move(angles), K, Tc);
    }
    std::optional<ca::BasicAnimation> growing;
    // Any `grow` other than 1, including values below 1, scales the mover from 1 to `grow` over
    // one trip, easing out.
    if (s.grow != 1) {
        growing.emplace("transform.scale");
        growing->fromValue = 1;
        growing->toValue = s.grow;
        growing->duration = Tc;
        growing->timingFunction = ca::TimingFunction::named(ca::TimingFunction::Name::easeOut);
    }

    auto container = std::make_shared<ca::Layer>();
    // finish adds the shared turning and growing only to layers that turn (the drop shadow and the
    // body, not the hop shadow). It adds the fade to every layer and loops each group on the
    // common period.
    auto finish = [&](ca::Layer& layer, ca::AnimationGroup& group, bool turns) {
        if (turns && turning) group.add(*turning);
        if (turns && growing) group.add(*growing);
        if (fade) {
            group.add(*fade);
            // With model opacity 0, the layer stays hidden whenever the fade is not playing, which
            // covers the rest between trips.
            layer.setOpacity(0);
        }
        layer.add(SpriteLayers::looped(s, group, period), "motion");
    };
    // Builds a position track over the route shifted by (dx, dy). Only the body passes `hops`, so
    // only the body rises by the hop height.
    auto track = [&](double dx, double dy, bool hops) {
        std::vector<ca::Value> at;
        for (size_t i = 0; i < m; ++i)
            at.emplace_back(cg::Point{c.points[i].x + dx, c.points[i].y + dy + (hops ? hopHeight(s, c.along[i]) : 0)});
        return keyframes("position", std::move(at), K, Tc);
    };

    if (!s.shade.empty()) {
        auto shade = std::make_shared<ca::Layer>();
        SpriteLayers::imageLayer(s, s.shade.front(), *shade);
        ca::AnimationGroup group;
        // The drop shadow is offset by (0.07·size + 3, −(0.09·size + 4)); for example, size 100
        // gives (10, −13).
        group.add(track(0.07 * s.size + 3, -(0.09 * s.size + 4), false));
        finish(*shade, group, true);
        // A shadow with several pictures cycles them on the same beat and offset as the body's
        // frames.
        if (s.shade.size() > 1) shade->add(cycle(s, s.shade, B, period), "stroke");
        container->addSublayer(shade);
    }

    if (s.hop > 0) {
        auto ground = std::make_shared<ca::Layer>();
        ground->setBounds(cg::Rect(0, 0, 0.8 * s.size, 0.26 * s.size));
        ground->setCornerRadius(0.13 * s.size);
        ground->setBackgroundColor(cg::Color::black(0.2));
        ground->setPosition({s.at.x, s.at.y - 0.45 * s.size});
        ca::AnimationGroup group;
        group.add(track(1, -0.45 * s.size, false));
        std::vector<ca::Value> squash;
        // The hop shadow shrinks as the body rises: scale 1 at a landing and 0.6 at a hop as high
        // as `hop` itself. Inside this branch `hop` > 0, so the division is defined.
        for (size_t i = 0; i < m; ++i) squash.emplace_back(1 - 0.4 * hopHeight(s, c.along[i]) / s.hop);
        group.add(keyframes("transform.scale", std::move(squash), K, Tc));
        finish(*ground, group, false);
        container->addSublayer(ground);
    }

    auto body = std::make_shared<ca::Layer>();
    SpriteLayers::imageLayer(s, nullptr, *body);
    ca::AnimationGroup group;
    group.add(track(0, 0, true));
    finish(*body, group, true);
    if (s.frames.size() > 1) body->add(cycle(s, s.frames, B, period), "stroke");
    // The spout and the drizzle are sized from the body's bounds as imageLayer set them, so they
    // must be added after that call.
    if (s.blow > 0) body->addSublayer(spout(s, body->bounds()));
    if (s.rain > 0) body->addSublayer(drizzle(s, body->bounds()));
    container->addSublayer(body);
    return container;
}

std::vector<double> TripLayer::spoutTimes(double blow, double a) {
    // The puff lasts 3.2 s; a shorter period plays it whole, faster, so it still fades out before
    // the loop starts again.
    const double v = std::min(3.2 / blow, 1.0);
    // For example, blow 8 gives v = 0.4, so with a = 0.12 the keys are 0, 0.048, 0.4 and 1, and
    // the puff is over 3.2 s into the 8 s loop. Blow 2 caps v at 1, which spreads the puff over
    // the whole 2 s.
    return {0, a * v, v, 1};
}

std::shared_ptr<ca::Layer> TripLayer::spout(const Sprite& s, const cg::Rect& rect) {
    auto puff = std::make_shared<ca::GradientLayer>();
    puff->setType(ca::GradientLayer::Type::radial);
    puff->setColors({cg::Color::rgb(0xFFFFFF, 0.9), cg::Color::rgb(0xF4FAFF, 0.45), cg::Color::rgb(0xF4FAFF, 0)});
    puff->setLocations({0, 0.4, 1});
    puff->setStartPoint({0.5, 0.5});
    puff->setEndPoint({1, 1});
    // `o` scales the puff with the body's width. For example, width 52 gives o = 40: a 24-point
    // puff whose centre is 15.2 points further along x than the body's middle.
    const double o = std::max((rect.width() - 8) / 1.1, 0.0);  // a body under 8 points has no room for a puff
    puff->setBounds(cg::Rect(0, 0, 0.6 * o, 0.6 * o));
    const cg::Point start{rect.midX() + 0.38 * o, rect.midY()};
    // While the puff fades, it drifts 0.3·o back toward the body's middle.
    const cg::Point back{start.x - 0.3 * o, start.y};
    puff->setPosition(start);
    puff->setOpacity(0);

    const double blow = s.blow;
    ca::AnimationGroup group;
    // All three tracks last `blow` seconds. Opacity and position turn at 0.12 of the puff, while
    // the scale keeps growing until 0.3.
    group.add(keyframes("opacity", {0, 0.85, 0, 0}, spoutTimes(blow, 0.12), blow));
    group.add(keyframes("transform.scale", {0.2, 1, 1.5, 1.5}, spoutTimes(blow, 0.3), blow));
    group.add(keyframes("position", {start, start, back, back}, spoutTimes(blow, 0.12), blow));
    puff->add(SpriteLayers::looped(s, group, blow), "motion");
    return puff;
}

int64_t TripLayer::dropCount(double rain) {
    // The count grows with the square of the radius: rain 30 gives 15 drops and rain 60 gives 60.
    // The clamp keeps the result between 0 and kMaxDrops.
    const int64_t n = numeric::toInt64(rain * rain / 60);
    return std::clamp<int64_t>(n, 0, kMaxDrops);
}

std::shared_ptr<ca::Layer> TripLayer::drizzle(const Sprite& s, const cg::Rect& rect) {
    auto container = std::make_shared<ca::Layer>();
    container->setFrame(rect);
    // The generator is seeded from the phase and 13. Each drop draws eight values for its four
    // spots and then one for its time offset, in that order.
    RNG rng(SpriteLayers::seed(s.phase, 13));
    const int64_t n = dropCount(s.rain);
    const cg::Point centre{rect.width() * s.anchor.x, rect.height() * s.anchor.y};
    const auto& rings = splashes();
    std::vector<ca::Value> frames;
    // Four copies of the rings make one splash per spot. With 18 rings the track has 72 evenly
    // spaced frames, so each quarter of the 4.8 s loop plays a full splash.
    for (int rep = 0; rep < 4; ++rep) frames.insert(frames.end(), rings.begin(), rings.end());

    for (int64_t d = 0; d < n; ++d) {
        std::vector<ca::Value> spots;
        for (int k = 0; k < 4; ++k) {
            const double ua = rng.next();
            const double ur = rng.next();
            const double a = 2 * std::numbers::pi * ua;
            // Raising the uniform draw to the power 0.75 pushes spots outward toward the `rain`
            // radius, and the 0.75 on the sine flattens the spread into an ellipse.
            const double r = s.rain * std::pow(ur, 0.75);
            spots.emplace_back(cg::Point{centre.x + std::cos(a) * r, centre.y + 0.75 * std::sin(a) * r});
        }
        const double w = rng.next();

        auto drop = std::make_shared<ca::Layer>();
        drop->setBounds(cg::Rect(0, 0, 6.7, 6.7));
        auto hops = keyframes("position", std::move(spots), {0, 0.25, 0.5, 0.75, 1}, 4.8);
        hops.calculationMode = ca::CalculationMode::discrete;
        auto rings72 = keyframes("contents", frames, {}, 4.8);
        rings72.calculationMode = ca::CalculationMode::discrete;
        ca::AnimationGroup group;
        group.add(hops);
        group.add(rings72);
        SpriteLayers::looping(s, group, 4.8);
        // A random start within the loop keeps the drops from splashing in unison.
        group.timeOffset = 4.8 * w;
        drop->add(group, "motion");
        container->addSublayer(drop);
    }
    return container;
}

const std::vector<cg::ImageRef>& TripLayer::splashes() {
    static const std::vector<cg::ImageRef> frames = [] {
        std::vector<cg::ImageRef> out;
        for (int i = 0; i < 18; ++i) {
            // Ease-out progress: solve x(t) = i/18 on the curve with controls (0, 0) and (0.58, 1).
            const double target = i / 18.0;
            double lo = 0, hi = 1;
            // x(t) = 1.74t² − 0.74t³ rises over [0, 1], so 24 halvings leave `lo` within 2⁻²⁴
            // below the root.
            for (int step = 0; step < 24; ++step) {
                const double t = 0.5 * (lo + hi);
                const double x = 3 * 0.58 * t * t * (1 - t) + t * t * t;
                if (x < target) lo = t;
                else hi = t;
            }
            // `y` is the curve's output at that t. For example, ring 9 solves x = 0.5 at t ≈
            // 0.626, which gives y ≈ 0.68.
            const double y = 3 * lo * lo * (1 - lo) + lo * lo * lo;
            auto ctx = cg::Context::makeBitmap(27, 27, 4);
            // A failed bitmap skips that ring, leaving fewer than 18 pictures.
            if (!ctx) continue;
            // Across the rings, the radius grows from 0.2 to 1 of full size while the white fades
            // from 0.6 to clear.
            const double r = 0.2 + 0.8 * y;
            ctx->setStrokeColor(cg::Color::white(0.6 * (1 - y)));
            ctx->setLineWidth(0.7 * r);
            ctx->strokeEllipse(cg::Rect(3.35 - 3 * r, 3.35 - 3 * r, 6 * r, 6 * r));
            if (auto image = ctx->makeImage()) out.push_back(std::move(image));
        }
        return out;
    }();
    return frames;
}

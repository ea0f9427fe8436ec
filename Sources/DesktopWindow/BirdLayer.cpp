/*
 * Builds a flying bird sprite. birdPalette turns the sprite's colour into body and tip colours and
 * wing size, and addWings outlines two mirrored quadratic-curve wings. bird stacks two passes, a
 * shade offset by (13, -12) and the bird itself. Each pass is a carrier layer that follows the
 * sprite's course, with a flapper sublayer that squashes the wings on a beat.
 */
#include "DesktopWindow/BirdLayer.h"

#include "Animation/AnimationGroup.h"
#include "DesktopWindow/BoatLayer.h"
#include "DesktopWindow/Keyframes.h"
#include "DesktopWindow/LayerHelpers.h"

#include <cmath>
#include <string>
#include <vector>

namespace layers {
namespace {

std::shared_ptr<ca::ShapeLayer> filled(const cg::Path& path, const cg::Color& fill) {
    auto l = std::make_shared<ca::ShapeLayer>();
    l->setPath(path);
    l->setFillColor(fill);
    l->setStrokeColor(std::nullopt);
    l->setLineWidth(1);
    l->setLineCap(cg::LineCap::round);
    l->setLineJoin(cg::LineJoin::round);
    return l;
}

}  // namespace

// Three colours get their own palettes; any other colour keeps BirdPalette's defaults.
BirdPalette birdPalette(uint32_t color) {
    BirdPalette p;
    switch (color) {
        case 0x26241F: p.body = 0x2C2B29; p.tips = 0x161514; p.span = 14; p.chord = 3.4; break;
        case 0xF7F9FA: p.body = 0xC3CCD4; p.tips = 0x26292D; p.span = 17; p.chord = 2.6; break;
        case 0x4A2F2A: p.body = 0x7A5642; p.tips = 0x2E1E1A; p.span = 17; p.chord = 4.2; break;
        default: break;
    }
    return p;
}

void addWings(cg::Path& path, const BirdPalette& palette, bool tipsOnly) {
    const double t0 = tipsOnly ? 0.62 : 0;
    // Samples t0, t0 + 0.05, … up to 1, counted in whole steps so that the last one (t = 1 for a full
    // wing) is never lost to rounding.
    const int count = static_cast<int>(std::floor((1 - t0) / 0.05 + 1e-9)) + 1;
    const double span = palette.span, chord = palette.chord;
    // e mirrors the outline across the body's axis, +1 for one wing and -1 for the other.
    for (const double e : {1.0, -1.0}) {
        std::vector<cg::Point> outline;
        outline.reserve(2 * static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const double t = std::min(t0 + 0.05 * k, 1.0), u = 1 - t;
            // This is the leading edge, walked from root to tip. At t=1 it ends at (-1.4,
            // e·0.5·span), where the trailing edge also ends, so a span of 14 puts the tips at
            // y=±7.
            outline.push_back({1.4 * u * u + 1.8 * 2 * t * u - 1.4 * t * t,
                               e * (u * u + 0.32 * span * 2 * t * u + 0.5 * span * t * t)});
        }
        // Walking back from tip to root along the trailing edge closes the outline. That edge is
        // moved back by chord at the root and at the control point, which gives the wing its
        // depth.
        for (int k = count - 1; k >= 0; --k) {
            const double t = std::min(t0 + 0.05 * k, 1.0), u = 1 - t;
            outline.push_back({(1.4 - chord) * u * u + (1.2 - chord) * 2 * t * u - 1.4 * t * t,
                               e * (u * u + 0.27 * span * 2 * t * u + 0.5 * span * t * t)});
        }
        path.addLines(outline);
        path.closeSubpath();
    }
}

std::shared_ptr<ca::Layer> bird(const Sprite& s) {
    const BirdPalette palette = birdPalette(s.color);
    // The course is built with a function that returns 1.0 for every input.
    const auto course = SpriteLayers::course(s, [](double) { return 1.0; });
    const double d = course.duration, beat = course.beat;
    // n takes the shorter of points and headings, so the loop below never reads past either one.
    const size_t n = std::min(course.points.size(), course.headings.size());

    auto root = std::make_shared<ca::Layer>();
    struct Pass {
        bool shadow;
        cg::Point offset;
    };
    // The shade pass is added to root before the bird pass. Its path is the bird's, moved by (13,
    // -12).
    for (const Pass pass : {Pass{true, {13, -12}}, Pass{false, {0, 0}}}) {
        // k makes each name passed to painted differ by sprite colour and by pass.
        const std::string k = std::to_string(s.color) + (pass.shadow ? " true" : " false");
        const cg::Color shade = cg::Color::black(0.12);
        auto fill = [&](uint32_t rgb) { return pass.shadow ? shade : cg::Color::rgb(rgb, 1); };

        auto carrier = std::make_shared<ca::Layer>();
        carrier->setPosition(s.at);
        auto flapper = std::make_shared<ca::Layer>();
        flapper->setPosition({0, 0});
        carrier->addSublayer(flapper);
        auto place = [](const std::shared_ptr<ca::Layer>& parent, std::shared_ptr<ca::Layer> l) {
            l->setPosition({0, 0});
            parent->addSublayer(std::move(l));
        };
        place(flapper, painted("wing " + k, [&] {
                  cg::Path p;
                  addWings(p, palette, false);
                  return filled(p, fill(palette.body));
              }));
        // Wingtips are drawn only on the bird; the shade's wing is a single colour.
        if (!pass.shadow)
            place(flapper, painted("wingtips " + k, [&] {
                      cg::Path p;
                      addWings(p, palette, true);
                      return filled(p, fill(palette.tips));
                  }));
        place(carrier, painted("mantle " + k, [&] {
                  cg::Path p;
                  p.addEllipse({-2.2, -0.85, 4.6, 1.7});
                  return filled(p, fill(palette.body));
              }));
        place(carrier, painted("ends " + k, [&] {
                  cg::Path p;
                  p.addEllipse({1.7, -0.75, 1.6, 1.5});
                  // Left open: filling closes the tail.
                  p.addLines(std::vector<cg::Point>{{-1.8, 0.55}, {-3.9, 1}, {-3.9, -1}, {-1.8, -0.55}});
                  return filled(p, fill(s.color));
              }));

        // Three quick beats in the first 30 % of each period, then a glide.
        auto flap = SpriteLayers::looped(s,
                            keyframes("transform.scale.y", {1, 0.55, 1, 0.55, 1, 0.55, 1, 1},
                                      {0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 1}, 0, ca::CalculationMode::cubic),
                            beat);
        // The flap is shifted by the bird's phase of the course duration: d=20 s and phase 0.25
        // give 5 s.
        flap.timeOffset = d * s.phase;
        flapper->add(flap, "flap");

        // Without course points the carrier stays at s.at and only flaps.
        if (n > 0) {
            std::vector<ca::Value> points, headings;
            for (size_t i = 0; i < n; ++i) {
                const cg::Point p = course.points[i];
                // The shade keeps the bird's headings but moves along its points shifted by the
                // pass offset.
                points.emplace_back(cg::Point{p.x + pass.offset.x, p.y + pass.offset.y});
                headings.emplace_back(course.headings[i]);
            }
            ca::AnimationGroup motion;
            motion.add(keyframes("position", points, course.times, d));
            motion.add(keyframes("transform.rotation.z", headings, course.times, d));
            carrier->add(SpriteLayers::looped(s, motion, d), "motion");
        }
        root->addSublayer(carrier);
    }
    return root;
}

}  // namespace layers

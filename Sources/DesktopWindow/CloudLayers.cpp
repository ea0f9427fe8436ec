/*
 * Builds the cloud and fountain layers. cloudDrift samples a sine wave across the scene and times
 * it with a gusting speed; cloud turns those samples into one looped position animation and adds
 * three shape loops. basin draws a colour's ring frames and spray disc once, under a mutex, and
 * fountain steps through the frames as discrete contents once a second.
 */
#include "DesktopWindow/CloudLayers.h"

#include "DesktopWindow/Keyframes.h"
#include "DesktopWindow/LayerHelpers.h"
#include "Graphics/Context.h"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace layers {
namespace {

std::mutex basinsLock;
// Filled by basin under basinsLock. A colour's entry is stored even when some of its pictures
// failed, so those are not redrawn.
std::map<uint32_t, Basin>& basins() {
    static std::map<uint32_t, Basin> cache;
    return cache;
}

// A drift is sampled every 40 points; a sprite with an absurd travel or size must not make the
// crossing unbounded.
constexpr int kMostSamples = 100000;

}  // namespace

double easedOut(double x) {
    // Bisects for the curve parameter whose x matches, 24 halvings narrowing it to 2⁻²⁴, then
    // returns y there. x 0.5 settles near t 0.63 and returns about 0.68; any x at or below 0 gives
    // 0.
    double lo = 0, hi = 1;
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2;
        if (3 * 0.58 * mid * mid * (1 - mid) + mid * mid * mid < x) lo = mid;
        else hi = mid;
    }
    return 3 * lo * lo * (1 - lo) + lo * lo * lo;
}

CloudDrift cloudDrift(const Sprite& s) {
    const double p = s.phase;
    const double amplitude = 24 + 30 * p, wavelength = 700 + 500 * p;
    // The +39 carries the samples to within a point of travel + size/2: size 100 and travel 500
    // give 16 samples from −50 to 550.
    const double last = s.travel + s.size / 2 + 39;
    CloudDrift drift;
    for (int j = 0; j < kMostSamples; ++j) {
        const double x = -s.size / 2 + 40.0 * j;
        // Negated so that a NaN size or travel stops at once and leaves no points.
        if (!(x <= last)) break;
        drift.points.push_back({x, s.at.y + amplitude * std::sin(2 * std::numbers::pi * (p + x / wavelength))});
    }
    double t = 0;
    for (size_t j = 0; j < drift.points.size(); ++j) {
        if (j > 0) {
            const cg::Point a = drift.points[j - 1], b = drift.points[j];
            // Base speed 8 to 12 points per second with gusts of ±25 % on a 47 s cycle.
            const double v = (8 + 4 * p) * (1 + 0.25 * std::sin(6 * p + 2 * std::numbers::pi * t / 47));
            // The speed is taken at the time reached so far, so the gusts fall along the crossing;
            // seconds[0] stays 0.
            t += std::hypot(b.x - a.x, b.y - a.y) / v;
        }
        drift.seconds.push_back(t);
    }
    return drift;
}

std::shared_ptr<ca::Layer> cloud(const Sprite& s) {
    auto layer = SpriteLayers::imageLayer(s, nullptr, std::make_shared<ca::Layer>());
    const double p = s.phase;
    const CloudDrift drift = cloudDrift(s);
    const double total = drift.seconds.empty() ? 0 : drift.seconds.back();
    // Fewer than two samples give a total of 0, and a non-finite total is also skipped, so the
    // times below never divide by zero or by infinity.
    if (total > 0 && std::isfinite(total)) {
        std::vector<ca::Value> points;
        std::vector<double> times;
        for (size_t j = 0; j < drift.points.size(); ++j) {
            points.emplace_back(drift.points[j]);
            times.push_back(drift.seconds[j] / total);
        }
        layer->add(SpriteLayers::looped(s, keyframes("position", points, times, 0), total), "drift");
    }
    // A crossing of a single sample (or none) has no length to drift along; the shape loops still run.
    const auto cubic = ca::CalculationMode::cubic;
    // The periods differ with the phase (37, 29 and 23 s at phase 0), so the three shape changes
    // drift against one another.
    layer->add(SpriteLayers::looped(s, keyframes("transform.scale.x", {1, 1.1, 0.94, 1}, {}, 0, cubic), 37 + 9 * p),
               "billow");
    layer->add(SpriteLayers::looped(s, keyframes("transform.scale.y", {1, 0.92, 1.08, 1}, {}, 0, cubic), 29 + 7 * p),
               "heave");
    layer->add(SpriteLayers::looped(s, keyframes("opacity", {1, 0.7, 1, 0.85, 1}, {}, 0, cubic), 23 + 5 * p),
               "thin");
    return layer;
}

Basin basin(uint32_t color) {
    std::lock_guard<std::mutex> hold(basinsLock);
    auto& cache = basins();
    if (auto it = cache.find(color); it != cache.end()) return it->second;
    Basin b;
    // Each frame draws three rings a third of a life apart, aged by 1/60 per frame. At f = 20,
    // ring k would be ring k + 1 of frame 0, so the 20 frames loop without a jump.
    for (int f = 0; f < 20; ++f) {
        auto ctx = cg::Context::makeBitmap(96, 96, 3);
        // A failed bitmap drops its frame, which leaves fewer than 20.
        if (!ctx) continue;
        ctx->setLineWidth(0.9);
        for (int k = 0; k < 3; ++k) {
            const double g = (f / 20.0 + k) / 3;
            // Radius 3 to 14.8 along the ease-out curve, so rings slow as they spread.
            const double r = 3 + 11.8 * easedOut(g);
            // Fades in over the first 15 % of a ring's life and out over the rest.
            const double alpha = g < 0.15 ? 0.54 * g / 0.15 : 0.54 * (1 - g) / 0.85;
            ctx->setStrokeColor(cg::Color::rgb(color, alpha));
            ctx->strokeEllipse({16 - r, 16 - r, 2 * r, 2 * r});
        }
        if (cg::ImageRef image = ctx->makeImage()) b.rings.push_back(std::move(image));
    }
    if (auto ctx = cg::Context::makeBitmap(48, 48)) {
        const cg::Gradient g({cg::Color::rgb(color, 0.95), cg::Color::rgb(color, 0.5), cg::Color::rgb(color, 0)},
                             {0, 0.35, 1});
        if (!g.isEmpty()) {
            ctx->drawRadialGradient(g, {24, 24}, 0, {24, 24}, 24);
            b.spray = ctx->makeImage();
        }
    }
    return cache.emplace(color, std::move(b)).first->second;
}

std::shared_ptr<ca::Layer> fountain(const Sprite& s) {
    const Basin pictures = basin(s.color);
    auto root = std::make_shared<ca::Layer>();
    auto rings = std::make_shared<ca::Layer>();
    rings->setBounds({0, 0, 2 * s.size, 2 * s.size});
    rings->setPosition(s.at);
    rings->setContents(pictures.rings.empty() ? nullptr : pictures.rings.front());
    root->addSublayer(rings);
    auto spray = std::make_shared<ca::Layer>();
    spray->setBounds({0, 0, 0.9 * s.size, 0.9 * s.size});
    spray->setPosition({s.at.x + 0.8, s.at.y - 0.6});
    spray->setContents(pictures.spray);
    root->addSublayer(spray);

    std::vector<ca::Value> frames(pictures.rings.begin(), pictures.rings.end());
    rings->add(SpriteLayers::looped(s, keyframes("contents", frames, {}, 0, ca::CalculationMode::discrete), 1),
               "rings");
    spray->add(SpriteLayers::looped(s,
                                    keyframes("transform.scale", {1, 1.2, 0.92, 1.12, 0.96, 1}, {}, 0,
                                              ca::CalculationMode::cubic),
                                    2.6),
               "billow");
    return root;
}

}  // namespace layers

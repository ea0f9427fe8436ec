// The pond's props. Each takes its variation value k and derives the rest from it, so the same k always
// draws the same prop; colours come in day and night pairs.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "Art/Pond.h"
#include "Art/SampledSheet.h"
#include "Geometry2D/Geometry2D.h"
#include "Graphics/Context.h"
#include "Graphics/Gradient.h"
#include "Graphics/StateGuard.h"
#include "Numeric/Saturate.h"

namespace {

constexpr double kPi = std::numbers::pi;

using numeric::toUInt64;

// Int(v) mod n for a small non-negative index; NaN and negatives give 0.
std::size_t indexOf(double v, std::size_t n) {
    // `!(v > 0)` catches NaN, zero and negatives. Values of 1e15 or more also give 0. Example: v =
    // 997 × 0.42 = 418.74 truncates to 418, and 418 % 3 = 1.
    if (!(v > 0)) return 0;
    if (v >= 1e15) return 0;
    return static_cast<std::size_t>(static_cast<int64_t>(v) % static_cast<int64_t>(n));
}

// Packs three 8-bit channels into 0xRRGGBB; a channel above 255 would spill into its neighbour.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// A w × h rectangle centred on c.
cg::Rect around(cg::Point c, double w, double h) { return cg::Rect(c.x - w / 2, c.y - h / 2, w, h); }

// Gradient ends for a prop: light at the focus, dark at the rim.
struct Pair {
    uint32_t dark, light;
};
constexpr Pair kStoneDay[] = {{0x67635a, 0xbcb7a8}, {0x5a5f5a, 0xa8aea4}, {0x74695a, 0xc6b79c}};
constexpr Pair kStoneNight[] = {{0x34363a, 0x5c6064}, {0x30343a, 0x565c62}, {0x383632, 0x605c56}};
constexpr Pair kPadDay[] = {{0x2c5c28, 0x76a84a}, {0x3c6a2c, 0x94b454}, {0x6a7a2c, 0xc2c466}};
constexpr Pair kPadNight[] = {{0x15301e, 0x2c4c2e}, {0x1e3420, 0x3a4c2a}, {0x2c2c1c, 0x4a4426}};
// Pad pair 0 half the time, pair 1 a third, pair 2 a sixth.
constexpr std::size_t kPadPick[] = {0, 0, 0, 1, 1, 2};

}  // namespace

void Art::Pond::stone(cg::Point p, double r, double k) {
    // The RNG is seeded from k alone, so a stone's outline and moss depend only on k. The draws
    // must stay in this order: nine radii, then moss.
    const uint64_t K = toUInt64(k * 1000000);
    RNG rng(K + 9);
    std::vector<cg::Point> outline;
    outline.reserve(9);
    // Nine points 40° apart, with radius 0.8r–r and the vertical squashed to 0.8.
    for (int j = 0; j < 9; ++j) {
        const double a = 2 * kPi * j / 9;
        const double draw = rng.next();
        const double radius = r * (0.8 + 0.19999999999999996 * draw);
        outline.push_back({p.x + radius * std::cos(a), p.y + 0.8 * radius * std::sin(a)});
    }
    // The palette comes from k through indexOf, apart from the RNG stream, so it survives changes
    // to the draw order.
    const Pair pair = (art.s.night ? kStoneNight : kStoneDay)[indexOf(997 * k, 3)];
    const double moss = rng.next();

    const std::vector<cg::Point> rim = rounded(outline, true, 0.6);
    // In drawing space (y up), the focus sits left of and above p, and so does the moss patch.
    const cg::Point focus{p.x - 0.4 * r, p.y + 0.45 * r};
    const cg::Rect patch = around({p.x - 0.25 * r, p.y + 0.2 * r}, 0.9 * r, 0.6 * r);
    const uint32_t mossColor = art.s.night ? rgb(42, 66, 40) : rgb(94, 126, 56);

    cg::Context& g = *art.ctx;
    // The shadow's fill leaves its colour on the context; the rest is drawn in a saved state.
    g.setFillColor(cg::Color::black(0.28));
    // The sampled path needs a plain uniform scale: no rotation or shear, |a| = |d| > 0 and a
    // finite translation. Flips pass, so a = 2 and d = −2 takes the fast path.
    const cg::Transform d = g.ctm();
    const double side = std::fabs(d.a);
    if (!(d.b == 0 && d.c == 0 && std::fabs(d.d) == side && side > 0 && std::isfinite(side) && std::isfinite(d.tx) &&
          std::isfinite(d.ty))) {
        // A transform that turns or stretches: the outline, clip and gradient through Cairo.
        cg::Path path;
        // Closing the rim and moving it by (0.35r, −0.4r) puts the shadow to the right and below
        // in drawing space.
        path.addLines(rim);
        path.closeSubpath();
        g.fill(path.applying(cg::Transform::translation(0.35 * r, -0.4 * r)));
        // The saved state ends the clip at return, so the moss stays inside the stone outline.
        cg::SavedState saved(g);
        g.clip(path);
        const cg::Gradient body({cg::Color::rgb(pair.light), cg::Color::rgb(pair.dark)}, {0, 1});
        g.drawRadialGradient(body, focus, 0, p, 1.25 * r, {false, true});
        if (moss < 0.3) {
            g.setFillColor(cg::Color::rgb(mossColor, 0.7));
            g.fillEllipse(patch);
        }
        // The sampled path below is skipped.
        return;
    }
    // Hundreds of stones line the shore: each is one picture of sampled coverage. The stone reaches r
    // across and 0.8 r up and down from p, its shadow 0.35 r further right and 0.4 r further down.
    // Only the rows the context can change (in a band, the band's) are worked out.
    const int W = g.pixelWidth();
    // Only these rows can be changed. The sheet's half-extents of 1.35r and 1.2r in points cover
    // the stone and its shadow, plus 2 pixels. With r = 4 and side = 2, these are 12.8 and 11.6
    // pixels.
    const auto [low, H] = g.changeableRows();
    sampled::Sheet sheet(d.apply(p), 1.35 * r * side + 2, 1.2 * r * side + 2, W, H, low);
    // An empty sheet lies outside the changeable rows, so there is nothing to draw.
    if (sheet.empty()) return;
    std::vector<cg::Point> device(rim.size());
    // The shadow outline is shifted in points before it is mapped to pixels, matching the slow
    // path's translation.
    for (std::size_t i = 0; i < rim.size(); ++i) device[i] = d.apply(cg::Point{rim[i].x + 0.35 * r, rim[i].y - 0.4 * r});
    // The shadow is laid first so the body covers it.
    const uint32_t shade = sampled::pixelOf(0x000000, 0.28);
    sheet.lay(Art::Reef::polygonCoverage(device, W, H, low), [shade](double, double) { return shade; });
    // The device buffer is reused for the unshifted body outline.
    for (std::size_t i = 0; i < rim.size(); ++i) device[i] = d.apply(rim[i]);
    // The body: its outline filled with the radial gradient from the focus up and to the left of p to
    // 1.25 r round p, light to dark; the moss lies within the outline.
    const Art::Reef::Coverage body = Art::Reef::polygonCoverage(device, W, H, low);
    // The gradient radius is scaled by side, because the sheet works in pixels.
    sheet.lay(body, sampled::Radial(d.apply(focus), d.apply(p), 1.25 * r * side, pair.light, pair.dark, 1));
    if (moss < 0.3) {
        const uint32_t green = sampled::pixelOf(mossColor, 0.7);
        const Art::Reef::Coverage oval =
            Art::Reef::ellipseCoverage(d.apply(patch.mid()), patch.width() / 2 * side, patch.height() / 2 * side, W, H,
                                       low);
        // within(oval, body) keeps the moss inside the stone's outline, as the clip does on the
        // slow path.
        sheet.lay(sampled::within(oval, body), [green](double, double) { return green; });
    }
    // The whole stone reaches the context in a single draw.
    sheet.draw(g);
}

void Art::Pond::slab(cg::Point p, double w, double k) {
    const uint64_t K = toUInt64(k * 1000000);
    // Seeded apart from the stone's stream; the draws come in order: rotation, eight radii, then
    // moss.
    RNG rng(K + 31);
    // rho is a tilt of up to ±0.5 rad applied to the whole outline.
    const double rho = rng.next() - 0.5;
    const double cr = std::cos(rho), sr = std::sin(rho);
    std::vector<cg::Point> outline;
    outline.reserve(8);
    // Eight points 45° apart, with radius 0.78w–w and a height ratio of 0.72, then rotated by rho
    // about p.
    for (int j = 0; j < 8; ++j) {
        const double a = j * kPi / 4;
        const double draw = rng.next();
        const double radius = w * (0.78 + 0.21999999999999997 * draw);
        const double lx = radius * std::cos(a), ly = 0.72 * radius * std::sin(a);
        outline.push_back({p.x + lx * cr - ly * sr, p.y + lx * sr + ly * cr});
    }
    const double moss = rng.next();
    const bool night = art.s.night;

    cg::Context& g = *art.ctx;
    cg::Path path;
    path.addLines(rounded(outline, true, 0.6));
    path.closeSubpath();
    // This fill colour is set outside the saved state, so it stays on the context after the slab.
    g.setFillColor(cg::Color::black(0.3));
    // The shadow sits 0.12w to the right and 0.16w below, in drawing space.
    g.fill(path.applying(cg::Transform::translation(0.12 * w, -0.16 * w)));

    cg::SavedState saved(g);
    g.clip(path);
    const uint32_t light = night ? rgb(85, 89, 94) : rgb(168, 164, 151);
    const uint32_t dark = night ? rgb(56, 59, 64) : rgb(114, 111, 102);
    const cg::Gradient body({cg::Color::rgb(light), cg::Color::rgb(dark)}, {0, 1});
    g.drawRadialGradient(body, {p.x - 0.4 * w, p.y + 0.45 * w}, 0, p, 1.25 * w, {false, true});
    // Moss appears on about 35% of slabs, to the right of and below centre, and is clipped to the
    // slab.
    if (moss < 0.35) {
        g.setFillColor(cg::Color::rgb(night ? rgb(42, 66, 40) : rgb(106, 138, 60), 0.6));
        g.fillEllipse(around({p.x + 0.4 * w, p.y - 0.3 * w}, 0.6 * w, 0.36 * w));
    }
}

void Art::Pond::gravel(cg::Point p, double s, double k) {
    const double x = p.x, y = p.y;
    const bool night = art.s.night;
    const uint32_t sand = night ? 0x4e5257 : 0xc9c2ad;
    const uint32_t groove = night ? 0x2e3237 : 0x8a8370;
    const double grooveAlpha = night ? 0.48 : 0.8;
    const double whiteAlpha = night ? 0.33 : 0.55;
    cg::Context& g = *art.ctx;

    // The bed outline is hashed at the origin with keys from 1000k, so its shape depends on k and
    // not on p.
    const uint64_t K1 = toUInt64(1000 * k);
    std::vector<cg::Point> outline;
    outline.reserve(9);
    for (uint64_t j = 0; j < 9; ++j) {
        const double phi = (static_cast<double>(j) + 0.5 * (Art::rand({0, 0}, K1 + j) - 0.5)) * 2 * kPi / 9;
        const double f = 1 - 0.15 * Art::rand({0, 0}, K1 + 50 + j);
        outline.push_back({x + s * f * std::cos(phi), y + 0.6 * s * f * std::sin(phi)});
    }
    cg::Path bed;
    bed.addLines(rounded(outline, true, 1));
    bed.closeSubpath();
    art.shape(night ? rgb(22, 38, 26) : rgb(52, 80, 31), 0.5, 3, [&](cg::Path& path) { path.addPath(bed); });

    const uint64_t K = toUInt64(k * 1000000);
    // The rocks, the specks and the rocks' own k values all come from this one stream, in that
    // order.
    RNG rng(K + 37);
    struct Rock {
        cg::Point c;
        double R;
    };
    std::vector<Rock> rocks;
    // One or two rocks. The first lies 0.1s–0.45s left of centre, the second 0.2s–0.45s right;
    // both lie within ±0.18s vertically, with R of 5–8.
    const int count = rng.next() < 0.5 ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        const double a = rng.next();
        const double b = rng.next();
        const double c = rng.next();
        const double cx = i == 0 ? x + s * (0.35 * a - 0.45) : x + s * (0.25 * a + 0.2);
        rocks.push_back({{cx, y + 0.6 * s * (0.6 * b - 0.3)}, 5 + 3 * c});
    }

    // The rows y − 0.6s, y − 0.6s + 2.6, … through y + 0.6s, each row from the start (no running sum).
    std::vector<double> rows;
    // Each row is computed from i, not accumulated. With s = 10, the rows are y − 6, −3.4, −0.8,
    // 1.8 and 4.4; y + 7 passes y + 6 and stops the loop.
    for (int64_t i = 0;; ++i) {
        const double yr = y - 0.6 * s + 2.6 * static_cast<double>(i);
        if (!(yr <= y + 0.6 * s)) break;
        rows.push_back(yr);
    }
    {
        cg::SavedState saved(g);
        // Everything in this block is clipped to the bed; the sand rectangle covers the bed's
        // bounds with 2 points to spare.
        g.clip(bed);
        g.setFillColor(cg::Color::rgb(sand));
        g.fill(cg::Rect(x - s - 2, y - 0.6 * s - 2, 2 * s + 4, 1.2 * s + 4));
        art.shape(groove, grooveAlpha, 0.7, [&](cg::Path& path) {
            for (double yr : rows) {
                path.moveTo({x - s, yr - 0.5});
                path.lineTo({x + s, yr - 0.5});
            }
        });
        art.shape(0xffffff, whiteAlpha, 0.7, [&](cg::Path& path) {
            for (double yr : rows) {
                path.moveTo({x - s, yr + 0.3});
                path.lineTo({x + s, yr + 0.3});
            }
        });
        for (const Rock& rock : rocks) {
            // A sand oval of 2S × 1.7S around each rock covers the straight grooves before the
            // rings are drawn.
            const double S = rock.R + 9;
            g.setFillColor(cg::Color::rgb(sand));
            g.fillEllipse(around(rock.c, 2 * S, 1.7 * S));
            // Rings run every 2.6 from R + 1.5 out to S = R + 9. With R = 5, they are 6.5, 9.1 and
            // 11.7; 14.3 passes 14, so there are three.
            for (int64_t i = 0;; ++i) {
                const double U = rock.R + 1.5 + 2.6 * static_cast<double>(i);
                if (!(U <= S)) break;
                art.shape(groove, grooveAlpha, 0.7,
                          [&](cg::Path& path) { path.addEllipse(around({rock.c.x, rock.c.y - 0.5}, 2 * U, 1.7 * U)); });
                art.shape(0xffffff, whiteAlpha, 0.7,
                          [&](cg::Path& path) { path.addEllipse(around({rock.c.x, rock.c.y + 0.3}, 2 * U, 1.7 * U)); });
            }
        }
        // The speck count is 0.048s², capped at 1e6: s = 50 gives 120. Each speck takes three
        // draws.
        const double specks = s * 0.6 * s * 0.08;
        const int64_t n = specks > 0 ? static_cast<int64_t>(std::min(specks, 1e6)) : 0;
        for (int64_t i = 0; i < n; ++i) {
            const double dx = rng.next();
            const double dy = rng.next();
            const double pick = rng.next();
            // The specks fall anywhere in the bed's bounding box; the clip trims them to the bed.
            const cg::Point c{x - s + 2 * s * dx, y - 0.6 * s + 1.2 * s * dy};
            art.shape(pick < 0.5 ? groove : 0xffffff, 0.35, 0,
                      [&](cg::Path& path) { path.addEllipse(around(c, 0.7, 0.7)); });
        }
    }
    // The rocks are drawn after the clip ends, so they may overhang the bed. Their k draws follow
    // every speck draw, so a change in speck count changes the rocks' look.
    for (const Rock& rock : rocks) {
        const double kr = rng.next();
        stone(rock.c, rock.R, kr);
    }
}

void Art::Pond::lantern(cg::Point p) {
    const double x = p.x, y = p.y;
    const bool night = art.s.night;
    if (night) {
        const cg::ImageRef glowImage = lanternGlow();
        // Both lights share one phase, hashed from p, so the flame and the glow pulse together.
        const double phase = Art::rand(p, 0);
        auto light = [&](cg::Point at, double size, uint32_t color) {
            Sprite sp;
            sp.kind = Sprite::Kind::light;
            sp.at = at;
            sp.size = size;
            sp.phase = phase;
            sp.color = color;
            sp.pulse = 0.2;
            sp.ease = 1;
            sp.beat = 1;
            sp.grow = 1;
            sp.face = true;
            return sp;
        };
        // 9.1 is the window's centre in lantern units (7.8 + 1.3); times the 1.4 scale below, it
        // gives 12.74 above p.
        art.sprites.push_back(light({x, y + 12.739999999999998}, 0.9, 0xffc66a));
        Sprite glow = light({x, y + 3}, 68, 0xffffff);
        glow.glow = true;
        glow.image = glowImage;
        art.sprites.push_back(std::move(glow));
    }

    const uint32_t dark = night ? 0x3a3c40 : 0x77736a;
    const uint32_t light = night ? 0x55585c : 0xa8a396;
    cg::Context& g = *art.ctx;
    // This state undoes the lantern's translate and scale when the function returns.
    cg::SavedState frame(g);
    g.translateBy(x, y);
    g.scaleBy(1.4, 1.4);
    {
        // A flattened radial shadow, squashed to 0.3 of its height and offset to the right and
        // down.
        cg::SavedState saved(g);
        g.translateBy(3.6, -1);
        g.scaleBy(1, 0.3);
        const cg::Gradient shadow({cg::Color::black(0.51), cg::Color::black(0.27), cg::Color::black(0)}, {0, 0.45, 1});
        g.drawRadialGradient(shadow, {0, 0}, 0, {0, 0}, 10.35);
    }
    auto fill = [&](uint32_t color, const cg::Rect& r, bool round) {
        art.shape(color, 1, 0, [&](cg::Path& path) {
            if (round) path.addEllipse(r);
            else path.addRect(r);
        });
    };
    // The parts are filled from the bottom up, each over the last: base, post, light band,
    // housing, then the window, which is warm by night and dark by day.
    fill(dark, {-5, -2.2, 10, 4.4}, true);
    fill(light, {-4.7, -1.2, 8.6, 3.4}, true);
    fill(dark, {-1.6, 1, 3.2, 5}, false);
    fill(light, {-1.6, 1, 1.6, 5}, false);
    fill(light, {-3.4, 5.6, 6.8, 1.4}, false);
    fill(dark, {-2.8, 7, 5.6, 4.4}, false);
    fill(night ? 0xffc66a : 0x2a2824, {-1.3, 7.8, 2.6, 2.6}, false);
    {
        cg::SavedState saved(g);
        // A curved-top roof, clipped and shaded from a focus left of and above its middle.
        cg::Path roof;
        roof.moveTo({-7.5, 12.2});
        roof.quadCurveTo({0, 10.6}, {7.5, 12.2});
        roof.lineTo({2, 15.6});
        roof.lineTo({-2, 15.6});
        roof.closeSubpath();
        g.clip(roof);
        const cg::Gradient lit({cg::Color::rgb(light), cg::Color::rgb(dark)}, {0, 1});
        g.drawRadialGradient(lit, {-3, 16.875}, 0, {0, 13.5}, 9.375, {false, true});
    }
    fill(light, {-1.3, 15.3, 2.6, 2.6}, true);
}

cg::ImageRef Art::Pond::lanternGlow() {
    // glowMade_ is set even when the worker returns null, so a failed glow is not retried.
    if (!glowMade_) {
        // The warm pool of a campfire's light, without its sprite.
        glow_ = art.offscreenEach(1, [](Art& worker, std::size_t) -> cg::ImageRef {
            // One worker draws a firelight on its own canvas. Its last sprite's image becomes the
            // glow; if it added none, the glow is null.
            worker.firelight({34, 34}, 34, 0, 0.2, 1.3);
            return worker.sprites.empty() ? nullptr : worker.sprites.back().image;
        })[0];
        glowMade_ = true;
    }
    return glow_;
}

void Art::Pond::useGlow(cg::ImageRef glow) {
    // Marks the glow as made, so lanternGlow never builds its own.
    glow_ = std::move(glow);
    glowMade_ = true;
}

void Art::Pond::iris(cg::Point p) {
    const double x = p.x, y = p.y;
    const bool night = art.s.night;
    // All draws hash p with fixed keys, so an iris is fixed by its point.
    auto u = [p](uint64_t n) { return Art::rand(p, n); };
    // Six leaves, each using keys 10i + 1 to 10i + 4. Each leans within ±0.55 rad of straight up,
    // is 7–13 long and curves slightly via a control point 0.15 rad off.
    for (uint64_t i = 0; i < 6; ++i) {
        const cg::Point base{x + 3 * (u(10 * i + 3) - 0.5), y};
        const double theta = kPi / 2 + 1.1 * (u(10 * i + 1) - 0.5);
        const double l = 6 * u(10 * i + 2) + 7;
        const uint32_t color = u(10 * i + 4) < 0.5 ? (night ? 0x1c3824 : 0x3a7436) : (night ? 0x24442e : 0x579646);
        art.shape(color, 1, 0.9, [&](cg::Path& path) {
            path.moveTo(base);
            path.quadCurveTo({base.x + l / 2 * std::cos(theta + 0.15), base.y + l / 2 * std::sin(theta + 0.15)},
                             {base.x + l * std::cos(theta), base.y + l * std::sin(theta)});
        });
    }
    const int flowers = u(90) < 0.5 ? 1 : 2;
    // Three petal centres at radius 1.5, 120° apart.
    static constexpr cg::Point kPetals[] = {{0, -1.5}, {1.299, 0.75}, {-1.299, 0.75}};
    for (uint64_t f = 0; f < static_cast<uint64_t>(flowers); ++f) {
        // One or two flowers, 8–12 above p and within ±2.5 across.
        const cg::Point c{x + 5 * (u(91 + f) - 0.5), y + 8 + 4 * u(93 + f)};
        for (const cg::Point& o : kPetals)
            art.shape(night ? 0x483c70 : 0x6648be, 1, 0,
                      [&](cg::Path& path) { path.addEllipse(around({c.x + o.x, c.y + o.y}, 2.8, 2.6)); });
        art.shape(night ? 0x8a8040 : 0xf4d04a, 1, 0, [&](cg::Path& path) { path.addEllipse(around(c, 1.2, 1.2)); });
    }
}

void Art::Pond::crown(cg::Point p, double r, const std::vector<uint32_t>& colors, double k) {
    // The blossom index can reach 3, so fewer than four colours draws nothing.
    if (colors.size() < 4) return;  // the colour index reaches the fourth colour
    art.canopySampled(p, r, colors[0], colors[2], k);
    RNG rng(toUInt64(k * 1000000) + 23);
    // The blossom count is 0.6r², capped at 1e6: r = 20 gives 240.
    const double count = 0.6 * r * r;
    const int64_t n = count > 0 ? static_cast<int64_t>(std::min(count, 1e6)) : 0;
    // Hundreds of small blossoms a crown: laid as one picture.
    std::vector<Art::Oval> blossoms;
    blossoms.reserve(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double alpha = 2 * kPi * rng.next();
        // The square root spreads blossoms evenly over a disc of radius 1.02r.
        const double d = 1.02 * r * std::sqrt(rng.next());
        const double hw = 1 + 1.1 * rng.next();
        const double hh = 0.9 + 0.9999999999999999 * rng.next();
        const double tone = rng.next();
        const cg::Point q{p.x + d * std::cos(alpha), p.y + d * std::sin(alpha)};
        // Lighter colours towards the upper left.
        const double shade = 1.6 * tone - 0.8 + 1.6 * ((0.8 * (q.y - p.y) - 0.6 * (q.x - p.x)) / r + 1);
        // The tone gives ±0.8, and position adds 0 to 3.2 across the disc. The result is truncated
        // and clamped to 0–3. A blossom at p with a tone of 0.5 gives 1.6, so colour 1.
        const double t = std::trunc(shade);
        const std::size_t idx = !(t > 0) ? 0 : (t >= 3 ? 3 : static_cast<std::size_t>(t));
        blossoms.push_back({around(q, 2 * hw, 2 * hh), colors[idx]});
    }
    // All blossoms are laid as one sampled picture.
    art.ovalsSampled(blossoms, 0.9);
}

void Art::Pond::riseFrame(int64_t i, int64_t life) {
    // Frames from life on, and every frame when life ≤ 0, stay empty.
    if (i >= life) return;
    const bool night = art.s.night;
    const double a = night ? 0.35 : 0.55;
    const uint32_t dark = night ? 0x000000 : 0x0e302c;
    const uint32_t light = night ? 0xc4a8d0 : 0xfff4f8;
    // e1 falls from 1 toward 0, so rho grows from 1.5 toward 11.5 and fades out. With life = 10
    // and i = 5: e1 = 0.5, rho = 9 and the inner ring is 4.95.
    const double e1 = 1 - static_cast<double>(i) / static_cast<double>(life);
    const double rho = 10 * (1 - e1 * e1) + 1.5;
    // The inner ring is skipped while it is 1 or less; at i = 0, 0.55 × 1.5 = 0.825, so frame 0
    // has one ring.
    for (double ring : {rho, 0.55 * rho}) {
        if (!(ring > 1)) continue;
        art.shape(dark, 0.6 * a * e1, 0.8,
                  [&](cg::Path& path) { path.addEllipse(around({12, 12}, 2 * (ring - 0.7), 2 * (ring - 0.7))); });
        art.shape(light, a * e1, 0.6, [&](cg::Path& path) { path.addEllipse(around({12, 12}, 2 * ring, 2 * ring)); });
    }
}

std::vector<cg::ImageRef> Art::Pond::rises(int64_t n, int64_t life) {
    std::vector<cg::ImageRef> out;
    // A frame that cannot be made is dropped, so the result can be shorter than n, and later
    // frames move down in index.
    for (int64_t i = 0; i < n; ++i)
        if (cg::ImageRef img = art.offscreen(24, 24, [&] { riseFrame(i, life); })) out.push_back(std::move(img));
    return out;
}

void Art::Pond::dragonfly(uint32_t body, uint32_t head, double pose, bool shadow) {
    cg::Context& g = *art.ctx;
    const uint32_t wingFill = rgb(228, 240, 250), wingEdge = rgb(80, 96, 106), wingSpot = rgb(58, 50, 40);
    auto wing = [&](cg::Point pivot, double turn, const cg::Rect& blade, const cg::Rect& spot) {
        cg::SavedState saved(g);
        g.translateBy(pivot.x, pivot.y);
        g.rotateBy(turn);
        if (shadow) {
            art.shape(0x000000, 0.14, 0, [&](cg::Path& path) { path.addEllipse(blade); });
            return;
        }
        art.shape(wingFill, 0.6, 0, [&](cg::Path& path) { path.addEllipse(blade); });
        art.shape(wingEdge, 0.5, 0.25, [&](cg::Path& path) { path.addEllipse(blade); });
        art.shape(wingSpot, 0.8, 0, [&](cg::Path& path) { path.addEllipse(spot); });
    };
    // m mirrors each wing pair about the body axis. pose closes the front pair by 0.3 while
    // opening the rear pair by 0.25.
    for (double m : {1.0, -1.0}) {
        wing({12.4, 8}, m * (1.3207963267948966 - 0.3 * pose), {0, -1, 7.4, 2}, {5.568, -0.3, 1, 0.6});
        wing({11.4, 8}, m * (1.7907963267948965 + 0.25 * pose), {0, -1.25, 6.8, 2.5}, {5.076, -0.3, 1, 0.6});
    }
    // A shadow draws wings, body and head in translucent black and returns before the body marks
    // and the highlight.
    const double partAlpha = shadow ? 0.22 : 1;
    art.shape(shadow ? 0x000000 : body, partAlpha, 1, [](cg::Path& path) {
        path.moveTo({2.2, 8});
        path.lineTo({11.5, 8});
    });
    art.shape(shadow ? 0x000000 : head, partAlpha, 0, [](cg::Path& path) {
        path.addEllipse({10.6, 6.65, 3.8, 2.7});
        path.addEllipse({13.75, 7.8, 2.3, 2.1});
        path.addEllipse({13.75, 6.1, 2.3, 2.1});
    });
    if (shadow) return;
    // Five dark ticks mark body segments from x = 3.8 to 9.8.
    art.shape(0x000000, 0.25, 0, [](cg::Path& path) {
        for (double v : {3.8, 5.3, 6.8, 8.3, 9.8}) path.addEllipse({v - 0.25, 7.45, 0.5, 1.1});
    });
    art.shape(0xffffff, 0.3, 0, [](cg::Path& path) { path.addEllipse({11.3, 8.05, 1.6, 0.9}); });
}

void Art::Pond::lilyPadDraw(double S, double k, double r, double b) {
    cg::Context& g = *art.ctx;
    const bool night = art.s.night;
    // kPadPick weights the palette 3 : 2 : 1 toward pair 0.
    const Pair pair = (night ? kPadNight : kPadDay)[kPadPick[indexOf(997 * k, 6)]];
    const cg::Point c{S / 2, S / 2};
    const double nu = 2 * kPi * k;
    cg::Path outline;
    outline.moveTo(c);
    // Starting at the centre and sweeping from nu + 0.18 round to nu − 0.18 leaves a 0.36 rad
    // notch at angle nu.
    outline.addArc(c, r, nu + 0.18, nu - 0.18 + 2 * kPi, false);
    outline.closeSubpath();
    {
        cg::SavedState saved(g);
        g.clip(outline);
        const cg::Gradient body({cg::Color::rgb(pair.light), cg::Color::rgb(pair.dark)}, {0, 1});
        g.drawRadialGradient(body, {c.x - 0.4 * r, c.y + 0.45 * r}, 0, c, 1.25 * r, {false, true});
    }
    art.shape(pair.dark, 0.5, 0.35, [&](cg::Path& path) {
        // Thirteen veins π/7 apart start one step past nu, so none falls in the notch.
        for (int j = 1; j <= 13; ++j) {
            const double a = nu + j * kPi / 7;
            path.moveTo(c);
            path.lineTo({c.x + 0.86 * r * std::cos(a), c.y + 0.86 * r * std::sin(a)});
        }
    });
    art.shape(pair.dark, 0.7, 0.45, [&](cg::Path& path) { path.addPath(outline); });
    // The flower sits 0.15r from the centre, away from the notch. The canvas size S must be at
    // least 2r to hold the pad.
    if (b > 0) waterLily({c.x - 0.15 * r * std::cos(nu), c.y - 0.15 * r * std::sin(nu)}, b, k);
}

cg::ImageRef Art::Pond::lilyPad(double S, double k, double r, double b) {
    // The pad drawn on an S × S canvas.
    return art.offscreen(S, S, [&] { lilyPadDraw(S, k, r, b); });
}

void Art::Pond::waterLily(cg::Point p, double b, double k) {
    cg::Context& g = *art.ctx;
    const bool night = art.s.night;
    const uint32_t tip = night ? 0xb8acc0 : 0xfff4f8;
    const uint32_t base = night ? 0x8c6e8a : 0xee7aa6;
    // The flower's shadow is offset by (1, −1.2) below it and is drawn before the petals.
    art.shape(0x000000, 0.22, 0, [&](cg::Path& path) { path.addEllipse(around({p.x + 1, p.y - 1.2}, 1.7 * b, 1.6 * b)); });

    const cg::Gradient petalShade({cg::Color::rgb(tip), cg::Color::rgb(base)}, {0.2, 1});
    // A petal is a lens from p to its tip t; q sets its half-width as a fraction of l. The
    // gradient keeps the tip colour for the first 20% of its length.
    auto petal = [&](double theta, double l, double q) {
        const double c = std::cos(theta), s = std::sin(theta);
        const cg::Point t{p.x + l * c, p.y + l * s};
        cg::Path path;
        path.moveTo(p);
        path.quadCurveTo({p.x + 0.5 * l * c - q * l * s, p.y + 0.5 * l * s + q * l * c}, t);
        path.quadCurveTo({p.x + 0.5 * l * c + q * l * s, p.y + 0.5 * l * s - q * l * c}, p);
        path.closeSubpath();
        {
            cg::SavedState saved(g);
            g.clip(path);
            g.drawLinearGradient(petalShade, p, t, {true, true});
        }
        art.shape(base, 0.5, 0.25, [&](cg::Path& out) { out.addPath(path); });
    };
    // Nine outer petals of length b, then seven inner petals of length 0.72b turned 0.3 of a
    // revolution further, drawn over them.
    for (int i = 0; i < 9; ++i) petal((k + i / 9.0) * 2 * kPi, b, 0.34);
    for (int i = 0; i < 7; ++i) petal((k + 0.3 + i / 7.0) * 2 * kPi, 0.72 * b, 0.4);
    art.shape(night ? 0x8a7c3c : 0xf2be2a, 1, 0, [&](cg::Path& path) { path.addEllipse(around(p, 0.48 * b, 0.48 * b)); });
    art.shape(night ? 0xa89a50 : 0xffda5a, 1, 0, [&](cg::Path& path) {
        // A 0.48b disc, then ten dots of 0.8 on a circle of radius 0.2b, π/5 apart.
        for (int i = 0; i < 10; ++i) {
            const double a = k + i * kPi / 5;
            path.addEllipse(around({p.x + 0.2 * b * std::cos(a), p.y + 0.2 * b * std::sin(a)}, 0.8, 0.8));
        }
    });
}

void Art::Pond::petal(uint32_t color) {
    art.shape(color, 1, 0, [](cg::Path& path) {
        // A two-lobed petal with a notch at the wide end, then a light midrib.
        path.moveTo({0.6, 3});
        path.quadCurveTo({2, 5.8}, {5.3, 4.5});
        path.lineTo({4.4, 3});
        path.lineTo({5.3, 1.5});
        path.quadCurveTo({2, 0.2}, {0.6, 3});
        path.closeSubpath();
    });
    art.shape(0xffffff, 0.35, 0.3, [](cg::Path& path) {
        path.moveTo({1, 3});
        path.lineTo({3.6, 3});
    });
}

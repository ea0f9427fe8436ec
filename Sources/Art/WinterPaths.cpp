// The winter scene's paths and placement rules, and the two sprite steps that must cope with missing
// pictures: fox tracks (a fox needs all its frames) and steam (a strip may be missing).

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "Art/Winter.h"
#include "Geometry2D/Geometry2D.h"
#include "Graphics/Context.h"
#include "Graphics/StateGuard.h"

namespace {

constexpr double kPi = std::numbers::pi;

// True only when box overlaps none of the keep rectangles; an empty keep list always passes.
bool clearOf(const std::vector<cg::Rect>& keep, const cg::Rect& box) {
    for (const cg::Rect& r : keep)
        if (box.intersects(r)) return false;
    return true;
}

// Int(3·u) for a hash u in [0, 1), kept inside 0 … 2 whatever u is.
std::size_t third(double u) {
    const double q = std::floor(3 * u);
    // The negated test also sends NaN and negative values to 0, and anything from 2 up, including
    // u of 1 or more, is capped at 2. For example, u = 0.5 gives floor(1.5) = 1.
    if (!(q > 0)) return 0;
    return q < 2 ? static_cast<std::size_t>(q) : 2;
}

}  // namespace

// Builds a three-point path 140 across and 20 along y. With e at zero the middle point is the
// chord's midpoint (p.x+70, p.y+10), and e bends it off. For a hash in [0, 1), e lies in [−0.125,
// 0.125); a hash of 0.9 gives e = 0.1 and a middle of (p.x+72, p.y−4).
std::vector<cg::Point> Art::Winter::current(cg::Point p) {
    const double e = (Art::rand(p, 3) - 0.5) * 0.25;
    return {p, {p.x + 70 + 20 * e, p.y + 10 - 140 * e}, {p.x + 140, p.y + 20}};
}

// The same three-point bend as current, but 130 across and 25 toward smaller y, with e in [−0.15,
// 0.15) for a hash in [0, 1). A hash of 0.5 keeps the middle at the chord midpoint (p.x+65,
// p.y−12.5).
std::vector<cg::Point> Art::Winter::steamPath(cg::Point p) {
    const double e = (Art::rand(p, 3) - 0.5) * 0.3;
    return {p, {p.x + 65 - 25 * e, p.y - 12.5 - 130 * e}, {p.x + 130, p.y - 25}};
}

std::vector<cg::Point> Art::Winter::fall(cg::Point p) {
    const cg::Point d{-30, 150};
    // L is the length of the fixed drop vector, about 152.97; the floor of 1 keeps the divisions
    // below finite.
    const double L = std::max(std::hypot(d.x, d.y), 1.0);
    const double pieces = 2 * L / (36 + 30 * Art::rand(p, 4));
    // The segment count is 2L over a piece length of 36 to 66. A hash of 0.5 gives 305.94 / 51 ≈
    // 5.999, which truncates to 5. The floor of 2 keeps at least one interior point.
    const int64_t n = std::max<int64_t>(2, static_cast<int64_t>(pieces));
    const double A = 3 + 4 * Art::rand(p, 3);
    // N is the unit normal to d, here about (−0.98, −0.20), along which interior points are
    // pushed.
    const cg::Point N{-d.y / L, d.x / L};
    std::vector<cg::Point> out;
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int64_t k = 0; k <= n; ++k) {
        double o = 0;
        // Endpoints stay unshifted, so the line runs exactly from p to p + d. Interior points get
        // between A/2 and A, with odd k negated so the line zigzags.
        if (k > 0 && k < n) {
            o = A * (0.5 + 0.5 * Art::rand(p, static_cast<uint64_t>(k)));
            if (k % 2 == 1) o = -o;
        }
        const double f = static_cast<double>(k), fn = static_cast<double>(n);
        // Point k sits k/n of the way along d, then o along the normal.
        out.push_back({p.x + d.x * f / fn + N.x * o, p.y + d.y * f / fn + N.y * o});
    }
    return out;
}

// Returns the trail followed by the trail walked backwards, each return point pushed 3 units to
// the side of the local heading. The loop therefore goes out and comes back on a parallel line and
// holds twice the trail's points. An empty trail gives an empty loop; a single point comes back
// twice, unshifted, because its heading is zero.
std::vector<cg::Point> Art::Winter::foxLoop(const std::vector<cg::Point>& trail) {
    std::vector<cg::Point> loop = trail;
    if (trail.empty()) return loop;
    const std::size_t last = trail.size() - 1;
    for (std::size_t k = 0; k <= last; ++k) {
        const std::size_t i = last - k;
        // The heading is a central difference of the neighbours, clamped at the ends so the first
        // and last points use one-sided differences.
        const cg::Point a = trail[std::min(i + 1, last)];
        const cg::Point b = trail[i > 0 ? i - 1 : 0];
        const cg::Point d{a.x - b.x, a.y - b.y};
        // Clamping the length at 1 avoids dividing by zero for coincident neighbours, but it also
        // shrinks the offset below 3 when neighbours are less than one unit apart.
        const double m = std::max(std::hypot(d.x, d.y), 1.0);
        // (−d.y, d.x)/m is the heading turned a quarter, so every return point lies on the same
        // side of the forward direction.
        loop.push_back({trail[i].x + 3 * -d.y / m, trail[i].y + 3 * d.x / m});
    }
    return loop;
}

// Places four points at radius 0.3 around p, near the angles 0, π/2, π and 3π/2. Each is jittered
// by (hash − 0.5)·π/4, up to ±22.5° for a hash in [0, 1).
std::vector<cg::Point> Art::Winter::wobble(cg::Point p) {
    std::vector<cg::Point> loop;
    loop.reserve(4);
    for (int k = 0; k < 4; ++k) {
        const double phi = ((Art::rand(p, 1 + static_cast<uint64_t>(k)) - 0.5) * 0.5 + k) * kPi / 2;
        loop.push_back({p.x + 0.3 * std::cos(phi), p.y + 0.3 * std::sin(phi)});
    }
    return loop;
}

// True only for size above 11 together with u below 0.6. Size 12 with u 0.5 passes; size 11 never
// does.
bool Art::Winter::sealed(double size, double u) { return size > 11 && u < 0.6; }

// True when p is at least d from every point in others. A distance of exactly d still counts as
// room, and an empty list always passes.
bool Art::Winter::roomFrom(cg::Point p, const std::vector<cg::Point>& others, double d) {
    for (const cg::Point& q : others)
        if (std::hypot(p.x - q.x, p.y - q.y) < d) return false;
    return true;
}

bool Art::Winter::pineSpot(cg::Point p, const std::vector<cg::Point>& cabins) const {
    const Art& a = art;
    // The point must sit 0.06 above the land level; the negated comparison also rejects a NaN
    // value.
    if (!(a.value(p) > a.look.landAt() + 0.06f)) return false;
    // Pines gather where the texture runs high.
    const double d = static_cast<double>(a.t.tex->sample(p));
    // The smoothstep of the rescaled sample gives the acceptance chance. A sample of −0.5 or less
    // never passes, 0.2 or more passes whenever the hash is below 1, and −0.15 gives u = 0.5 and a
    // chance of 0.5.
    const double u = std::clamp((d + 0.5) / 0.7, 0.0, 1.0);
    if (!(u * u * (3 - 2 * u) > Art::rand(p, 9))) return false;
    // The pine's 16 × 30 box, reaching 26 below p's y and 4 above, must miss every keep rectangle,
    // and p must then be 26 from each cabin.
    if (!clearOf(a.keep, cg::Rect(p.x - 8, p.y - 26, 16, 30))) return false;
    return roomFrom(p, cabins, 26);
}

bool Art::Winter::globeSpot(cg::Point p, const std::vector<cg::Point>& pines,
                            const std::vector<cg::Point>& cabins) const {
    const Art& a = art;
    if (!(a.value(p) > a.look.landAt() + 0.06f)) return false;
    // Uses the same land test as pineSpot with a 34 × 44 box. After that, no pine may be within 16
    // across while p's y lies strictly between 6 below and 36 above that pine's y.
    if (!clearOf(a.keep, cg::Rect(p.x - 17, p.y - 38, 34, 44))) return false;
    for (const cg::Point& q : pines)
        if (std::fabs(q.x - p.x) < 16 && q.y - 6 < p.y && p.y < q.y + 36) return false;
    return roomFrom(p, cabins, 40);
}

std::vector<Art::Winter::Chunk> Art::Winter::chunks(const std::vector<cg::Point>& ring,
                                                    const std::function<double(uint64_t)>& u) {
    std::vector<Chunk> out;
    const double n = static_cast<double>(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const uint64_t m = i;
        // A ring point is kept only when its hash exceeds 0.2; the negated test skips NaN as well.
        // Each point draws from four keys: m+70, m+200, m+400 and m+600.
        if (!(u(600 + m) > 0.2)) continue;
        const double a = u(m + 70);
        // The width follows sin(mπ/n), so chunks thicken toward the middle of the ring. With n =
        // 10, m = 5 and a = 0.5 the width is 1.55, while m = 0 gets the base 0.8.
        const double w = 1.5 * a * std::sin(static_cast<double>(m) * kPi / n) + 0.8;
        // The offsets span ±1.75 for hashes in [0, 1).
        const double dx = (u(m + 200) - 0.5) * 3.5;
        const double dy = (u(m + 400) - 0.5) * 3.5;
        out.push_back({{ring[i].x + dx, ring[i].y + dy}, w, a * 6});
    }
    return out;
}

std::vector<std::pair<cg::Point, int>> Art::Winter::backToFront(const std::vector<cg::Point>& cabins,
                                                                const std::vector<cg::Point>& pines,
                                                                const std::vector<cg::Point>& snowmen) {
    // Builds one list of every cabin, pine and snowman, each tagged 0, 1 or 2 by the list it came
    // from, so the tag survives sortByY's reordering.
    std::vector<std::pair<cg::Point, int>> items;
    items.reserve(cabins.size() + pines.size() + snowmen.size());
    for (const cg::Point& p : cabins) items.emplace_back(p, 0);
    for (const cg::Point& p : pines) items.emplace_back(p, 1);
    for (const cg::Point& p : snowmen) items.emplace_back(p, 2);
    sortByY(items);
    return items;
}

void Art::Winter::tracks(const std::vector<cg::Point>& points, const std::vector<cg::ImageRef>& foxFrames) {
    const bool night = art.s.night;
    const uint32_t paw = night ? 0x2C3E58 : 0x56789A;
    for (const cg::Point& p : points) {
        // The trail has 13 points from shoreline, which always starts at p.
        const std::vector<cg::Point> trail = shoreline(p, 12, 10);
        if (Art::rand(p, 3) < 0.5) {
            // A fox trail: a line of dots stepping a little left and right.
            const std::vector<cg::Point> dots = rounded(trail, false, 3.2);
            for (std::size_t i = 0; i < dots.size(); ++i) {
                const cg::Point c = art.flip({dots[i].x + (i % 2 == 0 ? 0.5 : -0.5), dots[i].y});
                art.shape(paw, 0.4, 0, [&](cg::Path& path) { path.addEllipse(cg::Rect(c.x - 0.6, c.y - 0.6, 1.2, 1.2)); });
            }
            // The fox sprite needs both the 0.8 draw and at least four frames; otherwise only the
            // dots remain.
            if (!(Art::rand(p, 4) < 0.8) || foxFrames.size() < 4) continue;
            Sprite sp;
            sp.kind = Sprite::Kind::trip;
            // The loop runs out and back along the trail and is never empty, since the trail holds
            // at least p. front() is therefore the trail's first point after flip.
            for (const cg::Point& q : foxLoop(trail)) sp.path.push_back(art.flip(q));
            sp.at = sp.path.front();
            sp.size = 12;
            sp.phase = Art::rand(p, 6);
            sp.travel = 8 + 3 * Art::rand(p, 5);
            sp.image = foxFrames.front();
            sp.frames = foxFrames;
            sp.beat = 0.5;
            sp.rest = 0.3;
            sp.closed = true;
            sp.face = true;
            art.sprites.push_back(std::move(sp));
            continue;
        }
        // Hare prints: two fore prints side by side, two smaller hind prints behind.
        const std::vector<cg::Point> q = rounded(trail, false, 9);
        // Each print set uses the heading to the next point, so the last point gets none and fewer
        // than two points draw nothing.
        for (std::size_t i = 0; i + 1 < q.size(); ++i) {
            const double theta = std::atan2(q[i + 1].y - q[i].y, q[i + 1].x - q[i].x);
            const double c = std::cos(theta), s = std::sin(theta);
            const double x = q[i].x, y = q[i].y;
            struct Print {
                cg::Point at;
                double w, h;
            };
            // (c, s) is the heading and (s, −c) its side. Fore prints sit 1.4 to either side; hind
            // prints sit 3 and 4.6 behind at 0.6 the fore size, nudged 0.3 to opposite sides.
            // Heading along +x, the fore prints land at (x, y∓1.4) and the hind ones at (x−3,
            // y−0.3) and (x−4.6, y+0.3).
            const Print prints[] = {{{x + 1.4 * s, y - 1.4 * c}, 1.8, 1.2},
                                    {{x - 1.4 * s, y + 1.4 * c}, 1.8, 1.2},
                                    {{x - 3 * c + 0.3 * s, y - 3 * s - 0.3 * c}, 1.08, 0.72},
                                    {{x - 4.6 * c - 0.3 * s, y - 4.6 * s + 0.3 * c}, 1.08, 0.72}};
            for (const Print& pr : prints) {
                const cg::Point m = art.flip(pr.at);
                art.shape(paw, 0.38, 0,
                          [&](cg::Path& path) { path.addEllipse(cg::Rect(m.x - pr.w / 2, m.y - pr.h / 2, pr.w, pr.h)); });
            }
        }
    }
}

// Draws one strip of mist puffs across x from 10 to below 112, with y between 12 and 20. The
// generator is seeded from the scene seed plus 140 + k, so each k redraws the same strip. The
// three draws per puff must stay in this order to keep it.
void Art::Winter::steamStrip(int k) {
    const bool night = art.s.night;
    const cg::Color tone = night ? cg::Color::rgb(0xA8B6CA, 0.2) : cg::Color::rgb(0xFFFFFF, 0.17);
    // The gradient fades from the tone to the same colour at zero alpha.
    const cg::Gradient mist({tone, cg::Color{tone.r, tone.g, tone.b, 0}}, {0, 1});
    cg::Context& g = *art.ctx;
    RNG rng(art.s.seed() + 140 + static_cast<uint64_t>(k));
    double x = 10;
    // At x = 60 a puff keeps its full radius; at x = 10 the shrink factor is 1 − 0.4·50/60 ≈ 0.67.
    // With draws in [0, 1) each step advances 6 to 13.
    while (x < 112) {
        const double r1 = rng.next();
        const double r2 = rng.next();
        const double r3 = rng.next();
        const cg::Point c{x, 12 + 8 * r2};
        // Puffs shrink toward both ends of the strip.
        const double radius = (5 + 6 * r1) * (1 - 0.4 * std::fabs(x - 60) / 60);
        {
            // Saving state per puff undoes the translate and scale, so they neither pile up across
            // puffs nor leak to the caller. The 1.7 scale stretches each round gradient into a
            // wide ellipse.
            cg::SavedState saved(g);
            g.translateBy(c.x, c.y);
            g.scaleBy(1.7, 1);
            g.drawRadialGradient(mist, {0, 0}, 0, {0, 0}, radius);
        }
        x += 6 + 7 * r3;
    }
}

// Adds one open trip sprite per point, following steamPath through flip and showing one of the
// three strips. A hash of 0.4 picks strips[floor(1.2)] = strips[1], and third keeps the index
// inside the array for any hash.
void Art::Winter::steamSprites(const std::vector<cg::Point>& points, const std::array<cg::ImageRef, 3>& strips) {
    for (const cg::Point& p : points) {
        Sprite sp;
        sp.kind = Sprite::Kind::trip;
        sp.at = art.flip(p);
        sp.size = 120;
        sp.phase = Art::rand(p, 2);
        sp.travel = 5 + 2 * Art::rand(p, 1);
        sp.image = strips[third(Art::rand(p, 5))];
        sp.beat = 1;
        for (const cg::Point& q : steamPath(p)) sp.path.push_back(art.flip(q));
        sp.rest = 0.2 + 0.6 * Art::rand(p, 4);
        sp.closed = false;
        sp.grow = 1.6;
        sp.face = true;
        art.sprites.push_back(std::move(sp));
    }
}

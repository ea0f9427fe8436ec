// The pond's paths and tests: where water is open, how stepping stones climb the bank, the drift of a
// petal, a dragonfly's beat, the shore stones, lily-pad clusters and koi groups. All in scene coordinates
// and all functions of the placed point, so a kept spot always gives the same thing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "Art/Pond.h"
#include "Geometry2D/Geometry2D.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Clamps t to [0, 1], then eases with 3c² − 2c³, so the result is flat at both ends; for example,
// t = 0.25 gives 0.0625 × 2.5 = 0.15625, and t = 0.5 gives 0.5.
float smoothstep(float t) {
    const float c = t < 0 ? 0.0f : (t > 1 ? 1.0f : t);
    return c * c * (3 - 2 * c);
}

// Int(k·u) for a hash u in [0, 1): a small non-negative count.
int64_t count(double k, double u) {
    // A product that is zero, negative or NaN fails the `q > 0` test and gives 0; otherwise the
    // value is truncated, so k = 5 and u = 0.7 give 3.5, which becomes 3.
    const double q = k * u;
    return q > 0 ? static_cast<int64_t>(q) : 0;
}

}  // namespace

// koiGroup indexes this table by 0–7 and sizes each sprite from fishCanvas of the chosen entry, so
// the entry order matters to callers that pass frames in the same order.
const Art::Fish Art::Pond::kKoi[8] = {
    {75, 9.6, 0xece6da, 0xf7f3ec, 0xf2ece2, 5, false, true, 0.1, 1.25},
    {68, 8.8, 0xece6da, 0xf7f3ec, 0xf2ece2, 6, false, true, 0.1, 1.15},
    {80, 10.2, 0xc08420, 0xf2c44e, 0xf4d27a, 0, false, true, 0.09, 1.4},
    {60, 8, 0xece6da, 0xf7f3ec, 0xf2ece2, 7, false, true, 0.1, 1.05},
    {65, 8.8, 0x4e6a86, 0xe07838, 0xe89a62, 0, false, true, 0.1, 1.1},
    {90, 11.6, 0x5e4128, 0x9a7246, 0x8e6a44, 0, false, true, 0.08, 1.6},
    {62, 8.2, 0xb43818, 0xd84a20, 0xe58a60, 8, false, true, 0.1, 1.1},
    {48, 6.5, 0xd8521c, 0xf27c38, 0xf6a26e, 0, false, true, 0.11, 0.9},
};

bool Art::Pond::clear(const cg::Rect& box) const {
    // A linear scan over art.keep; with no keep rectangles, every box is clear.
    for (const cg::Rect& r : art.keep)
        if (box.intersects(r)) return false;
    return true;
}

bool Art::Pond::afloat(cg::Point q, double d) const {
    // Water must lie strictly below e − 0.03: with e = 0.5, a sample of 0.47 already counts as
    // land. Only the centre and the four axis points at distance d are sampled, not the diagonals.
    const float level = e - 0.03f;
    return art.value(q) < level && art.value({q.x + d, q.y}) < level && art.value({q.x - d, q.y}) < level &&
           art.value({q.x, q.y + d}) < level && art.value({q.x, q.y - d}) < level;
}

std::vector<cg::Point> Art::Pond::steps(cg::Point p) const {
    // Uphill, along the height gradient.
    double gx = static_cast<double>(art.value({p.x + 3, p.y}) - art.value({p.x - 3, p.y}));
    double gy = static_cast<double>(art.value({p.x, p.y + 3}) - art.value({p.x, p.y - 3}));
    const double len = std::max(std::hypot(gx, gy), 1e-6);
    gx /= len;
    gy /= len;
    double theta = std::atan2(gy, gx);

    // count(5, u) gives 0–4, so a path has at most 4 to 8 stones.
    const int64_t most = count(5, Art::rand(p, 1)) + 4;
    std::vector<cg::Point> out;
    cg::Point q = p;
    for (int64_t i = 0; i < most; ++i) {
        const uint64_t k = static_cast<uint64_t>(i);
        // w is a half-width of 4.6–6.2, used only for the stone's clearance box of side 2w + 4.
        const double w = 1.6 * Art::rand(p, 10 + k) + 4.6;
        // The point itself is tested before any stone is kept, so a start p at or below e + 0.004
        // (or a NaN height) gives an empty path.
        if (!(e + 0.004f < art.value(q))) break;
        if (!clear(cg::Rect(q.x - w - 2, q.y - w - 2, 2 * w + 4, 2 * w + 4))) break;
        out.push_back(q);
        // The heading turns by up to ±0.25 rad each step, and the turn is applied before the next
        // point is placed.
        theta += (Art::rand(p, 30 + k) - 0.5) * 0.5;
        // 14 points forward and a zigzag of 2.2 across.
        const double c = i % 2 == 0 ? 2.2 : -2.2;
        // Each step goes 14 forward along theta plus 2.2 sideways, alternating sides. With theta =
        // 0, the offsets are (14, 2.2), then (14, −2.2).
        q = {q.x + 14 * std::cos(theta) - c * std::sin(theta), q.y + 14 * std::sin(theta) + c * std::cos(theta)};
    }
    return out;
}

std::vector<cg::Point> Art::Pond::drift(cg::Point p) {
    // The start heading is 0.6 ± 0.45 rad, so between 0.15 and 1.05.
    double theta = (Art::rand(p, 1) - 0.5) * 0.9 + 0.6;
    double s = 0;
    std::vector<cg::Point> path{p};
    for (uint64_t i = 0; i < 5; ++i) {
        // A damped random turn: each step keeps 0.6 of the last.
        s = 0.6 * s + 0.6 * (Art::rand(p, 117 + i) - 0.5);
        // Because s carries 0.6 of its previous value, turns build up in runs rather than
        // jittering. The path is p plus five points, each 28 from the last.
        theta += s;
        const cg::Point last = path.back();
        path.push_back({last.x + 28 * std::cos(theta), last.y + 28 * std::sin(theta)});
    }
    return path;
}

std::vector<cg::Point> Art::Pond::patrol(cg::Point p) {
    // The half-axes of the loop: a is 70–120 across, b is 50–90 down.
    const double a = 70 + 50 * Art::rand(p, 1);
    const double b = 50 + 40 * Art::rand(p, 2);
    std::vector<cg::Point> loop;
    loop.reserve(5);
    for (uint64_t j = 0; j < 5; ++j) {
        // The five angles sit 72° apart, each moved by at most a quarter slot (±18°), so the
        // points keep their order around p. Each radius is then scaled by f in 0.45–1.
        const double phi = (static_cast<double>(j) + (Art::rand(p, 21 + j) - 0.5) * 0.5) * 2 * kPi / 5;
        const double f = 1 - 0.55 * Art::rand(p, 71 + j);
        loop.push_back({p.x + f * a * std::cos(phi), p.y + f * b * std::sin(phi)});
    }
    return loop;
}

std::vector<cg::Point> Art::Pond::ring(cg::Point p) {
    std::vector<cg::Point> loop;
    loop.reserve(5);
    for (uint64_t k = 0; k < 5; ++k) {
        // Same scheme as patrol, on a 7 × 5 ellipse: a quarter-slot jitter and a radius scale f of
        // 0.7–1.
        const double a = 0.5 * (Art::rand(p, 19 + k) - 0.5);
        const double phi = (static_cast<double>(k) + a) * 2 * kPi / 5;
        const double f = 1 - 0.3 * Art::rand(p, 69 + k);
        loop.push_back({p.x + 7 * f * std::cos(phi), p.y + 5 * f * std::sin(phi)});
    }
    return loop;
}

float Art::Pond::shimmerCurve(float v, float e) {
    const float lo = e - 0.08f, hi = e - 0.04f;
    // The first factor rises from 0 at v = 0.05 to 1 at v = 0.13. The second falls from 1 at e −
    // 0.08 to 0 at e − 0.04. With e = 0.5 and v = 0.44: 1 × (1 − smoothstep(0.5)) = 0.5.
    return smoothstep((v - 0.05f) / 0.08f) * (1 - smoothstep((v - lo) / (hi - lo)));
}

bool Art::Pond::waterline(float a, float b, float c, float d, float e) {
    const float lo = std::min({a, b, c, d}), hi = std::max({a, b, c, d});
    // Needs one corner below e and one at or above it. Four corners all equal to e give lo = e, so
    // false. Corners 0.4 and 0.5 with e = 0.5 give true.
    return lo < e && hi >= e;
}

std::vector<std::pair<cg::Point, double>> Art::Pond::shoreStones() const {
    const Grid& v = *art.t.v;
    std::vector<std::pair<cg::Point, double>> stones;
    // Each cell reads its right and lower neighbours, so the loops stop one short. A grid with
    // fewer than two rows or columns yields no stones.
    for (int64_t row = 0; row + 1 < v.rows; ++row)
        for (int64_t col = 0; col + 1 < v.cols; ++col) {
            if (!waterline(v.at(col, row), v.at(col + 1, row), v.at(col, row + 1), v.at(col + 1, row + 1), e))
                continue;
            // The cell centre in scene points, with grid cells 4 points apart: cell (2, 3) gives
            // (10, 14).
            const cg::Point c{(static_cast<double>(col) + 0.5) * 4, (static_cast<double>(row) + 0.5) * 4};
            // About half of the waterline cells get a stone. Every hash is keyed on the cell
            // centre, so a cell always decides the same way.
            if (!(Art::rand(c, 1) < 0.5)) continue;
            // The product of two hashes biases sizes toward the small end of 2–5.2; 8% of stones
            // grow by a further 3.
            double r = 3.2 * Art::rand(c, 2) * Art::rand(c, 3) + 2;
            if (Art::rand(c, 4) < 0.08) r += 3;
            // The stone's shadow reaches a point further down than up.
            if (!clear(cg::Rect(c.x - r - 1, c.y - r - 1, 2 * r + 2, 2 * r + 3))) continue;
            // stones are sorted by sortByY before returning.
            stones.push_back({c, r});
        }
    sortByY(stones);
    return stones;
}

std::vector<Art::Pond::Pad> Art::Pond::cluster(cg::Point c) const {
    std::vector<Pad> pads;
    // Ten tries with fixed hash keys per try, so rejected tries leave gaps but never shift later
    // pads.
    for (uint64_t i = 0; i < 10; ++i) {
        // Candidates lie within ±48 across and ±34 down of c, with radius 7–15. The pad is tested
        // for water out to its own radius, then for clearance with a 2-point margin.
        const cg::Point q{c.x + 96 * (Art::rand(c, 10 + i) - 0.5), c.y + 68 * (Art::rand(c, 20 + i) - 0.5)};
        const double r = 8 * Art::rand(c, 30 + i) + 7;
        if (!afloat(q, r)) continue;
        if (!clear(cg::Rect(q.x - r - 2, q.y - r - 2, 2 * r + 4, 2 * r + 4))) continue;
        // Pads may overlap by up to 8% of their summed radii: pads of r = 10 and r = 8 need more
        // than 16.56 between centres.
        bool apart = true;
        for (const Pad& o : pads)
            if (!(std::hypot(q.x - o.at.x, q.y - o.at.y) > 0.92 * (r + o.r))) {
                apart = false;
                break;
            }
        if (!apart) continue;
        const std::size_t j = pads.size();
        // j is the index the pad is about to take, so flowering depends on acceptance order, not
        // on the try number. Bloom size is 7.5–10, keyed on the pad's own point.
        const bool flowers = (j == 0 && Art::rand(c, 1) < 0.6) || (j == 3 && Art::rand(c, 2) < 0.35);
        pads.push_back({q, r, flowers ? 2.5 * Art::rand(q, 3) + 7.5 : 0});
    }
    return pads;
}

std::vector<cg::Point> Art::Pond::koiRoute(cg::Point p) const {
    const double m = std::max(art.W(), art.H());
    // The lap scale is min(0.14 · max(W, H), 220) times 0.5–1.1. For a 1200 × 800 scene: 168 ×
    // factor.
    return Art::seaLap(p, std::min(0.14 * m, 220.0) * (0.6 * Art::rand(p, 25) + 0.5));
}

std::vector<Sprite> Art::Pond::koiGroup(cg::Point p, const std::vector<FishFrames>& koi) const {
    const std::vector<cg::Point> route = koiRoute(p);
    // L is the length of the route after rounded(route, true, 2). Follower spacing is measured as
    // a fraction of it.
    const double L = pathLength(rounded(route, true, 2));
    std::vector<cg::Point> drawn;
    drawn.reserve(route.size());
    // Every fish shares the same flipped route, in drawing space.
    for (const cg::Point& q : route) drawn.push_back(art.flip(q));

    // count(2.99, u) gives 0–2, so a group holds one to three fish.
    const int64_t n = count(2.99, Art::rand(p, 5)) + 1;
    std::vector<Sprite> group;
    // o is the accumulated phase lag. When L is 0 it stays 0 and all fish share one phase.
    // Example: L = 600 and a length of 75 give 1.6 × 75 / 600 = 0.2 per follower.
    double o = 0;
    for (int64_t j = 0; j < n; ++j) {
        const uint64_t k = static_cast<uint64_t>(j);
        // which is 0–7; the % 8 keeps it in the table.
        const std::size_t which = static_cast<std::size_t>(count(8, Art::rand(p, 6 + k)) % 8);
        const Fish& fish = kKoi[which];
        // The remainder keeps the sign: a follower far enough behind gets a negative phase, which the
        // animation wraps.
        const double g = Art::rand(p, 4) - o + 1;
        Sprite sp;
        sp.kind = Sprite::Kind::trip;
        sp.at = drawn.front();
        sp.size = fishCanvas(fish).width;
        sp.phase = std::fmod(g, 1.0);
        sp.travel = 6 * Art::rand(p, 3) + 14;
        // If koi has fewer entries than the chosen index, the sprite keeps Sprite's default frames
        // and shade.
        if (which < koi.size()) {
            sp.frames = koi[which].frames;
            sp.shade = koi[which].shade;
        }
        sp.beat = 0.4 * Art::rand(p, 7) + 1;
        sp.path = drawn;
        sp.rest = 0.3;
        sp.closed = true;
        sp.pulse = 0.18;
        sp.face = true;
        // Only stroke and the fish choice are hashed per fish; travel, beat and base phase come
        // from p, so the fish of a group move together.
        sp.stroke = Art::rand(p, 9 + k);
        group.push_back(std::move(sp));
        // Each follower trails 1.6 body lengths of the fish ahead.
        if (L > 0) o += 1.6 * fish.length / L;
    }
    return group;
}

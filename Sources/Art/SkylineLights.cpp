// The skyline's sprites: windows that switch their light now and then (one per cell at most), the
// cars in the open street lanes, and the corner lamps at night.

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "Art/City.h"
#include "Art/Skyline.h"
#include "Graphics/Context.h"
#include "Graphics/Path.h"

namespace {

// Handed to City::traffic by traffic() below; the first value appears twice in the list.
const std::vector<uint32_t> kCarColors = {0xF2F2F0, 0xF2F2F0, 0x1E2024, 0xC23B30, 0x8C9198,
                                          0xC3C7CB, 0x2E4C7C, 0x2E7D5B, 0xE2B13C};

// Rectangles filed by the 64-point squares they cover, to find those near a point or a rect quickly.
class RectIndex {
public:
    // Example: w = 1000 gives 15 + 3 = 18 columns, and a rect from x 10 to 70 is filed under
    // columns 1 and 2, because clampCell shifts every cell by one.
    RectIndex(const std::vector<cg::Rect>& rects, double w, double h)
        : columns_(span(w)), rows_(span(h)), cells_(static_cast<std::size_t>(columns_ * rows_)) {
        for (std::size_t i = 0; i < rects.size(); ++i) {
            // A null or NaN rect gets an empty range, so it is filed under no square and never
            // found.
            const Range r = range(rects[i]);
            for (int64_t y = r.y0; y <= r.y1; ++y)
                for (int64_t x = r.x0; x <= r.x1; ++x) cells_[static_cast<std::size_t>(y * columns_ + x)].push_back(i);
        }
    }
    // The indices filed under the squares `r` covers (an index may come more than once).
    template <class Body>
    bool any(const cg::Rect& r, const Body& body) const {
        // Stops at the first index `body` accepts; an index filed under several squares can reach
        // `body` more than once, so `body` must give the same answer each time.
        const Range q = range(r);
        for (int64_t y = q.y0; y <= q.y1; ++y)
            for (int64_t x = q.x0; x <= q.x1; ++x)
                for (const std::size_t i : cells_[static_cast<std::size_t>(y * columns_ + x)])
                    if (body(i)) return true;
        // Also false for a null or NaN query rect, whose range is empty.
        return false;
    }

private:
    static constexpr double kSide = 64;
    struct Range {
        int64_t x0, y0, x1, y1;
    };
    // The cap of 4096 bounds the grid's size for huge extents; the +3 covers the square left by
    // truncation and the border squares before 0 and past the far edge.
    static int64_t span(double extent) { return static_cast<int64_t>(std::clamp(extent / kSide, 0.0, 4096.0)) + 3; }
    // Squares outside the screen are folded into the border ones.
    int64_t clampCell(double v, int64_t n) const {
        // The +1 leaves square 0 for every negative coordinate, and the clamp sends everything
        // past the far edge to square n - 1.
        return static_cast<int64_t>(std::clamp(std::floor(v / kSide) + 1, 0.0, static_cast<double>(n - 1)));
    }
    Range range(const cg::Rect& r) const {
        if (r.isNull() || r.hasNaN()) return {0, 0, -1, -1};
        return {clampCell(r.minX(), columns_), clampCell(r.minY(), rows_), clampCell(r.maxX(), columns_),
                clampCell(r.maxY(), rows_)};
    }
    // cells_ is row-major: square (x, y) sits at y * columns_ + x.
    int64_t columns_, rows_;
    std::vector<std::vector<std::size_t>> cells_;
};

// Int(q), truncating toward zero, for a coordinate on or near the screen.
int64_t truncated(double q) { return static_cast<int64_t>(std::clamp(std::trunc(q), -1e12, 1e12)); }

}  // namespace

// Panes are grouped into 160 by 140 cells; in each cell that its draw switches on, the pane with
// the lowest `v` that passes every filter wins, and the result comes out ordered by cell key.
std::vector<Art::Skyline::WindowPick> Art::Skyline::windowPicks() const {
    const double W = art.W(), H = art.H();
    // One pixel, in points.
    const double g = 1 / art.s.scale;
    const cg::Rect screen(0, 0, W, H);
    std::vector<cg::Rect> rects;
    rects.reserve(occluders.size());
    for (const Occluder& o : occluders) rects.push_back(o.rect);
    const RectIndex index(rects, W, H);

    // `best` holds the winning `v` per cell, `picks` the winner itself; a pane that fails a filter
    // never sets the bound.
    std::map<int64_t, double> best;
    std::map<int64_t, WindowPick> picks;
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const Pane& pane = panes[i];
        // pane.points[0] is read, so each pane needs at least one point.
        double x0 = pane.points[0].x, x1 = x0, y0 = pane.points[0].y, y1 = y0;
        for (const cg::Point& p : pane.points) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        // Snapped outward to whole pixels and grown by one, so the sprite covers the pane's edges.
        const double sx0 = std::floor(x0 / g) * g, sy0 = std::floor(y0 / g) * g;
        const double sx1 = std::ceil(x1 / g) * g, sy1 = std::ceil(y1 / g) * g;
        // Example with g = 0.5: x from 10.3 to 12.1 snaps to 10 and 12.5, then grows to 9.5 and
        // 13.
        const cg::Rect S = cg::Rect(sx0, sy0, sx1 - sx0, sy1 - sy0).insetBy(-g, -g);
        const cg::Point c{(x0 + x1) / 2, (y0 + y1) / 2};
        // Example: a centre at (500, 300) gives 3 * 1000 + 2 = 3002.
        const int64_t key = truncated(c.x / 160) * 1000 + truncated(c.y / 140);

        const double v = Art::rand(c, 31);
        // Drawn from the key, not the centre, so every pane in a cell gets the same `a`.
        const double a = Art::rand({static_cast<double>(key), 7}, 32);
        // Whole cells are switched on or off by this draw.
        if (!(a < 0.45)) continue;
        const auto held = best.find(key);
        // With no pane held yet, the bound is 2.0; otherwise only a lower `v` replaces the held
        // pane.
        if (!(v < (held == best.end() ? 2.0 : held->second))) continue;
        if (!screen.contains(S)) continue;
        // Protected rects must stay 4 points clear of the sprite.
        const cg::Rect around = S.insetBy(-4, -4);
        if (std::any_of(art.keep.begin(), art.keep.end(), [&](const cg::Rect& k) { return around.intersects(k); }))
            continue;
        // Something painted later over the pane would leave its sprite floating in front of it.
        if (index.any(S, [&](std::size_t o) { return occluders[o].order > pane.order && occluders[o].rect.intersects(S); }))
            continue;
        best[key] = v;
        picks[key] = {i, S, c};
    }
    std::vector<WindowPick> out;
    out.reserve(picks.size());
    // std::map iterates in ascending key order, so picks come out column by column.
    for (const auto& entry : picks) out.push_back(entry.second);
    return out;
}

void Art::Skyline::windows() {
    const std::vector<WindowPick> picks = windowPicks();
    const double H = art.H();
    // images[k] belongs to picks[k]; the loop below relies on that pairing.
    const auto images = art.offscreenEach(picks.size(), [&](Art& worker, std::size_t k) {
        const WindowPick& pick = picks[k];
        const Pane& pane = panes[pick.pane];
        return worker.offscreen(pick.rect.width(), pick.rect.height(), [&] {
            cg::Context& c = *worker.ctx;
            cg::Path path;
            for (std::size_t i = 0; i < pane.points.size(); ++i) {
                // Shifted to the sprite rect's corner with y measured down from maxY, e.g. rect
                // (9.5..13, 16..20) takes (10, 18) to (0.5, 2).
                const cg::Point q{pane.points[i].x - pick.rect.minX(), pick.rect.maxY() - pane.points[i].y};
                if (i == 0) path.moveTo(q);
                else path.lineTo(q);
            }
            path.closeSubpath();
            c.setFillColor(pane.color);
            c.setStrokeColor(pane.color);
            // Stroking in the fill colour widens the shape by half the line width on each side.
            c.setLineWidth(0.3);
            c.fill(path);
            c.stroke(path);
        });
    });
    for (std::size_t k = 0; k < picks.size(); ++k) {
        const WindowPick& pick = picks[k];
        Sprite sp;
        sp.kind = Sprite::Kind::window;
        // at and to are the rect's opposite corners with y flipped by H, so at comes from maxY and
        // to from minY.
        sp.at = {pick.rect.minX(), H - pick.rect.maxY()};
        sp.size = 1;
        // Phase, travel and pulse are all drawn from the pane centre, each under its own salt.
        sp.phase = Art::rand(pick.c, 33);
        sp.travel = 90 + 210 * Art::rand(pick.c, 34);
        sp.to = {pick.rect.maxX(), H - pick.rect.minY()};
        sp.color = 0xFFFFFF;
        sp.image = images[k];
        sp.pulse = 0.25 + 0.5 * Art::rand(pick.c, 35);
        art.sprites.push_back(std::move(sp));
    }
}

std::vector<cg::Rect> Art::Skyline::blockers() const {
    std::vector<cg::Rect> out;
    out.reserve(masses.size() + trees.size());
    // Every mass outline is grown by 8 points on each side.
    for (const Mass& m : masses) out.push_back(outline(m).insetBy(-8, -8));
    // Example r = 5: x from p.x - 15, 30 wide, y from p.y - 18 to p.y + 2.
    for (const Tree& t : trees) out.push_back({t.p.x - 3 * t.r, t.p.y - 3.6 * t.r, 6 * t.r, 4 * t.r});
    return out;
}

void Art::Skyline::traffic(const std::vector<cg::Rect>& blockers) {
    const RectIndex index(blockers, art.W(), art.H());
    City(art).traffic(kCarColors, [&](cg::Point p) {
        // A zero-size rect at p, so only the square holding p is searched.
        const cg::Rect dot(p.x, p.y, 0, 0);
        return !index.any(dot, [&](std::size_t i) { return blockers[i].contains(p); });
    });
}

void Art::Skyline::lamps(const std::vector<cg::Rect>& blockers) {
    const RectIndex index(blockers, art.W(), art.H());
    const double H = art.H();
    constexpr cg::Point kCorners[] = {{19.5, 19.5}, {156.5, 19.5}, {19.5, 136.5}, {156.5, 136.5}};
    for (int64_t row = 0; row <= lastRow(); ++row)
        for (int64_t column = 0; column <= lastColumn(); ++column) {
            // Example: column 0, row 0 puts the corners at (17.5, 17.5), (154.5, 17.5), (17.5,
            // 134.5) and (154.5, 134.5).
            const cg::Point o{160 * static_cast<double>(column) - 2, 140 * static_cast<double>(row) - 2};
            for (const cg::Point& d : kCorners) {
                const cg::Point p{o.x + d.x, o.y + d.y};
                // A 12 by 12 footprint centred on the lamp has to miss every protected rect; the
                // lamp point alone has to miss every blocker.
                const cg::Rect foot(p.x - 6, p.y - 6, 12, 12);
                if (std::any_of(art.keep.begin(), art.keep.end(), [&](const cg::Rect& k) { return foot.intersects(k); }))
                    continue;
                if (index.any(cg::Rect(p.x, p.y, 0, 0), [&](std::size_t i) { return blockers[i].contains(p); })) continue;
                Sprite sp;
                sp.kind = Sprite::Kind::light;
                sp.at = {p.x, H - p.y};
                sp.size = 1.1;
                sp.phase = Art::rand(p, 5);
                sp.color = 0xE8A85A;
                art.sprites.push_back(std::move(sp));
            }
        }
}

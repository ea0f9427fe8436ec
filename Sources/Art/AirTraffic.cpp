// Air traffic over the two city scenes: one airliner at most, flying a gentle bow from one side of the
// screen to another, clear of the icons; by night with navigation lamps and a strobe.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Art/City.h"
#include "Geometry2D/Geometry2D.h"
#include "Graphics/Context.h"

namespace {

// Int(k·u) for a hash u in [0, 1).
int64_t side(double k, double u) {
    // Floors k·u and clamps anything below zero to 0: with k = 4 and u = 0.7 this gives 2.
    const double q = std::floor(k * u);
    return q > 0 ? static_cast<int64_t>(q) : 0;
}

}  // namespace

std::vector<cg::Point> Art::City::flight(cg::Point p) const {
    const double w = art.W(), h = art.H();
    // Picks the entry edge: 0 is left, 1 top, 2 right, 3 bottom. The exit edge adds 1 to 3 to it,
    // modulo 4, so it never matches the entry edge: a = 3 with an offset of 2 gives b = 2.
    const int64_t a = side(4, Art::rand(p, 1)) % 4;
    const int64_t b = (a + 1 + side(3, Art::rand(p, 2))) % 4;
    cg::Point start, end;
    switch (a) {
        // The entry point's position along its edge comes from p.x, scaled to the edge's length.
        // The 40-unit overshoot puts the 40-unit sprite fully off screen.
        case 0: start = {-40, p.x / w * h}; break;
        case 1: start = {p.x, -40}; break;
        case 2: start = {w + 40, p.x / w * h}; break;
        default: start = {p.x, h + 40}; break;
    }
    switch (b) {
        // The exit point's position along its edge comes from p.y, so one spot sets both ends.
        case 0: end = {-40, p.y}; break;
        case 1: end = {p.y / h * w, -40}; break;
        case 2: end = {w + 40, p.y}; break;
        default: end = {p.y / h * w, h + 40}; break;
    }
    // Shifts the midpoint across the chord by ±k times its length, which bows the path. From (-40,
    // 0) to (w+40, 0), the middle lands at (w/2, -(w+80)·k).
    double k = 0.06 + 0.1 * Art::rand(p, 6);
    if (Art::rand(p, 5) >= 0.5) k = -k;
    const cg::Point middle{(start.x + end.x) / 2 + (end.y - start.y) * k, (start.y + end.y) / 2 - (end.x - start.x) * k};
    return {start, middle, end};
}

bool Art::City::flightFits(cg::Point p) const {
    const std::vector<cg::Point> path = flight(p);
    // Rejects paths no longer than the screen is high, such as short hops across a corner.
    if (!(pathLength(path) > art.H())) return false;
    for (const cg::Point& q : rounded(path, false, 6))
        if (!clear(cg::Rect(q.x - 20, q.y - 20, 40, 40))) return false;
    return true;
}

void Art::City::flyover() {
    const bool night = art.s.night;
    const std::size_t n = night ? 6 : 1;
    // At night, frame 0 of the six is the only one drawn with the strobe.
    const auto made = art.offscreenEach(n, [](Art& worker, std::size_t i) {
        const bool strobe = worker.s.night && i == 0;
        return worker.offscreen(40, 40, [&] { Art::City(worker).airliner(strobe); });
    });
    std::vector<cg::ImageRef> frames;
    for (const cg::ImageRef& f : made)
        if (f) frames.push_back(f);

    // Only spots whose flight fits survive; each spot seeds its own path, phase and rest through
    // Art::rand.
    const auto chosen = art.spots(22, 400, 1, 1, [&](cg::Point p) { return flightFits(p); });
    for (const cg::Point& p : chosen) {
        const std::vector<cg::Point> path = flight(p);
        Sprite sp;
        sp.kind = Sprite::Kind::trip;
        // Paths are computed in unflipped coordinates, so every point goes through flip.
        sp.at = art.flip(path.front());
        sp.size = 40;
        sp.phase = Art::rand(p, 3);
        sp.travel = 38;
        sp.color = 0xFFFFFF;
        // The night airliner cycles its frames. By day, the single frame is a still image, and a
        // failed render leaves the sprite with no image.
        if (night) sp.frames = frames;
        else if (!frames.empty()) sp.image = frames.front();
        sp.beat = 1.4;
        for (const cg::Point& q : path) sp.path.push_back(art.flip(q));
        sp.rest = 1.5 + Art::rand(p, 4);
        sp.closed = false;
        art.sprites.push_back(std::move(sp));
    }
}

void Art::City::airliner(bool strobe) {
    const bool night = art.s.night;
    cg::Context& c = *art.ctx;
    // The wing and tailplane quads mirror about y = 20, the fuselage's centreline. The nose points
    // toward +x.
    art.shape(night ? 0x2E3238 : 0xC9CFD6, 1, 0, [](cg::Path& p) {
        const cg::Point quads[4][4] = {{{23, 21.6}, {15.5, 35.5}, {13, 35.5}, {16, 21.6}},
                                       {{8, 21.2}, {4.5, 26}, {2.8, 26}, {4, 21.2}},
                                       {{23, 18.4}, {15.5, 4.5}, {13, 4.5}, {16, 18.4}},
                                       {{8, 18.8}, {4.5, 14}, {2.8, 14}, {4, 18.8}}};
        for (const auto& q : quads) {
            p.moveTo(q[0]);
            for (int i = 1; i < 4; ++i) p.lineTo(q[i]);
            p.closeSubpath();
        }
    });
    const uint32_t engine = night ? 0x24272C : 0x8E97A2;
    art.shape(engine, 1, 0, [](cg::Path& p) { p.addEllipse({18.3, 25.65, 4.6, 1.9}); });
    art.shape(engine, 1, 0, [](cg::Path& p) { p.addEllipse({18.3, 12.45, 4.6, 1.9}); });
    art.shape(night ? 0x3A3F47 : 0xF4F6F8, 1, 0, [](cg::Path& p) { p.addRoundedRect({2.5, 18.3, 35, 3.4}, 1.7, 1.7); });
    art.shape(0x000000, 0.12, 0, [](cg::Path& p) { p.addRect({4, 18.3, 32, 0.8}); });
    if (!night) return;

    // Each lamp is a glow fading from 75% opacity to none over radius r, with a solid dot and a
    // white highlight on top.
    auto lamp = [&](uint32_t colour, double x, double y, double r) {
        const cg::Gradient g({cg::Color::rgb(colour, 0.75), cg::Color::rgb(colour, 0)}, {0, 1});
        c.drawRadialGradient(g, {x, y}, 0, {x, y}, r);
        art.shape(colour, 1, 0, [&](cg::Path& p) { p.addEllipse({x - 0.55, y - 0.55, 1.1, 1.1}); });
        art.shape(0xFFFFFF, 0.8, 0, [&](cg::Path& p) { p.addEllipse({x - 0.3, y - 0.3, 0.6, 0.6}); });
    };
    // Red lamp on the wingtip at y 35.4, green on the wingtip at y 4.6, white on the tail.
    lamp(0xFF3B30, 14.4, 35.4, 2.6);
    lamp(0x2EE07A, 14.4, 4.6, 2.6);
    lamp(0xFFFFFF, 2.4, 20, 2);
    if (!strobe) return;
    // Strobe frames add wider white glows at both wingtips and a red one at the centre of the
    // fuselage.
    lamp(0xFFFFFF, 14.2, 35.6, 5);
    lamp(0xFFFFFF, 14.2, 4.4, 5);
    lamp(0xFF2A1A, 17, 20, 3.2);
}

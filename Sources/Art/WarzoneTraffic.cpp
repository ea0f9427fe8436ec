// The warzone's moving units and sky: helicopters circling, explosions, tanks on the track paths and
// patrolling squads; by day jets, birds and cloud shadows; by night searchlights, flares, flashes on the
// horizon and a faint orange cloud light. All pictures of this step are drawn at once on several
// threads before the sprites are appended in their order.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "Art/Battlefield.h"
#include "Geometry2D/Geometry2D.h"
#include "Graphics/Context.h"
#include "Graphics/StateGuard.h"

namespace {

using Polyline = Art::Battlefield::Polyline;

// Places and animates the warzone's moving units and sky as sprites. planTraffic lists every
// offscreen picture: 24 helicopter frames, 24 shade frames, a tank and a soldier, plus the night
// glows or the day jet. Pictures::draw renders them in parallel, unless a set of the same count
// drawn earlier through trafficPictures is adopted. TrafficUnits::make then appends sprites to
// art.sprites one group after another, in a fixed order. Placements are chosen in scene space by
// seeded art.spots predicates that keep boxes off art.keep and on screen, and they pass through
// art.flip into drawing space. The searchlight lamp points are collected and drawn last by
// lamps().
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
constexpr double kPi = std::numbers::pi;
constexpr int kHeliFrames = 24;

// Int(q) for a draw already scaled to a small range.
int64_t truncated(double q) { return q > 0 ? (q < 1e9 ? static_cast<int64_t>(q) : 1000000000) : 0; }

Sprite sprite(Sprite::Kind kind, cg::Point at, double size, double phase) {
    return Sprite::make(kind, at, size, phase);
}

// A black square of the given size with a radial glow centred in it.
void glowOnBlack(cg::Context& g, double side, const cg::Gradient& glow) {
    g.setFillColor(cg::Color::black());
    g.fill(cg::Rect(0, 0, side, side));
    const cg::Point c{side / 2, side / 2};
    // The end radius is side/2, so the gradient's last stop reaches the square's edges. The
    // corners keep the black fill.
    g.drawRadialGradient(glow, c, 0, c, side / 2);
}

// The searchlight's beam: two light cones from its lamp and a glare, on black.
void beamPicture(cg::Context& g) {
    g.setFillColor(cg::Color::black());
    g.fill(cg::Rect(0, 0, 260, 70));
    struct Cone {
        double half, alpha;
    };
    // Two cones share the lamp at (0, 35). The narrower one (0.04 rad) is brighter and lies inside
    // the wider one (0.09 rad), so the two stack into a brighter core.
    for (const Cone& cone : {Cone{0.09, 0.15}, Cone{0.04, 0.24}}) {
        // Half-height of the cone at x = 225. For 0.09 rad, tan gives about 0.0902, so the spread
        // is about 20.3 and the cone covers y 14.7 to 55.3, inside the 70-high picture.
        const double spread = 225 * std::tan(cone.half);
        // Saves and restores the clip for each cone, so the second cone is not clipped to the
        // first cone's triangle.
        cg::SavedState s(g);
        g.moveTo({0, 35});
        g.lineTo({225, 35 + spread});
        g.lineTo({225, 35 - spread});
        g.closePath();
        g.clip();
        const cg::Gradient light({cg::Color::rgb(0x9EA3AD, cone.alpha), cg::Color::rgb(0x9EA3AD, 0.7 * cone.alpha),
                                  cg::Color::rgb(0x9EA3AD, 0.3 * cone.alpha)},
                                 {0, 0.6, 1});
        g.drawLinearGradient(light, {0, 35}, {225, 35});
    }
    // The glare is a circle of radius 20 at (200, 35), stretched 2.4 times along x. It becomes an
    // ellipse 96 wide and 40 tall, spanning x 152 to 248.
    cg::SavedState s(g);
    g.translateBy(200, 35);
    g.scaleBy(2.4, 1);
    const cg::Gradient glare({cg::Color::rgb(0x9AA0AA, 1), cg::Color::rgb(0x9AA0AA, 0.9), cg::Color::rgb(0x9AA0AA, 0.72),
                              cg::Color::rgb(0x9AA0AA, 0)},
                             {0, 0.65, 0.9, 1});
    g.drawRadialGradient(glare, {0, 0}, 0, {0, 0}, 20);
}

// Pictures drawn together by Art::offscreenEach: each a size, a scale (0: the scene's) and a painter.
class Pictures {
public:
    using Paint = std::function<void(Art::Battlefield&)>;
    // Returns the job's index. The same index later picks its image from operator[], because
    // images_ is filled in job order.
    std::size_t add(double w, double h, double scale, Paint paint) {
        jobs_.push_back({w, h, scale, std::move(paint)});
        return jobs_.size() - 1;
    }
    void draw(const Art& art) {
        // Each job runs with its own Art and its own Battlefield worker, so parallel painters
        // never share a context. Index i of the result matches jobs_[i].
        images_ = art.offscreenEach(jobs_.size(), [&](Art& a, std::size_t i) {
            const Job& job = jobs_[i];
            Art::Battlefield worker(a);
            const double scale = job.scale > 0 ? job.scale : a.s.scale;
            return a.offscreen(job.w, job.h, scale, [&] { job.paint(worker); });
        });
    }
    cg::ImageRef operator[](std::size_t i) const { return images_[i]; }
    const std::vector<cg::ImageRef>& images() const { return images_; }
    // Takes pictures drawn beforehand from the same list; false (and nothing taken) for another count.
    bool adopt(const std::vector<cg::ImageRef>& images) {
        if (images.size() != jobs_.size()) return false;
        images_ = images;
        return true;
    }

private:
    struct Job {
        double w, h, scale;
        Paint paint;
    };
    std::vector<Job> jobs_;
    std::vector<cg::ImageRef> images_;
};

// Every picture of the moving units and the sky, and where each lies in the list.
struct TrafficPlan {
    Pictures pictures;
    std::vector<std::size_t> heliRows, shadeRows;
    std::size_t tankPic = 0, soldierPic = 0;
    std::size_t blastPic = 0, jetPic = 0, flarePic = 0, beamPic = 0, flareGlowPic = 0, flashPic = 0;
};

TrafficPlan planTraffic(bool night) {
    TrafficPlan plan;
    for (int i = 0; i < kHeliFrames; ++i) {
        // (i + 0.5)·π/8 puts frame 0 at π/16 and frame 23 at 47π/16, so the 24 frames step by π/8
        // over one and a half turns.
        const double turn = (i + 0.5) * kPi / 8;
        // At night only the first two frames are drawn lit.
        const bool lit = night && i < 2;
        plan.heliRows.push_back(
            plan.pictures.add(48, 48, 0, [turn, lit](Art::Battlefield& b) { b.helicopter(turn, lit, false); }));
    }
    // The shade frames use the same turns as the body frames, so shade[i] matches frames[i].
    for (int i = 0; i < kHeliFrames; ++i) {
        const double turn = (i + 0.5) * kPi / 8;
        plan.shadeRows.push_back(
            plan.pictures.add(48, 48, 0, [turn](Art::Battlefield& b) { b.helicopter(turn, false, true); }));
    }
    plan.tankPic = plan.pictures.add(28, 16, 0, [](Art::Battlefield& b) { b.battleTank(); });
    plan.soldierPic = plan.pictures.add(14, 14, 0, [](Art::Battlefield& b) { b.soldier({7, 7}, 0); });
    if (night) {
        plan.blastPic = plan.pictures.add(160, 160, 0, [](Art::Battlefield& b) {
            glowOnBlack(*b.art.ctx, 160,
                        cg::Gradient({cg::Color::rgb(0xC09A6A), cg::Color::rgb(0x5A4630), cg::Color::rgb(0x000000)},
                                     {0, 0.35, 1}));
        });
        plan.flarePic = plan.pictures.add(14, 14, 0, [](Art::Battlefield& b) {
            const cg::Gradient g({cg::Color::rgb(0xFFF4D0, 1), cg::Color::rgb(0xFFB347, 0.5), cg::Color::rgb(0xFF8A3D, 0)},
                                 {0, 0.3, 1});
            b.art.ctx->drawRadialGradient(g, {7, 7}, 0, {7, 7}, 7);
        });
        plan.beamPic = plan.pictures.add(260, 70, 0, [](Art::Battlefield& b) { beamPicture(*b.art.ctx); });
        plan.flareGlowPic = plan.pictures.add(220, 220, 0, [](Art::Battlefield& b) {
            glowOnBlack(*b.art.ctx, 220,
                        cg::Gradient({cg::Color::rgb(0xA89A7A, 0.95), cg::Color::rgb(0xA89A7A, 0.38),
                                      cg::Color::rgb(0xA89A7A, 0)},
                                     {0, 0.45, 1}));
        });
        // The flash is drawn at one pixel per point whatever the screen: 600 × 600 pixels.
        plan.flashPic = plan.pictures.add(600, 600, 1, [](Art::Battlefield& b) {
            glowOnBlack(*b.art.ctx, 600,
                        cg::Gradient({cg::Color::rgb(0x6E4E30), cg::Color::rgb(0x2E2014), cg::Color::rgb(0x000000)},
                                     {0, 0.4, 1}));
        });
    } else {
        plan.jetPic = plan.pictures.add(22, 18, 0, [](Art::Battlefield& b) {
            b.plane(1, -3.5, 0x000000, 0.18);
            b.plane(0, 4, 0x9AA2AA, 1);
        });
    }
    return plan;
}

// The moving units and the sky of one render, made group by group; the searchlights' lamps are handed
// back (scene points) rather than drawn.
class TrafficUnits {
public:
    // The plan is built here but holds only painters. Nothing is drawn until make() adopts or
    // draws the pictures.
    TrafficUnits(Art::Battlefield& field, const Art::Battlefield::Field& places)
        : bf(field),
          art(field.art),
          places(places),
          night(art.s.night),
          W(art.W()),
          H(art.H()),
          dust(night ? 0x54514B : 0xB09C76),
          plan(planTraffic(night)) {}

    std::vector<cg::Point> make(const std::vector<cg::ImageRef>& drawn) {
        // A drawn set is adopted only when its count matches this mode's list: 55 pictures at
        // night, 51 by day. Otherwise every picture is drawn now.
        if (!plan.pictures.adopt(drawn)) plan.pictures.draw(art);
        // The groups are appended in this order, which is the order of their sprites in
        // art.sprites. The night groups come after the shared ones.
        helicopters();
        explosions();
        tanks();
        squads();
        if (!night) {
            daySky();
            // By day no searchlights run, so lampsAt is returned empty.
            return lampsAt;
        }
        searchlights();
        flares();
        horizonFlashes();
        art.cloudShadows(2, 0.03, 0xFF8A3D);
        return lampsAt;
    }

private:
    Art::Battlefield& bf;
    Art& art;
    const Art::Battlefield::Field& places;
    const bool night;
    const double W, H;
    const uint32_t dust;
    TrafficPlan plan;
    std::vector<cg::Point> lampsAt;

    // Tests a box placed at p + (dx, dy) with size bw × bh. For example, (-26, -26, 52, 52) is a
    // 52-point square centred on p. Any overlap with a rectangle in art.keep rejects the box.
    bool clear(cg::Point p, double dx, double dy, double bw, double bh) const {
        const cg::Rect box(p.x + dx, p.y + dy, bw, bh);
        for (const cg::Rect& r : art.keep)
            if (box.intersects(r)) return false;
        return true;
    }
    // The test is strict, so points on the screen border count as outside.
    bool inside(cg::Point q) const { return q.x > 0 && q.x < W && q.y > 0 && q.y < H; }
    bool open(cg::Point p) const { return art.solid(p) < 0.03f; }
    Polyline flipped(const Polyline& path) const {
        Polyline out;
        out.reserve(path.size());
        for (const cg::Point& q : path) out.push_back(art.flip(q));
        return out;
    }
    // Pictures that came out null are skipped, so a row can hold fewer frames than handles.
    std::vector<cg::ImageRef> row(const std::vector<std::size_t>& handles) const {
        std::vector<cg::ImageRef> out;
        for (std::size_t k : handles)
            if (plan.pictures[k]) out.push_back(plan.pictures[k]);
        return out;
    }
    // A picture going along its path (drawing space) from the first point.
    static Sprite trip(const Polyline& path, double size, double phase, double travel, cg::ImageRef image) {
        Sprite sp = sprite(Sprite::Kind::trip, path.front(), size, phase);
        sp.travel = travel;
        sp.image = std::move(image);
        sp.path = path;
        return sp;
    }

    // Helicopters circling clear of the icons.
    void helicopters() {
        const std::vector<cg::ImageRef> frames = row(plan.heliRows), shade = row(plan.shadeRows);
        // Accepts a centre only if every sample of its rounded closed loop stays strictly on
        // screen and its 52-point square misses art.keep.
        for (const cg::Point& p : art.spots(21000003, 600, 420, 2, [&](cg::Point p) {
                 for (const cg::Point& q : rounded(Art::Battlefield::heliLoop(p), true, 6))
                     if (!inside(q) || !clear(q, -26, -26, 52, 52)) return false;
                 return true;
             })) {
            // heliLoop depends only on p through Art::rand, so recomputing it yields the same loop
            // the predicate checked.
            const Polyline c = Art::Battlefield::heliLoop(p);
            Sprite sp = sprite(Sprite::Kind::trip, art.flip(c[0]), 48, Art::rand(p, 2));
            // Travel lies between 22 and 28, drawn per helicopter.
            sp.travel = 22 + 6 * Art::rand(p, 1);
            sp.frames = frames;
            sp.shade = shade;
            sp.path = flipped(c);
            sp.rest = 0.3;
            // closed marks the loop to wrap from its last point back to c[0].
            sp.closed = true;
            art.sprites.push_back(std::move(sp));
        }
    }

    // Explosions on open ground.
    void explosions() {
        for (const cg::Point& p :
             art.spots(14000003, 1500, 260, 3, [&](cg::Point p) { return open(p) && clear(p, -34, -50, 68, 70); })) {
            // The blast and its night glow share phi and tau, so the glow pulses in step with the
            // blast.
            const double phi = Art::rand(p, 0);
            const double tau = 20 + 16 * Art::rand(p, 1);
            Sprite blast = sprite(Sprite::Kind::blast, art.flip(p), 1, phi);
            blast.travel = tau;
            blast.color = 0xFFD27A;
            blast.dust = dust;
            art.sprites.push_back(std::move(blast));
            if (night) {
                Sprite glow = sprite(Sprite::Kind::blast, art.flip(p), 160, phi);
                glow.travel = tau;
                glow.image = plan.pictures[plan.blastPic];
                glow.glow = true;
                art.sprites.push_back(std::move(glow));
            }
        }
    }

    // Tanks on the track paths.
    void tanks() {
        // Each track path gets exactly one tank, with no clearance test.
        for (const Polyline& P : places.tracks) {
            const cg::Point p0 = P.front();
            // Speed is 8 to 11 and rest 0.3 to 0.9, both seeded by the path's first point, so a
            // path keeps its tank's timing.
            Sprite sp = trip(flipped(P), 28, Art::rand(p0, 2), 8 + 3 * Art::rand(p0, 1), plan.pictures[plan.tankPic]);
            sp.at = art.flip(p0);
            sp.beat = 4.5;
            sp.rest = 0.3 + 0.6 * Art::rand(p0, 3);
            sp.pulse = 0.15;
            art.sprites.push_back(std::move(sp));
        }
    }

    // Squads of five to seven soldiers, each trailing the one before on the same patrol path.
    void squads() {
        for (const Polyline& P : bf.crossings(15000003, 3, 24, [&](cg::Point p) { return clear(p, -7, -9, 14, 18); })) {
            const cg::Point p0 = P.front();
            const double v = 3 + Art::rand(p0, 1);
            const double phi = Art::rand(p0, 2);
            const double rho = 0.2 + 0.4 * Art::rand(p0, 3);
            const double length = pathLength(P);
            // Squad size is 5 plus truncated(3r). For example, r = 0.5 gives 5 + 1 = 6 soldiers.
            const int64_t m = 5 + truncated(3 * Art::rand(p0, 4));
            // The time for one round of the path, including the rest fraction rho.
            const double loop = (length / v) * (rho + 1);
            for (int64_t k = 0; k < m; ++k) {
                const uint64_t uk = static_cast<uint64_t>(k);
                // Each soldier walks the path shifted by up to ±2 in x and y, so the squad members
                // do not overlap exactly.
                const cg::Point o{4 * (Art::rand(p0, 10 + uk) - 0.5), 4 * (Art::rand(p0, 20 + uk) - 0.5)};
                Polyline Q;
                Q.reserve(P.size());
                for (const cg::Point& q : P) Q.push_back(art.flip({q.x + o.x, q.y + o.y}));
                // A path of no length has no loop time to trail by.
                const double lag = v * loop > 0 ? 12 * static_cast<double>(k) / (v * loop) : 0;
                // Wraps phi − lag into [0, 1). For example, phi 0.05 and lag 0.1 give −0.05 + 1 =
                // 0.95.
                const double phase = (phi - lag) - std::floor(phi - lag);
                Sprite sp = trip(Q, 14, phase, v, plan.pictures[plan.soldierPic]);
                sp.beat = 2.6;
                sp.rest = rho;
                sp.pulse = 0.2;
                art.sprites.push_back(std::move(sp));
            }
        }
    }

    // By day, up to two jets crossing the sky on bowed paths, birds, and dark cloud shadows.
    void daySky() {
        int jets = 0;
        // kNoLimit as the count, with a predicate that accepts any point, lets the loop run until
        // two jets pass the tests below.
        for (const cg::Point& p : art.spots(12000003, 400, 1, kNoLimit, [](cg::Point) { return true; })) {
            if (jets >= 2) break;
            // Side s picks the start edge, 40 beyond the screen: 0 left, 1 top, 2 right, anything
            // else bottom. The position along that edge comes from p.x / W.
            const int64_t s = truncated(4 * Art::rand(p, 1));
            cg::Point start;
            switch (s) {
                case 0: start = {-40, H * p.x / W}; break;
                case 1: start = {p.x, -40}; break;
                case 2: start = {W + 40, H * p.x / W}; break;
                default: start = {p.x, H + 40}; break;
            }
            // Adds 1 to 3 to s modulo 4, so the end edge never equals the start edge. For example,
            // s = 2 and r = 0.5 give (2 + 1 + 1) % 4 = 0, the left edge.
            const int64_t e = (s + 1 + truncated(3 * Art::rand(p, 2))) % 4;
            cg::Point end;
            switch (e) {
                case 0: end = {-40, p.y}; break;
                case 1: end = {W * p.y / H, -40}; break;
                case 2: end = {W + 40, p.y}; break;
                default: end = {W * p.y / H, H + 40}; break;
            }
            // The bow's size lies between 0.1 and 0.22, and its sign is picked at random.
            double bow = 0.1 + 0.12 * Art::rand(p, 6);
            if (Art::rand(p, 5) >= 0.5) bow = -bow;
            const Polyline path = Art::Battlefield::arc(start, end, bow);
            // Skips crossings whose chord is not longer than H. The negated comparison also skips
            // a NaN length.
            if (!(std::hypot(end.x - start.x, end.y - start.y) > H)) continue;
            bool free = true;
            // Every sampled point of the open path must clear a 26 × 24 box. Once one fails, free
            // stays false.
            for (const cg::Point& q : rounded(path, false, 6)) free = free && clear(q, -13, -12, 26, 24);
            if (!free) continue;
            Sprite sp = trip(flipped(path), 22, Art::rand(p, 3), 70, plan.pictures[plan.jetPic]);
            // Rest is 3 to 6, and travel is fixed at 70.
            sp.rest = 3 + 3 * Art::rand(p, 4);
            art.sprites.push_back(std::move(sp));
            ++jets;
        }
        for (const cg::Point& p :
             art.spots(18000003, 600, 320, 2, [&](cg::Point p) { return open(p) && clear(p, -60, -48, 120, 96); }))
            art.bird(p, 50, 38, 15, 0x26241F, 3);
        art.cloudShadows(3, 0.13, 0x000000);
    }

    // The terrain's gradient at p and its length (at least 1e-6).
    std::array<double, 3> slope(cg::Point p) const {
        // Central differences 6 points wide, taken in x and in y.
        const double gx = static_cast<double>(art.value({p.x + 3, p.y}) - art.value({p.x - 3, p.y}));
        const double gy = static_cast<double>(art.value({p.x, p.y + 3}) - art.value({p.x, p.y - 3}));
        double g = std::hypot(gx, gy);
        // The length is clamped to at least 1e-6, so the normalising divisions below never divide
        // by zero. A NaN length is clamped too, because the comparison is negated.
        if (!(g > 1e-6)) g = 1e-6;
        return std::array<double, 3>{gx, gy, g};
    }

    // Night: searchlights sweeping down the slopes.
    void searchlights() {
        const float l0 = places.l0;
        for (const cg::Point& p : art.spots(16000003, 2000, 400, 2, [&](cg::Point p) {
                 const float v = art.value(p);
                 // The site must lie in the band of terrain value just above l0, between l0 + 0.02
                 // and l0 + 0.1, and its own box must be clear.
                 if (!(l0 + 0.02f < v && v < l0 + 0.1f) || !clear(p, -10, -12, 20, 18)) return false;
                 for (const cg::Point& a : places.shelters)
                     if (std::hypot(p.x - a.x, p.y - a.y) < 30) return false;
                 const auto [gx, gy, g] = slope(p);
                 // theta points down the gradient. The checks below probe theta and theta ± 0.5
                 // rad at radii 30 to 250 in steps of 20, which is 36 boxes of 40 × 40 that must
                 // all miss art.keep.
                 const double theta = std::atan2(-gy / g, -gx / g);
                 for (const double turn : {theta - 0.5, theta, theta + 0.5})
                     for (int r = 30; r <= 250; r += 20) {
                         const cg::Point c{p.x + r * std::cos(turn), p.y + r * std::sin(turn)};
                         if (!clear(c, -20, -20, 40, 40)) return false;
                     }
                 return true;
             })) {
            const cg::Point at = art.flip(p);
            const auto [gx, gy, g] = slope(p);
            // Nothing else of the units is drawn on the scene: the lamps can wait until the end.
            lampsAt.push_back(p);
            Sprite sp = sprite(Sprite::Kind::beam, at, 260, Art::rand(p, 0));
            sp.travel = 0.5;
            // The downhill direction with its y component negated: atan2(gy, −gx) where theta used
            // atan2(−gy, −gx).
            sp.angle = std::atan2(gy / g, -gx / g);
            sp.image = plan.pictures[plan.beamPic];
            // The anchor is the picture's left middle, which is where both cones start in
            // beamPicture, so the beam turns about the lamp.
            sp.anchor = {0, 0.5};
            sp.glow = true;
            art.sprites.push_back(std::move(sp));
        }
    }

    // Flares sinking under their glow, clear of the icons all the way down.
    void flares() {
        for (const cg::Point& p : art.spots(11000003, 900, 260, 3, [&](cg::Point p) {
                 // Every sample of the whole fall must stay on screen and clear a 140-point square
                 // around it.
                 for (const cg::Point& q : rounded(Art::Battlefield::flareFall(p), false, 6))
                     if (!inside(q) || !clear(q, -70, -70, 140, 140)) return false;
                 return true;
             })) {
            const double phi = Art::rand(p, 0);
            const Polyline S = flipped(Art::Battlefield::flareFall(p));
            // The glow (220) is appended before the flare (14) of the same fall. The two share
            // phi, travel and path, so they move together.
            for (const bool glow : {true, false}) {
                Sprite sp = trip(S, glow ? 220 : 14, phi, 5, plan.pictures[glow ? plan.flareGlowPic : plan.flarePic]);
                sp.beat = 2.6;
                sp.pulse = 0.3;
                sp.face = false;
                sp.glow = glow;
                art.sprites.push_back(std::move(sp));
            }
        }
    }

    // Flashes on the horizon: three along one edge, one along the opposite edge. They depend on the
    // screen alone, never on the icons.
    void horizonFlashes() {
        // Uses its own RNG seeded from the scene seed, so the flashes draw no numbers from spots
        // and depend on nothing placed before them.
        RNG flashes(art.s.seed() + 131);
        const int64_t side0 = truncated(4 * flashes.next());
        for (int i = 0; i < 4; ++i) {
            // Flashes 0 to 2 use side0, and flash 3 uses the edge two steps round, which is the
            // opposite side.
            const int64_t side = i < 3 ? side0 : (side0 + 2) % 4;
            // t lies between 0.15 and 0.85 along the edge, so the flashes stay off the corners.
            // Each point sits 40 beyond the edge.
            const double t = 0.15 + 0.7 * flashes.next();
            cg::Point point;
            switch (side) {
                case 0: point = {-40, H * t}; break;
                case 1: point = {W * t, -40}; break;
                case 2: point = {W + 40, H * t}; break;
                default: point = {W * t, H + 40}; break;
            }
            const double phi = flashes.next();
            // Period 5 to 11. Each flash takes four draws in a fixed order from the same RNG.
            const double tau = 5 + 6 * flashes.next();
            Sprite sp = sprite(Sprite::Kind::blast, art.flip(point), 600, phi);
            sp.travel = tau;
            sp.image = plan.pictures[plan.flashPic];
            sp.glow = true;
            art.sprites.push_back(std::move(sp));
        }
    }
};

}  // namespace

Polyline Art::Battlefield::heliLoop(cg::Point c) {
    Polyline loop;
    loop.reserve(7);
    for (uint64_t j = 0; j < 7; ++j) {
        const double fj = static_cast<double>(j);
        const double a = (fj + 0.5 * (Art::rand(c, 5 + j) - 0.5)) * 2 * kPi / 7;
        const double k = 1 - 0.25 * Art::rand(c, 55 + j);
        loop.push_back({c.x + 170 * k * std::cos(a), c.y + 115 * k * std::sin(a)});
    }
    return loop;
}

Polyline Art::Battlefield::flareFall(cg::Point c) {
    const cg::Point d{20, 120};
    const double f = std::max(std::hypot(d.x, d.y), 1.0);
    // f = |(20, 120)| ≈ 121.66, so m = truncated(243.3 / 26) = 9, giving 10 points from c to c +
    // d.
    const int64_t m = std::max<int64_t>(2, truncated(2 * f / 26));
    // Unit vector perpendicular to d, used for the sideways sway.
    const cg::Point u{-d.y / f, d.x / f};
    Polyline fall;
    for (int64_t k = 0; k <= m; ++k) {
        double v = 0;
        // The endpoints stay on the straight line. Interior points sway 2 to 4 to the side,
        // alternating direction between odd and even k.
        if (k > 0 && k < m) v = (0.5 + 0.5 * Art::rand(c, static_cast<uint64_t>(k))) * (k % 2 == 1 ? -4 : 4);
        const double fk = static_cast<double>(k), fm = static_cast<double>(m);
        fall.push_back({c.x + d.x * fk / fm + u.x * v, c.y + d.y * fk / fm + u.y * v});
    }
    return fall;
}

Polyline Art::Battlefield::arc(cg::Point a, cg::Point b, double bow) {
    // A three-point path. The middle point is the midpoint of a and b shifted by bow times (b − a)
    // turned a quarter turn. For example, a = (0, 0), b = (100, 0) and bow 0.1 give a middle point
    // of (50, −10).
    return {a, {(a.x + b.x) / 2 + (b.y - a.y) * bow, (a.y + b.y) / 2 - (b.x - a.x) * bow}, b};
}

// Draws this mode's pictures ahead of time, to be passed later as drawn. A set drawn in the other
// mode has a different count and is redrawn.
std::vector<cg::ImageRef> Art::Battlefield::trafficPictures() const {
    TrafficPlan plan = planTraffic(art.s.night);
    plan.pictures.draw(art);
    return plan.pictures.images();
}

// The empty list never matches the count, so every picture is drawn during the call.
void Art::Battlefield::traffic(const Field& field) { traffic(field, {}); }

void Art::Battlefield::traffic(const Field& field, const std::vector<cg::ImageRef>& drawn) {
    // The lamps are drawn after every unit sprite has been appended.
    lamps(trafficUnits(field, drawn));
}

void Art::Battlefield::lamps(const std::vector<cg::Point>& at) {
    for (const cg::Point& p : at) {
        // The lamps are stored as scene points, so each is flipped here. A 6.8-wide dark disc is
        // filled first, and a 4-wide light disc is filled over its centre.
        const cg::Point q = art.flip(p);
        art.shape(0x26282C, 1, 0, [&](cg::Path& path) { path.addEllipse(cg::Rect(q.x - 3.4, q.y - 3.4, 6.8, 6.8)); });
        art.shape(0xFFF3D6, 1, 0, [&](cg::Path& path) { path.addEllipse(cg::Rect(q.x - 2, q.y - 2, 4, 4)); });
    }
}

std::vector<cg::Point> Art::Battlefield::trafficUnits(const Field& field, const std::vector<cg::ImageRef>& drawn) {
    return TrafficUnits(*this, field).make(drawn);
}

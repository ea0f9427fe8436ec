// The desktop window's layer tree: reuse across shows, fades, pausing, ripples. No display: a fake
// clock, a fake main-loop timer and a builder that makes one plain looping layer per sprite.

#include "DesktopWindow/DesktopWindow.h"

#include "DesktopWindow/ActorLayer.h"

#include "Animation/AnimationGroup.h"
#include "Animation/BasicAnimation.h"
#include "Animation/KeyframeAnimation.h"
#include "Graphics/Image.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Fake services for the window: a clock `t` that only `advance` moves, a low-power flag, and
// timers kept in `pending` rather than run on a main loop. `built` counts how many layers the
// default builder made, which is how tests tell reused layers from rebuilt ones.
struct Harness {
    // The window reads this through the clock service. One test sets it per case before the first
    // show.
    double t = 100;
    bool low = false;
    int built = 0;
    struct Pending {
        double due;
        std::function<void()> run;
    };
    // Each timer the window asks for is due at the clock time when it was asked plus its delay.
    // Nothing runs until `advance` reaches that time.
    std::vector<Pending> pending;
    std::unique_ptr<DesktopWindow> window;

    // With no builder given, every sprite gets `layerFor`. The services are the clock, the
    // low-power flag and the timer hook, in that order.
    explicit Harness(DesktopWindow::LayerBuilder build = {}) {
        if (!build) build = [this](const Sprite& s) { return layerFor(s); };
        window = std::make_unique<DesktopWindow>(
            cg::Rect(0, 0, 800, 600), std::move(build),
            DesktopWindow::Services{[this] { return t; }, [this] { return low; },
                                    [this](double d, std::function<void()> f) { pending.push_back({t + d, std::move(f)}); }});
    }

    // A 20 × 20 layer at the sprite's position, spinning without end under "motion", one full turn
    // every 4 s. The pause and hold tests measure time by this rotation.
    std::shared_ptr<ca::Layer> layerFor(const Sprite& s) {
        ++built;
        auto l = std::make_shared<ca::Layer>();
        l->setBounds(cg::Rect(0, 0, 20, 20));
        l->setPosition(s.at);
        ca::BasicAnimation spin("transform.rotation.z");
        spin.fromValue = 0.0;
        spin.toValue = 2 * M_PI;
        spin.duration = 4;
        spin.repeatCount = ca::kForever;
        l->add(spin, "motion");
        return l;
    }

    // Moves the clock, running the timers that fall due, as the main loop would.
    void advance(double seconds) {
        t += seconds;
        // The scan starts over after each timer runs. A timer may add or remove entries, which
        // moves the indexes. It stops only when a whole pass finds nothing due, so a timer a
        // callback schedules with no delay also runs in this same call.
        for (bool ran = true; ran;) {
            ran = false;
            for (size_t i = 0; i < pending.size(); ++i)
                if (pending[i].due <= t) {
                    // The entry is taken out before it runs, so the callback can push new timers
                    // without touching the one being run.
                    auto f = std::move(pending[i].run);
                    pending.erase(pending.begin() + long(i));
                    f();
                    ran = true;
                    break;
                }
        }
        // Once the timers have run, finished animations are cleared from the host's tree at the
        // new time.
        window->host().removeFinishedAnimations(t);
    }
};

// A light sprite at (x, 50). Only its x and glow flag vary between the sprites the tests use.
Sprite sprite(double x, bool glow = false) {
    Sprite s;
    s.kind = Sprite::Kind::light;
    s.at = {x, 50};
    s.size = 10;
    s.glow = glow;
    return s;
}

// An 8 × 6 solid picture, one placed entry and water left of x = 400. Live layers are keyed by the
// style, a space and the sprite's identity, so changing the style changes every key.
RenderedScene scene(std::vector<Sprite> sprites, std::string style = "sea-day") {
    RenderedScene r;
    r.image = cg::Image::fromARGB32(8, 6, std::vector<uint32_t>(48, 0xFF336699u));
    r.sprites = std::move(sprites);
    r.style = std::move(style);
    r.placed["sea-day-7"] = {{1, 2}};
    r.wet = [](cg::Point p) { return p.x < 400; };
    return r;
}

// Sublayers in order, as raw pointers, so that orders compare with ==.
std::vector<const ca::Layer*> children(const ca::Layer& l) {
    std::vector<const ca::Layer*> out;
    for (const auto& s : l.sublayers()) out.push_back(s.get());
    return out;
}

bool has(const ca::Layer& l, const char* key) { return l.animation(key) != nullptr; }

}  // namespace

TEST(DesktopWindow, FirstShowOrdersLayersAndFadesTheWindowIn) {
    Harness h;
    EXPECT_FALSE(h.window->isVisible());
    const auto r = scene({sprite(1), sprite(2, true), sprite(3), sprite(4, true)});
    h.window->show(r, 0.7);
    const auto& live = h.window->live();
    ASSERT_EQ(live.size(), 4u);
    auto layerOf = [&](const Sprite& s) { return live.at("sea-day " + s.identity()).get(); };
    // Glow sprites sit straight on the host, above the ground and below the container of plain
    // sprites, in scene order. Plain sprites go into that container.
    EXPECT_EQ(children(h.window->host()),
              (std::vector<const ca::Layer*>{&h.window->ground(), layerOf(r.sprites[1]), layerOf(r.sprites[3]),
                                             &h.window->sprites()}));
    EXPECT_EQ(children(h.window->sprites()),
              (std::vector<const ca::Layer*>{layerOf(r.sprites[0]), layerOf(r.sprites[2])}));
    for (const auto& [key, layer] : live) EXPECT_TRUE(has(*layer, "appear")) << key;
    EXPECT_EQ(h.window->ground().contents(), r.image);
    EXPECT_TRUE(has(h.window->ground(), "fade"));
    EXPECT_EQ(h.window->placed(), r.placed);
    EXPECT_TRUE(h.window->isWet({10, 10}));
    EXPECT_FALSE(h.window->isWet({500, 10}));

    EXPECT_TRUE(h.window->isVisible());
    // With a 0.7 s fade the alpha is 0 at the show, part way at 0.4 s and 1 by 0.8 s.
    EXPECT_EQ(h.window->alpha(h.t), 0);
    EXPECT_GT(h.window->alpha(h.t + 0.4), 0.2);
    EXPECT_LT(h.window->alpha(h.t + 0.4), 0.95);
    EXPECT_EQ(h.window->alpha(h.t + 0.8), 1);
    // The additive fade-in starts a whole opacity below the layer's own and ends on it.
    const ca::Layer& first = *layerOf(r.sprites[0]);
    // Halfway through the 0.7 s fade, at 0.35 s, the added opacity is −0.5 on the layer's own 1,
    // giving 0.5.
    EXPECT_NEAR(first.presentation(h.t).opacity, 0, 1e-9);
    EXPECT_NEAR(first.presentation(h.t + 0.35).opacity, 0.5, 1e-6);
    EXPECT_NEAR(first.presentation(h.t + 5).opacity, 1, 1e-9);
}

TEST(DesktopWindow, TheSameSceneShownTwiceReusesEveryLayer) {
    Harness h;
    // Two sprites with equal identity get keys K and K'.
    const auto r = scene({sprite(1), sprite(1), sprite(2, true), sprite(5)});
    h.window->show(r, 1);
    h.advance(10);
    const auto before = h.window->live();
    const auto hostOrder = children(h.window->host());
    const auto spriteOrder = children(h.window->sprites());
    const std::string k = "sea-day " + r.sprites[0].identity();
    ASSERT_TRUE(before.count(k) && before.count(k + "'"));
    EXPECT_NE(before.at(k), before.at(k + "'"));

    h.window->show(r, 1);
    // Still 4: the second show built nothing.
    EXPECT_EQ(h.built, 4);
    EXPECT_EQ(h.window->live(), before);
    EXPECT_EQ(children(h.window->host()), hostOrder);
    EXPECT_EQ(children(h.window->sprites()), spriteOrder);
    for (const auto& [key, layer] : h.window->live()) {
        EXPECT_FALSE(has(*layer, "appear")) << key;
        EXPECT_FALSE(has(*layer, "leave")) << key;
        EXPECT_TRUE(has(*layer, "motion")) << key;
    }
    EXPECT_TRUE(has(h.window->ground(), "fade"));
    // No timer is waiting, because no layer is leaving.
    EXPECT_TRUE(h.pending.empty());
}

TEST(DesktopWindow, NewSpritesGoBetweenReusedOnesAndLeftOversLeave) {
    Harness h;
    h.window->show(scene({sprite(1), sprite(3), sprite(9)}), 1);
    h.advance(5);
    const auto old = h.window->live();
    const auto& l1 = old.at("sea-day " + sprite(1).identity());
    const auto& l3 = old.at("sea-day " + sprite(3).identity());
    const auto& l9 = old.at("sea-day " + sprite(9).identity());

    h.window->show(scene({sprite(0), sprite(1), sprite(2), sprite(3)}), 2);
    const auto& live = h.window->live();
    const ca::Layer* l0 = live.at("sea-day " + sprite(0).identity()).get();
    const ca::Layer* l2 = live.at("sea-day " + sprite(2).identity()).get();
    // New layers go at the bottom or just above the previous sprite; the leaving one stays put.
    EXPECT_EQ(children(h.window->sprites()), (std::vector<const ca::Layer*>{l0, l1.get(), l2, l3.get(), l9.get()}));
    EXPECT_TRUE(has(*l9, "leave"));
    EXPECT_EQ(live.count("sea-day " + sprite(9).identity()), 0u);
    // "leave" ends a whole opacity down and holds until the layer is removed after the fade.
    EXPECT_NEAR(l9->presentation(h.t + 1).opacity, 0.5, 1e-6);
    // At 1.9 s the layer is still attached, at 1 − 1.9/2 = 0.05. At 2.1 s the timer has removed
    // it, leaving the four live layers.
    h.advance(1.9);
    EXPECT_NE(l9->superlayer(), nullptr);
    EXPECT_NEAR(l9->presentation(h.t).opacity, 0.05, 1e-6);
    h.advance(0.2);
    EXPECT_EQ(l9->superlayer(), nullptr);
    EXPECT_EQ(children(h.window->sprites()).size(), 4u);
}

TEST(DesktopWindow, PowerModeOrStyleChangeReplacesEveryLayer) {
    struct Case {
        const char* name;
        bool low;
        const char* style;
        const char* prefix;
    };
    for (const Case& c : {Case{"low power", true, "sea-day", "sea-day low "},
                          Case{"another style", false, "sea-night", "sea-night "}}) {
        Harness h;
        const auto sprites = std::vector<Sprite>{sprite(1), sprite(2, true)};
        h.window->show(scene(sprites), 1);
        const auto old = h.window->live();
        h.low = c.low;
        h.window->show(scene(sprites, c.style), 1);
        // Both first layers are rebuilt, 2 + 2 = 4, because neither the power mode nor the style
        // matched.
        EXPECT_EQ(h.built, 4) << c.name;
        for (const auto& [key, layer] : old) {
            EXPECT_TRUE(has(*layer, "leave")) << c.name;
            EXPECT_EQ(h.window->live().count(key), 0u) << c.name;
        }
        // Low power shows up as " low" after the style in every new key.
        for (const auto& [key, layer] : h.window->live()) EXPECT_EQ(key.rfind(c.prefix, 0), 0u) << c.name << key;
        // After the 1 s fade the old layers have been taken out of the tree.
        h.advance(1);
        for (const auto& [key, layer] : old) EXPECT_EQ(layer->superlayer(), nullptr) << c.name;
    }
}

TEST(DesktopWindow, PauseAndResumeContinueWhereTheyStopped) {
    Harness h;
    h.window->show(scene({sprite(1), sprite(2, true)}), 1);
    h.advance(3);
    const auto live = h.window->live();
    const ca::Layer& plain = *live.at("sea-day " + sprite(1).identity());
    const ca::Layer& glow = *live.at("sea-day " + sprite(2, true).identity());
    const double plainAt = plain.presentation(h.t).rotation, glowAt = glow.presentation(h.t).rotation;

    // Pausing sets speed 0 on the sprites container and on each glow layer. Glow layers live on
    // the host, outside the container, so each one needs its own.
    h.window->setAnimating(false);
    EXPECT_EQ(h.window->sprites().speed(), 0);
    EXPECT_EQ(glow.speed(), 0);
    h.advance(7.3);
    EXPECT_NEAR(plain.presentation(h.t).rotation, plainAt, 1e-9);
    EXPECT_NEAR(glow.presentation(h.t).rotation, glowAt, 1e-9);

    // A glow layer shown while paused comes in paused and without a fade-in.
    h.window->show(scene({sprite(1), sprite(2, true), sprite(7, true)}), 1);
    const ca::Layer& late = *h.window->live().at("sea-day " + sprite(7, true).identity());
    EXPECT_EQ(late.speed(), 0);
    EXPECT_FALSE(has(late, "appear"));
    const double lateAt = late.presentation(h.t).rotation;
    h.advance(2);
    EXPECT_NEAR(late.presentation(h.t).rotation, lateAt, 1e-9);

    h.window->setAnimating(true);
    // Once resumed, local time again moves one second per second on each kind of layer, including
    // the one added while paused.
    for (const ca::Layer* l : {&plain, &glow, &late}) EXPECT_NEAR(l->localTime(h.t) - l->localTime(h.t - 1), 1, 1e-9);
    EXPECT_NEAR(plain.presentation(h.t).rotation, plainAt, 1e-9);
    EXPECT_NEAR(glow.presentation(h.t).rotation, glowAt, 1e-9);
    EXPECT_NEAR(late.presentation(h.t).rotation, lateAt, 1e-9);
    // One second later the 4 s spin has turned a quarter, π/2, from where it stopped.
    EXPECT_NEAR(std::remainder(plain.presentation(h.t + 1).rotation - plainAt - M_PI / 2, 2 * M_PI), 0, 1e-9);

    // Resuming twice changes nothing the second time.
    const double begin = h.window->sprites().beginTime(), glowBegin = glow.beginTime();
    h.advance(1);
    h.window->setAnimating(true);
    EXPECT_EQ(h.window->sprites().beginTime(), begin);
    EXPECT_EQ(glow.beginTime(), glowBegin);
    EXPECT_EQ(glow.speed(), 1);
}

// Held at an age, every sprite shows as it did that long after it first showed, whatever came between:
// the harness's spin turns once every 4 s from its start.
TEST(DesktopWindow, HoldAtShowsEverySpriteAtTheSameAgeWhateverCameBefore) {
    // The age is 5.3 s, so the expected angle is 2π · 5.3 / 4 after any history.
    const double age = 5.3;
    auto turned = [](double seconds) { return 2 * M_PI * seconds / 4; };
    struct Case {
        const char* name;
        std::function<void(Harness&)> history;
    };
    const std::vector<Case> cases = {
        {"shown once", [](Harness& h) { h.advance(2.3); }},
        {"paused a while",
         [](Harness& h) {
             h.advance(1);
             h.window->setAnimating(false);
             h.advance(5);
             h.window->setAnimating(true);
             h.advance(0.7);
         }},
        {"sprites added later, while paused",
         [](Harness& h) {
             h.advance(1);
             h.window->setAnimating(false);
             h.advance(1.5);
             h.window->show(scene({sprite(1), sprite(2, true), sprite(7), sprite(8, true)}), 1);
             h.advance(3);
         }},
        {"sprites added later, running",
         [](Harness& h) {
             h.advance(4.2);
             h.window->show(scene({sprite(1), sprite(2, true), sprite(7), sprite(8, true)}), 1);
             h.advance(0.4);
         }},
        {"held at another age before",
         [](Harness& h) {
             h.advance(2);
             h.window->holdAt(0.9);
             h.advance(3);
             h.window->setAnimating(true);
             h.advance(1.1);
         }},
    };
    for (const Case& c : cases) {
        Harness h;
        // Each case starts at its own clock time: 1000, 2000, and so on, by its index.
        h.t = 1000 * (&c - cases.data() + 1);
        h.window->show(scene({sprite(1), sprite(2, true)}), 1);
        c.history(h);
        h.window->holdAt(age);
        // Holding leaves the window paused.
        EXPECT_FALSE(h.window->animating()) << c.name;
        // Checked at the hold and again 2.5 s later: a held sprite does not move.
        for (double later : {0.0, 2.5}) {
            h.advance(later);
            for (const auto& [key, layer] : h.window->live())
                EXPECT_NEAR(std::remainder(layer->presentation(h.t).rotation - turned(age), 2 * M_PI), 0, 1e-9)
                    << c.name << ", " << key << ", " << later << " s after the hold";
        }
        // Resumed, they carry on from there.
        h.window->setAnimating(true);
        // Resumed for 0.6 s, every sprite shows age 5.9.
        h.advance(0.6);
        for (const auto& [key, layer] : h.window->live())
            EXPECT_NEAR(std::remainder(layer->presentation(h.t).rotation - turned(age + 0.6), 2 * M_PI), 0, 1e-9)
                << c.name << ", " << key << " resumed";
    }
}

TEST(DesktopWindow, BadInputNeverBreaksTheWindow) {
    // The builder gives up on some sprites; the scene has no picture, no water test and a NaN fade.
    Harness h([](const Sprite& s) -> std::shared_ptr<ca::Layer> {
        // Only sprites with a path get a layer here, so the plain sprite at 3 is never built and
        // only the two walkers are live.
        if (s.path.empty()) return nullptr;
        return std::make_shared<ca::Layer>();
    });
    Sprite walker = sprite(1);
    walker.path = {{0, 0}, {5, 5}};
    RenderedScene r = scene({sprite(3), walker, sprite(3), walker});
    r.image = nullptr;
    r.wet = nullptr;
    // A NaN fade must still leave the window usable.
    h.window->show(r, std::nan(""));
    EXPECT_EQ(h.window->live().size(), 2u);
    // Duplicates keep their numbering although the first copy of the other sprite was not built.
    EXPECT_EQ(h.window->live().count("sea-day " + walker.identity() + "'"), 1u);
    EXPECT_EQ(h.window->ground().contents(), nullptr);
    EXPECT_FALSE(h.window->isWet({1, 1}));
    // With no water test nothing counts as wet, so the ripple adds no rings.
    h.window->ripple({1, 1}, false, false);
    // Only the ground and the sprites container remain on the host: no glow layers and no rings.
    EXPECT_EQ(h.window->host().sublayers().size(), 2u);
    // A negative fade puts every removal timer at the current time, and advance(0) runs them.
    h.window->show(scene({}), -3);
    for (const auto& p : h.pending) EXPECT_EQ(p.due, h.t);
    h.advance(0);
    EXPECT_TRUE(h.window->sprites().sublayers().empty());
}

TEST(DesktopWindow, RippleRingsTimingAndLooks) {
    const double now = 50;
    struct Case {
        bool night, glow;
        uint32_t bright;
        double k;
    };
    for (const Case& c : {Case{false, false, 0xFFFFFF, 0.85}, Case{true, false, 0xB9CDE0, 0.6},
                          Case{true, true, 0x8AFBEA, 0.95}}) {
        const auto rings = DesktopWindow::ripples({30, 40}, c.night, c.glow, now);
        for (int i = 0; i < 3; ++i) {
            const ca::Layer& ring = *rings[size_t(i)];
            // Ring i has radius 36, 26 or 18. Its begin time is 0.22 s after the one before. Its
            // duration is 2.4, 2.1 or 1.8 s.
            const double radius = 36 - 10 * i + (i == 2 ? 2 : 0), begin = now + 0.22 * i, duration = 2.4 - 0.3 * i;
            EXPECT_EQ(ring.position(), cg::Point(30, 40));
            EXPECT_EQ(ring.opacity(), 0);
            const auto group = std::static_pointer_cast<const ca::AnimationGroup>(ring.animation("ripple"));
            ASSERT_TRUE(group);
            EXPECT_NEAR(group->beginTime, begin, 1e-12);
            EXPECT_NEAR(group->duration, duration, 1e-12);
            // The peak opacity falls by a quarter per ring: k, 0.75k, 0.5k. It is reached 8% into
            // the ring, and the opacity is down to 45% of it by 45% in.
            const double peak = (1 - 0.25 * i) * c.k;
            EXPECT_NEAR(ring.presentation(begin + 0.08 * duration).opacity, peak, 1e-9);
            EXPECT_NEAR(ring.presentation(begin + 0.45 * duration).opacity, 0.45 * peak, 1e-9);
            // The ring is invisible before its begin and after its end.
            EXPECT_EQ(ring.presentation(begin - 0.01).opacity, 0);
            EXPECT_EQ(ring.presentation(begin + duration + 0.01).opacity, 0);

            ASSERT_EQ(ring.sublayers().size(), 2u);
            const auto& bright = static_cast<const ca::ShapeLayer&>(*ring.sublayers()[0]);
            const auto& dark = static_cast<const ca::ShapeLayer&>(*ring.sublayers()[1]);
            EXPECT_EQ(bright.strokeColor(), cg::Color::rgb(c.bright, 0.9));
            EXPECT_EQ(dark.strokeColor(), cg::Color::rgb(0x00182E, 0.3));
            EXPECT_EQ(bright.shadowOpacity(), c.glow ? 1 : 0);
            struct Stroke {
                const ca::ShapeLayer& layer;
                double inset, width;
            };
            // The bright stroke has no inset and starts at width 1.6. The dark one is inset 2.4
            // and starts at 2.2.
            for (const Stroke& s : {Stroke{bright, 0, 1.6}, Stroke{dark, 2.4, 2.2}}) {
                EXPECT_FALSE(s.layer.fillColor());
                EXPECT_EQ(s.layer.presentation(begin - 0.01).lineWidth, 0);
                EXPECT_NEAR(s.layer.presentation(begin).lineWidth, s.width, 1e-9);
                const ca::Presentation end = s.layer.presentation(begin + duration - 1e-3);
                // Just before the end each stroke is 35% of its starting width. Its circle spans
                // twice the radius less the inset: for ring 0's dark stroke, 2 · (36 − 2.4) =
                // 67.2.
                EXPECT_NEAR(end.lineWidth, 0.35 * s.width, 1e-6);
                EXPECT_NEAR(end.path.boundingBox().width(), 2 * (radius - s.inset), 1e-4);
                EXPECT_EQ(s.layer.presentation(begin + duration).lineWidth, 0);
            }
        }
    }
}

TEST(DesktopWindow, RipplesOnlyOnWaterAndGoneAfterThreeSeconds) {
    Harness h;
    h.window->show(scene({sprite(1)}), 0.5);
    const size_t base = h.window->host().sublayers().size();
    // x = 500 is dry, since the test scene has water only left of 400.
    h.window->ripple({500, 100}, false, false);  // dry land
    EXPECT_EQ(h.window->host().sublayers().size(), base);
    h.window->ripple({100, 100}, false, false);
    // Three rings per ripple, added last so they draw above everything.
    ASSERT_EQ(h.window->host().sublayers().size(), base + 3);
    // Drawn above everything, flipped to layer space.
    EXPECT_EQ(h.window->host().sublayers().back()->position(), cg::Point(100, 500));
    // The rings are still there at 2.99 s and gone by 3.01 s.
    h.advance(2.99);
    EXPECT_EQ(h.window->host().sublayers().size(), base + 3);
    h.advance(0.02);
    EXPECT_EQ(h.window->host().sublayers().size(), base);
}

TEST(DesktopWindow, ActorHitsInsideTheInsetFrameAndNeverWhilePaused) {
    // Walkers are 40 × 30 at their sprite's position; other sprites are plain layers.
    Harness h([](const Sprite& s) -> std::shared_ptr<ca::Layer> {
        std::shared_ptr<ca::Layer> l = s.kind == Sprite::Kind::act ? std::make_shared<ActorLayer>()
                                                                   : std::make_shared<ca::Layer>();
        l->setBounds(cg::Rect(0, 0, 40, 30));
        l->setPosition(s.at);
        return l;
    });
    Sprite walker = sprite(100);  // frame (80, 35, 40, 30) in layer space: y 35…65, window y 535…565
    walker.kind = Sprite::Kind::act;
    // A plain layer stacked above the walker at the same spot. The walker is still found, so
    // layers that are not actors do not hide it.
    Sprite cover = sprite(100);
    cover.size = 99;
    h.window->show(scene({walker, cover}), 0.5);
    const auto hit = std::dynamic_pointer_cast<ActorLayer>(h.window->live().at("sea-day " + walker.identity()));
    ASSERT_TRUE(hit);
    struct Case {
        cg::Point at;
        bool hits;
    };
    // Hits fall within the frame shrunk by a quarter of each side, x 90…110 and y 542.5…557.5. The
    // points at 89.5, 110.5, 542.5 and 557.5 miss.
    for (const Case& c : {Case{{100, 550}, true}, Case{{90.5, 543.5}, true}, Case{{89.5, 550}, false},
                          Case{{109.5, 556.5}, true}, Case{{110.5, 550}, false}, Case{{100, 542.5}, false},
                          Case{{100, 557.5}, false}, Case{{300, 300}, false}})
        EXPECT_EQ(h.window->actor(c.at), c.hits ? hit : nullptr) << c.at.x << "," << c.at.y;
    // The presented frame counts, not the model's.
    ca::BasicAnimation move("position");
    move.fromValue = cg::Point{300, 300};
    move.toValue = cg::Point{300, 300};
    move.duration = 10;
    // Holding the presented position at (300, 300) for 10 s from this commit moves the hit area
    // there, while the model position stays put.
    hit->add(move, "motion");
    hit->commit(h.t);
    EXPECT_EQ(h.window->actor({100, 550}), nullptr);
    EXPECT_EQ(h.window->actor({300, 300}), hit);
    h.window->setAnimating(false);
    // While paused no point hits an actor, even at its presented frame.
    EXPECT_EQ(h.window->actor({300, 300}), nullptr);
}

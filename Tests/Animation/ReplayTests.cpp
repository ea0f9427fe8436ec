// A snapshot of a tree that has not changed since its last capture replays its own copies of the
// layers: the entries must have the bits a full walk gives, and any change to any layer must end the
// replay before the next capture shows it. Whatever a capture keeps from the frames before, it must give
// the snapshot of the plainest walk (Snapshot::reference).

#include "AnimationTestSupport.h"

#include "Animation/Snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>

using namespace ca;
using namespace catest;
using ca::detail::HotBlock;

namespace {

cg::ImageRef picture(uint32_t argb, int w = 8, int h = 6) {
    return cg::Image::fromARGB32(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), argb));
}

bool sameBits(const cg::Transform& a, const cg::Transform& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Everything a compositor reads of the entries, bit for bit.
::testing::AssertionResult sameEntries(std::span<const Snapshot::Entry> a, std::span<const Snapshot::Entry> b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " entries against " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const Snapshot::Entry &x = a[i], &y = b[i];
        const Snapshot::Shown &p = x.pres, &q = y.pres;
        const bool same =
            x.layer == y.layer && x.id == y.id && x.version == y.version && x.end == y.end && x.visible == y.visible &&
            x.kind == y.kind && x.filled == y.filled && x.contentsFilter == y.contentsFilter && x.alpha == y.alpha &&
            x.ownOps == y.ownOps && x.subtreeOps == y.subtreeOps && x.ownBounds == y.ownBounds &&
            x.subtreeBounds == y.subtreeBounds && x.shadowBounds == y.shadowBounds &&
            (!x.visible ||
             (x.rigid == y.rigid && sameBits(x.toDevice, y.toDevice) &&
              x.outerAlpha == y.outerAlpha && x.outerFilter == y.outerFilter && x.blend == y.blend &&
              x.contentShadow == y.contentShadow && x.pathShadow == y.pathShadow && x.shadow == y.shadow &&
              p.bounds == q.bounds && p.contents == q.contents &&
              p.inTransition == q.inTransition && p.transitionFrom == q.transitionFrom &&
              p.transitionProgress == q.transitionProgress && p.hasPath == q.hasPath && p.path == q.path &&
              p.lineWidth == q.lineWidth));
        if (!same) return ::testing::AssertionFailure() << "entry " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameEntries(const Snapshot& a, const Snapshot& b) {
    if (auto entries = sameEntries(a.entries(), b.entries()); !entries) return entries;
    for (size_t i = 0; i < a.entries().size(); ++i)
        if (a.entries()[i].visible && !sameBits(a.toUser(i), b.toUser(i)))
            return ::testing::AssertionFailure() << "entry " << i << "'s transform to user space differs";
    if (a.finishedAnimations() != b.finishedAnimations()) return ::testing::AssertionFailure() << "finished differ";
    const FrameRequest ra = a.frameRequest(30), rb = b.frameRequest(30);
    if (ra.rate != rb.rate || ra.nextStart != rb.nextStart) return ::testing::AssertionFailure() << "pacing differs";
    return ::testing::AssertionSuccess();
}

// A small tree with what the walk treats apart: a group of keyframes in a container with its own
// time line, a turning sprite, cubic keyframes with timing functions, a path keyframe, a shape with
// an animated path, shadows of both kinds, a gradient, a fill, a fade of pictures, a hidden branch,
// a blend mode, nearest sampling, and animations that finish or wait to begin.
struct Tree {
    std::shared_ptr<Layer> root = std::make_shared<Layer>();
    std::shared_ptr<Layer> flock = std::make_shared<Layer>(), bird = std::make_shared<Layer>(),
                           spinner = std::make_shared<Layer>(), glow = std::make_shared<Layer>(),
                           hidden = std::make_shared<Layer>(), hiddenChild = std::make_shared<Layer>(),
                           fading = std::make_shared<Layer>();
    std::shared_ptr<ShapeLayer> wave = std::make_shared<ShapeLayer>();
    std::shared_ptr<GradientLayer> sky = std::make_shared<GradientLayer>();

    Tree() {
        root->setFrame(cg::Rect(0, 0, 400, 300));
        sky->setFrame(cg::Rect(0, 0, 400, 300));
        sky->setColors({cg::Color::black(), cg::Color::white()});
        root->addSublayer(sky);

        flock->setFrame(cg::Rect(20, 30, 200, 100));
        flock->setSpeed(1.5);
        flock->setTimeOffset(0.3);
        root->addSublayer(flock);
        bird->setFrame(cg::Rect(0, 0, 16, 12));
        bird->setContents(picture(0xff336699));
        bird->setShadowOpacity(0.5);
        AnimationGroup g;
        g.duration = 4;
        g.repeatCount = kForever;
        g.add(looping(keyframes("position", {cg::Point{0, 0}, cg::Point{120, 40}, cg::Point{190, 10}}, {0, 0.3, 1}), 4, 0));
        auto flap = keyframes("transform.scale.y", {1.0, 0.4, 1.0});
        flap.calculationMode = CalculationMode::cubic;
        flap.timingFunctions = {TimingFunction::named(TimingFunction::Name::easeIn),
                                TimingFunction::named(TimingFunction::Name::easeOut)};
        flap.duration = 0.5;
        flap.repeatCount = kForever;
        g.add(flap);
        bird->add(g, "fly");
        flock->addSublayer(bird);

        spinner->setFrame(cg::Rect(250, 150, 30, 30));
        spinner->setContents(picture(0x80ff0000));
        spinner->setMinificationFilter(ContentsFilter::nearest);
        spinner->setMagnificationFilter(ContentsFilter::nearest);
        spinner->add(looping(keyframes("transform.rotation.z", {0.0, 6.283185307179586}), 3, 0.25), "spin");
        KeyframeAnimation along("position");
        cg::Path route;
        route.moveTo({250, 150});
        route.curveTo({300, 200}, {350, 100}, {380, 160});
        along.setPath(route);
        along.values = {cg::Point{0, 0}, cg::Point{1, 1}};  // the path wins over them
        along.rotationMode = RotationMode::autoRotate;
        spinner->add(looping(along, 5, 0), "along");
        root->addSublayer(spinner);

        glow->setFrame(cg::Rect(100, 200, 40, 40));
        glow->setBackgroundColor(cg::Color{1, 0.8, 0.2, 0.7});
        glow->setCompositingFilter(CompositingFilter::plusLighter);
        cg::Path disc;
        disc.addEllipse(cg::Rect(0, 0, 40, 40));
        glow->setShadowPath(disc);
        glow->setShadowOpacity(0.8);
        glow->add(basic("opacity", 0.2, 1.0, 2), "pulse");  // finishes at 2 s and is removed
        ca::BasicAnimation later = basic("opacity", 1.0, 0.0, 1);
        later.beginTime = 6;  // waits to begin
        glow->add(later, "later");
        root->addSublayer(glow);

        wave->setFrame(cg::Rect(0, 250, 400, 40));
        cg::Path a, b;
        a.moveTo({0, 20});
        a.lineTo({400, 10});
        b.moveTo({0, 10});
        b.lineTo({400, 30});
        wave->setPath(a);
        wave->setFillColor(std::nullopt);
        wave->setStrokeColor(cg::Color::white());
        wave->setLineWidth(3);
        wave->add(looping(basic("path", Value(a), Value(b), 2), 2, 0), "swell");
        root->addSublayer(wave);

        hidden->setFrame(cg::Rect(10, 10, 50, 50));
        hidden->setHidden(true);
        hiddenChild->setFrame(cg::Rect(0, 0, 10, 10));
        hiddenChild->setContents(picture(0xff00ff00));
        hiddenChild->add(looping(keyframes("opacity", {0.0, 1.0}), 1, 0), "blink");
        hidden->addSublayer(hiddenChild);
        root->addSublayer(hidden);

        fading->setFrame(cg::Rect(300, 20, 32, 24));
        fading->setContents(picture(0xff0000ff));
        Transition fade;
        fade.duration = 3;
        fading->add(fade, "fade");
        fading->setContents(picture(0xffffff00));
        root->addSublayer(fading);

        root->commit(0);
    }
};

constexpr double kTolerance = 0.25;
const cg::Transform kToDevice = cg::Transform::scale(2, 2);

::testing::AssertionResult asAFullWalk(Snapshot& kept, const Layer& root, double t) {
    kept.capture(root, t, kToDevice);
    Snapshot fresh;
    fresh.setMotionTolerance(kTolerance);
    fresh.capture(root, t, kToDevice);
    return sameEntries(kept, fresh);
}

}  // namespace

TEST(Replay, AnUnchangedTreeIsReplayedWithTheBitsOfAFullWalk) {
    for (double tolerance : {0.0, kTolerance}) {
        SCOPED_TRACE("tolerance " + std::to_string(tolerance));
        Tree tree;
        Snapshot kept, fresh;
        kept.setMotionTolerance(tolerance);
        fresh.setMotionTolerance(tolerance);
        size_t replays = 0;
        for (int f = 0; f < 240; ++f) {
            const double t = f / 30.0;
            kept.capture(*tree.root, t, kToDevice);
            replays += kept.replayed();
            fresh.capture(*tree.root, t, kToDevice);
            EXPECT_FALSE(fresh.replayed() && f == 0);
            Snapshot once;
            once.setMotionTolerance(tolerance);
            once.capture(*tree.root, t, kToDevice);
            EXPECT_FALSE(once.replayed());
            ASSERT_TRUE(sameEntries(kept, once)) << "at " << t;
        }
        EXPECT_EQ(replays, 239u);  // every capture after the first
    }
}

TEST(Replay, AnyChangeToTheTreeIsShownByTheNextCapture) {
    const struct {
        const char* what;
        std::function<void(Tree&)> change;
    } rows[] = {
        {"a position deep down", [](Tree& t) { t.bird->setPosition({5, 6}); }},
        {"a branch hidden", [](Tree& t) { t.flock->setHidden(true); }},
        {"a branch shown", [](Tree& t) { t.hidden->setHidden(false); }},
        {"new contents", [](Tree& t) { t.spinner->setContents(picture(0xff123456, 12, 12)); }},
        {"a sublayer added", [](Tree& t) {
             auto l = std::make_shared<Layer>();
             l->setFrame(cg::Rect(1, 2, 3, 4));
             l->setContents(picture(0xffffffff));
             t.flock->addSublayer(l);
         }},
        {"a sublayer removed", [](Tree& t) { t.bird->removeFromSuperlayer(); }},
        {"sublayers reordered", [](Tree& t) { t.root->insertSublayer(t.wave, size_t(0)); }},
        {"an animation added", [](Tree& t) { t.sky->add(basic("opacity", 1.0, 0.5, 4), "dim"); }},
        {"an animation replaced", [](Tree& t) {
             t.spinner->add(looping(keyframes("transform.rotation.z", {0.0, -1.0}), 2, 0), "spin");
         }},
        {"an animation removed", [](Tree& t) { t.bird->removeAnimation("fly"); }},
        {"all animations removed", [](Tree& t) { t.spinner->removeAllAnimations(); }},
        {"a begin time committed", [](Tree& t) {
             t.sky->add(basic("opacity", 0.0, 1.0, 4), "in");
             t.root->commit(3);  // half way at 5 s
         }},
        {"finished animations removed", [](Tree& t) { t.root->removeFinishedAnimations(5); }},
        {"a shape's path", [](Tree& t) {
             cg::Path p;
             p.moveTo({0, 0});
             p.lineTo({10, 10});
             t.wave->setPath(p);
         }},
        {"a shape's line width", [](Tree& t) { t.wave->setLineWidth(9); }},
        {"a shadow", [](Tree& t) { t.spinner->setShadowOpacity(1); }},
        {"a fill", [](Tree& t) { t.bird->setBackgroundColor(cg::Color::white()); }},
        {"sampling", [](Tree& t) { t.bird->setMagnificationFilter(ContentsFilter::nearest); }},
        {"a blend mode", [](Tree& t) { t.glow->setCompositingFilter(CompositingFilter::colorDodge); }},
        {"a time line", [](Tree& t) { t.flock->setSpeed(0.25); }},
        {"the root's opacity", [](Tree& t) { t.root->setOpacity(0.5); }},
        {"a gradient", [](Tree& t) { t.sky->setColors({}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Tree tree;
        Snapshot kept;
        kept.setMotionTolerance(kTolerance);
        kept.capture(*tree.root, 4.9, kToDevice);
        ASSERT_TRUE(asAFullWalk(kept, *tree.root, 5.0));
        ASSERT_TRUE(kept.replayed());
        Snapshot before = kept;  // what a replay that missed the change would show
        const uint64_t mutations = Layer::mutations();
        row.change(tree);
        EXPECT_NE(Layer::mutations(), mutations);
        EXPECT_TRUE(asAFullWalk(kept, *tree.root, 5.0));
        EXPECT_FALSE(kept.replayed());
        EXPECT_FALSE(sameEntries(kept, before));  // the change shows at this time
        // Unchanged again from here on: replayed again, still as a full walk.
        EXPECT_TRUE(asAFullWalk(kept, *tree.root, 8.5));
        EXPECT_TRUE(kept.replayed());
    }
}

TEST(Replay, ReadingTheTreeChangesNothingAndAnotherRootIsWalkedInFull) {
    Tree one, two;
    Snapshot kept;
    kept.setMotionTolerance(kTolerance);
    kept.capture(*one.root, 1, kToDevice);
    const uint64_t mutations = Layer::mutations();
    (void)one.bird->presentation(2);
    (void)one.root->frame();
    (void)one.spinner->animationKeys();
    (void)frameRequest(*one.root, 2, 30);
    Snapshot other;
    other.capture(*two.root, 2, kToDevice);
    EXPECT_EQ(Layer::mutations(), mutations);
    EXPECT_TRUE(asAFullWalk(kept, *one.root, 2));
    EXPECT_TRUE(kept.replayed());
    EXPECT_TRUE(asAFullWalk(kept, *two.root, 2));
    EXPECT_FALSE(kept.replayed());
    EXPECT_TRUE(asAFullWalk(kept, *one.root, 2));
    EXPECT_FALSE(kept.replayed());

    // Committing fixes the begin time of what was added since: a change of its own.
    one.sky->add(basic("opacity", 0.0, 1.0, 1), "in");
    EXPECT_TRUE(asAFullWalk(kept, *one.root, 2));
    const uint64_t added = Layer::mutations();
    one.root->commit(2);
    EXPECT_NE(Layer::mutations(), added);
    EXPECT_TRUE(asAFullWalk(kept, *one.root, 2.5));
    EXPECT_FALSE(kept.replayed());
    const uint64_t committed = Layer::mutations();
    one.root->commit(3);  // nothing left to fix
    EXPECT_EQ(Layer::mutations(), committed);
}

// Damage compares a capture with the one before, which the snapshot keeps while it captures the next
// in the storage of the one before that: the kept entries must be those of the capture before, bit
// for bit, whatever happened between (a replay, a change to the tree, another root).
TEST(Replay, TheCaptureBeforeIsKeptAsItWasTaken) {
    Tree one, two;
    Snapshot kept;
    kept.setMotionTolerance(kTolerance);
    EXPECT_TRUE(kept.previousEntries().empty());
    kept.capture(*one.root, 0, kToDevice);
    EXPECT_TRUE(kept.previousEntries().empty());
    const struct {
        double t;
        const Layer* root;
        std::function<void()> before;
    } steps[] = {
        {0.5, one.root.get(), {}},
        {1.0, one.root.get(), {}},
        {1.5, one.root.get(), [&] { one.bird->setPosition({40, 50}); }},
        {2.0, one.root.get(), [&] { one.spinner->removeFromSuperlayer(); }},
        {2.5, two.root.get(), {}},
        {3.0, one.root.get(), {}},
        {3.5, one.root.get(), {}},
    };
    const Layer* lastRoot = one.root.get();
    double lastTime = 0;
    std::vector<Snapshot::Entry> last(kept.entries().begin(), kept.entries().end());
    for (const auto& step : steps) {
        SCOPED_TRACE("at " + std::to_string(step.t));
        if (step.before) step.before();
        kept.capture(*step.root, step.t, kToDevice);
        EXPECT_TRUE(sameEntries(kept.previousEntries(), last));
        // Not the tree as it is now, where it changed since (the copies hold the pictures and paths).
        if (step.before) {
            Snapshot again;
            again.setMotionTolerance(kTolerance);
            again.capture(*lastRoot, lastTime, kToDevice);
            EXPECT_FALSE(sameEntries(kept.previousEntries(), again.entries()));
        }
        Snapshot fresh;
        fresh.setMotionTolerance(kTolerance);
        fresh.capture(*step.root, step.t, kToDevice);
        EXPECT_TRUE(sameEntries(kept, fresh));
        last.assign(kept.entries().begin(), kept.entries().end());
        lastRoot = step.root;
        lastTime = step.t;
    }
}

namespace {

// A desktop's worth of sprites: each moving along keyframes and swaying, some with a flip-book.
std::shared_ptr<Layer> sprites(int count) {
    auto root = std::make_shared<Layer>();
    root->setFrame(cg::Rect(0, 0, 2000, 1200));
    const cg::ImageRef frames[] = {picture(0xff204060), picture(0xff604020), picture(0xff206040)};
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<Layer>();
        const double x = (i * 37) % 1900, y = (i * 53) % 1100;
        s->setFrame(cg::Rect(x, y, 24, 18));
        s->setContents(frames[i % 3]);
        s->add(looping(keyframes("position", {cg::Point{x, y}, cg::Point{x + 40, y + 9}, cg::Point{x, y + 20}}),
                       7 + i % 5, i * 0.013),
               "drift");
        auto sway = keyframes("transform.rotation.z", {-0.1, 0.12, -0.1});
        sway.calculationMode = CalculationMode::cubic;
        s->add(looping(sway, 3.5, i * 0.07), "sway");
        if (i % 4 == 0) {
            auto flip = keyframes("contents", {frames[0], frames[1], frames[2]});
            flip.calculationMode = CalculationMode::discrete;
            s->add(looping(flip, 0.4, 0), "flip");
        }
        root->addSublayer(s);
    }
    root->commit(0);
    return root;
}

}  // namespace

TEST(Replay, LargeTreesKeepTheirArraysInOneBlockOfHugePagesAsTheyGrowAndShrink) {
    const auto big = sprites(900), bigger = sprites(2400), small = sprites(20);
    auto growing = sprites(400);
    Snapshot kept;
    kept.setMotionTolerance(kTolerance);
    // inBlock: after the capture of the step's tree, and after the next (a replay). A tree much smaller
    // than the last leaves its block a frame late: the capture before is kept until then.
    const struct {
        const char* what;
        std::function<const Layer*()> root;
        bool inBlock, nextInBlock;
    } steps[] = {
        {"a small tree", [&] { return small.get(); }, false, false},
        {"a large one", [&] { return big.get(); }, true, true},
        {"a larger one", [&] { return bigger.get(); }, true, true},
        {"a smaller one, in the larger one's block", [&] { return big.get(); }, true, true},
        {"a small one again", [&] { return small.get(); }, true, false},
        {"one that grows", [&] { return growing.get(); }, true, true},
        {"by a few layers",
         [&] {
             for (int i = 0; i < 30; ++i) growing->addSublayer(sprites(1)->sublayers()[0]);
             return growing.get();
         },
         true, true},
        {"to three times its size",
         [&] {
             const auto more = sprites(800);
             while (!more->sublayers().empty()) growing->addSublayer(more->sublayers()[0]);
             return growing.get();
         },
         true, true},
    };
    std::vector<Snapshot::Entry> last;
    double t = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const Layer* root = step.root();
        t += 0.7;
        kept.capture(*root, t, kToDevice);
        EXPECT_FALSE(kept.replayed());
        EXPECT_EQ(kept.arraysInHotBlock(), step.inBlock);
        EXPECT_EQ(kept.hotBlock() != nullptr, step.inBlock);
        EXPECT_TRUE(sameEntries(kept.previousEntries(), last));
        Snapshot fresh;
        fresh.setMotionTolerance(kTolerance);
        fresh.capture(*root, t, kToDevice);
        EXPECT_TRUE(sameEntries(kept, fresh));
        // The frames after, replayed from the copies.
        last.assign(kept.entries().begin(), kept.entries().end());
        const HotBlock* block = kept.hotBlock();
        for (int f = 1; f <= 2; ++f) {
            kept.capture(*root, t + f / 30.0, kToDevice);
            EXPECT_TRUE(kept.replayed());
            EXPECT_TRUE(sameEntries(kept.previousEntries(), last));
            fresh.capture(*root, t + f / 30.0, kToDevice);
            EXPECT_TRUE(sameEntries(kept, fresh));
            EXPECT_EQ(kept.arraysInHotBlock(), step.nextInBlock);
            if (step.inBlock && step.nextInBlock) {
                EXPECT_EQ(kept.hotBlock(), block);  // kept while the tree stays
            }
            last.assign(kept.entries().begin(), kept.entries().end());
        }
        t += 2 / 30.0;
    }
}

// Entries are reused from tree to tree. A layer that is not a shape keeps the width of the shape that
// held its place before only if the walk forgets to clear it, in either array of entries; a shape's
// animated width must still change on every replay.
TEST(Replay, LineWidthsAreThoseOfTheTreeShownWhateverTreeTheEntriesHeldBefore) {
    auto shapeTree = [](double width, bool animated) {
        auto root = std::make_shared<Layer>();
        root->setFrame(cg::Rect(0, 0, 100, 80));
        auto shape = std::make_shared<ShapeLayer>();
        shape->setFrame(cg::Rect(10, 10, 60, 40));
        cg::Path p;
        p.moveTo({0, 0});
        p.lineTo({60, 40});
        shape->setPath(p);
        shape->setFillColor(std::nullopt);
        shape->setStrokeColor(cg::Color::white());
        shape->setLineWidth(width);
        if (animated) shape->add(looping(basic("lineWidth", width, width * 3, 1), 1, 0), "throb");
        root->addSublayer(shape);
        root->commit(0);
        return root;
    };
    auto plainTree = [] {
        auto root = std::make_shared<Layer>();
        root->setFrame(cg::Rect(0, 0, 100, 80));
        auto sprite = std::make_shared<Layer>();
        sprite->setFrame(cg::Rect(10, 10, 16, 12));
        sprite->setContents(picture(0xff336699));
        sprite->add(looping(keyframes("position", {cg::Point{10, 10}, cg::Point{60, 40}}), 2, 0), "drift");
        root->addSublayer(sprite);
        root->commit(0);
        return root;
    };
    struct Row {
        const char* name;
        std::function<std::shared_ptr<Layer>()> before, after;
    };
    const Row rows[] = {
        {"a shape, then a picture in its place", [&] { return shapeTree(5, false); }, plainTree},
        {"an animated shape, then a picture", [&] { return shapeTree(4, true); }, plainTree},
        {"a picture, then an animated shape", plainTree, [&] { return shapeTree(2, true); }},
        {"a shape, then another whose width animates", [&] { return shapeTree(7, false); },
         [&] { return shapeTree(1, true); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Snapshot kept;
        kept.setMotionTolerance(kTolerance);
        const auto before = row.before(), after = row.after();
        // Both arrays of entries hold the first tree.
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(asAFullWalk(kept, *before, f / 30.0));
        double lastWidth = -1;
        bool widthChanged = false;
        for (int f = 0; f < 8; ++f) {
            const double t = 0.1 + f / 30.0;
            ASSERT_TRUE(asAFullWalk(kept, *after, t)) << "frame " << f;
            EXPECT_EQ(kept.replayed(), f > 0);
            const Snapshot::Entry& e = kept.entries()[1];
            ASSERT_TRUE(e.visible);
            if (e.kind == Layer::Kind::shape) {
                widthChanged = widthChanged || (lastWidth >= 0 && e.pres.lineWidth != lastWidth);
                lastWidth = e.pres.lineWidth;
            } else {
                EXPECT_EQ(e.pres.lineWidth, 0) << "frame " << f;
            }
        }
        if (lastWidth >= 0) {
            EXPECT_TRUE(widthChanged);
        }
    }
}

// Every capture gives the snapshot of the plainest walk (Snapshot::reference), replayed or walked in
// full, rounded from the last frame's memos or afresh: through what the tree does over time (a turn, a
// transition ending, animations finishing and beginning), changes made to it between frames, entries
// last written by another tree, times out of order, and a tree large enough for huge pages.
TEST(Replay, EveryCaptureIsTheSnapshotOfTheReferenceWalk) {
    const auto small = sprites(12), large = sprites(900);
    const struct {
        const char* what;
        std::function<const Layer*(Tree&, int frame)> root;  // changes the tree first, where the row does
        bool shuffled = false;
    } rows[] = {
        {"an unchanged tree", [](Tree& t, int) { return t.root.get(); }},
        {"a tree changed every few frames",
         [](Tree& t, int f) {
             if (f % 4 == 1) t.bird->setPosition({double(f), 6});
             if (f % 4 == 2) t.hidden->setHidden(!t.hidden->isHidden());
             if (f % 4 == 3) t.glow->setShadowOpacity(f % 8 == 3 ? 0 : 0.8);
             return t.root.get();
         }},
        // Set on a container, the step rounds what its sublayers draw; a turning layer steps too.
        {"layers stepping coarser, on and off",
         [](Tree& t, int f) {
             if (f % 10 == 0) t.flock->setMotionStep(f % 20 ? 0 : 1.5);
             if (f % 10 == 5) t.spinner->setMotionStep(f % 20 == 5 ? 3 : 0);
             return t.root.get();
         }},
        {"another tree every third frame", [&](Tree& t, int f) { return f / 3 % 2 ? small.get() : t.root.get(); }},
        {"times out of order", [](Tree& t, int) { return t.root.get(); }, true},
        {"a large tree", [&](Tree&, int) { return large.get(); }},
    };
    for (double tolerance : {0.0, kTolerance})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", tolerance " + std::to_string(tolerance));
            Tree tree;
            Snapshot kept;
            kept.setMotionTolerance(tolerance);
            for (int f = 0; f < 120; ++f) {
                const double t = (row.shuffled ? f * 37 % 120 : f) / 15.0;
                const Layer* root = row.root(tree, f);
                kept.capture(*root, t, kToDevice);
                ASSERT_TRUE(sameEntries(kept, Snapshot::reference(*root, t, kToDevice, tolerance))) << "at " << t;
            }
        }
}

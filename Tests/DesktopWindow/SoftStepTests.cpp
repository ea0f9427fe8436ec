// Soft sprites (clouds) drawn a point and 1/32 of opacity at a time, as the desktop draws them, against
// the same sprites drawn with every change, at held instants of real scenes at scale 2: every pixel is
// the same within a few levels (moving edges included), and the coarse steps shrink the damage.

#include "BuilderTestSupport.h"

#include "Animation/Compositor.h"
#include "Animation/Damage.h"
#include "Animation/Snapshot.h"
#include "DesktopWindow/LayerHelpers.h"
#include "DesktopWindow/SpriteLayer.h"
#include "Graphics/Context.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace buildertest;

namespace {

// The ground and the sprites whose layers step coarser than the desktop's tolerance.
LayerRef softTree(const RenderedScene& scene, size_t& soft) {
    auto root = std::make_shared<ca::Layer>(), ground = std::make_shared<ca::Layer>();
    const cg::Rect screen(0, 0, scene.image->pixelWidth() / 2.0, scene.image->pixelHeight() / 2.0);
    root->setFrame(screen);
    ground->setFrame(screen);
    ground->setContents(scene.image);
    root->addSublayer(ground);
    soft = 0;
    for (const Sprite& s : scene.sprites) {
        auto l = layers::layer(s);
        if (l && l->motionStep() > 0.25) {
            root->addSublayer(l);
            ++soft;
        }
    }
    root->commit(0);
    return root;
}

}  // namespace

TEST(SoftStep, HeldInstantsMatchSmoothMotionWithinAFewLevels) {
    // A step of a point (two pixels here) puts a picture at most a pixel from where smooth motion has it;
    // over the soft edges of a cloud that changes a pixel by a few levels (3 and 4 measured). 1/32 of
    // opacity is at most 4 levels.
    constexpr int kMostLevels = 6;
    struct Case {
        SceneKind kind;
        bool night;
    };
    for (const Case c : {Case{SceneKind::archipelago, false}, Case{SceneKind::sea, false}}) {
        const RenderedScene& sc = scene(c.kind, c.night);
        size_t soft = 0;
        const LayerRef root = softTree(sc, soft);
        ASSERT_GT(soft, 0u);
        const int w = sc.image->pixelWidth(), h = sc.image->pixelHeight();
        auto smooth = cg::Context::makeBitmap(w, h, 2), stepped = cg::Context::makeBitmap(w, h, 2);
        const cg::Rect all(0, 0, w, h);
        ca::Compositor compositor;
        int worst = 0;
        size_t differing = 0;
        for (const double t : {3.3, 17.05, 41.7}) {
            ca::Snapshot a, b;
            b.setMotionTolerance(0.25);
            a.capture(*root, t, smooth->ctm());
            b.capture(*root, t, stepped->ctm());
            compositor.render(a, *smooth, {&all, 1});
            compositor.render(b, *stepped, {&all, 1});
            const uint8_t *p = smooth->data(), *q = stepped->data();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 4 * w; ++x) {
                    const int d = std::abs(int(p[size_t(y) * smooth->bytesPerRow() + x]) -
                                           int(q[size_t(y) * stepped->bytesPerRow() + x]));
                    worst = std::max(worst, d);
                    differing += d > kMostLevels;
                }
        }
        RecordProperty(std::string(scene_kind::rawValue(c.kind)) + "_worst_levels", worst);
        EXPECT_EQ(differing, 0u) << scene_kind::rawValue(c.kind) << (c.night ? " night" : " day") << ": worst " << worst;
    }
}

TEST(SoftStep, CloudsDamageAFractionOfWhatEveryChangeWould) {
    // The same clouds, stepping and not, over 3 s at 30 frames a second at the desktop's tolerance.
    size_t soft = 0;
    const LayerRef root = softTree(scene(SceneKind::archipelago, false), soft);
    ASSERT_GT(soft, 0u);
    auto area = [&](bool stepping) {
        for (size_t i = 1; i < root->sublayers().size(); ++i)  // past the ground
            root->sublayers()[i]->setMotionStep(stepping ? SpriteLayers::kSoftMotionStep : 0);
        root->commit(0);
        ca::Snapshot snap;
        snap.setMotionTolerance(0.25);
        ca::Damage damage;
        std::vector<cg::Rect> rects;
        const cg::Transform toDevice = cg::Transform::scale(2, 2);
        snap.capture(*root, 0, toDevice);
        double sum = 0;
        for (int f = 1; f <= 90; ++f) {
            snap.capture(*root, f / 30.0, toDevice);
            damage.compute(snap.previousEntries(), snap.entries(), rects);
            for (const cg::Rect& r : rects) sum += r.width() * r.height();
        }
        return sum;
    };
    const double stepped = area(true), every = area(false);
    EXPECT_GT(every, 0);
    EXPECT_LT(stepped, 0.6 * every) << stepped << " of " << every;
}

// The OpenGL compositor against the Cairo one, under Xvfb with Mesa (llvmpipe): the same layer trees
// give the same frames within a small tolerance (rounding of bilinear weights and of premultiplied
// arithmetic differs between pixman and the GPU), its choice and its fallbacks, and its GPU memory.

#include "Animation/BasicAnimation.h"
#include "Animation/Compositor.h"
#include "Animation/Layer.h"
#include "Animation/Transition.h"
#include "DesktopShell/CairoFrameCompositor.h"
#include "DesktopShell/DesktopShell.h"
#include "DesktopShell/GlFrameCompositor.h"
#include "DesktopShell/GlProbe.h"
#include "DesktopShell/IconOverlay.h"
#include "DesktopShell/MainLoop.h"
#include "DesktopShell/ShelfPacker.h"
#include "DesktopWindow/DesktopWindow.h"
#include "DesktopWindow/SpriteLayer.h"
#include "Graphics/Context.h"
#include "Pipeline/Render.h"
#include "SelfTest/SelfTest.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <gdk/gdkx.h>

namespace {

std::string outDir() {
    const char* d = std::getenv("VM_TEST_OUT");
    std::string dir = std::string(d ? d : "test-out") + "/gl";
    std::filesystem::create_directories(dir);
    return dir;
}

struct Env {
    explicit Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Env() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::string old_;
    bool had_ = false;
};

std::unique_ptr<GlFrameCompositor> makeGl(int w, int h, int scale = 1, GlFrameCompositor::Options options = {}) {
    std::string why, renderer;
    auto gl = GlFrameCompositor::create(w, h, scale, makeX11GlTarget(), options, why, renderer);
    EXPECT_TRUE(gl) << why;
    return gl;
}

// Small pictures on atlas pages even on the software renderer, which keeps them apart by default:
// the frames compared with Cairo's are those a GPU gets.
std::unique_ptr<GlFrameCompositor> makeAtlasGl(int w, int h, int scale = 1) {
    GlFrameCompositor::Options options;
    options.atlas = GlFrameCompositor::Options::Atlas::on;
    return makeGl(w, h, scale, options);
}

struct Difference {
    double within = 0;  // fraction of pixels whose channels all lie within the tolerance
    int largest = 0;    // largest channel difference
};

uint8_t channel(uint32_t p, int c) { return uint8_t(p >> (8 * c)); }

Difference compare(const cg::Image& a, const cg::Image& b, int tolerance, const std::string& diffPath = {}) {
    Difference d;
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return d;
    const size_t n = size_t(a.pixelWidth()) * size_t(a.pixelHeight());
    size_t good = 0;
    std::vector<uint32_t> diff(n);
    for (size_t i = 0; i < n; ++i) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(channel(a.data()[i], c)) - int(channel(b.data()[i], c))));
        d.largest = std::max(d.largest, worst);
        if (worst <= tolerance) ++good;
        // Differences amplified eight times, red where over the tolerance.
        const uint32_t g = uint32_t(std::min(255, worst * 8));
        diff[i] = 0xFF000000u | (worst > tolerance ? 0xFF0000u : 0) | (g << 8) | g;
    }
    d.within = double(good) / double(n);
    if (!diffPath.empty()) cg::Image::fromARGB32(a.pixelWidth(), a.pixelHeight(), std::move(diff))->writePNG(diffPath);
    return d;
}

// A picture with structure: a soft disc with a hard-edged bar, premultiplied.
cg::ImageRef sprite(int w, int h, uint32_t seed) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
            double a = std::clamp(1.2 - 2.4 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            if (std::abs(dx) < 0.1) a = 1;
            const uint32_t A = uint32_t(std::lround(a * 255));
            const uint32_t r = (A * ((seed * 37 + uint32_t(x) * 11) & 0xFF)) / 255;
            const uint32_t g = (A * ((seed * 91 + uint32_t(y) * 7) & 0xFF)) / 255;
            const uint32_t b = (A * ((seed * 13 + uint32_t(x + y) * 5) & 0xFF)) / 255;
            px[size_t(y) * size_t(w) + size_t(x)] = A << 24 | r << 16 | g << 8 | b;
        }
    return cg::Image::fromARGB32(w, h, std::move(px));
}

std::shared_ptr<ca::Layer> pictureLayer(cg::ImageRef image, cg::Rect bounds, cg::Point at) {
    auto l = std::make_shared<ca::Layer>();
    l->setBounds(bounds);
    l->setPosition(at);
    l->setContents(std::move(image));
    return l;
}

// A filled, stroked oval: a shape whose edges resampling would blur.
std::shared_ptr<ca::ShapeLayer> ovalShape(cg::Rect oval, double lineWidth) {
    auto shape = std::make_shared<ca::ShapeLayer>();
    cg::Path ring;
    ring.addEllipse(oval);
    shape->setPath(ring);
    shape->setFillColor(cg::Color{0.9, 0.4, 0.2, 0.8});
    shape->setStrokeColor(cg::Color{0.2, 0.3, 1, 1});
    shape->setLineWidth(lineWidth);
    return shape;
}

// A case's name as a test's name: dashes become underscores.
struct TestName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    }
};
constexpr TestName testName;

// A host with a striped ground, as the desktop's is: an opaque picture copied pixel for pixel.
std::shared_ptr<ca::Layer> host(int w, int h) {
    auto root = std::make_shared<ca::Layer>();
    root->setBounds(cg::Rect(0, 0, w, h));
    root->setAnchorPoint({0, 0});
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] =
                0xFF000000u | uint32_t((x * 5) & 0xFF) << 16 | uint32_t((y * 3 + 40) & 0xFF) << 8 | uint32_t(((x + y) / 8 % 2) ? 200 : 60);
    auto ground = pictureLayer(cg::Image::fromARGB32(w, h, std::move(px)), cg::Rect(0, 0, w, h), {0, 0});
    ground->setAnchorPoint({0, 0});
    root->addSublayer(ground);
    return root;
}

struct SmallCase {
    friend void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::function<void(ca::Layer& root)> build;
    double t = 0;
    int tolerance = 3;         // per channel
    double within = 0.999;     // fraction of pixels inside it
};

class SmallTrees : public ::testing::TestWithParam<SmallCase> {};

TEST_P(SmallTrees, MatchCairo) {
    const SmallCase& c = GetParam();
    constexpr int W = 160, H = 120;
    auto root = host(W, H);
    c.build(*root);
    CairoFrameCompositor cairo(W, H, 1);
    cairo.update(*root, c.t, 1);
    const auto a = cairo.frame();
    ASSERT_TRUE(a);
    const std::string base = outDir() + "/small-" + c.name;
    a->writePNG(base + "-cairo.png");
    auto plain = host(W, H);
    CairoFrameCompositor ground(W, H, 1);
    ground.update(*plain, c.t, 1);
    // Both ways of batching: a program for pictures drawn much smaller apart (software renderers),
    // or one program for every picture (GPUs); both ways of handing over vertices; small pictures on
    // atlas pages (GPUs) or in textures of their own (software renderers).
    using Programs = GlFrameCompositor::Options::Programs;
    using Atlas = GlFrameCompositor::Options::Atlas;
    struct Way {
        Programs programs;
        bool mapVertices;
        Atlas atlas;
        const char* suffix;
    };
    for (const Way& way : {Way{Programs::split, true, Atlas::on, "-gl"},
                           Way{Programs::single, false, Atlas::on, "-gl-single-copied"},
                           Way{Programs::split, true, Atlas::off, "-gl-own-textures"}}) {
        GlFrameCompositor::Options options;
        options.programs = way.programs;
        options.mapVertices = way.mapVertices;
        options.atlas = way.atlas;
        const std::string suffix = way.suffix;
        auto gl = makeGl(W, H, 1, options);
        ASSERT_TRUE(gl);
        gl->update(*root, c.t, 1);
        const auto b = gl->frame();
        ASSERT_TRUE(b);
        b->writePNG(base + suffix + ".png");
        const Difference d = compare(*a, *b, c.tolerance, base + suffix + "-diff.png");
        EXPECT_GE(d.within, c.within) << c.name << suffix << ": largest difference " << d.largest;
        // The tree drew something besides the ground: the frames are not just the ground.
        EXPECT_LT(compare(*ground.frame(), *b, 0).within, 0.99) << c.name << suffix << " drew nothing";
    }
}

const cg::Rect kSprite(0, 0, 40, 30);

std::vector<SmallCase> smallCases() {
    std::vector<SmallCase> v;
    v.push_back({"fractional-position", [](ca::Layer& r) {
                     r.addSublayer(pictureLayer(sprite(40, 30, 1), kSprite, {50.3, 60.6}));
                 }});
    v.push_back({"nearest-scaled", [](ca::Layer& r) {
                     auto l = pictureLayer(sprite(20, 15, 2), kSprite, {80, 60});
                     l->setMinificationFilter(ca::ContentsFilter::nearest);
                     l->setMagnificationFilter(ca::ContentsFilter::nearest);
                     r.addSublayer(l);
                 }});
    v.push_back({"linear-magnified", [](ca::Layer& r) {
                     r.addSublayer(pictureLayer(sprite(20, 15, 3), kSprite, {80.5, 60.25}));
                 }});
    v.push_back({"rotated", [](ca::Layer& r) {
                     auto l = pictureLayer(sprite(40, 30, 4), kSprite, {80, 60});
                     l->setAffineTransform(cg::Transform::rotation(0.5));
                     r.addSublayer(l);
                 }});
    v.push_back({"colour-dodge", [](ca::Layer& r) {
                     auto l = pictureLayer(sprite(40, 30, 5), kSprite, {70, 50});
                     l->setCompositingFilter(ca::CompositingFilter::colorDodge);
                     l->setOpacity(0.8);
                     r.addSublayer(l);
                 }});
    v.push_back({"plus-lighter", [](ca::Layer& r) {
                     auto l = pictureLayer(sprite(40, 30, 6), kSprite, {70, 50});
                     l->setCompositingFilter(ca::CompositingFilter::plusLighter);
                     r.addSublayer(l);
                 }});
    v.push_back({"group-opacity", [](ca::Layer& r) {
                     auto g = std::make_shared<ca::Layer>();
                     g->setBounds(cg::Rect(0, 0, 100, 80));
                     g->setPosition({80, 60});
                     g->setOpacity(0.5);
                     g->addSublayer(pictureLayer(sprite(40, 30, 7), kSprite, {40, 40}));
                     g->addSublayer(pictureLayer(sprite(40, 30, 8), kSprite, {55, 45}));
                     r.addSublayer(g);
                 }});
    v.push_back({"group-dodge", [](ca::Layer& r) {
                     auto g = std::make_shared<ca::Layer>();
                     g->setBounds(cg::Rect(0, 0, 100, 80));
                     g->setPosition({80, 60});
                     g->setCompositingFilter(ca::CompositingFilter::colorDodge);
                     g->addSublayer(pictureLayer(sprite(40, 30, 9), kSprite, {40, 40}));
                     g->addSublayer(pictureLayer(sprite(40, 30, 10), kSprite, {55, 45}));
                     r.addSublayer(g);
                 }});
    v.push_back({"content-shadow", [](ca::Layer& r) {
                     auto s = std::make_shared<ca::ShapeLayer>();
                     cg::Path p;
                     p.addEllipse(cg::Rect(-20, -20, 40, 40));
                     s->setPath(p);
                     s->setFillColor(std::nullopt);
                     s->setStrokeColor(cg::Color{0.9, 0.95, 1, 0.9});
                     s->setLineWidth(3);
                     s->setPosition({80, 60});
                     s->setShadowColor(cg::Color{0.2, 0.9, 0.8, 1});
                     s->setShadowRadius(3);
                     s->setShadowOpacity(1);
                     s->setShadowOffset({0, 0});
                     r.addSublayer(s);
                 }});
    v.push_back({"path-shadow-rounded-fill", [](ca::Layer& r) {
                     auto l = std::make_shared<ca::Layer>();
                     l->setBounds(cg::Rect(0, 0, 12, 12));
                     l->setCornerRadius(6);
                     l->setPosition({60.5, 40.5});
                     l->setBackgroundColor(cg::Color{1, 0.8, 0.3, 0.9});
                     l->setShadowColor(cg::Color{1, 0.8, 0.3, 1});
                     l->setShadowOpacity(1);
                     l->setShadowRadius(4);
                     l->setShadowOffset({0, 0});
                     cg::Path halo;
                     halo.addEllipse(cg::Rect(-4, -4, 20, 20));
                     l->setShadowPath(halo);
                     l->setOpacity(0.7);
                     r.addSublayer(l);
                 }});
    v.push_back({"gradient", [](ca::Layer& r) {
                     auto g = std::make_shared<ca::GradientLayer>();
                     g->setBounds(cg::Rect(0, 0, 60, 40));
                     g->setPosition({90, 70});
                     g->setColors({cg::Color{1, 1, 1, 0.8}, cg::Color{0.2, 0.4, 1, 0}});
                     g->setType(ca::GradientLayer::Type::radial);
                     g->setStartPoint({0.5, 0.5});
                     g->setEndPoint({1, 1});
                     r.addSublayer(g);
                 }});
    v.push_back({"cross-fade", [](ca::Layer& r) {
                     auto l = pictureLayer(sprite(40, 30, 11), kSprite, {60.5, 50});
                     ca::Transition fade;
                     fade.duration = 2;
                     fade.beginTime = 0;
                     l->add(fade, "contents");
                     l->setContents(sprite(40, 30, 12));
                     r.addSublayer(l);
                 }, 0.7});
    v.push_back({"moving-translucent", [](ca::Layer& r) {
                     auto l = pictureLayer(sprite(40, 30, 13), kSprite, {20, 20});
                     ca::BasicAnimation move("position");
                     move.fromValue = cg::Point{20, 20};
                     move.toValue = cg::Point{140, 100};
                     move.duration = 1;
                     l->add(move, "move");
                     l->setOpacity(0.6);
                     r.addSublayer(l);
                 }, 0.37});
    // Small pictures share atlas pages: drawn larger, smaller, turned and cut at their rects, none
    // may show a neighbour's texels past its edge.
    v.push_back({"atlas-neighbours", [](ca::Layer& r) {
                     for (int i = 0; i < 12; ++i) {
                         auto l = pictureLayer(sprite(8 + i, 6 + i % 4, uint32_t(20 + i)), cg::Rect(0, 0, 8 + i, 6 + i % 4),
                                               {14.3 + (i % 4) * 38, 18.6 + (i / 4) * 40});
                         if (i % 3 == 0) l->setAffineTransform(cg::Transform::scale(2.6, 2.6));
                         if (i % 3 == 1) l->setAffineTransform(cg::Transform::rotation(0.3).scaledBy(1.8, 1.8));
                         r.addSublayer(l);
                     }
                     r.addSublayer(pictureLayer(sprite(120, 90, 40), cg::Rect(0, 0, 30, 22), {130.4, 100.2}));
                 }});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Gl, SmallTrees, ::testing::ValuesIn(smallCases()),
                         testName);

// Hundreds of moving pictures for many frames: the mapped ring of quads laps several times (each
// segment reused after its fence), and the last frame still matches Cairo's.
TEST(SmallTreesRing, FramesStayRightAfterTheVertexRingLaps) {
    constexpr int W = 160, H = 120;
    auto root = host(W, H);
    for (int i = 0; i < 300; ++i) {
        auto l = pictureLayer(sprite(6 + i % 5, 5 + i % 3, uint32_t(100 + i % 7)), cg::Rect(0, 0, 6 + i % 5, 5 + i % 3),
                              {double(10 + (i * 37) % 140), double(10 + (i * 53) % 100)});
        ca::BasicAnimation move("position");
        move.fromValue = cg::Point{double(10 + (i * 37) % 140), double(10 + (i * 53) % 100)};
        move.toValue = cg::Point{double(10 + (i * 71) % 140), double(10 + (i * 29) % 100)};
        move.duration = 7;
        l->add(move, "move");
        root->addSublayer(l);
    }
    auto gl = makeAtlasGl(W, H);
    ASSERT_TRUE(gl);
    double t = 0;
    uint64_t quads = 0;
    for (int f = 0; f < 300; ++f) {
        t = f / 30.0;
        gl->update(*root, t, 1);
        quads += gl->frameWork().quads;
    }
    // Twice round the four segments of 2048 quads.
    EXPECT_GT(quads, uint64_t(2 * 4 * 2048));
    CairoFrameCompositor cairo(W, H, 1);
    cairo.update(*root, t, 1);
    const Difference d = compare(*cairo.frame(), *gl->frame(), 3, outDir() + "/ring-diff.png");
    EXPECT_GE(d.within, 0.999) << "largest difference " << d.largest;
}

// The driver checks every texture bound anew at the next draw, so frames leave their textures bound
// and the next frame keeps them on their units: once the pictures are up, a frame of moving
// pictures binds none (a group's texture, drawn into and then read, costs a bind or two each frame).
// The frames still match Cairo's.
TEST(SmallTreesBinds, FramesKeepTheTexturesTheLastFrameBound) {
    constexpr int W = 160, H = 120;
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "with a group" : "pictures only");
        auto root = host(W, H);
        ca::Layer* into = root.get();
        if (group) {
            auto g = std::make_shared<ca::Layer>();
            g->setFrame(cg::Rect(0, 0, W, H));
            g->setOpacity(0.5);
            root->addSublayer(g);
            into = g.get();
        }
        for (int i = 0; i < 12; ++i) {
            const cg::Point at{double(15 + (i * 37) % 130), double(15 + (i * 53) % 90)};
            auto l = pictureLayer(sprite(10 + i, 8 + i % 4, uint32_t(200 + i)), cg::Rect(0, 0, 10 + i, 8 + i % 4), at);
            ca::BasicAnimation move("position");
            move.fromValue = at;
            move.toValue = cg::Point{at.x + 40.3, at.y - 25.1};
            move.duration = 1.5;
            l->add(move, "move");
            into->addSublayer(l);
        }
        root->commit(0);
        // On atlas pages, as a GPU has them: a software renderer samples two textures a draw.
        auto gl = makeAtlasGl(W, H);
        ASSERT_TRUE(gl);
        uint64_t first = 0, later = 0;
        double t = 0;
        for (int f = 0; f < 12; ++f) {
            t = f / 30.0;
            ASSERT_TRUE(gl->update(*root, t, 1)) << "frame " << f << " moved nothing";
            if (f == 0) first = gl->frameWork().binds;
            if (f >= 2) later = std::max(later, gl->frameWork().binds);
        }
        EXPECT_GT(first, later);
        EXPECT_LE(later, group ? 2u : 0u);
        CairoFrameCompositor cairo(W, H, 1);
        cairo.update(*root, t, 1);
        const Difference d = compare(*cairo.frame(), *gl->frame(), 3);
        EXPECT_GE(d.within, 0.999) << "largest difference " << d.largest;
    }
}

// A picture drawn at under half its size (from resampled copies, one per quarter-pixel phase), moved by
// an animation from `from` by `step` points a frame for `frames` frames of 1/30 s.
std::shared_ptr<ca::Layer> slidingPicture(cg::Point from, cg::Point step, int frames) {
    auto l = pictureLayer(sprite(40, 30, 4), cg::Rect(0, 0, 18, 13.5), from);
    ca::BasicAnimation move("position");
    move.fromValue = from;
    move.toValue = cg::Point{from.x + step.x * frames, from.y + step.y * frames};
    move.duration = frames / 30.0;
    l->add(move, "move");
    return l;
}

// A moving picture drawn smaller is resampled once per quarter-pixel phase and size, and each frame
// shows the copy of its phase: the frames equal Cairo's, which resamples the same way, frame by frame,
// also after the picture or its size changes.
struct ShrunkCase {
    friend void PrintTo(const ShrunkCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    uint64_t maxUploads;  // over all the frames: the picture, then its copies
    std::function<void(ca::Layer&)> change = {};  // made on frame 20
};

class ShrunkPictures : public ::testing::TestWithParam<ShrunkCase> {};

TEST_P(ShrunkPictures, ShowTheCopyOfTheirPhaseOnEveryFrame) {
    const ShrunkCase& c = GetParam();
    constexpr int W = 160, H = 120, kFrames = 40;
    constexpr double kFrame = 1.0 / 30;
    auto root = host(W, H);
    auto l = slidingPicture({40.1, 50.3}, {0.37, 0.21}, kFrames);
    root->addSublayer(l);
    root->commit(0);
    auto gl = makeAtlasGl(W, H);
    ASSERT_TRUE(gl);
    uint64_t uploads = 0;
    for (int f = 0; f < kFrames; ++f) {
        if (f == 20 && c.change) c.change(*l);
        gl->update(*root, f * kFrame, 1);
        uploads += gl->frameWork().uploads;
        CairoFrameCompositor cairo(W, H, 1);
        cairo.update(*root, f * kFrame, 1);
        const Difference d = compare(*cairo.frame(), *gl->frame(), 3);
        EXPECT_GE(d.within, 0.9995) << c.name << " frame " << f << ": largest difference " << d.largest;
        if (d.within < 0.9995) break;
    }
    EXPECT_LE(uploads, c.maxUploads) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Gl, ShrunkPictures,
    ::testing::Values(
        // The ground, the picture and at most sixteen copies.
        ShrunkCase{"slides", 18},
        ShrunkCase{"picture-changes", 35, [](ca::Layer& l) { l.setContents(sprite(40, 30, 9)); }},
        ShrunkCase{"size-changes", 34, [](ca::Layer& l) { l.setBounds(cg::Rect(0, 0, 22, 16.5)); }}),
    testName);

// Pictures drawn frame after frame stay on the GPU however long they show (eviction sees every use,
// not only the first), and once their layer is gone their textures go within a few seconds.
struct KeptCase {
    friend void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    cg::Rect bounds;                // of a 40 × 30 picture
    cg::Point move = {0, 0};        // points per frame
    bool flipBook = false;          // two pictures, each for ten frames
};

class KeptPictures : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptPictures, StayWhileShownAndGoAfter) {
    const KeptCase& c = GetParam();
    constexpr int W = 160, H = 120, kShown = 300, kGone = 150;
    constexpr double kFrame = 1.0 / 30;
    auto root = host(W, H);
    auto l = pictureLayer(sprite(40, 30, 4), c.bounds, {50.3, 40.1});
    if (c.move.x != 0 || c.move.y != 0) {
        ca::BasicAnimation move("position");
        move.fromValue = cg::Point{50.3, 40.1};
        move.toValue = cg::Point{50.3 + c.move.x * kShown, 40.1 + c.move.y * kShown};
        move.duration = kShown * kFrame;
        l->add(move, "move");
    }
    if (c.flipBook) {
        ca::KeyframeAnimation book("contents");
        book.values = {sprite(40, 30, 4), sprite(40, 30, 5)};
        book.calculationMode = ca::CalculationMode::discrete;
        book.duration = 20 * kFrame;
        book.repeatCount = 1e9;
        l->add(book, "book");
    }
    root->addSublayer(l);
    root->commit(0);
    auto gl = makeGl(W, H);
    ASSERT_TRUE(gl);
    uint64_t late = 0;  // uploads once every picture and copy has been drawn
    for (int f = 0; f < kShown; ++f) {
        gl->invalidate();
        gl->update(*root, f * kFrame, 1);
        if (f >= 100) late += gl->frameWork().uploads;
    }
    EXPECT_EQ(late, 0u) << "pictures in use were evicted and uploaded again";
    const uint64_t shown = gl->stats().gpuBytes;
    l->removeFromSuperlayer();
    for (int f = kShown; f < kShown + kGone; ++f) {
        gl->invalidate();
        gl->update(*root, f * kFrame, 1);
    }
    EXPECT_LT(gl->stats().gpuBytes, shown) << "the textures of a layer that went stayed";
}

INSTANTIATE_TEST_SUITE_P(Gl, KeptPictures,
                         ::testing::Values(KeptCase{"actual-size", cg::Rect(0, 0, 40, 30)},
                                           KeptCase{"shrunk", cg::Rect(0, 0, 18, 13.5)},
                                           KeptCase{"shrunk-and-moving", cg::Rect(0, 0, 18, 13.5), {0.25, 0.25}},
                                           KeptCase{"flip-book", cg::Rect(0, 0, 40, 30), {}, true},
                                           KeptCase{"shrunk-flip-book", cg::Rect(0, 0, 18, 13.5), {}, true}),
                         testName);

// A picture whose layer went is evicted without the pictures still shown losing track of their
// textures and resampled copies: no frame after the first few looks any of them up again, not even
// the frame of the eviction.
TEST(KeptPictures, EvictingOneLeavesTheOthersWhereTheyAre) {
    constexpr int W = 160, H = 120, kFrames = 200;
    constexpr double kFrame = 1.0 / 30;
    auto root = host(W, H);
    root->addSublayer(slidingPicture({30.3, 30.1}, {0.25, 0.125}, kFrames));
    auto still = pictureLayer(sprite(30, 20, 6), cg::Rect(0, 0, 30, 20), {120, 90});
    root->addSublayer(still);
    auto gone = pictureLayer(sprite(40, 30, 8), cg::Rect(0, 0, 40, 30), {100, 30});
    root->addSublayer(gone);
    root->commit(0);
    auto gl = makeGl(W, H);
    ASSERT_TRUE(gl);
    uint64_t before = 0, lateLookups = 0;
    for (int f = 0; f < kFrames; ++f) {
        if (f == 5) gone->removeFromSuperlayer();
        gl->invalidate();
        gl->update(*root, f * kFrame, 1);
        if (f == 10) before = gl->stats().gpuBytes;
        // By frame 40 the mover has met all sixteen phases.
        if (f >= 40) lateLookups += gl->frameWork().lookups;
    }
    EXPECT_LT(gl->stats().gpuBytes, before) << "the picture of the layer that went was not evicted";
    EXPECT_EQ(lateLookups, 0u);
    CairoFrameCompositor cairo(W, H, 1);
    cairo.update(*root, (kFrames - 1) * kFrame, 1);
    EXPECT_GE(compare(*cairo.frame(), *gl->frame(), 3).within, 0.9995);
}

// Two compositors in one thread (a desktop window per monitor), updated in turn: each draws its own
// tree in its own context, the first as well after the second took over the thread.
TEST(TwoCompositors, EachDrawsItsOwnFrameInTurn) {
    constexpr double kFrame = 1.0 / 30;
    struct Screen {
        int w, h;
        std::shared_ptr<ca::Layer> root;
        std::unique_ptr<GlFrameCompositor> gl;
    };
    Screen screens[] = {{160, 120, host(160, 120), nullptr}, {120, 90, host(120, 90), nullptr}};
    uint32_t seed = 3;
    for (Screen& s : screens) {
        auto l = pictureLayer(sprite(40, 30, seed++), cg::Rect(0, 0, 40, 30), {50, 40});
        ca::BasicAnimation move("position");
        move.fromValue = cg::Point{30, 30};
        move.toValue = cg::Point{80, 60};
        move.duration = 10 * kFrame;
        l->add(move, "move");
        s.root->addSublayer(l);
        s.root->commit(0);
        s.gl = makeGl(s.w, s.h);
        ASSERT_TRUE(s.gl);
    }
    for (int f = 0; f < 6; ++f)
        for (Screen& s : screens) {
            SCOPED_TRACE(std::to_string(s.w) + " wide, frame " + std::to_string(f));
            s.gl->update(*s.root, f * kFrame, 1);
            CairoFrameCompositor cairo(s.w, s.h, 1);
            cairo.update(*s.root, f * kFrame, 1);
            const auto frame = s.gl->frame();
            ASSERT_TRUE(frame);
            ASSERT_EQ(frame->pixelWidth(), s.w);
            const Difference d = compare(*cairo.frame(), *frame, 3);
            EXPECT_GE(d.within, 0.9995) << "largest difference " << d.largest;
        }
}

// A layer that cg draws (a shape, a fill, a shadow) is drawn again only when what it draws changed:
// not while its opacity animates, not for other layers moving, not for a frame with nothing new.
// (Any change to the layer's own properties draws it again once.)
struct RasterCase {
    friend void PrintTo(const RasterCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::function<void(ca::ShapeLayer& shape, ca::Layer& other)> change;
    uint64_t redrawn;  // cg drawings in the next frame
    double t = 0;      // its time
};

class CachedShapes : public ::testing::TestWithParam<RasterCase> {};

TEST_P(CachedShapes, RedrawnOnlyWhenTheirDrawingChanges) {
    const RasterCase& c = GetParam();
    constexpr int W = 160, H = 120;
    auto root = host(W, H);
    auto shape = ovalShape(cg::Rect(-20, -20, 40, 40), 3);
    shape->setPosition({60.25, 50.5});
    root->addSublayer(shape);
    auto other = pictureLayer(sprite(20, 15, 3), cg::Rect(0, 0, 20, 15), {120, 90});
    root->addSublayer(other);
    auto gl = makeAtlasGl(W, H);
    ASSERT_TRUE(gl);
    gl->update(*root, 0, 1);
    ASSERT_EQ(gl->frameWork().rasters, 1u);
    c.change(*shape, *other);
    root->commit(0);
    gl->invalidate();  // a frame whatever changed
    gl->update(*root, c.t, 1);
    EXPECT_EQ(gl->frameWork().rasters, c.redrawn) << c.name;
    // And what it shows is the shape as it is now.
    CairoFrameCompositor cairo(W, H, 1);
    cairo.update(*root, c.t, 1);
    const Difference d = compare(*cairo.frame(), *gl->frame(), 3);
    EXPECT_GE(d.within, 0.999) << c.name << ": largest difference " << d.largest;
}

INSTANTIATE_TEST_SUITE_P(
    Gl, CachedShapes,
    ::testing::Values(RasterCase{"nothing", [](ca::ShapeLayer&, ca::Layer&) {}, 0},
                      RasterCase{"other-layer-moves", [](ca::ShapeLayer&, ca::Layer& o) { o.setPosition({100, 80}); }, 0},
                      RasterCase{"opacity-animates", [](ca::ShapeLayer& s, ca::Layer&) {
                                     ca::BasicAnimation fade("opacity");
                                     fade.fromValue = 1.0;
                                     fade.toValue = 0.3;
                                     fade.duration = 2;
                                     s.add(fade, "fade");
                                 }, 0, 1},
                      RasterCase{"path", [](ca::ShapeLayer& s, ca::Layer&) {
                                     cg::Path p;
                                     p.addRect(cg::Rect(-15, -10, 30, 20));
                                     s.setPath(p);
                                 }, 1},
                      RasterCase{"fill-colour", [](ca::ShapeLayer& s, ca::Layer&) {
                                     s.setFillColor(cg::Color{0.1, 0.8, 0.3, 1});
                                 }, 1},
                      RasterCase{"line-width", [](ca::ShapeLayer& s, ca::Layer&) { s.setLineWidth(5); }, 1},
                      RasterCase{"moved-by-a-fraction", [](ca::ShapeLayer& s, ca::Layer&) {
                                     s.setPosition({70.5, 52.25});
                                 }, 1}),
    testName);

// A layer cg draws that moves by translation is drawn once per quarter-pixel phase and then only placed
// at whole pixels, as still pictures are: a moving frame shows its drawing moved to put its origin on
// the nearest quarter pixel (for a path, the same pixels as where it lies, most often: cg fills on a
// grid of quarter pixels). Once it has lain still it is drawn exactly where it lies again. Layers a copy
// could not hold whole (partly off the screen, too big for an atlas page) are drawn in place on every
// frame.
struct MotionCase {
    friend void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    int scale;
    cg::Point start, step;  // points; the step is taken on every moving frame
    double size;            // the ring's width, points
    cg::Size offset;        // the ring's centre from the layer's origin, points
    bool phased;            // moving frames show it from its quarter-pixel phases (else drawn in place)
    uint64_t maxRasters;    // cg drawings over all the frames
    int changeAt = -1;      // the frame on which `change` is made to the layer
    std::function<void(ca::ShapeLayer&)> change = {};
    bool everyFrame = false;  // and on every frame after it
};

class MovingShapes : public ::testing::TestWithParam<MotionCase> {};

TEST_P(MovingShapes, AreDrawnOncePerPhaseAndSettleExactly) {
    const MotionCase& c = GetParam();
    constexpr int W = 320, H = 200, kMoving = 40, kStill = 20;
    constexpr double kFrame = 1.0 / 30;
    const cg::Point end{c.start.x + c.step.x * (kMoving - 1), c.start.y + c.step.y * (kMoving - 1)};
    auto root = host(W, H);
    auto shape = ovalShape(cg::Rect(c.offset.width - c.size / 2, c.offset.height - 12, c.size, 24), 2.5);
    shape->setPosition(end);
    // Moved by an animation, as the scenes move their sprites: the layer's own properties stay as they are.
    ca::BasicAnimation slide("position");
    slide.fromValue = c.start;
    slide.toValue = end;
    slide.duration = (kMoving - 1) * kFrame;
    shape->add(slide, "slide");
    root->addSublayer(shape);
    root->commit(0);
    auto gl = makeAtlasGl(W, H, c.scale);
    ASSERT_TRUE(gl);
    auto ground = host(W, H);
    CairoFrameCompositor groundOnly(W, H, c.scale);
    groundOnly.update(*ground, 0, 1);
    const cg::Transform userToDevice = cg::Context::makeBitmap(1, 1, c.scale)->ctm();
    uint64_t rasters = 0, gpuBytes = 0;
    for (int f = 0; f < kMoving + kStill; ++f) {
        if (f == c.changeAt || (c.everyFrame && f > c.changeAt && f < kMoving)) c.change(*shape);
        gl->invalidate();
        gl->update(*root, f * kFrame, 1);
        rasters += gl->frameWork().rasters;
        if (f == 1) gpuBytes = gl->stats().gpuBytes;
        const bool moving = f > 0 && f < kMoving;
        if (!moving && f != kMoving + kStill - 1) continue;  // moving, or settled
        // What it should show: the ground, and the layer's drawing as this frame's snapshot places it,
        // moved to the nearest quarter pixel while it moves.
        const auto entries = gl->lastSnapshot()->entries();
        const auto e = std::find_if(entries.begin(), entries.end(), [&](const auto& x) { return x.layer == shape.get(); });
        ASSERT_NE(e, entries.end());
        cg::Size shift;
        if (moving && c.phased && f != c.changeAt) {  // a frame that changes it draws it in place
            auto quarter = [](double v) { return std::round(v * 4) / 4; };
            shift = {quarter(e->toDevice.tx) - e->toDevice.tx, quarter(e->toDevice.ty) - e->toDevice.ty};
        }
        auto want = cg::Context::makeBitmap(W * c.scale, H * c.scale);
        want->drawPixelAligned(*groundOnly.frame(), 0, 0);
        want->concatenateCTM(userToDevice.concatenating(cg::Transform::translation(shift.width, shift.height)));
        ca::drawOwnOperations(*want, *e, gl->lastSnapshot()->toUser(size_t(e - entries.begin())));
        const Difference d = compare(*want->makeImage(), *gl->frame(), 3);
        EXPECT_GE(d.within, 0.9999) << c.name << " frame " << f << ": largest difference " << d.largest;
        if (d.within < 0.9999) break;
        // And the Cairo back end's frame, within the moved quarter pixel.
        CairoFrameCompositor cairo(W, H, c.scale);
        cairo.update(*root, f * kFrame, 1);
        EXPECT_GE(compare(*cairo.frame(), *gl->frame(), 3).within, moving && c.phased ? 0.995 : 0.9999) << c.name << " frame " << f;
    }
    EXPECT_LE(rasters, c.maxRasters) << c.name;
    // The copies fit the atlas page the first one opened (the drawing in place may grow by a pixel).
    EXPECT_LE(gl->stats().gpuBytes, gpuBytes + 65536) << c.name;
    // Not drawn more often than needed, but drawn: each phase met at least once.
    EXPECT_GE(rasters, c.phased ? 3u : uint64_t(kMoving)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Gl, MovingShapes,
    ::testing::Values(
        // x takes four phases, y one: the first frame, four copies, and the settled frame.
        MotionCase{"slides", 1, {40.1, 50.3}, {0.3, 0}, 40, {}, true, 6},
        MotionCase{"slides-diagonally", 1, {40.1, 50.3}, {0.37, 0.21}, 40, {}, true, 18},
        MotionCase{"at-scale-2", 2, {40.1, 50.3}, {0.3, 0.1}, 40, {}, true, 18},
        // The snapshot puts the drawing's centre on its lattice: here the origin lies off the quarters.
        MotionCase{"off-the-quarter", 1, {40.1, 50.3}, {0.37, 0.21}, 40, {0.1, 0.3}, true, 18},
        MotionCase{"off-the-quarter-at-scale-2", 2, {40.1, 50.3}, {0.3, 0.1}, 40, {0.1, 0.3}, true, 18},
        // A new line width while it moves: drawn in place on that frame, then every copy again, with it.
        MotionCase{"line-width-changes", 1, {40.1, 50.3}, {0.3, 0}, 40, {0.1, 0.3}, true, 11, 20,
                   [](ca::ShapeLayer& s) { s.setLineWidth(5); }},
        // What it draws changes on every frame while it moves: in place every frame, no copies made.
        MotionCase{"changes-on-every-frame", 1, {40.1, 50.3}, {0.3, 0.2}, 200, {0.1, 0.3}, false, 41, 0,
                   [](ca::ShapeLayer& s) { s.setLineWidth(s.lineWidth() == 2.5 ? 3 : 2.5); }, true},
        // Partly off the screen, or wider than an atlas page: in place on every frame and when settled.
        MotionCase{"off-the-edge", 1, {2.1, 50.3}, {0.3, 0}, 40, {0.1, 0.3}, false, 41},
        MotionCase{"too-big-for-a-page", 1, {160.1, 100.3}, {0.3, 0.2}, 290, {0.1, 0.3}, false, 41}),
    testName);

// A gradient whose linear part changes (it grows, shrinks or turns) is drawn from one raster in its own
// bounds space, which the GPU places, until its scale outgrows that raster or falls below a third of it;
// every frame shows what the Cairo back end shows within a level or two, and once it has stopped
// changing it is drawn exactly in place again. What else cg draws (a shape, a gradient with a shadow)
// is drawn in place on every such frame.
struct TurnCase {
    friend void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    int scale;
    std::function<std::shared_ptr<ca::Layer>()> make;
    const char* keyPath;        // animated over the moving frames
    ca::Value from, to;
    uint64_t maxRasters;        // cg drawings over all the frames
    uint64_t minRasters;
    std::function<void(ca::Layer&)> change = {};  // made on frame kChangeAt
};

class TurningGradients : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurningGradients, AreDrawnFromOneRasterWhileTheyTurnAndSettleExactly) {
    const TurnCase& c = GetParam();
    // The change comes between two rasters of a growing puff (drawn on frames 20 and 34).
    constexpr int W = 240, H = 180, kMoving = 40, kStill = 20, kChangeAt = 25;
    constexpr double kFrame = 1.0 / 30;
    auto root = host(W, H);
    auto layer = c.make();
    layer->setPosition({120.3, 90.6});
    ca::BasicAnimation change(c.keyPath);
    change.fromValue = c.from;
    change.toValue = c.to;
    change.duration = (kMoving - 1) * kFrame;
    change.fillMode = ca::FillMode::forwards;
    change.isRemovedOnCompletion = false;
    layer->add(change, "change");
    root->addSublayer(layer);
    root->commit(0);
    auto gl = makeAtlasGl(W, H, c.scale);
    ASSERT_TRUE(gl);
    uint64_t rasters = 0;
    for (int f = 0; f < kMoving + kStill; ++f) {
        if (f == kChangeAt && c.change) {
            c.change(*layer);
            root->commit(f * kFrame);
        }
        gl->invalidate();
        gl->update(*root, f * kFrame, 1);
        rasters += gl->frameWork().rasters;
        CairoFrameCompositor cairo(W, H, c.scale);
        cairo.update(*root, f * kFrame, 1);
        const bool settled = f == kMoving + kStill - 1;
        const Difference d = compare(*cairo.frame(), *gl->frame(), settled ? 1 : 3);
        EXPECT_GE(d.within, settled ? 0.9999 : 0.999) << c.name << " frame " << f << ": largest difference " << d.largest;
        if (d.within < 0.999) break;
    }
    EXPECT_LE(rasters, c.maxRasters) << c.name;
    EXPECT_GE(rasters, c.minRasters) << c.name;
}

std::shared_ptr<ca::GradientLayer> puff() {
    auto g = std::make_shared<ca::GradientLayer>();
    g->setType(ca::GradientLayer::Type::radial);
    g->setColors({cg::Color::rgb(0xFFFFFF, 0.9), cg::Color::rgb(0xF4FAFF, 0.45), cg::Color::rgb(0xF4FAFF, 0)});
    g->setLocations({0, 0.4, 1});
    g->setStartPoint({0.5, 0.5});
    g->setEndPoint({1, 1});
    g->setBounds(cg::Rect(0, 0, 90, 90));
    return g;
}

// Opaque to its edges, so that the quad's edges are seen.
std::shared_ptr<ca::GradientLayer> band() {
    auto g = std::make_shared<ca::GradientLayer>();
    g->setColors({cg::Color{0.9, 0.3, 0.1, 1}, cg::Color{0.1, 0.4, 0.9, 1}});
    g->setStartPoint({0, 0});
    g->setEndPoint({1, 0.5});
    g->setBounds(cg::Rect(0, 0, 110, 34));
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Gl, TurningGradients,
    ::testing::Values(
        // 0.2 → 1.5: drawn at 0.3, 0.45, 0.68, 1.0, 1.5 (each 1.5× the last), then in place when settled.
        TurnCase{"puff-grows", 1, puff, "transform.scale", 0.2, 1.5, 8, 4},
        TurnCase{"puff-grows-at-scale-2", 2, puff, "transform.scale", 0.2, 1.5, 8, 4},
        // In place at 1.2, then drawn at 1.8, 0.9 and 0.45 as it shrinks past a third of each, and settled.
        TurnCase{"puff-shrinks", 1, puff, "transform.scale", 1.2, 0.25, 5, 4},
        TurnCase{"puff-turns", 1, [] {
                     auto g = puff();
                     g->setBounds(cg::Rect(0, 0, 100, 40));
                     return g;
                 }, "transform.rotation.z", 0.0, 2.5, 3, 2},
        TurnCase{"puff-squeezes", 1, puff, "transform.scale.y", 1.0, 0.4, 4, 2},
        // A new colour halfway is drawn at once.
        TurnCase{"puff-recoloured-while-growing", 1, puff, "transform.scale", 0.2, 1.5, 9, 5, [](ca::Layer& l) {
                     auto& g = static_cast<ca::GradientLayer&>(l);
                     g.setColors({cg::Color{1, 0.2, 0.2, 1}, cg::Color{1, 0.9, 0.2, 0}});
                     g.setLocations({});
                 }},
        // Gradients with edges: drawn in place on every frame that turns them.
        TurnCase{"band-turns", 1, band, "transform.rotation.z", 0.0, 2.5, 60, 30},
        TurnCase{"puff-with-an-opaque-rim", 1, [] {
                     auto g = puff();
                     g->setColors({cg::Color::rgb(0xFFFFFF, 0.9), cg::Color::rgb(0x4080FF, 1)});
                     g->setLocations({});
                     return g;
                 }, "transform.scale", 0.2, 1.5, 60, 30},
        TurnCase{"puff-past-its-bounds", 1, [] {
                     auto g = puff();
                     g->setEndPoint({1.2, 1.1});
                     return g;
                 }, "transform.scale", 0.2, 1.5, 60, 30},
        TurnCase{"puff-on-a-background", 1, [] {
                     auto g = puff();
                     g->setBackgroundColor(cg::Color{0.2, 0.8, 0.3, 1});
                     return g;
                 }, "transform.rotation.z", 0.0, -1.0, 60, 30},
        TurnCase{"puff-with-shadow", 1, [] {
                     auto g = puff();
                     g->setShadowOpacity(0.6);
                     g->setShadowRadius(4);
                     cg::Path halo;
                     halo.addEllipse(cg::Rect(10, 10, 70, 70));
                     g->setShadowPath(halo);
                     return g;
                 }, "transform.scale", 0.2, 1.5, 60, 30},
        TurnCase{"ring-grows", 1, []() -> std::shared_ptr<ca::Layer> {
                     return ovalShape(cg::Rect(-20, -12, 40, 24), 2.5);
                 }, "transform.scale", 0.5, 1.5, 60, 30}),
    testName);

// ---- Atlas pages ----

struct PackCase {
    friend void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    int size, gutter;
    std::vector<std::pair<int, int>> pictures;  // w × h, placed in order
    std::vector<std::optional<std::pair<int, int>>> expected;  // where each goes, or no room
};

class ShelfPacking : public ::testing::TestWithParam<PackCase> {};

TEST_P(ShelfPacking, PlacesPicturesOnShelvesWithGutters) {
    const PackCase& c = GetParam();
    ShelfPacker packer(c.size, c.gutter);
    ASSERT_EQ(c.pictures.size(), c.expected.size());
    std::vector<std::array<int, 4>> placed;
    for (size_t i = 0; i < c.pictures.size(); ++i) {
        const auto [w, h] = c.pictures[i];
        const auto at = packer.place(w, h);
        ASSERT_EQ(at.has_value(), c.expected[i].has_value()) << c.name << " picture " << i;
        if (!at) continue;
        EXPECT_EQ(at->x, c.expected[i]->first) << c.name << " picture " << i;
        EXPECT_EQ(at->y, c.expected[i]->second) << c.name << " picture " << i;
        // Inside the page with a gutter to its edges, and a gutter from every other picture.
        EXPECT_GE(at->x, c.gutter);
        EXPECT_GE(at->y, c.gutter);
        EXPECT_LE(at->x + w + c.gutter, c.size);
        EXPECT_LE(at->y + h + c.gutter, c.size);
        for (const auto& q : placed) {
            const bool apart = at->x + w + c.gutter <= q[0] || q[0] + q[2] + c.gutter <= at->x ||
                               at->y + h + c.gutter <= q[1] || q[1] + q[3] + c.gutter <= at->y;
            EXPECT_TRUE(apart) << c.name << " picture " << i << " touches an earlier one";
        }
        placed.push_back({at->x, at->y, w, h});
    }
    EXPECT_EQ(packer.pictures(), int(placed.size()));
}

INSTANTIATE_TEST_SUITE_P(Gl, ShelfPacking,
                         ::testing::Values(
                             PackCase{"one-row", 64, 2, {{10, 10}, {10, 10}, {20, 10}},
                                      {{{2, 2}}, {{14, 2}}, {{26, 2}}}},
                             // A row full: the next shelf starts below the tallest of the first.
                             PackCase{"wraps", 32, 2, {{12, 8}, {12, 8}, {12, 8}},
                                      {{{2, 2}}, {{16, 2}}, {{2, 12}}}},
                             // A short picture goes on the shelf of its height, not a taller one twice its size.
                             PackCase{"shelf-by-height", 128, 2, {{20, 40}, {20, 8}, {20, 30}, {20, 8}},
                                      {{{2, 2}}, {{2, 44}}, {{24, 2}}, {{24, 44}}}},
                             PackCase{"too-large", 32, 2, {{29, 10}, {28, 28}, {28, 29}},
                                      {std::nullopt, {{2, 2}}, std::nullopt}},
                             PackCase{"full", 24, 2, {{9, 9}, {9, 9}, {9, 9}, {9, 9}, {1, 1}},
                                      {{{2, 2}}, {{13, 2}}, {{2, 13}}, {{13, 13}}, std::nullopt}},
                             PackCase{"empty-picture", 32, 2, {{0, 5}, {5, 0}}, {std::nullopt, std::nullopt}}),
                         testName);

// The page is free again only once every picture on it is gone.
TEST(ShelfPackingRelease, ThePageEmptiesWhenItsLastPictureGoes) {
    ShelfPacker packer(24, 2);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(packer.place(9, 9));
    EXPECT_FALSE(packer.place(9, 9));
    for (int i = 0; i < 3; ++i) packer.release();
    EXPECT_EQ(packer.pictures(), 1);
    EXPECT_FALSE(packer.place(9, 9)) << "a place reused while a picture is still on the page";
    packer.release();
    EXPECT_EQ(packer.pictures(), 0);
    EXPECT_EQ(packer.used(), 0);
    const auto again = packer.place(9, 9);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->x, 2);
    EXPECT_EQ(again->y, 2);
}

// ---- Whole scenes ----

struct Desk {
    double t = 0;
    std::vector<std::pair<double, std::function<void()>>> pending;
    std::unique_ptr<RenderedScene> scene;
    std::unique_ptr<DesktopWindow> window;

    Desk(SceneKind kind, bool night, int w, int h) {
        SceneSpec spec = SelfTest::sampleDesktop(kind, night);
        spec.size = {double(w), double(h)};
        spec.scale = 1;
        auto rendered = Renderer::render(spec, {});
        if (!rendered) return;
        scene = std::make_unique<RenderedScene>(std::move(*rendered));
        window = std::make_unique<DesktopWindow>(
            cg::Rect(0, 0, w, h), [](const Sprite& s) { return layers::layer(s); },
            DesktopWindow::Services{[this] { return t; }, [] { return false; },
                                    [this](double d, std::function<void()> f) { pending.push_back({t + d, std::move(f)}); }});
        window->show(*scene, 0.7);
    }

    // Moves the clock to `to`, running timers that fall due.
    void at(double to) {
        t = to;
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].first <= t) {
                auto f = std::move(pending[i].second);
                pending.erase(pending.begin() + long(i));
                f();
                i = 0;
            } else {
                ++i;
            }
        }
        window->host().removeFinishedAnimations(t);
    }
};

struct SceneCase {
    friend void PrintTo(const SceneCase& c, std::ostream* os) {
        *os << scene_kind::rawValue(c.kind) << (c.night ? " by night" : " by day");
    }
    SceneKind kind;
    bool night;
};

class Scenes : public ::testing::TestWithParam<SceneCase> {};

// 99.9 % of the pixels within 3 levels on every channel, at t = 0, 3.3 and 10 s after the show.
TEST_P(Scenes, GlFramesEqualCairoFrames) {
    const SceneCase& c = GetParam();
    constexpr int W = 1280, H = 800;
    Desk desk(c.kind, c.night, W, H);
    ASSERT_TRUE(desk.window);
    CairoFrameCompositor cairo(W, H, 1);
    auto gl = makeAtlasGl(W, H);
    ASSERT_TRUE(gl);
    for (double t : {0.0, 3.3, 10.0}) {
        desk.at(t);
        cairo.update(desk.window->host(), t, 1);
        gl->update(desk.window->host(), t, 1);
        const auto a = cairo.frame(), b = gl->frame();
        ASSERT_TRUE(a && b);
        char name[128];
        std::snprintf(name, sizeof name, "%s/%s-%s-%04.1f", outDir().c_str(),
                      std::string(scene_kind::rawValue(c.kind)).c_str(), c.night ? "night" : "day", t);
        a->writePNG(std::string(name) + "-cairo.png");
        b->writePNG(std::string(name) + "-gl.png");
        const Difference d = compare(*a, *b, 3, std::string(name) + "-diff.png");
        EXPECT_GE(d.within, 0.999) << name << ": largest difference " << d.largest;
        std::printf("%s: %.4f %% within 3 levels, largest difference %d, %.1f MB on the GPU\n", name,
                    100 * d.within, d.largest, double(gl->stats().gpuBytes) / 1e6);
    }
}

std::vector<SceneCase> sceneCases() {
    std::vector<SceneCase> v;
    for (SceneKind k : scene_kind::allCases)
        for (bool night : {false, true}) v.push_back({k, night});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Gl, Scenes, ::testing::ValuesIn(sceneCases()), [](const auto& info) {
    return std::string(scene_kind::rawValue(info.param.kind)) + (info.param.night ? "_night" : "_day");
});

// ---- Memory ----

// The self-test desktop at its full size stays under 256 MB of textures and framebuffers, and
// pictures of a scene that left are given back.
TEST(GlMemory, SelfTestDesktopStaysUnder256MBAndFreesLeftScenes) {
    constexpr int W = 3420, H = 2224;
    constexpr uint64_t kBound = 256ull << 20;
    Desk desk(SceneKind::archipelago, false, W, H);
    ASSERT_TRUE(desk.window);
    auto gl = makeGl(W, H);
    ASSERT_TRUE(gl);
    uint64_t first = 0;
    for (double t = 0; t < 4; t += 0.5) {
        desk.at(t);
        gl->update(desk.window->host(), t, 1);
        first = std::max(first, gl->stats().gpuBytes);
    }
    std::printf("archipelago at %d x %d: %.1f MB on the GPU\n", W, H, double(first) / 1e6);
    EXPECT_LE(first, kBound);
    // At least the frame and the ground.
    EXPECT_GE(first, uint64_t(W) * H * 4 * 2);

    // Another scene: after its fade and a few seconds of frames the old pictures are gone.
    SceneSpec spec = SelfTest::sampleDesktop(SceneKind::winter, true);
    spec.size = {double(W), double(H)};
    auto winter = Renderer::render(spec, {});
    ASSERT_TRUE(winter);
    desk.window->show(*winter, 0.7);
    uint64_t peak = 0, last = 0;
    for (int f = 0; f < 200; ++f) {
        const double t = 4 + f / 30.0;
        desk.at(t);
        gl->update(desk.window->host(), t, 1);
        gl->invalidate();  // a frame every time, as if the scene moved everywhere
        peak = std::max(peak, gl->stats().gpuBytes);
        last = gl->stats().gpuBytes;
    }
    std::printf("after the change to winter: peak %.1f MB, then %.1f MB\n", double(peak) / 1e6, double(last) / 1e6);
    EXPECT_LE(peak, kBound);
    auto fresh = makeGl(W, H);
    ASSERT_TRUE(fresh);
    for (int f = 0; f < 3; ++f) fresh->update(desk.window->host(), desk.t + f / 30.0, 1);
    // Only what the winter scene needs, give or take the offscreen buffers grown meanwhile.
    EXPECT_LE(last, fresh->stats().gpuBytes + uint64_t(W) * H * 4);
    EXPECT_LT(last, peak);
}

// Pictures drawn in turn, each for one frame (a flip-book of large frames), keep no more textures than
// the window's size allows, however many of them were drawn within the eviction's delay.
TEST(GlMemory, PicturesDrawnInTurnStayWithinTheBoundOfTheWindowsSize) {
    constexpr int W = 160, H = 120, kPictures = 48;
    constexpr double kFrame = 1.0 / 30;
    auto root = host(W, H);
    ca::KeyframeAnimation book("contents");
    for (int i = 0; i < kPictures; ++i) book.values.push_back(sprite(512, 512, uint32_t(i)));
    book.calculationMode = ca::CalculationMode::discrete;
    book.duration = kPictures * kFrame;
    book.repeatCount = 1e9;
    auto l = pictureLayer(nullptr, cg::Rect(0, 0, 512, 512), {80, 60});
    l->add(book, "book");
    root->addSublayer(l);
    root->commit(0);
    auto gl = makeGl(W, H);
    ASSERT_TRUE(gl);
    const uint64_t bound = GlFrameCompositor::textureBound(W, H);
    uint64_t peak = 0;
    for (int f = 0; f < 2 * kPictures; ++f) {
        gl->invalidate();
        gl->update(*root, (f + 0.5) * kFrame, 1);
        peak = std::max(peak, gl->stats().gpuBytes);
    }
    EXPECT_LE(peak, bound);
    // Each picture has been drawn: the bound held by dropping earlier ones, not by drawing none.
    EXPECT_GE(peak, uint64_t(512) * 512 * 4 * 8);
}

// A scene's ground cross-fades to the next one's: the old ground's texture goes as soon as the fade
// is over and its picture with it, not at the next eviction a second or more later.
TEST(GlMemory, TheGroundOfASceneLeftGoesWhenItsFadeEnds) {
    constexpr int W = 800, H = 480;
    constexpr double kFrame = 1.0 / 30, kFade = 0.3;
    auto root = host(W, H);
    auto ground = pictureLayer(sprite(W, H, 1), cg::Rect(0, 0, W, H), {W / 2.0, H / 2.0});
    root->addSublayer(ground);
    root->commit(0);
    auto gl = makeGl(W, H);
    ASSERT_TRUE(gl);
    auto frame = [&](int f) {
        const double t = f * kFrame;
        gl->invalidate();
        gl->update(*root, t, 1);
        root->removeFinishedAnimations(t);  // as the desktop does after each frame
    };
    constexpr int kChange = 10;
    for (int f = 0; f < kChange; ++f) frame(f);
    const uint64_t one = gl->stats().gpuBytes;
    ca::Transition fade;
    fade.duration = kFade;
    ground->add(fade, "fade");
    ground->setContents(sprite(W, H, 2));
    root->commit(kChange * kFrame);
    // The frame the fade ends, the one that frees what it held, and one that finds it gone.
    const int gone = kChange + int(std::ceil(kFade / kFrame)) + 3;
    for (int f = kChange; f < gone + 15; ++f) {
        frame(f);
        if (f < gone) continue;
        EXPECT_EQ(gl->stats().gpuBytes, one) << "frame " << f;
    }
}

// ---- Choice and fallbacks ----

struct ChoiceCase {
    friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* compositor;  // VM_COMPOSITOR
    const char* fail;        // VM_GL_FAIL
    bool gl;                 // GL expected
    const char* message;     // part of the stderr line
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, PicksTheBackEndAndSaysWhy) {
    const ChoiceCase& c = GetParam();
    Env a("VM_COMPOSITOR", c.compositor), b("VM_GL_FAIL", c.fail);
    ::testing::internal::CaptureStderr();
    auto comp = makeFrameCompositor(200, 100, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(comp);
    EXPECT_EQ(dynamic_cast<GlFrameCompositor*>(comp.get()) != nullptr, c.gl) << err;
    EXPECT_EQ(dynamic_cast<CairoFrameCompositor*>(comp.get()) != nullptr, !c.gl) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Whichever it is, it draws.
    auto root = host(200, 100);
    EXPECT_TRUE(comp->update(*root, 0, 1));
    EXPECT_EQ(comp->frame()->pixel(10, 10), root->sublayers()[0]->contents()->pixel(10, 10));
}

INSTANTIATE_TEST_SUITE_P(Gl, Choice,
                         ::testing::Values(ChoiceCase{"forced_gl", "gl", nullptr, true, "OpenGL on llvmpipe"},
                                           ChoiceCase{"forced_cairo", "cairo", nullptr, false, "VM_COMPOSITOR=cairo"},
                                           ChoiceCase{"software_renderer", nullptr, nullptr, false,
                                                      "is a software rasteriser"},
                                           ChoiceCase{"no_display", "gl", "display", false, "no EGL display"},
                                           ChoiceCase{"no_context", "gl", "context", false, "no OpenGL 3.3"},
                                           ChoiceCase{"shader_fails", "gl", "shader", false,
                                                      "a shader did not compile"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A lost context hands the window to the Cairo back end, which goes on drawing the same pictures.
// The child's one line, whatever a driver puts in its renderer's name; anything else is no answer.
TEST(GlProbe, AnswersSurviveTheLineBetweenTheProcesses) {
    for (const glc::ProbeAnswer& a : {glc::ProbeAnswer{true, "llvmpipe (LLVM 15.0.6, 256 bits)"},
                                      glc::ProbeAnswer{false, "no EGL display"}, glc::ProbeAnswer{true, "a\nb\rc"}}) {
        const std::string line = glc::formatAnswer(a);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        const auto back = glc::parseAnswer(line);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->opened, a.opened);
        EXPECT_EQ(back->text.size(), a.text.size());
    }
    for (const char* line : {"", "renderer", "renderer ", "none \n", "llvmpipe", "Renderer x"})
        EXPECT_FALSE(glc::parseAnswer(line)) << line;
}

TEST(GlFallback, LostContextGoesOnWithCairo) {
    constexpr int W = 160, H = 120;
    auto root = host(W, H);
    root->addSublayer(pictureLayer(sprite(40, 30, 3), kSprite, {50.25, 60.5}));
    auto gl = makeGl(W, H);
    ASSERT_TRUE(gl);
    GtkWidget* box = gl->widget();
    EXPECT_TRUE(gl->update(*root, 0, 1));
    EXPECT_FALSE(gl->fellBack());
    ::testing::internal::CaptureStderr();
    gl->loseContextForTesting();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("context was lost"), std::string::npos) << err;
    EXPECT_TRUE(gl->fellBack());
    EXPECT_EQ(gl->widget(), box);  // the surface keeps its widget
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    ASSERT_EQ(g_list_length(children), 1u);
    EXPECT_TRUE(GTK_IS_DRAWING_AREA(children->data));
    g_list_free(children);
    EXPECT_TRUE(gl->update(*root, 0, 1));
    CairoFrameCompositor cairo(W, H, 1);
    cairo.update(*root, 0, 1);
    EXPECT_EQ(compare(*cairo.frame(), *gl->frame(), 0).within, 1.0);
    EXPECT_EQ(gl->stats().gpuBytes, 0u);
}

// A window that takes no GL surface (here a target that finds no native window) is handed to Cairo
// once realized, and is drawn by it from then on.
TEST(GlFallback, WindowWithoutSurfaceGoesOnWithCairo) {
    struct NoWindow : GlWindowTarget {
        std::unique_ptr<GlWindowTarget> real = makeX11GlTarget();
        unsigned platform() const override { return real->platform(); }
        void* nativeDisplay() const override { return real->nativeDisplay(); }
        int nativeVisual() const override { return real->nativeVisual(); }
        void* nativeWindow(GtkWidget*) override { return nullptr; }
    };
    constexpr int W = 160, H = 120;
    std::string why, renderer;
    auto gl = GlFrameCompositor::create(W, H, 1, std::make_unique<NoWindow>(), {}, why, renderer);
    ASSERT_TRUE(gl) << why;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), gl->widget());
    ::testing::internal::CaptureStderr();
    gtk_widget_show_all(window);
    mainloop::runUntil([&] { return gl->fellBack(); }, 10);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gl->fellBack());
    EXPECT_NE(err.find("takes no GL surface"), std::string::npos) << err;
    auto root = host(W, H);
    root->addSublayer(pictureLayer(sprite(40, 30, 5), kSprite, {70.5, 50.75}));
    EXPECT_TRUE(gl->update(*root, 0, 1));
    CairoFrameCompositor cairo(W, H, 1);
    cairo.update(*root, 0, 1);
    EXPECT_EQ(compare(*cairo.frame(), *gl->frame(), 0).within, 1.0);
    gtk_widget_destroy(window);
}

// ---- Icon overlay ----

void paintIcons(IconOverlay& o, IconOverlay::Box b, uint32_t pixel) {
    for (int y = b.y; y < b.y + b.height; ++y)
        std::fill_n(o.pixels() + size_t(y) * o.stride() + size_t(b.x), size_t(b.width), pixel);
    o.changed(b);
}

// A faint veil over the whole window, an opaque icon and a half-transparent label, in window pixels.
std::shared_ptr<IconOverlay> iconsOver(int pw, int ph) {
    auto o = std::make_shared<IconOverlay>(pw, ph);
    paintIcons(*o, {0, 0, pw, ph}, 0x40101010u);
    paintIcons(*o, {pw / 8, ph / 6, pw / 6, pw / 6}, 0xFF3060C0u);
    paintIcons(*o, {pw / 2, ph / 2, pw / 4, ph / 5}, 0x80402000u);
    return o;
}

TEST(GlOverlay, FramesWithIconsMatchCairo) {
    constexpr int W = 160, H = 120;
    auto root = host(W, H);
    root->addSublayer(pictureLayer(sprite(40, 30, 3), kSprite, {50.25, 60.5}));
    for (int scale : {1, 2}) {
        auto overlay = iconsOver(W * scale, H * scale);
        auto gl = makeGl(W, H, scale);
        ASSERT_TRUE(gl);
        gl->update(*root, 0, 1);
        const auto plain = gl->frame();
        const uint64_t bytes = gl->stats().gpuBytes;
        gl->setOverlay(overlay);
        EXPECT_TRUE(gl->update(*root, 0, 1));
        EXPECT_EQ(gl->stats().gpuBytes - bytes, uint64_t(W * scale) * uint64_t(H * scale) * 4);
        CairoFrameCompositor cairo(W, H, scale);
        cairo.setOverlay(overlay);
        cairo.update(*root, 0, 1);
        const auto a = cairo.frame(), b = gl->frame();
        const std::string base = outDir() + "/overlay-x" + std::to_string(scale);
        const Difference d = compare(*a, *b, 3, base + "-diff.png");
        EXPECT_GE(d.within, 0.999) << "scale " << scale << ": largest difference " << d.largest;
        EXPECT_LT(compare(*plain, *b, 0).within, 0.01) << "scale " << scale << ": the veil is missing";
    }
}

// Icons that change while the tree stands still make a frame; without the overlay, or with Cairo after
// a lost context, the frames are right again.
TEST(GlOverlay, AnIconChangeAloneMakesAFrame) {
    constexpr int W = 160, H = 120;
    auto root = host(W, H);
    root->addSublayer(pictureLayer(sprite(40, 30, 5), kSprite, {70.5, 50.75}));
    auto overlay = iconsOver(W, H);
    auto gl = makeGl(W, H);
    ASSERT_TRUE(gl);
    gl->setOverlay(overlay);
    EXPECT_TRUE(gl->update(*root, 0, 1));
    EXPECT_FALSE(gl->update(*root, 0, 1));
    // Near the top: a frame upside down would show it at the bottom.
    paintIcons(*overlay, {W / 8, H / 6, W / 6, W / 6}, 0x40101010u);
    paintIcons(*overlay, {120, 6, 20, 16}, 0xFFF0F0F0u);
    EXPECT_TRUE(gl->update(*root, 0, 1));
    auto cairoWith = [&](std::shared_ptr<IconOverlay> o) {
        CairoFrameCompositor cairo(W, H, 1);
        cairo.setOverlay(std::move(o));
        cairo.update(*root, 0, 1);
        return cairo.frame();
    };
    const Difference d = compare(*cairoWith(overlay), *gl->frame(), 3);
    EXPECT_GE(d.within, 0.999) << "largest difference " << d.largest;
    const uint64_t bytes = gl->stats().gpuBytes;
    gl->setOverlay(nullptr);
    EXPECT_TRUE(gl->update(*root, 0, 1));
    EXPECT_EQ(bytes - gl->stats().gpuBytes, uint64_t(W) * H * 4);
    EXPECT_GE(compare(*cairoWith(nullptr), *gl->frame(), 3).within, 0.999);
    gl->setOverlay(overlay);
    ::testing::internal::CaptureStderr();
    gl->loseContextForTesting();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gl->update(*root, 0, 1));
    EXPECT_EQ(compare(*cairoWith(overlay), *gl->frame(), 0).within, 1.0);
}

// ---- On screen ----

// The shell's desktop window on an X server shows what the GL compositor drew: GTK paints nothing
// over it, and the window fade ends at the full picture.
TEST(GlSurface, TheWindowShowsTheComposedFrame) {
    Env a("VM_COMPOSITOR", "gl");
    DesktopShell shell;
    ASSERT_GT(shell.screens(), 0u);
    const DesktopSurface::Geometry g = shell.surface(0)->geometry();
    SceneSpec spec = SelfTest::sampleDesktop(SceneKind::pond, false);
    spec.size = {double(g.width), double(g.height)};
    auto scene = Renderer::render(spec, {});
    ASSERT_TRUE(scene);
    shell.setAnimating(false);
    shell.show(0, *scene, 0.3);
    const FrameCompositor& comp = shell.surface(0)->compositor();
    ASSERT_NE(dynamic_cast<const GlFrameCompositor*>(&comp), nullptr);
    // The fades (the window's 0.8 s, the picture's 0.3 s) are over when the surface asks for no more
    // frames; on a loaded machine the software renderer may take seconds to get there (20 s at most).
    EXPECT_TRUE(mainloop::runUntil([&] { return comp.stats().frames > 0 && !shell.surface(0)->timerArmed(); }, 20));
    const auto frame = comp.frame();
    ASSERT_TRUE(frame);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, g.x, g.y, g.width, g.height);
    ASSERT_TRUE(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot), nc = gdk_pixbuf_get_n_channels(shot);
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    std::vector<uint32_t> argb(size_t(g.width) * size_t(g.height));
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const guchar* p = px + y * stride + x * nc;
            argb[size_t(y) * size_t(g.width) + size_t(x)] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    g_object_unref(shot);
    auto screen = cg::Image::fromARGB32(g.width, g.height, std::move(argb));
    screen->writePNG(outDir() + "/surface-screen.png");
    frame->writePNG(outDir() + "/surface-frame.png");
    const Difference d = compare(*frame, *screen, 0, outDir() + "/surface-diff.png");
    EXPECT_GE(d.within, 0.999) << "largest difference " << d.largest;
}


// What a window shows, read back from the X server.
cg::ImageRef grab(GtkWidget* widget) {
    GdkWindow* w = gtk_widget_get_window(widget);
    const int width = gdk_window_get_width(w), height = gdk_window_get_height(w);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, width, height);
    if (!shot) return nullptr;
    const int stride = gdk_pixbuf_get_rowstride(shot), nc = gdk_pixbuf_get_n_channels(shot);
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    std::vector<uint32_t> argb(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = px + y * stride + x * nc;
            argb[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    g_object_unref(shot);
    return cg::Image::fromARGB32(width, height, std::move(argb));
}

// Frames for a window are drawn straight into its back buffer, whose pixels are gone after each
// swap: the window must still show each frame, faded from black by the alpha it was given, and the
// same frame again after an expose; frame() must give what the window shows.
TEST(GlSurface, FramesDrawnIntoTheWindowShowFadedAndAfterAnExpose) {
    constexpr int W = 160, H = 120;
    auto gl = makeGl(W, H);
    ASSERT_TRUE(gl);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), gl->widget());
    gtk_widget_show_all(window);
    GtkWidget* area = nullptr;
    mainloop::runUntil([&] {
        GList* children = gtk_container_get_children(GTK_CONTAINER(gl->widget()));
        area = children ? GTK_WIDGET(children->data) : nullptr;
        g_list_free(children);
        return area && gtk_widget_get_mapped(area);
    }, 10);
    ASSERT_TRUE(area && gtk_widget_get_mapped(area));
    mainloop::runFor(0.2);
    ASSERT_FALSE(gl->fellBack());
    auto root = host(W, H);
    root->addSublayer(pictureLayer(sprite(40, 30, 5), kSprite, {70.5, 50.75}));
    root->addSublayer(pictureLayer(sprite(24, 24, 9), cg::Rect(0, 0, 24, 24), {20, 90}));
    auto scaled = [](const cg::Image& img, double a) {
        std::vector<uint32_t> px(size_t(img.pixelWidth()) * size_t(img.pixelHeight()));
        for (int y = 0; y < img.pixelHeight(); ++y)
            for (int x = 0; x < img.pixelWidth(); ++x) {
                const uint32_t p = img.pixel(x, y);
                uint32_t out = 0xFF000000u;
                for (int c = 0; c < 3; ++c) out |= uint32_t(std::lround(channel(p, c) * a)) << (8 * c);
                px[size_t(y) * size_t(img.pixelWidth()) + size_t(x)] = out;
            }
        return cg::Image::fromARGB32(img.pixelWidth(), img.pixelHeight(), std::move(px));
    };
    for (double alpha : {0.25, 0.5, 1.0}) {
        SCOPED_TRACE("alpha " + std::to_string(alpha));
        ASSERT_TRUE(gl->update(*root, 0, alpha));
        const uint64_t bytes = gl->stats().gpuBytes;
        gdk_display_sync(gdk_display_get_default());
        const auto shown = grab(area);
        ASSERT_TRUE(shown);
        const auto full = gl->frame();
        ASSERT_TRUE(full);
        // Frames for the window need no frame texture: it is made (from a pixel) once one is read.
        if (alpha == 0.25) {
            EXPECT_EQ(gl->stats().gpuBytes, bytes + uint64_t(W) * H * 4 - 4);
        }
        const auto want = scaled(*full, alpha);
        // The window's buffer is rasterised apart from the frame texture: edges that fall between
        // pixels may round a level or two apart.
        const Difference d = compare(*want, *shown, 2, outDir() + "/window-fade-diff.png");
        EXPECT_EQ(d.within, 1.0) << "largest difference " << d.largest;
        // Not merely black: the picture shows through.
        EXPECT_LT(compare(*scaled(*full, 0), *shown, 0).within, 0.5);
    }
    // Painted over and exposed: the window is drawn again from the last snapshot (its back buffer
    // held nothing since the swap).
    {
        Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(area));
        GC gc = XCreateGC(dpy, xid, 0, nullptr);
        XSetForeground(dpy, gc, WhitePixel(dpy, DefaultScreen(dpy)));
        XFillRectangle(dpy, xid, gc, 0, 0, W, H);
        XFreeGC(dpy, gc);
        XSync(dpy, False);
        ASSERT_EQ(grab(area)->pixel(W / 2, H / 2), 0xFFFFFFFFu);  // painted over indeed
    }
    gtk_widget_queue_draw(area);
    mainloop::runFor(0.3);
    gdk_display_sync(gdk_display_get_default());
    const auto again = grab(area);
    ASSERT_TRUE(again);
    again->writePNG(outDir() + "/window-after-expose.png");
    const Difference exposed = compare(*gl->frame(), *again, 2, outDir() + "/window-expose-diff.png");
    EXPECT_EQ(exposed.within, 1.0) << "largest difference " << exposed.largest;
    // And Cairo draws the same frame.
    CairoFrameCompositor cairo(W, H, 1);
    cairo.update(*root, 0, 1);
    EXPECT_GE(compare(*cairo.frame(), *again, 3).within, 0.999);
    gtk_widget_destroy(window);
}

// Two windows, each with a compositor of its own, drawn in turn: each frame must go to its own window,
// also after one window was taken down and put up again (a new surface, which may reuse the old one's
// handle), while the other goes on drawing.
TEST(GlSurface, WindowsDrawnInTurnEachShowTheirOwnFrame) {
    struct Screen {
        int w, h;
        uint32_t seed;
        std::unique_ptr<GlFrameCompositor> gl;
        GtkWidget* window = nullptr;
        GtkWidget* area = nullptr;
        std::shared_ptr<ca::Layer> root;
    };
    Screen screens[] = {{160, 120, 5, nullptr, nullptr, nullptr, nullptr}, {140, 100, 11, nullptr, nullptr, nullptr, nullptr}};
    // Side by side: a window read back shows what lies on top there.
    auto showWindow = [](Screen& s, int x) {
        s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(s.window), FALSE);
        gtk_window_move(GTK_WINDOW(s.window), x, 0);
        gtk_container_add(GTK_CONTAINER(s.window), s.gl->widget());
        gtk_widget_show_all(s.window);
        mainloop::runUntil([&] {
            GList* children = gtk_container_get_children(GTK_CONTAINER(s.gl->widget()));
            s.area = children ? GTK_WIDGET(children->data) : nullptr;
            g_list_free(children);
            return s.area && gtk_widget_get_mapped(s.area);
        }, 10);
        mainloop::runFor(0.2);
    };
    for (Screen& s : screens) {
        s.gl = makeGl(s.w, s.h);
        ASSERT_TRUE(s.gl);
        showWindow(s, &s == screens ? 0 : 400);
        ASSERT_TRUE(s.area && gtk_widget_get_mapped(s.area));
        ASSERT_FALSE(s.gl->fellBack());
        s.root = host(s.w, s.h);
        auto l = pictureLayer(sprite(40, 30, s.seed), kSprite, {50, 40});
        ca::BasicAnimation move("position");
        move.fromValue = cg::Point{30, 30};
        move.toValue = cg::Point{double(s.w) - 30, double(s.h) - 30};
        move.duration = 1;
        l->add(move, "move");
        s.root->addSublayer(l);
        s.root->commit(0);
    }
    auto check = [&](int frame) {
        for (Screen& s : screens) {
            SCOPED_TRACE(std::to_string(s.w) + " wide, frame " + std::to_string(frame));
            gdk_display_sync(gdk_display_get_default());
            const auto shown = grab(s.area);
            ASSERT_TRUE(shown);
            ASSERT_EQ(shown->pixelWidth(), s.w);
            CairoFrameCompositor cairo(s.w, s.h, 1);
            cairo.update(*s.root, frame / 30.0, 1);
            const Difference d = compare(*cairo.frame(), *shown, 3);
            EXPECT_GE(d.within, 0.999) << "largest difference " << d.largest;
        }
    };
    for (int f = 0; f < 4; ++f) {
        for (Screen& s : screens) ASSERT_TRUE(s.gl->update(*s.root, f / 30.0, 1));
        check(f);
    }
    // The first compositor's widget taken out of its window (its surface goes) and put in a new one,
    // the second drawn meanwhile.
    Screen& first = screens[0];
    gtk_container_remove(GTK_CONTAINER(first.window), first.gl->widget());
    gtk_widget_destroy(first.window);
    ASSERT_TRUE(screens[1].gl->update(*screens[1].root, 4 / 30.0, 1));
    showWindow(first, 0);
    ASSERT_TRUE(first.area && gtk_widget_get_mapped(first.area));
    ASSERT_FALSE(first.gl->fellBack());
    for (int f = 5; f < 8; ++f) {
        for (Screen& s : screens) ASSERT_TRUE(s.gl->update(*s.root, f / 30.0, 1));
        check(f);
    }
    for (Screen& s : screens) gtk_widget_destroy(s.window);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!mainloop::init()) {
        std::fprintf(stderr, "gl_tests need an X display (ctest runs them on an Xvfb of their own)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}

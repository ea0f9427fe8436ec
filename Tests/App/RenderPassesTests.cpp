/*
 * Tests RenderPasses by wiring it to fakes. FakeWindow records each scene and fade it is shown,
 * and FakeRenderer stands in for the render function and records every spec and every set of
 * placements it was handed. Rig joins these to a fake main queue and to separate render and
 * thumbnail worker fakes, whose queued jobs each test runs by hand in a chosen order. The cases
 * cover which pass reaches the windows when renders finish out of order, when the renders-done
 * callback fires, windows dropped mid-pass, renders that give nothing, the per-monitor spec,
 * thumbnail sets once per time of day, results arriving after RenderPasses is gone, and a run on
 * real worker threads.
 */
#include "App/RenderPasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "App/AppFakes.h"
#include "App/AppTestSupport.h"
#include "App/GlibMainQueue.h"
#include "App/WorkerPool.h"

namespace {

// One call to show: the style of the scene shown and the fade it was shown with.
struct Shown {
    std::string style;
    double fade;
};

struct FakeWindow : SceneWindow {
    Monitor mon;
    PlacementMap placements;
    // Held by shared_ptr so a test can still read the record after the window itself has been
    // released.
    std::shared_ptr<std::vector<Shown>> shown = std::make_shared<std::vector<Shown>>();
    explicit FakeWindow(Monitor m) : mon(m) {}
    Monitor monitor() const override { return mon; }
    PlacementMap placed() const override { return placements; }
    void show(const RenderedScene& scene, double fade) override {
        shown->push_back({scene.style, fade});
        // Adopting the scene's placements means a later pass reading placed() sees what this scene
        // put down.
        placements = scene.placed;
    }
};

// The 1 × 1 image every fake render returns.
cg::ImageRef pixel() { return cg::Image::fromARGB32(1, 1, {0xff000000u}); }

// Gives a scene named after the request; records what it was asked.
struct FakeRenderer {
    struct Call {
        SceneSpec spec;
        PlacementMap before;
    };
    // All three sit in shared_ptrs so the lambda from function() captures them by value and stays
    // valid after being copied into RenderPasses and run on workers. The mutex guards calls
    // against concurrent renders.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    // A kind listed here makes the render return nullopt, a render that gave nothing; the call is
    // still recorded.
    std::shared_ptr<std::set<SceneKind>> failing = std::make_shared<std::set<SceneKind>>();

    RenderFunction function() const {
        return [m = mutex, c = calls, f = failing](const SceneSpec& s, const PlacementMap& before)
                   -> std::optional<RenderedScene> {
            std::lock_guard lock(*m);
            c->push_back({s, before});
            if (f->count(s.kind)) return std::nullopt;
            RenderedScene r;
            r.image = pixel();
            // For example "pond-day" or "canyon-night", the strings the tests compare.
            r.style = std::string(scene_kind::rawValue(s.kind)) + (s.night ? "-night" : "-day");
            // The placement differs per scene width and kind, so a show visibly changes a window's
            // placements.
            r.placed["shown"] = {{s.size.width, static_cast<double>(s.kind)}};
            return r;
        };
    }
};

// Per-test fakes. The compose function counts its calls and hands the image back unchanged.
struct Rig {
    std::shared_ptr<FakeMain> main = std::make_shared<FakeMain>();
    std::shared_ptr<FakeWorkers> renders = std::make_shared<FakeWorkers>();
    std::shared_ptr<FakeWorkers> thumbs = std::make_shared<FakeWorkers>();
    FakeRenderer renderer;
    std::shared_ptr<std::atomic<int>> composed = std::make_shared<std::atomic<int>>(0);
    // Declared last so its initializer can use main, renders, thumbs, renderer and composed, which
    // are constructed before it.
    RenderPasses passes{{main, renders, thumbs, renderer.function(),
                         [c = composed](const cg::ImageRef& image, const SceneSpec&, const std::vector<Sprite>&) {
                             ++*c;
                             return image;
                         }}};
};

Monitor left{{0, 0, 1440, 900}, 2};
// In these y-up frames the right monitor spans y −360 to 720, so its top sits 180 below the
// primary's top at 900.
Monitor right{{1440, -360, 1920, 1080}, 1};  // its top edge 180 points below the primary's

// primaryHeight 900 is left's height; with it the layout's y-down points are placed on the y-up
// monitor frames.
RenderPasses::Pass pass(std::vector<std::shared_ptr<SceneWindow>> windows, SceneKind kind, bool night = false) {
    RenderPasses::Pass p;
    p.windows = std::move(windows);
    p.primaryHeight = 900;
    p.kind = kind;
    p.night = night;
    return p;
}

TEST(RenderPasses, OnlyTheNewestPassIsShownWhateverOrderTheRendersFinish) {
    // Jobs 0 and 1 are the first pass's renders of the two windows, 2 and 3 the second's. The first
    // `early` of them finish before the second pass starts, their results still on the way to the main
    // thread: whether a result is wanted is only known there.
    struct Case {
        // How many of jobs 0 and 1 run before the second pass is started.
        size_t early;
        // The indices of the jobs still to run after that, in running order.
        std::vector<int> order;
    };
    // In {2, {2, 3}}, for example, both sea results are already queued on main when the pond pass
    // starts, yet only pond may be shown.
    const Case cases[] = {
        {0, {2, 3, 0, 1}},  // the first pass finishes last
        {0, {0, 1, 2, 3}},  // in order
        {0, {3, 0, 2, 1}},  // interleaved
        {2, {2, 3}},
        {1, {3, 1, 2}},
    };
    for (const auto& [early, order] : cases) {
        SCOPED_TRACE(::testing::PrintToString(order) + " after " + std::to_string(early));
        Rig rig;
        auto a = std::make_shared<FakeWindow>(left), b = std::make_shared<FakeWindow>(right);
        rig.passes.renderAll(pass({a, b}, SceneKind::sea));
        // A job run here posts its result without a drain, so it is still waiting on main when the
        // second pass begins.
        for (size_t i = 0; i < early; ++i) rig.renders->jobs[i]();
        auto second = pass({a, b}, SceneKind::pond);
        second.fade = 3;
        // renderAll returns the pass's generation, 2 for the second call.
        EXPECT_EQ(rig.passes.renderAll(second), 2);
        // One render job per window per pass: two passes over two windows.
        ASSERT_EQ(rig.renders->jobs.size(), 4u);
        for (int i : order) {
            rig.renders->jobs[static_cast<size_t>(i)]();
            // Draining after each job delivers results to the windows in exactly the listed order.
            rig.main->drain();
        }
        for (auto* w : {a.get(), b.get()}) {
            // A single show per window: every sea result is dropped, even one that arrives before
            // any pond result.
            ASSERT_EQ(w->shown->size(), 1u);
            EXPECT_EQ(w->shown->front().style, "pond-day");
            EXPECT_EQ(w->shown->front().fade, 3);
        }
    }
}

// The memory renders worked in goes back once no window render is left running, however passes overlap,
// and also after renders that gave nothing. Jobs 0 and 1 are the first pass's, 2 and 3 the second's; the
// first `early` run before the second pass starts. `done` counts the calls after each job, in the order run.
TEST(RenderPasses, RendersDoneComesWhenTheLastRunningRenderEnds) {
    struct Case {
        size_t early;
        std::vector<int> order;
        // The running count of renders-done calls after each job, early ones included.
        std::vector<int> done;
        // When set, every pond render returns nothing.
        bool secondFails;
    };
    // Tracing {2, {2, 3}, {0, 1, 1, 2}}: job 0 leaves one render running (0), job 1 ends the first
    // pass (1), the second pass then starts two, and done reaches 2 only after job 3.
    const Case cases[] = {
        {0, {2, 3, 0, 1}, {0, 0, 0, 1}, false},
        {2, {2, 3}, {0, 1, 1, 2}, false},
        {1, {3, 1, 2}, {0, 0, 0, 1}, false},
        {0, {0, 2, 1, 3}, {0, 0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.order) + " after " + std::to_string(c.early));
        Rig rig;
        int done = 0;
        // A RenderPasses of its own with no compose function, so the callback is set before any
        // pass starts; Rig's own passes stays unused.
        RenderPasses passes({rig.main, rig.renders, rig.thumbs, rig.renderer.function(), {}});
        passes.setRendersDone([&done] { ++done; });
        // Set before any pass because the renderer checks it when each job runs.
        if (c.secondFails) rig.renderer.failing->insert(SceneKind::pond);
        auto a = std::make_shared<FakeWindow>(left), b = std::make_shared<FakeWindow>(right);
        passes.renderAll(pass({a, b}, SceneKind::sea));
        std::vector<int> seen;
        for (size_t i = 0; i < c.early; ++i) {
            rig.renders->jobs[i]();
            seen.push_back(done);
        }
        passes.renderAll(pass({a, b}, SceneKind::pond));
        ASSERT_EQ(rig.renders->jobs.size(), 4u);
        for (int i : c.order) {
            rig.renders->jobs[static_cast<size_t>(i)]();
            seen.push_back(done);
        }
        EXPECT_EQ(seen, c.done);
    }
}

TEST(RenderPasses, AWindowRemovedDuringAPassIsNotShown) {
    Rig rig;
    auto a = std::make_shared<FakeWindow>(left), b = std::make_shared<FakeWindow>(right);
    // Kept so b's record can be read after b is released.
    auto bShown = b->shown;
    rig.passes.renderAll(pass({a, b}, SceneKind::reef));
    b.reset();  // the windows were rebuilt while the renders ran
    // Running every job and draining afterwards sends each result to main only once b is gone.
    for (auto& job : rig.renders->jobs) job();
    rig.main->drain();
    EXPECT_EQ(a->shown->size(), 1u);
    EXPECT_TRUE(bShown->empty());
}

TEST(RenderPasses, ARenderThatGivesNothingLeavesTheWindowAsItWas) {
    Rig rig;
    auto a = std::make_shared<FakeWindow>(left);
    // Placements present before the pass must survive, since a failed render never calls show.
    a->placements["old"] = {{1, 2}};
    rig.renderer.failing->insert(SceneKind::winter);
    rig.passes.renderAll(pass({a}, SceneKind::winter));
    for (auto& job : rig.renders->jobs) job();
    rig.main->drain();
    EXPECT_TRUE(a->shown->empty());
    EXPECT_EQ(a->placements.count("old"), 1u);
}

TEST(RenderPasses, EachWindowIsRenderedForItsOwnMonitorFromThePlacementsAtTheStart) {
    Rig rig;
    // Same frame as right but scale 0.
    auto a = std::make_shared<FakeWindow>(left), b = std::make_shared<FakeWindow>(Monitor{right.frame, 0});
    a->placements["before"] = {{5, 5}};
    RenderPasses::Pass p = pass({a, b}, SceneKind::canyon, true);
    // Global desktop coordinates: top left of the primary monitor, y downward. The right monitor's top
    // edge lies 180 points below the primary's.
    p.layout.centers = {{100, 100}, {1500, 300}, {1439, 899}};
    p.layout.iconSize = 48;
    p.layout.textSize = 11;
    p.layout.labelsRight = true;
    rig.passes.renderAll(p);
    a->placements["during"] = {{6, 6}};  // changes after the pass started do not reach its renders
    for (auto& job : rig.renders->jobs) job();
    const auto& calls = *rig.renderer.calls;
    // One call per window, in the order the jobs ran: a, then b.
    ASSERT_EQ(calls.size(), 2u);

    const SceneSpec& sa = calls[0].spec;
    EXPECT_EQ(sa.size.width, 1440);
    EXPECT_EQ(sa.size.height, 900);
    EXPECT_EQ(sa.scale, 2);
    ASSERT_EQ(sa.icons.size(), 2u);
    EXPECT_EQ(sa.icons[0].x, 100);
    EXPECT_EQ(sa.icons[0].y, 100);
    // before is the placement map the window held when renderAll was called.
    EXPECT_EQ(calls[0].before.count("before"), 1u);
    EXPECT_EQ(calls[0].before.count("during"), 0u);

    const SceneSpec& sb = calls[1].spec;
    EXPECT_EQ(sb.size.width, 1920);
    EXPECT_EQ(sb.scale, 1) << "a monitor without a scale factor is drawn at one pixel per point";
    ASSERT_EQ(sb.icons.size(), 1u);
    // Traced: x 1500 − 1440 = 60, and y 300 − 180 = 120, because the right monitor's top edge is
    // 180 points below the primary's.
    EXPECT_EQ(sb.icons[0].x, 60);
    EXPECT_EQ(sb.icons[0].y, 120);
    for (const auto& c : calls) {
        EXPECT_EQ(c.spec.kind, SceneKind::canyon);
        EXPECT_TRUE(c.spec.night);
        EXPECT_EQ(c.spec.iconSize, 48);
        EXPECT_EQ(c.spec.textSize, 11);
        EXPECT_TRUE(c.spec.labelsRight);
    }
}

TEST(RenderPasses, WithNoWindowsAPassStillCountsAndStartsTheThumbnails) {
    Rig rig;
    EXPECT_EQ(rig.passes.generation(), 0);
    // Even with no windows the generation advances and one thumbnail job is queued.
    EXPECT_EQ(rig.passes.renderAll(pass({}, SceneKind::sea)), 1);
    EXPECT_EQ(rig.passes.generation(), 1);
    EXPECT_TRUE(rig.renders->jobs.empty());
    EXPECT_EQ(rig.thumbs->jobs.size(), 1u);
    // An empty list gives 0; {right, left} gives right's height, 1080.
    EXPECT_EQ(RenderPasses::primaryHeight({}), 0);
    EXPECT_EQ(RenderPasses::primaryHeight({right, left}), 1080);
}

TEST(RenderPasses, ThumbnailsAreMadeOncePerTimeOfDay) {
    Rig rig;
    int ready = 0;
    rig.passes.thumbnails().onReady([&] { ++ready; });
    // Day, day again, night, day: one set per time of day.
    const bool nights[] = {false, false, true, false, true};
    for (bool night : nights) rig.passes.renderAll(pass({}, SceneKind::sea, night));
    ASSERT_EQ(rig.thumbs->jobs.size(), 2u);

    Thumbnails& thumbs = rig.passes.thumbnails();
    EXPECT_EQ(thumbs.thumb(SceneKind::archipelago, false), nullptr) << "nothing while the set is being made";
    // Added after the passes but before the jobs run, because the renderer checks it only when
    // called.
    rig.renderer.failing->insert(SceneKind::orbit);
    for (auto& job : rig.thumbs->jobs) job();
    EXPECT_EQ(ready, 0) << "ready only once the results reach the main thread";
    rig.main->drain();
    EXPECT_EQ(ready, 2);
    // 20 renders less the 2 failed orbit ones: compose runs only on renders that returned an
    // image.
    EXPECT_EQ(*rig.composed, 18);
    for (SceneKind kind : scene_kind::allCases)
        for (bool night : {false, true})
            EXPECT_EQ(thumbs.thumb(kind, night) == nullptr, kind == SceneKind::orbit)
                << scene_kind::rawValue(kind) << " " << night;

    const auto& calls = *rig.renderer.calls;
    // Ten kinds for day and then ten for night, in allCases order, as the two loop checks below
    // require.
    ASSERT_EQ(calls.size(), 20u);
    for (size_t i = 0; i < calls.size(); ++i) {
        const SceneSpec& s = calls[i].spec;
        EXPECT_EQ(s.kind, scene_kind::allCases[i % 10]);
        EXPECT_EQ(s.night, i >= 10);
        EXPECT_EQ(s.size.width, 640);
        EXPECT_EQ(s.size.height, 400);
        EXPECT_EQ(s.scale, 0.5);
        EXPECT_EQ(s.icons.size(), 4u);
        EXPECT_EQ(s.iconSize, 48);
        EXPECT_EQ(s.textSize, 10);
        EXPECT_TRUE(calls[i].before.empty());
    }
    // Later passes start nothing more.
    rig.passes.renderAll(pass({}, SceneKind::sea, true));
    EXPECT_EQ(rig.thumbs->jobs.size(), 2u);
}

TEST(RenderPasses, ThumbnailKeys) {
    // The kind's raw value, a space, then "true" or "false".
    EXPECT_EQ(Thumbnails::key(SceneKind::skyline, true), "skyline true");
    EXPECT_EQ(Thumbnails::key(SceneKind::pond, false), "pond false");
}

TEST(RenderPasses, ResultsArrivingAfterThePassesAreGoneDoNothing) {
    auto a = std::make_shared<FakeWindow>(left);
    auto main = std::make_shared<FakeMain>();
    auto renders = std::make_shared<FakeWorkers>(), thumbs = std::make_shared<FakeWorkers>();
    int ready = 0;
    {
        FakeRenderer renderer;
        RenderPasses passes({main, renders, thumbs, renderer.function(), {}});
        passes.thumbnails().onReady([&] { ++ready; });
        // passes is destroyed at the end of this block while its jobs are still queued.
        passes.renderAll(pass({a}, SceneKind::sea));
    }
    // Running the orphaned jobs and draining main afterwards must neither show anything nor report
    // ready.
    for (auto& job : renders->jobs) job();
    for (auto& job : thumbs->jobs) job();
    main->drain();
    EXPECT_TRUE(a->shown->empty());
    EXPECT_EQ(ready, 0);
}

// The real workers and the real main loop: a slow first pass never overwrites a quick second one, and
// windows are only ever touched on the main thread.
TEST(RenderPasses, OnRealWorkersResultsHopBackToTheMainContext) {
    auto main = std::make_shared<GlibMainQueue>();
    // Three render workers, so both passes' renders can run at once.
    auto renders = std::make_shared<WorkerPool>(3, "render");
    auto thumbs = std::make_shared<WorkerPool>(1, "thumbnail");
    std::atomic<int> finished{0};
    RenderFunction slowSea = [&](const SceneSpec& s, const PlacementMap&) -> std::optional<RenderedScene> {
        // Thumbnails are the only 640-wide specs, so only window renders count toward finished.
        if (s.size.width == 640) return std::nullopt;  // no thumbnails here
        // The sea renders are delayed so the first pass completes after the second.
        if (s.kind == SceneKind::sea) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RenderedScene r;
        r.style = std::string(scene_kind::rawValue(s.kind));
        ++finished;
        return r;
    };
    const auto mainThread = std::this_thread::get_id();
    struct ThreadWindow : FakeWindow {
        std::thread::id mainThread;
        bool offMain = false;
        ThreadWindow(Monitor m, std::thread::id t) : FakeWindow(m), mainThread(t) {}
        void show(const RenderedScene& scene, double fade) override {
            // Records any show that runs on a thread other than the test's.
            offMain |= std::this_thread::get_id() != mainThread;
            FakeWindow::show(scene, fade);
        }
    };
    auto a = std::make_shared<ThreadWindow>(left, mainThread), b = std::make_shared<ThreadWindow>(right, mainThread);
    RenderPasses passes({main, renders, thumbs, slowSea, {}});
    bool ready = false;
    passes.thumbnails().onReady([&] { ready = true; });
    passes.renderAll(pass({a, b}, SceneKind::sea));
    passes.renderAll(pass({a, b}, SceneKind::pond));
    // Four finished renders are the two passes over two windows.
    ASSERT_TRUE(runUntil([&] { return finished == 4 && ready; }));
    // Gives results still queued time to reach the windows, so a late sea show would be counted.
    settle(0.2);
    for (auto* w : {a.get(), b.get()}) {
        ASSERT_EQ(w->shown->size(), 1u);
        EXPECT_EQ(w->shown->front().style, "pond");
        EXPECT_FALSE(w->offMain);
    }
}

}  // namespace

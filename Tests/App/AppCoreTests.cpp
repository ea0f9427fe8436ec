/*
 * Drives AppCore through fakes and checks what it does when the appearance, preferences, monitors,
 * occlusion, lock state or clock change, and when it quits. A Rig wires a temp-folder Defaults and
 * RenderPasses over fake main, render and idle queues. It also adds a FolderSyncDriver whose sync
 * only counts, a Shell that builds one Window per monitor, and FakeTimers whose `now` feeds the
 * core's day and seconds-to-midnight functions. Each test acts on the core and then pumps the
 * queues or advances the clock. Results are read from the pass generation, the per-window fade
 * lists, the animating flags, the folder sync records and the release times.
 */
#include "App/AppCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "App/AppFakes.h"
#include "Finder/TempDir.h"

namespace {

using namespace std::chrono;

// Records every fade handed to show, so a test can compare the whole fade sequence of a window; it
// reports no placements.
struct Window : SceneWindow {
    Monitor mon;
    std::vector<double> fades;
    explicit Window(Monitor m) : mon(m) {}
    Monitor monitor() const override { return mon; }
    PlacementMap placed() const override { return {}; }
    void show(const RenderedScene&, double fade) override { fades.push_back(fade); }
};

// Counts window builds and records animation flags and fade-outs instead of touching a screen;
// `visible` is what anyVisible reports.
struct Shell : AppShell {
    size_t monitors = 2;
    int builds = 0;
    bool visible = true;
    std::vector<std::shared_ptr<Window>> windows;
    std::vector<bool> animating;
    std::vector<double> fadeOuts;

    // Each call starts over: builds goes up by one, the old windows are dropped, and `monitors`
    // windows 1280 wide are laid side by side (window i at x = 1280·i). Every animating flag is
    // reset to true, so after a rebuild it is the core that must turn off the ones that should not
    // run.
    std::vector<std::shared_ptr<SceneWindow>> buildWindows() override {
        ++builds;
        windows.clear();
        for (size_t i = 0; i < monitors; ++i)
            windows.push_back(std::make_shared<Window>(Monitor{{1280.0 * double(i), 0, 1280, 1440}, 1}));
        animating.assign(monitors, true);
        return {windows.begin(), windows.end()};
    }
    // at() throws for an index past the built windows, so a core that touched a window that is not
    // there would fail the test.
    void setAnimating(size_t index, bool on) override { animating.at(index) = on; }
    bool anyVisible() const override { return visible; }
    // Only records the duration; nothing ends by itself, so the quit test finishes the fade by
    // advancing the timers.
    void fadeOut(double seconds) override { fadeOuts.push_back(seconds); }
};

struct Settings : SystemSettings {
    bool dark = false, reduce = false;
    bool darkAppearance() const override { return dark; }
    bool reduceMotion() const override { return reduce; }
};

// Render function given to the passes: a one-pixel opaque image whose style is the raw value of
// the spec's scene kind, whatever the placements.
RenderedScene named(const SceneSpec& spec, const PlacementMap&) {
    RenderedScene r;
    r.image = cg::Image::fromARGB32(1, 1, {0xff000000u});
    r.style = scene_kind::rawValue(spec.kind);
    return r;
}

// The fake clock starts 100 s before midnight of 8 December 2026; the date follows it.
struct Rig {
    TempDir dir;
    Defaults defaults{dir.path()};
    std::shared_ptr<FakeMain> main = std::make_shared<FakeMain>();
    std::shared_ptr<FakeWorkers> renders = std::make_shared<FakeWorkers>(), idle = std::make_shared<FakeWorkers>();
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    // The last function returns the rendered image unchanged, whatever sprites it is given.
    RenderPasses passes{{main, renders, idle, named, [](const cg::ImageRef& i, const SceneSpec&, const std::vector<Sprite>&) { return i; }}};
    int folderSyncs = 0;  // passes that reached the Desktop
    std::vector<std::optional<SceneKind>> folderScenes;  // what each painted; none: put back
    // The sync callback always succeeds, counting each call and recording the scene it was asked
    // for. The folder locator always yields a path, so every sync reaches the Desktop.
    FolderSyncDriver folders{main, idle,
                             [this](const auto&, std::optional<SceneKind> scene) {
                                 ++folderSyncs;
                                 folderScenes.push_back(scene);
                                 return Result<void, FolderIcons::Error>();
                             },
                             [] { return std::optional<std::filesystem::path>("/home/u/Desktop"); }};
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();
    std::shared_ptr<Settings> settings = std::make_shared<Settings>();
    static constexpr double start = 86400 - 100;
    bool writing = false;  // the status menu writing a preference and reacting to it itself
    std::vector<double> releases;  // when the kept memory was released
    // The day function adds the whole days elapsed on the fake clock to a fixed date: at start,
    // now = 86300 and floor(86300/86400) = 0. Seconds to midnight is 86400 − fmod(now, 86400), so
    // 100 at start. Releases are stored relative to `start`.
    AppCore core{defaults, passes, folders,
                 {main, timers, shell, settings,
                  [t = timers] { return year_month_day{sys_days{2026y / 12 / 8} + days{int(std::floor(t->now / 86400))}}; },
                  [t = timers] { return 86400 - std::fmod(t->now, 86400); },
                  [this] { return writing; },
                  {},
                  [this] { releases.push_back(timers->now - start); }}};

    // Members are built in declaration order, so the clock is set only once the core already
    // exists, before any test calls launch.
    Rig() { timers->now = start; }
    // Lets everything queued run, and every render finish and land.
    void finishRenders() {
        // Loops because draining the main queue may queue renders, and a finished render posts its
        // result back to the main queue. exchange takes the current jobs, so any queued while they
        // run are picked up on the next round.
        while (!renders->jobs.empty() || !main->posts.empty()) {
            main->drain();
            for (auto& job : std::exchange(renders->jobs, {})) job();
        }
    }
};

// Only lighting 0 makes an appearance change trigger a pass. Two calls before the drain must give
// at most one new generation. The first window's fades are then the launch's 0.7 plus a 3-second
// fade for that pass.
TEST(AppCore, AnAppearanceChangeRendersWithTheLongFadeOnlyWhileLightingFollowsIt) {
    for (int64_t lighting : {0, 1, 2}) {
        SCOPED_TRACE(lighting);
        Rig rig;
        rig.defaults.setLighting(lighting);
        rig.core.launch();
        rig.finishRenders();
        const int64_t before = rig.passes.generation();
        rig.core.appearanceChanged();
        rig.core.appearanceChanged();  // one theme switch reports several settings
        EXPECT_EQ(rig.passes.generation(), before) << "the change is taken up on the next turn of the loop";
        rig.main->drain();
        EXPECT_EQ(rig.passes.generation(), before + (lighting == 0 ? 1 : 0));
        rig.finishRenders();
        const std::vector<double> fades = lighting == 0 ? std::vector<double>{0.7, 3} : std::vector<double>{0.7};
        EXPECT_EQ(rig.shell->windows[0]->fades, fades);
    }
}

// Each edit, including one touching two keys at once, must give exactly one pass. When the writing
// hook reports true, it must give none.
TEST(AppCore, AnEditOfSeveralPreferencesMakesOnePassUnlessItsWriterReacts) {
    struct Case {
        const char* name;
        std::function<void(Defaults&)> edit;
    };
    const Case cases[] = {
        {"scene and lighting", [](Defaults& d) { d.setScene("pond"), d.setLighting(2); }},
        {"lighting alone", [](Defaults& d) { d.setLighting(1); }},
        {"scene alone", [](Defaults& d) { d.setScene("reef"); }},
        {"daily alone", [](Defaults& d) { d.setDaily(true); }},
    };
    for (const Case& c : cases)
        for (bool writing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (writing ? ", its writer reacting" : ""));
            Rig rig;
            rig.core.launch();
            rig.finishRenders();
            const int64_t before = rig.passes.generation();
            rig.writing = writing;
            c.edit(rig.defaults);
            rig.main->drain();
            EXPECT_EQ(rig.passes.generation(), before + (writing ? 0 : 1));
        }
}

// Covers growing, shrinking, dropping to zero and coming back from zero. One launch plus one
// change means two builds, and the change must queue one render per new window. Each rebuilt
// window then sees only the 0.7 fade.
TEST(AppCore, MonitorsAddedOrRemovedRebuildEveryWindowAndRenderThemAll) {
    const std::pair<size_t, size_t> changes[] = {{1, 2}, {2, 1}, {2, 0}, {0, 2}};
    for (auto [from, to] : changes) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        Rig rig;
        rig.shell->monitors = from;
        rig.core.launch();
        rig.finishRenders();
        rig.shell->monitors = to;
        rig.core.monitorsChanged();
        EXPECT_EQ(rig.shell->builds, 2);
        EXPECT_EQ(rig.core.windows().size(), to);
        EXPECT_EQ(rig.renders->jobs.size(), to);
        rig.finishRenders();
        for (const auto& w : rig.shell->windows) EXPECT_EQ(w->fades, std::vector<double>{0.7});
    }
}

// All steps run in order on one rig; each expected vector is the animating state after its step.
// Covering a window stops only that one. Reduce motion or a lock stops all of them. An
// out-of-range index changes nothing. Windows rebuilt while locked must be stopped even though the
// Shell starts them animating. After unlock, the new windows animate as if seen.
TEST(AppCore, AnimationRunsOnlyOnVisibleWindowsOfAnUnlockedSessionWithMotion) {
    struct Step {
        const char* what;
        std::function<void(Rig&)> act;
        std::vector<bool> animating;
    };
    const Step steps[] = {
        {"launched", [](Rig&) {}, {true, true}},
        {"right window covered", [](Rig& r) { r.core.occlusionChanged(1, false); }, {true, false}},
        {"reduce motion on", [](Rig& r) { r.settings->reduce = true, r.core.reduceMotionChanged(); }, {false, false}},
        {"right window uncovered", [](Rig& r) { r.core.occlusionChanged(1, true); }, {false, false}},
        {"reduce motion off", [](Rig& r) { r.settings->reduce = false, r.core.reduceMotionChanged(); }, {true, true}},
        {"a window that is not there", [](Rig& r) { r.core.occlusionChanged(2, false); }, {true, true}},
        {"screen locked", [](Rig& r) { r.core.sessionLockChanged(true); }, {false, false}},
        {"left window covered", [](Rig& r) { r.core.occlusionChanged(0, false); }, {false, false}},
        {"monitors changed while locked", [](Rig& r) { r.core.monitorsChanged(); }, {false, false}},
        {"screen unlocked: the new windows count as seen", [](Rig& r) { r.core.sessionLockChanged(false); }, {true, true}},
        {"left window covered", [](Rig& r) { r.core.occlusionChanged(0, false); }, {false, true}},
    };
    Rig rig;
    rig.core.launch();
    for (const Step& step : steps) {
        step.act(rig);
        EXPECT_EQ(rig.shell->animating, step.animating) << step.what;
    }
}

// With a visible window the core must ask for one 0.5 s fade and finish only after it: 0.49 s is
// too soon, and 0.49 + 0.02 = 0.51 s is past it. With nothing visible it finishes at once. The
// second quit must neither fade again nor finish twice, so done ends at 1 in both cases.
TEST(AppCore, QuittingFadesVisibleWindowsOutForHalfASecondFirst) {
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        Rig rig;
        rig.core.launch();
        rig.shell->visible = visible;
        int done = 0;
        rig.core.quit([&] { ++done; });
        rig.core.quit([&] { ++done; });  // a second signal while fading
        EXPECT_EQ(rig.shell->fadeOuts, (visible ? std::vector<double>{0.5} : std::vector<double>{}));
        EXPECT_EQ(done, visible ? 0 : 1);
        rig.timers->advance(0.49);
        EXPECT_EQ(done, visible ? 0 : 1);
        rig.timers->advance(0.02);
        EXPECT_EQ(done, 1);
        const int64_t passes = rig.passes.generation();
        rig.core.renderAll(0.7);
        EXPECT_EQ(rig.passes.generation(), passes) << "nothing more is painted once quitting";
    }
}

TEST(AppCore, ANewDayRendersOnlyWithTheDailyScene) {
    struct Case {
        bool daily;
        double seconds;  // from 100 s before midnight
        int64_t passes;
    };
    // Midnight is 100 s away, so 99 s stays on the same day and 101 s crosses one midnight. 86400
    // + 101 crosses two, and 3·3600 = 10800 crosses one. Daily off gives no pass even across
    // midnight.
    const Case cases[] = {{true, 99, 0}, {true, 101, 1}, {false, 101, 0}, {true, 86400 + 101, 2}, {true, 3 * 3600, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.daily) + " " + std::to_string(c.seconds));
        Rig rig;
        rig.defaults.setDaily(c.daily);
        rig.core.launch();
        const int64_t before = rig.passes.generation();
        rig.timers->advance(c.seconds);
        EXPECT_EQ(rig.passes.generation() - before, c.passes);
    }
}

// The memory renders keep goes back once, two minutes after the last pass of a burst: every pass in
// between (here moving icons, then a monitor added) starts the two minutes again.
TEST(AppCore, KeptMemoryIsReleasedTwoMinutesAfterTheLastPass) {
    struct Case {
        std::vector<double> passesAt;  // seconds after launch: a new icon layout each time
        double until;
        std::vector<double> releases;  // seconds after the start of the clock
    };
    // With no later passes, the launch pass at 0 releases at 120, so nothing has happened by 119.
    // With passes at 60 and 100, the second restarts the wait and the release comes at 220. With
    // passes at 30 and 300, the first wait ends at 150, and the monitor change at 300 brings a
    // second release at 420.
    const Case cases[] = {
        {{}, 119, {}},
        {{}, 121, {120}},
        {{60, 100}, 219, {}},
        {{60, 100}, 400, {220}},
        {{30, 300}, 500, {150, 420}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.until);
        Rig rig;
        // Without this, the midnight 100 s after start would add a pass of its own and move the
        // release times.
        rig.defaults.setDaily(false);  // no pass of its own at midnight
        rig.core.launch();
        double at = 0;
        int n = 0;
        for (double pass : c.passesAt) {
            rig.timers->advance(pass - at);
            at = pass;
            DeskLayout layout;
            layout.iconSize = 48 + ++n;
            // The second pass of a case is a monitor change instead of a layout, so both kinds of
            // pass are shown to restart the wait.
            if (n == 2) rig.core.monitorsChanged();
            else rig.core.setLayout(layout);
        }
        rig.timers->advance(c.until - at);
        EXPECT_EQ(rig.releases, c.releases);
    }
}

}  // namespace

namespace {

// A new Desktop folder gets its icon from a pass of its own, one for a burst of them, and only once the
// core runs and while it is not quitting.
TEST(AppCore, ANewDesktopFolderGetsAPassOfItsOwnAfterItSettles) {
    // folders 0 means the user's own icons are chosen, so no folder pass is expected at all.
    struct Case {
        const char* name;
        bool launched, quitting;
        int64_t folders;
        int passes;
    };
    const Case cases[] = {
        {"running", true, false, 1, 1},
        {"own icons chosen", true, false, 0, 0},
        {"not launched", false, false, 1, 0},
        {"quitting", true, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.defaults.setFolders(c.folders);
        if (c.launched) rig.core.launch();
        // Runs the start-up folder sync first, so `before` counts only the passes the additions
        // cause.
        rig.finishRenders();
        rig.idle->runAll();
        const int before = rig.folderSyncs;
        if (c.quitting) rig.core.quit([] {});
        rig.core.desktopFolderAdded();
        // The second addition comes halfway through. The expected counts show the pass is due one
        // folderSettle after the first addition, not restarted by the second.
        rig.timers->advance(AppCore::folderSettle / 2);
        rig.core.desktopFolderAdded();  // the same burst
        rig.idle->runAll();
        EXPECT_EQ(rig.folderSyncs, before) << "too soon";
        rig.timers->advance(AppCore::folderSettle / 2);
        rig.idle->runAll();
        EXPECT_EQ(rig.folderSyncs, before + c.passes);
        // A folder made after that pass started gets one more.
        rig.core.desktopFolderAdded();
        rig.timers->advance(AppCore::folderSettle);
        rig.idle->runAll();
        EXPECT_EQ(rig.folderSyncs, before + 2 * c.passes);
        // The only render is the launch pass, if there was a launch; folder work never adds a
        // generation.
        EXPECT_EQ(rig.passes.generation(), c.launched ? 1 : 0) << "no render for a folder";
    }
}

// Folder icons follow the choice: at start (a run that was killed, or a choice edited while not running,
// may have left icons of ours) and at every change of it.
TEST(AppCore, TheFolderChoiceBringsTheFoldersToItAtStartAndOnEveryChange) {
    // Folders start at 0, so the start-up sync puts the icons back (nullopt). Choosing 1 paints
    // the current scene, and going back to 0 puts them back again.
    Rig rig;
    rig.core.launch();
    rig.finishRenders();
    rig.idle->runAll();
    rig.defaults.setFolders(1);
    rig.idle->runAll();
    rig.defaults.setFolders(0);
    rig.idle->runAll();
    const std::vector<std::optional<SceneKind>> expected = {std::nullopt, rig.core.scene(), std::nullopt};
    EXPECT_EQ(rig.folderScenes, expected);
}

}  // namespace

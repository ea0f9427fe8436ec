/*
 * Starts render passes for the desktop windows and drops the results of passes a newer one has
 * replaced. `renderAll` raises the generation, then queues one render for each window on the
 * render workers. Each result is posted back to the main queue and shown only while its generation
 * is still the newest and its window still exists. The workers reach the shared state only through
 * weak pointers, so results that arrive after this object is gone are dropped.
 */
#include "App/RenderPasses.h"

#include <atomic>
#include <utility>

#include "Pipeline/Render.h"
#include "Preview/Preview.h"

struct RenderPasses::State {
    // Raised by each `renderAll`; a posted result carrying a different number belongs to an
    // earlier pass.
    int64_t generation = 0;
    // Window renders asked for and not yet ended; shared with the workers.
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
};

namespace {

RenderPasses::Services withDefaults(RenderPasses::Services s) {
    if (!s.render) s.render = Renderer::render;
    if (!s.compose)
        s.compose = [](const cg::ImageRef& image, const SceneSpec& spec, const std::vector<Sprite>& sprites) {
            return SelfTest::withIcons(image, spec, sprites, false);
        };
    return s;
}

}  // namespace

// `thumbnails_` is built from `services_`, so `services_` must be declared before it and have its
// defaults filled first.
RenderPasses::RenderPasses(Services services)
    : services_(withDefaults(std::move(services))),
      thumbnails_(services_.main, services_.thumbnails, services_.render, services_.compose),
      state_(std::make_shared<State>()) {}

RenderPasses::~RenderPasses() = default;

void RenderPasses::setRendersDone(std::function<void()> done) { rendersDone_ = std::move(done); }

int64_t RenderPasses::generation() const { return state_->generation; }

double RenderPasses::primaryHeight(const std::vector<Monitor>& monitors) {
    return monitors.empty() ? 0 : monitors.front().frame.size.height;
}

SceneSpec RenderPasses::specFor(const Monitor& monitor, double primaryHeight, const DeskLayout& layout,
                                SceneKind kind, bool night) {
    SceneSpec s;
    s.size = monitor.frame.size;
    // A monitor that reports no factor is still drawn, at one pixel per point.
    s.scale = monitor.scaleFactor >= 1 ? monitor.scaleFactor : 1;
    s.icons = layout.centersOn(monitor.frame, primaryHeight);
    s.iconSize = layout.iconSize;
    s.textSize = layout.textSize;
    s.labelsRight = layout.labelsRight;
    s.kind = kind;
    s.night = night;
    return s;
}

int64_t RenderPasses::renderAll(const Pass& pass) {
    thumbnails_.ensure(pass.night);
    const int64_t generation = ++state_->generation;
    std::weak_ptr<State> weakState = state_;
    for (const auto& window : pass.windows) {
        if (!window) continue;
        SceneSpec spec = specFor(window->monitor(), pass.primaryHeight, pass.layout, pass.kind, pass.night);
        // Taken now: a dropped result leaves the window's placements as they were, and the next pass
        // starts from the scene actually shown.
        PlacementMap before = window->placed();
        std::weak_ptr<SceneWindow> weakWindow = window;
        // Counted on the main thread before the job is queued; the worker whose decrement takes
        // the count from 1 to 0 calls `done`.
        state_->running->fetch_add(1);
        services_.renders->run([spec = std::move(spec), before = std::move(before), weakState, weakWindow,
                                generation, fade = pass.fade, render = services_.render, main = services_.main,
                                running = state_->running, done = rendersDone_] {
            std::optional<RenderedScene> scene;
            try {
                scene = render(spec, before);
            } catch (const std::exception&) {
                scene.reset();  // the window keeps its picture, as with any render that gives nothing
            }
            // Decremented before the result is checked, so an empty or failed render still ends
            // its count. For example, with three windows running, only the last of the three to
            // finish calls `done`, and it does so on its worker.
            if (running->fetch_sub(1) == 1 && done) done();
            if (!scene) return;
            // Held in a shared pointer, so the posted task carries only a pointer to the scene.
            auto result = std::make_shared<RenderedScene>(std::move(*scene));
            main->post([result, weakState, weakWindow, generation, fade] {
                auto state = weakState.lock();
                // A result posted with generation 3 after `renderAll` has made 4 is dropped, and
                // the window keeps the picture it already shows.
                if (!state || state->generation != generation) return;
                auto window = weakWindow.lock();
                if (!window) return;
                window->show(*result, fade);
            });
        });
    }
    return generation;
}

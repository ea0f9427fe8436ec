// The terrain of each scene at the self-test size: 1710 × 1112 points at scale 2 with 23 desktop icons
// in columns at the right edge. Keep rectangles are plain icon-sized squares here.

#include <benchmark/benchmark.h>

#include "Dispatch/Dispatch.h"
#include "Renderer/TerrainLayout.h"

namespace {

SceneSpec selfTestSpec(SceneKind kind) {
    SceneSpec s;
    s.size = {1710, 1112};
    s.scale = 2;
    s.iconSize = 64;
    s.kind = kind;
    for (int k = 0; k < 23; ++k) {
        // Ten icons per column: icon k goes to column k/10 and row k%10, so the columns hold 10,
        // 10 and 3; k = 12 sits in column 1, row 2, centred at (1550, 260).
        const int c = k / 10, r = k % 10;
        s.icons.push_back({1710.0 - 60 - 100.0 * c, 60 + 100.0 * r});
    }
    return s;
}

std::vector<cg::Rect> iconKeep(const SceneSpec& s) {
    std::vector<cg::Rect> keep;
    // Each keep rectangle is an iconSize square centred on its icon: with 64, (c.x − 32, c.y − 32,
    // 64, 64).
    for (const cg::Point& c : s.icons)
        keep.push_back(cg::Rect(c.x - s.iconSize / 2, c.y - s.iconSize / 2, s.iconSize, s.iconSize));
    return keep;
}

void terrain(benchmark::State& state) {
    const SceneKind kind = scene_kind::allCases[static_cast<std::size_t>(state.range(0))];
    // The scope sets the thread count from range(1), where 1 means one thread and 0 means all
    // threads, as the label below reads it.
    dispatch::ThreadCountScope threads(static_cast<int>(state.range(1)));
    const SceneSpec s = selfTestSpec(kind);
    const Look look(kind, false, static_cast<float>(s.size.height));
    const std::vector<cg::Rect> keep = iconKeep(s);
    for (auto _ : state) {
        Terrain t = Renderer::terrain(s, look, keep);
        // Handing the terrain's data to DoNotOptimize keeps the build from being dropped as
        // unused.
        benchmark::DoNotOptimize(t.v->p.data());
    }
    state.SetLabel(std::string(scene_kind::rawValue(kind)) + (state.range(1) == 1 ? " 1 thread" : " all threads"));
}

void blobs(benchmark::State& state) {
    const SceneSpec s = selfTestSpec(SceneKind::archipelago);
    const std::vector<cg::Rect> keep = iconKeep(s);
    for (auto _ : state) benchmark::DoNotOptimize(Renderer::terrainBlobs(s, keep));
}

}  // namespace

// Ten scene kinds, each at one thread and at all threads.
BENCHMARK(terrain)->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(blobs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

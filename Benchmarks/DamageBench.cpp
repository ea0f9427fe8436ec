// How much of the screen each frame damages: every scene by day and by night on a 2560 × 1440 screen at
// scale 1 (the self-test desktop's icons), 10 s of animation at 30 frames a second captured at the
// desktop's motion tolerance. For each scene: the median and mean damaged area per frame (the union of
// the damage rectangles, so overlaps count once) of the whole tree, and of each sprite kind alone over
// the same ground; then the median over the twenty scenes. What a frame costs to composite, and what a
// compositing window manager redraws after us, follows this area. Beside it, what a Wayland commit sends
// to a compositor that keeps damage as it is (mutter, KWin, Weston) and once shaped for wlroots' budget
// (WaylandPresenter's buffer ring and DamageShaper, the compositor letting each buffer go when the next is
// shown), median per frame.
// Run from the release build: build/release/Benchmarks/DamageBench [seconds]

#include "Animation/Damage.h"
#include "Animation/Layer.h"
#include "Animation/Snapshot.h"
#include "DesktopShell/CairoFrameCompositor.h"
#include "DesktopShell/WaylandPresenter.h"
#include "DesktopWindow/SpriteLayer.h"
#include "Graphics/Context.h"
#include "Pipeline/Render.h"
#include "SelfTest/SelfTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2560, kHeight = 1440;
constexpr double kFps = 30;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pixels covered by the union of whole-pixel rectangles inside the screen.
class Coverage {
public:
    Coverage() : mask_(size_t(kWidth) * kHeight, 0) {}
    double area(const std::vector<cg::Rect>& rects) {
        size_t n = 0;
        for (const cg::Rect& r : rects) {
            const int x0 = std::clamp(static_cast<int>(std::floor(r.minX())), 0, kWidth);
            const int x1 = std::clamp(static_cast<int>(std::ceil(r.maxX())), 0, kWidth);
            const int y0 = std::clamp(static_cast<int>(std::floor(r.minY())), 0, kHeight);
            const int y1 = std::clamp(static_cast<int>(std::ceil(r.maxY())), 0, kHeight);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    uint8_t& m = mask_[size_t(y) * kWidth + size_t(x)];
                    n += m == 0;
                    m = 1;
                }
        }
        for (const cg::Rect& r : rects) {  // cleared again where it was set
            const int x0 = std::clamp(static_cast<int>(std::floor(r.minX())), 0, kWidth);
            const int x1 = std::clamp(static_cast<int>(std::ceil(r.maxX())), 0, kWidth);
            const int y0 = std::clamp(static_cast<int>(std::floor(r.minY())), 0, kHeight);
            const int y1 = std::clamp(static_cast<int>(std::ceil(r.maxY())), 0, kHeight);
            for (int y = y0; y < y1; ++y) std::fill_n(&mask_[size_t(y) * kWidth + size_t(x0)], std::max(0, x1 - x0), 0);
        }
        return static_cast<double>(n);
    }

private:
    std::vector<uint8_t> mask_;
};

struct Areas {
    std::vector<double> perFrame;  // pixels
    std::vector<double> fine;      // pixels a Wayland commit sends as damage, unshaped
    std::vector<double> sent;      // and shaped for wlroots
    double medianShare() const { return median(perFrame) / (double(kWidth) * kHeight); }
    double fineShare() const { return median(fine) / (double(kWidth) * kHeight); }
    double sentShare() const { return median(sent) / (double(kWidth) * kHeight); }
    double meanShare() const {
        double s = 0;
        for (double a : perFrame) s += a;
        return perFrame.empty() ? 0 : s / static_cast<double>(perFrame.size()) / (double(kWidth) * kHeight);
    }
};

// The ground and the sprites `keep` accepts, stacked as the desktop stacks them (glows first).
template <class Keep>
std::shared_ptr<ca::Layer> tree(const RenderedScene& scene, const cg::Rect& screen, Keep keep) {
    auto root = std::make_shared<ca::Layer>();
    root->setFrame(screen);
    auto ground = std::make_shared<ca::Layer>();
    ground->setFrame(screen);
    ground->setContents(scene.image);
    root->addSublayer(ground);
    std::vector<std::shared_ptr<ca::Layer>> glows, others;
    for (const Sprite& s : scene.sprites)
        if (keep(s)) (s.glow ? glows : others).push_back(layers::layer(s));
    for (auto& l : glows) root->addSublayer(l);
    for (auto& l : others) root->addSublayer(l);
    root->commit(0);
    return root;
}

Areas measure(const ca::Layer& root, double seconds, Coverage& coverage) {
    const cg::Rect viewport(0, 0, kWidth, kHeight);
    static const cg::Transform toDevice = cg::Context::makeBitmap(kWidth, kHeight, 1)->ctm();
    ca::Snapshot snap;
    snap.setMotionTolerance(CairoFrameCompositor::kMotionTolerance);
    ca::Damage damage;
    std::vector<cg::Rect> rects;
    snap.capture(root, 0, toDevice);
    Areas out;
    const int frames = static_cast<int>(kFps * seconds);
    wlshm::BufferRing ring(3, kWidth, kHeight);
    wlshm::DamageShaper shaper(kWidth, kHeight);
    std::vector<wlshm::Box> boxes;
    std::vector<cg::Rect> sent;
    int shown = -1;
    for (int f = 1; f <= frames; ++f) {
        snap.capture(root, f / kFps, toDevice);
        damage.compute(snap.previousEntries(), snap.entries(), rects, viewport);
        out.perFrame.push_back(coverage.area(rects));
        boxes.clear();
        for (const cg::Rect& r : rects) {  // device pixels, y up → frame pixels, y down
            const int x0 = int(std::floor(r.minX())), y0 = int(std::floor(kHeight - r.maxY()));
            boxes.push_back({x0, y0, int(std::ceil(r.maxX())) - x0, int(std::ceil(kHeight - r.minY())) - y0});
        }
        ring.changed(boxes);
        if (f == 1) continue;  // the first commit sends the whole frame
        const int i = ring.pick();
        if (i < 0) continue;
        boxes = ring.damage();
        sent.clear();
        for (const wlshm::Box& b : boxes) sent.push_back(cg::Rect(b.x, b.y, b.width, b.height));
        out.fine.push_back(coverage.area(sent));
        wlshm::merge(boxes, wlshm::BufferRing::kKept);  // as the presenter does for wlroots
        shaper.shape(boxes);
        sent.clear();
        for (const wlshm::Box& b : boxes) sent.push_back(cg::Rect(b.x, b.y, b.width, b.height));
        out.sent.push_back(coverage.area(sent));
        ring.committed(size_t(i));
        if (shown >= 0) ring.released(size_t(shown));
        shown = i;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: DamageBench [seconds]\n");
        return 2;
    }
    Coverage coverage;
    const cg::Rect screen(0, 0, kWidth, kHeight);
    std::vector<double> medians, means, fine, sent;
    std::map<std::string, std::vector<double>> kindMeans;  // over the scenes that have the kind
    std::printf("damaged share of a %d x %d screen per frame, %g s at %g fps, motion tolerance %g px\n", kWidth,
                kHeight, seconds, kFps, CairoFrameCompositor::kMotionTolerance);
    for (const bool night : {false, true}) {
        for (const SceneKind kind : scene_kind::allCases) {
            SceneSpec spec = SelfTest::sampleDesktop(kind, night);
            spec.size = cg::Size{kWidth, kHeight};
            spec.scale = 1;
            const auto scene = Renderer::render(spec, {});
            const std::string name = std::string(scene_kind::rawValue(kind)) + (night ? " night" : " day");
            if (!scene) {
                std::printf("%-18s render failed\n", name.c_str());
                return 1;
            }
            const auto all = measure(*tree(*scene, screen, [](const Sprite&) { return true; }), seconds, coverage);
            medians.push_back(all.medianShare());
            means.push_back(all.meanShare());
            fine.push_back(all.fineShare());
            sent.push_back(all.sentShare());
            std::printf("%-18s median %6.2f %%  mean %6.2f %%  Wayland commit %6.2f %%, to wlroots %6.2f %%  (%zu sprites)\n",
                        name.c_str(), 100 * all.medianShare(), 100 * all.meanShare(), 100 * all.fineShare(),
                        100 * all.sentShare(), scene->sprites.size());
            std::map<Sprite::Kind, int> counts;
            for (const Sprite& s : scene->sprites) counts[s.kind] += 1;
            for (const auto& [k, n] : counts) {
                const auto one = measure(*tree(*scene, screen, [k = k](const Sprite& s) { return s.kind == k; }),
                                         seconds, coverage);
                const std::string kn(Sprite::kindName(k));
                kindMeans[kn].push_back(one.meanShare());
                std::printf("    %-10s x%-4d median %6.2f %%  mean %6.2f %%\n", kn.c_str(), n, 100 * one.medianShare(),
                            100 * one.meanShare());
            }
            std::fflush(stdout);
        }
    }
    std::printf("\nover the %zu scenes: median of the per-frame medians %.2f %%, median of the means %.2f %%, "
                "a Wayland commit %.2f %% (to wlroots %.2f %%)\n",
                medians.size(), 100 * median(medians), 100 * median(means), 100 * median(fine), 100 * median(sent));
    std::printf("by kind alone, median over the scenes that have it of the mean per frame:\n");
    for (const auto& [k, v] : kindMeans) std::printf("    %-10s %6.2f %%  (%zu scenes)\n", k.c_str(), 100 * median(v), v.size());
    return 0;
}

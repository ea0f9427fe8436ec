// The drawing layer against raw Cairo: fills, strokes, shadowed shapes, layers, small frames and PNG.
// Run from the release build: build/release/Benchmarks/CgBench

#include "Graphics/Context.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Side in pixels of every square bitmap and surface below; shape centres are spread across it.
constexpr int kSide = 1024;
// Shapes per pass; SetItemsProcessed multiplies by it, so the rates read per shape.
constexpr int kShapes = 1000;

// Centre x, y and radius r, then red rr, green g, blue b and alpha a, each colour channel and
// alpha a fraction.
struct Shape {
    double x, y, r, rr, g, b, a;
};

// A fixed, deterministic set of shapes.
const std::vector<Shape>& shapes() {
    // Built once, on the first call, by the lambda; every benchmark then draws the same list in
    // the same order.
    static const std::vector<Shape> all = [] {
        std::vector<Shape> v;
        uint64_t s = 0x9E3779B97F4A7C15ull;
        // A 64-bit linear congruential step; the high 53 bits of the new state become a fraction,
        // so the sequence, and with it every shape, is the same on each run.
        auto next = [&] {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(s >> 11) / 9007199254740992.0;
        };
        for (int i = 0; i < kShapes; ++i) {
            // Each coordinate is a fraction of kSide, and r lies between 3 and 15: a draw of 0.5
            // gives r = 9.
            const double x = next() * kSide, y = next() * kSide, r = 3 + next() * 12;
            // Alpha is at least 0.4, so no shape is invisible.
            const double cr = next(), cg = next(), cb = next(), ca = 0.4 + 0.6 * next();
            // Fields take the draws in call order, so reordering the next() calls changes every
            // shape.
            v.push_back({x, y, r, cr, cg, cb, ca});
        }
        return v;
    }();
    return all;
}

// The caller receives the surface through the reference and owns both objects; destroy cr before
// surface.
cairo_t* rawContext(cairo_surface_t*& surface) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    cairo_matrix_t flip;
    // Maps y to kSide − y: user y = 0 lands on the bottom row and y = kSide on the top edge, so y
    // grows upward.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, kSide);
    cairo_set_matrix(cr, &flip);
    return cr;
}

void rawEllipse(cairo_t* cr, double cx, double cy, double r) {
    // Starts a separate sub-path, so the arc is not joined by a line to the previous current
    // point.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
}

void BM_Fill_Cg(benchmark::State& state) {
    auto c = cg::Context::makeBitmap(kSide, kSide);
    // Shapes accumulate on one bitmap across iterations; nothing is cleared between passes.
    for (auto _ : state) {
        for (const Shape& s : shapes()) {
            c->setFillColor({s.rr, s.g, s.b, s.a});
            c->fillEllipse(cg::Rect(s.x - s.r, s.y - s.r, 2 * s.r, 2 * s.r));
        }
        // Reading a pixel after the pass keeps the drawing from being optimised away.
        benchmark::DoNotOptimize(c->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_Fill_Cg)->Unit(benchmark::kMillisecond);

void BM_Fill_Cairo(benchmark::State& state) {
    cairo_surface_t* surface;
    cairo_t* cr = rawContext(surface);
    for (auto _ : state) {
        for (const Shape& s : shapes()) {
            cairo_set_source_rgba(cr, s.rr, s.g, s.b, s.a);
            rawEllipse(cr, s.x, s.y, s.r);
            // cairo_fill consumes the path, so each ellipse starts from an empty one.
            cairo_fill(cr);
        }
        // Cairo requires a flush before the surface's pixel data is read directly.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Fill_Cairo)->Unit(benchmark::kMillisecond);

void BM_Stroke_Cg(benchmark::State& state) {
    auto c = cg::Context::makeBitmap(kSide, kSide);
    c->setLineWidth(2);
    c->setLineCap(cg::LineCap::round);
    c->setLineJoin(cg::LineJoin::round);
    for (auto _ : state) {
        for (const Shape& s : shapes()) {
            c->setStrokeColor({s.rr, s.g, s.b, s.a});
            // Without beginPath each stroke would also redraw every earlier shape's path.
            c->beginPath();
            c->moveTo({s.x, s.y});
            c->lineTo({s.x + 3 * s.r, s.y + s.r});
            // A line then a quadratic curve, stroked 2 wide with round caps and joins.
            c->quadCurveTo({s.x + 4 * s.r, s.y + 3 * s.r}, {s.x + s.r, s.y + 4 * s.r});
            c->strokePath();
        }
        benchmark::DoNotOptimize(c->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_Stroke_Cg)->Unit(benchmark::kMillisecond);

void BM_Stroke_Cairo(benchmark::State& state) {
    cairo_surface_t* surface;
    cairo_t* cr = rawContext(surface);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (auto _ : state) {
        for (const Shape& s : shapes()) {
            cairo_set_source_rgba(cr, s.rr, s.g, s.b, s.a);
            cairo_move_to(cr, s.x, s.y);
            cairo_line_to(cr, s.x + 3 * s.r, s.y + s.r);
            // The same quadratic as a cubic.
            const double x0 = s.x + 3 * s.r, y0 = s.y + s.r, cx = s.x + 4 * s.r, cy = s.y + 3 * s.r;
            const double x1 = s.x + s.r, y1 = s.y + 4 * s.r;
            // Each cubic control sits two thirds of the way from an end point toward the quadratic
            // control: x0 = 30 and cx = 40 give a first control at 36.67.
            cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1),
                           y1 + 2.0 / 3 * (cy - y1), x1, y1);
            // cairo_stroke clears the path, so the next move_to begins a fresh one.
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Stroke_Cairo)->Unit(benchmark::kMillisecond);

// Shadowed shapes: blur in device pixels given as the argument.
void BM_ShadowedFill_Cg(benchmark::State& state) {
    auto c = cg::Context::makeBitmap(kSide, kSide);
    // The blur comes from the benchmark argument, 0, 4 or 12, with a fixed (2, −2) offset at 40 %
    // black.
    c->setShadow({2, -2}, static_cast<double>(state.range(0)), cg::Color::black(0.4));
    for (auto _ : state) {
        for (const Shape& s : shapes()) {
            c->setFillColor({s.rr, s.g, s.b, s.a});
            c->fillEllipse(cg::Rect(s.x - s.r, s.y - s.r, 2 * s.r, 2 * s.r));
        }
        benchmark::DoNotOptimize(c->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_ShadowedFill_Cg)->Arg(0)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);

// What raw Cairo offers without a blur: the shape drawn twice (offset, then in place).
void BM_ShadowedFill_CairoHardShadow(benchmark::State& state) {
    cairo_surface_t* surface;
    cairo_t* cr = rawContext(surface);
    for (auto _ : state) {
        for (const Shape& s : shapes()) {
            // Shadow alpha is scaled by the shape's alpha, and the copy is moved by +2 in x and −2
            // in y, matching the Cg offset in the flipped space.
            cairo_set_source_rgba(cr, 0, 0, 0, 0.4 * s.a);
            rawEllipse(cr, s.x + 2, s.y - 2, s.r);
            cairo_fill(cr);
            cairo_set_source_rgba(cr, s.rr, s.g, s.b, s.a);
            rawEllipse(cr, s.x, s.y, s.r);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_ShadowedFill_CairoHardShadow)->Unit(benchmark::kMillisecond);

// A transparency layer around each small prop on a large bitmap.
void BM_LayerPerProp_Cg(benchmark::State& state) {
    auto c = cg::Context::makeBitmap(kSide, kSide);
    c->setAlpha(0.6);
    for (auto _ : state) {
        // Only the first 200 shapes, which is why the item count uses 200.
        for (int i = 0; i < 200; ++i) {
            const Shape& s = shapes()[static_cast<size_t>(i)];
            c->beginTransparencyLayer();
            c->setFillColor({s.rr, s.g, s.b, 1});
            c->fillEllipse(cg::Rect(s.x - s.r, s.y - s.r, 2 * s.r, 2 * s.r));
            // The second ellipse's centre is r further right, so the two overlap inside one layer.
            c->fillEllipse(cg::Rect(s.x, s.y - s.r, 2 * s.r, 2 * s.r));
            c->endTransparencyLayer();
        }
        benchmark::DoNotOptimize(c->pixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_LayerPerProp_Cg)->Unit(benchmark::kMillisecond);

void BM_LayerPerProp_CairoGroup(benchmark::State& state) {
    cairo_surface_t* surface;
    cairo_t* cr = rawContext(surface);
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            const Shape& s = shapes()[static_cast<size_t>(i)];
            cairo_push_group(cr);  // unclipped: a group the size of the bitmap
            cairo_set_source_rgba(cr, s.rr, s.g, s.b, 1);
            rawEllipse(cr, s.x, s.y, s.r);
            // The same pair as the Cg layer: a second centre r to the right, both filled by a
            // single cairo_fill.
            rawEllipse(cr, s.x + s.r, s.y, s.r);
            cairo_fill(cr);
            cairo_pop_group_to_source(cr);
            // Painting the group once at 0.6 keeps the overlap from being covered twice at partial
            // alpha.
            cairo_paint_with_alpha(cr, 0.6);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
    }
    state.SetItemsProcessed(state.iterations() * 200);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_LayerPerProp_CairoGroup)->Unit(benchmark::kMillisecond);

// Many small frame bitmaps: create, draw a pose, take the image.
void BM_SmallFrames_Cg(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            // Each pass builds 100 frames from scratch, so creation, drawing and makeImage all
            // count.
            auto f = cg::Context::makeFrame(60, 44, 2);
            f->setFillColor(cg::Color::rgb(0x26303A));
            f->fillEllipse(cg::Rect(5, 5, 50, 34));
            f->setStrokeColor(cg::Color::rgb(0x000000, 0.3));
            f->setLineWidth(0.5);
            f->strokeEllipse(cg::Rect(10, 10, 40, 24));
            benchmark::DoNotOptimize(f->makeImage());
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SmallFrames_Cg)->Unit(benchmark::kMicrosecond);

void BM_SmallFrames_Cairo(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            // 120 × 88 pixels matches a 60 × 44 frame at scale 2, and the matrix below doubles and
            // flips y to match.
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 88);
            cairo_t* cr = cairo_create(s);
            cairo_matrix_t m;
            cairo_matrix_init(&m, 2, 0, 0, -2, 0, 88);
            cairo_set_matrix(cr, &m);
            cairo_set_source_rgba(cr, 0x26 / 255.0, 0x30 / 255.0, 0x3A / 255.0, 1);
            cairo_save(cr);
            cairo_translate(cr, 30, 22);
            // Scaling a unit circle gives the ellipse of Rect(5, 5, 50, 34): centre (30, 22),
            // radii 25 and 17.
            cairo_scale(cr, 25, 17);
            rawEllipse(cr, 0, 0, 1);
            // The path keeps its device coordinates after the restore, and the fill and later
            // stroke then run under the plain doubling matrix.
            cairo_restore(cr);
            cairo_fill(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
            cairo_set_line_width(cr, 0.5);
            cairo_save(cr);
            cairo_translate(cr, 30, 22);
            cairo_scale(cr, 20, 12);
            rawEllipse(cr, 0, 0, 1);
            // Restoring before the stroke matters: line width is read in the current user space,
            // so under the 20 × 12 scale the 0.5 pen would come out uneven and far too wide.
            cairo_restore(cr);
            cairo_stroke(cr);
            cairo_surface_flush(s);
            // Copying the pixels out stands for taking an image, as makeImage does on the Cg side.
            std::vector<uint32_t> copy(120 * 88);
            std::memcpy(copy.data(), cairo_image_surface_get_data(s), copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());
            cairo_destroy(cr);
            cairo_surface_destroy(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SmallFrames_Cairo)->Unit(benchmark::kMicrosecond);

// PNG of a 1024 × 1024 picture with alpha.
cg::ImageRef pngSubject() {
    auto c = cg::Context::makeBitmap(kSide, kSide);
    // A gradient from corner to corner with partial alpha at one end, then every shape over it, so
    // the PNG has varied colour and alpha.
    c->drawLinearGradient(cg::Gradient({cg::Color::rgb(0x2040C0, 0.3), cg::Color::rgb(0xC08020)}), {0, 0},
                          {kSide, kSide}, {true, true});
    for (const Shape& s : shapes()) {
        c->setFillColor({s.rr, s.g, s.b, s.a});
        c->fillEllipse(cg::Rect(s.x - s.r, s.y - s.r, 2 * s.r, 2 * s.r));
    }
    return c->makeImage();
}

void BM_WritePNG_Cg(benchmark::State& state) {
    const cg::ImageRef img = pngSubject();
    // Each iteration encodes and writes to the same file, so file output is timed with the
    // encoding.
    for (auto _ : state) benchmark::DoNotOptimize(img->writePNG("/tmp/cgbench-cg.png"));
}
BENCHMARK(BM_WritePNG_Cg)->Unit(benchmark::kMillisecond);

void BM_WritePNG_Cairo(benchmark::State& state) {
    const cg::ImageRef img = pngSubject();
    // Cairo borrows the image's pixels without copying; img outlives s, and the stride assumes
    // rows of exactly kSide four-byte pixels.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(img->data())), CAIRO_FORMAT_ARGB32, kSide, kSide,
        kSide * 4);
    for (auto _ : state) benchmark::DoNotOptimize(cairo_surface_write_to_png(s, "/tmp/cgbench-cairo.png"));
    cairo_surface_destroy(s);
}
BENCHMARK(BM_WritePNG_Cairo)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Fans of short thin segments on a small frame (a palm frond's leaflets: fourteen pieces 0.55 points
// wide at twice the scale), as Cairo strokes them with round caps and as thin marks.
std::vector<cg::Point> leaflets(int frond) {
    std::vector<cg::Point> pairs;
    // Each frond turns the rib by 0.7 radians more than the one before, starting from (17, 22).
    const double th = 0.7 * frond, cs = std::cos(th), sn = std::sin(th);
    for (int l = 1; l <= 7; ++l) {
        // Seven leaflets at h = 1/8 … 7/8 along an 11-unit rib, longest in the middle: l = 4 gives
        // length 3.8, l = 1 about 1.82.
        const double h = l / 8.0, len = 0.6 + 3.2 * std::sin(std::numbers::pi * h);
        const cg::Point q{17 + 11 * h * cs, 22 + 11 * h * sn};
        // One segment on each side of the rib, two points each, so a frond yields 28 points,
        // fourteen segments.
        for (const double side : {1.0, -1.0}) {
            pairs.push_back(q);
            // Perpendicular by len on the given side, 1.4 onward along the rib, 0.4 lower: for
            // frond 0, l = 4, side 1 the tip is (23.9, 25.4) from q = (22.5, 22).
            pairs.push_back({q.x + side * len * -sn + 1.4 * cs, q.y + side * len * cs + 1.4 * sn - 0.4});
        }
    }
    return pairs;
}

void BM_Leaflets(benchmark::State& state) {
    // Argument 0 strokes ordinary line segments, 1 uses strokeMarks; the label reports which.
    const bool marks = state.range(0) != 0;
    auto ctx = cg::Context::makeBitmap(68, 72, 2);
    ctx->setStrokeColor(cg::Color::rgb(0x2f6a45));
    ctx->setLineWidth(0.55);
    ctx->setLineCap(cg::LineCap::round);
    ctx->setLineJoin(cg::LineJoin::round);
    std::vector<std::vector<cg::Point>> fronds;
    for (int f = 0; f < 9; ++f) fronds.push_back(leaflets(f));
    // Nine fronds per pass, drawn over the same bitmap each time, so only the strokes are timed.
    for (auto _ : state) {
        for (const auto& pairs : fronds) {
            if (marks) ctx->strokeMarks(pairs);
            else ctx->strokeLineSegments(pairs);
        }
        benchmark::DoNotOptimize(ctx->data());
    }
    state.SetLabel(marks ? "thin marks" : "Cairo strokes");
}
BENCHMARK(BM_Leaflets)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same fronds, each time on a fresh frame made into a picture, as a palm is drawn.
void BM_LeafletFrames(benchmark::State& state) {
    const bool marks = state.range(0) != 0;
    std::vector<std::vector<cg::Point>> fronds;
    for (int f = 0; f < 9; ++f) fronds.push_back(leaflets(f));
    for (auto _ : state) {
        // Unlike BM_Leaflets, frame creation, stroke setup and makeImage are timed too.
        auto ctx = cg::Context::makeFrame(34, 36, 2);
        ctx->setStrokeColor(cg::Color::rgb(0x2f6a45));
        ctx->setLineWidth(0.55);
        ctx->setLineCap(cg::LineCap::round);
        ctx->setLineJoin(cg::LineJoin::round);
        for (const auto& pairs : fronds) {
            if (marks) ctx->strokeMarks(pairs);
            else ctx->strokeLineSegments(pairs);
        }
        benchmark::DoNotOptimize(ctx->makeImage());
    }
    state.SetLabel(marks ? "thin marks" : "Cairo strokes");
}
BENCHMARK(BM_LeafletFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

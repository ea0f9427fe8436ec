/*
 * Checks that painting a scene band by band gives exactly the bytes of one pass over the whole
 * bitmap, with one thread and with all threads. Each case in the table is a paint function that
 * takes the band rectangle it is drawing for; some cases skip work that cannot reach that band.
 * The test paints one scene with a band far larger than the scene. It paints a second scene
 * through paintInBands and compares the two byte for byte. Both scenes start from the same
 * pre-filled pixels and the same context state set by bringState.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Art/Pond.h"
#include "ArtTestSupport.h"
#include "Dispatch/Dispatch.h"
#include "Graphics/StateGuard.h"

namespace {

// A scene whose pixels are already set (as after shading), so nothing starts out known to be clear.
arttest::Painter shadedScene() {
    // 400 × 300 points at scale 2 gives an 800 × 600 pixel bitmap; the row arithmetic in the
    // test's failure message depends on this width.
    auto p = arttest::painter(400, 300, 2);
    cg::Context& c = *p.bitmap;
    uint8_t* data = c.data();
    for (int y = 0; y < c.pixelHeight(); ++y)
        for (int x = 0; x < c.pixelWidth(); ++x) {
            // An integer mix of x and y, so that neighbouring pixels get unrelated values with no
            // visible pattern.
            uint32_t n = static_cast<uint32_t>(x) * 668265261u ^ static_cast<uint32_t>(y) * 374761393u;
            n = (n ^ (n >> 13)) * 1274126177u;
            // The mask keeps the low six bits of each colour byte and the OR lifts each channel to
            // a base. The result is a varied colour that is never zero, with alpha 0xFF, so the
            // value is a valid opaque premultiplied pixel.
            const uint32_t v = 0xFF000000u | (n & 0x3F3F3Fu) | 0x204060u;
            // Rows are addressed through bytesPerRow rather than through the pixel width.
            std::memcpy(data + c.bytesPerRow() * static_cast<std::size_t>(y) + 4 * static_cast<std::size_t>(x), &v, 4);
        }
    // The bytes were written straight through data(), so the context is told they changed and does
    // not go on treating the bitmap as untouched.
    c.pixelsChanged();
    return p;
}

// Points spread over the whole scene, many of them astride band edges.
cg::Point spot(int i, uint64_t salt) { return {400 * Art::rand({double(i), 1.5}, salt), 300 * Art::rand({2.5, double(i)}, salt)}; }

// One painting routine under test, with a name for the failure trace. It is called once with a
// band covering everything and then once per band by paintInBands.
struct Case {
    std::string name;
    std::function<void(Art&, const cg::Rect& band)> paint;
};

// Built once on first call and shared by every iteration of the test.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"fills and curves",
         [](Art& a, const cg::Rect& band) {
             for (int i = 0; i < 60; ++i) {
                 const cg::Point p = spot(i, 1);
                 // Radii run from 2 to 32, so the larger shapes reach across several bands.
                 const double r = 2 + 30 * Art::rand(p, 2);
                 // What cannot reach the band is left out, as painters do.
                 if (p.y + 1.7 * r < band.minY() || p.y - 1.3 * r > band.maxY()) continue;
                 // Each shape gets its own colour, stepped by 977 per index, so overlaps between
                 // shapes show up in the bytes.
                 a.shape(0x336699 + static_cast<uint32_t>(i) * 977, 0.7, 0, [&](cg::Path& path) {
                     path.moveTo({p.x - r, p.y});
                     path.curveTo({p.x - r, p.y + 1.7 * r}, {p.x + r, p.y - 0.3 * r}, {p.x + 0.6 * r, p.y + r});
                     path.closeSubpath();
                     path.addEllipse(cg::Rect(p.x, p.y - r, 0.8 * r, 2.2 * r));
                 });
             }
             // Long straight edges, which the rasteriser steps a whole row at a time.
             for (int i = 0; i < 12; ++i) {
                 // Three points from well-separated indices make long triangles that cross many
                 // bands.
                 const cg::Point p = spot(i, 11), q = spot(i + 50, 11), r = spot(i + 90, 11);
                 a.shape(0xa0d0f0, 0.6, 0, [&](cg::Path& path) { path.addLines(std::vector<cg::Point>{p, q, r, p}); });
             }
         }},
        {"strokes, dashes and the state brought in",
         [](Art& a, const cg::Rect&) {
             // Stroked with whatever line width, colour and join bringState left, so a band that
             // lost the incoming state would draw this rectangle differently.
             a.ctx->stroke(cg::Rect(31.3, 11.7, 301.1, 250.2));
             for (int i = 0; i < 40; ++i) {
                 const cg::Point p = spot(i, 3), q = spot(i + 100, 3);
                 // The third argument varies per stroke, from 0.3 to 4.3 here, where the fill
                 // cases pass 0.
                 a.shape(0xeecc22, 0.8, 0.3 + 4 * Art::rand(p, 4), [&](cg::Path& path) {
                     path.moveTo(p);
                     path.quadCurveTo({p.x, q.y}, q);
                 });
             }
             const double dash[] = {3, 2.5};
             // A dash of 3 on and 2.5 off with phase 0.5; a band would have to start the pattern
             // at the same phase to match the single pass.
             a.ctx->setLineDash(0.5, dash);
             a.ctx->stroke(cg::Rect(13.3, 21.7, 351.1, 240.2));
             // Clears the dash again, so the state left at the end of this case matches how it
             // started in that respect.
             a.ctx->setLineDash(0, {});
         }},
        {"gradients in clips",
         [](Art& a, const cg::Rect&) {
             cg::Context& g = *a.ctx;
             const cg::Gradient shade({cg::Color::black(0.5), cg::Color::rgb(0xffeedd, 0.3), cg::Color::black(0)},
                                      {0, 0.4, 1});
             for (int i = 0; i < 12; ++i) {
                 const cg::Point p = spot(i, 5);
                 // Restores the translation and scale after each gradient, so the next one is
                 // placed from the original transform.
                 cg::SavedState saved(g);
                 g.translateBy(p.x, p.y);
                 g.scaleBy(1, 0.7);
                 // The vertical scale of 0.7 turns the circles into ellipses; the end radius runs
                 // from 10 to 60.
                 g.drawRadialGradient(shade, {0, 0}, 0, {3, 1}, 10 + 50 * Art::rand(p, 6));
             }
             // A second guard keeps the clip from outliving the linear gradient.
             cg::SavedState saved(g);
             g.clipToRect(cg::Rect(40.25, 33.5, 300, 211.75));
             g.drawLinearGradient(shade, {10, 10}, {390, 280}, {true, true});
         }},
        {"shadows and layers",
         [](Art& a, const cg::Rect&) {
             cg::Context& g = *a.ctx;
             for (int i = 0; i < 16; ++i) {
                 const cg::Point p = spot(i, 7);
                 cg::SavedState saved(g);
                 g.setShadow({1, -2}, 2 + 8 * Art::rand(p, 8), cg::Color::rgb(0x102030, 0.6));
                 // With this branching, i = 1, 5, 9 and 13 use a layer with no shadow, i = 3, 7,
                 // 11 and 15 use a layer with a shadow, and even i fill a plain rectangle with a
                 // shadow.
                 if (i % 2) {
                     if (i % 4 == 1) g.clearShadow();
                     g.setAlpha(0.6);
                     cg::TransparencyLayer layer(g);
                     g.setFillColor(cg::Color::rgb(0x80c040));
                     g.fillEllipse(cg::Rect(p.x, p.y, 31, 17));
                     g.fillEllipse(cg::Rect(p.x + 9, p.y + 4, 25, 23));
                 } else {
                     g.setFillColor(cg::Color::rgb(0xc04080, 0.8));
                     g.fill(cg::Rect(p.x + 0.3, p.y + 0.6, 27.4, 19.2));
                 }
             }
         }},
        {"pictures",
         [](Art& a, const cg::Rect&) {
             // An ASSERT inside this lambda would return only from the lambda, so a null picture
             // would make the case draw nothing; the EXPECT_NE in the test then reports it.
             const cg::ImageRef pic = a.offscreen(12, 9, 2, [&] {
                 a.shape(0x2255aa, 1, 0, [](cg::Path& path) { path.addEllipse(cg::Rect(1, 1, 10, 7)); });
             });
             ASSERT_TRUE(pic);
             for (int i = 0; i < 40; ++i) {
                 const cg::Point p = spot(i, 9);
                 const double k = 0.5 + 2 * Art::rand(p, 10);
                 // Odd indices draw through the clip and even ones through drawUnclipped with the
                 // good filter, at 0.5 to 2.5 times the picture's size.
                 if (i % 2) a.ctx->draw(pic, cg::Rect(p.x, p.y, 12 * k, 9 * k));
                 else a.ctx->drawUnclipped(*pic, cg::Rect(p.x, p.y, 12 * k, 9 * k), cg::ImageFilter::good);
                 // On whole pixels at its own size, as stamps are laid.
                 a.ctx->draw(pic, cg::Rect(std::round(2 * p.y) / 2, std::round(2 * p.x) / 2 * 0.75, 12, 9));
                 // Integer offsets from the truncated point, which test whole-pixel stamping apart
                 // from the scaled draws above.
                 a.ctx->drawPixelAligned(*pic, static_cast<int>(p.x) + 3, static_cast<int>(p.y) + 7);
             }
         }},
        {"sampled crowns, ovals and stones, worked out for the band's rows alone",
         [](Art& a, const cg::Rect& band) {
             for (int i = 0; i < 50; ++i) {
                 const cg::Point p = spot(i, 21);
                 // The product of two random numbers skews radii toward the small end of the
                 // range, 2.5 to 30.5.
                 const double r = 2.5 + 28 * Art::rand(p, 22) * Art::rand(p, 23);
                 // The margin of 1.3 r plus 3 must cover everything the stone, canopy or ovals can
                 // reach, or a band would miss ink that the single pass drew.
                 if (p.y + 1.3 * r + 3 < band.minY() || p.y - 1.3 * r - 3 > band.maxY()) continue;
                 // Every third point becomes a stone; the rest become a sampled canopy with twelve
                 // small ovals scattered within a radius of it.
                 if (i % 3 == 0) {
                     Art::Pond(a).stone(p, 0.4 * r + 2, Art::rand(p, 24));
                 } else {
                     a.canopySampled(p, r, 0x2a4620, 0x5c8a38, Art::rand(p, 25));
                     std::vector<Art::Oval> ovals;
                     for (int j = 0; j < 12; ++j)
                         ovals.push_back({cg::Rect(p.x + r * (Art::rand(p, 30 + j) - 0.5), p.y + r * (Art::rand(p, 50 + j) - 0.5),
                                                   2.2, 1.8),
                                          0xb2321a + static_cast<uint32_t>(j) * 4099});
                     a.ovalsSampled(ovals, 0.9);
                 }
             }
         }},
    };
    return all;
}

// One 32-bit word per pixel, read as width × height words from the start of the buffer.
std::vector<uint32_t> bytes(cg::Context& c) {
    const auto* p = reinterpret_cast<const uint32_t*>(c.data());
    return {p, p + static_cast<std::size_t>(c.pixelWidth()) * static_cast<std::size_t>(c.pixelHeight())};
}

// A state for the painting to start from.
void bringState(cg::Context& c) {
    c.setLineWidth(3.5);
    c.setStrokeColor(cg::Color::rgb(0x40e0a0, 0.7));
    c.setLineJoin(cg::LineJoin::round);
}

}  // namespace

TEST(PaintInBands, GivesTheBytesOfOnePassAtAnyThreadCount) {
    // A count of 0 is the setting the trace labels "all threads".
    for (int threads : {1, 0})
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.name + (threads == 1 ? ", 1 thread" : ", all threads"));
            dispatch::ThreadCountScope scope(threads);
            auto once = shadedScene();
            bringState(*once.bitmap);
            // A band two million points across covers the whole scene, so nothing is culled: this
            // is the single-pass reference.
            c.paint(*once.art, cg::Rect(-1e6, -1e6, 2e6, 2e6));

            auto banded = shadedScene();
            bringState(*banded.bitmap);
            banded->paintInBands(c.paint);
            // The scene keeps its own state.
            EXPECT_EQ(banded.bitmap->lineWidth(), 3.5);
            EXPECT_EQ(banded.bitmap->lineJoin(), cg::LineJoin::round);

            // An unpainted scene, used only to check that the case actually changes pixels;
            // otherwise a case that drew nothing would pass trivially.
            auto plain = shadedScene();
            const std::vector<uint32_t> want = bytes(*once.bitmap);
            EXPECT_NE(want, bytes(*plain.bitmap));  // the case draws something
            const std::vector<uint32_t> got = bytes(*banded.bitmap);
            ASSERT_EQ(got.size(), want.size());
            std::size_t differ = 0, first = 0;
            // Scanning from the end leaves `first` at the lowest differing index, which is the
            // topmost failing pixel.
            for (std::size_t k = want.size(); k-- > 0;)
                if (got[k] != want[k]) ++differ, first = k;
            // Band edges fall every 37.5 rows of 800 pixels: the first differing row tells which one failed.
            EXPECT_EQ(differ, 0u) << "first at row " << first / 800 << ", column " << first % 800;
        }
}

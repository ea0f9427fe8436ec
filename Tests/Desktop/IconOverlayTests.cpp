// The icon overlay: its source-over arithmetic against a per-channel formula, its tiles, its changed
// boxes; and the Cairo compositor drawing it over the live frame.

#include "DesktopTestSupport.h"
#include "Animation/Layer.h"
#include "DesktopShell/CairoFrameCompositor.h"
#include "DesktopShell/IconOverlay.h"
#include "DesktopShell/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using Box = IconOverlay::Box;

// s + d·(255 − a)/255 per channel, rounded to nearest (255 is odd: no ties), at most 255.
uint32_t reference(uint32_t s, uint32_t d) {
    // Runs all four channels, alpha included, so the reference's alpha is a + d·(255 − a)/255 too.
    // (2t + 255) / 510 is t/255 rounded to nearest. Example, half grey over white: t = 255·127 =
    // 32385, (64770 + 255) / 510 = 127, so each colour channel is 0x40 + 127 = 0xBF and alpha 128
    // + 127 = 255, giving 0xFFBFBFBF.
    const uint32_t a = s >> 24;
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) {
        const uint32_t t = (d >> c & 0xFF) * (255 - a);
        // The clamp matters only when a colour channel exceeds alpha. For the glow 0x00FFFFFF over
        // 0xFF808080, 255 + 128 would overflow the byte and is held at 255.
        out |= std::min<uint32_t>(255, (s >> c & 0xFF) + (2 * t + 255) / 510) << c;
    }
    return out;
}

// Writes pixels straight into the buffer row by row at the overlay's stride, then reports the box.
// The tile state and the changed list that the tests below read follow pixels only through
// changed().
void paint(IconOverlay& o, Box b, uint32_t pixel) {
    for (int y = b.y; y < b.y + b.height; ++y)
        std::fill_n(o.pixels() + size_t(y) * o.stride() + size_t(b.x), size_t(b.width), pixel);
    o.changed(b);
}

TEST(IconOverlay, DrawsSourceOverAsThePerChannelFormula) {
    struct Case {
        const char* name;
        uint32_t src, dst;
    };
    const Case cases[] = {
        {"clear", 0x00000000u, 0xFF8090A0u},        {"opaque", 0xFF123456u, 0xFFFFFFFFu},
        {"half grey", 0x80404040u, 0xFFFFFFFFu},    {"half red", 0x80800000u, 0xFF00FF00u},
        {"faint", 0x01010000u, 0xFF808080u},        {"over clear", 0x80406000u, 0x00000000u},
        {"over translucent", 0x40102030u, 0x80402010u}, {"glow saturates", 0x00FFFFFFu, 0xFF808080u},
        {"colour above alpha", 0x40FF0000u, 0xFFFF0000u},
    };
    // All cases sit in one row of n pixels, one case per column.
    const int n = int(std::size(cases));
    IconOverlay o(n, 1);
    std::vector<uint32_t> bitmap(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) o.pixels()[i] = cases[i].src, bitmap[size_t(i)] = cases[i].dst;
    // The pixels were written directly, so this call is what lets the tiles see them before
    // drawOver runs.
    o.changed({0, 0, n, 1});
    // The bitmap's stride is given in bytes: n pixels of 4 bytes each.
    o.drawOver(reinterpret_cast<uint8_t*>(bitmap.data()), size_t(n) * 4, {0, 0, n, 1});
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(bitmap[size_t(i)], reference(cases[i].src, cases[i].dst)) << cases[i].name << std::hex;

    // Every alpha over every channel value, across 16 tiles.
    IconOverlay sweep(256, 256);
    std::vector<uint32_t> dst(256 * 256), src(256 * 256);
    // Row a has source alpha a. Its colour channels a·3/4, a/2 and (a + d) % (a + 1) never exceed
    // a, so every source is a valid premultiplied pixel. Row 0 is all zero. Across a row, d sweeps
    // every destination channel value.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t d = 0; d < 256; ++d) {
            src[a * 256 + d] = a << 24 | (a * 3 / 4) << 16 | (a / 2) << 8 | (a + d) % (a + 1);
            dst[a * 256 + d] = (255 - d / 2) << 24 | d << 16 | (255 - d) / 2 << 8 | (d * 7 & 0x7F);
        }
    std::copy(src.begin(), src.end(), sweep.pixels());
    sweep.changed({0, 0, 256, 256});
    std::vector<uint32_t> out = dst;
    sweep.drawOver(reinterpret_cast<uint8_t*>(out.data()), 256 * 4, {0, 0, 256, 256});
    int wrong = 0;
    for (size_t i = 0; i < out.size(); ++i) wrong += out[i] != reference(src[i], dst[i]);
    EXPECT_EQ(wrong, 0);
}

TEST(IconOverlay, DrawsOnlyInsideTheBoxAndTheBitmapsRows) {
    // Rows are 4 pixels wider than the overlay, and those 4 columns must stay untouched. The
    // second box reaches far outside the overlay and is clipped to it.
    constexpr int W = 100, H = 80, kStride = W + 4;
    IconOverlay o(W, H);
    // The source is opaque, so a drawn pixel equals it exactly and an undrawn one keeps the fill.
    paint(o, {0, 0, W, H}, 0xFF0000FFu);
    for (const Box box : {Box{10, 20, 30, 40}, Box{-5, -5, 1000, 1000}}) {
        std::vector<uint32_t> bitmap(size_t(kStride) * H, 0x11223344u);
        o.drawOver(reinterpret_cast<uint8_t*>(bitmap.data()), kStride * 4, box);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < kStride; ++x) {
                const bool inside = x < W && x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
                ASSERT_EQ(bitmap[size_t(y * kStride + x)], inside ? 0xFF0000FFu : 0x11223344u) << x << ", " << y;
            }
    }
}

TEST(IconOverlay, TilesFollowTheChangedPixels) {
    // 4 × 3 tiles, the last column 8 pixels wide and the last row 2 high.
    IconOverlay o(200, 130);
    EXPECT_TRUE(o.empty());
    EXPECT_FALSE(o.mayCover({0, 0, 200, 130}));
    paint(o, {199, 129, 1, 1}, 0x80000000u);
    // An alpha of 1 is enough to make the tile non-empty.
    paint(o, {193, 128, 1, 1}, 0x01000000u);
    EXPECT_FALSE(o.empty());
    EXPECT_TRUE(o.mayCover({192, 128, 8, 2}));
    EXPECT_TRUE(o.mayCover({150, 100, 60, 60}));
    // Each of these boxes stops just short of the bottom-right tile: the first by its column, the
    // second by its row.
    EXPECT_FALSE(o.mayCover({0, 0, 192, 130}));
    EXPECT_FALSE(o.mayCover({0, 0, 200, 128}));
    // The tile is scanned whole: the other pixel keeps it.
    paint(o, {199, 129, 1, 1}, 0);
    EXPECT_TRUE(o.mayCover({192, 128, 8, 2}));
    paint(o, {193, 128, 1, 1}, 0);
    EXPECT_TRUE(o.empty());
    paint(o, {10, 10, 1, 1}, 0xFFFFFFFFu);
    (void)o.takeChanged();
    // clear() zeroes the pixels and reports the whole overlay as a single changed box.
    o.clear();
    EXPECT_TRUE(o.empty());
    EXPECT_EQ(o.pixels()[10 * 200 + 10], 0u);
    EXPECT_EQ(o.takeChanged(), (std::vector<Box>{{0, 0, 200, 130}}));
}

TEST(IconOverlay, TakeChangedMergesOverlappingBoxesWithinTheOverlay) {
    struct Case {
        const char* name;
        std::vector<Box> in, out;
    };
    std::vector<Box> many;
    for (int i = 0; i < 40; ++i) many.push_back({2 * (i % 20), 10 * (i / 20), 1, 1});
    // The cases show that boxes are clipped to the 100 × 80 overlay, empty boxes are dropped,
    // touching boxes stay apart, and a merge is carried on: {0,0,10,10} and {8,8,10,10} make
    // {0,0,18,18}, which then reaches {16,0,4,4}, giving {0,0,20,18}.
    const Case cases[] = {
        {"empty boxes", {{5, 5, 0, 10}, {5, 5, 10, -1}}, {}},
        {"clipped", {{-10, -10, 20, 20}, {90, 70, 50, 50}, {200, 0, 5, 5}}, {{0, 0, 10, 10}, {90, 70, 10, 10}}},
        {"apart", {{0, 0, 10, 10}, {20, 0, 10, 10}}, {{0, 0, 10, 10}, {20, 0, 10, 10}}},
        {"touching", {{0, 0, 10, 10}, {10, 0, 10, 10}}, {{0, 0, 10, 10}, {10, 0, 10, 10}}},
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 15, 15}}},
        {"merged reaches a third", {{16, 0, 4, 4}, {0, 0, 10, 10}, {8, 8, 10, 10}}, {{0, 0, 20, 18}}},
        {"many", many, {{0, 0, 39, 11}}},
    };
    // Order of the result is not part of the contract, so both sides are sorted by row, then
    // column.
    auto sorted = [](std::vector<Box> v) {
        std::sort(v.begin(), v.end(), [](const Box& a, const Box& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
        return v;
    };
    for (const Case& c : cases) {
        IconOverlay o(100, 80);
        for (const Box& b : c.in) o.changed(b);
        EXPECT_EQ(sorted(o.takeChanged()), sorted(c.out)) << c.name;
        // Taking the boxes empties the list.
        EXPECT_TRUE(o.takeChanged().empty()) << c.name;
    }
}

// ---- The Cairo compositor (an X display) ----

constexpr int W = 160, H = 120;

// A gradient ground and a square sliding from (30, 40) to (110, 70) over a second.
std::shared_ptr<ca::Layer> tree() { return desktoptest::slidingSquareTree(W, H, {30, 40}, {110, 70}); }

// A faint veil over the whole window, so that drawing any pixel twice shows, and two icons.
std::shared_ptr<IconOverlay> icons() {
    auto o = std::make_shared<IconOverlay>(W, H);
    paint(*o, {0, 0, W, H}, 0x40101010u);
    paint(*o, {20, 20, 24, 24}, 0xFF3060C0u);
    paint(*o, {70, 50, 40, 30}, 0x80402000u);
    (void)o->takeChanged();
    return o;
}

std::vector<uint32_t> pixels(const cg::ImageRef& image) {
    // Reads the frame as width × height contiguous pixels.
    return {image->data(), image->data() + size_t(image->pixelWidth()) * size_t(image->pixelHeight())};
}

std::vector<uint32_t> withIcons(const cg::ImageRef& frame, const IconOverlay& o) {
    std::vector<uint32_t> p = pixels(frame);
    o.drawOver(reinterpret_cast<uint8_t*>(p.data()), W * 4, {0, 0, W, H});
    return p;
}

TEST(IconOverlayCairo, FramesAreThePlainFramesWithTheIconsOver) {
    ASSERT_TRUE(mainloop::init());
    auto root = tree();
    auto overlay = icons();
    // Two compositors draw the same tree: one plain, one with the overlay. The expected frame is
    // the plain frame with the overlay drawn over it by hand.
    CairoFrameCompositor plain(W, H, 1), over(W, H, 1);
    over.setOverlay(overlay);
    for (int f = 0; f < 4; ++f) {
        const double t = f * 0.1;
        // An icon changes across the corner of the square's damage: the two boxes overlap.
        if (f == 2) paint(*overlay, {60, 30, 30, 30}, 0xC0600000u);
        plain.update(*root, t, 1);
        EXPECT_TRUE(over.update(*root, t, 1)) << f;
        EXPECT_TRUE(pixels(over.frame()) == withIcons(plain.frame(), *overlay)) << "frame " << f;
    }
}

TEST(IconOverlayCairo, ChangedIconsAloneRepaintTheirBoxesAndRemovingThemRestoresTheFrame) {
    ASSERT_TRUE(mainloop::init());
    auto root = tree();
    auto overlay = icons();
    CairoFrameCompositor plain(W, H, 1), over(W, H, 1);
    plain.update(*root, 0, 1);
    over.setOverlay(overlay);
    // The second update has neither tree nor overlay changes, so it reports that nothing was
    // drawn.
    EXPECT_TRUE(over.update(*root, 0, 1));
    EXPECT_FALSE(over.update(*root, 0, 1));
    // One icon goes (the tree shows again under the veil), another comes.
    paint(*overlay, {20, 20, 24, 24}, 0x40101010u);
    paint(*overlay, {120, 10, 16, 16}, 0xFFFFFFFFu);
    const uint64_t before = over.stats().pixels;
    EXPECT_TRUE(over.update(*root, 0, 1));
    // The two boxes are disjoint, so exactly their 24·24 + 16·16 pixels are redrawn and nothing
    // more.
    EXPECT_EQ(over.stats().pixels - before, uint64_t(24 * 24 + 16 * 16));
    EXPECT_TRUE(pixels(over.frame()) == withIcons(plain.frame(), *overlay));
    over.setOverlay(nullptr);
    // Dropping the overlay counts as a change, and it leaves the plain frame.
    EXPECT_TRUE(over.update(*root, 0, 1));
    EXPECT_TRUE(pixels(over.frame()) == pixels(plain.frame()));
}

}  // namespace

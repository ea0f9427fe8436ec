// Lifting an opaque icon manager's icons off its wallpaper: the overlay drawn over the reference gives
// back what the manager shows, white and black blends keep their coverage, icon bodies are opaque.

#include "DesktopShell/IconLift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using iconlift::Box;
using iconlift::View;

uint32_t ch(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

uint32_t round255(uint32_t x) { return (x + 127) / 255; }

// Premultiplied `src` over opaque `dst`, 8 bits with rounding, as a compositor draws the overlay.
uint32_t over(uint32_t src, uint32_t dst) {
    uint32_t out = 0xFF000000;
    for (int s : {16, 8, 0}) out |= (ch(src, s) + round255(ch(dst, s) * (255 - ch(src, 24)))) << s;
    return out;
}

// What the manager shows: `colour` at `coverage` over the reference.
uint32_t blend(uint32_t colour, uint32_t coverage, uint32_t ref) {
    uint32_t premul = coverage << 24;
    for (int s : {16, 8, 0}) premul |= round255(ch(colour, s) * coverage) << s;
    return over(premul, ref);
}

int maxDiff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s : {16, 8, 0}) d = std::max(d, std::abs(int(ch(a, s)) - int(ch(b, s))));
    return d;
}

uint32_t liftOne(uint32_t shown, uint32_t ref, bool hasAlpha = false) {
    uint32_t out = 0xDEADBEEF;
    iconlift::lift({&shown, 1, 1, 1}, hasAlpha, {&ref, 1, 1, 1}, &out, 1, {0, 0, 1, 1});
    return out;
}

constexpr uint32_t kBlue = 0xFF1E50A0, kOchre = 0xFFC87828, kOrange = 0xFFFF8C00;

}  // namespace

TEST(IconLift, WhiteAndBlackBlendsKeepTheirCoverage) {
    for (uint32_t ref : {kBlue, kOchre, kOrange})
        for (uint32_t colour : {0xFFFFFFFFu, 0xFF000000u})
            for (uint32_t coverage : {1u, 8u, 30u, 64u, 128u, 200u, 254u, 255u}) {
                const uint32_t m = blend(colour, coverage, ref), o = liftOne(m, ref);
                const uint32_t a = o >> 24;
                SCOPED_TRACE(testing::Message() << std::hex << "ref " << ref << " colour " << colour << std::dec
                                                << " coverage " << coverage << std::hex << " overlay " << o);
                EXPECT_LE(std::abs(int(a) - int(coverage)), 1);
                const uint32_t level = colour & 0xFF ? a : 0;  // premultiplied white or black
                EXPECT_EQ(o & 0xFFFFFF, level << 16 | level << 8 | level);
                EXPECT_LE(maxDiff(over(o, ref), m), 1);
            }
}

TEST(IconLift, StrongColoursOffTheBlendsAreOpaque) {
    struct Case {
        uint32_t shown;
        bool opaque;
    };
    const Case cases[] = {
        {0xFF808080, true},                             // a grey icon body
        {0xFFC81414, true},                             // a saturated red one
        {0xFF648CC8, true},                             // a light blue one, near the reference's hue
        {0xFF1E50A0 + 0x000A0005 - 0x00000A00, false},  // a faint tint: a glow's edge
        {blend(0xFFEEEEEC, 128, kBlue), false},         // an off-white label's edge
    };
    for (const Case& c : cases) {
        const uint32_t o = liftOne(c.shown, kBlue);
        SCOPED_TRACE(testing::Message() << std::hex << c.shown << " -> " << o);
        EXPECT_EQ(o >> 24 == 0xFF, c.opaque);
        EXPECT_TRUE(!c.opaque || o == c.shown) << "so that it shows the same over any picture";
        EXPECT_LE(maxDiff(over(o, kBlue), c.shown), 1);
    }
}

TEST(IconLift, EqualPixelsAreClearAndSeeThroughOnesKept) {
    // The alpha of an opaque window's pixels means nothing.
    for (uint32_t p : {0xFF000000u, 0xFFFFFFFFu, 0xFF1E50A0u, 0xFF7F8081u})
        for (uint32_t alpha : {0x00000000u, 0x80000000u, 0xFF000000u})
            EXPECT_EQ(liftOne((p & 0xFFFFFF) | alpha, p), 0u) << std::hex << p << " " << alpha;
    // A 32-bit window: translucent pixels are its own, drawn by their alpha; opaque ones are lifted.
    for (uint32_t p : {0x00000000u, 0x80402010u, 0xFE808080u, 0x10101010u})
        EXPECT_EQ(liftOne(p, kBlue, true), p) << std::hex << p;
    for (uint32_t p : {0xFF808080u, 0xFF1E50A0u, blend(0xFFFFFFFF, 90, kBlue)})
        EXPECT_EQ(liftOne(p, kBlue, true), liftOne(p, kBlue)) << std::hex << p;
}

TEST(IconLift, DrawnOverTheReferenceGivesBackTheManagersPixels) {
    // Seeded colours: anything over anything, and coloured blends over the reference.
    constexpr int w = 128, h = 128;
    std::vector<uint32_t> shown(w * h), ref(w * h), other(w * h), out(w * h);
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return uint32_t(seed >> 32);
    };
    for (int i = 0; i < w * h; ++i) {
        ref[i] = next() | 0xFF000000;
        other[i] = next() | 0xFF000000;
        shown[i] = i % 2 ? next() | 0xFF000000 : blend(next(), next() & 0xFF, ref[i]);
    }
    iconlift::lift({shown.data(), w, w, h}, false, {ref.data(), w, w, h}, out.data(), w, {0, 0, w, h});
    int opaque = 0, clear = 0;
    for (int i = 0; i < w * h; ++i) {
        ASSERT_LE(maxDiff(over(out[i], ref[i]), shown[i]), 1) << i << std::hex << " " << shown[i] << " " << ref[i];
        const uint32_t a = out[i] >> 24;
        ASSERT_LE(std::max({ch(out[i], 16), ch(out[i], 8), ch(out[i], 0)}), a) << i;  // a valid premultiplied pixel
        if (a == 0xFF) {
            ++opaque;
            ASSERT_EQ(over(out[i], other[i]), shown[i]) << i;
        } else if (a == 0) {
            ++clear;
            ASSERT_EQ(over(out[i], other[i]), other[i]) << i;
        }
    }
    EXPECT_GT(opaque, w * h / 4);  // both kinds of pixel were met
    EXPECT_GT(w * h - opaque - clear, w * h / 4);
}

TEST(IconLift, WritesOnlyInsideTheClippedBox) {
    // 8 × 6 pictures in rows of 9, the overlay in rows of 10: every lifted pixel is opaque red.
    constexpr int w = 8, h = 6;
    const std::vector<uint32_t> shown(9 * h, 0xFFFF0000), ref(9 * h, 0xFF0000FF);
    const Box boxes[] = {{2, 1, 3, 2}, {-3, -2, 5, 4}, {6, 4, 10, 10}, {0, 0, w, h},  {3, 3, 0, 2},
                         {3, 3, 2, -1}, {-5, 0, 5, h}, {w, 0, 1, h},   {2147483000, 2, 2147483647, 1},
                         {-2147483647, -2147483647, 2147483647, 2147483647}};
    for (const Box& b : boxes) {
        std::vector<uint32_t> out(10 * (h + 1), 0xDEADBEEF);
        iconlift::lift({shown.data(), 9, w, h}, false, {ref.data(), 9, w, h}, out.data(), 10, b);
        for (int y = 0; y <= h; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inside = x < w && y < h && x >= b.x && y >= b.y && int64_t(x) < int64_t(b.x) + b.width &&
                                    int64_t(y) < int64_t(b.y) + b.height;
                EXPECT_EQ(out[y * 10 + x], inside ? 0xFFFF0000 : 0xDEADBEEF)
                    << b.x << "," << b.y << " " << b.width << "x" << b.height << " at " << x << "," << y;
            }
    }
    std::vector<uint32_t> out(10 * h, 0xDEADBEEF);
    iconlift::lift({nullptr, 9, w, h}, false, {ref.data(), 9, w, h}, out.data(), 10, {0, 0, w, h});
    iconlift::lift({shown.data(), 9, w, h}, false, {nullptr, 9, w, h}, out.data(), 10, {0, 0, w, h});
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xDEADBEEF), 10 * h);
}

TEST(IconLift, DifferingCountsPixelsBeyondTheLevels) {
    // A 4 × 4 picture whose pixel i differs from the reference by i levels in one channel (up or down).
    std::vector<uint32_t> shown(16), ref(16, 0xFF808080);
    for (int i = 0; i < 16; ++i) {
        const int shift = 8 * (i % 3), sign = i % 2 ? 1 : -1;
        shown[i] = uint32_t(int64_t(ref[i]) + sign * (int64_t(i) << shift)) & 0x00FFFFFF;  // alpha ignored
    }
    struct Case {
        Box box;
        int levels;
        double fraction;
    };
    const Case cases[] = {
        {{0, 0, 4, 4}, 0, 15 / 16.0}, {{0, 0, 4, 4}, 7, 8 / 16.0}, {{0, 0, 4, 4}, 15, 0}, {{2, 2, 9, 9}, 10, 3 / 4.0},
        {{-1, 0, 2, 1}, 0, 0},        {{-1, 0, 3, 1}, 0, 1 / 2.0}, {{1, 1, 0, 3}, 0, 0},  {{4, 0, 2, 2}, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(iconlift::differing({shown.data(), 4, 4, 4}, {ref.data(), 4, 4, 4}, c.box, c.levels),
                         c.fraction)
            << c.box.x << "," << c.box.y << " " << c.box.width << "x" << c.box.height << " > " << c.levels;
}

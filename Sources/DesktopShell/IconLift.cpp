#include "DesktopShell/IconLift.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace iconlift {
namespace {

// How strongly a pixel must differ from the reference (largest channel, in levels) before it is taken
// whole: below 24 it is a glow or a shadow's soft edge and keeps its least opacity; from 64 on it is
// an icon's body or a selection. Between, the opacity rises linearly so that no edge shows a step.
constexpr int kWeakFrom = 24, kStrongFrom = 64;
// How far (in levels) a pixel lies from every blend of white or black over the reference at its least
// opacity. White or black letters, shadows and glows stay within a level or two at any coverage (our
// rounding up of the opacity; an off-white label colour adds up to 5 at half coverage), so they come
// back with their own coverage instead of as opaque pixels mixed with the still picture; the grey, red
// and pale blue icon bodies we tried lie 24 levels off or more. Only pixels both strong and off these
// blends are made opaque.
constexpr int kBlendFrom = 6, kOffBlendFrom = 16;

// Four pixels at a time, in float lanes (SSE2 or NEON, no instruction set to ask for): every value is
// a whole number below 2^17, which floats hold exactly, and the one division a pixel needs, which no
// table can serve in lanes, is IEEE's, so the bytes are the same on every machine.
using V4f = float __attribute__((vector_size(16)));
using V4i = int32_t __attribute__((vector_size(16)));

#define LIFT_INLINE __attribute__((always_inline)) inline

// GCC 12 makes compares and masks of the portable min and max wherever an operand is a constant.
#if defined(__SSE__)
LIFT_INLINE V4f vmin(V4f a, V4f b) { return __builtin_ia32_minps(a, b); }
LIFT_INLINE V4f vmax(V4f a, V4f b) { return __builtin_ia32_maxps(a, b); }
LIFT_INLINE bool allSet(V4i mask) { return __builtin_ia32_movmskps((V4f)mask) == 0xF; }
#else
LIFT_INLINE V4f vmin(V4f a, V4f b) { return a < b ? a : b; }
LIFT_INLINE V4f vmax(V4f a, V4f b) { return a > b ? a : b; }
LIFT_INLINE bool allSet(V4i mask) { return mask[0] & mask[1] & mask[2] & mask[3]; }
#endif

// The lanes of `v` where `mask` is set, 0 elsewhere.
LIFT_INLINE V4f only(V4i mask, V4f v) { return (V4f)(mask & (V4i)v); }
LIFT_INLINE V4f byte(V4i p, int shift) { return __builtin_convertvector((p >> shift) & 0xFF, V4f); }
LIFT_INLINE V4f splat(float s) { return V4f{} + s; }

// 0 below `from`, 255 from `to` on, linear (truncated) between.
LIFT_INLINE V4f ramp(V4f v, float from, float to) {
    const V4f t = (vmin(vmax(v, splat(from)), splat(to)) - from) * (255 / (to - from));
    return __builtin_convertvector(__builtin_convertvector(t, V4i), V4f);
}

struct Channel {
    V4f d;       // |M - R|
    V4f toward;  // how far R can move toward the side M lies on (toward the nearer side when M == R)
};

LIFT_INLINE Channel channel(V4i m, V4i r, int shift) {
    const V4f mc = byte(m, shift), rc = byte(r, shift), diff = mc - rc;
    // R, plus the way to the other side where M lies there: the least of the two when M == R.
    const V4f across = 255 - rc - rc;
    return {only(V4i{} + 0x7FFFFFFF, diff), vmin(rc + only(diff > 0, across), rc + only(diff >= 0, across))};
}

// The least opacity of one channel, in levels: alpha · toward ≥ d - ½, the ½ being the manager's
// rounding (negative when the channel is unchanged).
LIFT_INLINE V4f least(const Channel& c) { return (c.d - 0.5f) * 255 / vmax(c.toward, splat(1)); }

// How many levels the channel lies short of a white or black blend at opacity `a` (0…1); ½ of it is
// rounding.
LIFT_INLINE V4f offBlend(const Channel& c, V4f a) { return a * c.toward - c.d; }

// M - (1 - a) · R, rounded, within [0, a]: the overlay's premultiplied channel. (The bytes are taken
// again rather than kept: sixteen registers do not hold three channels' worth.) The exact value is a
// whole number of 255ths, so it is never within float error of half-way.
LIFT_INLINE V4i premultiplied(V4i m, V4i r, int shift, V4f a, V4f under) {
    const V4f x = vmax(byte(m, shift) - under * byte(r, shift), V4f{});
    return __builtin_convertvector(vmin(a, x + 0.5f), V4i);
}

// The overlay pixels for manager pixels m over reference pixels r (both opaque xRGB); clear where they
// agree, bit for bit.
LIFT_INLINE V4i liftPixels(V4i m, V4i r) {
    const Channel cr = channel(m, r, 16), cg = channel(m, r, 8), cb = channel(m, r, 0);
    const V4f fine = vmax(vmax(vmax(least(cr), least(cg)), least(cb)), V4f{});
    // The least opacity rounded up to whole levels: its fraction is 0 or at least 1/510.
    const V4f a8 =
        vmin(__builtin_convertvector(__builtin_convertvector(fine + (1 - 1 / 1024.0f), V4i), V4f), splat(255));
    const V4f strength = vmax(vmax(cr.d, cg.d), cb.d);
    const V4f a1 = a8 * (1 / 255.0f);
    const V4f off = vmax(vmax(offBlend(cr, a1), offBlend(cg, a1)), offBlend(cb, a1));
    const V4f opaque = vmin(ramp(strength, kWeakFrom, kStrongFrom), ramp(off, kBlendFrom + 0.5f, kOffBlendFrom + 0.5f));
    const V4f a = vmax(a8, opaque), under = (255 - a) * (1 / 255.0f);
    return __builtin_convertvector(a, V4i) << 24 | premultiplied(m, r, 16, a, under) << 16 |
           premultiplied(m, r, 8, a, under) << 8 | premultiplied(m, r, 0, a, under);
}

// One row of `n` pixels; a see-through pixel of a 32-bit window blends by its own alpha exactly: kept.
LIFT_INLINE void liftRowBody(const uint32_t* m, const uint32_t* r, uint32_t* out, int n, bool hasAlpha) {
    for (int x = 0; x < n; x += 4) {
        const size_t count = size_t(std::min(4, n - x));
        V4i mv{}, rv{};
        if (count == 4) {  // a memcpy of a constant size is a load
            std::memcpy(&mv, m + x, sizeof mv);
            std::memcpy(&rv, r + x, sizeof rv);
        } else {
            std::memcpy(&mv, m + x, sizeof(uint32_t) * count);
            std::memcpy(&rv, r + x, sizeof(uint32_t) * count);
        }
        const V4i same = ((mv ^ rv) & 0xFFFFFF) == 0;
        V4i o{};
        if (!allSet(same)) o = liftPixels(mv, rv) & ~same;  // most of a desktop is bare
        if (hasAlpha) {
            const V4i kept = ((mv >> 24) & 0xFF) != 0xFF;
            o = (o & ~kept) | (mv & kept);
        }
        if (count == 4)
            std::memcpy(out + x, &o, sizeof o);
        else
            std::memcpy(out + x, &o, sizeof(uint32_t) * count);
    }
}

using Row = void (*)(const uint32_t*, const uint32_t*, uint32_t*, int, bool);

void liftRow(const uint32_t* m, const uint32_t* r, uint32_t* out, int n, bool hasAlpha) {
    liftRowBody(m, r, out, n, hasAlpha);
}

#if defined(__x86_64__)
// The same operations in AVX's encoding (three operands, broadcast loads): a quarter fewer
// instructions, the same bytes.
__attribute__((target("avx2"))) void liftRowAvx2(const uint32_t* m, const uint32_t* r, uint32_t* out, int n,
                                                 bool hasAlpha) {
    liftRowBody(m, r, out, n, hasAlpha);
}
#endif

Row pickRow() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return liftRowAvx2;
#endif
    return liftRow;
}

// The box within [0, width) × [0, height) of every picture, in 64 bits so that no edge overflows.
struct Span {
    int x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Span clip(Box box, int64_t width, int64_t height) {
    if (box.width <= 0 || box.height <= 0 || width <= 0 || height <= 0) return {0, 0, 0, 0};
    const int64_t x0 = std::max<int64_t>(box.x, 0), y0 = std::max<int64_t>(box.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(box.x) + box.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t(box.y) + box.height, height);
    if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
    return {int(x0), int(y0), int(x1), int(y1)};
}

int64_t usableWidth(const View& v) {
    return std::min<int64_t>(v.width, int64_t(std::min<size_t>(v.stride, INT32_MAX)));
}

}  // namespace

void lift(View shown, bool hasAlpha, View reference, uint32_t* out, size_t outStride, Box box) {
    if (!shown.pixels || !reference.pixels || !out) return;
    const int64_t width =
        std::min({usableWidth(shown), usableWidth(reference), int64_t(std::min<size_t>(outStride, INT32_MAX))});
    const Span s = clip(box, width, std::min(shown.height, reference.height));
    if (s.empty()) return;
    static const Row row = pickRow();
    for (int y = s.y0; y < s.y1; ++y)
        row(shown.pixels + size_t(y) * shown.stride + s.x0, reference.pixels + size_t(y) * reference.stride + s.x0,
            out + size_t(y) * outStride + s.x0, s.x1 - s.x0, hasAlpha);
}

double differing(View shown, View reference, Box box, int levels) {
    if (!shown.pixels || !reference.pixels) return 0;
    const Span s =
        clip(box, std::min(usableWidth(shown), usableWidth(reference)), std::min(shown.height, reference.height));
    if (s.empty()) return 0;
    uint64_t count = 0;
    for (int y = s.y0; y < s.y1; ++y) {
        const uint32_t* m = shown.pixels + size_t(y) * shown.stride;
        const uint32_t* r = reference.pixels + size_t(y) * reference.stride;
        for (int x = s.x0; x < s.x1; ++x) {
            const uint32_t a = m[x], b = r[x];
            const int d =
                std::max({std::abs(int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF)),
                          std::abs(int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF)), std::abs(int(a & 0xFF) - int(b & 0xFF))});
            count += d > levels;
        }
    }
    return double(count) / (double(s.x1 - s.x0) * double(s.y1 - s.y0));
}

}  // namespace iconlift

/*
 * Checks the geometry layer's rectangle and transform arithmetic, and its fast rounding functions
 * against the standard library. The rectangle tests pin down the edge rules: points are contained
 * half-open, rects meeting only at a shared edge do not intersect, negative sizes are
 * standardised, and null or NaN rects drop out of unions and intersections. The transform test
 * traces one point through a composed translate and scale, and back through the inverse. The
 * rounding test builds a list of awkward and random doubles and compares each fast result bit for
 * bit with the library's.
 */
#include "Graphics/Geometry.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using cg::Point;
using cg::Rect;
using cg::Transform;

// Rects that only touch along an edge share no area, so a rect starting at x = 10 beside one
// ending at 10 neither intersects it nor leaves a non-null intersection.
TEST(Rect, IntersectsIsStrictAtSharedEdges) {
    const Rect a(0, 0, 10, 10);
    EXPECT_FALSE(a.intersects(Rect(10, 0, 5, 5)));
    EXPECT_FALSE(a.intersects(Rect(0, 10, 5, 5)));
    EXPECT_TRUE(a.intersects(Rect(9.999, 9.999, 5, 5)));
    EXPECT_TRUE(a.intersection(Rect(10, 0, 5, 5)).isNull());
    // (0,0)–(10,10) against (5,−5)–(15,5) keeps x 5…10 and y 0…5, which is Rect(5, 0, 5, 5).
    EXPECT_EQ(a.intersection(Rect(5, -5, 10, 10)), Rect(5, 0, 5, 5));
    EXPECT_FALSE(a.intersects(Rect::null()));
}

TEST(Rect, ContainsPointIsHalfOpenAndContainsRectInclusive) {
    const Rect a(0, 0, 10, 10);
    EXPECT_TRUE(a.contains(Point{0, 0}));
    // The max edges lie outside for a point but count as inside for a rect, as the checks on a
    // itself and on width 10.01 show.
    EXPECT_FALSE(a.contains(Point{10, 5}));
    EXPECT_FALSE(a.contains(Point{5, 10}));
    EXPECT_TRUE(a.contains(Point{9.999, 9.999}));
    EXPECT_TRUE(a.contains(a));
    EXPECT_TRUE(a.contains(Rect(0, 0, 10, 5)));
    EXPECT_FALSE(a.contains(Rect(0, 0, 10.01, 5)));
}

TEST(Rect, NegativeSizesAreStandardised) {
    // Width −4 from x = 10 covers 6…10, and height −6 from y = 10 covers 4…10, so the rect equals
    // Rect(6, 4, 4, 6).
    const Rect r(10, 10, -4, -6);
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxY(), 10);
    EXPECT_EQ(r.width(), 4);
    EXPECT_TRUE(r.contains(Point{7, 5}));
    EXPECT_EQ(r, Rect(6, 4, 4, 6));
}

TEST(Rect, InsetGrowsWhenNegativeAndVanishesWhenTooLarge) {
    const Rect r(0, 0, 10, 10);
    EXPECT_EQ(r.insetBy(-2, -3), Rect(-2, -3, 14, 16));
    EXPECT_EQ(r.insetBy(2, 1), Rect(2, 1, 6, 8));
    // Insetting by 6 from each side of a width of 10 leaves −2, which gives the null rect rather
    // than a flipped one.
    EXPECT_TRUE(r.insetBy(6, 0).isNull());
}

TEST(Rect, UnionSkipsNullRects) {
    const Rect a(0, 0, 1, 1), b(5, 5, 1, 2);
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 6, 7));
    EXPECT_EQ(Rect::null().unionWith(b), b);
    EXPECT_EQ(a.unionWith(Rect::null()), a);
    EXPECT_TRUE(Rect::null().unionWith(Rect::null()).isNull());
}

TEST(Transform, StepsComposeLikeTheReference) {
    // Translate then scale: the scale acts first on the point, in the translated space.
    const Transform t = Transform::identity().translatedBy(10, 20).scaledBy(2, 3);
    // (1, 1) is first scaled to (2, 3) and then moved by (10, 20), giving (12, 23).
    const Point p = t.apply(Point{1, 1});
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 23);
    const Transform r = Transform::identity().rotatedBy(M_PI / 2);
    const Point q = r.apply(Point{1, 0});
    EXPECT_NEAR(q.x, 0, 1e-12);
    EXPECT_NEAR(q.y, 1, 1e-12);
    const Point back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    // A scale by zero has no inverse, and inverting it hands back the same transform.
    EXPECT_EQ(Transform::scale(0, 0).inverted(), Transform::scale(0, 0));
    const Rect turned = Rect(0, 0, 2, 1).applying(r);
    EXPECT_NEAR(turned.minX(), -1, 1e-12);
    EXPECT_NEAR(turned.maxX(), 0, 1e-12);
    EXPECT_NEAR(turned.maxY(), 2, 1e-12);
    // integral widens the rect outwards to whole numbers: x 0.5…1.5 becomes 0…2, and y −0.25…0.75
    // becomes −1…1.
    EXPECT_EQ(Rect(0.5, -0.25, 1, 1).integral(), Rect(0, -1, 2, 2));
}

TEST(Rect, NaNOnEitherSideMeetsNothingAndAddsNothing) {
    const double nan = std::nan("");
    const Rect a(0, 0, 10, 10);
    // A NaN in the origin or in a size makes the rect act like the null rect from either side.
    for (const Rect& bad : {Rect(nan, nan, 48, 48), Rect(2, 2, nan, 4), Rect(nan, 1, 1, 1)}) {
        EXPECT_FALSE(a.intersects(bad));
        EXPECT_FALSE(bad.intersects(a));
        EXPECT_TRUE(a.intersection(bad).isNull());
        EXPECT_TRUE(bad.intersection(a).isNull());
        EXPECT_FALSE(a.contains(bad));
        EXPECT_FALSE(bad.contains(a));
        EXPECT_EQ(a.unionWith(bad), a);
        EXPECT_EQ(bad.unionWith(a), a);
    }
}

// The rounding the frames use instead of the library's gives the library's bits: signed zeros,
// halves, the neighbours of whole numbers and of 2^52, huge values, infinities and NaN, and a sweep of
// values of every magnitude.
TEST(Rounding, FastFloorCeilAndRoundGiveTheLibrarysBits) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                                  -0.49999999999999994, 1e-300, -1e-300, 5e-324, -5e-324, 0x1p52, -0x1p52,
                                  0x1p52 - 0.5, -(0x1p52 - 0.5), 0x1p52 + 1, 0x1p53 + 2, 0x1p63, -0x1p63, 0x1p64,
                                  1e300, -1e300, inf, -inf, nan, -nan};
    // Each whole number, up to just below 2^52, is tried with its neighbours, its half-way point
    // and that point's neighbours, in both signs.
    for (double whole : {1.0, 2.0, 3.0, 1024.0, 2559.0, 4503599627370495.0}) {
        for (double x : {whole, std::nextafter(whole, 0.0), std::nextafter(whole, inf), whole + 0.5,
                         std::nextafter(whole + 0.5, 0.0), std::nextafter(whole + 0.5, inf)}) {
            values.push_back(x);
            values.push_back(-x);
        }
    }
    // Values of every size, from a fixed linear congruential sequence of bit patterns.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top six bits pick 0…63, shifted to an exponent of −8…55.
        const double scale = std::ldexp(1.0, int(state >> 58) - 8);  // 2^-8 … 2^55
        // The upper 53 bits divided by 2^52 span [0, 2); subtracting one gives [−1, 1) before
        // scaling.
        values.push_back((double(int64_t(state >> 11)) / 0x1p52 - 1) * scale);
    }
    const struct {
        const char* name;
        double (*fast)(double);
        double (*library)(double);
    } rows[] = {
        {"floor", cg::fastFloor, [](double x) { return std::floor(x); }},
        {"ceil", cg::fastCeil, [](double x) { return std::ceil(x); }},
        {"round", cg::fastRound, [](double x) { return std::round(x); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        size_t wrong = 0;
        for (double x : values) {
            const double got = row.fast(x), want = row.library(x);
            // memcmp compares bits, so −0 against +0, or a different NaN, counts as wrong; only
            // the first five failures are printed, and the count covers the rest.
            if (std::memcmp(&got, &want, sizeof got) != 0 && ++wrong <= 5)
                ADD_FAILURE() << std::hexfloat << x << ": " << got << " against " << want;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

/*
 * Tests points and vectors, which share a four-float base but keep separate roles in arithmetic,
 * together with the scalar helpers for roots, inverse trigonometry, minimum, maximum and clamping.
 * Much of it concerns input at the limits: zero lengths, zero components, bad indices, arguments
 * out of range and NaN. Where an error report is expected, an ExpectedErrors object is set up
 * before the call and its count is checked afterwards.
 */
#include "kvr_mathtest.h"
#include "kvr_testsupport.h"
#include "kvr_tuple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace kvr;
using kvr::test::isNear;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The answer is false unless the specialisation below applies.
template <class A, class B, class = void> struct CanAdd : std::false_type {
};
// If A + B does not compile, the void_t argument cannot be formed and this specialisation drops
// out without an error. That lets the test assert that an expression is invalid.
template <class A, class B>
struct CanAdd<A, B, std::void_t<decltype(std::declval<A>() + std::declval<B>())>> : std::true_type {
};

} // namespace

TEST(Tuple, PointsAndVectorsKeepTheirRolesInArithmetic)
{
    static_assert(std::is_same_v<decltype(Point() - Point()), Vector>);
    static_assert(std::is_same_v<decltype(Point() + Vector()), Point>);
    static_assert(std::is_same_v<decltype(Point() - Vector()), Point>);
    static_assert(!CanAdd<Point, Point>::value, "two points have no sum");
    static_assert(!std::is_constructible_v<Tuple>, "a tuple is not made by itself");
    static_assert(sizeof(Tuple) == 16 && sizeof(Point) == 16, "four floats");

    const Point start(1, 2, 3);
    const Vector velocity(0.5f, -1, 2);
    // (1, 2, 3) + 2 * (0.5, -1, 2) is (2, 0, 7).
    EXPECT_EQ(start + velocity * 2.0f, Point(2, 0, 7));
    EXPECT_EQ(start + 2.0f * velocity - Vector(1, 1, 1), Point(1, -1, 6));
}

TEST(Tuple, CrossProductIsRightHanded)
{
    EXPECT_EQ(Vector(1, 0, 0).cross(Vector(0, 1, 0)), Vector(0, 0, 1));
    EXPECT_EQ(Vector(0, 1, 0) % Vector(0, 0, 1), Vector(1, 0, 0));
    EXPECT_EQ(Vector(0, 0, 1).cross(1, 0, 0), Vector(0, 1, 0));
    // 1 * 4 - 2 * 5 + 3 * 6 = 12.
    EXPECT_EQ(Vector(1, 2, 3).dot(4, -5, 6), 12.0f);
}

TEST(Tuple, NormalizeFallsBackToTheXAxisOnlyForLengthZero)
{
    // The length 1e-10 must still count as non-zero: its square, 1e-20, fits in a float, so a
    // cut-off at some small length would wrongly give the x axis.
    const struct {
        Vector input, expected;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}},
        {{0, 0, 3}, {0, 0, 1}},
        {{0, 1e-10f, 0}, {0, 1, 0}},
        {{3, 0, -4}, {0.6f, 0, -0.8f}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(isNear(c.input.normalize(), c.expected, 1e-7f));
    const Vector v(0, 0, 3);
    v.normalize();
    EXPECT_EQ(v, Vector(0, 0, 3)) << "normalize returns a copy";
}

TEST(Tuple, ProjectionsSplitAVectorIntoTwoParts)
{
    // The object called is the axis and the argument is what gets split: b = (1, 1, 1) has (0, 0,
    // 1) along a and (1, 1, 0) across it. The length of a does not matter.
    const Vector a(0, 0, 2), b(1, 1, 1);
    EXPECT_EQ(a.getProjection(b), Vector(0, 0, 1));
    EXPECT_EQ(a.getPerpendicularProjection(b), Vector(1, 1, 0));
    EXPECT_EQ(a.getProjection(b) + a.getPerpendicularProjection(b), b);
    // A zero axis takes nothing, so the whole of b is left in the perpendicular part and no
    // division by zero shows up.
    EXPECT_EQ(Vector().getProjection(b), Vector(0, 0, 0));
    EXPECT_EQ(Vector().getPerpendicularProjection(b), b);
}

TEST(Tuple, PointDistancesAndMidpoints)
{
    const Point p(1, 2, 3), q(4, 6, 3);
    EXPECT_EQ(p.getVectorTo(q), Vector(3, 4, 0));
    EXPECT_EQ(p.getDistanceTo(q), 5.0f);
    EXPECT_EQ(p.getSquaredDistanceTo(4, 6, 3), 25.0f);
    EXPECT_EQ(Point(0, 0, 0).getMidpointTo(Point(2, 4, 6)), Point(1, 2, 3));
}

TEST(Tuple, AnglesBetweenVectors)
{
    // Lengths cancel out, so (0, 0, 5) still makes a right angle with x. A zero vector on either
    // side gives the angle 0.
    const struct {
        Vector a, b;
        float angle;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 5}, kPi / 2},
        {{1, 0, 0}, {-2, 0, 0}, kPi},
        {{1, 1, 0}, {3, 3, 0}, 0},
        {{1, 0, 0}, {1, 1, 0}, kPi / 4},
        {{0, 0, 0}, {1, 0, 0}, 0},
        {{1, 0, 0}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.a.getAngleTo(c.b), c.angle, 1e-6f);
}

TEST(Tuple, InvertingAZeroComponentIsReportedAndGivesInfinity)
{
    test::ExpectedErrors expected("Non-invertible tuple");
    // The zero component gives infinity while its neighbours are still inverted, with a single
    // report for the call.
    const Vector inverted = Vector(2, 0, 4).invert();
    EXPECT_EQ(expected.seen().size(), 1u);
    EXPECT_EQ(inverted.getX(), 0.5f);
    EXPECT_EQ(inverted.getY(), kInfinity);
    EXPECT_EQ(inverted.getZ(), 0.25f);
}

TEST(Tuple, ComponentIndicesOutsideTheTupleAreReportedAndTouchNothing)
{
    Vector v(1, 2, 3);
    EXPECT_EQ(v.get(2), 3.0f);
    v.set(1, 7);
    EXPECT_EQ(v, Vector(1, 7, 3));

    test::ExpectedErrors expected("Invalid tuple component ");
    // A bad read yields 0 and a bad write changes nothing, each with its own message naming the
    // index.
    EXPECT_EQ(v.get(3), 0.0f);
    v.set(-1, 9);
    EXPECT_EQ(v, Vector(1, 7, 3));
    // ASSERT stops the test here if a message is absent, before the indexing below could run past
    // the end.
    ASSERT_EQ(expected.seen().size(), 2u);
    EXPECT_NE(expected.seen()[0].find("]Invalid tuple component 3"), std::string::npos);
    EXPECT_NE(expected.seen()[1].find("]Invalid tuple component -1"), std::string::npos);
}

TEST(Tuple, EqualityIsExact)
{
    // Comparison follows IEEE rules: -0 equals 0, the smallest difference counts, and NaN is
    // unequal even to itself.
    EXPECT_EQ(Vector(0, 0, 0), Vector(-0.0f, 0, 0));
    EXPECT_NE(Vector(0.1f, 0, 0), Vector(0.1000001f, 0, 0));
    EXPECT_FALSE(Vector(kNaN, 0, 0) == Vector(kNaN, 0, 0));
}

TEST(MathUtil, SquareRootReportsNegativeArguments)
{
    EXPECT_EQ(kvr::sqrt(0.0f), 0.0f);
    EXPECT_EQ(kvr::sqrt(6.25f), 2.5f);
    test::ExpectedErrors expected("Square root on negative value");
    EXPECT_TRUE(std::isnan(kvr::sqrt(-1.0f)));
    // NaN is reported like a negative number, which brings the count to two. A plain test for x <
    // 0 would let it through.
    kvr::sqrt(kNaN);
    EXPECT_EQ(expected.seen().size(), 2u);
}

TEST(MathUtil, InverseTrigonometryClampsItsArgument)
{
    EXPECT_EQ(kvr::acos(1.5f), 0.0f);
    EXPECT_FLOAT_EQ(kvr::acos(-2.0f), kPi);
    // NaN ends at the lower limit -1, whose arc cosine is pi, in line with what clamp gives for
    // NaN further down.
    EXPECT_FLOAT_EQ(kvr::acos(kNaN), kPi);
    EXPECT_FLOAT_EQ(kvr::acos(0.5f), kPi / 3);
    EXPECT_FLOAT_EQ(kvr::asin(1.0000001f), kPi / 2);
    EXPECT_FLOAT_EQ(kvr::asin(-3.0f), -kPi / 2);
    EXPECT_FLOAT_EQ(kvr::asin(0.5f), kPi / 6);
}

TEST(MathUtil, MinMaxAndClampWithNumbersThatAreNot)
{
    EXPECT_EQ(kvr::max(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(kvr::min(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(kvr::max(3.0f, -1.0f, 7.0f), 7.0f);
    // The order of the arguments decides when one is NaN: max returns its second argument and min
    // its first, since comparisons with NaN are false. Swapping operands in either function would
    // change these results.
    EXPECT_EQ(kvr::max(kNaN, 2.0f), 2.0f);
    EXPECT_TRUE(std::isnan(kvr::max(2.0f, kNaN)));
    EXPECT_TRUE(std::isnan(kvr::min(kNaN, 2.0f)));
    EXPECT_EQ(kvr::min(2.0f, kNaN), 2.0f);
    EXPECT_EQ(kvr::clamp(5.0f, -1.0f, 1.0f), 1.0f);
    // The lower limit replaces NaN, so a clamped value is in range even for this input.
    EXPECT_EQ(kvr::clamp(kNaN, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(kvr::clamp(-7, 0, 3), 0);
    // 4000000000 does not fit in a signed 32-bit integer, so the comparison has to stay unsigned.
    EXPECT_EQ(kvr::max(3u, 4000000000u), 4000000000u);
    int cells[2];
    EXPECT_EQ(kvr::max(&cells[0], &cells[1]), &cells[1]);
    EXPECT_EQ(kvr::min(&cells[0], &cells[1]), &cells[0]);
}

TEST(Tuple, PrintsAsBracedComponents)
{
    test::RecordingStream stream;
    stream << Vector(1, 2, 3) << Point(-0.5f, 0, 1e6f);
    // The text is still one unfinished line, and the flush hands it over to be recorded.
    stream.flush();
    ASSERT_EQ(stream.lines.size(), 1u);
    // Components print with six decimals and no exponent, so 1e6 appears in full, and nothing
    // separates two tuples.
    EXPECT_EQ(stream.lines[0], "{1.000000, 2.000000, 3.000000}{-0.500000, 0.000000, 1000000.000000}");
}

/*
 * Checks a unit vector type that also remembers the length it was made from. The constructor flag
 * decides the path: false normalizes the input and records its length, true keeps the components
 * as given and records 1, reporting an input whose length is too far from 1. An input too short to
 * normalize becomes the zero direction, whose effect on negation, perpendiculars, angles and
 * rotation is checked in turn.
 */
#include "kvr_direction.h"
#include "kvr_mathtest.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kvr;
using kvr::test::components;
using kvr::test::isNear;

TEST(Direction, TooShortAVectorGivesTheZeroDirection)
{
    // The zero direction still holds the components (1, 0, 0), so they cannot tell it from the
    // real x axis; isZero() can.
    const Direction made[] = {Direction(), Direction(0, 0, 0, false), Direction(1e-8f, 0, 0, false)};
    for (const Direction& d : made) {
        EXPECT_TRUE(d.isZero());
        EXPECT_EQ(d.getOriginalLength(), 0.0f);
        EXPECT_EQ(components(d), Vector(1, 0, 0));
    }
    // The bound is a squared length of 2^-46, inclusive on the side that normalizes.
    const float shortest = std::ldexp(1.0f, -23);
    EXPECT_FALSE(Direction(0, shortest, 0, false).isZero());
    EXPECT_TRUE(Direction(0, std::nextafter(shortest, 0.0f), 0, false).isZero());
}

TEST(Direction, KeepsTheLengthItWasMadeFrom)
{
    const Direction d(3, 0, 4, false);
    EXPECT_TRUE(isNear(components(d), Vector(0.6f, 0, 0.8f), 1e-7f));
    EXPECT_EQ(d.getOriginalLength(), 5.0f);
    // 1e-6 lies above the shortest usable length, 2^-23 or about 1.2e-7, so it is normalized like
    // a longer vector.
    const Direction tiny(1e-6f, 0, 0, false);
    EXPECT_EQ(components(tiny), Vector(1, 0, 0));
    EXPECT_FLOAT_EQ(tiny.getOriginalLength(), 1e-6f);

    Direction copy;
    copy = d;
    EXPECT_EQ(copy.getOriginalLength(), 5.0f);
    const float array[] = {0, -2, 0};
    EXPECT_EQ(Direction(array, false).getOriginalLength(), 2.0f);
    EXPECT_EQ(Direction(Point(0, 0, 7), false).getZ(), 1.0f);
}

TEST(Direction, ComponentsDeclaredNormalizedAreTakenAsTheyStand)
{
    // 1.005 is within 0.01 of unit length and passes silently, but is not corrected. The 2 below
    // is reported and kept just the same.
    const Direction nearlyUnit(1.005f, 0, 0, true);
    EXPECT_EQ(nearlyUnit.getX(), 1.005f);
    EXPECT_EQ(nearlyUnit.getOriginalLength(), 1.0f);

    test::ExpectedErrors expected("Input is not normalized!");
    const Direction tooLong(2, 0, 0, true);
    EXPECT_EQ(expected.seen().size(), 1u);
    EXPECT_EQ(components(tooLong), Vector(2, 0, 0));
    EXPECT_EQ(tooLong.getOriginalLength(), 1.0f);
}

TEST(Direction, UnitLengthCheckAgreesWithTheSquareRootRule)
{
    // The check works on squared lengths; near both bounds it must say what |sqrt(L) - 1| < 0.01 says.
    test::ExpectedErrors expected("Input is not normalized!");
    // Starting 300 floats below each bound and taking 600 steps up crosses it, so accepted and
    // rejected lengths are both tried at the finest spacing.
    for (const float bound : {0.99f, 1.01f}) {
        float x = bound;
        for (int i = 0; i < 300; ++i)
            x = std::nextafter(x, 0.0f);
        for (int i = 0; i < 600; ++i, x = std::nextafter(x, 2.0f)) {
            const float lengthSquared = x * x;
            const bool unit = std::fabs(float(std::sqrt(double(lengthSquared))) - 1.0f) < 0.01f;
            // Comparing the count around each construction shows whether this very length was
            // reported, which one total at the end could not.
            const int before = test::assertionCount();
            Direction(0, x, 0, true);
            ASSERT_EQ(test::assertionCount() > before, !unit) << "length " << x;
        }
    }
    // Comparisons with NaN are false, so a check written as "report if too far from 1" would let
    // it through; it has to be "report unless near 1".
    const int before = test::assertionCount();
    Direction(std::nanf(""), 0, 0, true);
    EXPECT_EQ(test::assertionCount(), before + 1) << "a length that is not a number is not a unit length";
}

TEST(Direction, NegationIsNeverZero)
{
    // Negating the zero direction yields a real one along -x with length 1, so isZero() has to be
    // asked before negating.
    const Direction opposite = -Direction();
    EXPECT_FALSE(opposite.isZero());
    EXPECT_EQ(opposite.getOriginalLength(), 1.0f);
    EXPECT_EQ(components(opposite), Vector(-1, 0, 0));
}

TEST(Direction, PerpendicularDirections)
{
    // The last row is the zero direction: it gets the unit vector (1, 0, 0), so the result is
    // usable even then, though not perpendicular to the stored components.
    const struct {
        Direction d;
        Vector expected;
    } cases[] = {
        {{1, 0, 0, true}, {0, 1, 0}},
        {{0, 1, 0, true}, {0, 0, -1}},
        {{0, 0, 1, true}, {0, 1, 0}},
        {{0.6f, 0.8f, 0, true}, {0, 0, -1}},
        {{}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Direction perpendicular = c.d.getPerpendicular();
        EXPECT_FALSE(perpendicular.isZero());
        EXPECT_TRUE(isNear(components(perpendicular), c.expected, 1e-7f));
    }

    std::mt19937 random(17);
    std::uniform_real_distribution<float> component(-1, 1);
    for (int i = 0; i < 200; ++i) {
        const Direction d(component(random), component(random), component(random), false);
        const Direction perpendicular = d.getPerpendicular();
        EXPECT_NEAR(perpendicular.dot(d), 0.0f, 1e-6f);
        EXPECT_NEAR(Vector(perpendicular).getLength(), 1.0f, 1e-6f);
        // The recorded length is that of the vector before normalizing; keeping it well away from
        // 0 means the division does not magnify rounding errors.
        EXPECT_GE(perpendicular.getOriginalLength(), 0.59f);
    }
}

TEST(Direction, ProjectionsAndProducts)
{
    // The two projections split a vector into parts that add up to it: (0, 0, 3) + (1, 2, 0) = (1,
    // 2, 3). The cross product z by x giving y fixes the operand order and handedness.
    const Direction z(0, 0, 1, true);
    EXPECT_EQ(z.getProjection(Vector(1, 2, 3)), Vector(0, 0, 3));
    EXPECT_EQ(z.getPerpendicularProjection(Vector(1, 2, 3)), Vector(1, 2, 0));
    EXPECT_EQ(z.cross(Vector(1, 0, 0)), Vector(0, 1, 0));
    EXPECT_EQ(Point(1, 1, 1) + z * 2.0f, Point(1, 1, 3));
    EXPECT_EQ(z.scale(4).getZ(), 4.0f) << "scales the unit vector, not the original length";
}

TEST(Direction, Angles)
{
    const Direction x(1, 0, 0, true);
    EXPECT_FLOAT_EQ(x.getAngleTo(Vector(0, 5, 0)), kPi / 2);
    EXPECT_EQ(x.getAngleTo(Vector(0, 0, 0)), 0.0f);
    // Against a Vector, a zero direction gives angle 0, although its components (1, 0, 0) would
    // give a right angle. Against another Direction, as in the next check, the components count
    // and the angle is pi.
    EXPECT_EQ(Direction().getAngleTo(Vector(0, 1, 0)), 0.0f);
    EXPECT_FLOAT_EQ(Direction().getAngleTo(Direction(-1, 0, 0, true)), kPi);
    // Rounding can leave the dot product of two unit vectors just above 1.
    EXPECT_EQ(Direction(1.0000001f, 0, 0, true).getAngleTo(x), 0.0f);
}

TEST(Direction, Rotation)
{
    // The argument is a rotation vector, axis times angle, so a quarter turn about z takes x to y.
    // The original length 2 is not carried over, and a zero direction stays zero.
    const Direction turned = Direction(2, 0, 0, false).rotate(Vector(0, 0, kPi / 2));
    EXPECT_TRUE(isNear(components(turned), Vector(0, 1, 0), 1e-6f));
    EXPECT_EQ(turned.getOriginalLength(), 1.0f);
    EXPECT_TRUE(Direction().rotate(Vector(1, 2, 3)).isZero());
}

TEST(Direction, IndexOutsideIsReported)
{
    // Index 1 is valid and reports nothing, so the single report belongs to index 5, which also
    // returns 0.
    test::ExpectedErrors expected("Invalid tuple component 5");
    EXPECT_EQ(Direction(0, 1, 0, true).get(1), 1.0f);
    EXPECT_EQ(Direction(0, 1, 0, true).get(5), 0.0f);
    EXPECT_EQ(expected.seen().size(), 1u);
}

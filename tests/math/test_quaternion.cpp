/*
 * Tests quaternions stored as (w, x, y, z) against hand-worked values and against independent
 * Rodrigues rotations. Rotation vectors, whose direction is the axis and whose length is the angle
 * in radians, are turned into quaternions, applied to vectors or converted to matrices, and then
 * recovered. Since q and -q describe the same turn, several cases align the signs before
 * comparing. Random axes come from fixed seeds.
 */
#include "kvr_mathtest.h"
#include "kvr_quaternion.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kvr;
using kvr::test::isNear;
using kvr::test::rotatedByRodrigues;
using kvr::test::rotationByRodrigues;

namespace {

::testing::AssertionResult isNear(const Quaternion& a, const Quaternion& b, float tolerance)
{
    // Compares component by component, so q and -q count as different here, and a NaN component
    // fails.
    if (std::fabs(a.getW() - b.getW()) <= tolerance && std::fabs(a.getX() - b.getX()) <= tolerance
        && std::fabs(a.getY() - b.getY()) <= tolerance && std::fabs(a.getZ() - b.getZ()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.getW() << ", " << a.getX() << ", " << a.getY() << ", " << a.getZ()
                                         << ") vs (" << b.getW() << ", " << b.getX() << ", " << b.getY() << ", "
                                         << b.getZ() << ")";
}

Quaternion fromRotationVector(const Vector& r)
{
    Quaternion q;
    q.setFromRotationVector(r);
    return q;
}

// Three independent normal variates favour no direction, so the normalized vector is spread evenly
// over the sphere; uniform components would crowd towards the corners of a cube.
Vector randomAxis(std::mt19937& random)
{
    std::normal_distribution<float> gauss;
    return Vector(gauss(random), gauss(random), gauss(random)).normalize();
}

} // namespace

TEST(Quaternion, DefaultIsZeroAndNotARotation)
{
    // The default has w = 0, so it sends each vector to zero. The identity has to be asked for
    // with w = 1.
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Quaternion().transform(Vector(1, 2, 3)), Vector(0, 0, 0));
    const Quaternion identity(1, 0, 0, 0);
    EXPECT_EQ(identity.transform(Vector(1, 2, 3)), Vector(1, 2, 3));
    EXPECT_EQ(identity.getRotationVector(), Vector(0, 0, 0));
    // w = -1 is a whole turn, the same orientation as the identity, so its rotation vector is zero
    // as well.
    EXPECT_EQ(Quaternion(-1, 0, 0, 0).getRotationVector(), Vector(0, 0, 0));
    EXPECT_EQ(fromRotationVector(Vector()), identity);
}

TEST(Quaternion, HamiltonProduct)
{
    const Quaternion i(0, 1, 0, 0), j(0, 0, 1, 0);
    EXPECT_EQ(i * j, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(j * i, Quaternion(0, 0, 0, -1));

    // In q *= q the operand is also the destination, so a component overwritten too early would
    // spoil the later ones.
    Quaternion q(0.5f, -1, 2, 0.25f);
    const Quaternion expected = q * q;
    EXPECT_EQ(q *= q, expected);
    EXPECT_EQ(q, expected);
    const Quaternion p(1, 2, 3, 4);
    // The product with the conjugate leaves the squared length in w: 1 + 4 + 9 + 16 = 30.
    EXPECT_EQ(p * p.getConjugate(), Quaternion(30, 0, 0, 0));
    EXPECT_EQ(p.negate() + p, Quaternion());
}

TEST(Quaternion, QuarterTurnAboutZ)
{
    const Quaternion q = fromRotationVector(Vector(0, 0, kPi / 2));
    // A quaternion holds half the angle, so a turn of pi/2 shows up as the cosine and sine of
    // pi/4.
    EXPECT_TRUE(isNear(q, Quaternion(std::cos(kPi / 4), 0, 0, std::sin(kPi / 4)), 1e-7f));
    EXPECT_TRUE(isNear(q.transform(Vector(1, 0, 0)), Vector(0, 1, 0), 1e-6f));
    EXPECT_TRUE(isNear(q.getRotationVector(), Vector(0, 0, kPi / 2), 1e-6f));
    EXPECT_TRUE(isNear(q.getMatrix(), Matrix().rotate(Vector(0, 0, kPi / 2)), 1e-7f));
}

TEST(Quaternion, AgreesWithMatricesAndRodrigues)
{
    std::mt19937 random(41);
    std::uniform_real_distribution<float> angle(0, 2 * kPi);
    for (int i = 0; i < 100; ++i) {
        const Vector r = randomAxis(random) * angle(random);
        const Quaternion q = fromRotationVector(r);
        const Vector v(0.3f, -2, 1);
        EXPECT_TRUE(isNear(q.transform(v), rotatedByRodrigues(v, r), 1e-5f));
        EXPECT_TRUE(isNear(q.getMatrix(), rotationByRodrigues(r), 2e-6f));
        // From the matrix back: q or -q, the same turn.
        const Quaternion back(q.getMatrix());
        // A matrix cannot tell q from -q, so the result is flipped when its w has the opposite
        // sign to that of q.
        const Quaternion sameSign = back.getW() * q.getW() < 0 ? back.negate() : back;
        EXPECT_TRUE(isNear(sameSign, q, 2e-6f));
        // The product of quaternions turns by the right operand first.
        const Vector s = randomAxis(random) * angle(random);
        EXPECT_TRUE(
            isNear((fromRotationVector(s) * q).transform(v), rotatedByRodrigues(rotatedByRodrigues(v, r), s), 2e-5f));
    }
}

TEST(Quaternion, TurnsFromTheSmallestToNearlyHalfRoundTrip)
{
    std::mt19937 random(43);
    // The angle grows by 5 percent a step, which covers tiny turns as densely as large ones. It
    // stops short of pi, where a matrix no longer tells the axis from its opposite.
    for (double angle = 1e-5; angle < kPi - 0.01; angle *= 1.05) {
        const Vector r = randomAxis(random) * float(angle);
        // The tolerance is a thousandth of the angle. A fixed one would let the smallest turns,
        // near 1e-5, collapse to zero unnoticed.
        const float tolerance = 1e-3f * r.getLength();
        const Quaternion q = fromRotationVector(r);
        EXPECT_LE((q.getRotationVector() - r).getLength(), tolerance) << "angle " << angle;
        // Past two thirds of a half turn the matrix may give -q, whose vector turns the long way round.
        const Quaternion fromMatrix(rotationByRodrigues(r));
        const Quaternion shortWay = fromMatrix.getW() < 0 ? fromMatrix.negate() : fromMatrix;
        EXPECT_LE((shortWay.getRotationVector() - r).getLength(), tolerance) << "angle " << angle;
        EXPECT_LE((q.getMatrix().getRotationVector() - r).getLength(), tolerance) << "angle " << angle;
    }
}

TEST(Quaternion, RotationVectorsBeyondAHalfTurn)
{
    // Beyond a half turn the quaternion keeps its own axis...
    const Vector axis = Vector(1, 2, -2).normalize();
    // At 4 radians w is cos(2), about -0.42, and the vector must still come back with length 4,
    // not as the shorter turn of 2 * pi - 4 the other way.
    EXPECT_TRUE(isNear(fromRotationVector(axis * 4.0f).getRotationVector(), axis * 4.0f, 2e-6f));
    // ...but nearly a whole turn comes back as the small turn the other way.
    const Vector nearlyWhole = fromRotationVector(axis * (2 * kPi - 0.001f)).getRotationVector();
    EXPECT_TRUE(isNear(nearlyWhole, axis * -0.001f, 2e-6f));
    // w a rounding above 1 is still the identity, with no square root of a negative number.
    EXPECT_EQ(Quaternion(1.0000001f, 0, 0, 0).getRotationVector(), Vector(0, 0, 0));
    // For a small turn the vector part is half the rotation vector, so 5e-5 comes back as 1e-4.
    EXPECT_TRUE(isNear(Quaternion(1.0000001f, 5e-5f, 0, 0).getRotationVector(), Vector(1e-4f, 0, 0), 1e-9f));
}

TEST(Quaternion, Normalize)
{
    EXPECT_EQ(Quaternion(0, 0, 0, 2).normalize(), Quaternion(0, 0, 0, 1));
    // A zero quaternion has no direction to scale and stays zero.
    EXPECT_EQ(Quaternion().normalize(), Quaternion());
    EXPECT_TRUE(isNear(Quaternion(1, 1, 1, 1).normalize(), Quaternion(0.5f, 0.5f, 0.5f, 0.5f), 1e-7f));
}

TEST(Quaternion, SlerpFollowsTheShorterArc)
{
    const Quaternion identity(1, 0, 0, 0);
    const Quaternion quarter = fromRotationVector(Vector(0, 0, kPi / 2));
    // Halfway along a quarter turn is a turn of pi/4, which the quaternion holds as the half angle
    // pi/8.
    EXPECT_TRUE(isNear(identity.slerp(quarter, 0.5f), Quaternion(std::cos(kPi / 8), 0, 0, std::sin(kPi / 8)), 1e-6f));
    EXPECT_TRUE(isNear(identity.slerp(quarter, 0), identity, 1e-6f));
    EXPECT_TRUE(isNear(identity.slerp(quarter, 1), quarter, 1e-6f));
    // b in the other half-space: the path ends at -b.
    EXPECT_TRUE(isNear(identity.slerp(quarter.negate(), 1), quarter, 1e-6f));
    // A quarter of the way along pi/2 is pi/8, the same as for the unnegated end. Following the
    // longer arc would give another orientation.
    EXPECT_TRUE(isNear(identity.slerp(quarter.negate(), 0.25f), fromRotationVector(Vector(0, 0, kPi / 8)), 1e-6f));
    // Equal ends have no arc between them: the result is that orientation for every t.
    EXPECT_TRUE(isNear(quarter.slerp(quarter, 0.3f), quarter, 1e-6f));
}

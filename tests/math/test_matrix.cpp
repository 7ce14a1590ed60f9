/*
 * Checks Matrix construction, arithmetic, inversion, rotation vectors and orthonormal bases, and
 * at the end the prime lookup in Util. Two hand-written quarter turns fix the conventions:
 * products apply the left operand first, and rotation vectors turn counterclockwise about their
 * direction. Random rotations are then compared with a separately computed Rodrigues rotation, so
 * that an error shared by rotate and getRotationVector cannot cancel out in a round trip. Exact
 * comparison is used where small integers or untouched values allow it, and a tolerance elsewhere.
 */
#include "kvr_mathtest.h"
#include "kvr_matrix.h"
#include "kvr_testsupport.h"
#include "kvr_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kvr;
using kvr::test::isNear;
using kvr::test::rotatedByRodrigues;
using kvr::test::rotationByRodrigues;

namespace {

// The nine values are rows, so the images of the axes are read down the columns: the first turn
// takes x to (0, 1, 0), the second takes y to (0, 0, 1).
const Matrix kQuarterTurnZ(0, -1, 0, 1, 0, 0, 0, 0, 1);
const Matrix kQuarterTurnX(1, 0, 0, 0, 0, -1, 0, 1, 0);

// Independent normal components favour no direction, so after normalizing the axes are spread
// evenly over the sphere. Uniform components would crowd towards the corners of a cube.
Vector randomAxis(std::mt19937& random)
{
    std::normal_distribution<float> gauss;
    return Vector(gauss(random), gauss(random), gauss(random)).normalize();
}

} // namespace

TEST(Matrix, ConstructionAndElements)
{
    EXPECT_EQ(Matrix(), Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1));
    EXPECT_EQ(Matrix::identity(), Matrix());
    // Three vectors are columns, while nine numbers or a 3 by 3 array are rows, which is why the
    // transpose reads 1 to 9 in order.
    const Matrix m(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));
    EXPECT_EQ(m.getColumnVector(1), Vector(4, 5, 6));
    EXPECT_EQ(m.get(0, 2), 7.0f);
    EXPECT_EQ(m.transpose(), Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9));
    const float rows[3][3] = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
    EXPECT_EQ(Matrix(rows), m);

    // Each of the three bad indices gives one report. The read returns a zero vector and the two
    // writes leave the matrix unchanged.
    test::ExpectedErrors expected("Invalid matrix index");
    EXPECT_EQ(m.getColumnVector(3), Vector());
    Matrix changed = m;
    changed.set(-1, 0, 5);
    changed.setColumnVector(7, Vector(1, 1, 1));
    EXPECT_EQ(changed, m);
    EXPECT_EQ(expected.seen().size(), 3u);
}

TEST(Matrix, ProductAppliesTheLeftOperandFirst)
{
    // First a quarter turn about z takes x to y, then one about x takes y to z.
    EXPECT_TRUE(isNear((kQuarterTurnZ * kQuarterTurnX).transform(Vector(1, 0, 0)), Vector(0, 0, 1), 0));
    // In the other order the turn about x leaves x alone, and the turn about z then takes it to y.
    EXPECT_TRUE(isNear((kQuarterTurnX * kQuarterTurnZ).transform(Vector(1, 0, 0)), Vector(0, 1, 0), 0));

    std::mt19937 random(5);
    std::uniform_real_distribution<float> element(-2, 2);
    for (int i = 0; i < 50; ++i) {
        // The loop sets all nine elements, with k / 3 as row and k % 3 as column, before either
        // matrix is read.
        Matrix a(false), b(false);
        for (int k = 0; k < 9; ++k) {
            a.set(k / 3, k % 3, element(random));
            b.set(k / 3, k % 3, element(random));
        }
        const Vector v(element(random), element(random), element(random));
        EXPECT_TRUE(isNear((a * b).transform(v), b.transform(a.transform(v)), 1e-5f));
        EXPECT_TRUE(isNear(a.transformTransposed(v), a.transpose().transform(v), 1e-6f));
    }
}

TEST(Matrix, ArithmeticAndDeterminant)
{
    const Matrix m(2, 0, 1, 1, 3, 0, 0, 1, 4);
    EXPECT_EQ(m.getDeterminant(), 25.0f); // 2 (12 - 0) - 0 + 1 (1 - 0)
    EXPECT_EQ(Matrix().getDeterminant(), 1.0f);
    EXPECT_EQ(Matrix().scale(2).getDeterminant(), 8.0f);
    EXPECT_EQ(m + (-m), Matrix(0, 0, 0, 0, 0, 0, 0, 0, 0));
    // The entries are small integers, which floats add without rounding, so m cancels exactly and
    // the identity remains. The inverse divides by 25 and needs a tolerance.
    Matrix sum = m;
    sum += Matrix();
    sum -= m;
    EXPECT_EQ(sum, Matrix());
    EXPECT_TRUE(isNear(m * m.invert(), Matrix(), 1e-6f));
    EXPECT_TRUE(isNear(m.invert() * m, Matrix(), 1e-6f));
}

TEST(Matrix, SingularMatrixInvertsToTheIdentity)
{
    EXPECT_EQ(Matrix(1, 2, 3, 1, 2, 3, 0, 1, 5).invert(), Matrix());
    EXPECT_EQ(Matrix(0, 0, 0, 0, 0, 0, 0, 0, 0).invert(), Matrix());
}

TEST(Matrix, RotationsAgreeWithRodrigues)
{
    std::mt19937 random(11);
    // Up to one and a half turns either way, so angles beyond a full circle must wrap correctly.
    std::uniform_real_distribution<float> angle(-3 * kPi, 3 * kPi);
    for (int i = 0; i < 100; ++i) {
        const Vector r = randomAxis(random) * angle(random);
        const Matrix rotation = Matrix().rotate(r);
        EXPECT_TRUE(isNear(rotation, rotationByRodrigues(r), 2e-6f));
        EXPECT_TRUE(rotation.isOrthonormalized());
        EXPECT_TRUE(isNear(rotation.invert(), rotation.transpose(), 2e-6f));
        // Turning about parent axes: the new rotation comes after the old one.
        const Vector s = randomAxis(random) * angle(random);
        const Vector v(1, -2, 0.5f);
        EXPECT_TRUE(isNear(rotation.rotate(s).transform(v), rotatedByRodrigues(rotatedByRodrigues(v, r), s), 1e-5f));
    }
    EXPECT_TRUE(isNear(Matrix().rotate(Vector(0, 0, kPi / 2)), kQuarterTurnZ, 1e-7f));
    EXPECT_EQ(kQuarterTurnX.rotate(Vector()), kQuarterTurnX);
}

TEST(Matrix, RotationVectorsOfKnownTurns)
{
    EXPECT_EQ(Matrix().getRotationVector(), Vector(0, 0, 0));
    EXPECT_TRUE(isNear(kQuarterTurnZ.getRotationVector(), Vector(0, 0, kPi / 2), 1e-6f));
    // A half turn comes back about the negative axis; so does an exact one.
    EXPECT_TRUE(isNear(Matrix(-1, 0, 0, 0, 1, 0, 0, 0, -1).getRotationVector(), Vector(0, -kPi, 0), 1e-6f));
    EXPECT_TRUE(isNear(Matrix().rotate(Vector(0, kPi, 0)).getRotationVector(), Vector(0, -kPi, 0), 1e-6f));

    // The antisymmetric part of a rotation matrix shrinks with the sine of the angle, and at 179.9
    // degrees that is about 0.0017. An axis read from it alone would lose digits, so these angles
    // test the reading near a half turn. Further on, a turn of 4 rad returns as 4 - 2π, about
    // -2.28.
    const Vector axis = Vector(0.9f, 0.3f, -0.2f).normalize();
    for (const float degrees : {170.0f, 179.0f, 179.9f}) {
        const Vector r = axis * (degrees * kPi / 180);
        EXPECT_TRUE(isNear(rotationByRodrigues(r).getRotationVector(), r, 2e-5f)) << degrees << " degrees";
    }
    // A turn by more than a half turn comes back as the shorter turn the other way.
    EXPECT_TRUE(isNear(Matrix().rotate(axis * 4.0f).getRotationVector(), axis * (4.0f - 2 * kPi), 2e-6f));
}

TEST(Matrix, TurnsFromTheSmallestToNearlyHalfRoundTrip)
{
    // Slow spins are read back from orientations every step: a turn of 1e-5 rad must survive
    // as well as one of nearly pi.
    std::mt19937 random(3);
    // Steps grow by 5 percent to cover every magnitude evenly. At 1e-5 the cosine differs from 1
    // by 5e-11, which a float cannot hold, so an angle taken from the trace alone would come out
    // as zero.
    for (double angle = 1e-5; angle < kPi - 0.01; angle *= 1.05) {
        const Vector r = randomAxis(random) * float(angle);
        const Vector back = Matrix().rotate(r).getRotationVector();
        // The bound is relative: for a turn of 1e-5 the error may be at most 1e-8. A fixed
        // tolerance would let small turns vanish unnoticed.
        EXPECT_LE((back - r).getLength(), 1e-3f * r.getLength()) << "angle " << angle;
        const Vector fromOracle = rotationByRodrigues(r).getRotationVector();
        EXPECT_LE((fromOracle - r).getLength(), 1e-3f * r.getLength()) << "angle " << angle;
    }
}

TEST(Matrix, RotationVectorToAnotherOrientation)
{
    std::mt19937 random(8);
    for (int i = 0; i < 50; ++i) {
        // Turns of 2 and 1 rad leave at most 3 rad between a and b. That is below a half turn, so
        // the shortest rotation vector is unique.
        const Matrix a = Matrix().rotate(randomAxis(random) * 2.0f);
        const Matrix b = Matrix().rotate(randomAxis(random) * 1.0f);
        // The turn found carries a onto b when applied after a.
        EXPECT_TRUE(isNear(a.rotate(a.getRotationVectorTo(b)), b, 1e-5f));
        EXPECT_TRUE(isNear(Matrix().getRotationVectorTo(b), b.getRotationVector(), 1e-6f));
        EXPECT_TRUE(isNear(b.getRotationVectorTo(b), Vector(), 1e-6f));
    }
}

TEST(Matrix, OrthonormalBasesAroundAVector)
{
    EXPECT_EQ(Matrix::createONBase(Vector(0, 0, 0)), Matrix());
    EXPECT_EQ(Matrix::createONBase(Vector(2, 0, 0)), Matrix());
    EXPECT_TRUE(
        isNear(Matrix::createONBase(Vector(0, 0, 3)), Matrix(Vector(0, 0, 1), Vector(0, 1, 0), Vector(-1, 0, 0)), 0));
    // The third column is the cross product of the first two: (0.6, 0.8, 0) x (0, 0, -1) = (-0.8,
    // 0.6, 0). Only the first column is dictated by the input; the others pin the choice made
    // around it.
    EXPECT_TRUE(isNear(Matrix::createONBase(Vector(0.6f, 0.8f, 0)),
        Matrix(Vector(0.6f, 0.8f, 0), Vector(0, 0, -1), Vector(-0.8f, 0.6f, 0)), 1e-7f));

    std::mt19937 random(2);
    for (int i = 0; i < 100; ++i) {
        const Vector v = randomAxis(random) * 3.0f;
        const Matrix base = Matrix::createONBase(v);
        EXPECT_TRUE(isNear(base.getColumnVector(0), v.normalize(), 1e-7f));
        EXPECT_TRUE(base.isOrthonormalized());
        EXPECT_NEAR(base.getDeterminant(), 1.0f, 1e-6f) << "right-handed";
    }
}

TEST(Matrix, OrthonormalityTest)
{
    EXPECT_TRUE(Matrix().rotate(Vector(0.3f, -1, 2)).isOrthonormalized());
    EXPECT_FALSE(Matrix().scale(2).isOrthonormalized());
    // All columns have length 1 here, so only the dot product of 0.5 between the first two can
    // cause the rejection.
    const float c = 0.5f, s = std::sqrt(0.75f); // unit columns 60 degrees apart
    EXPECT_FALSE(Matrix(Vector(1, 0, 0), Vector(c, s, 0), Vector(0, 0, 1)).isOrthonormalized());
    // The test is lenient: a column 1.005 long and a dot product of 0.01 still pass, so a true
    // result does not mean exact to rounding.
    EXPECT_TRUE(Matrix(Vector(1.005f, 0, 0), Vector(0, 1, 0.01f), Vector(0, 0, 1)).isOrthonormalized());
}

TEST(Util, LargerPrimes)
{
    // The answer is strictly larger than the argument, so 53 gives 97, and it is not the next
    // prime, since 59 is skipped. For 4000000000 the argument itself comes back, so a caller
    // cannot count on growth at that size.
    EXPECT_EQ(Util::getLargerPrime(0), 53u);
    EXPECT_EQ(Util::getLargerPrime(53), 97u);
    EXPECT_EQ(Util::getLargerPrime(1000), 1543u);
    EXPECT_EQ(Util::getLargerPrime(1610612740u), 1610612741u);
    EXPECT_EQ(Util::getLargerPrime(4000000000u), 4000000000u);
}

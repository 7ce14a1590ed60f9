/*
 * Checks how an inertia tensor is classified, carried into a turned frame and inverted, without an
 * engine or solver. Expected values are worked out by hand or come from a round trip through the
 * tensor and its inverse. The type recorded at construction matters throughout: uniform, diagonal,
 * general and zero tensors are each put through the products, and the result's type is checked as
 * well as its numbers where it must survive.
 */
#include "kvr_testsupport.h"
#include "rigidbody/kvr_inertiatensor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvr;

namespace {

// Absolute, for each component. The largest component expected here is 3, where neighbouring
// floats lie about 2.4e-7 apart, so this leaves some forty roundings of room.
constexpr float kTolerance = 1e-5f;

void expectNear(const Vector& actual, const Vector& expected)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), kTolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), kTolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), kTolerance);
}

/// A frame turned about an axis that is not a coordinate axis, so that every entry mixes.
Frame tiltedFrame() { return Frame(Matrix::createRotation(Vector(0.3f, -0.7f, 0.5f)), Point(4, 5, 6)); }

} // namespace

TEST(InertiaTensor, TypeFollowsFromTheEntries)
{
    struct Case {
        InertiaTensor tensor;
        InertiaTensor::InertiaType type;
    };
    // One argument gives UNIFORM even for 0, while no argument or three zero moments give ZERO.
    // Equal moments with a single nonzero product, of either sign, are already GENERAL. A matrix
    // is classified by its entries unless a type is passed, which then wins over them.
    const Case cases[] = {
        {InertiaTensor(2, 2, 2), InertiaTensor::UNIFORM},
        {InertiaTensor(1, 2, 3), InertiaTensor::DIAGONAL},
        {InertiaTensor(1, 1, 1, 0.5f, 0, 0), InertiaTensor::GENERAL},
        {InertiaTensor(1, 1, 1, 0, 0, -0.25f), InertiaTensor::GENERAL},
        {InertiaTensor(0, 0, 0), InertiaTensor::ZERO},
        {InertiaTensor(), InertiaTensor::ZERO},
        {InertiaTensor(0.0f), InertiaTensor::UNIFORM},
        {InertiaTensor(Matrix(3, 0, 0, 0, 3, 0, 0, 0, 3)), InertiaTensor::UNIFORM},
        {InertiaTensor(Matrix(3, 0, 0, 0, 3, 0, 0, 0, 3), InertiaTensor::GENERAL), InertiaTensor::GENERAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tensor.getType(), c.type);
}

TEST(InertiaTensor, OnlyATensorThatClaimsToTurnWithoutInertiaIsEmpty)
{
    // isZero is not the same question as type ZERO: the uniform tensor of 0 answers true, the
    // default tensor of type ZERO answers false. Negative moments count as empty, and so do
    // moments of 1e-8, but one moment of 0.001 is enough not to be.
    EXPECT_TRUE(InertiaTensor(0.0f).isZero());
    EXPECT_TRUE(InertiaTensor(-1.0f).isZero());
    EXPECT_TRUE(InertiaTensor(1e-8f, 0, 1e-9f).isZero());
    EXPECT_FALSE(InertiaTensor().isZero());
    EXPECT_FALSE(InertiaTensor(0, 0, 0.001f).isZero());
}

TEST(InertiaTensor, DiagonalTensorTurnedAQuarterAboutZSwapsItsXAndYMoments)
{
    const Frame quarter(Matrix::createRotation(Vector(0, 0, kPi / 2)));
    const InertiaTensor world = InertiaTensor(1, 2, 3).getWorldTensor(quarter);
    // World x is the body's y axis reversed after the quarter turn, so it meets the moment 2: (1,
    // 0, 0) becomes (0, -1, 0) in the body, (0, -2, 0) after the product and (2, 0, 0) back in the
    // world.
    expectNear(world.transform(Vector(1, 0, 0)), Vector(2, 0, 0));
    expectNear(world.transform(Vector(0, 1, 0)), Vector(0, 1, 0));
    expectNear(world.transform(Vector(0, 0, 1)), Vector(0, 0, 3));
    // The frame form agrees with carrying the tensor first.
    expectNear(InertiaTensor(1, 2, 3).transform(Vector(1, 1, 1), quarter), Vector(2, 1, 3));
}

TEST(InertiaTensor, InverseUndoesTheTensorInAnyFrame)
{
    const Frame frame = tiltedFrame();
    const Vector v(0.5f, -1.5f, 2.0f);
    const InertiaTensor tensors[]
        = {InertiaTensor(2.5f), InertiaTensor(1, 2, 3), InertiaTensor(2, 3, 4, 0.5f, -0.25f, 0.125f)};
    for (const InertiaTensor& tensor : tensors) {
        expectNear(tensor.transformInverted(tensor.transform(v, frame), frame), v);
        expectNear(tensor.getWorldTensorInverted(frame).transform(tensor.getWorldTensor(frame).transform(v)), v);
    }
}

TEST(InertiaTensor, UniformTensorInvertsByOneDivisionInEveryFrame)
{
    const InertiaTensor tensor(4.0f);
    expectNear(tensor.transformInverted(Vector(1, 2, -8), tiltedFrame()), Vector(0.25f, 0.5f, -2));
    // The type must survive the inversion.
    EXPECT_EQ(tensor.getWorldTensorInverted(tiltedFrame()).getType(), InertiaTensor::UNIFORM);
}

TEST(InertiaTensor, DiagonalInverseInTheIdentityFrameHasTheReciprocalMoments)
{
    const InertiaTensor inverse = InertiaTensor(2, 4, 8).getWorldTensorInverted(Frame());
    // The type stays GENERAL although the entries are diagonal.
    EXPECT_EQ(inverse.getType(), InertiaTensor::GENERAL);
    const Matrix m = inverse.getMatrix();
    EXPECT_FLOAT_EQ(m.get(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(m.get(1, 1), 0.25f);
    EXPECT_FLOAT_EQ(m.get(2, 2), 0.125f);
    EXPECT_EQ(m.get(0, 1), 0.0f);
}

TEST(InertiaTensor, AnAxisWithoutInertiaInvertsToNoTurnNotToInfinity)
{
    // The zero tensor and a zero moment both mean "does not turn about that axis".
    const Frame frame = tiltedFrame();
    expectNear(InertiaTensor().transformInverted(Vector(1, 2, 3), frame), Vector());
    expectNear(InertiaTensor(0.0f).transformInverted(Vector(1, 2, 3), frame), Vector());
    expectNear(InertiaTensor(0, 2, 4).transformInverted(Vector(1, 1, 1), Frame()), Vector(0, 0.5f, 0.25f));
    // A singular general tensor has no inverse either.
    const Vector turned = InertiaTensor(1, 1, 0, 1, 0, 0).transformInverted(Vector(1, 2, 3), frame);
    // The x and y block is all ones, so its determinant is 1 * 1 - 1 * 1 = 0 and the whole result
    // is zero, not just its z part.
    expectNear(turned, Vector());
    for (const InertiaTensor& tensor : {InertiaTensor(0, 2, 4), InertiaTensor(0.0f)}) {
        const Matrix m = tensor.getWorldTensorInverted(frame).getMatrix();
        for (int i = 0; i < 9; ++i)
            EXPECT_TRUE(std::isfinite(m.getData()[i]));
    }
}

TEST(InertiaTensor, ZeroTensorMakesEveryProductZero)
{
    const InertiaTensor zero;
    expectNear(zero.transform(Vector(1, 2, 3)), Vector());
    expectNear(zero.transform(Vector(1, 2, 3), tiltedFrame()), Vector());
    EXPECT_EQ(zero.getWorldTensor(tiltedFrame()).getType(), InertiaTensor::ZERO);
    EXPECT_EQ(zero.getWorldTensorInverted(tiltedFrame()).getType(), InertiaTensor::ZERO);
}

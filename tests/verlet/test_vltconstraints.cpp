/*
 * Checks Verlet constraints by themselves, with no engine or solver: a test puts particles in an
 * object, builds constraints on it and reads back what they measured. Rest values are taken in the
 * constructor, so the particles must be in place before it runs. Measured lengths and angles are
 * compared with the known geometry, and the angle setters with the range they fold into.
 */
#include "kvr_testsupport.h"
#include "verlet/kvr_vltangularconstraint.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltobject.h"
#include "verlet/kvr_vltsimpleangularconstraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kvr;

namespace {

constexpr float kTwoPi = 2.0f * kPi;
// A copy, since the class's own constant is imported from the library on Windows.
constexpr unsigned int kNoParticle = VLTConstraint::kNoParticle;

/// The message of each error line, without the "[file:line]" in front of it and the line end.
std::vector<std::string> messages(const test::ExpectedErrors& errors)
{
    std::vector<std::string> texts;
    for (const std::string& line : errors.seen()) {
        // With no ']' in the line, find returns npos and adding 1 wraps it to 0, so the whole text
        // is kept. For "[a.cpp:7]bad\n" start is 9 and the last character kept is at 11, giving a
        // length of 11 + 1 - 9 = 3.
        const std::size_t start = line.find(']') + 1;
        texts.push_back(line.substr(start, line.find_last_not_of('\n') + 1 - start));
    }
    return texts;
}

TEST(VerletLinearConstraint, RestLengthIsTheDistanceAtConstruction)
{
    VLTObject object;
    object.insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
    object.insertParticle(0.0f, 2.0f, 0.0f, 1.0f);
    VLTStiffLinearConstraint stiff(&object, 0, 1);
    VLTSoftLinearConstraint soft(&object, 0, 1, 0.5f);
    VLTMinMaxLinearConstraint range(&object, 0, 1, 1.0f, 3.0f, 0.1f);
    // Moving the particle after construction separates the stored values, which stay at 2, from
    // getLength, which must follow the positions to 5.
    object.setParticlePosition(1, Point(0.0f, 5.0f, 0.0f));

    EXPECT_FLOAT_EQ(stiff.getRestLength(), 2.0f);
    EXPECT_FLOAT_EQ(soft.getRestLength(), 2.0f);
    EXPECT_FLOAT_EQ(range.getPreviousLength(), 2.0f);
    EXPECT_FLOAT_EQ(stiff.getLength(), 5.0f);
    EXPECT_EQ(stiff.getType(), VLTConstraint::kStiff);
    EXPECT_EQ(soft.getType(), VLTConstraint::kSoft);
    EXPECT_EQ(range.getType(), VLTConstraint::kMinMax);
    EXPECT_TRUE(stiff.isActive());
}

// Axis from particle 0 at the origin to particle 3 on +z; wing 1 on +x.
struct Hinge {
    VLTObject object;
    explicit Hinge(float wingAngle)
    {
        object.insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
        object.insertParticle(2.0f, 0.0f, 0.5f, 1.0f);
        object.insertParticle(3.0f * std::cos(wingAngle), 3.0f * std::sin(wingAngle), -1.0f, 1.0f);
        object.insertParticle(0.0f, 0.0f, 4.0f, 1.0f);
    }
};

TEST(VerletAngularConstraint, MeasuresTheTurnFromWingOneToWingTwoAboutTheAxis)
{
    // Angles past pi show that the turn is signed by the axis: an arc cosine alone would report
    // 4.0 as 2 pi - 4.0 = 2.28.
    for (float angle : {0.3f, kPi / 2, 2.5f, 4.0f, 6.0f}) {
        Hinge hinge(angle);
        VLTStiffAngularConstraint constraint(&hinge.object, 0, 1, 2, 3);
        EXPECT_NEAR(constraint.getAngle(), angle, 1e-5f) << angle;
        EXPECT_NEAR(constraint.getRestAngle(), angle, 1e-5f) << angle;
    }
    // A quarter turn the negative way round.
    Hinge hinge(-kPi / 2);
    EXPECT_NEAR(VLTStiffAngularConstraint(&hinge.object, 0, 1, 2, 3).getAngle(), 3 * kPi / 2, 1e-5f);
}

TEST(VerletAngularConstraint, AnglesAreKeptWithinOneTurn)
{
    Hinge hinge(1.0f);
    VLTStiffAngularConstraint stiff(&hinge.object, 0, 1, 2, 3);
    stiff.setRestAngle(-0.5f);
    EXPECT_NEAR(stiff.getRestAngle(), kTwoPi - 0.5f, 1e-6f);
    stiff.setRestAngle(7.0f);
    EXPECT_NEAR(stiff.getRestAngle(), 7.0f - kTwoPi, 1e-6f);
    // Adding 2 pi to -1e-8 rounds to 2 pi itself in single precision, so a plain wrap would leave
    // the half-open range [0, 2 pi).
    const float below = VLTAngularConstraint::validateAngle(-1e-8f);
    EXPECT_TRUE(below >= 0.0f && below < kTwoPi);
}

TEST(VerletAngularConstraint, RangeWhoseMinimumPassesTheMaximumRunsThroughZero)
{
    Hinge hinge(0.2f);
    // The minimum 5.5 is above the maximum 0.5, so it is stored a turn lower, as 5.5 - 6.283 =
    // -0.783, which keeps the minimum below the maximum.
    VLTMinMaxAngularConstraint range(&hinge.object, 0, 1, 2, 3, 5.5f, 0.5f, 0.1f);
    EXPECT_FLOAT_EQ(range.getMaxAngle(), 0.5f);
    EXPECT_NEAR(range.getMinAngle(), 5.5f - kTwoPi, 1e-6f);
    EXPECT_NEAR(range.getPreviousAngle(), 0.2f, 1e-5f);

    range.setMinAngle(0.1f);
    EXPECT_FLOAT_EQ(range.getMinAngle(), 0.1f);
    range.setMaxAngle(-0.2f);
    EXPECT_NEAR(range.getMaxAngle(), kTwoPi - 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(range.getMinAngle(), 0.1f);
}

TEST(VerletAngularConstraint, ABadSlotIsReported)
{
    Hinge hinge(1.0f);
    VLTStiffAngularConstraint constraint(&hinge.object, 0, 1, 2, 3);
    EXPECT_EQ(constraint.getParticle(3), 3u);
    test::ExpectedErrors expected("index out of bounds");
    EXPECT_EQ(constraint.getParticle(4), kNoParticle);
    EXPECT_EQ(messages(expected), std::vector<std::string> {"index out of bounds"});
}

TEST(VerletSimpleAngularConstraint, MeasuresTheAngleAtTheVertexAndFoldsAnglesIntoAHalfTurn)
{
    VLTObject object;
    object.insertParticle(1.0f, 1.0f, 1.0f, 1.0f);
    object.insertParticle(3.0f, 1.0f, 1.0f, 1.0f);
    // Offset (-0.5, 0.866) from the vertex, a unit arm at 120 degrees to the one on +x; that other
    // arm is 2 long, so unequal lengths must cancel out.
    object.insertParticle(1.0f - 0.5f, 1.0f + 0.5f * std::sqrt(3.0f), 1.0f, 1.0f);
    VLTStiffSimpleAngularConstraint stiff(&object, 0, 1, 2);
    EXPECT_NEAR(stiff.getAngle(), 2 * kPi / 3, 1e-5f);
    EXPECT_NEAR(stiff.getRestAngle(), 2 * kPi / 3, 1e-5f);

    // An angle at a vertex has no direction of turn, so 4.0 and 2 pi - 4.0 = 2.283 are the same
    // opening, and -0.5 below becomes 0.5.
    stiff.setRestAngle(4.0f);
    EXPECT_NEAR(stiff.getRestAngle(), kTwoPi - 4.0f, 1e-6f);
    VLTMinMaxSimpleAngularConstraint range(&object, 0, 1, 2, -0.5f, 3.0f, 0.1f);
    EXPECT_NEAR(range.getMinAngle(), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(range.getMaxAngle(), 3.0f);

    test::ExpectedErrors expected("index out of bounds");
    EXPECT_EQ(stiff.getParticle(3), kNoParticle);
    EXPECT_EQ(messages(expected), std::vector<std::string> {"index out of bounds"});
}

} // namespace

/*
 * Checks the iterative solver first one correction at a time and then over whole lists of objects.
 * The small fixtures build a rest pose, a constraint is made on it, a particle is moved, and the
 * returned error and the new positions are compared with hand-worked values. That order matters,
 * because a stiff constraint takes its rest length or angle from the particles as they stand when
 * it is made. The error is signed: the present length or angle minus the allowed one, and 0 where
 * nothing was corrected. Constraints are inserted into the object, which then owns them.
 */
#include "kvr_testsupport.h"
#include "verlet/kvr_vltangularconstraint.h"
#include "verlet/kvr_vltiterativesolver.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltobject.h"
#include "verlet/kvr_vltsimpleangularconstraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kvr;

namespace {

// As a mass it makes a particle immovable: its inverse is 0, so it takes no share of a correction.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

void expectPoint(const Point& actual, const Point& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), tolerance);
}

// Two particles on the x axis, made a rod of length 1 and then pulled to `length`.
struct Rod {
    VLTObject object;
    VLTIterativeSolver solver;
    // The particles start 1 apart. Make a stiff constraint before calling stretchTo, or it takes
    // the stretched length as its rest length and finds no error.
    Rod(float mass0, float mass1)
    {
        object.insertParticle(0.0f, 0.0f, 0.0f, mass0);
        object.insertParticle(1.0f, 0.0f, 0.0f, mass1);
    }
    void stretchTo(float length) { object.setParticlePosition(1, Point(length, 0.0f, 0.0f)); }
    // Hands the constraint to the object, which deletes it, then applies a single correction and
    // returns the error found before it. Call it once for each constraint.
    float correct(VLTLinearConstraint* constraint)
    {
        object.insertLinearConstraint(constraint);
        return solver.satisfyLinearConstraint(constraint, 0.01f);
    }
    float x(unsigned int i) const { return object.getParticlePosition(i).getX(); }
};

TEST(VerletLinearCorrection, AStretchedRodIsSharedOutByMass)
{
    Rod equal(1.0f, 1.0f);
    auto* rod = new VLTStiffLinearConstraint(&equal.object, 0, 1);
    equal.stretchTo(1.2f);
    // The rod is 1.2 - 1.0 = 0.2 too long. Equal masses take 0.1 each, so the ends go to 0.1 and
    // 1.1.
    EXPECT_NEAR(equal.correct(rod), 0.2f, 1e-6f);
    EXPECT_NEAR(equal.x(0), 0.1f, 1e-6f);
    EXPECT_NEAR(equal.x(1), 1.1f, 1e-6f);

    Rod heavy(1000.0f, 1.0f);
    auto* heavyRod = new VLTStiffLinearConstraint(&heavy.object, 0, 1);
    heavy.stretchTo(1.2f);
    heavy.correct(heavyRod);
    // Shares go by inverse mass: the heavy end takes 1/1001 of the 0.2, and the light end the
    // other 1000/1001.
    EXPECT_NEAR(heavy.x(0), 0.2f / 1001.0f, 1e-6f);
    EXPECT_NEAR(heavy.x(1), 1.0f + 0.2f / 1001.0f, 1e-6f);
}

TEST(VerletLinearCorrection, AnInfiniteMassStaysWhereItIs)
{
    Rod pinned(kInfinity, 1.0f);
    auto* rod = new VLTStiffLinearConstraint(&pinned.object, 0, 1);
    pinned.stretchTo(1.5f);
    EXPECT_NEAR(pinned.correct(rod), 0.5f, 1e-6f);
    // Compared exactly, since a share of 0 must not move the pin even by rounding; the light end
    // covers the whole 0.5.
    EXPECT_EQ(pinned.x(0), 0.0f);
    EXPECT_NEAR(pinned.x(1), 1.0f, 1e-6f);
}

TEST(VerletLinearCorrection, AnUndefinedSplitOrACoincidentPairMovesNothing)
{
    struct Case {
        float mass0, mass1, length;
    };
    // Two infinite or two zero masses give no ratio to split the error by (inf / inf or 0 / 0),
    // and a length of 0 gives no direction to move along. The exact comparisons below would also
    // fail on a NaN.
    for (const Case& c : {Case {kInfinity, kInfinity, 1.5f}, Case {0.0f, 0.0f, 1.5f}, Case {1.0f, 1.0f, 0.0f}}) {
        Rod rod(c.mass0, c.mass1);
        auto* constraint = new VLTStiffLinearConstraint(&rod.object, 0, 1);
        rod.stretchTo(c.length);
        EXPECT_EQ(rod.correct(constraint), 0.0f);
        EXPECT_EQ(rod.x(0), 0.0f);
        EXPECT_EQ(rod.x(1), c.length);
    }
}

TEST(VerletLinearCorrection, MinMaxHoldsItsEndsAndDampsInside)
{
    // Past the maximum: pulled back to it.
    Rod longRod(1.0f, 1.0f);
    auto* range = new VLTMinMaxLinearConstraint(&longRod.object, 0, 1, 0.5f, 1.2f, 0.1f);
    longRod.stretchTo(1.6f);
    // 1.6 - 1.2 = 0.4: the error is measured to the nearer end of the range, not to the length of
    // 1 at which the constraint was made.
    EXPECT_NEAR(longRod.correct(range), 0.4f, 1e-6f);
    EXPECT_NEAR(longRod.x(1) - longRod.x(0), 1.2f, 1e-6f);
    // The length after the correction is kept, not the 1.6 before it, so that later damping does
    // not count the correction as motion.
    EXPECT_FLOAT_EQ(range->getPreviousLength(), 1.2f);

    // Short of the minimum: pushed out to it.
    Rod shortRod(1.0f, 1.0f);
    auto* shortRange = new VLTMinMaxLinearConstraint(&shortRod.object, 0, 1, 0.5f, 1.2f, 0.1f);
    shortRod.stretchTo(0.3f);
    // 0.3 - 0.5 = -0.2; a negative error means too short.
    EXPECT_NEAR(shortRod.correct(shortRange), -0.2f, 1e-6f);
    EXPECT_NEAR(shortRod.x(1) - shortRod.x(0), 0.5f, 1e-6f);

    // Inside: each end takes back half of the length vector times the change times the damping.
    Rod inside(1.0f, 1.0f);
    // The previous length starts at 1.0, the length at which the constraint is made, so moving to
    // 1.1 counts as a change of 0.1.
    auto* damped = new VLTMinMaxLinearConstraint(&inside.object, 0, 1, 0.5f, 1.2f, 0.5f);
    inside.stretchTo(1.1f);
    // 0.1 * 0.5 = 0.05 of the length, or 0.055. Each end moves 0.0275, to 0.0275 and 1.0725.
    const float fraction = (1.1f - 1.0f) * 0.5f;
    EXPECT_NEAR(inside.correct(damped), fraction * 1.1f, 1e-6f);
    EXPECT_NEAR(inside.x(0), 1.1f * fraction * 0.5f, 1e-6f);
    EXPECT_NEAR(inside.x(1), 1.1f - 1.1f * fraction * 0.5f, 1e-6f);
    // Inside the range the measured 1.1 is kept, although the damping has brought the ends to
    // 1.045 apart.
    EXPECT_FLOAT_EQ(damped->getPreviousLength(), 1.1f);
}

TEST(VerletCorrections, SoftConstraintsAreLeftAlone)
{
    VLTObject object;
    for (const Point& p : {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)})
        object.insertParticle(p, 1.0f);
    auto* link = new VLTSoftLinearConstraint(&object, 0, 1, 0.5f);
    auto* hinge = new VLTSoftAngularConstraint(&object, 0, 1, 2, 3, 0.5f);
    object.insertLinearConstraint(link);
    object.insertAngularConstraint(hinge);
    // Both constraints are now clearly violated: the link is 2 long instead of 1, and the wing
    // stands at 135 degrees instead of 90. A result of 0 therefore means skipped, not satisfied.
    object.setParticlePosition(1, Point(2, 0, 0));
    object.setParticlePosition(2, Point(-1, 1, 0));

    VLTIterativeSolver solver;
    EXPECT_EQ(solver.satisfyLinearConstraint(link, 0.01f), 0.0f);
    EXPECT_EQ(solver.satisfyAngularConstraint(hinge, 0.01f), 0.0f);
    EXPECT_EQ(object.getParticlePosition(1), Point(2, 0, 0));
    EXPECT_EQ(object.getParticlePosition(2), Point(-1, 1, 0));
}

// A vertex at the origin with arms of length 1 along +x and `angle` from it in the xy plane.
struct Elbow {
    VLTObject object;
    VLTIterativeSolver solver;
    // Particle 0 is the vertex, 1 and 2 are the arm ends. The vertex has a finite mass, so a
    // correction may move it too.
    explicit Elbow(float angle, float mass1 = 1.0f, float mass2 = 1.0f)
    {
        object.insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
        object.insertParticle(1.0f, 0.0f, 0.0f, mass1);
        object.insertParticle(std::cos(angle), std::sin(angle), 0.0f, mass2);
    }
    // Measured from wherever the vertex now is. The arc cosine gives 0 to pi without a sign, so
    // the poses used here stay below pi.
    float armAngle() const
    {
        const Vector a = object.getParticlePosition(1) - object.getParticlePosition(0);
        const Vector b = object.getParticlePosition(2) - object.getParticlePosition(0);
        return std::acos(a.dot(b) / (a.getLength() * b.getLength()));
    }
};

TEST(VerletSimpleAngularCorrection, ClosesTheAngleAndKeepsTheCentreOfMass)
{
    Elbow elbow(1.0f);
    auto* stiff = new VLTStiffSimpleAngularConstraint(&elbow.object, 0, 1, 2);
    elbow.object.insertSimpleAngularConstraint(stiff);
    elbow.object.setParticlePosition(2, Point(std::cos(1.4f), std::sin(1.4f), 0.0f));
    const unsigned int all[3] = {0, 1, 2};
    // Taken after the arm is moved and before the correction: it is the correction that must keep
    // the centre, not the move.
    const Point centre = VLTIterativeSolver::getCM(&elbow.object, all, 3);

    // The rest angle is 1.0 and the arm was opened to 1.4, so the error is 0.4 and one correction
    // removes it.
    EXPECT_NEAR(elbow.solver.satisfySimpleAngularConstraint(stiff, 0.01f), 0.4f, 1e-5f);
    EXPECT_NEAR(elbow.armAngle(), 1.0f, 1e-5f);
    expectPoint(VLTIterativeSolver::getCM(&elbow.object, all, 3), centre);
}

TEST(VerletSimpleAngularCorrection, ALargeErrorTurnsTheArmsByOnePointFive)
{
    Elbow elbow(0.1f);
    auto* stiff = new VLTStiffSimpleAngularConstraint(&elbow.object, 0, 1, 2);
    elbow.object.insertSimpleAngularConstraint(stiff);
    elbow.object.setParticlePosition(2, Point(std::cos(3.1f), std::sin(3.1f), 0.0f));
    // The full error is 3.1 - 0.1 = 3.0. Only 1.5 of it is returned and applied, which leaves the
    // arms 1.6 apart; the rest would need further passes.
    EXPECT_NEAR(elbow.solver.satisfySimpleAngularConstraint(stiff, 0.01f), 1.5f, 1e-6f);
    EXPECT_NEAR(elbow.armAngle(), 3.1f - 1.5f, 1e-4f);
}

TEST(VerletSimpleAngularCorrection, MinMaxHoldsTheRangeAndAHeavyArmStays)
{
    Elbow elbow(1.0f, kInfinity, 1.0f);
    auto* range = new VLTMinMaxSimpleAngularConstraint(&elbow.object, 0, 1, 2, 0.5f, 1.5f, 0.0f);
    elbow.object.insertSimpleAngularConstraint(range);
    elbow.object.setParticlePosition(2, Point(std::cos(2.0f), std::sin(2.0f), 0.0f));
    // 2.0 lies 0.5 past the maximum of 1.5. Arm 1 cannot move, yet the angle must still come back
    // to 1.5.
    EXPECT_NEAR(elbow.solver.satisfySimpleAngularConstraint(range, 0.01f), 0.5f, 1e-5f);
    EXPECT_NEAR(elbow.armAngle(), 1.5f, 1e-5f);
    EXPECT_EQ(elbow.object.getParticlePosition(1), Point(1, 0, 0));
    // As with lengths, the corrected angle is kept rather than the 2.0 before it.
    EXPECT_FLOAT_EQ(range->getPreviousAngle(), 1.5f);
}

// The axis from the origin along +z; wing 1 on +x, wing 2 `angle` from it, both at reach 1.
struct Door {
    VLTObject object;
    VLTIterativeSolver solver;
    // Particle 0 and particle 3 span the axis, 1 and 2 are the wings. The wings sit at different
    // heights, 0.3 and -0.2, so an angle that took in the component along the axis would come out
    // wrong.
    explicit Door(float angle, float mass1 = 1.0f)
    {
        object.insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
        object.insertParticle(1.0f, 0.0f, 0.3f, mass1);
        object.insertParticle(std::cos(angle), std::sin(angle), -0.2f, 1.0f);
        object.insertParticle(0.0f, 0.0f, 1.0f, kInfinity);
    }
    // Keeps the reach of 1 and the height, so that the angle alone changes.
    void swingTo(float angle) { object.setParticlePosition(2, Point(std::cos(angle), std::sin(angle), -0.2f)); }
    // Leaves out z, so it holds only while the axis stays along z. The difference of two arc
    // tangents can be negative; adding 2 pi brings it into 0 to 2 pi, for example -0.5 becomes
    // 5.78.
    float wingAngle() const
    {
        const Point a = object.getParticlePosition(1) - object.getParticlePosition(0);
        const Point b = object.getParticlePosition(2) - object.getParticlePosition(0);
        const float turn = std::atan2(b.getY(), b.getX()) - std::atan2(a.getY(), a.getX());
        return turn < 0.0f ? turn + 2 * kPi : turn;
    }
};

TEST(VerletAngularCorrection, TurnsTheWingsBackAboutTheAxis)
{
    Door door(1.0f);
    auto* stiff = new VLTStiffAngularConstraint(&door.object, 0, 1, 2, 3);
    door.object.insertAngularConstraint(stiff);
    door.swingTo(1.2f);
    EXPECT_NEAR(door.solver.satisfyAngularConstraint(stiff, 0.01f), 0.2f, 1e-5f);
    // Each wing turns by the arc tangent of its share to third order: all but 1e-4 of the error.
    EXPECT_NEAR(door.wingAngle(), 1.0f, 1e-3f);
    // A tolerance of 0 asks for equality: the axis end has an infinite mass and must not move.
    EXPECT_NEAR(door.object.getParticlePosition(3).getZ(), 1.0f, 0.0f);

    // The short way round: 0.1 and 6.2 are 0.18 apart.
    Door across(0.1f);
    auto* wrapped = new VLTStiffAngularConstraint(&across.object, 0, 1, 2, 3);
    across.object.insertAngularConstraint(wrapped);
    across.swingTo(6.2f);
    // 6.2 is the same direction as -0.083, so the error is -0.183. Taken the long way it would be
    // 6.1, with the wrong sign, and the wings would be turned apart.
    EXPECT_NEAR(across.solver.satisfyAngularConstraint(wrapped, 0.01f), 6.2f - 2 * kPi - 0.1f, 1e-5f);
}

TEST(VerletAngularCorrection, ALargeErrorIsLimitedToOnePointFive)
{
    Door door(0.1f);
    auto* stiff = new VLTStiffAngularConstraint(&door.object, 0, 1, 2, 3);
    door.object.insertAngularConstraint(stiff);
    door.swingTo(3.1f);
    // 3.1 - 0.1 = 3.0 is still below pi, so the short way round is positive, and the limit cuts it
    // to 1.5, or 0.75 for each of the equal wings.
    EXPECT_NEAR(door.solver.satisfyAngularConstraint(stiff, 0.01f), 1.5f, 1e-6f);
    // tan(0.75) to third order is 0.89: each wing turns by 0.728 rather than 0.75.
    EXPECT_NEAR(door.wingAngle(), 3.1f - 2 * std::atan(0.75f + 0.75f * 0.75f * 0.75f / 3), 1e-4f);
}

TEST(VerletAngularCorrection, MinMaxRangesMeasureTheirErrorTheShortWayRound)
{
    // A min greater than the max means a range through 0: 5.5 to 0.5 runs from -0.78 to 0.5. An
    // angle of 0.8 is then 0.3 above it, and 5.0 is 0.5 below it.
    struct Case {
        float min, max, angle, error;
    };
    // A range wholly past the angle's side of 0, ranges through 0, and one inside its range.
    const Case cases[] = {
        {5.0f, 6.2f, 0.1f, 0.1f + 2 * kPi - 6.2f},
        {5.5f, 0.5f, 0.8f, 0.3f},
        {5.5f, 0.5f, 5.0f, -0.5f},
        {1.0f, 2.0f, 0.5f, -0.5f},
    };
    // The door already stands outside its range when the constraint is made. The damping is 0, so
    // the previous angle plays no part and the error is the distance to the range alone.
    for (const Case& c : cases) {
        Door door(c.angle);
        auto* range = new VLTMinMaxAngularConstraint(&door.object, 0, 1, 2, 3, c.min, c.max, 0.0f);
        door.object.insertAngularConstraint(range);
        EXPECT_NEAR(door.solver.satisfyAngularConstraint(range, 0.01f), c.error, 1e-5f)
            << c.min << " " << c.max << " " << c.angle;
    }
}

TEST(VerletAngularCorrection, AnAngleInARangeThroughZeroGetsNoKickFromItsFirstPreviousAngle)
{
    // Made at 6.0 in the range [5.5 - 2 pi, 0.5]: it has not moved, so there is nothing to damp.
    Door door(6.0f);
    // In this range the angle 6.0 is counted as -0.28. The previous angle has to be counted the
    // same way: 6.0 against -0.28 would look like a turn of 2 pi, and a damping of 0.5 would act
    // on it.
    auto* range = new VLTMinMaxAngularConstraint(&door.object, 0, 1, 2, 3, 5.5f, 0.5f, 0.5f);
    door.object.insertAngularConstraint(range);
    EXPECT_NEAR(door.solver.satisfyAngularConstraint(range, 0.01f), 0.0f, 1e-5f);
    EXPECT_NEAR(door.wingAngle(), 6.0f, 1e-5f);
}

TEST(VerletAngularCorrection, AnImmovableWingLeavesTheTurnToTheOther)
{
    Door door(1.0f, kInfinity);
    auto* stiff = new VLTStiffAngularConstraint(&door.object, 0, 1, 2, 3);
    door.object.insertAngularConstraint(stiff);
    door.swingTo(1.1f);
    door.solver.satisfyAngularConstraint(stiff, 0.01f);
    EXPECT_EQ(door.object.getParticlePosition(1), Point(1.0f, 0.0f, 0.3f));
    // Wing 2 takes the whole 0.1. At so small an angle the third-order arc tangent loses next to
    // nothing, so the tolerance is tighter than for the turn of 0.2 above.
    EXPECT_NEAR(door.wingAngle(), 1.0f, 1e-4f);
}

TEST(VerletCorrections, ABadParticleIndexIsReportedAndTouchesNothing)
{
    VLTObject object;
    object.insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
    object.insertParticle(1.0f, 0.0f, 0.0f, 1.0f);
    object.insertParticle(0.0f, 1.0f, 0.0f, 1.0f);
    VLTIterativeSolver solver;
    // Declared outside the block below, since the constraints must outlive the scope that expects
    // the errors of their construction.
    VLTLinearConstraint* link = nullptr;
    VLTSimpleAngularConstraint* elbow = nullptr;
    VLTAngularConstraint* hinge = nullptr;
    {
        // Construction measures the rest length or angle and so already meets the bad index. Its
        // message differs from the solver's and is expected separately.
        test::ExpectedErrors construction("out of bounds");
        // The bad index takes a different role in each: an end of the link, the vertex of the
        // elbow, the far end of the hinge's axis.
        link = new VLTStiffLinearConstraint(&object, 0, 7);
        elbow = new VLTStiffSimpleAngularConstraint(&object, 5, 1, 2);
        hinge = new VLTStiffAngularConstraint(&object, 0, 1, 2, 9);
    }
    object.insertLinearConstraint(link);
    object.insertSimpleAngularConstraint(elbow);
    object.insertAngularConstraint(hinge);

    test::ExpectedErrors expected("Verlet constraint names particle");
    EXPECT_EQ(solver.satisfyLinearConstraint(link, 0.01f), 0.0f);
    EXPECT_EQ(solver.satisfySimpleAngularConstraint(elbow, 0.01f), 0.0f);
    EXPECT_EQ(solver.satisfyAngularConstraint(hinge, 0.01f), 0.0f);
    // The valid particles that the bad constraints also name must stay put: an index has to be
    // checked before anything is moved.
    EXPECT_EQ(object.getParticlePosition(0), Point(0, 0, 0));
    EXPECT_EQ(object.getParticlePosition(1), Point(1, 0, 0));
    EXPECT_EQ(object.getParticlePosition(2), Point(0, 1, 0));
    // Three corrections, three messages: each call reports its bad index once.
    EXPECT_EQ(expected.seen().size(), 3u);
}

TEST(VerletIterativeSolver, StopsEarlyOnlyWhileEveryCorrectionOfTheCallWasSmall)
{
    // The first object holds already; the second is far off and cannot be fixed in 6 passes.
    VLTObject calm;
    calm.insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
    calm.insertParticle(1.0f, 0.0f, 0.0f, 1.0f);
    calm.insertLinearConstraint(new VLTStiffLinearConstraint(&calm, 0, 1));
    VLTObject chain;
    for (int i = 0; i < 4; ++i)
        chain.insertParticle(static_cast<float>(i), 0.0f, 0.0f, 1.0f);
    for (unsigned int i = 0; i < 3; ++i)
        chain.insertLinearConstraint(new VLTStiffLinearConstraint(&chain, i, i + 1));
    // The last link is now 9 - 2 = 7 long against a rest length of 1. Neighbouring links share a
    // particle, so shortening one stretches the next and the error spreads along the chain only
    // over several passes.
    chain.setParticlePosition(3, Point(9.0f, 0.0f, 0.0f));

    VLTIterativeSolver solver;
    solver.setMaximumIterations(3);
    Array<VLTObject*> objects;
    objects.add(&calm);
    solver.solve(&objects);
    // The count goes up by two for each allowed iteration: a calm list ends after the first, with
    // 2, while a maximum of 3 lets the unsettled list below reach 6.
    EXPECT_EQ(solver.getNumberOfIterations(), 2u);
    EXPECT_EQ(solver.getLinearError(), 0.0f);
    // -1 is reported when the objects hold no angular constraint, which keeps that case apart from
    // an error of 0.
    EXPECT_EQ(solver.getAngularError(), -1.0f);

    objects.add(&chain);
    // The calm object comes again after the chain, so a solver that judged by the last object
    // alone would stop too early.
    objects.add(&calm);
    solver.solve(&objects);
    EXPECT_EQ(solver.getNumberOfIterations(), 6u);
    // The largest error met during the call, 7 - 1 = 6, not what is left after the last pass.
    EXPECT_NEAR(solver.getLinearError(), 6.0f, 1e-5f);
}

TEST(VerletIterativeSolver, SkipsInactiveConstraintsUnlessTheObjectTreatsAllAsActive)
{
    VLTObject object;
    object.insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
    object.insertParticle(1.0f, 0.0f, 0.0f, 1.0f);
    auto* link = new VLTStiffLinearConstraint(&object, 0, 1);
    object.insertLinearConstraint(link);
    link->setActive(false);
    object.setParticlePosition(1, Point(2.0f, 0.0f, 0.0f));
    Array<VLTObject*> objects;
    objects.add(&object);

    VLTIterativeSolver solver;
    // The link is 1 too long but inactive, so this solve must leave it as it is.
    solver.solveProgressive(&objects);
    EXPECT_EQ(object.getParticlePosition(1), Point(2, 0, 0));
    // The switch on the object overrides the link's own flag. A single link needs just one
    // correction, so one pass restores the length of 1.
    object.setAllConstraintsAsActive(true);
    solver.solveProgressive(&objects);
    EXPECT_NEAR(object.getParticlePosition(1).getX() - object.getParticlePosition(0).getX(), 1.0f, 1e-6f);
    EXPECT_EQ(solver.getNumberOfIterations(), 1u);
}

TEST(VerletIterativeSolver, RotatesAPointRightHandedAboutALine)
{
    // The line passes through (1, 1) along +z. The point lies 1 from it along +x, and a
    // right-handed quarter turn takes that to +y, giving (1, 2); the height of 5 along the line
    // does not change.
    const Point turned = VLTIterativeSolver::rotatePoint(Point(2, 1, 5), Vector(0, 0, 1), Point(1, 1, 0), kPi / 2);
    expectPoint(turned, Point(1, 2, 5));
}

} // namespace

// What each joint asks of the solver, read from its rows in a world that solves nothing: the
// errors are the geometry of the bodies, the rows' directions say what is held and what is free.

#include "joint_world.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbangularjointlimit.h"
#include "rigidbody/kvr_rbangularmotor.h"
#include "rigidbody/kvr_rbangularspringdamper.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbfixedjoint.h"
#include "rigidbody/kvr_rbfixedorientationjoint.h"
#include "rigidbody/kvr_rbhingejoint.h"
#include "rigidbody/kvr_rblinearjointlimit.h"
#include "rigidbody/kvr_rblinearmotor.h"
#include "rigidbody/kvr_rbprismaticjoint.h"
#include "rigidbody/kvr_rbslidingjoint.h"
#include "rigidbody/kvr_rbspringdamper.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvr;
using test::JointWorld;
using test::kStep;
using test::turnedFrame;

namespace {

// Tolerance for values computed directly from the poses, where only rounding should differ. Checks
// on quantities divided by the step or multiplied by a large stiffness pass a wider one of their
// own.
constexpr float kTight = 1e-5f;

// Compares component by component, so a failure shows which coordinate is off. The checks are
// non-fatal, and the remaining components and the rest of the test still run.
void expectNear(const Tuple& actual, const Tuple& expected, float tolerance = kTight)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), tolerance);
}

/// The rows a joint reports now.
Array<RBConstraint*> rowsOf(RBJoint* joint)
{
    // Starts empty, so the size read by the callers counts this joint's rows alone. The entries
    // point at the joint's own row objects, which is why tests can compare them with what the
    // joint's getters return.
    Array<RBConstraint*> rows;
    joint->collectConstraints(&rows);
    return rows;
}

} // namespace

// The two bodies are turned by unrelated amounts, so rows that followed either body's frame would
// not come out along the world axes expected below.
TEST(JointRows, BallJointMeetsHalfwayAlongTheWorldAxes)
{
    JointWorld world;
    RigidBody* a = world.body(turnedFrame(Vector(0.3f, -0.2f, 0.9f), Point(0, 2, 0)));
    RigidBody* b = world.body(turnedFrame(Vector(-1.1f, 0.4f, 0.1f), Point(0, 0, 0)));
    auto* joint = world.add(new RBBallJoint(a, b, Point(0, 1, 0), false));
    world.step();
    for (unsigned int i = 0; i < RBBallJoint::kRowCount; ++i)
        EXPECT_NEAR(joint->getConstraint(i)->getConstraintError(), 0.0f, kTight);

    // Body 2 carries its anchor 0.2 along x and -0.4 along z away.
    b->translate(0.2f, 0.0f, -0.4f);
    // The rows take their values during a step. After moving a body, a step has to run before they
    // are read, or they would still describe the old pose.
    world.step();
    const Vector expected[] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
    // The anchors are now at (0, 1, 0) and (0.2, 1, -0.4). Each row holds half the gap, signed
    // from body 1's anchor towards body 2's, and the point is their midpoint (0.1, 1, -0.2).
    const float halfSeparation[] = {0.1f, 0.0f, -0.2f};
    for (unsigned int i = 0; i < RBBallJoint::kRowCount; ++i) {
        const RBPointConstraint* row = joint->getConstraint(i);
        expectNear(row->getAxis1(), expected[i]);
        expectNear(row->getAxis2(), expected[i]);
        EXPECT_NEAR(row->getConstraintError(), halfSeparation[i], kTight);
        expectNear(row->getPoint(), Point(0.1f, 1.0f, -0.2f));
        EXPECT_EQ(row->getBody1(), a);
        EXPECT_EQ(row->getBody2(), b);
    }
    // The y row has no error but is still handed over: a ball joint holds all three directions at
    // all times.
    EXPECT_EQ(world.module->getSolvedConstraints().getSize(), 3u);
}

TEST(JointRows, HingeMeasuresTiltAboutThePerpendicularsAndIgnoresTurningAboutItsAxis)
{
    JointWorld world;
    RigidBody* a = world.fixedBody();
    RigidBody* b = world.body(Frame(Point(0, -1, 0)));
    // About z the perpendiculars are +y (z x x) and then z x y = -x.
    auto* hinge = world.add(new RBHingeJoint(a, b, Point(0, 0, 0), Direction(0, 0, 1, true), false));

    // Small, but large enough to tell an angle from its sine: sin(0.05) is about 0.04998, which
    // misses 0.05 by 2e-5 and would fail the tolerance of 1e-5.
    const float tilt = 0.05f;
    // The pivot is the hinge's anchor, so the tilt does not pull the anchors apart. The row
    // reports the whole tilt of 0.05, not half of it as the point rows of a ball joint do.
    b->rotate(Vector(0, tilt, 0), Point(0, 0, 0));
    world.step();
    expectNear(hinge->getAngularConstraint(0)->getAxis1(), Vector(0, 1, 0));
    expectNear(hinge->getAngularConstraint(1)->getAxis1(), Vector(-1, 0, 0));
    EXPECT_NEAR(hinge->getAngularConstraint(0)->getConstraintError(), tilt, kTight);
    EXPECT_NEAR(hinge->getAngularConstraint(1)->getConstraintError(), 0.0f, kTight);

    // Turning about the hinge axis itself, however far, is free.
    b->rotate(Vector(0, -tilt, 0), Point(0, 0, 0));
    // The tilt is undone first, leaving a pure turn about z. At 2.5 rad it is well past a quarter
    // turn, so an error that grew with the turn could not pass for rounding.
    b->rotate(Vector(0, 0, 2.5f), Point(0, 0, 0));
    world.step();
    for (unsigned int i = 0; i < RBHingeJoint::kAngularRowCount; ++i)
        EXPECT_NEAR(hinge->getAngularConstraint(i)->getConstraintError(), 0.0f, kTight);
    // The body's centre has swung round the pivot, but its anchor sits on the pivot and has not
    // moved.
    for (unsigned int i = 0; i < RBHingeJoint::kPointRowCount; ++i)
        EXPECT_NEAR(hinge->getPointConstraint(i)->getConstraintError(), 0.0f, kTight);
}

TEST(JointRows, HingePerpendicularTakesMinusZForAxesNearX)
{
    JointWorld world;
    RigidBody* a = world.fixedBody();
    RigidBody* b = world.body();
    // This axis is not of unit length, so the expectation below normalises it in the same way
    // before taking the cross product.
    auto* hinge = world.add(new RBHingeJoint(a, b, Point(), Direction(0.9f, 0.1f, 0.0f, false), false));
    world.step();
    const Vector axis = Direction(0.9f, 0.1f, 0.0f, false);
    // The unit axis is about (0.994, 0.110, 0), and its cross product with -z is (-0.110, 0.994,
    // 0). Crossing with x, as for the z hinge above, would leave a vector only 0.11 long here and
    // none at all for an axis exactly along x. Using +z would flip the sign.
    const Vector expected = Direction(axis.cross(Vector(0, 0, -1)), false);
    expectNear(hinge->getAngularConstraint(0)->getAxis1(), expected);
}

TEST(JointRows, FixedJointStartsWithoutErrorAndMeasuresTheTurnOfBody2)
{
    JointWorld world;
    RigidBody* a = world.body(turnedFrame(Vector(0.4f, 0.1f, -0.3f), Point(1, 0, 0)));
    RigidBody* b = world.body(turnedFrame(Vector(-0.2f, 0.7f, 0.5f), Point(-1, 0, 0)));
    auto* joint = world.add(new RBFixedJoint(a, b, Point(0, 0, 0), false));
    // The bodies start with different orientations, yet the errors are zero: the joint holds the
    // relative orientation they had when it was made, not equal frames.
    world.step();
    for (unsigned int i = 0; i < RBFixedJoint::kRowCount; ++i) {
        EXPECT_NEAR(joint->getAngularConstraint(i)->getConstraintError(), 0.0f, kTight);
        EXPECT_NEAR(joint->getPointConstraint(i)->getConstraintError(), 0.0f, kTight);
    }
    // Body 2 turned by r about its anchor: body 1 must follow by r.
    const Vector turn(0.03f, -0.02f, 0.05f);
    // Turning about the joint's anchor keeps the anchors together, so the point rows must stay at
    // zero while each angular row shows the whole component of the turn along its world axis.
    b->rotate(turn, Point(0, 0, 0));
    world.step();
    for (unsigned int i = 0; i < RBFixedJoint::kRowCount; ++i) {
        EXPECT_NEAR(joint->getAngularConstraint(i)->getConstraintError(), turn.get(static_cast<int>(i)), 1e-4f);
        EXPECT_NEAR(joint->getPointConstraint(i)->getConstraintError(), 0.0f, kTight);
    }
    // Reported interleaved, angular row first.
    const Array<RBConstraint*> rows = rowsOf(joint);
    // Fatal, because the lines after it index into the array. The six are three angular and three
    // point rows.
    ASSERT_EQ(rows.getSize(), 6u);
    EXPECT_EQ(rows[0], joint->getAngularConstraint(0));
    EXPECT_EQ(rows[1], joint->getPointConstraint(0));
}

TEST(JointRows, FixedOrientationJointWithIdentityTurnsBody1ToBody2)
{
    JointWorld world;
    const Vector turn(0.0f, 0.0f, 0.3f);
    RigidBody* a = world.body(Frame(Point(5, 0, 0)));
    RigidBody* b = world.body(turnedFrame(turn));
    auto* joint = world.add(new RBFixedOrientationJoint(a, b, false));
    // With an identity relative frame the joint wants both bodies oriented alike. Body 2 is turned
    // 0.3 about z, so the errors are (0, 0, 0.3), positive in the sense body 1 has to turn.
    joint->setRelativeFrame(Frame());
    // Moving body 1 must leave no trace in the errors, since this joint holds orientation only.
    a->translate(3.0f, 1.0f, 0.0f);
    world.step();
    for (unsigned int i = 0; i < RBFixedOrientationJoint::kRowCount; ++i)
        EXPECT_NEAR(joint->getConstraint(i)->getConstraintError(), turn.get(static_cast<int>(i)), kTight);
}

TEST(JointRows, SlidingJointIgnoresSlidingAndHoldsBothAnchorLines)
{
    JointWorld world;
    RigidBody* a = world.fixedBody();
    // Body 2 starts turned and with its centre off the sliding axis, so the rows cannot rely on
    // its frame lining up with the axis.
    RigidBody* b = world.body(turnedFrame(Vector(0.0f, 1.2f, 0.0f), Point(0, 0, 0.5f)));
    auto* joint = world.add(new RBSlidingJoint(a, b, Point(0, 0, 0), Direction(1, 0, 0, true), false));
    // Along the axis: free. Across it (y by 0.3): half the offset on each line.
    b->translate(0.7f, 0.3f, 0.0f);
    world.step();
    const Array<RBConstraint*> rows = rowsOf(joint);
    // The first four are the point rows, two directions across the axis for each of two anchor
    // lines. The remaining two must see neither the slide nor the offset.
    ASSERT_EQ(rows.getSize(), 6u);
    for (unsigned int i = 0; i < 4; ++i) {
        // Every point row lies across the axis and sees half the 0.3 offset along its direction.
        const RBConstraint* row = rows[i];
        EXPECT_NEAR(row->getAxis1().getX(), 0.0f, kTight);
        // The dot product leaves the choice of perpendiculars open: a row along +y must report
        // 0.15, one along -y reports -0.15, and one along z reports 0.
        EXPECT_NEAR(row->getConstraintError(), row->getAxis1().dot(Vector(0, 0.15f, 0)), kTight);
    }
    EXPECT_NEAR(rows[4]->getConstraintError(), 0.0f, kTight);
    EXPECT_NEAR(rows[5]->getConstraintError(), 0.0f, kTight);
}

TEST(JointRows, PrismaticLinearRowsActAlongBody1sDirectionsWhateverBody2sRoll)
{
    for (const float roll : {0.0f, 0.5f * kPi, kPi}) {
        JointWorld world;
        RigidBody* a = world.fixedBody();
        // The roll is about the joint's axis and is present before the joint is made. Directions
        // carried by body 2 would be turned by it, and at pi they would point the opposite way to
        // body 1's.
        RigidBody* b = world.body(turnedFrame(Vector(roll, 0.0f, 0.0f), Point(1, 0, 0)));
        auto* joint = world.add(new RBPrismaticJoint(a, b, Point(1, 0, 0), Direction(1, 0, 0, true), false));
        // Slid 0.4 along the axis and pushed 0.1 along z across it.
        b->translate(0.4f, 0.0f, 0.1f);
        world.step();
        const Array<RBConstraint*> rows = rowsOf(joint);
        ASSERT_EQ(rows.getSize(), 5u);
        // The angular rows come first, at 0 to 2, and the two linear rows follow.
        for (unsigned int i = 3; i < 5; ++i) {
            SCOPED_TRACE(roll);
            const RBConstraint* row = rows[i];
            ASSERT_TRUE(row->isLinearConstraint());
            // Both bodies must be pushed along one shared direction, whatever the roll.
            expectNear(row->getAxis2(), row->getAxis1());
            EXPECT_NEAR(row->getAxis1().getX(), 0.0f, kTight);
            // The whole offset across the axis, not half of it.
            EXPECT_NEAR(row->getConstraintError(), row->getAxis1().dot(Vector(0, 0, 0.1f)), kTight);
        }
        // The roll counts as the rest orientation, so even half a turn gives no angular error, and
        // the translation adds none.
        for (unsigned int i = 0; i < 3; ++i)
            EXPECT_NEAR(rows[i]->getConstraintError(), 0.0f, kTight);
    }
}

// A spring that the step resolves ((omega dt)^2 at most a half) gives exactly its force's
// impulse; a stiffer one is held to its target within that impulse, either way.
TEST(JointRows, StableSpringAsksToCloseHalfItsStretchWithinTheSpringsImpulse)
{
    JointWorld world;
    RigidBody* a = world.fixedBody(Frame(Point(0, 2, 0)));
    RigidBody* b = world.body(Frame(Point(0, 0.5f, 0)));
    const float k = 100.0f;
    const float d = 5.0f;
    // The rest length is 1 and the anchors are 1.5 apart, a stretch of 0.5. With k = 100, k dt^2 /
    // m is about 0.028, far below a half, so this is the case where the row gives exactly the
    // force's impulse.
    auto* spring = world.add(new RBSpringDamper(a, Point(0, 2, 0), b, Point(0, 0.5f, 0), k, d, 1.0f));
    b->setVelocity(Vector(0, -2, 0), false);
    world.step();
    // Length 1.5, growing at 2 m/s.
    const RBPointConstraint* springRow = spring->getSpringConstraint();
    EXPECT_NEAR(springRow->getTarget(), -0.5f * 0.5f / kStep, 1e-3f);
    // Equal bounds leave the solver no choice: the impulse is the spring force of 0.5 * 100 = 50
    // times the step. It is negative because the axis runs from body 1 to body 2 and the stretched
    // spring pulls them together.
    EXPECT_NEAR(springRow->getMaximumMagnitude(), -0.5f * k * kStep, 1e-5f);
    EXPECT_NEAR(springRow->getMinimumMagnitude(), -0.5f * k * kStep, 1e-5f);
    expectNear(springRow->getAxis(), Vector(0, -1, 0));
    const RBPointConstraint* damperRow = spring->getDamperConstraint();
    // The damping force is 2 m/s * 5 = 10, taken over one step. It is an upper bound, and the
    // target of 0 means the damper may stop the relative motion but not reverse it.
    EXPECT_NEAR(damperRow->getMaximumMagnitude(), 2.0f * d * kStep, 1e-5f);
    EXPECT_EQ(damperRow->getTarget(), 0.0f);
    const Array<RBConstraint*> rows = rowsOf(spring);
    ASSERT_EQ(rows.getSize(), 2u);
    EXPECT_EQ(rows[0], damperRow);

    // At rest length the spring row still goes, with target 0 and bounds 0.
    b->setOrigin(0.0f, 1.0f, 0.0f);
    world.step();
    EXPECT_EQ(springRow->getTarget(), 0.0f);
    EXPECT_EQ(springRow->getMaximumMagnitude(), 0.0f);

    // k dt^2 / m = 28: the stretch of 0.5 again, bounded on both sides.
    const float stiff = 1.0e5f;
    spring->setK(stiff);
    // Restores the stretch of 0.5 that the rest-length check removed. Now the bounds are
    // symmetric, so the solver can apply less than the spring's full impulse, or push back, to
    // meet the target without overshooting it.
    b->setOrigin(0.0f, 0.5f, 0.0f);
    world.step();
    EXPECT_NEAR(springRow->getMaximumMagnitude(), 0.5f * stiff * kStep, 0.05f);
    EXPECT_NEAR(springRow->getMinimumMagnitude(), -0.5f * stiff * kStep, 0.05f);
}

TEST(JointRows, SpringWithoutStiffnessOrDampingDoesNothingAndLinksNothing)
{
    JointWorld world;
    RigidBody* a = world.fixedBody();
    RigidBody* b = world.body(Frame(Point(0, -1, 0)));
    // The rest length is 0.5 and the anchors are 1 apart, so the spring is stretched. It reports
    // no rows because it has no strength, not because it has nothing to correct.
    auto* spring = world.add(new RBSpringDamper(a, Point(), b, Point(0, -1, 0), 0.0f, 0.0f, 0.5f));
    world.step();
    EXPECT_EQ(rowsOf(spring).getSize(), 0u);
    EXPECT_FALSE(spring->hasContact());
    // The link returns as soon as the stiffness is set, without a step in between.
    spring->setK(1.0f);
    EXPECT_TRUE(spring->hasContact());
}

TEST(JointRows, AngularSpringSeesTheAngleBetweenAxesOfAnyLength)
{
    // Axes of length 3 and 0.2, a quarter turn apart.
    JointWorld world;
    RigidBody* a = world.fixedBody();
    RigidBody* b = world.body();
    auto* spring = world.add(new RBAngularSpringDamper(a, Vector(3, 0, 0), b, Vector(0, 0.2f, 0), 10.0f, 0.0f));
    world.step();
    const RBAngularConstraint* row = spring->getSpringConstraint();
    // Half the angle of pi / 2 is to be closed in one step, the same rule as for the linear
    // spring.
    EXPECT_NEAR(row->getTarget(), 0.5f * (0.5f * kPi) / kStep, 1e-3f);
    // The torque turns body 2 back towards body 1's axis.
    EXPECT_NEAR(row->getMaximumMagnitude(), -0.5f * kPi * 10.0f * kStep, 1e-5f);
    EXPECT_EQ(row->getMinimumMagnitude(), row->getMaximumMagnitude());
    // The cross product of the two axes is 0.6 long, from 3 * 0.2, so the row's axis has to be
    // normalised. A positive turn of body 2 about +z would widen the angle, hence the negative
    // bounds above.
    expectNear(row->getAxis1(), Vector(0, 0, 1));

    // Opposite axes have no common normal: nothing in that step, and a break below pi.
    spring->setLocalAxis2(Vector(-1, 0, 0));
    world.step();
    EXPECT_EQ(rowsOf(spring).getSize(), 0u);
    // The angle is pi, about 3.14, and exceeds 3.0. The break test has to run even in a step where
    // the spring finds no axis to act about.
    spring->setBreakAngle(3.0f);
    world.step();
    EXPECT_TRUE(spring->isBroken());
}

TEST(JointRows, LimitsAreEmployedOnlyBeyondNinetyNineHundredthsOfTheirMaximum)
{
    struct Case {
        float distance;
        bool employed;
    };
    // The maximum is 1, so the limit starts to act at 0.99. The middle case lies between the two:
    // employed, with 0.005 of slack still left and therefore a positive error. At 1.2 the error is
    // -0.2.
    for (const Case c : {Case {0.98f, false}, Case {0.995f, true}, Case {1.2f, true}}) {
        SCOPED_TRACE(c.distance);
        JointWorld world;
        RigidBody* a = world.fixedBody();
        RigidBody* b = world.body(Frame(Point(c.distance, 0, 0)));
        auto* limit = world.add(new RBLinearJointLimit(a, Point(), b, Point(c.distance, 0, 0), 1.0f));
        world.step();
        EXPECT_EQ(limit->isEmployed(), c.employed);
        // The limit links the bodies only while it is employed, so a slack limit counts as no
        // contact.
        EXPECT_EQ(limit->hasContact(), c.employed);
        EXPECT_EQ(rowsOf(limit).getSize(), c.employed ? 1u : 0u);
        if (c.employed) {
            const RBPointConstraint* row = limit->getConstraint();
            EXPECT_NEAR(row->getConstraintError(), 1.0f - c.distance, kTight);
            // From body 2's point to body 1's, and only pulling.
            expectNear(row->getAxis(), Vector(-1, 0, 0));
            EXPECT_EQ(row->getMinimumMagnitude(), 0.0f);
        }
    }
}

TEST(JointRows, AngularLimitTurnsBody2BackAndWaitsForADirectionWhenAxesAreOpposite)
{
    JointWorld world;
    RigidBody* a = world.fixedBody();
    RigidBody* b = world.body(turnedFrame(Vector(0, 0, 0.5f)));
    // Both axes are given in world space, so they coincide when the limit is made, although body 2
    // is already turned by 0.5. Only the further turn below counts: the angle is 0.5, not 1.0, and
    // the error is -0.2.
    auto* limit = world.add(new RBAngularJointLimit(a, Direction(1, 0, 0, true), b, Direction(1, 0, 0, true), 0.3f));
    b->rotate(Vector(0, 0, 0.5f));
    world.step();
    ASSERT_TRUE(limit->isEmployed());
    // a2 is 0.5 ahead of a1 about z: turning body 2 about a2 x a1 = -z brings it back.
    expectNear(limit->getConstraint()->getAxis1(), Vector(0, 0, -1));
    EXPECT_NEAR(limit->getConstraint()->getConstraintError(), 0.3f - 0.5f, kTight);

    // A world of its own, so the count of solved rows below covers this limit alone.
    JointWorld opposite;
    RigidBody* c = opposite.fixedBody();
    RigidBody* e = opposite.body();
    auto* fresh
        = opposite.add(new RBAngularJointLimit(c, Direction(1, 0, 0, true), e, Direction(-1, 0, 0, true), 0.3f));
    opposite.step();
    // The angle of pi is far beyond 0.3, but opposite axes have a zero cross product, and a limit
    // that has just been made has no earlier direction to fall back on. It stays out until the
    // axes give one.
    EXPECT_FALSE(fresh->isEmployed());
    EXPECT_EQ(opposite.module->getSolvedConstraints().getSize(), 0u);
}

TEST(JointRows, MotorsBoundTheirImpulseByTheirStrengthAndStopAtZero)
{
    JointWorld world;
    RigidBody* a = world.fixedBody();
    RigidBody* b = world.body(Frame(Point(2, 0, 0)));
    auto* linear = world.add(new RBLinearMotor(a, b, Direction(1, 0, 0, true), 3.0f));
    auto* angular = world.add(new RBAngularMotor(a, b, Direction(0, 1, 0, true), 2.0f));
    // Only the linear motor gets a limit. The angular one keeps its default, which the check on
    // `kFloatMax` below relies on.
    linear->setMaximumForce(4.0f);
    world.step();
    EXPECT_EQ(linear->getConstraint()->getTarget(), 3.0f);
    // The bounds are impulses, so the maximum force is multiplied by the step, and they are
    // symmetric so that the motor can brake as well as drive.
    EXPECT_NEAR(linear->getConstraint()->getMaximumMagnitude(), 4.0f * kStep, 1e-6f);
    EXPECT_NEAR(linear->getConstraint()->getMinimumMagnitude(), -4.0f * kStep, 1e-6f);
    // The row acts midway between the bodies' origins at x = 0 and x = 2.
    expectNear(linear->getConstraint()->getPoint(), Point(1, 0, 0));
    EXPECT_EQ(angular->getConstraint()->getMaximumMagnitude(), kFloatMax * kStep);
    EXPECT_TRUE(linear->hasContact());

    linear->setMaximumForce(0.0f);
    // A negative maximum switches the motor off just as zero does. Without that, the row's lower
    // bound would end up above its upper one.
    angular->setMaximumTorque(-1.0f);
    world.step();
    EXPECT_EQ(rowsOf(linear).getSize(), 0u);
    EXPECT_EQ(rowsOf(angular).getSize(), 0u);
    EXPECT_FALSE(linear->hasContact());
    EXPECT_FALSE(angular->hasContact());
}

TEST(JointRows, AngularMotorDriftErrorStaysWithinATenthOfARadian)
{
    JointWorld world;
    RigidBody* a = world.fixedBody();
    RigidBody* b = world.body();
    auto* motor = world.add(new RBAngularMotor(a, b, Direction(0, 1, 0, true), 50.0f));
    motor->setMaximumTorque(1.0f);
    // Nothing solves, so the bodies never follow and the error only grows.
    world.step(30);
    // At 50 rad/s the motor falls about 0.8 rad behind in a single step and some 25 rad over the
    // 30 steps, so the error has to sit exactly at its cap.
    EXPECT_NEAR(motor->getConstraint()->getConstraintError(), 0.1f, kTight);
}

TEST(JointRows, OutOfRangeRowIndicesAreReportedAndStayWithinTheJoint)
{
    // These joints have no bodies and belong to no world, so looking up a row must not depend on
    // either.
    RBBallJoint ball;
    RBHingeJoint hinge;
    RBSlidingJoint sliding;
    RBPrismaticJoint prismatic;
    RBFixedJoint fixed;
    // One message for each bad index, in the order of the calls below, which differs from the
    // order of the declarations: the prismatic joint is asked before the sliding one.
    test::ExpectedErrors expected({"Invalid constraint specified (must be 0-2).",
        "Invalid constraint index specified (must be 0 or 1).", "Invalid constraint index specified (must be 0-2).",
        "Invalid constraint index specified (must be 0 or 1).", "Invalid constraint index specified (must be 0-2)."});
    // An index past the end falls back to row 0, so the caller still gets a pointer to one of the
    // joint's own rows. The second call uses a valid index and reports nothing.
    EXPECT_EQ(ball.getConstraint(3), ball.getConstraint(0));
    EXPECT_EQ(hinge.getAngularConstraint(2), hinge.getAngularConstraint(0));
    EXPECT_EQ(prismatic.getAngularConstraint(3), prismatic.getAngularConstraint(0));
    EXPECT_EQ(sliding.getPointConstraint(2), sliding.getPointConstraint(0));
    EXPECT_EQ(fixed.getPointConstraint(7), fixed.getPointConstraint(0));
}

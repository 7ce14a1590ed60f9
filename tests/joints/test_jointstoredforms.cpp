// Stored forms and copies: every joint class comes back from its stored form and from a clone
// with its settings, and the copy asks the solver for what the original asked.

#include "joint_world.h"
#include "kvr_remotedebug.h"
#include "kvr_storedform.h"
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

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace kvr;
using test::EventRecorder;
using test::JointWorld;
using test::turnedFrame;

namespace {

using test::Bytes;

using Stored = test::PlainItemForm;

/// No user data, not managed, neither side set, no blocking.
const Bytes kBareJoint = {0, 0, 0, 0, 0};
/// 0, 1, 3 and 4 as big-endian floats.
const Bytes kZero = {0x00, 0x00, 0x00, 0x00};
const Bytes kOne = {0x3F, 0x80, 0x00, 0x00};
const Bytes kThree = {0x40, 0x40, 0x00, 0x00};
const Bytes kFour = {0x40, 0x80, 0x00, 0x00};

// Joins the parts in order with nothing between them, so an expected stored form can be written as
// a list of its fields and the comparison fixes both the order and the width of each one.
Bytes concatenate(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// What a row asks of the solver.
struct Ask {
    // asksOf() fills these members by position, so their order has to match its braces: lower
    // takes the minimum magnitude and upper the maximum.
    Vector axis1, axis2;
    float error, target, lower, upper;
};

// Copies the values out of the rows instead of keeping row pointers, because the clone test
// deletes the original joint before it compares.
std::vector<Ask> asksOf(RBJoint* joint)
{
    Array<RBConstraint*> rows;
    joint->collectConstraints(&rows);
    std::vector<Ask> asks;
    for (const RBConstraint* row : rows) {
        asks.push_back({row->getAxis1(), row->getAxis2(), row->getConstraintError(), row->getTarget(),
            row->getMinimumMagnitude(), row->getMaximumMagnitude()});
    }
    return asks;
}

// The tolerance is relative for magnitudes above 1 and absolute below: an expected 50 may be off
// by 5e-4, an expected 0.2 or 0 by 1e-5.
void expectClose(float actual, float expected)
{
    constexpr float kRelative = 1e-5f;
    EXPECT_NEAR(actual, expected, kRelative * std::max(1.0f, std::fabs(expected)));
}

void expectClose(const Vector& actual, const Vector& expected)
{
    for (int i = 0; i < 3; ++i)
        expectClose(actual.get(i), expected.get(i));
}

using MakeJoint = std::function<RBJoint*(RigidBody*, RigidBody*)>;

} // namespace

// Both motors get velocity 3 and bound 4, so the expected bytes differ only in the last eight: the
// linear motor writes velocity then force, the angular one torque then velocity.
TEST(JointStoredForms, MotorsStoreTheirTwoRealsInOppositeOrders)
{
    // Axes (1, 0, 0) each, then the two reals.
    const Bytes axes = concatenate({kOne, kZero, kZero, kOne, kZero, kZero});
    RBLinearMotor linear;
    linear.setLinearVelocity(3.0f);
    linear.setMaximumForce(4.0f);
    RBAngularMotor angular;
    angular.setAngularVelocity(3.0f);
    angular.setMaximumTorque(4.0f);
    Stored linearStored;
    Stored angularStored;
    EXPECT_EQ(linearStored.write(&linear), concatenate({kBareJoint, axes, kThree, kFour}));
    EXPECT_EQ(angularStored.write(&angular), concatenate({kBareJoint, axes, kFour, kThree}));

    // With two different values, a reader using the linear motor's order would show up here as a
    // velocity of 4 and a torque of 3.
    RBAngularMotor back;
    EXPECT_TRUE(angularStored.read(&back));
    EXPECT_EQ(back.getAngularVelocity(), 3.0f);
    EXPECT_EQ(back.getMaximumTorque(), 4.0f);
}

TEST(JointStoredForms, BreakableJointStoresBrokenAndItsHandlerOnlyWhereHandlersAreKept)
{
    // Declared before the joints that point to it, so it is destroyed after them.
    EventRecorder handler;
    RBBallJoint joint;
    joint.setBreakThreshold(1.0f);
    joint.setJointEventHandler(&handler);
    {
        // A joint outside an engine keeps the flag; the notification it asks for has no engine.
        test::ExpectedErrors expected("Interaction must have two objects assigned to request notification");
        joint.setBroken(true);
    }
    {
        Stored stored;
        // Broken, a handler word of 0, the two points and the threshold.
        const Bytes points(24, 0);
        // The joint does have a handler, but write() is called without kEventHandlersStored, so
        // its word is 0. In all 5 + 1 + 4 + 24 + 4 = 38 bytes.
        EXPECT_EQ(stored.write(&joint), concatenate({kBareJoint, {1}, kZero, points, kOne}));
        RBBallJoint back;
        // Given a handler beforehand, so that the null found after reading shows that the read
        // cleared it and not that it was never set.
        back.setJointEventHandler(&handler);
        EXPECT_TRUE(stored.read(&back));
        EXPECT_TRUE(back.isBroken());
        EXPECT_EQ(back.getJointEventHandler(), nullptr);
    }
    {
        Stored stored;
        // The same option goes to write() and read(); the word then leads back to the very same
        // handler object, hence the comparison of addresses below.
        stored.write(&joint, SerializeAdapter::kEventHandlersStored);
        RBBallJoint back;
        EXPECT_TRUE(stored.read(&back, SerializeAdapter::kEventHandlersStored));
        EXPECT_EQ(back.getJointEventHandler(), &handler);
        EXPECT_EQ(back.getBreakThreshold(), 1.0f);
    }
    RemoteDebug::removeObject(&handler, RemoteDebug::kObjectMask);
}

TEST(JointStoredForms, EveryJointClassClonesIntoOneThatAsksTheSame)
{
    const std::vector<MakeJoint> makers = {
        [](RigidBody* a, RigidBody* b) {
            auto* joint = new RBBallJoint(a, b, Point(0.1f, 0.2f, 0.3f), true);
            // A break threshold ends up in the bounds of the joint's rows, so a clone that lost it
            // would differ in lower or upper.
            joint->setBreakThreshold(7.0f);
            return joint;
        },
        [](RigidBody* a, RigidBody* b) {
            // The last argument of Direction is true only for vectors that already have length 1;
            // this one has a squared length of 0.94.
            auto* joint = new RBHingeJoint(a, b, Point(0, 0.5f, 0), Direction(0.2f, 0.3f, 0.9f, false), false);
            joint->setAngularBreakThreshold(2.0f);
            return joint;
        },
        [](RigidBody* a, RigidBody* b) {
            auto* joint = new RBFixedJoint(a, b, Point(0.3f, 0, 0), false);
            joint->setLinearBreakThreshold(5.0f);
            return joint;
        },
        [](RigidBody* a, RigidBody* b) { return new RBFixedOrientationJoint(a, b, true); },
        [](RigidBody* a, RigidBody* b) {
            return new RBSlidingJoint(a, b, Point(0, 0.2f, 0), Direction(0, 0, 1, true), false);
        },
        [](RigidBody* a, RigidBody* b) {
            return new RBPrismaticJoint(a, b, Point(0, 0.2f, 0), Direction(0, 1, 1, false), false);
        },
        [](RigidBody* a, RigidBody* b) {
            auto* spring = new RBSpringDamper(a, Point(0, 1, 0), b, Point(0.2f, -0.5f, 0), 50.0f, 3.0f, 0.8f);
            spring->setBreakLength(9.0f);
            return spring;
        },
        [](RigidBody* a, RigidBody* b) {
            return new RBAngularSpringDamper(a, Vector(0, 2, 0), b, Vector(1, 1, 0), 20.0f, 1.0f);
        },
        [](RigidBody* a, RigidBody* b) {
            // The points are in world space and 1.5 apart, beyond the maximum of 1.2, so the limit
            // is already exceeded and has something to ask for.
            auto* limit = new RBLinearJointLimit(a, Point(0, 1, 0), b, Point(0, -0.5f, 0), 1.2f);
            limit->setBreakThreshold(4.0f);
            return limit;
        },
        [](RigidBody* a, RigidBody* b) {
            // The axes are 45 degrees apart, about 0.79 rad against a limit of 0.2, so this limit
            // is exceeded too, and the small turn given to body 2 later does not undo that.
            return new RBAngularJointLimit(a, Direction(0, 1, 0, true), b, Direction(1, 1, 0, false), 0.2f);
        },
        [](RigidBody* a, RigidBody* b) {
            auto* motor = new RBLinearMotor(a, b, Direction(1, 0, 0, true), 3.0f);
            motor->setMaximumForce(4.0f);
            return motor;
        },
        [](RigidBody* a, RigidBody* b) {
            auto* motor = new RBAngularMotor(a, b, Direction(0, 0, 1, true), 2.0f);
            motor->setMaximumTorque(1.0f);
            return motor;
        },
    };
    for (const MakeJoint& make : makers) {
        JointWorld world;
        // Both bodies are turned and away from the origin, so that mixing up the two sides, or a
        // body's frame with the world's, changes the axes and errors.
        RigidBody* a = world.body(turnedFrame(Vector(0.2f, 0.5f, -0.1f), Point(0, 1, 0)));
        RigidBody* b = world.body(turnedFrame(Vector(-0.4f, 0.1f, 0.3f), Point(0.2f, -0.5f, 0)));
        b->setVelocity(Vector(0.5f, -1.0f, 0.2f), false);
        b->setAngularVelocity(Vector(0.0f, 0.3f, 0.1f), false);
        RBJoint* original = world.add(make(a, b));
        SCOPED_TRACE(original->getClassName());
        // Move body 2 after construction, so that every joint has something to hold.
        b->translate(0.05f, 0.03f, -0.02f);
        b->rotate(Vector(0.02f, -0.3f, 0.04f));
        world.step();
        const std::vector<Ask> asked = asksOf(original);
        // Without this, two empty lists would compare as equal and the test would prove nothing
        // for that class.
        EXPECT_FALSE(asked.empty());

        // The copy stays owned until its class is confirmed, since a failed ASSERT leaves the test
        // at once; the class check also has to precede the static_cast.
        std::unique_ptr<Item> copy(original->clone());
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->getClassID(), original->getClassID());
        auto* clone = static_cast<RBJoint*>(copy.release());
        // The clone is attached to the same two bodies as the original, not to copies of them.
        EXPECT_EQ(clone->getRigidBody1(), a);
        EXPECT_EQ(clone->getRigidBody2(), b);
        EXPECT_EQ(clone->getBlockInteractions(), original->getBlockInteractions());
        // The original leaves the engine before it is deleted and before the clone goes in, so the
        // two never act on the bodies together.
        world.engine.remove(original);
        delete original;
        world.add(clone);
        // Nothing here resets the bodies after the first step, so the comparison needs them to be
        // in the same state for both.
        world.step();
        const std::vector<Ask> cloneAsked = asksOf(clone);
        // An ASSERT, because the loop below indexes the clone's rows by the original's count.
        ASSERT_EQ(cloneAsked.size(), asked.size());
        for (std::size_t i = 0; i < asked.size(); ++i) {
            // Stored directions come back normalised again, which may move their last bits.
            expectClose(cloneAsked[i].axis1, asked[i].axis1);
            expectClose(cloneAsked[i].axis2, asked[i].axis2);
            expectClose(cloneAsked[i].error, asked[i].error);
            expectClose(cloneAsked[i].target, asked[i].target);
            expectClose(cloneAsked[i].lower, asked[i].lower);
            expectClose(cloneAsked[i].upper, asked[i].upper);
        }
    }
}

TEST(JointStoredForms, AStoredHandlerWordNamesNothingOnceItsHandlerIsGone)
{
    // The word stands for the handler only while it lives: read back afterwards, it must not
    // give the joint a handler that no longer exists.
    std::optional<EventRecorder> handler;
    // The optional lets the test end the handler's life at a chosen point, between the write and
    // the read.
    handler.emplace();
    RBBallJoint joint;
    joint.setJointEventHandler(&*handler);
    Stored stored;
    stored.write(&joint, SerializeAdapter::kEventHandlersStored);
    // The joint outlives the handler, so its pointer is cleared before reset() destroys the
    // object.
    joint.setJointEventHandler(nullptr);
    handler.reset();
    RBBallJoint back;
    EXPECT_TRUE(stored.read(&back, SerializeAdapter::kEventHandlersStored));
    EXPECT_EQ(back.getJointEventHandler(), nullptr);
}

// A clone takes the handler along without any option being passed, unlike a plain write(); both
// joints then point to one handler, which neither of them copies.
TEST(JointStoredForms, CloneKeepsTheJointHandler)
{
    EventRecorder handler;
    JointWorld world;
    // This joint is never added to the world, so the test deletes it itself; the copy belongs to
    // its unique_ptr, which is destroyed before the world and the handler.
    auto* joint = new RBHingeJoint(world.fixedBody(), world.body(), Point(), Direction(0, 0, 1, true), false);
    joint->setJointEventHandler(&handler);
    std::unique_ptr<Item> copy(joint->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<RBHingeJoint*>(copy.get())->getJointEventHandler(), &handler);
    delete joint;
}

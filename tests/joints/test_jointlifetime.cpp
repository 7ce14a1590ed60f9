// Joints whose bodies are missing or whose partner belongs to the module: made without one of
// their bodies, and hung from the world anchor while the module leaves and comes back.

#include "joint_world.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_kestrionsolver.h"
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

using namespace kvr;
using test::JointWorld;

TEST(JointLifetime, AJointMadeWithoutOneOfItsBodiesIsRefusedWhenInsertedAndTheOtherFallsFreely)
{
    // The constructors that take world-space anchors and axes read both bodies' frames; given a
    // null body, each of them read through it.
    const Point at(0, 1, 0);
    const Direction x(1, 0, 0, true);
    const std::function<Item*(RigidBody*, RigidBody*)> joints[] = {
        [&](RigidBody* a, RigidBody* b) { return new RBBallJoint(a, b, at, true); },
        [&](RigidBody* a, RigidBody* b) { return new RBHingeJoint(a, b, at, x, true); },
        [&](RigidBody* a, RigidBody* b) { return new RBSlidingJoint(a, b, at, x, true); },
        [&](RigidBody* a, RigidBody* b) { return new RBPrismaticJoint(a, b, at, x, true); },
        [&](RigidBody* a, RigidBody* b) { return new RBFixedJoint(a, b, at, true); },
        [&](RigidBody* a, RigidBody* b) { return new RBFixedOrientationJoint(a, b, true); },
        [&](RigidBody* a, RigidBody* b) { return new RBLinearJointLimit(a, at, b, at, 1.0f); },
        [&](RigidBody* a, RigidBody* b) { return new RBAngularJointLimit(a, x, b, x, 0.5f); },
        [&](RigidBody* a, RigidBody* b) { return new RBLinearMotor(a, b, x, 1.0f); },
        [&](RigidBody* a, RigidBody* b) { return new RBAngularMotor(a, b, x, 1.0f); },
        [&](RigidBody* a, RigidBody* b) { return new RBSpringDamper(a, at, b, at, 10.0f, 1.0f, 0.0f); },
        [&](RigidBody* a, RigidBody* b) { return new RBAngularSpringDamper(a, x, b, x, 10.0f, 1.0f); },
    };
    for (std::size_t kind = 0; kind < std::size(joints); ++kind) {
        for (const bool firstMissing : {true, false}) {
            SCOPED_TRACE(testing::Message() << "joint " << kind << (firstMissing ? ", body 1" : ", body 2") << " null");
            JointWorld world(new KestrionSolver);
            RigidBody* body = world.body(Frame(Point(0, 1, 0)));
            {
                test::ExpectedErrors expected("Entity interaction without its two entities is not used");
                world.add(firstMissing ? joints[kind](nullptr, body) : joints[kind](body, nullptr));
            }
            world.step(30);
            // Half a second of free fall: g t^2 / 2, taken in steps.
            EXPECT_NEAR(body->getOrigin().getY(), 1.0f - 0.5f * test::kGravity * 0.25f, 0.06f);
        }
    }
}

TEST(JointLifetime, APendulumHungFromTheWorldAnchorStillHangsWhenTheModuleLeavesAndComesBack)
{
    // The module destroyed its anchor when it left, and the hinge went on naming the deleted body.
    // Held by a joint, the anchor stays in the engine as a plain static body.
    JointWorld world(new KestrionSolver);
    RigidBody* anchor = world.module->getWorldAnchor();
    const float angle = 0.3f; // rad from hanging straight down
    RigidBody* bob = world.body(Frame(Point(std::sin(angle), -std::cos(angle), 0)), 1.0f, 0.01f);
    world.add(new RBHingeJoint(anchor, bob, Point(), Direction(0, 0, 1, true), true));
    world.step(10);
    world.engine.remove(world.module);
    EXPECT_NE(world.engine.getItems().indexOf(anchor), -1);
    world.step();
    world.engine.insert(world.module);
    // On its circle within a centimetre, it has swung to the other side by 1.18 s, past half of
    // its period of 2 s.
    float farthest = 0.0f;
    for (int step = 0; step < 60; ++step) {
        world.step();
        farthest = std::max(farthest, std::fabs(bob->getOrigin().getDistanceTo(Point()) - 1.0f));
    }
    EXPECT_LT(farthest, 0.01f);
    EXPECT_LT(bob->getOrigin().getX(), -0.1f);
}

TEST(JointLifetime, ABodyRemovedWhileItsJointStaysIsNeitherMovedNorPullsItsPartner)
{
    // The joint stayed in the engine, and its rows went on moving the removed body, which fell
    // with the gravity it last had, and pulling its partner towards it.
    const std::function<Item*(RigidBody*, RigidBody*)> joints[] = {
        [](RigidBody* a, RigidBody* b) {
            return new RBHingeJoint(a, b, Point(0.5f, 0, 0), Direction(0, 0, 1, true), true);
        },
        [](RigidBody* a, RigidBody* b) {
            auto* spring = new RBSpringDamper(a, Point(), b, Point(1, 0, 0), 100.0f, 1.0f, 0.5f);
            spring->setSimulationMode(RBSpringDamperJoint::FAST);
            return spring;
        },
    };
    for (std::size_t kind = 0; kind < std::size(joints); ++kind) {
        SCOPED_TRACE(kind == 0 ? "hinge" : "fast spring");
        JointWorld world(new KestrionSolver);
        RigidBody* kept = world.body(Frame());
        RigidBody* removed = world.body(Frame(Point(1, 0, 0)));
        world.add(joints[kind](kept, removed));
        world.step();
        world.engine.remove(removed);
        const Point left = removed->getOrigin();
        const Point from = kept->getOrigin();
        const Vector speed = kept->getVelocity();
        world.step(30);
        EXPECT_EQ(removed->getOrigin(), left);
        // Alone, the kept body flies freely: on along its velocity, and down as gravity takes it
        // over the half second, within one step's share.
        const float time = 30 * test::kStep;
        EXPECT_NEAR(kept->getOrigin().getX(), from.getX() + speed.getX() * time, 1e-4f);
        EXPECT_NEAR(kept->getOrigin().getY(), from.getY() + speed.getY() * time - 0.5f * test::kGravity * time * time,
            test::kGravity * time * test::kStep);
        // Back in the engine, the joint holds it again: the hinge brings its anchors together.
        world.engine.insert(removed);
        world.step(60);
        if (kind == 0) {
            EXPECT_NEAR(kept->getOrigin().getDistanceTo(removed->getOrigin()), 1.0f, 0.02f);
        }
    }
}

TEST(JointLifetime, ABodyDeletedWhileItsJointStaysLeavesTheJointWithoutItInEveryOrder)
{
    // The joint and its interaction block went on naming the deleted body: the next step read it
    // to decide whether to hand over rows, and removing the joint or `destroyAll` uncounted the
    // block through it.
    enum class Then { Step, RemoveJoint, DestroyAll, DeleteTheOtherToo };
    for (const Then then : {Then::Step, Then::RemoveJoint, Then::DestroyAll, Then::DeleteTheOtherToo}) {
        for (const bool firstSide : {true, false}) {
            SCOPED_TRACE(testing::Message() << "case " << int(then) << (firstSide ? ", body 1" : ", body 2"));
            JointWorld world(new KestrionSolver);
            RigidBody* doomed = world.body(Frame(Point(1, 0, 0)));
            RigidBody* kept = world.body(Frame());
            RBJoint* joint = world.add(firstSide ? new RBBallJoint(doomed, kept, Point(0.5f, 0, 0), true)
                                                 : new RBBallJoint(kept, doomed, Point(0.5f, 0, 0), true));
            world.step();
            const Point from = kept->getOrigin();
            const Vector speed = kept->getVelocity();
            world.engine.destroy(doomed);
            EXPECT_EQ(firstSide ? joint->getEntity1() : joint->getEntity2(), nullptr);
            EXPECT_EQ(firstSide ? joint->getEntity2() : joint->getEntity1(), kept);
            switch (then) {
            case Then::Step: {
                // Alone, the kept body flies freely, as beside a joint made without a partner.
                world.step(30);
                const float time = 30 * test::kStep;
                EXPECT_NEAR(kept->getOrigin().getX(), from.getX() + speed.getX() * time, 1e-4f);
                EXPECT_NEAR(kept->getOrigin().getY(),
                    from.getY() + speed.getY() * time - 0.5f * test::kGravity * time * time,
                    test::kGravity * time * test::kStep);
                break;
            }
            case Then::RemoveJoint:
                EXPECT_TRUE(world.engine.destroy(joint));
                EXPECT_EQ(world.blockCount(), 0);
                world.step();
                break;
            case Then::DestroyAll:
                break;
            case Then::DeleteTheOtherToo:
                world.engine.destroy(kept);
                world.step();
                EXPECT_EQ(joint->getEntity1(), nullptr);
                EXPECT_EQ(joint->getEntity2(), nullptr);
                // Its block goes with it, whether it leaves now or with `destroyAll`.
                if (firstSide) {
                    EXPECT_TRUE(world.engine.destroy(joint));
                    EXPECT_EQ(world.blockCount(), 0);
                }
                break;
            }
        }
    }
}

TEST(JointLifetime, AJointThatBrokeOnADeletedBodysSideStillLiftsItsBlockAndTellsItsHandler)
{
    // The joint broke in the step, then its body was deleted before the notification lifted the
    // block: lifting it uncounted the deleted body.
    JointWorld world;
    RigidBody* doomed = world.body(Frame(Point(0, -1, 0)));
    auto* joint = world.add(new RBBallJoint(world.fixedBody(), doomed, Point(0, -0.5f, 0), true));
    joint->setBreakThreshold(0.5f);
    test::EventRecorder events;
    joint->setJointEventHandler(&events);
    world.step();
    joint->setBroken(true);
    world.engine.destroy(doomed);
    world.step();
    ASSERT_EQ(events.entries.size(), 1u);
    EXPECT_EQ(events.entries[0].source, joint);
    EXPECT_EQ(world.blockCount(), 0);
    // Repaired with a side missing, it makes no block and names nothing it cannot reach.
    {
        test::ExpectedErrors expected("Interaction must have two objects assigned to request notification");
        joint->setBroken(false);
    }
    world.step();
    EXPECT_EQ(world.blockCount(), 0);
}

TEST(JointLifetime, AJointWhoseModuleIsDeletedHoldsNothingAndTakesTheNextModule)
{
    // The joint kept handing its rows to the deleted module in every step.
    JointWorld world(new KestrionSolver);
    RigidBody* fixed = world.fixedBody(Frame());
    RigidBody* bob = world.body(Frame(Point(1, 0, 0)));
    world.add(new RBBallJoint(fixed, bob, Point(), true));
    world.step(10);
    world.engine.destroy(world.module);
    world.module = nullptr;
    world.step(10);
    // A new module solves it again: let go level with the pivot, the bob swings on its circle of
    // 1 m down to the bottom, which a compound pendulum of period 2 pi sqrt(2 / 10) = 2.8 s
    // reaches within a second.
    world.module = world.add(new RigidBodyModule(new KestrionSolver));
    world.module->setLinearDamping(0.0f);
    world.module->setAngularDamping(0.0f);
    world.module->setDeactivationThreshold(-1.0f);
    bob->setFrame(Frame(Point(1, 0, 0)));
    bob->setVelocity(Vector(), true);
    float farthest = 0.0f;
    float lowest = 0.0f;
    for (int step = 0; step < 60; ++step) {
        world.step();
        farthest = std::max(farthest, std::fabs(bob->getOrigin().getDistanceTo(Point()) - 1.0f));
        lowest = std::min(lowest, bob->getOrigin().getY());
    }
    EXPECT_LT(farthest, 0.01f);
    EXPECT_LT(lowest, -0.95f);
}

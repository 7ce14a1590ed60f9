// Breaking and repair, the interaction block and the broken-joint event. The solver is left out
// and a row's impulse is set by hand where a solve would have clamped it.

#include "joint_world.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbbrokenjointevent.h"
#include "rigidbody/kvr_rbhingejoint.h"
#include "rigidbody/kvr_rblinearjointlimit.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kvr;
using test::EventRecorder;
using test::JointWorld;

namespace {

constexpr float kThreshold = 0.5f;

/// A ball joint with threshold 0.5 and blocking on between a fixed body and a hanging one, after
/// one step.
struct BrokenJointWorld : JointWorld {
    BrokenJointWorld()
    {
        joint = add(new RBBallJoint(fixedBody(), body(Frame(Point(0, -1, 0))), Point(0, -0.5f, 0), true));
        joint->setBreakThreshold(kThreshold);
        joint->setJointEventHandler(&events);
        step();
    }
    /// What the solver leaves in a row it had to hold at its lower bound.
    void saturate() { joint->getConstraint(1)->setMagnitude(-kThreshold); }

    EventRecorder events;
    RBBallJoint* joint = nullptr;
};

/// Repairs the joint that broke.
class Repairer : public EventHandler {
public:
    void handleEvent(Event* event) override
    {
        auto* joint = static_cast<RBBreakableJoint*>(static_cast<RBBrokenJointEvent*>(event)->getSource());
        joint->setBroken(false);
        ++calls;
    }
    int calls = 0;
};

/// Destroys the joint that broke, as an application that has no more use for it does.
class Destroyer : public EventHandler {
public:
    explicit Destroyer(Engine& engine)
        : m_engine(engine)
    {
    }
    void handleEvent(Event* event) override
    {
        destroyed = m_engine.destroy(static_cast<RBBrokenJointEvent*>(event)->getSource());
    }
    bool destroyed = false;

private:
    Engine& m_engine;
};

} // namespace

TEST(JointBreaking, RowAtItsBoundBreaksTheJointWhichStillHoldsForThatStep)
{
    BrokenJointWorld world;
    EXPECT_EQ(world.blockCount(), 1);
    world.saturate();
    world.step();
    EXPECT_TRUE(world.joint->isBroken());
    EXPECT_EQ(world.module->getSolvedConstraints().getSize(), 3u);
    EXPECT_TRUE(world.events.entries.empty());
    EXPECT_EQ(world.blockCount(), 1);

    // The next step hands over the event, once, and lifts the block.
    world.step(3);
    ASSERT_EQ(world.events.entries.size(), 1u);
    EXPECT_EQ(world.events.entries[0].classId, ClassId::kRBBrokenJointEvent);
    EXPECT_EQ(world.events.entries[0].source, world.joint);
    EXPECT_EQ(world.blockCount(), 0);
    EXPECT_EQ(world.module->getSolvedConstraints().getSize(), 0u);
    EXPECT_EQ(world.joint->getConstraintMagnitude(), 0.0f);
    EXPECT_FALSE(world.joint->hasContact());
}

TEST(JointBreaking, ImpulseBelowTheBoundOrTheDefaultThresholdNeverBreaks)
{
    BrokenJointWorld world;
    world.joint->getConstraint(1)->setMagnitude(-0.4999f);
    world.step();
    EXPECT_FALSE(world.joint->isBroken());
    EXPECT_NEAR(world.joint->getConstraintMagnitude(), 0.4999f, 1e-6f);

    world.joint->setBreakThreshold(kFloatMax);
    world.step();
    world.joint->getConstraint(0)->setMagnitude(3e38f);
    world.step(2);
    EXPECT_FALSE(world.joint->isBroken());
}

TEST(JointBreaking, RepairedJointStartsFromEmptyRowsAndRegainsItsBlock)
{
    BrokenJointWorld world;
    world.saturate();
    world.step(2);
    ASSERT_TRUE(world.joint->isBroken());

    // Repaired with the same threshold: the impulse of the solve that broke it is forgotten.
    world.joint->setBroken(false);
    EXPECT_EQ(world.joint->getConstraint(1)->getMagnitude(), 0.0f);
    world.step(3);
    EXPECT_FALSE(world.joint->isBroken());
    EXPECT_EQ(world.blockCount(), 1);
    EXPECT_EQ(world.events.entries.size(), 1u);
    EXPECT_TRUE(world.joint->hasContact());
}

TEST(JointBreaking, JointRepairedByItsOwnHandlerRegainsItsBlock)
{
    BrokenJointWorld world;
    Repairer repairer;
    world.joint->setJointEventHandler(&repairer);
    world.saturate();
    world.step(2);
    EXPECT_EQ(repairer.calls, 1);
    EXPECT_FALSE(world.joint->isBroken());
    EXPECT_EQ(world.blockCount(), 1);
    world.step(3);
    EXPECT_FALSE(world.joint->isBroken());
    EXPECT_EQ(world.module->getSolvedConstraints().getSize(), 3u);
}

TEST(JointBreaking, JointDestroyedByItsOwnHandlerIsGoneWithItsBlockAndItsRows)
{
    BrokenJointWorld world;
    Destroyer destroyer(world.engine);
    world.joint->setJointEventHandler(&destroyer);
    world.saturate();
    world.step(2);
    EXPECT_TRUE(destroyer.destroyed);
    EXPECT_EQ(world.blockCount(), 0);
    world.step(3);
    EXPECT_EQ(world.module->getSolvedConstraints().getSize(), 0u);
}

TEST(JointBreaking, RepairingAJointThatNeverBrokeKeepsItsOneBlock)
{
    BrokenJointWorld world;
    world.joint->getConstraint(0)->setMagnitude(0.25f);
    world.joint->setBroken(false);
    world.step(2);
    EXPECT_EQ(world.blockCount(), 1);
    // Its impulses still warm-start the solver.
    EXPECT_EQ(world.joint->getConstraint(0)->getMagnitude(), 0.25f);
}

TEST(JointBreaking, RemovedJointTakesEveryRowOutOfTheModuleEvenInTheStepItBroke)
{
    BrokenJointWorld world;
    world.saturate();
    world.step();
    ASSERT_TRUE(world.joint->isBroken());
    ASSERT_EQ(world.module->getSolvedConstraints().getSize(), 3u);
    world.engine.remove(world.joint);
    EXPECT_EQ(world.module->getSolvedConstraints().getSize(), 0u);
    EXPECT_EQ(world.blockCount(), 0);
    delete world.joint;
    world.step();
}

TEST(JointBreaking, RepairedLimitHoldsAgain)
{
    JointWorld world;
    EventRecorder events;
    RigidBody* anchor = world.fixedBody();
    auto* limit
        = world.add(new RBLinearJointLimit(anchor, Point(), world.body(Frame(Point(0, -2, 0))), Point(0, -2, 0), 1.5f));
    limit->setBreakThreshold(kThreshold);
    limit->setJointEventHandler(&events);
    world.step();
    ASSERT_TRUE(limit->isEmployed());
    const_cast<RBPointConstraint*>(limit->getConstraint())->setMagnitude(kThreshold);
    world.step(2);
    ASSERT_TRUE(limit->isBroken());
    EXPECT_EQ(events.entries.size(), 1u);

    limit->setBroken(false);
    world.step(3);
    EXPECT_FALSE(limit->isBroken());
    EXPECT_TRUE(limit->hasContact());
}

TEST(JointBreaking, AJointBrokenAtAThresholdOfZeroAndRepairedWithAHigherOneHolds)
{
    struct Made {
        const char* what;
        std::function<RBBreakableJoint*(RigidBody*, RigidBody*)> make;
        std::function<void(RBBreakableJoint*, float)> setThreshold;
    };
    const Made cases[] = {
        {"ball", [](RigidBody* a, RigidBody* b) { return new RBBallJoint(a, b, Point(0, -0.5f, 0), false); },
            [](RBBreakableJoint* j, float t) { static_cast<RBBallJoint*>(j)->setBreakThreshold(t); }},
        {"hinge",
            [](RigidBody* a, RigidBody* b) {
                return new RBHingeJoint(a, b, Point(0, -0.5f, 0), Direction(0, 0, 1, true), false);
            },
            [](RBBreakableJoint* j, float t) { static_cast<RBHingeJoint*>(j)->setLinearBreakThreshold(t); }},
        {"rope",
            [](RigidBody* a, RigidBody* b) { return new RBLinearJointLimit(a, Point(), b, Point(0, -1, 0), 0.5f); },
            [](RBBreakableJoint* j, float t) { static_cast<RBLinearJointLimit*>(j)->setBreakThreshold(t); }},
    };
    for (const Made& made : cases) {
        SCOPED_TRACE(made.what);
        JointWorld world(new KestrionSolver);
        EventRecorder events;
        RigidBody* bob = world.body(Frame(Point(0, -1, 0)));
        RBBreakableJoint* joint = world.add(made.make(world.fixedBody(), bob));
        made.setThreshold(joint, 0.0f);
        joint->setJointEventHandler(&events);
        // Rows bounded to [0, 0] are held at their bound by the first solve: broken in the second step.
        world.step(3);
        ASSERT_TRUE(joint->isBroken());

        made.setThreshold(joint, kFloatMax);
        joint->setBroken(false);
        world.step(60);
        EXPECT_FALSE(joint->isBroken());
        EXPECT_EQ(events.entries.size(), 1u);
        // Held: the bob hangs where the joint keeps it rather than falling 5 m in the second.
        EXPECT_GT(bob->getOrigin().getY(), -2.0f);
    }
}

TEST(JointBreaking, JointInAnEngineWithoutRigidBodyModuleHandsOverNothing)
{
    Engine engine(nullptr);
    auto* a = new RigidBody(Frame());
    auto* b = new RigidBody(Frame(Point(0, -1, 0)), 1.0f, InertiaTensor(1.0f));
    engine.insert(a);
    engine.insert(b);
    auto* joint = new RBBallJoint(a, b, Point(), false);
    engine.insert(joint);
    engine.simulate(test::kStep);
    engine.simulate(test::kStep);
    EXPECT_FALSE(joint->isBroken());
    EXPECT_EQ(joint->getConstraint(0)->getBody2(), b);
    engine.destroyAll();
    MemoryManager::flush(0);
}

TEST(JointBreaking, BlockLeavesTheEngineWhicheverOrderTheJointAndItsBodiesAreRemovedIn)
{
    // Removing the bodies first is as natural as removing the joint first; either way the engine
    // must not go on listing a block that the joint has deleted.
    for (const bool bodiesFirst : {false, true}) {
        SCOPED_TRACE(bodiesFirst ? "bodies first" : "joint first");
        BrokenJointWorld world;
        RigidBody* body1 = world.joint->getRigidBody1();
        RigidBody* body2 = world.joint->getRigidBody2();
        ASSERT_EQ(world.blockCount(), 1);
        if (!bodiesFirst)
            world.engine.remove(world.joint);
        world.engine.remove(body1);
        world.engine.remove(body2);
        if (bodiesFirst)
            world.engine.remove(world.joint);
        EXPECT_EQ(world.blockCount(), 0);
        delete world.joint;
        delete body1;
        delete body2;
        world.step();
    }
}

// Joints solved by the library's solver: what each holds and frees, with the figures of
// physics that a faithful build must reach.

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
#include <string>
#include <vector>

using namespace kvr;
using test::EventRecorder;
using test::kGravity;
using test::kStep;
using test::turnedFrame;

namespace {

/// A joint world that solves.
struct SolvedWorld : test::JointWorld {
    SolvedWorld()
        : JointWorld(new KestrionSolver())
    {
    }
};

/// The angle (rad) between two directions.
float angleBetween(const Vector& a, const Vector& b) { return Direction(a, false).getAngleTo(Direction(b, false)); }

/// The angle of the rotation that carries orientation `from` to `to`.
float turnBetween(const Matrix& from, const Matrix& to) { return from.getRotationVectorTo(to).getLength(); }

} // namespace

namespace {

/// A pendulum of length 1 and a bob of inertia 0.01 on a hinge or a ball joint, started 0.1 rad
/// out: its period, from successive upward crossings of the vertical placed by interpolation,
/// and the largest error of its length.
struct Swing {
    double period;
    float lengthError;
};

Swing swingPendulum(bool ball)
{
    SolvedWorld world;
    constexpr float kLength = 1.0f;
    constexpr float kInertia = 0.01f;
    constexpr float kStartAngle = 0.1f;
    RigidBody* pivot = world.fixedBody();
    RigidBody* bob = world.body(
        Frame(Point(kLength * std::sin(kStartAngle), -kLength * std::cos(kStartAngle), 0)), 1.0f, kInertia);
    if (ball)
        world.add(new RBBallJoint(pivot, bob, Point(), false));
    else
        world.add(new RBHingeJoint(pivot, bob, Point(), Direction(0, 0, 1, true), false));

    std::vector<double> crossings;
    float previousX = bob->getOrigin().getX();
    float largestLengthError = 0.0f;
    for (int i = 1; i <= 8 * 60; ++i) {
        world.step();
        const float x = bob->getOrigin().getX();
        if (previousX < 0.0f && x >= 0.0f)
            crossings.push_back((i - 1 + previousX / (previousX - x)) * kStep);
        previousX = x;
        largestLengthError = std::max(largestLengthError, std::fabs(bob->getOrigin().getDistanceTo(Point()) - kLength));
    }
    if (crossings.size() < 3u)
        return {0.0, largestLengthError};
    return {(crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1), largestLengthError};
}

} // namespace

TEST(JointDynamics, APendulumSwingsWithItsNaturalPeriodAndKeepsItsLength)
{
    // 2 pi sqrt((I + m L^2) / (m g L)), lengthened by 1 + angle^2 / 16 for the swing's amplitude:
    // 1.998 s. The hinge holds its bob to one plane and swings within 0.5 %; the ball joint's
    // three point rows, which the bob's small inertia couples strongly, within 2 %.
    const double expected
        = 2.0 * 3.14159265358979 * std::sqrt((0.01 + 1.0) / (kGravity * 1.0)) * (1.0 + 0.1 * 0.1 / 16.0);
    const struct {
        const char* joint;
        bool ball;
        double share;
    } cases[] = {{"hinge", false, 0.005}, {"ball", true, 0.02}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joint);
        const Swing swing = swingPendulum(c.ball);
        EXPECT_NEAR(swing.period, expected, c.share * expected);
        EXPECT_LT(swing.lengthError, 0.005f);
    }
    EXPECT_NEAR(expected, 1.998, 0.001);
}

TEST(JointDynamics, HingeMotorSpinsUpAtItsTorqueToItsVelocity)
{
    SolvedWorld world;
    world.engine.setGravity(0.0f);
    RigidBody* base = world.fixedBody(turnedFrame(Vector(0.3f, 0.0f, 0.0f)));
    RigidBody* wheel = world.body(turnedFrame(Vector(0.0f, 1.0f, 0.0f)));
    const Direction axis(0, 0, 1, true);
    world.add(new RBHingeJoint(base, wheel, Point(), axis, false));
    auto* motor = world.add(new RBAngularMotor(base, wheel, axis, 2.0f));
    motor->setMaximumTorque(1.0f);
    // Body 1 turns at +2 relative to body 2, so the free wheel turns at -2.
    world.step(60);
    EXPECT_NEAR(wheel->getAngularVelocity().dot(axis), -1.0f, 0.01f);
    world.step(180);
    EXPECT_NEAR(wheel->getAngularVelocity().dot(axis), -2.0f, 0.03f);
    EXPECT_NEAR(wheel->getAngularVelocity().getX(), 0.0f, 1e-3f);
    EXPECT_NEAR(wheel->getAngularVelocity().getY(), 0.0f, 1e-3f);
}

TEST(JointDynamics, PrismaticMotorPushesBody2AlongTheAxisAtItsForceToItsVelocity)
{
    for (const float roll : {0.0f, kPi}) {
        SCOPED_TRACE(roll);
        SolvedWorld world;
        RigidBody* rail = world.fixedBody();
        RigidBody* slider = world.body(turnedFrame(Vector(roll, 0, 0), Point(0, 0, 0)), 2.0f);
        const Direction axis(1, 0, 0, true);
        world.add(new RBPrismaticJoint(rail, slider, Point(), axis, false));
        auto* motor = world.add(new RBLinearMotor(rail, slider, axis, 3.0f));
        motor->setMaximumForce(4.0f);
        world.step(60);
        EXPECT_NEAR(slider->getVelocity().getX(), 2.0f, 0.02f);
        world.step(60);
        EXPECT_NEAR(slider->getVelocity().getX(), 3.0f, 0.02f);
        // Held on the rail against gravity, and unturned.
        EXPECT_NEAR(slider->getOrigin().getY(), 0.0f, 0.005f);
        EXPECT_NEAR(slider->getOrigin().getZ(), 0.0f, 0.005f);
        EXPECT_LT(turnBetween(turnedFrame(Vector(roll, 0, 0)).getBase(), slider->getBase()), 0.005f);
    }
}

TEST(JointDynamics, HangingSpringSettlesWhereItsForceCarriesTheWeight)
{
    for (const RBJoint::SimulationMode mode : {RBJoint::STABLE, RBJoint::FAST}) {
        SCOPED_TRACE(mode);
        SolvedWorld world;
        RigidBody* ceiling = world.fixedBody();
        RigidBody* weight = world.body(Frame(Point(0, -1, 0)));
        auto* spring = world.add(new RBSpringDamper(ceiling, Point(), weight, Point(0, -1, 0), 100.0f, 5.0f, 1.0f));
        spring->setSimulationMode(mode);
        world.step(600);
        // Rest length plus m g / k.
        EXPECT_NEAR(weight->getOrigin().getDistanceTo(Point()), 1.1f, 0.005f);
        EXPECT_NEAR(weight->getVelocity().getLength(), 0.0f, 0.01f);
    }
}

// Without damping a spring-damper keeps its amplitude, in either mode: k = 40 on mass 1
// (period 0.99 s), started 0.5 from its rest length or 0.5 rad from its axis, swings for 5 s.
TEST(JointDynamics, UndampedSpringsKeepTheirAmplitude)
{
    constexpr float kStiffness = 40.0f, kAmplitude = 0.5f;
    for (const bool angular : {false, true}) {
        for (const RBJoint::SimulationMode mode : {RBJoint::STABLE, RBJoint::FAST}) {
            SCOPED_TRACE(std::string(angular ? "angular" : "linear") + (mode == RBJoint::FAST ? ", fast" : ", stable"));
            SolvedWorld world;
            world.engine.setGravity(0.0f);
            RigidBody* anchor = world.fixedBody();
            RigidBody* weight = world.body(Frame(Point(1.0f + (angular ? 0.0f : kAmplitude), 0, 0)));
            RBJoint* spring = nullptr;
            if (angular) {
                weight->setBase(turnedFrame(Vector(0, 0, kAmplitude)).getBase());
                spring = world.add(new RBAngularSpringDamper(
                    anchor, Vector(1, 0, 0), weight, weight->getBase().transform(Vector(1, 0, 0)), kStiffness, 0.0f));
                static_cast<RBAngularSpringDamper*>(spring)->setSimulationMode(mode);
            } else {
                spring = world.add(
                    new RBSpringDamper(anchor, Point(), weight, weight->getOrigin(), kStiffness, 0.0f, 1.0f));
                static_cast<RBSpringDamper*>(spring)->setSimulationMode(mode);
            }
            world.step(240);
            // The largest excursions to either side over the fifth second, a whole period.
            float highest = 0.0f, lowest = 0.0f;
            for (int i = 0; i < 60; ++i) {
                world.step();
                const Vector arm = weight->getBase().transform(Vector(1, 0, 0));
                const float excursion
                    = angular ? std::atan2(arm.getY(), arm.getX()) : weight->getOrigin().getX() - 1.0f;
                highest = std::max(highest, excursion);
                lowest = std::min(lowest, excursion);
            }
            EXPECT_NEAR(highest, kAmplitude, 0.02f * kAmplitude);
            EXPECT_NEAR(lowest, -kAmplitude, 0.02f * kAmplitude);
        }
    }
}

// A stable-mode spring far too stiff for the step ((omega dt)^2 = 28) stays stable: started
// 0.1 from its rest length, it comes to rest there instead of swinging ever wider.
TEST(JointDynamics, AStableSpringTooStiffForTheStepComesToRest)
{
    SolvedWorld world;
    world.engine.setGravity(0.0f);
    RigidBody* anchor = world.fixedBody();
    RigidBody* weight = world.body(Frame(Point(1.1f, 0, 0)));
    world.add(new RBSpringDamper(anchor, Point(), weight, weight->getOrigin(), 1.0e5f, 0.0f, 1.0f));
    world.step(120);
    EXPECT_NEAR(weight->getOrigin().getX(), 1.0f, 1e-3f);
    EXPECT_LT(weight->getVelocity().getLength(), 0.01f);
}

TEST(JointDynamics, AHangingChainComesToRestAndEachJointCarriesTheWeightBelowIt)
{
    // Links of mass 1, 0.5 apart below a fixed body, each ball joint midway: at rest, each link
    // within the solver's tolerance of still, the joint above link k carries the weight of links
    // k to the last, (links - k) m g dt a step on its vertical row, and none sideways. The solver
    // goes on from each joint's rows to the next joint's through the link they share, so a
    // velocity lost between them would show here.
    constexpr int kLinks = 6;
    constexpr float kSpacing = 0.5f;
    SolvedWorld world;
    RigidBody* previous = world.fixedBody();
    std::vector<RigidBody*> links;
    std::vector<RBBallJoint*> joints;
    for (int k = 0; k < kLinks; ++k) {
        RigidBody* link = world.body(Frame(Point(0, -kSpacing * static_cast<float>(k + 1), 0)), 1.0f, 0.01f);
        joints.push_back(world.add(new RBBallJoint(previous, link, Point(0, -kSpacing * (k + 0.5f), 0), true)));
        links.push_back(link);
        previous = link;
    }
    world.step(120);
    for (int k = 0; k < kLinks; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(links[k]->getOrigin().getX(), 0.0f, 1e-4f);
        EXPECT_LT(links[k]->getVelocity().getLength(), 0.01f);
        const float weightBelow = static_cast<float>(kLinks - k) * kGravity * kStep;
        EXPECT_NEAR(std::fabs(joints[k]->getConstraint(1)->getMagnitude()), weightBelow, 0.05f * weightBelow);
        EXPECT_NEAR(joints[k]->getConstraint(0)->getMagnitude(), 0.0f, 1e-3f);
    }
}

TEST(JointDynamics, ChainsSideBySideAndAForkOnOneLinkEachCarryTheWeightBelowThem)
{
    // Chains that share no link are solved alongside each other, and chains that share one must
    // not be: four plain chains, and a fork whose hub hangs from a fixed body with two branches
    // hung from it. At rest each joint carries the weight of the links below it on its vertical
    // row, the hub's joint that of the hub and both branches; a velocity that one chain's rows
    // lost to another's would leave a joint short of it. The fork has no damping and still sways
    // a little after four seconds, but its rows carry the weights all the same.
    constexpr int kChains = 4;
    constexpr int kLinks = 5;
    constexpr float kSpacing = 0.5f;
    constexpr float kChainSpacing = 2.0f;
    SolvedWorld world;
    struct Carried {
        RBBallJoint* joint;
        int linksBelow;
    };
    std::vector<Carried> joints;
    // A chain of `count` links below `top`, whose anchor on `top` is at `start`.
    const auto hang = [&](RigidBody* top, const Point& start, int count) {
        RigidBody* previous = top;
        for (int k = 0; k < count; ++k) {
            const Point anchor(start.getX(), start.getY() - kSpacing * static_cast<float>(k), start.getZ());
            RigidBody* link
                = world.body(Frame(Point(anchor.getX(), anchor.getY() - 0.5f * kSpacing, anchor.getZ())), 1.0f, 0.01f);
            joints.push_back({world.add(new RBBallJoint(previous, link, anchor, true)), count - k});
            previous = link;
        }
    };
    for (int c = 0; c < kChains; ++c)
        hang(world.fixedBody(Frame(Point(0, 0, kChainSpacing * static_cast<float>(c)))),
            Point(0, -0.5f * kSpacing, kChainSpacing * static_cast<float>(c)), kLinks);
    // The hub hangs below its anchor and the branches from either side of its centre.
    const float forkZ = -kChainSpacing;
    RigidBody* hub = world.body(Frame(Point(0, -kSpacing, forkZ)), 1.0f, 0.01f);
    joints.push_back({world.add(new RBBallJoint(
                          world.fixedBody(Frame(Point(0, 0, forkZ))), hub, Point(0, -0.5f * kSpacing, forkZ), true)),
        1 + 2 * kLinks});
    hang(hub, Point(-0.25f, -kSpacing, forkZ), kLinks);
    hang(hub, Point(0.25f, -kSpacing, forkZ), kLinks);

    world.step(240);
    for (std::size_t i = 0; i < joints.size(); ++i) {
        SCOPED_TRACE(i);
        const float weightBelow = static_cast<float>(joints[i].linksBelow) * kGravity * kStep;
        EXPECT_NEAR(std::fabs(joints[i].joint->getConstraint(1)->getMagnitude()), weightBelow, 0.05f * weightBelow);
    }
}

TEST(JointDynamics, BallJointHoldsTheWeightBelowItsThresholdAndBreaksOnceAbove)
{
    // Gravity asks m g dt = 1/6 N s of a row in each step.
    SolvedWorld world;
    EventRecorder events;
    RigidBody* ceiling = world.fixedBody();
    RigidBody* weight = world.body(Frame(Point(0, -1, 0)));
    auto* joint = world.add(new RBBallJoint(ceiling, weight, Point(0, -1, 0), false));
    joint->setJointEventHandler(&events);
    joint->setBreakThreshold(0.2f);
    world.step(60);
    EXPECT_FALSE(joint->isBroken());
    EXPECT_NEAR(weight->getOrigin().getY(), -1.0f, 0.005f);

    joint->setBreakThreshold(0.1f);
    world.step(30);
    EXPECT_TRUE(joint->isBroken());
    EXPECT_EQ(events.entries.size(), 1u);
    EXPECT_LT(weight->getOrigin().getY(), -1.5f);

    // Repaired with room to stop the fall and hold the weight: it holds where it is.
    weight->setOrigin(0.0f, -1.0f, 0.0f);
    weight->setVelocity(Vector(), false);
    joint->setBreakThreshold(1.0f);
    joint->setBroken(false);
    world.step(60);
    EXPECT_FALSE(joint->isBroken());
    EXPECT_NEAR(weight->getOrigin().getY(), -1.0f, 0.005f);
    EXPECT_EQ(events.entries.size(), 1u);
}

TEST(JointDynamics, EachJointHoldsWhatItShouldAndFreesWhatItShouldBetweenTurnedBodies)
{
    // Body 1 is fixed and turned one way, body 2 hangs 1 below it, turned another way, and is set
    // moving along the joint axis (world x) and spinning about it and about z.
    struct Setup {
        SolvedWorld world;
        RigidBody* base;
        RigidBody* body;
        Setup()
        {
            base = world.fixedBody(turnedFrame(Vector(0.4f, -0.7f, 0.2f)));
            body = world.body(turnedFrame(Vector(-0.3f, 0.9f, 1.1f), Point(0, -1, 0)));
        }
        void run()
        {
            body->setVelocity(Vector(0.5f, 0, 0), false);
            body->setAngularVelocity(Vector(1.5f, 0, 0.5f), false);
            world.step(60);
        }
        float spinAboutAxis() const { return body->getAngularVelocity().getX(); }
        float offAxisDrift() const
        {
            return Vector(0, body->getOrigin().getY() + 1, body->getOrigin().getZ()).getLength();
        }
    };
    const Direction axis(1, 0, 0, true);
    {
        SCOPED_TRACE("ball");
        Setup s;
        auto* joint = s.world.add(new RBBallJoint(s.base, s.body, Point(0, -1, 0), false));
        s.run();
        const Point p1 = s.base->getFrame().transformToParent(joint->getLocalPoint1());
        const Point p2 = s.body->getFrame().transformToParent(joint->getLocalPoint2());
        EXPECT_LT(p1.getDistanceTo(p2), 0.005f);
        EXPECT_GT(s.body->getAngularVelocity().getLength(), 1.0f);
    }
    {
        SCOPED_TRACE("hinge");
        Setup s;
        const Direction start = s.body->getFrame().transformToParent(Direction(0, 1, 0, true));
        auto* joint = s.world.add(new RBHingeJoint(s.base, s.body, Point(0, -1, 0), axis, false));
        s.run();
        EXPECT_NEAR(s.spinAboutAxis(), 1.5f, 0.1f);
        EXPECT_LT(s.offAxisDrift(), 0.005f);
        EXPECT_NEAR(s.body->getOrigin().getX(), 0.0f, 0.005f);
        // Body 2's hinge axis stays on x while the rest of it turns.
        EXPECT_LT(angleBetween(s.body->getFrame().transformToParent(joint->getLocalAxis2()), axis), 0.005f);
        EXPECT_GT(angleBetween(s.body->getFrame().transformToParent(Vector(0, 1, 0)), start), 0.5f);
    }
    {
        SCOPED_TRACE("fixed");
        Setup s;
        const Matrix startBase = s.body->getBase();
        s.world.add(new RBFixedJoint(s.base, s.body, Point(0, -0.5f, 0), false));
        s.run();
        EXPECT_LT(turnBetween(startBase, s.body->getBase()), 0.005f);
        EXPECT_LT(s.body->getOrigin().getDistanceTo(Point(0, -1, 0)), 0.005f);
    }
    {
        SCOPED_TRACE("fixed orientation");
        Setup s;
        const Matrix startBase = s.body->getBase();
        s.world.add(new RBFixedOrientationJoint(s.base, s.body, false));
        s.run();
        EXPECT_LT(turnBetween(startBase, s.body->getBase()), 0.005f);
        // Falls freely: 1/2 g t^2 over the second (the first step only takes up gravity).
        EXPECT_LT(s.body->getOrigin().getY(), -5.0f);
        EXPECT_GT(s.body->getOrigin().getX(), 0.45f);
    }
    {
        SCOPED_TRACE("sliding");
        Setup s;
        s.world.add(new RBSlidingJoint(s.base, s.body, Point(0, -1, 0), axis, false));
        s.run();
        EXPECT_NEAR(s.spinAboutAxis(), 1.5f, 0.1f);
        EXPECT_NEAR(s.body->getOrigin().getX(), 0.5f, 0.02f);
        EXPECT_LT(s.offAxisDrift(), 0.005f);
    }
    {
        SCOPED_TRACE("prismatic");
        Setup s;
        const Matrix startBase = s.body->getBase();
        s.world.add(new RBPrismaticJoint(s.base, s.body, Point(0, -1, 0), axis, false));
        s.run();
        EXPECT_LT(turnBetween(startBase, s.body->getBase()), 0.005f);
        EXPECT_NEAR(s.body->getOrigin().getX(), 0.5f, 0.02f);
        EXPECT_LT(s.offAxisDrift(), 0.005f);
    }
}

TEST(JointDynamics, LimitsStopTheBodiesAtTheirBounds)
{
    {
        // A rope of length 1.5 catches a weight dropped from 1 below its anchor.
        SolvedWorld world;
        RigidBody* ceiling = world.fixedBody();
        RigidBody* weight = world.body(Frame(Point(0.3f, -1, 0)));
        world.add(new RBLinearJointLimit(ceiling, Point(), weight, Point(0.3f, -1, 0), 1.5f));
        float longest = 0.0f;
        for (int i = 0; i < 180; ++i) {
            world.step();
            longest = std::max(longest, weight->getOrigin().getDistanceTo(Point()));
        }
        EXPECT_NEAR(weight->getOrigin().getDistanceTo(Point()), 1.5f, 0.005f);
        EXPECT_LT(longest, 1.55f);
    }
    {
        // A weight on a ball joint swings down from the side, but its arm may turn at most 0.5
        // from the horizontal.
        SolvedWorld world;
        RigidBody* ceiling = world.fixedBody();
        RigidBody* weight = world.body(turnedFrame(Vector(0, 0.8f, 0), Point(1, 0, 0)));
        world.add(new RBBallJoint(ceiling, weight, Point(), false));
        const Direction arm(1, 0, 0, true);
        world.add(new RBAngularJointLimit(ceiling, arm, weight, arm, 0.5f));
        float widest = 0.0f;
        for (int i = 0; i < 180; ++i) {
            world.step();
            widest = std::max(widest, angleBetween(Vector(weight->getOrigin()), Vector(1, 0, 0)));
        }
        EXPECT_NEAR(angleBetween(Vector(weight->getOrigin()), Vector(1, 0, 0)), 0.5f, 0.01f);
        EXPECT_LT(widest, 0.55f);
    }
}

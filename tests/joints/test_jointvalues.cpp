// Values that are not numbers: a joint handed an infinity or a "not a number" reports it and does
// not take it, so that neither its rows nor its bodies ever carry one.

#include "joint_world.h"
#include "kvr_storedform.h"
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

#include <cmath>
#include <functional>
#include <limits>

using namespace kvr;
using test::JointWorld;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

bool isFiniteVector(const Vector& v)
{
    return std::isfinite(v.getX()) && std::isfinite(v.getY()) && std::isfinite(v.getZ());
}

/// A pendulum: a static body at the origin and a dynamic one hanging 1 m below it, with the joint
/// between them meeting at 0.5 m below the origin.
struct Pendulum {
    JointWorld world {new KestrionSolver};
    RigidBody* top = world.fixedBody();
    RigidBody* bob = world.body(Frame(Point(0.0f, -1.0f, 0.0f)));
    const Point anchor {0.0f, -0.5f, 0.0f};
};

struct MadeWith {
    const char* what;
    /// Texts of the reports the construction makes.
    std::vector<std::string> reports;
    std::function<RBJoint*(const Pendulum&)> make;
};

} // namespace

TEST(JointValues, AJointMadeWithAValueThatIsNotANumberReportsItAndKeepsItsBodiesFinite)
{
    const Direction x(1.0f, 0.0f, 0.0f, true);
    const Direction y(0.0f, 1.0f, 0.0f, true);
    // Carried into a body's frame, such an axis is reported by the arithmetic as well.
    const Direction unusable = [] {
        test::ExpectedErrors expected("Square root on negative value");
        return Direction(kNaN, 0.0f, 0.0f, false);
    }();
    const MadeWith cases[] = {
        {"ball anchor", {"Point 1 of RBBallJoint", "Point 2 of RBBallJoint"},
            [](const Pendulum& p) { return new RBBallJoint(p.top, p.bob, Point(kNaN, 0.0f, 0.0f), false); }},
        {"hinge axis", {"Input is not normalized", "Axis 1 of RBHingeJoint", "Axis 2 of RBHingeJoint"},
            [&](const Pendulum& p) { return new RBHingeJoint(p.top, p.bob, p.anchor, unusable, false); }},
        {"sliding axis", {"Input is not normalized", "Axis 1 of RBSlidingJoint", "Axis 2 of RBSlidingJoint"},
            [&](const Pendulum& p) { return new RBSlidingJoint(p.top, p.bob, p.anchor, unusable, false); }},
        {"prismatic anchor", {"Point 1 of RBPrismaticJoint", "Point 2 of RBPrismaticJoint"},
            [&](const Pendulum& p) {
                return new RBPrismaticJoint(p.top, p.bob, Point(0.0f, kInfinity, 0.0f), y, false);
            }},
        {"fixed anchor", {"Point 1 of RBFixedJoint", "Point 2 of RBFixedJoint"},
            [](const Pendulum& p) { return new RBFixedJoint(p.top, p.bob, Point(0.0f, -kInfinity, 0.0f), false); }},
        {"linear limit distance", {"Maximum distance of RBLinearJointLimit"},
            [](const Pendulum& p) {
                return new RBLinearJointLimit(p.top, Point(), p.bob, Point(0.0f, -1.0f, 0.0f), kNaN);
            }},
        {"angular limit axis", {"Input is not normalized", "Axis 1 of RBAngularJointLimit"},
            [&](const Pendulum& p) { return new RBAngularJointLimit(p.top, unusable, p.bob, y, 0.1f); }},
        {"linear motor velocity", {"Velocity of RBLinearMotor"},
            [&](const Pendulum& p) { return new RBLinearMotor(p.top, p.bob, y, kInfinity); }},
        {"angular motor velocity", {"Velocity of RBAngularMotor"},
            [&](const Pendulum& p) { return new RBAngularMotor(p.top, p.bob, x, kNaN); }},
        {"spring rest length", {"Rest length of RBSpringDamper"},
            [](const Pendulum& p) {
                return new RBSpringDamper(p.top, Point(), p.bob, Point(0.0f, -1.0f, 0.0f), 10.0f, 1.0f, kInfinity);
            }},
        {"spring constant", {"K of RBSpringDamper"},
            [](const Pendulum& p) {
                return new RBSpringDamper(p.top, Point(), p.bob, Point(0.0f, -1.0f, 0.0f), kNaN, 1.0f, 1.0f);
            }},
        {"angular spring damping", {"D of RBAngularSpringDamper"},
            [](const Pendulum& p) {
                return new RBAngularSpringDamper(
                    p.top, Vector(0.0f, 1.0f, 0.0f), p.bob, Vector(1.0f, 0.0f, 0.0f), 10.0f, kInfinity);
            }},
    };
    for (const MadeWith& made : cases) {
        SCOPED_TRACE(made.what);
        Pendulum pendulum;
        {
            test::ExpectedErrors expected(made.reports);
            RBJoint* joint = made.make(pendulum);
            pendulum.world.add(joint);
        }
        // A nudge sideways, so that every row has something to hold.
        pendulum.bob->setVelocity(Vector(1.0f, 0.0f, 0.5f), true);
        pendulum.world.step(60);
        EXPECT_TRUE(isFiniteVector(pendulum.bob->getOrigin()));
        EXPECT_TRUE(isFiniteVector(pendulum.bob->getVelocity()));
        EXPECT_TRUE(isFiniteVector(pendulum.bob->getAngularVelocity()));
    }
}

TEST(JointValues, ASetterKeepsWhatTheJointHadWhenGivenAValueThatIsNotANumberAndTakesAnInfiniteBound)
{
    Pendulum pendulum;
    auto* hinge
        = new RBHingeJoint(pendulum.top, pendulum.bob, pendulum.anchor, Direction(0.0f, 0.0f, 1.0f, true), false);
    auto* motor = new RBLinearMotor(pendulum.top, pendulum.bob, Direction(0.0f, 1.0f, 0.0f, true), 0.5f);
    auto* spring = new RBSpringDamper(pendulum.top, Point(), pendulum.bob, Point(0.0f, -1.0f, 0.0f), 10.0f, 1.0f, 1.0f);
    auto* limit = new RBLinearJointLimit(pendulum.top, Point(), pendulum.bob, Point(0.0f, -1.0f, 0.0f), 1.0f);
    const Direction unusable = [] {
        test::ExpectedErrors expected("Square root on negative value");
        return Direction(kNaN, 0.0f, 1.0f, false);
    }();
    {
        test::ExpectedErrors expected({"Point 1 of RBHingeJoint", "Axis 2 of RBHingeJoint",
            "Linear break threshold of RBHingeJoint", "Velocity of RBLinearMotor", "Maximum force of RBLinearMotor",
            "Rest length of RBSpringDamper", "K of RBSpringDamper", "Maximum distance of RBLinearJointLimit"});
        hinge->setLocalPoint1(Point(0.0f, kInfinity, 0.0f));
        hinge->setLocalAxis2(unusable);
        hinge->setLinearBreakThreshold(kNaN);
        motor->setLinearVelocity(kInfinity);
        motor->setMaximumForce(kNaN);
        spring->setLength(-kInfinity);
        spring->setK(kNaN);
        limit->setMaximumDistance(kNaN);
    }
    EXPECT_EQ(hinge->getLocalPoint1(), Point(0.0f, -0.5f, 0.0f));
    EXPECT_EQ(Vector(hinge->getLocalAxis2()), Vector(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(motor->getLinearVelocity(), 0.5f);
    EXPECT_EQ(spring->getLength(), 1.0f);
    EXPECT_EQ(spring->getK(), 10.0f);
    EXPECT_EQ(limit->getMaximumDistance(), 1.0f);

    // An infinite bound means none: it is taken.
    hinge->setLinearBreakThreshold(kInfinity);
    motor->setMaximumForce(kInfinity);
    limit->setMaximumDistance(kInfinity);
    EXPECT_EQ(hinge->getLinearBreakThreshold(), kInfinity);
    EXPECT_EQ(motor->getMaximumForce(), kInfinity);
    EXPECT_EQ(limit->getMaximumDistance(), kInfinity);

    for (RBJoint* joint : std::initializer_list<RBJoint*> {hinge, motor, spring, limit})
        pendulum.world.add(joint);
    pendulum.bob->setVelocity(Vector(1.0f, 0.0f, 0.0f), true);
    pendulum.world.step(60);
    EXPECT_TRUE(isFiniteVector(pendulum.bob->getOrigin()));
    // The hinge still holds the bob on its circle about the anchor, 0.5 m from it.
    EXPECT_NEAR(pendulum.bob->getOrigin().getVectorTo(pendulum.anchor).getLength(), 0.5f, 0.01f);
}

TEST(JointValues, AStoredJointWithAValueThatIsNotANumberReadsBackWithWhatItHeld)
{
    using test::Bytes;
    // No user data, not managed, no sides, no blocking; not broken and no handler word.
    const Bytes head = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes notANumber = {0x7F, 0xC0, 0x00, 0x00};
    const Bytes zero = {0, 0, 0, 0};
    const Bytes one = {0x3F, 0x80, 0x00, 0x00};
    Bytes stored = head;
    for (const Bytes& part : {notANumber, zero, zero, zero, one, zero, notANumber})
        stored.insert(stored.end(), part.begin(), part.end());

    RBBallJoint joint;
    joint.setLocalPoint1(Point(1.0f, 2.0f, 3.0f));
    joint.setBreakThreshold(5.0f);
    test::StoredForm form;
    form.put(stored);
    {
        test::ExpectedErrors expected({"Point 1 of RBBallJoint", "Break threshold of RBBallJoint"});
        EXPECT_TRUE(form.read([&](SerializeInputAdapter& in) { joint.serialize(&in); }));
    }
    EXPECT_EQ(joint.getLocalPoint1(), Point(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(joint.getLocalPoint2(), Point(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(joint.getBreakThreshold(), 5.0f);
}

// --- Values a joint cannot hold to -------------------------------------------------------------

TEST(JointValues, ABreakThresholdBelowZeroIsReportedAndNotTaken)
{
    // Taken, such a threshold turned each row's bounds the wrong way round, and the solver kicked
    // a bob hanging at rest by 1 m/s along every row in the first step.
    struct Setter {
        const char* what;
        std::function<RBBreakableJoint*(const Pendulum&)> make;
        std::function<void(RBBreakableJoint*, float)> set;
        std::function<float(RBBreakableJoint*)> get;
    };
    const Direction z(0.0f, 0.0f, 1.0f, true);
    const Setter setters[] = {
        {"ball", [](const Pendulum& p) { return new RBBallJoint(p.top, p.bob, p.anchor, false); },
            [](RBBreakableJoint* j, float t) { static_cast<RBBallJoint*>(j)->setBreakThreshold(t); },
            [](RBBreakableJoint* j) { return static_cast<RBBallJoint*>(j)->getBreakThreshold(); }},
        {"hinge, linear", [&](const Pendulum& p) { return new RBHingeJoint(p.top, p.bob, p.anchor, z, false); },
            [](RBBreakableJoint* j, float t) { static_cast<RBHingeJoint*>(j)->setLinearBreakThreshold(t); },
            [](RBBreakableJoint* j) { return static_cast<RBHingeJoint*>(j)->getLinearBreakThreshold(); }},
        {"prismatic, angular",
            [&](const Pendulum& p) { return new RBPrismaticJoint(p.top, p.bob, p.anchor, z, false); },
            [](RBBreakableJoint* j, float t) { static_cast<RBPrismaticJoint*>(j)->setAngularBreakThreshold(t); },
            [](RBBreakableJoint* j) { return static_cast<RBPrismaticJoint*>(j)->getAngularBreakThreshold(); }},
        {"fixed, linear", [](const Pendulum& p) { return new RBFixedJoint(p.top, p.bob, p.anchor, false); },
            [](RBBreakableJoint* j, float t) { static_cast<RBFixedJoint*>(j)->setLinearBreakThreshold(t); },
            [](RBBreakableJoint* j) { return static_cast<RBFixedJoint*>(j)->getLinearBreakThreshold(); }},
        {"fixed orientation", [](const Pendulum& p) { return new RBFixedOrientationJoint(p.top, p.bob, false); },
            [](RBBreakableJoint* j, float t) { static_cast<RBFixedOrientationJoint*>(j)->setBreakThreshold(t); },
            [](RBBreakableJoint* j) { return static_cast<RBFixedOrientationJoint*>(j)->getBreakThreshold(); }},
        {"linear limit",
            [](const Pendulum& p) {
                return new RBLinearJointLimit(p.top, Point(), p.bob, Point(0.0f, -1.0f, 0.0f), 1.0f);
            },
            [](RBBreakableJoint* j, float t) { static_cast<RBJointLimit*>(j)->setBreakThreshold(t); },
            [](RBBreakableJoint* j) { return static_cast<RBJointLimit*>(j)->getBreakThreshold(); }},
    };
    for (const Setter& setter : setters) {
        SCOPED_TRACE(setter.what);
        Pendulum pendulum;
        RBBreakableJoint* joint = setter.make(pendulum);
        setter.set(joint, 5.0f);
        {
            test::ExpectedErrors expected(
                std::vector<std::string> {std::string(joint->getClassName()) + " is below 0"});
            setter.set(joint, -1.0f);
        }
        EXPECT_EQ(setter.get(joint), 5.0f);
        pendulum.world.add(joint);
        pendulum.world.step();
        // Held where it hangs: the first step moves it by no more than gravity would in a step.
        EXPECT_LT(pendulum.bob->getVelocity().getLength(), 0.2f);
        EXPECT_FALSE(joint->isBroken());
        // 0 is a threshold: the joint breaks at its next test.
        setter.set(joint, 0.0f);
        EXPECT_EQ(setter.get(joint), 0.0f);
    }

    // A stored ball joint with a threshold of -1 reads back with the one it held.
    using test::Bytes;
    Bytes stored(10, 0);
    for (const Bytes& part : {Bytes(12, 0), Bytes(12, 0), Bytes {0xBF, 0x80, 0x00, 0x00}})
        stored.insert(stored.end(), part.begin(), part.end());
    RBBallJoint read;
    read.setBreakThreshold(5.0f);
    test::StoredForm form;
    form.put(stored);
    {
        test::ExpectedErrors expected("Break threshold of RBBallJoint is below 0");
        EXPECT_TRUE(form.read([&](SerializeInputAdapter& in) { read.serialize(&in); }));
    }
    EXPECT_EQ(read.getBreakThreshold(), 5.0f);
}

TEST(JointValues, ALimitBelowZeroIsReportedAndNotTaken)
{
    // Taken, a rope of -0.5 m pulled the bob up to the top, where it went round in a circle of a
    // few millimetres at 15 m/s; an angular limit of -0.5 rad spun it round its cone at 2.4 m/s.
    Pendulum rope;
    auto* limit = rope.world.add(new RBLinearJointLimit(rope.top, Point(), rope.bob, Point(0.0f, -1.0f, 0.0f), 1.0f));
    Pendulum cone;
    cone.world.add(new RBBallJoint(cone.top, cone.bob, Point(), false));
    const Direction down(0.0f, -1.0f, 0.0f, true);
    auto* angular = cone.world.add(new RBAngularJointLimit(cone.top, down, cone.bob, down, 0.5f));
    {
        test::ExpectedErrors expected(
            {"Maximum distance of RBLinearJointLimit is below 0", "Maximum angle of RBAngularJointLimit is below 0"});
        limit->setMaximumDistance(-0.5f);
        angular->setMaximumAngle(-0.5f);
    }
    EXPECT_EQ(limit->getMaximumDistance(), 1.0f);
    EXPECT_EQ(angular->getMaximumAngle(), 0.5f);
    // Both still swing as pendulums: a nudge of 1 m/s raises the bob by v^2 / 2g = 5 cm at most,
    // on its rope of 1 m and within its cone.
    rope.bob->setVelocity(Vector(1.0f, 0.0f, 0.0f), true);
    cone.bob->setVelocity(Vector(1.0f, 0.0f, 0.0f), true);
    for (int step = 0; step < 120; ++step) {
        rope.world.step();
        cone.world.step();
        ASSERT_LT(rope.bob->getOrigin().getY(), -0.94f) << step;
        ASSERT_LT(rope.bob->getVelocity().getLength(), 1.1f) << step;
        ASSERT_LT(cone.bob->getVelocity().getLength(), 1.1f) << step;
    }

    // A constructor takes 0 in its place.
    test::ExpectedErrors expected(
        {"Maximum distance of RBLinearJointLimit is below 0", "Maximum angle of RBAngularJointLimit is below 0"});
    const RBLinearJointLimit made(rope.top, Point(), rope.bob, Point(), -2.0f);
    const RBAngularJointLimit madeAngular(cone.top, down, cone.bob, down, -1.0f);
    EXPECT_EQ(made.getMaximumDistance(), 0.0f);
    EXPECT_EQ(madeAngular.getMaximumAngle(), 0.0f);
}

TEST(JointValues, AJointWithBothSidesOnOneBodyIsReportedWhenInserted)
{
    // Such a joint holds nothing: the body falls as if it were not there.
    Pendulum pendulum;
    auto* joint = new RBBallJoint(pendulum.bob, pendulum.bob, pendulum.anchor, false);
    {
        test::ExpectedErrors expected("both sides of the joint are one body");
        pendulum.world.add(joint);
    }
    pendulum.world.step();
}

TEST(JointValues, AZeroAxisGivenToAJointIsReportedAndNotTaken)
{
    // A hinge made about a zero axis held nothing (its bob fell 5 m in a second), and a zero axis
    // set later was taken; a motor about one turned about x without a word.
    const Direction zero(0.0f, 0.0f, 0.0f, false);
    const Direction z(0.0f, 0.0f, 1.0f, true);
    const MadeWith cases[] = {
        {"hinge", {"Axis 1 of RBHingeJoint is zero", "Axis 2 of RBHingeJoint is zero"},
            [&](const Pendulum& p) { return new RBHingeJoint(p.top, p.bob, p.anchor, zero, false); }},
        {"sliding", {"Axis 2 of RBSlidingJoint is zero"},
            [&](const Pendulum& p) {
                return new RBSlidingJoint(p.top, p.bob, Point(0.0f, -0.5f, 0.0f), Point(0.0f, 0.5f, 0.0f),
                    Direction(1.0f, 0.0f, 0.0f, true), zero, false);
            }},
        {"prismatic", {"Axis 1 of RBPrismaticJoint is zero", "Axis 2 of RBPrismaticJoint is zero"},
            [&](const Pendulum& p) { return new RBPrismaticJoint(p.top, p.bob, p.anchor, zero, false); }},
        {"angular limit", {"Axis 1 of RBAngularJointLimit is zero"},
            [&](const Pendulum& p) { return new RBAngularJointLimit(p.top, zero, p.bob, z, 0.1f); }},
        {"linear motor", {"Axis 1 of RBLinearMotor is zero", "Axis 2 of RBLinearMotor is zero"},
            [&](const Pendulum& p) { return new RBLinearMotor(p.top, p.bob, zero, 0.5f); }},
        {"angular motor", {"Axis 2 of RBAngularMotor is zero"},
            [&](const Pendulum& p) { return new RBAngularMotor(p.top, p.bob, z, zero, 0.5f); }},
    };
    for (const MadeWith& made : cases) {
        SCOPED_TRACE(made.what);
        Pendulum pendulum;
        test::ExpectedErrors expected(made.reports);
        pendulum.world.add(made.make(pendulum));
    }

    // The hinge is made about the body's x axis, and holds its bob 0.5 m from the anchor.
    Pendulum pendulum;
    RBHingeJoint* hinge;
    {
        test::ExpectedErrors expected({"Axis 1 of RBHingeJoint is zero", "Axis 2 of RBHingeJoint is zero"});
        hinge = pendulum.world.add(new RBHingeJoint(pendulum.top, pendulum.bob, pendulum.anchor, zero, false));
    }
    EXPECT_EQ(Vector(hinge->getLocalAxis1()), Vector(1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(hinge->getLocalAxis2().isZero());
    pendulum.bob->setVelocity(Vector(0.0f, 0.0f, 1.0f), true);
    pendulum.world.step(60);
    EXPECT_NEAR(pendulum.bob->getOrigin().getVectorTo(pendulum.anchor).getLength(), 0.5f, 0.01f);

    // A setter keeps the axis it had.
    auto* motor = new RBAngularMotor(pendulum.top, pendulum.bob, z, 0.5f);
    auto* limit = new RBAngularJointLimit(pendulum.top, z, pendulum.bob, z, 0.1f);
    const Vector hingeAxis(hinge->getLocalAxis2());
    const Vector limitAxis(limit->getLocalAxis2());
    {
        test::ExpectedErrors expected({"Axis 2 of RBHingeJoint is zero", "Axis 1 of RBAngularMotor is zero",
            "Axis 2 of RBAngularJointLimit is zero"});
        hinge->setLocalAxis2(zero);
        motor->setLocalAxis1(zero);
        limit->setLocalAxis2(zero);
    }
    EXPECT_EQ(Vector(hinge->getLocalAxis2()), hingeAxis);
    EXPECT_EQ(Vector(motor->getLocalAxis1()), Vector(z));
    EXPECT_EQ(Vector(limit->getLocalAxis2()), limitAxis);
    delete motor;
    delete limit;
}

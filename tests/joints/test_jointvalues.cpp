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

/*
 * Loads scene documents that join two bodies by joints, limits, motors and springs, and checks the
 * values that arrive in the built objects. Most tests put the shared bodies a and b in front of
 * the elements under test, because those refer to the bodies by name. Positions and axes can be
 * read back as world coordinates since both bodies sit at the world origin. Missing bodies are
 * reported and stop an item from being built, while a missing axis is reported but replaced, and
 * other missing attributes fall back on defaults that the tests pin down.
 */
#include "kvr_eventhandler.h"
#include "kvr_testsupport.h"
#include "kvr_userdataevent.h"
#include "rbtags_world.h"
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
using namespace kvr::test;

namespace {

// Stands for no bound: the tests expect it where a break threshold is missing or negative, and
// where a motor is given no positive maximum force.
constexpr float kLargestFloat = 3.4028235e38f;
/// The default largest angle of an angular limit.
constexpr float kHalfTurn = 3.1415927f;

/// Two bodies at the world origin, so that their own frames are world coordinates.
const std::string kBodies
    = "<rigidbody inertia='infinite' name='a' dynamic='true'/><rigidbody inertia='infinite' name='b' dynamic='true'/>";

// Compares by component with a small tolerance, for values that went through a rotation. The angle
// in the markup is a rounded quarter turn, so exact equality could fail on the last digits. Taking
// Tuple lets points and vectors share the function.
void expectNear(const Tuple& actual, const Tuple& expected)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), 1e-6f);
    EXPECT_NEAR(actual.getY(), expected.getY(), 1e-6f);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), 1e-6f);
}

} // namespace

TEST(JointTags, PointsAndAxesAreGivenInTheEnclosingFramesAndAMissingPointIsTheWorldOrigin)
{
    SceneWorld world;
    // A quarter turn about z carries the local x axis to world y.
    ASSERT_TRUE(world.load(kBodies
        + "<frame origin='1 0 0' rotation='0 0 1.5707963'>"
          "<rbhingejoint name='h' body1='a' body2='b' point='0 0 0' axis='2 0 0'/>"
          "<rbballjoint name='ball' body1='a' body2='b'/>"
          "<rbspringdamper name='s' body1='a' body2='b' point1='0 1 0'/></frame>"));
    const RBHingeJoint* hinge = world.find<RBHingeJoint>("h");
    // The point is the frame's own origin, which lies at (1, 0, 0) in the world. The axis (2, 0,
    // 0) turns to (0, 2, 0) and is stored with length 1.
    expectNear(hinge->getLocalPoint1(), Point(1, 0, 0));
    expectNear(Vector(hinge->getLocalAxis1()), Vector(0, 1, 0));
    // A missing point is not the enclosing frame's origin, which would give (1, 0, 0) here.
    EXPECT_EQ(world.find<RBBallJoint>("ball")->getLocalPoint1(), Point(0, 0, 0));
    // The quarter turn takes (0, 1, 0) to (-1, 0, 0), and adding the frame's origin (1, 0, 0)
    // gives zero. The second point is missing and so is the world origin.
    expectNear(world.find<RBSpringDamper>("s")->getLocalPoint1(), Point(0, 0, 0));
    EXPECT_EQ(world.find<RBSpringDamper>("s")->getLocalPoint2(), Point(0, 0, 0));
}

TEST(JointTags, ListsUseTheirFirstThreeNumbersAndShorterOnesAreIgnored)
{
    SceneWorld world;
    ASSERT_TRUE(world.load(kBodies
        + "<rbballjoint name='four' body1='a' body2='b' point='1 2 3 4'/>"
          "<rbballjoint name='one' body1='a' body2='b' point='5'/>"
          "<rbballjoint name='two' body1='a' body2='b' point='5 5'/>"));
    // A fourth number is dropped and the point still counts. One or two numbers set nothing, not
    // even the components they have, so the other joints keep the world origin instead of a 5 in
    // x.
    EXPECT_EQ(world.find<RBBallJoint>("four")->getLocalPoint1(), Point(1, 2, 3));
    EXPECT_EQ(world.find<RBBallJoint>("one")->getLocalPoint1(), Point(0, 0, 0));
    EXPECT_EQ(world.find<RBBallJoint>("two")->getLocalPoint1(), Point(0, 0, 0));
}

TEST(JointTags, SpecificBreakThresholdsWinOverTheSharedOneInEitherOrder)
{
    SceneWorld world;
    // A plain breakthreshold sets both the linear and the angular threshold, and
    // angularbreakthreshold then replaces the angular one. The first two joints give the pair in
    // opposite orders and must both end at 100 and 5, so the result cannot depend on which
    // attribute is read last.
    ASSERT_TRUE(world.load(kBodies
        + "<rbhingejoint name='first' body1='a' body2='b' axis='0 1 0' breakthreshold='100' angularbreakthreshold='5'/>"
          "<rbfixedjoint name='second' body1='a' body2='b' angularbreakthreshold='5' breakthreshold='100'/>"
          "<rbslidingjoint name='zero' body1='a' body2='b' axis='0 1 0' breakthreshold='0'/>"
          "<rbprismaticjoint name='negative' body1='a' body2='b' axis='0 1 0' breakthreshold='-3'/>"
          "<rbballjoint name='ball' body1='a' body2='b' breakthreshold='7'/>"
          "<rbfixedorientationjoint name='orientation' body1='a' body2='b' breakthreshold='8'/>"
          "<rblinearjointlimit name='limit' body1='a' body2='b' breakthreshold='0'/>"
          "<rbangularjointlimit name='free' body1='a' body2='b' axis1='1 0 0' axis2='1 0 0'/>"));
    EXPECT_EQ(world.find<RBHingeJoint>("first")->getLinearBreakThreshold(), 100.0f);
    EXPECT_EQ(world.find<RBHingeJoint>("first")->getAngularBreakThreshold(), 5.0f);
    EXPECT_EQ(world.find<RBFixedJoint>("second")->getLinearBreakThreshold(), 100.0f);
    EXPECT_EQ(world.find<RBFixedJoint>("second")->getAngularBreakThreshold(), 5.0f);
    // Zero is a threshold of its own and is kept; it does not mean that the attribute is missing.
    // The limit further down keeps its 0 as well.
    EXPECT_EQ(world.find<RBSlidingJoint>("zero")->getAngularBreakThreshold(), 0.0f);
    // A negative threshold counts as none given, so the joint gets the same value as one without
    // the attribute.
    EXPECT_EQ(world.find<RBPrismaticJoint>("negative")->getLinearBreakThreshold(), kLargestFloat);
    EXPECT_EQ(world.find<RBBallJoint>("ball")->getBreakThreshold(), 7.0f);
    EXPECT_EQ(world.find<RBFixedOrientationJoint>("orientation")->getBreakThreshold(), 8.0f);
    EXPECT_EQ(world.find<RBLinearJointLimit>("limit")->getBreakThreshold(), 0.0f);
    EXPECT_EQ(world.find<RBAngularJointLimit>("free")->getBreakThreshold(), kLargestFloat);
    EXPECT_EQ(world.find<RBAngularJointLimit>("free")->getMaximumAngle(), kHalfTurn);
}

TEST(JointTags, OnlyJointsBlockTheirBodiesAndOnlyUnlessToldNot)
{
    SceneWorld world;
    ASSERT_TRUE(world.load(kBodies
        + "<rbballjoint name='blocking' body1='a' body2='b'/>"
          "<rbballjoint name='free' body1='a' body2='b' blockinteractions='false'/>"
          "<rbballjoint name='number' body1='a' body2='b' blockinteractions='0'/>"
          "<rblinearmotor name='motor' body1='a' body2='b' axis='1 0 0' blockinteractions='true'/>"));
    EXPECT_TRUE(world.find<RBBallJoint>("blocking")->getBlockInteractions());
    EXPECT_FALSE(world.find<RBBallJoint>("free")->getBlockInteractions());
    // The 0 is not the word false, so it does not switch the block off and the default of true
    // stands.
    EXPECT_TRUE(world.find<RBBallJoint>("number")->getBlockInteractions());
    // A motor does not block even when its element asks for it.
    EXPECT_FALSE(world.find<RBLinearMotor>("motor")->getBlockInteractions());
    // One block each for the joints named blocking and number. The joint with false and the motor
    // add none.
    EXPECT_EQ(world.count(ClassId::kInteractionBlock), 2);
}

TEST(JointTags, EveryReaderReportsEachMissingBodyAndBuildsNothing)
{
    const char* const readers[] = {"RBBallJointTagReader", "RBHingeJointTagReader", "RBFixedJointTagReader",
        "RBFixedOrientationJointTagReader", "RBSlidingJointTagReader", "RBPrismaticJointTagReader",
        "RBLinearJointLimitTagReader", "RBAngularJointLimitTagReader", "RBLinearMotorTagReader",
        "RBAngularMotorTagReader", "RBSpringDamperTagReader", "RBAngularSpringDamperTagReader"};
    // Runs parallel to the readers above: entry i is the element that reader i handles. A new kind
    // has to go into both lists at the same place.
    const char* const elements[] = {"rbballjoint", "rbhingejoint", "rbfixedjoint", "rbfixedorientationjoint",
        "rbslidingjoint", "rbprismaticjoint", "rblinearjointlimit", "rbangularjointlimit", "rblinearmotor",
        "rbangularmotor", "rbspringdamper", "rbangularspringdamper"};
    SceneWorld world;
    // The bodies and the material are loaded once and serve all passes of the loop.
    ASSERT_TRUE(world.load(kBodies + "<rbmaterial name='m'/>"));
    for (unsigned int i = 0; i < sizeof(readers) / sizeof(readers[0]); ++i) {
        SCOPED_TRACE(readers[i]);
        // The axes are given, so that only the bodies are reported. A material is no body, and a
        // name of digits arrives as a number, leaving the name empty.
        const std::string prefix = std::string(readers[i]) + " - ";
        // One report for each of the three elements: j names a material as its first body, k an
        // unknown second body, and l the digits 12. The empty name of the last leaves two spaces
        // between RB1 and not.
        ExpectedErrors expected({prefix + "RB1 m not found!", prefix + "RB2 c not found!", prefix + "RB1  not found!"});
        ASSERT_TRUE(world.load(std::string("<") + elements[i] + " name='j' body1='m' body2='a' axis='1 0 0'"
            + " axis1='1 0 0' axis2='1 0 0'/><" + elements[i] + " name='k' body1='a' body2='c' axis='1 0 0'"
            + " axis1='1 0 0' axis2='1 0 0'/><" + elements[i] + " name='l' body1='12' body2='b' axis='1 0 0'"
            + " axis1='1 0 0' axis2='1 0 0'/>"));
        // Exactly three, so the valid body of each element is not reported along with the missing
        // one.
        EXPECT_EQ(expected.seen().size(), 3u);
        // The names come back in every pass, so an item built by one reader would also show up in
        // the checks of the readers after it.
        EXPECT_EQ(world.find("j"), nullptr);
        EXPECT_EQ(world.find("k"), nullptr);
    }
}

TEST(JointTags, AZeroOrMissingAxisIsReportedAndTheItemIsStillBuilt)
{
    SceneWorld world;
    ExpectedErrors expected({"Hinge axis not defined", "Sliding axis not defined", "Axis not defined",
        "Axis1 not defined", "Axis2 not defined"});
    ASSERT_TRUE(world.load(kBodies
        + "<rbhingejoint name='h' body1='a' body2='b' axis='0 0 0'/><rbslidingjoint name='s' body1='a' body2='b'/>"
          "<rbprismaticjoint name='p' body1='a' body2='b'/><rbangularmotor name='m' body1='a' body2='b'/>"
          "<rbangularjointlimit name='l' body1='a' body2='b'/>"
          "<rbangularspringdamper name='sd' body1='a' body2='b' axis1='0 0 0'/>"));
    // Reports come in document order: h, s, p and m give one each at 0 to 3, the limit two at 4
    // and 5, and the spring two at 6 and 7. The size is asserted first so that the indexing cannot
    // run past the end.
    const std::vector<std::string> seen = expected.seen();
    // The limit and the spring report their first axis before their second.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_NE(seen[4].find("Axis1"), std::string::npos);
    EXPECT_NE(seen[5].find("Axis2"), std::string::npos);
    EXPECT_NE(seen[6].find("Axis1"), std::string::npos);
    EXPECT_NE(seen[7].find("Axis2"), std::string::npos);
    for (const char* name : {"h", "s", "p", "m", "l", "sd"})
        EXPECT_NE(world.find(name), nullptr) << name;
    // Built about the x axis, which holds, and not about a zero one, which holds nothing.
    const Vector x(1.0f, 0.0f, 0.0f);
    // The hinge was given an explicit zero axis, the motor and the limit none at all; both cases
    // must end with an axis that has a direction.
    EXPECT_EQ(Vector(world.find<RBHingeJoint>("h")->getLocalAxis1()), x);
    EXPECT_FALSE(world.find<RBHingeJoint>("h")->getLocalAxis1().isZero());
    EXPECT_FALSE(world.find<RBAngularMotor>("m")->getLocalAxis1().isZero());
    EXPECT_FALSE(world.find<RBAngularJointLimit>("l")->getLocalAxis2().isZero());
}

TEST(JointTags, MotorsBoundTheirForceByTheLargestFloatUnlessGivenAPositiveBound)
{
    SceneWorld world;
    {
        // The reader hands a negative distance on as it stands; the limit refuses it.
        ExpectedErrors expected("Maximum distance of RBLinearJointLimit is below 0");
        ASSERT_TRUE(world.load(kBodies
            + "<rblinearmotor name='free' body1='a' body2='b' axis='1 0 0' velocity='2'/>"
              "<rblinearmotor name='negative' body1='a' body2='b' axis='1 0 0' maxforce='-1'/>"
              "<rbangularmotor name='turning' body1='a' body2='b' axis='0 1 0' angularvelocity='3' maxtorque='4'/>"
              "<rblinearjointlimit name='limit' body1='a' body2='b' maxdistance='-2'/>"));
    }
    // The expected report ended with the block above, but the world lives on, so its items can
    // still be looked up. A missing bound and a bound of -1 both give the largest float.
    EXPECT_EQ(world.find<RBLinearMotor>("free")->getMaximumForce(), kLargestFloat);
    EXPECT_EQ(world.find<RBLinearMotor>("free")->getLinearVelocity(), 2.0f);
    EXPECT_EQ(world.find<RBLinearMotor>("negative")->getMaximumForce(), kLargestFloat);
    EXPECT_EQ(world.find<RBAngularMotor>("turning")->getMaximumTorque(), 4.0f);
    EXPECT_EQ(world.find<RBAngularMotor>("turning")->getAngularVelocity(), 3.0f);
    // The refused -2 leaves the limit at a distance of 0.
    EXPECT_EQ(world.find<RBLinearJointLimit>("limit")->getMaximumDistance(), 0.0f);
}

TEST(JointTags, SpringsTakeTheirConstantsModeAndBreakValues)
{
    SceneWorld world;
    ASSERT_TRUE(world.load(kBodies
        + "<rbspringdamper name='plain' body1='a' body2='b' k='100' d='2'/>"
          "<rbspringdamper name='fast' body1='a' body2='b' mode='fast' breaklength='5' restlength='1'/>"
          "<rbspringdamper name='capital' body1='a' body2='b' mode='Fast'/>"
          "<rbangularspringdamper name='long' body1='a' body2='b' axis1='0 0 2' axis2='0 1 0' breakangle='5'/>"
          "<rbangularspringdamper name='brittle' body1='a' body2='b' axis1='0 0 1' axis2='0 1 0' breakangle='1.5'"
          " mode='fast'/>"
          "<rbangularspringdamper name='negative' body1='a' body2='b' axis1='0 0 1' axis2='0 1 0' breakangle='-1'/>"));
    const RBSpringDamper* plain = world.find<RBSpringDamper>("plain");
    EXPECT_EQ(plain->getK(), 100.0f);
    EXPECT_EQ(plain->getD(), 2.0f);
    // The rest length is 0 when not given, and without a break length the spring gets the largest
    // float.
    EXPECT_EQ(plain->getLength(), 0.0f);
    EXPECT_EQ(plain->getBreakLength(), kLargestFloat);
    EXPECT_EQ(plain->getSimulationMode(), RBJoint::STABLE);
    EXPECT_EQ(world.find<RBSpringDamper>("fast")->getSimulationMode(), RBJoint::FAST);
    EXPECT_EQ(world.find<RBSpringDamper>("fast")->getBreakLength(), 5.0f);
    EXPECT_EQ(world.find<RBSpringDamper>("fast")->getLength(), 1.0f);
    // The mode is compared with case, so Fast is not fast and the spring keeps the stable mode.
    EXPECT_EQ(world.find<RBSpringDamper>("capital")->getSimulationMode(), RBJoint::STABLE);
    // The spring keeps the length of its axis, where a hinge stores its axis with length 1.
    EXPECT_EQ(world.find<RBAngularSpringDamper>("long")->getLocalAxis1(), Vector(0, 0, 2));
    // Two axes can be at most half a turn apart, about 3.14, so an angle of 5 could not be reached
    // and becomes the largest float. The 1.5 below is within reach and is kept.
    EXPECT_EQ(world.find<RBAngularSpringDamper>("long")->getBreakAngle(), kLargestFloat);
    EXPECT_EQ(world.find<RBAngularSpringDamper>("brittle")->getBreakAngle(), 1.5f);
    EXPECT_EQ(world.find<RBAngularSpringDamper>("brittle")->getSimulationMode(), RBJoint::FAST);
    // A negative break angle is passed on as it stands, unlike a negative break threshold, which
    // becomes the largest float.
    EXPECT_EQ(world.find<RBAngularSpringDamper>("negative")->getBreakAngle(), -1.0f);
}

TEST(JointTags, JointsFindBodiesInTheirDirectoryAndCarryTheirUserData)
{
    // Records the events in the order they arrive, with items[i] and texts[i] belonging to the
    // same event. It is declared before the world and so destroyed after it, which keeps the
    // handler alive for as long as the reader can refer to it.
    class Log : public EventHandler {
    public:
        void handleEvent(Event* event) override
        {
            // The cast is not checked. It holds because this handler is registered for user data
            // events alone.
            auto* userData = static_cast<UserDataEvent*>(event);
            items.push_back(userData->getItem());
            texts.push_back(userData->getUserData());
        }
        std::vector<Item*> items;
        std::vector<std::string> texts;
    } log;
    SceneWorld world;
    // Has to come before the load, since the events are sent while the document is read.
    world.reader->setUserDataEventHandler(&log);
    // The first body is named relative to the directory the joint is in, the second by its full
    // path. Both forms must find their body.
    ASSERT_TRUE(world.load("<directory name='rig'>" + kBodies
        + "<rbhingejoint name='h' body1='a' body2='/rig/b' axis='0 1 0'><userdata>knee</userdata></rbhingejoint>"
          "</directory>"));
    const RBHingeJoint* hinge = world.find<RBHingeJoint>("/rig/h");
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->getRigidBody1(), world.find("/rig/a"));
    // Stops the test before the first entries are read from lists that may be empty.
    ASSERT_EQ(log.items.size(), 1u);
    // The event carries the built joint itself, so a handler can tie the text to the object.
    EXPECT_EQ(log.items[0], hinge);
    EXPECT_EQ(log.texts[0], "knee");
}

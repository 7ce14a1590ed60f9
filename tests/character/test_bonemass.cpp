// The mass distribution of a bone tree: where each simulated bone's body sits, what it weighs and
// how it resists turning, worked out by hand from spheres halfway to each child.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_testsupport.h"
#include "limb_world.h"
#include "rigidbody/kvr_inertiatensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kvr;

namespace {

void expectNear(const Point& actual, const Point& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.getDistanceTo(expected), 0.0f, tolerance)
        << "(" << actual.getX() << ", " << actual.getY() << ", " << actual.getZ() << ")";
}

Vector diagonal(const InertiaTensor& tensor)
{
    return Vector(tensor.transform(Vector(1, 0, 0)).getX(), tensor.transform(Vector(0, 1, 0)).getY(),
        tensor.transform(Vector(0, 0, 1)).getZ());
}

} // namespace

TEST(BoneMass, VirtualBonesBelowASimulatedBoneAddTheirMassAndMoveItsCentre)
{
    // Root (simulated, 2 kg) with a virtual child 2 m along x (1 kg), which has a simulated child
    // of its own 2 m further (5 kg). The root's sphere sits halfway to its child, at x = 1 with
    // radius 1; the virtual child's halfway to its child, at x = 3 in the root's frame. The
    // simulated grandchild's mass belongs to its own body.
    Bone* root = new Bone("root", Frame(Point(0.0f, 1.0f, 0.0f)), 2.0f, nullptr);
    Bone* middle = new Bone("middle", Frame(Point(2.0f, 0.0f, 0.0f)), root);
    middle->setMass(1.0f);
    Bone* end = new Bone("end", Frame(Point(2.0f, 0.0f, 0.0f)), 5.0f, middle);
    new Bone("tip", Frame(Point(0.0f, 2.0f, 0.0f)), end);
    Character character(root);

    const CharacterRigidBody* body = root->getRigidBody();
    EXPECT_FLOAT_EQ(body->getMass(), 3.0f);
    // (2 * 1 + 1 * 3) / 3 along x; the body sits at the centre of mass in world coordinates.
    const float centre = 5.0f / 3.0f;
    expectNear(Point(root->getCenterOfMass()), Point(centre, 0.0f, 0.0f));
    expectNear(body->getOrigin(), Point(centre, 1.0f, 0.0f));
    // Each sphere of radius 1: 2/5 per kg about its own centre, plus the parallel-axis term.
    const float own = 0.4f;
    const float rootArm = 1.0f - centre, middleArm = 3.0f - centre;
    const Vector moments = diagonal(body->getInertiaTensor());
    EXPECT_NEAR(moments.getX(), 2.0f * own + 1.0f * own, 1e-4f);
    EXPECT_NEAR(moments.getY(), 2.0f * (own + rootArm * rootArm) + 1.0f * (own + middleArm * middleArm), 1e-4f);
    EXPECT_NEAR(moments.getZ(), moments.getY(), 1e-4f);

    // The end bone's sphere points at its tip: centre 1 m up, radius 1.
    EXPECT_FLOAT_EQ(end->getRigidBody()->getMass(), 5.0f);
    expectNear(end->getRigidBody()->getOrigin(), Point(4.0f, 2.0f, 0.0f));
}

TEST(BoneMass, TheMassOfATurnedBoneWithoutVolumeStaysAtItsOrigin)
{
    // The virtual child is turned a quarter turn and has neither children nor elements: its
    // kilogram sits at its own origin, 2 m along the root's x axis.
    Bone* root = new Bone("root", Frame(), 1.0f, nullptr);
    Bone* turned = new Bone("turned", Frame(Matrix::createRotation(Vector(0.0f, 0.0f, kPi / 2)), Point(2, 0, 0)), root);
    turned->setMass(1.0f);
    Character character(root);
    // The root's own kilogram at x = 1 (halfway to the child), the child's at x = 2.
    expectNear(root->getRigidBody()->getOrigin(), Point(1.5f, 0.0f, 0.0f));
}

TEST(BoneMass, ABoneWithoutMassOrVolumeGetsUnitMassAndInertiaWithWarnings)
{
    Bone* root = new Bone("root", Frame(Point(1.0f, 2.0f, 3.0f)), 0.0f, nullptr);
    Character character(root);
    EXPECT_TRUE(test::contains(test::warnings(), "Found simulated bone with zero mass. Setting mass to 1."));
    EXPECT_TRUE(
        test::contains(test::warnings(), "Found simulated bone with zero inertia. Setting inertia to identity."));
    EXPECT_FLOAT_EQ(root->getRigidBody()->getMass(), 1.0f);
    const Vector moments = diagonal(root->getRigidBody()->getInertiaTensor());
    EXPECT_FLOAT_EQ(moments.getX(), 1.0f);
    EXPECT_FLOAT_EQ(moments.getZ(), 1.0f);
    expectNear(root->getRigidBody()->getOrigin(), Point(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(root->getMass(), 0.0f);
}

TEST(BoneMass, SetMassRecomputesAtOnceAndHandsTheBodyTheVelocityOfItsSide)
{
    test::LimbWorld world;
    world.addLimb(new CharacterJointBall(0.0f));
    CharacterRigidBody* arm = world.arm->getRigidBody();
    world.step();
    // The arm's own velocity is lost at a recomputation: it takes its parent side's, which for a
    // pinned root is none.
    arm->setVelocity(Vector(0.0f, 3.0f, 0.0f), true);
    world.arm->setMass(4.0f);
    EXPECT_FLOAT_EQ(arm->getMass(), 4.0f);
    EXPECT_FLOAT_EQ(arm->getVelocity().getLength(), 0.0f);

    // The root keeps its own.
    world.root->getRigidBody()->setDynamic(true);
    world.root->getRigidBody()->setVelocity(Vector(1.0f, 0.0f, 0.0f), true);
    world.root->setMass(2.0f);
    EXPECT_FLOAT_EQ(world.root->getRigidBody()->getVelocity().getX(), 1.0f);
    EXPECT_FLOAT_EQ(world.root->getRigidBody()->getMass(), 2.0f);
}

TEST(BoneMass, AMassThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // An infinite mass left the body's centre of mass, and so the bone's frame, without a number.
    const float infinity = std::numeric_limits<float>::infinity();
    test::LimbWorld world(10.0f);
    world.addLimb(new CharacterJointBall(0.0f));
    world.step();
    {
        test::ExpectedErrors expected("Mass of Bone is not a finite number: the value is not taken");
        world.arm->setMass(infinity);
        world.arm->setMass(std::nanf(""));
        Bone made("made", Frame(), infinity, nullptr);
        EXPECT_FLOAT_EQ(made.getMass(), 0.0f);
        EXPECT_FLOAT_EQ(made.getRigidBody()->getMass(), 1.0f);
    }
    world.step(30);
    const Frame frame = world.arm->getAbsoluteFrame();
    EXPECT_TRUE(std::isfinite(frame.getOrigin().getX()) && std::isfinite(frame.getOrigin().getY())
        && std::isfinite(frame.getBase().get(0, 0)));
    EXPECT_NE(world.arm->getMass(), infinity);
}

// Character joints: what the rows of each joint do to a limb (the point rows hold it, the drive
// turns it, the limits stop it, the damping slows it), the rest pose a joint takes from its bones,
// and the stored form.

#include "character/kvr_characterjointball.h"
#include "character/kvr_characterjointhinge.h"
#include "kvr_storedform.h"
#include "kvr_testsupport.h"
#include "limb_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace kvr;
using test::LimbWorld;

namespace {

constexpr float kHalfPi = 0.5f * kPi;

/// The arm's bend about +z from +x, in (-pi, pi].
float bendAboutZ(const Vector& axis) { return std::atan2(axis.getY(), axis.getX()); }

/// The largest and smallest bend of the arm about +z over `steps` steps.
std::pair<float, float> bendRange(LimbWorld& world, int steps)
{
    float lowest = 10.0f, highest = -10.0f;
    for (int i = 0; i < steps; ++i) {
        world.step();
        const float bend = bendAboutZ(world.armAxis());
        lowest = std::min(lowest, bend);
        highest = std::max(highest, bend);
    }
    return {lowest, highest};
}

/// How far apart the joint's two anchors have drifted: the joint point as the root's body and as
/// the arm's body carry it.
float jointGap(LimbWorld& world, const Point& local1, const Point& local2)
{
    const Point p1 = world.root->getRigidBody()->getFrame().transformToParent(local1);
    const Point p2 = world.arm->getRigidBody()->getFrame().transformToParent(local2);
    return p1.getDistanceTo(p2);
}

Direction axis(float x, float y, float z) { return Direction(x, y, z, false); }

} // namespace

TEST(CharacterJoint, PointRowsHoldASwingingArmAtItsJoint)
{
    LimbWorld world(10.0f);
    world.addLimb(new CharacterJointBall(0.0f));
    const Point local1 = world.root->getRigidBody()->getFrame().transformToLocal(Point());
    const Point local2 = world.arm->getRigidBody()->getFrame().transformToLocal(Point());
    float widest = 0.0f, lowest = 0.0f;
    for (int i = 0; i < 120; ++i) {
        world.step();
        widest = std::max(widest, jointGap(world, local1, local2));
        lowest = std::min(lowest, world.arm->getRigidBody()->getOrigin().getY());
    }
    EXPECT_LT(widest, 0.02f);
    // Let go level, the arm swung down through the bottom, its centre 0.5 m below the joint.
    EXPECT_NEAR(lowest, -0.5f, 0.02f);
}

TEST(CharacterJoint, DriveTurnsALimbOntoItsTarget)
{
    // 1 m, mass 1, strength 100, no gravity: the target 0.5 rad away is reached within 30 steps.
    LimbWorld world;
    world.addLimb(new CharacterJointBall(0.0f));
    world.arm->setAnimationTarget(Frame(Matrix::createRotation(Vector(0.0f, 0.0f, 0.5f)), Point()));
    world.arm->setAnimationStrength(100.0f);
    world.step(30);
    EXPECT_NEAR(bendAboutZ(world.armAxis()), 0.5f, 0.01f);
    EXPECT_TRUE(world.arm->getJoint()->getRowFlags() & CharacterJoint::kDriveRows);
}

TEST(CharacterJoint, DriveIsBoundedByTheMaximumAngularVelocityAndStrength)
{
    LimbWorld world;
    world.addLimb(new CharacterJointBall(0.0f));
    world.arm->setAnimationTarget(Frame(Matrix::createRotation(Vector(0.0f, 0.0f, 1.0f)), Point()));
    world.arm->setAnimationStrength(100.0f);
    world.arm->setMaximumAngularVelocity(0.6f);
    world.step(10);
    EXPECT_NEAR(world.arm->getRigidBody()->getAngularVelocity().getZ(), 0.6f, 0.02f);

    // A strength of 0 gives no drive rows at all.
    world.arm->setAnimationStrength(0.0f);
    world.step();
    EXPECT_FALSE(world.arm->getJoint()->getRowFlags() & CharacterJoint::kDriveRows);

    // A weak drive gives at most its strength (N m s) each step: about the joint the arm has
    // 0.1 kg m^2 of its own and 1 kg at 0.5 m, so ten steps of 0.01 spin it up to 0.29 rad/s.
    LimbWorld weak;
    weak.addLimb(new CharacterJointBall(0.0f));
    weak.arm->setAnimationTarget(Frame(Matrix::createRotation(Vector(0.0f, 0.0f, 1.0f)), Point()));
    weak.arm->setAnimationStrength(0.01f);
    weak.step(10);
    EXPECT_NEAR(weak.arm->getRigidBody()->getAngularVelocity().getZ(), 10 * 0.01f / (0.1f + 0.25f), 0.02f);
}

TEST(CharacterJoint, DampingSlowsTheRelativeSpin)
{
    LimbWorld free;
    free.addLimb(new CharacterJointBall(0.0f));
    LimbWorld damped;
    damped.addLimb(new CharacterJointBall(2.0f));
    for (LimbWorld* world : {&free, &damped})
        world->spinArm(Vector(0.0f, 0.0f, 2.0f));
    free.step(30);
    damped.step(30);
    const float freeSpin = free.arm->getRigidBody()->getAngularVelocity().getZ();
    const float dampedSpin = damped.arm->getRigidBody()->getAngularVelocity().getZ();
    EXPECT_NEAR(freeSpin, 2.0f, 0.05f);
    EXPECT_LT(dampedSpin, 0.8f * freeSpin);
    EXPECT_GT(dampedSpin, 0.0f);
    EXPECT_TRUE(damped.arm->getJoint()->getRowFlags() & CharacterJoint::kDampingRow);
    EXPECT_FALSE(free.arm->getJoint()->getRowFlags() & CharacterJoint::kDampingRow);
}

TEST(CharacterJoint, ALimitAngleOfAHalfTurnOrMoreOrBelowZeroLeavesTheConeOpen)
{
    for (const float angle : {2.0f * kPi, kPi, -0.1f}) {
        LimbWorld world;
        CharacterJointBall* joint = new CharacterJointBall(axis(0, 1, 0), axis(1, 0, 0), angle, kPi, 0.0f);
        world.addLimb(joint);
        // The arm lies at right angles to the cone axis and turns away from it.
        world.spinArm(Vector(0.0f, 0.0f, -3.0f));
        world.step(30);
        EXPECT_FALSE(joint->getRowFlags() & CharacterJoint::kConeRow) << angle;
        EXPECT_LT(bendAboutZ(world.armAxis()), -1.4f) << angle;
    }
}

TEST(CharacterJointBall, ConeStopsTheSwingAndTheTwistStopsTheTurnAboutTheBone)
{
    // Cone axis along the bone: the swing from it stays within 0.5 rad, however the arm swings.
    {
        LimbWorld world;
        world.addLimb(new CharacterJointBall(axis(1, 0, 0), axis(1, 0, 0), 0.5f, 0.3f, 0.0f));
        world.spinArm(Vector(0.0f, 2.0f, 3.0f));
        float widest = 0.0f;
        for (int i = 0; i < 90; ++i) {
            world.step();
            widest = std::max(widest, Direction(world.armAxis(), false).getAngleTo(Vector(1.0f, 0.0f, 0.0f)));
        }
        EXPECT_GT(widest, 0.4f);
        EXPECT_LT(widest, 0.5f + 0.03f);
    }
    // Turned about itself, the arm stops at the twist limit of 0.3 rad.
    {
        LimbWorld world;
        world.addLimb(new CharacterJointBall(axis(1, 0, 0), axis(1, 0, 0), 0.5f, 0.3f, 0.0f));
        world.spinArm(Vector(3.0f, 0.0f, 0.0f));
        float widest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            world.step();
            const Vector side = world.arm->getRigidBody()->getBase().getColumnVector(1);
            widest = std::max(widest, std::atan2(side.getZ(), side.getY()));
        }
        EXPECT_NEAR(widest, 0.3f, 0.03f);
    }
}

TEST(CharacterJointBall, AnAsymmetricTwistRangeHoldsBothEnds)
{
    for (const float spin : {3.0f, -3.0f}) {
        LimbWorld world;
        world.addLimb(new CharacterJointBall(axis(1, 0, 0), axis(1, 0, 0), 2.0f * kPi, -0.1f, 0.5f, 0.0f));
        world.spinArm(Vector(spin, 0.0f, 0.0f));
        float lowest = 10.0f, highest = -10.0f;
        for (int i = 0; i < 60; ++i) {
            world.step();
            const Vector side = world.arm->getRigidBody()->getBase().getColumnVector(1);
            const float twist = std::atan2(side.getZ(), side.getY());
            lowest = std::min(lowest, twist);
            highest = std::max(highest, twist);
        }
        if (spin > 0.0f)
            EXPECT_NEAR(highest, 0.5f, 0.03f);
        else
            EXPECT_NEAR(lowest, -0.1f, 0.03f);
    }
}

TEST(CharacterJointHinge, BendStaysWithinItsRangeAndTheAxisStaysAligned)
{
    for (const float spin : {4.0f, -4.0f}) {
        LimbWorld world;
        world.addLimb(new CharacterJointHinge(axis(0, 0, 1), 0.0f, kHalfPi, 0.0f));
        // A spin about the hinge axis and one across it, which the alignment rows take out.
        world.spinArm(Vector(2.0f, 0.0f, spin));
        const auto [lowest, highest] = bendRange(world, 90);
        if (spin > 0.0f)
            EXPECT_NEAR(highest, kHalfPi, 0.04f);
        else
            EXPECT_NEAR(lowest, 0.0f, 0.04f);
        EXPECT_GT(lowest, -0.04f);
        EXPECT_LT(highest, kHalfPi + 0.04f);
        const Vector hinge = world.arm->getRigidBody()->getBase().getColumnVector(2);
        EXPECT_GT(hinge.getZ(), 0.999f);
    }
}

TEST(CharacterJointHinge, TheBendRangeBecomesAConeAtRightAnglesToTheAxis)
{
    // The bend reference is the cross product of the world axis least aligned with the hinge axis
    // and the hinge axis; the cone is centred on the middle of the range.
    struct Case {
        Direction hinge;
        float minBend, maxBend;
        Vector coneAxis;
        float coneAngle;
    };
    const float c = std::sqrt(0.5f);
    const Case cases[] = {
        {axis(0, 0, 1), 0.0f, kHalfPi, Vector(c, -c, 0.0f), 0.25f * kPi}, // x cross z = -y, turned by pi/4
        {axis(1, 0, 0), -kHalfPi, kHalfPi, Vector(0.0f, 0.0f, -1.0f), kHalfPi}, // y cross x = -z
        {axis(0, 1, 0), -kPi, kPi, Vector(0.0f, 0.0f, 1.0f), kPi}, // x cross y = z; the full range
    };
    for (const Case& test : cases) {
        LimbWorld world;
        CharacterJointHinge* hinge = new CharacterJointHinge(test.hinge, test.minBend, test.maxBend, 0.0f);
        world.addLimb(hinge);
        EXPECT_NEAR(hinge->getConeLimitAngle(), test.coneAngle, 1e-6f);
        const Vector cone = hinge->getConeLimitDirection();
        EXPECT_NEAR((cone - test.coneAxis).getLength(), 0.0f, 1e-5f)
            << cone.getX() << " " << cone.getY() << " " << cone.getZ();
    }
}

TEST(CharacterJointHinge, TheFullRangeBendsFreely)
{
    LimbWorld world;
    CharacterJointHinge* hinge = new CharacterJointHinge(axis(0, 0, 1), 0.0f);
    world.addLimb(hinge);
    world.spinArm(Vector(0.0f, 0.0f, 3.0f));
    const auto range = bendRange(world, 90);
    EXPECT_LT(range.first, -1.5f); // it came round past a half turn
    EXPECT_FALSE(hinge->getRowFlags() & CharacterJoint::kConeRow);
    EXPECT_TRUE(hinge->getRowFlags() & CharacterJoint::kAlignmentRows);
}

TEST(CharacterJointBall, AConeAxisAlongTheBoneStillGivesATwistReference)
{
    // The default joint is free: point rows only.
    LimbWorld world;
    CharacterJointBall* free = new CharacterJointBall(0.0f);
    world.addLimb(free);
    world.step();
    EXPECT_EQ(free->getRowFlags(), 0u);
    Array<RBConstraint*> rows;
    free->collectConstraints(&rows);
    EXPECT_EQ(rows.getSize(), 3u);
    EXPECT_TRUE(free->isInserted());

    // With a twist limit and the arm twisted by 0.2 rad (the limit less the collision epsilon less
    // a little), the twist row comes in early, with the limit less the twist as its error.
    LimbWorld twisted;
    CharacterJointBall* ball = new CharacterJointBall(axis(1, 0, 0), axis(1, 0, 0), 2.0f * kPi, 0.25f, 0.0f);
    twisted.addLimb(ball);
    twisted.arm->getRigidBody()->setFrame(
        Frame(Matrix::createRotation(Vector(0.24f, 0.0f, 0.0f)), twisted.arm->getRigidBody()->getOrigin()));
    twisted.step();
    ASSERT_TRUE(ball->getRowFlags() & CharacterJoint::kTwistRow);
    rows.clear();
    ball->collectConstraints(&rows);
    ASSERT_EQ(rows.getSize(), 4u);
    EXPECT_GT(rows[3]->getConstraintError(), 0.0f);
    EXPECT_LT(rows[3]->getConstraintError(), 0.02f);
}

namespace {

/// Bends the limb's hinge to 1 rad with the drive, then lets it go.
void bendToOneRadian(LimbWorld& world)
{
    world.arm->setAnimationTarget(Frame(Matrix::createRotation(Vector(0.0f, 0.0f, 1.0f)), Point()));
    world.arm->setAnimationStrength(100.0f);
    world.step(40);
    world.arm->setAnimationStrength(0.0f);
    ASSERT_NEAR(bendAboutZ(world.armAxis()), 1.0f, 0.01f);
}

/// The hinge of [0, pi/2] about z stops at both ends.
void expectStopsAtBothEnds(LimbWorld& world)
{
    world.spinArm(Vector(0.0f, 0.0f, 4.0f));
    EXPECT_NEAR(bendRange(world, 40).second, kHalfPi, 0.04f);
    world.spinArm(Vector(0.0f, 0.0f, -4.0f));
    EXPECT_NEAR(bendRange(world, 60).first, 0.0f, 0.04f);
}

std::vector<std::string> boneNames(const Character* character)
{
    std::vector<std::string> names;
    for (const Bone* bone : character->getBones())
        names.emplace_back(bone->getName().getArray());
    return names;
}

} // namespace

TEST(CharacterJointHinge, ARangeSavedAtABendStillStopsAtItsEndsInACloneAndAReloadedEngine)
{
    LimbWorld world;
    Character* original = world.addLimb(new CharacterJointHinge(axis(0, 0, 1), 0.0f, kHalfPi, 0.0f));
    bendToOneRadian(world);
    const std::vector<std::string> names = boneNames(original);

    // The copy, put in the original's place.
    Character* copy = original->clone(&world.engine);
    ASSERT_NE(copy, nullptr);
    world.engine.destroy(original);
    world.engine.insert(copy);
    world.adopt(copy);
    EXPECT_EQ(boneNames(copy), names);
    EXPECT_NEAR(bendAboutZ(world.armAxis()), 1.0f, 0.01f);
    expectStopsAtBothEnds(world);

    // The whole engine, bent to 1 rad again, written and read into another: one joint, the same
    // bones, the same range.
    bendToOneRadian(world);
    const std::vector<unsigned char> file = world.save();
    LimbWorld reloaded;
    reloaded.load(file);
    const std::vector<Item*> characters = reloaded.itemsOf(ClassId::kCharacter);
    ASSERT_EQ(characters.size(), 1u);
    reloaded.adopt(static_cast<Character*>(characters[0]));
    EXPECT_EQ(boneNames(static_cast<Character*>(characters[0])), names);
    reloaded.step();
    EXPECT_EQ(reloaded.itemsOf(ClassId::kCharacterJoint).size(), 1u);
    EXPECT_NEAR(bendAboutZ(reloaded.armAxis()), 1.0f, 0.02f);
    expectStopsAtBothEnds(reloaded);
}

TEST(CharacterJoint, AJointWithoutASimulatedBoneAboveIsReported)
{
    LimbWorld world;
    Bone* root = new Bone("root", Frame(), nullptr); // virtual
    Bone* arm = new Bone("arm", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, root);
    CharacterJointBall* joint = new CharacterJointBall(0.0f);
    arm->setJoint(joint);
    joint->setChildBone(arm);
    test::ExpectedErrors expected("No simulated bone found above parent");
    joint->updateProperties();
    EXPECT_EQ(joint->getEntity1(), nullptr);
    delete root;
    delete arm;
}

TEST(CharacterJointHinge, StoredFormKeepsEverySetting)
{
    CharacterJointHinge hinge(axis(0, 0, 2), -0.25f, 1.5f, 3.0f);
    hinge.setConeLimitAngle(0.75f);
    hinge.setJointPoint(Point(1.0f, 2.0f, 3.0f));
    test::PlainItemForm form;
    const test::Bytes bytes = form.write(&hinge);
    CharacterJointHinge* copy = static_cast<CharacterJointHinge*>(hinge.createNewInstance());
    ASSERT_TRUE(form.read(copy));
    EXPECT_EQ(copy->getClassID(), ClassId::kCharacterJointHinge);
    EXPECT_TRUE(copy->getBlockInteractions());
    EXPECT_FLOAT_EQ(copy->getDamping(), 3.0f);
    EXPECT_FLOAT_EQ(copy->getConeLimitAngle(), 0.75f);
    EXPECT_FLOAT_EQ(copy->getMinBend(), -0.25f);
    EXPECT_FLOAT_EQ(copy->getMaxBend(), 1.5f);
    EXPECT_FLOAT_EQ(copy->getAxis().getZ(), 1.0f);
    EXPECT_EQ(copy->getJointPoint().getDistanceTo(Point(1.0f, 2.0f, 3.0f)), 0.0f);
    // A direction never set stays unset, rather than coming back as the x axis.
    EXPECT_TRUE(copy->getConeLimitDirection().isZero());
    test::PlainItemForm again;
    EXPECT_EQ(again.write(copy), bytes);
    delete copy;
}

TEST(CharacterJointBall, StoredFormKeepsTheTwistRange)
{
    CharacterJointBall ball(axis(0, 1, 0), axis(1, 0, 0), 0.5f, -0.2f, 0.6f, 1.0f);
    test::PlainItemForm form;
    const test::Bytes bytes = form.write(&ball);
    // RBJoint's part (5 bytes), 4 points and 3 vectors of 12 bytes, 2 reals; then 4 vectors and
    // 3 reals.
    EXPECT_EQ(bytes.size(), 5u + 7 * 12 + 2 * 4 + 4 * 12 + 3 * 4);
    CharacterJointBall copy;
    ASSERT_TRUE(form.read(&copy));
    EXPECT_FLOAT_EQ(copy.getMinTwistLimitAngle(), -0.2f);
    EXPECT_FLOAT_EQ(copy.getMaxTwistLimitAngle(), 0.6f);
    EXPECT_FLOAT_EQ(copy.getTwistLimitAngle(), 0.4f);
    EXPECT_FLOAT_EQ(copy.getConeLimitAngle(), 0.5f);
    EXPECT_FLOAT_EQ(copy.getBoneVector().getX(), 1.0f);
    EXPECT_FLOAT_EQ(copy.getConeLimitDirection().getY(), 1.0f);
}

TEST(CharacterJoint, AJointReadWithoutItsBonesHoldsNothing)
{
    // A joint stored on its own comes back without bones; put between two bodies it hands over
    // no rows, rather than reading bones it does not have.
    LimbWorld world;
    CharacterJointHinge stored(axis(0, 0, 1), 0.0f, kHalfPi, 1.0f);
    test::PlainItemForm form;
    form.write(&stored);
    CharacterJointHinge* loose = static_cast<CharacterJointHinge*>(stored.createNewInstance());
    ASSERT_TRUE(form.read(loose));
    RigidBody* body1 = new RigidBody(Frame(), 1.0f, InertiaTensor(1.0f));
    RigidBody* body2 = new RigidBody(Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, InertiaTensor(1.0f));
    world.engine.insert(body1);
    world.engine.insert(body2);
    loose->setEntity1(body1);
    loose->setEntity2(body2);
    world.engine.insert(loose);
    world.step(2);
    EXPECT_TRUE(loose->isInserted());
    EXPECT_EQ(loose->getRowFlags(), 0u);
    EXPECT_EQ(world.rigidBodies->getSolvedConstraints().getSize(), 0u);
}

TEST(CharacterJoint, AnArmBelowAnAnimatedVirtualBoneFollowsItsMotion)
{
    // A virtual shoulder, animated along +z at 1 m/s, carries the joint of a simulated arm: the
    // joint point moves with the shoulder, and so does the arm.
    LimbWorld world;
    Bone* root = new Bone("root", Frame(), 1.0f, nullptr);
    new Bone("rootTip", Frame(Point(0.0f, 0.5f, 0.0f)), root);
    Bone* shoulder = new Bone("shoulder", Frame(), root);
    Bone* arm = new Bone("arm", Frame(), 1.0f, shoulder);
    new Bone("tip", Frame(Point(1.0f, 0.0f, 0.0f)), arm);
    arm->setJoint(new CharacterJointBall(0.0f));
    shoulder->setAnimationStrength(1.0f);
    Character* character = new Character(root);
    world.engine.insert(character);
    root->getRigidBody()->setDynamic(false);

    constexpr float kSpeed = 1.0f;
    for (int i = 1; i <= 60; ++i) {
        shoulder->setAnimationTarget(Frame(Point(0.0f, 0.0f, kSpeed * test::kLimbStep * float(i))));
        world.step();
    }
    // The arm's joint end is where the shoulder has gone, and goes on with it; the rest of the arm
    // swings about it as it is dragged along.
    const CharacterRigidBody* body = arm->getRigidBody();
    const Point jointEnd = body->getFrame().transformToParent(Point(-0.5f, 0.0f, 0.0f));
    EXPECT_NEAR(jointEnd.getDistanceTo(shoulder->getAbsoluteFrame().getOrigin()), 0.0f, 0.03f);
    EXPECT_NEAR(body->getGlobalPointVelocity(jointEnd).getZ(), kSpeed, 0.05f);
}

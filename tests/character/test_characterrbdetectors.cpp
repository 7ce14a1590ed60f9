// Characters against rigid bodies: a lying capsule comes to rest on every kind of ground, also
// when it starts sunk in, and the rows of each detector follow the shared conventions.

#include "capsule_world.h"
#include "character/kvr_characterrbdetectors.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kvr {
namespace {

using test::CapsuleWorld;
using test::Ground;

constexpr float kRadius = 0.1f;
constexpr int kSettleSteps = 180;
constexpr float kCapsuleStepSeconds = test::kCapsuleStep;

struct RestCase {
    Ground ground;
    /// Where the axis comes to rest: the radius and half the collision epsilon above the top
    /// for the detectors that keep that half epsilon, the radius alone for the mesh managers'
    /// rows.
    float restHeight;
};

class CapsuleRest : public testing::TestWithParam<RestCase> { };

TEST_P(CapsuleRest, ALyingCapsuleRestsOnTheGroundFromAboveAndFromSunkIn)
{
    const RestCase& rest = GetParam();
    for (const float start : {0.3f, kRadius - 0.05f}) {
        CapsuleWorld world;
        world.ground(rest.ground);
        const Character* character = world.lyingCapsule(start);
        world.step(kSettleSteps);
        EXPECT_NEAR(rest.restHeight, CapsuleWorld::axisHeight(character), 0.01f)
            << test::nameOf(rest.ground) << " from " << start;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGround, CapsuleRest,
    testing::Values(RestCase {Ground::Box, 0.11f}, RestCase {Ground::Polyhedron, 0.11f}, RestCase {Ground::Mesh, 0.10f},
        RestCase {Ground::HeightField, 0.10f}),
    [](const testing::TestParamInfo<RestCase>& info) {
        switch (info.param.ground) {
        case Ground::Box:
            return "Box";
        case Ground::Polyhedron:
            return "Polyhedron";
        case Ground::Mesh:
            return "Mesh";
        case Ground::HeightField:
            return "HeightField";
        }
        return "Unknown";
    });

TEST(CharacterRBDetectors, AnAxisSunkDeepIntoABoxOrAPolyhedronComesBackOut)
{
    // Both ends lie 0.2 below the top: each end leaves through the nearest face.
    for (const Ground ground : {Ground::Box, Ground::Polyhedron}) {
        CapsuleWorld world;
        world.ground(ground);
        const Character* character = world.lyingCapsule(-0.2f);
        world.step(kSettleSteps);
        EXPECT_NEAR(0.11f, CapsuleWorld::axisHeight(character), 0.01f) << test::nameOf(ground);
    }
}

TEST(CharacterRBDetectors, AnEndJustShortOfTheLinesNearestApproachKeepsItsBoxContact)
{
    // The bone's line passes 0.07 from the box's top edge at x = 4, 0.019 of the half segment
    // beyond the P2 end, which lies 0.072 from the edge: the end is the nearest point.
    CapsuleWorld world;
    world.engine.setGravity(Vector());
    world.ground(Ground::Box);
    Bone* upper = new Bone("upper", Frame(Point(3.0f, 1.1f, 0.0f)), 1.0f, nullptr);
    Bone* lower = new Bone("lower", Frame(Point(1.04f, -1.04f, 0.0f)), upper);
    Character* character = new Character(upper);
    character->insertGeometry(upper, lower, kRadius, 1);
    world.engine.insert(character);
    world.step();
    const std::vector<RBContactConstraint*> rows = world.characterRows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_NEAR(4.0f, rows[0]->getPoint().getX(), 1e-4f);
    EXPECT_NEAR(0.0f, rows[0]->getPoint().getY(), 1e-4f);
}

TEST(CharacterRBDetectors, ACapsuleAcrossANarrowPolyhedronRestsOnItsEdges)
{
    // The block is 0.4 wide; the capsule's ends hang 0.3 beyond it, out of reach.
    for (const float start : {0.11f, 0.05f}) {
        CapsuleWorld world;
        world.staticBlock(Point(0.0f, -0.2f, 0.0f), Vector(0.2f, 0.2f, 0.2f));
        const Character* character = world.lyingCapsule(start);
        world.step();
        const std::vector<RBContactConstraint*> rows = world.characterRows();
        ASSERT_EQ(2u, rows.size()) << "from " << start;
        for (const RBContactConstraint* row : rows) {
            EXPECT_NEAR(0.2f, std::fabs(row->getPoint().getX()), 1e-3f);
            EXPECT_NEAR(1.0f, row->getAxis().getY(), 1e-3f);
        }
        world.step(kSettleSteps);
        EXPECT_NEAR(0.11f, CapsuleWorld::axisHeight(character), 0.01f) << "from " << start;
    }
}

TEST(CharacterRBDetectors, RowsRunFromTheRigidBodyToTheCharacterAndLastOneStep)
{
    CapsuleWorld world;
    RigidBody* ground = world.ground(Ground::Box);
    Character* character = world.lyingCapsule(0.11f);
    world.step();
    const std::vector<RBContactConstraint*> rows = world.characterRows();
    ASSERT_FALSE(rows.empty());
    const CharacterGeometry* capsule = character->getCharacterElement()->getGeometries()[0];
    for (const RBContactConstraint* row : rows) {
        EXPECT_EQ(ground, row->getBody1());
        EXPECT_EQ(capsule->getRigidBody(), row->getBody2());
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(capsule), row->getGeometryData2());
        EXPECT_NEAR(1.0f, row->getAxis().getY(), 1e-5f);
        // Character material against none: the module's rule over 0.95, 0.9, 0.05 and zeros.
        float dynamicFriction = 0.0f, staticFriction = 0.0f, restitution = 0.0f;
        world.module->getMaterialProperties(
            nullptr, character->getMaterial(), &dynamicFriction, &staticFriction, &restitution);
        EXPECT_EQ(staticFriction, row->getStaticFriction());
        EXPECT_EQ(dynamicFriction, row->getDynamicFriction());
    }

    // Lifted clear, the capsule keeps no row past the next step.
    character->translate(Vector(0.0f, 2.0f, 0.0f));
    world.step();
    EXPECT_TRUE(world.characterRows().empty());
    const Set<ElementInteraction*>& pairs = character->getCharacterElement()->getVolatileInteractions();
    for (unsigned int i = 0; i < pairs.getSize(); ++i)
        EXPECT_FALSE(pairs[i]->hasContact());
}

TEST(CharacterRBDetectors, ACapsuleRestingOnABoxAPolyhedronASphereOrACapsuleKeepsItsRowsFromStepToStep)
{
    // The same rows, renewed with the impulses they ended the last step with, so that the solver
    // goes on from the load they carry rather than catching the capsule afresh each step. On the
    // box and the polyhedron it rests on both ends; on a sphere, or across a capsule lying along
    // z (tops y = 0), on one point.
    enum class Under { Box, Polyhedron, Sphere, Capsule };
    for (const Under under : {Under::Box, Under::Polyhedron, Under::Sphere, Under::Capsule}) {
        CapsuleWorld world;
        world.module->setDeactivationThreshold(0.0f);
        if (under == Under::Sphere)
            world.sphere(Point(0.0f, -20.0f, 0.0f), 20.0f, 0.0f);
        else if (under == Under::Capsule)
            world.staticCapsule(Frame(Point(0.0f, -20.0f, 0.0f)), Vector(0.0f, 0.0f, 5.0f), 20.0f);
        else
            world.ground(under == Under::Box ? Ground::Box : Ground::Polyhedron);
        world.lyingCapsule(0.11f);
        world.step(kSettleSteps);
        const std::vector<RBContactConstraint*> before = world.characterRows();
        const bool onePoint = under == Under::Sphere || under == Under::Capsule;
        ASSERT_EQ(onePoint ? 1u : 2u, before.size()) << int(under);
        float load = 0.0f;
        for (const RBContactConstraint* row : before)
            load += row->getMagnitude();
        // The capsule's weight, 1 kg under gravity 10, over a step.
        EXPECT_NEAR(10.0f * kCapsuleStepSeconds, load, 0.02f) << int(under);
        world.step();
        EXPECT_EQ(before, world.characterRows()) << int(under);
    }
}

TEST(CharacterRBDetectors, CapsulesMeetingEndToEndOnABoxEachRestOnBothEnds)
{
    // Two bodies, the second's capsule starting where the first's ends: the row under the first's
    // end holds only the first, so the second gets its own there too.
    constexpr float kHeight = kRadius + 0.001f;
    CapsuleWorld world;
    world.ground(Ground::Box);
    Bone* first = new Bone("first", Frame(Point(-0.5f, kHeight, 0.0f)), 1.0f, nullptr);
    Bone* second = new Bone("second", Frame(Point(0.5f, 0.0f, 0.0f)), 1.0f, first);
    Bone* end = new Bone("end", Frame(Point(0.5f, 0.0f, 0.0f)), second);
    Character* character = new Character(first);
    character->insertGeometry(first, second, kRadius, 1);
    character->insertGeometry(second, end, kRadius, 1);
    world.engine.insert(character);
    world.step();
    const std::vector<RBContactConstraint*> rows = world.characterRows();
    ASSERT_EQ(4u, rows.size());
    // The first runs from x = -0.5 to 0, the second from 0 to 0.5.
    for (const Bone* bone : {first, second}) {
        const float start = bone == first ? -0.5f : 0.0f;
        std::vector<float> ends;
        for (const RBContactConstraint* row : rows)
            if (row->getBody2() == bone->getRigidBody())
                ends.push_back(row->getPoint().getX());
        ASSERT_EQ(2u, ends.size()) << bone->getName().getArray();
        std::sort(ends.begin(), ends.end());
        EXPECT_NEAR(start, ends[0], 1e-3f) << bone->getName().getArray();
        EXPECT_NEAR(start + 0.5f, ends[1], 1e-3f) << bone->getName().getArray();
    }
}

TEST(CharacterRBDetectors, ADetectorMadeCharacterFirstStillTakesTheRigidBodyAsElementOne)
{
    CapsuleWorld world;
    RigidBody* ground = world.ground(Ground::Box);
    Character* character = world.lyingCapsule(0.11f);
    world.step();
    const Set<ElementInteraction*>& pairs = character->getCharacterElement()->getVolatileInteractions();
    ASSERT_EQ(1u, pairs.getSize());
    ElementInteraction* pair = pairs[0];
    ASSERT_TRUE(pair->hasCapability(ClassId::kCharacterRBBoxDetector));
    EXPECT_EQ(ground, pair->getEntity1());
    EXPECT_EQ(character, pair->getEntity2());
    EXPECT_TRUE(pair->hasContact());
}

TEST(CharacterRBDetectors, ASphereCentreInsideTheCapsuleIsPushedOutByTheNearerSide)
{
    CapsuleWorld world;
    world.engine.setGravity(Vector());
    Character* character = world.lyingCapsule(0.0f, 0.3f);
    // Without gravity the character floats; the sphere starts with its centre 0.1 above the axis.
    RigidBody* ball = world.sphere(Point(0.2f, 0.1f, 0.0f), 0.1f);
    world.step();
    const std::vector<RBContactConstraint*> rows = world.characterRows();
    ASSERT_EQ(1u, rows.size());
    // From the sphere towards the character: down, so the sphere leaves upwards.
    EXPECT_NEAR(-1.0f, rows[0]->getAxis().getY(), 1e-5f);
    // The surfaces overlap by 0.1 + 0.3 - 0.1: the error is that depth, less half an epsilon.
    EXPECT_NEAR(-0.3f - 0.5f * world.module->getCollisionEpsilon(), rows[0]->getConstraintError(), 1e-5f);
    world.step(60);
    EXPECT_GT(ball->getOrigin().getY() - CapsuleWorld::axisHeight(character), 0.39f);
}

TEST(CharacterRBDetectors, ASphereRestsOnALyingCharacter)
{
    CapsuleWorld world;
    world.ground(Ground::Box);
    const Character* character = world.lyingCapsule(0.11f);
    RigidBody* ball = world.sphere(Point(0.2f, 0.5f, 0.0f), 0.1f);
    world.step(kSettleSteps);
    // Sphere on character: centres apart by both radii and half an epsilon.
    EXPECT_NEAR(0.21f, ball->getOrigin().getY() - CapsuleWorld::axisHeight(character), 0.01f);
}

TEST(CharacterRBDetectors, WhatFallsOntoACharacterOrWithOneFallsFreelyUntilItMeetsTheSurface)
{
    // A row made early, while the shapes are still apart, carries the whole gap, which the shapes
    // may close within the step: nothing is slowed in the air above what it falls onto. After
    // n steps of free fall the semi-implicit integrator has moved a body g dt^2 n (n + 1) / 2.
    constexpr float kGravity = 10.0f;
    for (const float drop : {0.6f, 0.75f, 0.9f, 1.05f, 1.2f}) {
        for (const bool ballOntoCharacter : {false, true}) {
            CapsuleWorld world;
            world.module->setLinearDamping(0.0f);
            world.ground(Ground::Box);
            const float epsilon = world.module->getCollisionEpsilon();
            const Character* character = world.lyingCapsule(ballOntoCharacter ? 0.11f : kRadius + drop);
            RigidBody* ball = ballOntoCharacter ? world.sphere(Point(0.2f, 0.31f + drop, 0.0f), 0.1f) : nullptr;
            if (ballOntoCharacter)
                world.step(kSettleSteps);
            const auto height = [&]() { return ball ? ball->getOrigin().getY() : CapsuleWorld::axisHeight(character); };
            const auto gap = [&]() {
                return ball ? height() - CapsuleWorld::axisHeight(character) - 2.0f * kRadius : height() - kRadius;
            };
            world.step(); // a character moves from its second step: the first places its bones
            const float start = height();
            for (int n = 1; n <= 60 && gap() > epsilon; ++n) {
                world.step();
                if (gap() <= epsilon)
                    break;
                const float freeFall
                    = start - kGravity * kCapsuleStepSeconds * kCapsuleStepSeconds * n * (n + 1) * 0.5f;
                ASSERT_NEAR(freeFall, height(), 1e-3f)
                    << (ballOntoCharacter ? "ball onto a character" : "character onto a box") << " from " << drop
                    << " slowed in the air at step " << n << ", " << gap() << " above the surface";
            }
        }
    }
}

TEST(CharacterRBDetectors, ACharacterRestsAcrossARigidCapsuleButCrossingAxesMakeNoRow)
{
    CapsuleWorld world;
    // A static capsule along z at height 0, radius 0.2.
    world.staticCapsule(Frame(), Vector(0.0f, 0.0f, 1.0f), 0.2f);
    const Character* character = world.lyingCapsule(0.5f);
    world.step(kSettleSteps);
    EXPECT_NEAR(0.2f + kRadius + 0.01f, CapsuleWorld::axisHeight(character), 0.01f);

    CapsuleWorld crossing;
    crossing.engine.setGravity(Vector());
    crossing.staticCapsule(Frame(), Vector(0.0f, 0.0f, 1.0f), 0.2f);
    crossing.lyingCapsule(0.0f);
    crossing.step();
    EXPECT_TRUE(crossing.characterRows().empty());
}

TEST(CharacterRBDetectors, ACapsuleOnAFlatMeshKeepsAtMostTwoRowsAndHoldsItsContact)
{
    CapsuleWorld world;
    world.ground(Ground::Mesh);
    // Across several cells and their shared edges.
    Character* character = world.lyingCapsule(0.1f, kRadius, Point(0.5f, 0.0f, 0.5f));
    world.step(30);
    const std::vector<RBContactConstraint*> rows = world.characterRows();
    EXPECT_GE(rows.size(), 1u);
    EXPECT_LE(rows.size(), 2u);
    const Set<ElementInteraction*>& pairs = character->getCharacterElement()->getVolatileInteractions();
    ASSERT_EQ(1u, pairs.getSize());
    EXPECT_TRUE(pairs[0]->hasContact());
}

TEST(CharacterRBDetectors, AnExtraElementMeetsTheMeshWithItsOwnMaterial)
{
    // Outlive the world, whose elements refer to them.
    RBMaterial ice(0.0f, 0.0f, 0.0f);
    RBMaterial rock(0.6f, 0.5f, 0.0f);
    CapsuleWorld world;
    world.ground(Ground::Mesh, &rock);
    Character* character = world.lyingCapsule(0.1f);
    // The default element gives up its capsule to an element of frictionless material.
    CharacterElement* extra = new CharacterElement(&ice);
    CharacterGeometry* own = character->getCharacterElement()->getGeometries()[0];
    Bone* left = own->getBone1();
    Bone* right = own->getBone2();
    extra->insertGeometry(left, right, kRadius, 1);
    character->getCharacterElement()->removeGeometry(left, right);
    character->insertElement(extra);
    world.step(10);
    const std::vector<RBContactConstraint*> rows = world.characterRows();
    ASSERT_FALSE(rows.empty());
    float dynamicFriction = 0.0f, staticFriction = 0.0f, restitution = 0.0f;
    world.module->getMaterialProperties(&rock, &ice, &dynamicFriction, &staticFriction, &restitution);
    float characterFriction = 0.0f;
    world.module->getMaterialProperties(
        &rock, character->getMaterial(), &dynamicFriction, &characterFriction, &restitution);
    ASSERT_NE(characterFriction, staticFriction);
    for (const RBContactConstraint* row : rows)
        EXPECT_EQ(staticFriction, row->getStaticFriction());
}

TEST(CharacterRBDetectors, AMeshPairForgetsTheBodyOfABoneThatBecameVirtual)
{
    CapsuleWorld world;
    world.ground(Ground::Mesh);
    // A simulated bone below the root carries the capsule; its body goes when it turns virtual.
    Bone* root = new Bone("root", Frame(Point(0.0f, 0.1f, 0.0f)), 1.0f, nullptr);
    Bone* limb = new Bone("limb", Frame(Point(-0.5f, 0.0f, 0.0f)), 1.0f, root);
    Bone* tip = new Bone("tip", Frame(Point(1.0f, 0.0f, 0.0f)), limb);
    Character* character = new Character(root);
    character->getCharacterElement()->insertGeometry(limb, tip, kRadius, 1);
    world.engine.insert(character);
    world.step(5);
    ASSERT_FALSE(world.characterRows().empty());

    limb->setType(Bone::kVirtual);
    world.step(5);
    for (const RBContactConstraint* row : world.characterRows())
        EXPECT_EQ(root->getRigidBody(), row->getBody2());
}

TEST(CharacterRBDetectors, ASleeperOnAMeshKeepsItsContactAndWakesWhenTheMeshGoes)
{
    CapsuleWorld world;
    RigidBody* ground = world.ground(Ground::Mesh);
    Character* character = world.lyingCapsule(0.1f);
    RigidBody* body = character->getRootBone()->getRigidBody();
    for (int i = 0; i < 600 && body->isActive(); ++i)
        world.step();
    ASSERT_FALSE(body->isActive());
    const Set<ElementInteraction*>& pairs = character->getCharacterElement()->getVolatileInteractions();
    ASSERT_EQ(1u, pairs.getSize());
    EXPECT_TRUE(pairs[0]->hasContact());

    world.engine.destroy(ground);
    world.step(30);
    EXPECT_TRUE(body->isActive());
    EXPECT_LT(CapsuleWorld::axisHeight(character), 0.0f);
}

TEST(CharacterRBDetectors, AForearmThroughAMeshIsPushedBackToTheUpperArmsSideAndItsHandLetGo)
{
    CapsuleWorld world;
    world.engine.setGravity(Vector());
    world.ground(Ground::Mesh);
    // Shoulder above the mesh, elbow 0.1 above it, wrist 0.02 below it; the hand lies flat
    // 0.02 under the mesh, within its radius.
    Bone* shoulder = new Bone("shoulder", Frame(Point(0.3f, 0.5f, 0.2f)), 1.0f, nullptr);
    Bone* elbow = new Bone("elbow", Frame(Point(0.0f, -0.4f, 0.0f)), 1.0f, shoulder);
    Bone* wrist = new Bone("wrist", Frame(Point(0.0f, -0.12f, 0.0f)), elbow);
    Bone* fingers = new Bone("fingers", Frame(Point(0.3f, 0.0f, 0.0f)), wrist);
    Character* character = new Character(shoulder);
    character->insertGeometry(shoulder, elbow, 0.05f, 1);
    character->insertGeometry(elbow, wrist, 0.05f, 1);
    character->insertGeometry(wrist, fingers, 0.05f, 1);
    world.engine.insert(character);
    world.step();

    // One row, the forearm's: on the triangle where the forearm pierces it, pushing up.
    const std::vector<RBContactConstraint*> rows = world.characterRows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(elbow->getRigidBody(), rows[0]->getBody2());
    EXPECT_NEAR(1.0f, rows[0]->getAxis().getY(), 1e-5f);
    EXPECT_NEAR(0.3f, rows[0]->getPoint().getX(), 0.01f);
    EXPECT_NEAR(0.2f, rows[0]->getPoint().getZ(), 0.01f);
}

TEST(CharacterRBDetectors, CapsulesOfBonesWithoutABodyMakeNoRows)
{
    // A virtual root carries nothing: its capsules touch every ground and make no row.
    for (const Ground ground : {Ground::Box, Ground::Polyhedron, Ground::Mesh, Ground::HeightField}) {
        CapsuleWorld world;
        world.ground(ground);
        Bone* root = new Bone("root", Frame(Point(-0.5f, 0.05f, 0.0f)), nullptr);
        Bone* tip = new Bone("tip", Frame(Point(1.0f, 0.0f, 0.0f)), root);
        Character* character = new Character(root);
        character->insertGeometry(root, tip, kRadius, 1);
        world.engine.insert(character);
        world.step(3);
        EXPECT_TRUE(world.characterRows().empty()) << test::nameOf(ground);
    }
}

TEST(CharacterRBDetectors, AShapeHungOnTheCapsulesOwnBoneMakesNoRowWithItsOwnBody)
{
    // Outlives the world, whose bone deletes the element that refers to it.
    RBSphereGeometry ball(0.2f);
    CapsuleWorld world;
    world.engine.setGravity(Vector());
    Character* character = world.lyingCapsule(1.0f);
    // Its interactions with the character left unblocked, a sphere on the capsule's bone.
    character->getRootBone()->insertRBElement(new RBSphereElement(&ball, nullptr), false);
    world.step(3);
    for (const RBContactConstraint* row : world.characterRows())
        EXPECT_NE(row->getBody1(), row->getBody2());
    EXPECT_NEAR(1.0f, CapsuleWorld::axisHeight(character), 1e-4f);
}

TEST(CharacterRBDetectors, AnAnimatedCapsuleHandsItsSurfaceVelocityToTheRows)
{
    CapsuleWorld world;
    world.engine.setGravity(Vector());
    // A heavy simulated root and an animated virtual arm that sweeps along +x at 1 m/s into a
    // static sphere.
    Bone* root = new Bone("root", Frame(Point(0.0f, 0.0f, 0.0f)), 1000.0f, nullptr);
    Bone* arm = new Bone("arm", Frame(Point(0.0f, 0.0f, 1.0f)), root);
    Bone* hand = new Bone("hand", Frame(Point(0.0f, 0.0f, 0.5f)), arm);
    arm->setAnimationStrength(1.0f);
    Character* character = new Character(root);
    character->insertGeometry(arm, hand, kRadius, 1);
    world.engine.insert(character);
    world.sphere(Point(0.5f, 0.0f, 1.25f), 0.2f, 0.0f);

    const float speed = 1.0f;
    bool touched = false;
    for (int i = 1; i <= 30 && !touched; ++i) {
        arm->setAnimationTarget(Frame(Point(speed * kCapsuleStepSeconds * float(i), 0.0f, 1.0f)));
        world.step();
        for (const RBContactConstraint* row : world.characterRows()) {
            touched = true;
            // Side 1 is at rest, side 2 moves with the animation: side 1 less side 2.
            EXPECT_NEAR(-speed, row->getRelativeSurfaceVelocity().getX(), 1e-3f);
            EXPECT_NEAR(0.0f, row->getRelativeSurfaceVelocity().getZ(), 1e-3f);
        }
    }
    EXPECT_TRUE(touched);
}

TEST(CharacterRBDetectors, TheGenericInteractionMakesOneRowWhereTwoCapsulesShareABone)
{
    CapsuleWorld world;
    world.engine.setGravity(Vector());
    world.engine.unregisterVolatileInteraction(ElementId::kCharacter, ElementId::kBox);
    world.engine.registerVolatileInteraction(ElementId::kCharacter, ElementId::kBox, CharacterRBInteraction());
    world.ground(Ground::Box);
    // Two capsules end to end, sharing the middle bone, both 0.05 into the box.
    Bone* middle = new Bone("middle", Frame(Point(0.0f, 0.05f, 0.0f)), 1.0f, nullptr);
    Bone* left = new Bone("left", Frame(Point(-0.5f, 0.0f, 0.0f)), middle);
    Bone* right = new Bone("right", Frame(Point(0.5f, 0.0f, 0.0f)), middle);
    Character* character = new Character(middle);
    character->insertGeometry(middle, left, kRadius, 1);
    character->insertGeometry(middle, right, kRadius, 1);
    world.engine.insert(character);
    world.step();
    const std::vector<RBContactConstraint*> rows = world.characterRows();
    ASSERT_EQ(3u, rows.size());
    for (const RBContactConstraint* row : rows)
        EXPECT_NEAR(-0.05f, row->getConstraintError(), 1e-4f);
}

TEST(CharacterRBDetectors, TheEndPointDetectorsTouchOnlyAtTheEnds)
{
    // Registered by hand: the height-field detector for fields, the generic one for boxes.
    for (const Ground ground : {Ground::HeightField, Ground::Box}) {
        CapsuleWorld world;
        if (ground == Ground::HeightField) {
            world.engine.unregisterVolatileInteraction(ElementId::kCharacter, ElementId::kHeightField);
            world.engine.registerVolatileInteraction(
                ElementId::kCharacter, ElementId::kHeightField, CharacterRBHeightFieldDetector());
        } else {
            world.engine.unregisterVolatileInteraction(ElementId::kCharacter, ElementId::kBox);
            world.engine.registerVolatileInteraction(ElementId::kCharacter, ElementId::kBox, CharacterRBInteraction());
        }
        world.ground(ground);
        const Character* character = world.lyingCapsule(0.3f);
        // Before the capsule sleeps, one row under each end.
        world.step(20);
        EXPECT_EQ(2u, world.characterRows().size()) << test::nameOf(ground);
        world.step(kSettleSteps);
        // The generic interaction keeps no epsilon: it rests with the surfaces touching.
        const float rest = ground == Ground::HeightField ? 0.11f : 0.10f;
        EXPECT_NEAR(rest, CapsuleWorld::axisHeight(character), 0.01f) << test::nameOf(ground);
    }
}

} // namespace
} // namespace kvr

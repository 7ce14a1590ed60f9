// Capsules against capsules: those of one character meet each other as their masks, bones and
// bodies allow, and two characters push each other apart, an animated limb included.

#include "character/kvr_characterelement.h"
#include "character/kvr_charactergeometry.h"
#include "character/kvr_characterinteraction.h"
#include "kvr_testsupport.h"
#include "limb_world.h"
#include "rigidbody/kvr_rbcontactconstraint.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;
using test::LimbWorld;

namespace {

constexpr float kRadius = 0.1f;
constexpr unsigned int kAllGroups = 0xFFFFFFFFu;

/// The contact rows of the last solve.
std::vector<const RBContactConstraint*> contactRows(const RigidBodyModule& module)
{
    std::vector<const RBContactConstraint*> rows;
    for (const RBConstraint* row : module.getSolvedConstraints())
        if (row->isContactConstraint())
            rows.push_back(static_cast<const RBContactConstraint*>(row));
    return rows;
}

/// One character, no gravity, nothing pinned: a simulated root with two simulated branches A and
/// B, each with a virtual end 1 m along x. A's capsule runs along y = 1, B's along y = 1 + gap,
/// each of radius 0.1.
struct TwoBranches {
    explicit TwoBranches(LimbWorld& world, float gap, unsigned int maskA = kAllGroups, unsigned int maskB = kAllGroups)
    {
        root = new Bone("root", Frame(), 1.0f, nullptr);
        a = new Bone("a", Frame(Point(0.0f, 1.0f, 0.0f)), 1.0f, root);
        aEnd = new Bone("aEnd", Frame(Point(1.0f, 0.0f, 0.0f)), a);
        b = new Bone("b", Frame(Point(0.0f, 1.0f + gap, 0.0f)), 1.0f, root);
        bEnd = new Bone("bEnd", Frame(Point(1.0f, 0.0f, 0.0f)), b);
        character = new Character(root);
        character->insertGeometry(a, aEnd, kRadius, maskA);
        character->insertGeometry(b, bEnd, kRadius, maskB);
        character->setInternalCollisions(true);
        world.engine.insert(character);
    }
    Character* character;
    Bone *root, *a, *aEnd, *b, *bEnd;
};

} // namespace

TEST(InternalCollision, CapsulesCloserThanTheEpsilonMakeOneRowMidwayBetweenTheirSurfaces)
{
    struct Case {
        float gap;
        bool contact;
    };
    // Surfaces 0.2 apart less the radii: 0.025 is beyond the epsilon of 0.02, 0.015 within it,
    // and -0.05 an overlap.
    for (const Case test : {Case {0.225f, false}, Case {0.215f, true}, Case {0.15f, true}}) {
        LimbWorld world;
        TwoBranches branches(world, test.gap);
        world.step();
        const auto rows = contactRows(*world.rigidBodies);
        ASSERT_EQ(rows.size(), test.contact ? 1u : 0u) << test.gap;
        if (!test.contact)
            continue;
        const RBContactConstraint* row = rows[0];
        const float separation = test.gap - 2.0f * kRadius;
        EXPECT_NEAR(row->getConstraintError(), separation - 0.01f, 1e-5f);
        // From A's capsule towards B's, midway between the surfaces.
        EXPECT_NEAR(row->getAxis().getY(), 1.0f, 1e-6f);
        EXPECT_NEAR(row->getPoint().getY(), 1.0f + kRadius + 0.5f * separation, 1e-5f);
        EXPECT_EQ(row->getBody1(), branches.a->getRigidBody());
        EXPECT_EQ(row->getBody2(), branches.b->getRigidBody());
        // The character's own material.
        EXPECT_FLOAT_EQ(row->getStaticFriction(), 0.95f);
        EXPECT_FLOAT_EQ(row->getRestitution(), 0.05f);
    }
}

TEST(InternalCollision, MasksSharedBonesAndSharedBodiesKeepCapsulesApart)
{
    // Masks without a common bit.
    {
        LimbWorld world;
        TwoBranches branches(world, 0.15f, 0x1, 0x2);
        world.step();
        EXPECT_TRUE(contactRows(*world.rigidBodies).empty());
    }
    // A capsule that shares a bone with another, however deep they overlap.
    {
        LimbWorld world;
        TwoBranches branches(world, 0.15f);
        branches.character->insertGeometry(branches.root, branches.a, kRadius, kAllGroups);
        world.step();
        // B's capsule meets both others; the root's capsule, which ends at A, never meets A's.
        const auto rows = contactRows(*world.rigidBodies);
        ASSERT_EQ(rows.size(), 2u);
        const RigidBody* bBody = branches.b->getRigidBody();
        for (const RBContactConstraint* row : rows)
            EXPECT_TRUE(row->getBody1() == bBody || row->getBody2() == bBody);
    }
    // With the internal collisions switched off nothing is made.
    {
        LimbWorld world;
        TwoBranches branches(world, 0.15f);
        branches.character->setInternalCollisions(false);
        world.step();
        EXPECT_TRUE(contactRows(*world.rigidBodies).empty());
    }
}

TEST(InternalCollision, TheCandidatePairsFollowATypeChange)
{
    // Both branches start virtual, so the root's body carries both capsules and the pair is left
    // out; once B is simulated the pair must come in.
    LimbWorld world;
    TwoBranches branches(world, 0.15f);
    branches.a->setType(Bone::kVirtual);
    branches.b->setType(Bone::kVirtual);
    world.step();
    EXPECT_TRUE(contactRows(*world.rigidBodies).empty());
    branches.b->setType(Bone::kSimulated);
    world.step();
    const auto rows = contactRows(*world.rigidBodies);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->getBody1(), branches.root->getRigidBody());
    EXPECT_EQ(rows[0]->getBody2(), branches.b->getRigidBody());
}

TEST(InternalCollision, CapsulesOfAnExtraElementMeetThoseOfTheDefaultOne)
{
    LimbWorld world;
    TwoBranches branches(world, 0.15f);
    branches.character->removeGeometry(branches.b, branches.bEnd);
    world.step();
    EXPECT_TRUE(contactRows(*world.rigidBodies).empty());
    CharacterElement* extra = new CharacterElement(branches.character->getMaterial());
    extra->insertGeometry(branches.b, branches.bEnd, kRadius, kAllGroups);
    branches.character->insertElement(extra);
    world.step();
    EXPECT_EQ(contactRows(*world.rigidBodies).size(), 1u);
}

namespace {

/// A character whose one capsule is carried by a dynamic simulated root of mass 1, along x from
/// `origin`, 1 m long.
Character* addBar(LimbWorld& world, const Point& origin, Bone** root)
{
    *root = new Bone("bar", Frame(origin), 1.0f, nullptr);
    Bone* end = new Bone("barEnd", Frame(Point(1.0f, 0.0f, 0.0f)), *root);
    Character* character = new Character(*root);
    character->insertGeometry(*root, end, kRadius, kAllGroups);
    world.engine.insert(character);
    return character;
}

} // namespace

TEST(CharacterInteraction, TwoCharactersPushEachOtherApart)
{
    LimbWorld world;
    Bone *lower, *upper;
    addBar(world, Point(0.0f, 0.0f, 0.0f), &lower);
    addBar(world, Point(0.0f, 0.15f, 0.0f), &upper);
    world.step();
    const auto rows = contactRows(*world.rigidBodies);
    ASSERT_EQ(rows.size(), 1u);
    const RBContactConstraint* row = rows[0];
    // The normal runs from body 1's capsule towards body 2's, and the overlap is the error.
    const float towardsBody2 = row->getBody1() == lower->getRigidBody() ? 1.0f : -1.0f;
    EXPECT_NEAR(row->getAxis().getY(), towardsBody2, 1e-6f);
    EXPECT_NEAR(row->getConstraintError(), -0.05f - 0.01f, 1e-5f);
    world.step(60);
    const float apart = upper->getRigidBody()->getOrigin().getY() - lower->getRigidBody()->getOrigin().getY();
    EXPECT_GT(apart, 2.0f * kRadius);
    EXPECT_TRUE(contactRows(*world.rigidBodies).empty());
}

TEST(CharacterInteraction, AnAnimatedArmPushesAnotherCharacterAway)
{
    // A pinned root carries a virtual arm that animation moves along +x at 1 m/s; the arm's
    // capsule runs from the arm to a hand 1 m above it. A free bar stands 0.3 m ahead.
    LimbWorld world;
    Bone* root = new Bone("root", Frame(), 1.0f, nullptr);
    new Bone("rootTip", Frame(Point(0.0f, -0.5f, 0.0f)), root);
    Bone* arm = new Bone("arm", Frame(), root);
    Bone* hand = new Bone("hand", Frame(Point(0.0f, 1.0f, 0.0f)), arm);
    Character* pusher = new Character(root);
    pusher->insertGeometry(arm, hand, kRadius, kAllGroups);
    arm->setAnimationStrength(1.0f);
    world.engine.insert(pusher);
    root->getRigidBody()->setDynamic(false);

    Bone* bar = new Bone(
        "bar", Frame(Matrix::createRotation(Vector(0.0f, 0.0f, kPi / 2)), Point(0.3f, 0.0f, 0.0f)), 1.0f, nullptr);
    Bone* barEnd = new Bone("barEnd", Frame(Point(1.0f, 0.0f, 0.0f)), bar);
    Character* pushed = new Character(bar);
    pushed->insertGeometry(bar, barEnd, kRadius, kAllGroups);
    world.engine.insert(pushed);

    const float speed = 1.0f;
    for (int i = 1; i <= 60; ++i) {
        arm->setAnimationTarget(Frame(Point(speed * test::kLimbStep * float(i), 0.0f, 0.0f)));
        world.step();
    }
    // The arm has gone 1 m; the bar, pushed from 0.3 m, keeps ahead of it at least at its speed.
    const float barX = bar->getRigidBody()->getOrigin().getX();
    EXPECT_GT(barX, 1.0f + 2.0f * kRadius - 0.03f);
    EXPECT_GT(bar->getRigidBody()->getVelocity().getX(), 0.9f * speed);
}

TEST(InternalCollision, ACapsuleWithoutABodyAboveItMeetsNothing)
{
    // The root is virtual, so no body carries its capsule; the arm's capsule touches it. No row
    // can push a body that is not there.
    LimbWorld world;
    Bone* root = new Bone("root", Frame(), nullptr);
    Bone* rootEnd = new Bone("rootEnd", Frame(Point(1.0f, 0.0f, 0.0f)), root);
    Bone* arm = new Bone("arm", Frame(Point(0.0f, 0.15f, 0.0f)), 1.0f, root);
    Bone* armEnd = new Bone("armEnd", Frame(Point(1.0f, 0.0f, 0.0f)), arm);
    Character* character = new Character(root);
    character->insertGeometry(root, rootEnd, kRadius, kAllGroups);
    character->insertGeometry(arm, armEnd, kRadius, kAllGroups);
    character->setInternalCollisions(true);
    world.engine.insert(character);
    world.step(2);
    EXPECT_TRUE(contactRows(*world.rigidBodies).empty());
}

/*
 * Checks what bones do with the rigid-body elements hung on them: contact velocities, blocking,
 * reparenting and scaling. Arm builds the shared figure, a simulated body whose virtual hand
 * carries a sphere, so the sphere rides on the parent's rigid body. The contact tests give the
 * hands an animation target, step the world and read the resulting rows through contactsOf. In
 * each test the sphere geometry is declared after the world and so dies before it, which is why
 * destroyAll comes last in the test body.
 */
#include "bone_world.h"
#include "kvr_testsupport.h"

#include "character/kvr_characterelement.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_interactionblock.h"
#include "rigidbody/kvr_rbcollisiondetector.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbspheregeometry.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

using test::BoneWorld;

// A block counts only while it is among the engine's items, so this sees blocks made and destroyed
// without asking the bone.
int countBlocks(const Engine& engine)
{
    int blocks = 0;
    for (const Item* item : engine.getItems())
        if (item->hasCapability(ClassId::kInteractionBlock))
            ++blocks;
    return blocks;
}

/// A simulated "body" at `origin` with a virtual "hand" `reach` away that carries a sphere.
struct Arm {
    Arm(const Point& origin, const Vector& reach, RBSphereGeometry* sphere)
    {
        // Arm frees nothing itself: the bones and the element hang below the character, which the
        // tests hand to an engine. Only the sphere stays with the caller.
        Bone* root = new Bone("body", Frame(origin), 1.0f, nullptr);
        hand = new Bone("hand", Frame(Point(reach)), root);
        element = new RBSphereElement(sphere, nullptr);
        // With false the element starts unblocked; the blocking test relies on finding no block
        // after insertion.
        hand->insertRBElement(element, false);
        character = new Character(root);
    }
    /// Animates the hand to move at `velocity` (world, the body is not turned) in the next step.
    void drive(const Vector& velocity)
    {
        // The target starts from the hand's present frame, so a steady speed needs a new call
        // before every step. The frame is relative to the body, and a world velocity can be added
        // to it only while the body is not turned.
        Frame target = hand->getFrame();
        target.translate(velocity * test::kBoneStep);
        hand->setAnimationTarget(target);
        hand->setAnimationStrength(1.0f);
    }

    Character* character;
    Bone* hand;
    RBSphereElement* element;
};

/// Every contact row of the element's pair detectors in the current step.
std::vector<RBContactConstraint*> contactsOf(const Element* element)
{
    std::vector<RBContactConstraint*> contacts;
    Array<RBConstraint*> rows;
    // An element's interactions and a detector's rows can be of several classes, so each is asked
    // for its capability before the cast.
    for (ElementInteraction* interaction : element->getVolatileInteractions())
        if (interaction->hasCapability(ClassId::kRBCollisionDetector))
            static_cast<RBCollisionDetector*>(interaction)->collectConstraints(&rows);
    for (RBConstraint* row : rows)
        if (row->hasCapability(ClassId::kRBContactConstraint))
            contacts.push_back(static_cast<RBContactConstraint*>(row));
    return contacts;
}

TEST(BoneElements, ContactRowsCarryTheAnimatedVelocityOfEachSideSideOneMinusSideTwo)
{
    BoneWorld world;
    world.engine.setGravity(0.0f, 0.0f, 0.0f);
    RBSphereGeometry sphere(0.2f);
    // Two hands whose spheres overlap by 0.05 at the origin.
    Arm a(Point(-1.0f, 0.0f, 0.0f), Vector(0.825f, 0.0f, 0.0f), &sphere);
    // The centres lie at x = -0.175 and 0.175, 0.35 apart, against 0.4 for the two radii.
    Arm b(Point(1.0f, 0.0f, 0.0f), Vector(-0.825f, 0.0f, 0.0f), &sphere);
    world.engine.insert(a.character);
    world.engine.insert(b.character);
    const Vector velocityA(0.0f, 1.0f, 0.0f);
    const Vector velocityB(0.0f, 0.0f, 2.0f);
    // The update after a step's solve gives the animated velocity that the next step's rows carry.
    a.drive(velocityA);
    b.drive(velocityB);
    world.step();
    // Without this flag the test would pass when no contact row was ever made, since the inner
    // loop would then check nothing.
    bool checked = false;
    for (int i = 0; i < 4; ++i) {
        a.drive(velocityA);
        b.drive(velocityB);
        world.step();
        for (RBContactConstraint* row : contactsOf(a.element)) {
            // Which sphere becomes element 1 is the detector's choice. With a first the row
            // carries (0, 1, -2), with b first (0, -1, 2).
            const Vector expected = row->getElement1() == a.element ? velocityA - velocityB : velocityB - velocityA;
            const Vector got = row->getRelativeSurfaceVelocity();
            EXPECT_NEAR(got.getX(), expected.getX(), 1e-3f);
            EXPECT_NEAR(got.getY(), expected.getY(), 1e-3f);
            EXPECT_NEAR(got.getZ(), expected.getZ(), 1e-3f);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
    world.engine.destroyAll();
}

TEST(BoneElements, AnElementOnASimulatedBoneHasNoSurfaceVelocity)
{
    BoneWorld world;
    world.engine.setGravity(0.0f, 0.0f, 0.0f);
    RBSphereGeometry sphere(0.2f);
    Arm a(Point(-1.0f, 0.0f, 0.0f), Vector(0.825f, 0.0f, 0.0f), &sphere);
    Arm b(Point(1.0f, 0.0f, 0.0f), Vector(-0.825f, 0.0f, 0.0f), &sphere);
    // Once simulated, the hand has a body of its own that carries its motion, so it must add
    // nothing to the row's surface velocity.
    a.hand->setType(Bone::kSimulated);
    a.hand->setMass(1.0f);
    world.engine.insert(a.character);
    world.engine.insert(b.character);
    const Vector velocityB(0.0f, 0.0f, 2.0f);
    b.drive(velocityB);
    world.step();
    bool checked = false;
    for (int i = 0; i < 3; ++i) {
        b.drive(velocityB);
        world.step();
        for (RBContactConstraint* row : contactsOf(a.element)) {
            // Only b contributes: side one minus side two gives 0 - 2 = -2 along z when a is
            // first, and 2 - 0 = 2 otherwise.
            const float sign = row->getElement1() == a.element ? -1.0f : 1.0f;
            EXPECT_NEAR(row->getRelativeSurfaceVelocity().getZ(), sign * velocityB.getZ(), 1e-3f);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
    world.engine.destroyAll();
}

TEST(BoneElements, BlockingKeepsOrMakesTheBlockAndUnblockingDestroysIt)
{
    BoneWorld world;
    RBSphereGeometry sphere(0.2f);
    Arm arm(Point(), Vector(0.5f, 0.0f, 0.0f), &sphere);
    world.engine.insert(arm.character);
    EXPECT_EQ(countBlocks(world.engine), 0);
    arm.hand->setRBElementInteractionsBlocked(0, true);
    EXPECT_EQ(countBlocks(world.engine), 1);
    // Blocking again must find the block that is there and not add a second.
    arm.hand->setRBElementInteractionsBlocked(0, true);
    EXPECT_EQ(countBlocks(world.engine), 1);
    EXPECT_TRUE(arm.hand->areRBElementInteractionsBlocked(0));
    world.step();
    EXPECT_EQ(countBlocks(world.engine), 1);
    arm.hand->setRBElementInteractionsBlocked(0, false);
    EXPECT_EQ(countBlocks(world.engine), 0);
    // A step must not bring the block back from leftover state.
    world.step();
    EXPECT_EQ(countBlocks(world.engine), 0);
    world.engine.destroyAll();
}

TEST(BoneElements, AMovedBoneKeepsItsElementsAndTheyRideOnTheNewCarrier)
{
    BoneWorld world;
    RBSphereGeometry sphere(0.2f);
    Arm arm(Point(), Vector(0.5f, 0.0f, 0.0f), &sphere);
    Bone* root = arm.character->getRootBone();
    // Added after the hand, so the order is body, hand, other. Once the hand moves below it, the
    // hand becomes the last, at index 2.
    Bone* other = new Bone("other", Frame(Point(0.0f, 1.0f, 0.0f)), 1.0f, root);
    world.engine.insert(arm.character);
    world.step();
    EXPECT_EQ(arm.element->getRigidBody(), root->getRigidBody());

    // Between these two calls the hand has no parent, and its element stays with it.
    root->removeChildBone(arm.hand);
    other->addChildBone(arm.hand);
    EXPECT_EQ(arm.hand->getRBElementCount(), 1u);
    world.step();
    EXPECT_EQ(arm.element->getRigidBody(), other->getRigidBody());
    EXPECT_EQ(arm.character->getBoneIndex("hand"), 2);

    // Taken off, the element belongs to the caller again.
    arm.hand->removeRBElement(arm.element);
    EXPECT_EQ(arm.hand->getRBElementCount(), 0u);
    EXPECT_EQ(arm.element->getRigidBody(), nullptr);
    EXPECT_FALSE(arm.element->isManaged());
    // The element is no longer managed, so nothing else deletes it.
    delete arm.element;
    world.engine.destroyAll();
}

TEST(BoneElements, ScalingScalesOffsetsTargetsShapesMassRadiiAndStrengths)
{
    BoneWorld world;
    RBSphereGeometry sphere(0.2f);
    Arm arm(Point(0.0f, 1.0f, 0.0f), Vector(0.5f, 0.0f, 0.0f), &sphere);
    arm.hand->setAnimationStrength(3.0f);
    arm.character->insertGeometry("body", "hand", 0.1f, 1u);
    world.engine.insert(arm.character);
    // Read before scaling, because the expected value is twice the old radius.
    const float radius = arm.hand->getRBElementBoundingRadius(0);
    arm.character->scale(2.0f, true, true, true, true);

    EXPECT_NEAR(arm.hand->getFrame().getOrigin().getX(), 1.0f, 1e-5f);
    EXPECT_NEAR(arm.hand->getAnimationTarget().getOrigin().getX(), 1.0f, 1e-5f);
    // The root's frame places the figure in the world and is no offset between bones, so its
    // height stays at 1.
    EXPECT_NEAR(arm.character->getRootBone()->getFrame().getOrigin().getY(), 1.0f, 1e-5f);
    // Strength grows with the square of the factor, 3 * 2 * 2 = 12, while the mass below only
    // doubles.
    EXPECT_FLOAT_EQ(arm.hand->getAnimationStrength(), 12.0f);
    EXPECT_FLOAT_EQ(arm.character->getRootBone()->getMass(), 2.0f);
    // The caller's own geometry object is changed, not a copy, so another element sharing it would
    // grow too.
    EXPECT_FLOAT_EQ(sphere.getRadius(), 0.4f);
    EXPECT_FLOAT_EQ(arm.hand->getRBElementBoundingRadius(0), 2.0f * radius);
    EXPECT_FLOAT_EQ(arm.character->getCharacterElement()->getGeometries()[0]->getRadius(), 0.2f);
    world.engine.destroyAll();
}

} // namespace
} // namespace kvr

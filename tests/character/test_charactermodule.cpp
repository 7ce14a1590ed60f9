/*
 * Runs a CharacterModule inside an engine and checks what it answers: which class ids it can make
 * an item for, and which capsule a ray meets first. The first test sets up and clears its own
 * engine, while the other two borrow theirs from test::BoneWorld and reach the module through its
 * characters member. Characters have to be inserted into the engine before a ray can find them.
 */
#include "bone_world.h"
#include "kvr_testsupport.h"

#include "character/kvr_characterelement.h"

#include "character/kvr_charactermodule.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvr {
namespace {

TEST(CharacterModule, InsertsIntoAnEngineAndMakesNoClassOfOtherSubsystems)
{
    Engine engine(new DefaultProximityDetector);
    engine.insert(new RigidBodyModule(new KestrionSolver));
    CharacterModule* module = new CharacterModule;
    engine.insert(module);
    // The engine keeps the very object it was given, so the raw pointer stays usable for the calls
    // below.
    EXPECT_EQ(engine.findModule(ClassId::kCharacterModule), module);
    EXPECT_EQ(module->createInstanceOf(ClassId::kRigidBody), nullptr);
    EXPECT_EQ(module->createInstanceOf(ClassId::kCharacterJoint), nullptr);
    EXPECT_EQ(module->createInstanceOf(ClassId::kCharacterMotionEvent), nullptr);
    engine.simulate(1.0f / 60.0f);
    engine.destroyAll();
    MemoryManager::flush(0);
}

} // namespace
} // namespace kvr

namespace kvr {
namespace {

TEST(CharacterModule, RaycastFindsTheNearestCapsuleOfAnyCharacter)
{
    test::BoneWorld world;
    const Direction down(0.0f, -1.0f, 0.0f, true);
    // With no character inserted the ray misses, and null is accepted for all three results.
    EXPECT_FALSE(world.characters->raycast(Point(0.0f, 10.0f, 0.0f), down, nullptr, nullptr, nullptr));

    // Two chains along x, one 1 m above the other; the upper one is met first.
    Character* lower = test::makeChain(Point(-0.5f, 1.0f, 0.0f));
    Character* upper = test::makeChain(Point(-0.5f, 2.0f, 0.0f));
    lower->insertGeometry("root", "tip", 0.25f, 1u);
    upper->insertGeometry("root", "tip", 0.25f, 1u);
    world.engine.insert(lower);
    world.engine.insert(upper);
    // An inactive character still counts for the ray: the upper chain is the one expected below.
    upper->setActive(false);

    CharacterGeometry* geometry = nullptr;
    Point point;
    Direction normal;
    ASSERT_TRUE(world.characters->raycast(Point(0.0f, 10.0f, 0.0f), down, &geometry, &point, &normal));
    EXPECT_EQ(geometry, upper->getCharacterElement()->getGeometries()[0]);
    // The axis lies at y = 2 and the radius is 0.25, so the ray from above enters at 2.25.
    EXPECT_NEAR(point.getY(), 2.25f, 1e-4f);
    EXPECT_NEAR(normal.getY(), 1.0f, 1e-4f);
    // This ray starts between the chains, below the upper capsule's underside at 1.75, and so can
    // only meet the lower one, whose top is at 1.25.
    EXPECT_TRUE(world.characters->raycast(Point(0.0f, 1.5f, 0.0f), down, nullptr, nullptr, nullptr));
    EXPECT_FALSE(world.characters->raycast(Point(5.0f, 10.0f, 0.0f), down, &geometry, &point, &normal));
    // A miss leaves the caller's geometry pointer as the earlier hit set it.
    EXPECT_EQ(geometry, upper->getCharacterElement()->getGeometries()[0]);
}

TEST(CharacterModule, MakesTheSubsystemsStoredClassesByClassId)
{
    test::BoneWorld world;
    const unsigned int made[] = {ClassId::kCharacter, ClassId::kCharacterElement, ClassId::kBone,
        ClassId::kCharacterJointBall, ClassId::kCharacterJointHinge, ClassId::kCharacterRigidBody};
    for (unsigned int id : made) {
        // The item is made but never inserted into the engine, so the test owns it and deletes it.
        std::unique_ptr<Item> item(world.characters->createInstanceOf(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->getClassID(), id);
    }
}

} // namespace
} // namespace kvr

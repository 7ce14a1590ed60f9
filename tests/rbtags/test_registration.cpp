/*
 * Checks that the rigid body elements are known to the reader module exactly while both modules
 * are in the engine, whichever was inserted first. Two measures are used together: each path of a
 * handwritten list is asked for, and the total number of readers is compared, which also exposes
 * an element the list does not name.
 */
#include "kvr_testsupport.h"
#include "rbtags_world.h"
#include "reader/kvr_tagreader.h"
#include "rigidbody/kvr_rigidbody.h"

#include <gtest/gtest.h>

using namespace kvr;
using namespace kvr::test;

namespace {

// The paths of every rigid-body scene element, written out by hand.
const char* const kRigidBodyPaths[] = {"/rbmaterial", "/rbmaterialinteraction", "/rbspheregeometry",
    "/rbconvexpolyhedrongeometry", "/rbheightfieldgeometry", "/rbtrianglemeshgeometry", "/rigidbody", "/rbelement",
    "/rbballjoint", "/rbslidingjoint", "/rbhingejoint", "/rbangularjointlimit", "/rblinearjointlimit",
    "/rbangularmotor", "/rblinearmotor", "/rbangularspringdamper", "/rbspringdamper", "/rbprismaticjoint",
    "/rbfixedjoint", "/rbfixedorientationjoint", "/rbcapsulegeometry", "/rbboxgeometry"};
// The readers that remain once the rigid body module is removed. With the 22 paths above, a full
// registry holds 27.
constexpr unsigned int kCoreTagCount = 5;
constexpr unsigned int kRigidBodyTagCount = sizeof(kRigidBodyPaths) / sizeof(kRigidBodyPaths[0]);

unsigned int answeredPaths(ReaderModule* reader)
{
    unsigned int answered = 0;
    for (const char* path : kRigidBodyPaths) {
        // The caller owns the reader it gets and has to delete it; an unknown path gives null,
        // which delete accepts.
        TagReader* tagReader = reader->getTagReader(path);
        answered += tagReader ? 1 : 0;
        delete tagReader;
    }
    return answered;
}

} // namespace

TEST(RigidBodyTags, EveryElementIsRegisteredOnceWhicheverModuleComesFirst)
{
    for (bool readerFirst : {true, false}) {
        SceneWorld world(readerFirst);
        EXPECT_EQ(answeredPaths(world.reader), kRigidBodyTagCount);
        EXPECT_EQ(world.reader->getNumberOfTagReaders(), kCoreTagCount + kRigidBodyTagCount);
        // Loading a body shows that the registered readers work, beyond merely being present.
        ASSERT_TRUE(
            world.load("<rigidbody inertia='infinite' name='b' dynamic='true'><frame origin='0 2 0'/></rigidbody>"));
        EXPECT_EQ(world.find<RigidBody>("b")->getOrigin(), Point(0, 2, 0));
    }
}

TEST(RigidBodyTags, RemovingTheRigidBodyModuleWithdrawsItsElementsAndReinsertingBringsThemBack)
{
    SceneWorld world;
    // Removal does not destroy the module, so the same pointer can be inserted again below.
    world.engine.remove(world.module);
    EXPECT_EQ(answeredPaths(world.reader), 0u);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), kCoreTagCount);
    // With its reader withdrawn, the element is unknown and the whole load fails.
    EXPECT_FALSE(world.load("<rigidbody/>"));

    world.engine.insert(world.module);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), kCoreTagCount + kRigidBodyTagCount);

    // A reader module that leaves and comes back finds the elements registered again, once.
    world.engine.remove(world.reader);
    world.engine.insert(world.reader);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), kCoreTagCount + kRigidBodyTagCount);
    EXPECT_EQ(answeredPaths(world.reader), kRigidBodyTagCount);
}

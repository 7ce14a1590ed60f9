// Removing the reader module from an engine with every module: the modules take back the
// elements they registered, the application's own readers stay.

#include "kvr_testsupport.h"
#include "reader/kvr_frametagreader.h"
#include "soak_world.h"

#include <gtest/gtest.h>

using namespace kvr;

TEST(ReaderRemoval, EveryModuleTakesItsElementsBackAndTheApplicationsReadersStay)
{
    test::ModularEngine world;
    const unsigned int withModules = world.reader->getNumberOfTagReaders();
    world.reader->registerTagReader("/myframe", FrameTagReader());

    world.engine.remove(world.reader);
    ASSERT_EQ(world.reader->getNumberOfTagReaders(), 1u);
    TagReader* mine = world.reader->getTagReader("/kvr/myframe");
    EXPECT_NE(mine, nullptr);
    delete mine;

    // Back in the engine, every module registers again, once.
    world.engine.insert(world.reader);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), withModules + 1);
    EXPECT_TRUE(world.reader->loadXMLFromString(
        "<kvr><rigidbody name='b' inertia='infinite'/><spheresensor name='s' radius='1'/></kvr>"))
        << world.reader->getErrorMessage();
}

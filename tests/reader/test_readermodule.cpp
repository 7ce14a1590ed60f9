/*
 * Checks which tag reader a ReaderModule picks for an element path, and how its list of readers
 * and its two item containers change as modules enter and leave an engine. The registry tests use
 * a bare module and identify the chosen reader by the line a ProbeReader writes to the shared
 * probe log. The module tests use a ReaderWorld, whose reader and scene module each bring readers
 * of their own, and follow the number of readers through removal and insertion. Removing a module
 * does not destroy it, which is why the same object can be inserted again.
 */
#include "kvr_testsupport.h"
#include "reader/kvr_readermodule.h"
#include "reader_fixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvr;
using kvr::test::Marker;
using kvr::test::probeLog;
using kvr::test::ProbeReader;
using kvr::test::ReaderWorld;

namespace {

/// The tag of the probe that reads `path`, or "none".
std::string readerOf(ReaderModule& reader, const char* path)
{
    // The reader returned belongs to the caller, so it is deleted below once it has been asked.
    TagReader* found = reader.getTagReader(path);
    if (!found)
        return "none";
    // The log is shared by all probes and must be empty, so that its first line is the one written
    // by this onBegin.
    probeLog().clear();
    found->onBegin();
    delete found;
    // A probe with a tag writes "vcar: begin", which is cut at the colon to "vcar". A reader that
    // writes nothing is not a probe and gives "other".
    return probeLog().empty() ? "other" : probeLog()[0].substr(0, probeLog()[0].find(':'));
}

} // namespace

TEST(TagRegistry, TheLongestRegisteredSuffixOfAPathAnswersAndTheFirstOfEqualOnes)
{
    ReaderModule reader;
    reader.registerTagReader("/motor", ProbeReader("motor"));
    reader.registerTagReader("/vcar/motor", ProbeReader("vcar"));
    reader.registerTagReader("/frame", ProbeReader("frame"));
    reader.registerTagReader("/frame", ProbeReader("second frame"));
    reader.registerTagReader("", ProbeReader("empty"));

    // Both "/motor" and "/vcar/motor" end this path. The longer one wins although it was
    // registered later.
    EXPECT_EQ(readerOf(reader, "/kvr/vcar/motor"), "vcar");
    EXPECT_EQ(readerOf(reader, "/kvr/truck/motor"), "motor");
    EXPECT_EQ(readerOf(reader, "/kvr/directory/frame"), "frame");
    EXPECT_EQ(readerOf(reader, "/frame"), "frame");
    // The slash is part of the registered path, so "/frame" matches whole element names and not
    // the end of "xframe". The entry registered with an empty path answers for neither this path
    // nor the next.
    EXPECT_EQ(readerOf(reader, "/kvr/xframe"), "none");
    EXPECT_EQ(readerOf(reader, "/kvr"), "none");
}

TEST(TagRegistry, UnregisteringRemovesOneEntryAndLeavesTheSecondOfTwoEqualPathsAnswering)
{
    ReaderModule reader;
    reader.registerTagReader("/frame", ProbeReader("first"));
    reader.registerTagReader("/frame", ProbeReader("second"));
    reader.unregisterTagReader("/nothing");
    // Only an equal path is removed: "/fram" is the beginning of a registered one and changes
    // nothing, as the count shows.
    reader.unregisterTagReader("/fram");
    EXPECT_EQ(reader.getNumberOfTagReaders(), 2u);
    reader.unregisterTagReader("/frame");
    EXPECT_EQ(readerOf(reader, "/kvr/frame"), "second");
    reader.unregisterTagReader("/frame");
    EXPECT_EQ(readerOf(reader, "/kvr/frame"), "none");
}

TEST(TagRegistry, APathAskedForAgainSeesEveryChangeOfTheRegistrySince)
{
    ReaderModule reader;
    reader.registerTagReader("/motor", ProbeReader("motor"));
    EXPECT_EQ(readerOf(reader, "/kvr/vcar/motor"), "motor");
    // The path was already answered with "motor". A remembered answer has to be dropped here, or
    // the longer entry would never be seen.
    reader.registerTagReader("/vcar/motor", ProbeReader("vcar"));
    EXPECT_EQ(readerOf(reader, "/kvr/vcar/motor"), "vcar");
    // More paths than are remembered, each asked for twice, and the first again at the end.
    for (int i = 0; i < 20; ++i) {
        const std::string path = "/kvr/x" + std::to_string(i) + "/motor";
        EXPECT_EQ(readerOf(reader, path.c_str()), "motor") << path;
        EXPECT_EQ(readerOf(reader, path.c_str()), "motor") << path;
    }
    EXPECT_EQ(readerOf(reader, "/kvr/vcar/motor"), "vcar");
    // Removal has to drop remembered answers as well: keeping "vcar" would mean using an entry
    // that is gone.
    reader.unregisterTagReader("/vcar/motor");
    EXPECT_EQ(readerOf(reader, "/kvr/vcar/motor"), "motor");
}

TEST(ReaderModule, ModulesRegisterTheirElementsWhicheverIsInsertedFirst)
{
    for (const bool readerFirst : {true, false}) {
        ReaderWorld world(readerFirst);
        // The five core elements and the scene module's two.
        EXPECT_EQ(world.reader->getNumberOfTagReaders(), 7u);
        ASSERT_TRUE(world.load("<kvr><marker name='m'/></kvr>")) << world.error();
        EXPECT_NE(world.marker("m"), nullptr);
    }
}

TEST(ReaderModule, RemovalUndoesInsertionSoReinsertingListsNoPathTwice)
{
    ReaderWorld world;
    // The module is taken out but stays alive, together with the readers list and containers
    // examined next.
    world.engine.remove(world.reader);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), 0u);
    EXPECT_EQ(world.reader->getOutputItemContainer(), nullptr);
    EXPECT_EQ(world.reader->getInputItemContainer(), nullptr);
    world.engine.insert(world.reader);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), 7u);

    // The scene module takes its two readers with it while the reader module stays: 7 - 2 = 5.
    world.engine.remove(world.scene);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), 5u);
    world.engine.insert(world.scene);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), 7u);
}

TEST(ReaderModule, RemovalKeepsTheReadersTheApplicationRegisteredWhileItWasInserted)
{
    ReaderWorld world;
    world.reader->registerTagReader("/mine", ProbeReader("mine"));
    world.reader->registerTagReader("/frame", ProbeReader("my frame"));
    world.engine.remove(world.reader);
    // The core elements and the scene module's go; the application's two stay, in order.
    ASSERT_EQ(world.reader->getNumberOfTagReaders(), 2u);
    EXPECT_EQ(readerOf(*world.reader, "/kvr/mine"), "mine");
    EXPECT_EQ(readerOf(*world.reader, "/kvr/frame"), "my frame");

    // Back in the engine the core "/frame" comes after the application's, which answers first.
    world.engine.insert(world.reader);
    // The application's two and the seven brought by the modules: 2 + 7 = 9.
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), 9u);
    EXPECT_EQ(readerOf(*world.reader, "/kvr/frame"), "my frame");
    world.engine.remove(world.reader);
    world.engine.insert(world.reader);
    // A second round must not add up. If insertion left any of its entries behind, the count would
    // pass 9.
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), 9u);
}

TEST(ReaderModule, AModuleMovedToAnotherEngineLoadsIntoThatEngine)
{
    ReaderWorld first;
    Engine second(new kvr::test::NoProximity);
    // The module leaves the first engine before it enters the second, and its containers follow:
    // they are the second engine afterwards, not the first.
    first.engine.remove(first.reader);
    second.insert(first.reader);
    EXPECT_EQ(first.reader->getOutputItemContainer(), &second);
    EXPECT_EQ(first.reader->getInputItemContainer(), &second);
    EXPECT_TRUE(first.load("<kvr/>"));
    second.remove(first.reader);
    // Returned before the second engine is cleared, so that destroyAll there does not find the
    // module and the world has it again.
    first.engine.insert(first.reader);
    second.destroyAll();
}

TEST(ReaderModule, ContainersTheApplicationSetStayAcrossInsertionAndRemoval)
{
    ItemContainer mine;
    ReaderWorld world;
    world.engine.remove(world.reader);
    world.reader->setOutputItemContainer(&mine);
    world.engine.insert(world.reader);
    EXPECT_EQ(world.reader->getOutputItemContainer(), &mine);
    // Only the output was set by the application. The input was empty, so insertion fills it with
    // the engine, and removal empties just that one again.
    EXPECT_EQ(world.reader->getInputItemContainer(), &world.engine);
    ASSERT_TRUE(world.load("<kvr><marker name='m'/></kvr>"));
    EXPECT_EQ(world.engine.find("m"), nullptr);
    Item* built = mine.find("m");
    EXPECT_NE(built, nullptr);
    world.engine.remove(world.reader);
    EXPECT_EQ(world.reader->getOutputItemContainer(), &mine);
    EXPECT_EQ(world.reader->getInputItemContainer(), nullptr);
    world.engine.insert(world.reader);
    // The marker was built into this container and not into the engine, so it has to be destroyed
    // here.
    mine.destroyAll();
}

TEST(ReaderModule, AModuleOutsideAnEngineReadsOnlyWhatTheApplicationRegistered)
{
    ReaderModule reader;
    // The core elements come with insertion into an engine. Without one, even the root element kvr
    // is unknown.
    EXPECT_FALSE(reader.loadXMLFromString("<kvr/>"));
    EXPECT_EQ(std::string(reader.getErrorMessage()), "Unrecognized tag at line 1: <kvr");

    reader.registerTagReader("/marker", kvr::test::MarkerTagReader());
    EXPECT_FALSE(reader.loadXMLFromString("<marker/>"));
    // The reader is found this time, but both containers are still null, so the load fails before
    // anything is built.
    EXPECT_EQ(std::string(reader.getErrorMessage()), "No item container to read into at line 1: <marker");

    ItemContainer container;
    reader.setInputItemContainer(&container);
    reader.setOutputItemContainer(&container);
    ASSERT_TRUE(reader.loadXMLFromString("<marker name='m'/>"));
    EXPECT_NE(container.find("m"), nullptr);
    container.destroyAll();
}

TEST(ReaderModule, AMissingFileFailsWithItsOwnMessageAndALaterSuccessKeepsIt)
{
    ReaderWorld world;
    {
        kvr::test::ExpectedErrors expected("Could not open file. Source: no-such-scene.xml");
        EXPECT_FALSE(world.reader->loadXMLFromFile("no-such-scene.xml"));
    }
    // No parsing took place, so the message has neither a line nor quoted characters.
    EXPECT_EQ(world.error(), "Could not open file.");
    EXPECT_TRUE(world.load("<kvr/>"));
    // A successful load does not clear the message. Whether a load worked is told by its return
    // value, not by an empty message.
    EXPECT_EQ(world.error(), "Could not open file.");
}

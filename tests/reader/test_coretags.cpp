/*
 * Feeds short XML scenes to the reader module of a ReaderWorld and checks what they leave in the
 * engine: names, composed frames, included parts, interaction blocks and user data. Results are
 * read back by path with world.marker or engine.find, and user data from the entries of a
 * UserDataLog. The engine's current directory and the reader's output frame are state shared by
 * successive loads, so many tests check that both are back at "/" and identity, after failed loads
 * as well. Tests that read files create a SceneFiles first, because it points the static base path
 * of the file streams at its folder.
 */
#include "kvr_aabb.h"
#include "kvr_element.h"
#include "kvr_interactionblock.h"
#include "kvr_testsupport.h"
#include "reader_fixtures.h"
#include "serialize/kvr_filestream.h"
#include "serialize/kvr_memorystream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace kvr;
using kvr::test::Marker;
using kvr::test::ReaderWorld;
using kvr::test::UserDataLog;

namespace {

constexpr float kPi = 3.14159265f;
// Absolute bound for one component. The scenes give half and quarter turns as rounded decimals, so
// a rotated component comes out near 0 or 1 rather than exactly there.
constexpr float kTolerance = 1e-5f;

/// A plate element, enough to be blocked.
class Plate : public Element {
public:
    unsigned int getElementId() const override { return kPlateId; }
    static constexpr unsigned int kPlateId = 7;

protected:
    void computeBounds(AABB& bounds) override { bounds = AABB(Point(), Vector(1, 1, 1)); }
};

/// Scene files in a folder of their own, which becomes the file streams' base path.
class SceneFiles {
public:
    SceneFiles()
        : m_folder(std::filesystem::temp_directory_path() / ("kvr_reader_" + std::to_string(std::rand())))
    {
        // A folder of this name that already exists is accepted without an error, so leftovers do
        // not stop a test.
        std::filesystem::create_directories(m_folder);
        // The path is static: until the destructor runs, a url such as 'part.xml' is looked up in
        // this folder by any file stream, whichever world opened it.
        FileInputStream::setPath((m_folder.string() + "/").c_str());
    }
    ~SceneFiles()
    {
        // Reset before the folder goes, so that a later test does not resolve its names against a
        // deleted folder.
        FileInputStream::setPath("");
        // With an error_code, remove_all reports a failure through it instead of throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // A copy would hold the same folder, and whichever of the two died first would delete the
    // files under the other.
    SceneFiles(const SceneFiles&) = delete;
    SceneFiles& operator=(const SceneFiles&) = delete;

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the text can be loaded as soon as write returns.
    void write(const char* name, const std::string& text) const { std::ofstream(m_folder / name) << text; }

private:
    std::filesystem::path m_folder;
};

// A default-constructed Frame serves as the identity. It is the state in which a load has to leave
// the reader's output frame.
bool isIdentity(const Frame& frame) { return frame == Frame(); }

std::vector<InteractionBlock*> blocksOf(const Engine& engine)
{
    std::vector<InteractionBlock*> blocks;
    for (Item* item : engine.getItems()) {
        // The check is what permits the static_cast: the engine's items mix blocks with markers
        // and other items.
        if (item->hasCapability(ClassId::kInteractionBlock))
            blocks.push_back(static_cast<InteractionBlock*>(item));
    }
    return blocks;
}

// Counts markers by type, so nameless ones are included, which a lookup by name could not reach.
int markerCount(const Engine& engine)
{
    int count = 0;
    for (Item* item : engine.getItems())
        count += dynamic_cast<Marker*>(item) != nullptr;
    return count;
}

// The checks are EXPECTs, so one call reports all wrong components and the calling test goes on.
void expectNear(const Point& actual, const Point& expected)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual.get(i), expected.get(i), kTolerance) << "component " << i;
}

} // namespace

TEST(CoreTags, AnEmptySceneBuildsNothing)
{
    ReaderWorld world;
    // The count is taken first and compared later, so the test does not depend on how many items a
    // new world starts with.
    const unsigned int before = world.engine.getItems().getSize();
    EXPECT_TRUE(world.load("<kvr></kvr>"));
    EXPECT_TRUE(world.load("<kvr><kvr/></kvr>"));
    EXPECT_EQ(world.engine.getItems().getSize(), before);
}

// Where the markers land: the first c in /a/b/; the second in /x, because a leading slash starts
// again at the root instead of giving /a/b/x; d and e in /a, because a directory named by a number
// or by nothing adds no level; f at the root, once a has closed.
TEST(CoreTags, DirectoriesNestNameAndLookUpForTheirSpanOnly)
{
    ReaderWorld world;
    ASSERT_TRUE(world.load("<kvr><directory name='a'><directory name='b'><marker name='c'/>"
                           "<directory name='/x'><marker name='c'/></directory></directory>"
                           "<directory name='7'><marker name='d'/></directory>"
                           "<directory><marker name='e'/></directory></directory><marker name='f'/></kvr>"));
    EXPECT_EQ(world.marker("/a/b/c")->directory, "/a/b/");
    EXPECT_NE(world.marker("/x/c"), nullptr);
    EXPECT_NE(world.marker("/a/d"), nullptr); // a number is not a name
    EXPECT_NE(world.marker("/a/e"), nullptr);
    EXPECT_NE(world.marker("/f"), nullptr);
    // The engine keeps a current directory of its own. Were it left at /a, relative lookups after
    // the load would start there.
    EXPECT_STREQ(world.engine.getDirectory(), "/");
}

TEST(CoreTags, SeparateContainersEachEnterTheDirectory)
{
    ReaderWorld world;
    ItemContainer names;
    // From here the reader looks names up in one container and builds into another: 'known' is
    // searched in names, while the block and the marker m go to the engine.
    world.reader->setInputItemContainer(&names);
    names.insertNamedItem(new Marker, "/a/known");
    ASSERT_TRUE(world.load("<kvr><directory name='a'><interactionblock object='known' type='1'/>"
                           "<marker name='m'/></directory></kvr>"));
    // The block can only exist if the relative name 'known' was completed to /a/known, so the
    // input container must have entered the directory. The next check shows the same for the
    // output container.
    EXPECT_EQ(blocksOf(world.engine).size(), 1u);
    EXPECT_NE(world.marker("/a/m"), nullptr);
    EXPECT_STREQ(names.getDirectory(), "/");
    // The block names the marker: it goes first.
    world.engine.destroyAll();
    // The known marker was inserted into names alone, so clearing the engine does not reach it.
    names.destroyAll();
}

TEST(CoreTags, FramesComposeAndEndWithTheirElement)
{
    ReaderWorld world;
    ASSERT_TRUE(world.load("<kvr><frame origin='1 2 3'><frame origin='0 0 1' rotation='0 3.14159265 0'>"
                           "<marker name='inner'/></frame><marker name='sibling'/></frame>"
                           "<frame rotation='0 0 1.57079633'><frame origin='1 0 0'><marker name='turned'/>"
                           "</frame></frame><frame origin='5'><marker name='single'/></frame>"
                           "<marker name='outside'/></kvr>"));
    // The outer frame does not rotate, so the origins simply add: (1, 2, 3) + (0, 0, 1) = (1, 2,
    // 4). The half turn about y reverses x and z, hence column 0 is (-1, 0, 0) and column 2 is (0,
    // 0, -1).
    const Frame inner = world.marker("inner")->frame;
    expectNear(inner.getOrigin(), Point(1, 2, 4));
    expectNear(Point(inner.getBase().getColumnVector(0)), Point(-1, 0, 0));
    expectNear(Point(inner.getBase().getColumnVector(2)), Point(0, 0, -1));
    // This marker follows the end tag of the inner frame and must see the outer one alone: z is 3
    // again, not 4, and no rotation is left.
    expectNear(world.marker("sibling")->frame.getOrigin(), Point(1, 2, 3));
    // A quarter turn about z carries the inner x offset onto y.
    expectNear(world.marker("turned")->frame.getOrigin(), Point(0, 1, 0));
    EXPECT_TRUE(isIdentity(world.marker("single")->frame)); // a single number is not a list
    EXPECT_TRUE(isIdentity(world.marker("outside")->frame));
}

// One element carries the same attribute twice. The parser passes both on, and the second rotation
// is combined with the first instead of replacing it.
TEST(CoreTags, RotationsOfOneFrameComposeInDocumentOrder)
{
    ReaderWorld world;
    // A quarter turn about x, then one about z: the frame's y axis goes to z, then stays.
    ASSERT_TRUE(world.load("<kvr><frame rotation='1.57079633 0 0' rotation='0 0 1.57079633'>"
                           "<marker name='m'/></frame></kvr>"));
    const Matrix& base = world.marker("m")->frame.getBase();
    // This column tells the two orders apart. The turn about x leaves the x axis alone and the
    // turn about z takes it to y, giving (0, 1, 0); in the reverse order it would go to y first
    // and then on to z.
    expectNear(Point(base.getColumnVector(0)), Point(0, 1, 0));
    expectNear(Point(base.getColumnVector(1)), Point(0, 0, 1));
}

TEST(CoreTags, AFailedLoadKeepsWhatItFinishedAndPutsFrameAndDirectoriesBack)
{
    ReaderWorld world;
    EXPECT_FALSE(world.load("<kvr>\r\n<bogus/></kvr>"));
    EXPECT_EQ(world.error(), "Unrecognized tag at line 2: <kvr>\r\n<bogus");

    EXPECT_FALSE(world.load("<kvr><directory name='d'><frame origin='1 2 3'><marker name='kept'/>"
                            "<directory name='e'><frame origin='1 1 1'><early><bogus/>"));
    // Its element was complete when the error came, so the marker stays in the engine with the
    // directory and frame that were current at that time.
    expectNear(world.marker("/d/kept")->frame.getOrigin(), Point(1, 2, 3));
    EXPECT_STREQ(world.engine.getDirectory(), "/");
    EXPECT_TRUE(isIdentity(world.reader->getOutputFrame()));
    // The half-built item of the unfinished element is gone, not leaked (the fixture counts).
    EXPECT_EQ(markerCount(world.engine), 1);

    // A load after the failure starts from a clean place. Had the directories d and e stayed
    // entered, this marker would not be found at /next, and a leftover origin would show in its
    // frame.
    ASSERT_TRUE(world.load("<kvr><marker name='next'/></kvr>"));
    EXPECT_TRUE(isIdentity(world.marker("/next")->frame));
}

TEST(CoreTags, EveryTruncationOfASceneFailsAndLeavesTheStateAsItWas)
{
    const std::string scene = "<kvr><!-- c --><directory name='d'><frame origin=\"1 2 3\" rotation='0 1 0'>"
                              "<marker name='m' value='2.5'><userdata>7 <![CDATA[x]]></userdata></marker>"
                              "<interactionblock type1='1' type2='2'/></frame></directory></kvr>";
    ReaderWorld world;
    UserDataLog handler;
    world.reader->setUserDataEventHandler(&handler);
    // The loop stops before the full length, so the text tried always lacks at least the final '>'
    // of the root's end tag and must fail. One reader serves all rounds, which lets state left
    // behind by one cut disturb the next.
    for (std::size_t length = 0; length < scene.size(); ++length) {
        EXPECT_FALSE(world.load(scene.substr(0, length).c_str())) << length;
        EXPECT_FALSE(world.error().empty());
        EXPECT_STREQ(world.engine.getDirectory(), "/") << length;
        EXPECT_TRUE(isIdentity(world.reader->getOutputFrame())) << length;
    }
    // The uncut scene has to load in the same world. Without this, a mistake in the scene itself
    // would make the rounds above pass for the wrong reason.
    EXPECT_TRUE(world.load(scene.c_str())) << world.error();
}

TEST(CoreTags, DeepNestingFailsTheLoadInsteadOfTheStack)
{
    ReaderWorld world;
    // Far beyond the bound of 256, so a parser that recursed once per element without counting
    // would need 100000 nested calls.
    constexpr int kFrames = 100000;
    std::string scene = "<kvr>";
    for (int i = 0; i < kFrames; ++i)
        scene += "<frame origin='1 0 0'>";
    EXPECT_FALSE(world.load(scene.c_str()));
    // 26 is the length of the expected text. The line number and the quoted characters that follow
    // it are left out of the comparison.
    EXPECT_EQ(world.error().substr(0, 26), "Elements nested too deeply");
    EXPECT_TRUE(isIdentity(world.reader->getOutputFrame()));

    // The bound leaves room for 256 open elements.
    std::string deep = "<kvr>";
    // Starts at 1 because deep already holds one open element: 1 + 255 makes 256, exactly the
    // bound, and the second loop closes all 256.
    for (unsigned int i = 1; i < ReaderModule::kMaxElementDepth; ++i)
        deep += "<kvr>";
    for (unsigned int i = 0; i < ReaderModule::kMaxElementDepth; ++i)
        deep += "</kvr>";
    EXPECT_TRUE(world.load(deep.c_str())) << world.error();
}

TEST(CoreTags, IncludesBuildInTheIncludingSceneAndResolveAgainstTheBasePath)
{
    SceneFiles files;
    files.write("part.xml", "<kvr><marker name='p'/></kvr>");
    ReaderWorld world;
    // The part is read in the place of the include, so its marker gets the name /d/p and the
    // origin (0, 0, 5). The urls 7 and true reach the reader as a number and a bool, not as text,
    // so no file is opened for them and the load still succeeds.
    ASSERT_TRUE(world.load("<kvr><directory name='d'><frame origin='0 0 5'><include url='part.xml'/>"
                           "</frame></directory><include url='7'/><include url='true'/></kvr>"));
    expectNear(world.marker("/d/p")->frame.getOrigin(), Point(0, 0, 5));
    EXPECT_EQ(markerCount(world.engine), 1);
}

TEST(CoreTags, AFailedIncludeFailsTheIncludingLoadWhichStillReadsToItsEnd)
{
    SceneFiles files;
    files.write("broken.xml", "<kvr><bogus/></kvr>");
    ReaderWorld world;
    {
        // The inner block confines the expected report to this one load; the broken file further
        // down is read outside it.
        kvr::test::ExpectedErrors expected("Could not open file. Source: missing.xml");
        EXPECT_FALSE(world.load("<kvr><include url='missing.xml'/><marker name='after'/></kvr>"));
    }
    // A file that cannot be opened has no line or characters to quote, so the message stands
    // alone.
    EXPECT_EQ(world.error(), "Could not open file.");
    EXPECT_NE(world.marker("after"), nullptr);

    EXPECT_FALSE(world.load("<kvr><include url='broken.xml'/><marker name='later'/></kvr>"));
    // Line and quotation come from the included text: it shows <kvr><bogus, not the <include of
    // the scene around it.
    EXPECT_EQ(world.error(), "Unrecognized tag at line 1: <kvr><bogus");
    EXPECT_NE(world.marker("later"), nullptr);
}

TEST(CoreTags, ASceneThatIncludesItselfTwiceStopsAtTheIncludeBound)
{
    SceneFiles files;
    files.write("self.xml", "<kvr><marker/><include url='self.xml'/><include url='self.xml'/></kvr>");
    ReaderWorld world;
    // Each scene builds its marker before its includes, so the number of markers tells how many
    // scenes were begun. If the second include were still followed once the bound is hit, the
    // scenes would double at each level, up to 2^17 - 1 = 131071 markers instead of 17. Passing
    // the bound therefore stops the whole load, unlike a file that is merely missing.
    EXPECT_FALSE(world.reader->loadXMLFromFile("self.xml"));
    EXPECT_EQ(world.error().substr(0, 26), "Includes nested too deeply");
    // The outermost scene and 16 includes below it each built their marker, and no more.
    EXPECT_EQ(markerCount(world.engine), int(ReaderModule::kMaxIncludeDepth) + 1);
    // Neither the include depth nor the failure may outlast the load that caused it.
    EXPECT_TRUE(world.load("<kvr/>"));
}

TEST(CoreTags, InteractionBlocksJoinObjectsAndTypesInTheExactCombinations)
{
    ReaderWorld world;
    ItemContainer names;
    world.reader->setInputItemContainer(&names);
    auto* body = new Marker;
    auto* other = new Marker;
    auto* plate = new Plate;
    auto* plate2 = new Plate;
    body->insertElement(plate);
    other->insertElement(plate2);
    // The markers are in two containers at once: the engine has them as items, and names is where
    // the scene's object attributes are looked up. The plates are found through names too.
    world.engine.insert(body);
    world.engine.insert(other);
    names.insertNamedItem(body, "body");
    names.insertNamedItem(other, "other");
    names.insertNamedItem(plate, "plate");
    names.insertNamedItem(plate2, "plate2");

    // The unnumbered attributes stand for the first partner: object is used like object1, and type
    // like type1.
    ASSERT_TRUE(world.load("<kvr><interactionblock name='pp' object1='plate' object2='plate2'/>"
                           "<interactionblock name='pb' object='plate' object2='other'/>"
                           "<interactionblock name='bp' object1='other' object2='plate'/>"
                           "<interactionblock name='bb' object='body' object2='other'/>"
                           "<interactionblock name='pt' object='plate' type='3.9'/>"
                           "<interactionblock name='bt' object='body' type1='-1'/>"
                           "<interactionblock name='tt' type='-1' type2='1e10'/></kvr>"));
    auto block = [&](const char* name) { return static_cast<InteractionBlock*>(world.engine.find(name)); };
    EXPECT_EQ(block("pp")->getType(), InteractionBlock::kElementElement);
    // The order in the tag does not matter. Plate with other and other with plate give equal
    // blocks, and the plate is feature 1 although bp names it second.
    EXPECT_TRUE(block("pb")->equals(block("bp")));
    EXPECT_EQ(block("pb")->getFeature1()->getElement(), plate);
    EXPECT_EQ(block("pb")->getFeature2()->getBoundedEntity(), other);
    EXPECT_EQ(block("bb")->getType(), InteractionBlock::kEntityEntity);
    EXPECT_EQ(block("pt")->getType(), InteractionBlock::kElementType);
    // The type comes from the floating-point form of the number, cut to a whole one: 3.9 gives 3.
    // Below, 1e10 gives 0x7FFFFFFF for the same reason, whereas the integer form the parser
    // delivers stops at the e and would be 1.
    EXPECT_EQ(block("pt")->getFeature2()->getType(), 3u);
    EXPECT_EQ(block("bt")->getFeature2()->getType(), 0xFFFFFFFFu);
    // -1 is every bit; 1e10 saturates to the largest int.
    const std::set<unsigned int> types = {block("tt")->getFeature1()->getType(), block("tt")->getFeature2()->getType()};
    EXPECT_EQ(types, (std::set<unsigned int> {0xFFFFFFFFu, 0x7FFFFFFFu}));

    // names is declared after world and is destroyed before it, so the reader must not keep
    // pointing at it.
    world.reader->setInputItemContainer(&world.engine);
}

TEST(CoreTags, InteractionBlocksThatCannotBeBuiltAreReportedAndTheSceneGoesOn)
{
    ReaderWorld world;
    {
        kvr::test::ExpectedErrors expected(
            {"InteractionBlockTagReader - invalid data specification.", "InteractionBlockTagReader - ghost not found!",
                "InteractionBlockTagReader - spook not found!", "Cannot create interaction block with type 0"});
        // The first two blocks name no usable pair: object1 goes with type or type1 but not with
        // type2, and a single type has no partner. The third asks for objects that no container
        // entry matches.
        ASSERT_TRUE(world.load("<kvr><interactionblock object1='a' type2='2'/><interactionblock type='1'/>"
                               "<interactionblock object='ghost' object2='spook'/>"
                               "<interactionblock name='zero' type='0' type2='2'/><marker name='m'/></kvr>"));
    }
    // Type 0 is reported, yet the block itself is built and kept. It is the single block counted
    // below, the three before it having been dropped.
    EXPECT_NE(world.engine.find("zero"), nullptr);
    EXPECT_NE(world.marker("m"), nullptr);
    EXPECT_EQ(blocksOf(world.engine).size(), 1u);
}

TEST(CoreTags, UserDataReachesTheHandlerOnceItsItemIsBuilt)
{
    ReaderWorld world;
    UserDataLog handler;
    world.reader->setUserDataEventHandler(&handler);
    ASSERT_TRUE(world.load("<kvr><marker name='m'><userdata>42 green <![CDATA[a b]]></userdata>"
                           "<userdata>1.5</userdata></marker><marker name='empty'><userdata/></marker>"
                           "<marker name='blank'><userdata><![CDATA[   ]]></userdata></marker>"
                           "<interactionblock name='ib' type1='1' type2='2'><userdata>-0.5</userdata>"
                           "</interactionblock></kvr>"));
    // Three entries for four items: the two userdata elements of m are joined into one entry, and
    // an element without contents, as in 'empty', causes no call at all.
    ASSERT_EQ(handler.entries.size(), 3u);
    EXPECT_EQ(handler.entries[0].item, world.marker("m"));
    // Numbers are written with six decimals whatever their form in the scene, and pieces are
    // joined by one blank, across the border between the two userdata elements as well.
    EXPECT_EQ(handler.entries[0].text, "42.000000 green a b 1.500000");
    EXPECT_EQ(handler.entries[1].item, world.marker("blank"));
    // Blank CDATA still counts as contents, so the handler is called, but with an empty text.
    EXPECT_EQ(handler.entries[1].text, "");
    EXPECT_EQ(handler.entries[2].item, world.engine.find("ib"));
    // The whole part of -0.5 is 0, which has no sign of its own, so the minus has to be written
    // separately.
    EXPECT_EQ(handler.entries[2].text, "-0.500000");

    world.reader->setUserDataEventHandler(nullptr);
    // With no handler set, userdata is still an accepted element and its contents are dropped.
    ASSERT_TRUE(world.load("<kvr><marker name='quiet'><userdata>x</userdata></marker></kvr>"));
    EXPECT_NE(world.marker("quiet"), nullptr);
    // A frame builds no item the data could belong to, so userdata is not known inside it.
    EXPECT_FALSE(world.load("<kvr><frame><userdata>x</userdata></frame></kvr>"));
    EXPECT_EQ(world.error().substr(0, 16), "Unrecognized tag");
}

TEST(CoreTags, AUserDataHandlerThatDestroysTheReaderOrEverythingIsRefusedUntilTheLoadEnds)
{
    // A handler that resets the level on a marker's data: the parser, the enclosing frame's
    // reader and the load itself would go on in a deleted module and among deleted items.
    for (const bool everything : {true, false}) {
        SCOPED_TRACE(everything ? "destroy everything" : "destroy the reader module");
        ReaderWorld world;
        // A local class cannot use the loop variable of the enclosing function, so the flag is
        // handed over through a member, like the engine and the reader.
        class Resetter : public EventHandler {
        public:
            void handleEvent(Event*) override
            {
                if (everything)
                    engine->destroyAll();
                else
                    refusals += engine->destroy(reader) ? 0 : 1;
            }
            Engine* engine = nullptr;
            ReaderModule* reader = nullptr;
            bool everything = true;
            int refusals = 0;
        } handler;
        handler.engine = &world.engine;
        handler.reader = world.reader;
        handler.everything = everything;
        world.reader->setUserDataEventHandler(&handler);
        {
            kvr::test::ExpectedErrors expected(everything
                    ? "Cannot destroy every item while ReaderModule is at work: nothing is destroyed"
                    : "Cannot remove ReaderModule while it is at work: it is not removed");
            ASSERT_TRUE(world.load("<kvr><frame origin='1 0 0'><marker name='a'><userdata>x</userdata>"
                                   "</marker></frame><marker name='b'><userdata>y</userdata></marker></kvr>"))
                << world.error();
        }
        // Both markers carry user data, so the handler runs twice and is refused twice. The other
        // round stays at 0 because destroyAll has no result that the handler counts.
        EXPECT_EQ(handler.refusals, everything ? 0 : 2);
        ASSERT_NE(world.marker("a"), nullptr);
        ASSERT_NE(world.marker("b"), nullptr);
        // The refusal during a's data did not upset the enclosing frame: its offset of 1 ended
        // with its end tag, before b was built.
        expectNear(world.marker("b")->frame.getOrigin(), Point(0, 0, 0));
        // Once the load is done, both are taken as asked.
        world.reader->setUserDataEventHandler(nullptr);
        if (!everything) {
            // From here on world.reader points to a deleted module. The one module still counted
            // is the scene's.
            EXPECT_TRUE(world.engine.destroy(world.reader));
            EXPECT_EQ(world.engine.getModules().getSize(), 1u);
        }
    }
}

TEST(CoreTags, NumbersReadAndWriteTheSameUnderADecimalCommaLocale)
{
    const char* locale = nullptr;
    // Names of the same locale differ between systems, so the first one that can be set is taken.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if ((locale = std::setlocale(LC_ALL, name)) != nullptr)
            break;
    }
    if (!locale)
        GTEST_SKIP() << "no decimal-comma locale installed";
    ReaderWorld world;
    UserDataLog handler;
    world.reader->setUserDataEventHandler(&handler);
    const bool loaded = world.load("<kvr><frame origin='1.5 -2.25 0.125'><marker name='m' value='2.5'>"
                                   "<userdata>1.5 2,5</userdata></marker></frame></kvr>");
    // Put back before the first ASSERT, which leaves the function on failure: the locale belongs
    // to the whole process and would change how later tests read and write numbers.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(loaded) << world.error();
    expectNear(world.marker("m")->frame.getOrigin(), Point(1.5f, -2.25f, 0.125f));
    EXPECT_EQ(world.marker("m")->value, 2.5f);
    ASSERT_EQ(handler.entries.size(), 1u);
    // The comma separates tokens in contents even where the locale makes it the decimal sign, so
    // "2,5" is read as 2 and 5.
    EXPECT_EQ(handler.entries[0].text, "1.500000 2.000000 5.000000");
}

TEST(CoreTags, NumbersInUserDataAreWrittenAsTheCLibraryWritesTheirFloats)
{
    // Large integers, floats past the largest one, carries into the whole part and ties: the
    // C library's reading to single precision and its "%f" are the oracle.
    const std::vector<std::string> numbers = {"16777217", "1e10", "3.4028235e38", "-3.4028235e38", "0.9999996",
        "2.0000005", "1e-7", "-0.0000004", "1.2345675", "0.0000005"};
    std::string scene = "<kvr><marker name='m'><userdata>";
    std::string expected;
    for (const std::string& number : numbers) {
        scene += number + " ";
        // The longest text is -3.4028235e38: a sign, 39 digits, the point, six decimals and the
        // terminator make 48 characters.
        char written[64];
        // strtof rounds to single precision before printing, so 16777217 is expected as
        // 16777216.000000, not as the number typed.
        std::snprintf(written, sizeof written, "%f", double(std::strtof(number.c_str(), nullptr)));
        expected += (expected.empty() ? "" : " ") + std::string(written);
    }
    scene += "</userdata></marker></kvr>";
    ReaderWorld world;
    UserDataLog handler;
    world.reader->setUserDataEventHandler(&handler);
    ASSERT_TRUE(world.load(scene.c_str())) << world.error();
    ASSERT_EQ(handler.entries.size(), 1u);
    EXPECT_EQ(handler.entries[0].text, expected);
}

TEST(CoreTags, ASceneOfEveryCoreTagLoadsFromAStringAFileAndAStreamInEitherModuleOrder)
{
    SceneFiles files;
    const std::string scene = "<kvr>\n  <directory name='scene'>\n    <frame origin='0 1 0'>\n"
                              "      <marker name='a' value='1'/>\n      <include url='part.xml'/>\n    </frame>\n"
                              "    <interactionblock name='block' type1='1' type2='2'>"
                              "<userdata>blocked</userdata></interactionblock>\n  </directory>\n</kvr>\n";
    files.write("part.xml", "<kvr><marker name='b' value='2'/></kvr>");
    files.write("scene.xml", scene);

    for (const bool readerFirst : {true, false}) {
        for (const char* source : {"string", "file", "stream"}) {
            // A new world for each source, so that an item found by its path cannot come from an
            // earlier round.
            ReaderWorld world(readerFirst);
            UserDataLog handler;
            world.reader->setUserDataEventHandler(&handler);
            bool loaded = false;
            if (std::string(source) == "string") {
                loaded = world.load(scene.c_str());
            } else if (std::string(source) == "file") {
                loaded = world.reader->loadXMLFromFile("scene.xml");
            } else {
                GrowableMemoryBuffer buffer;
                buffer.write(reinterpret_cast<const unsigned char*>(scene.data()), unsigned(scene.size()));
                // Back to the beginning, since the stream is to read the text that was just
                // written.
                buffer.seek(0);
                MemoryInputStream stream(&buffer);
                loaded = world.reader->loadXMLFromStream(&stream);
            }
            ASSERT_TRUE(loaded) << source << ": " << world.error();
            expectNear(world.marker("/scene/a")->frame.getOrigin(), Point(0, 1, 0));
            expectNear(world.marker("/scene/b")->frame.getOrigin(), Point(0, 1, 0));
            EXPECT_EQ(world.marker("/scene/b")->value, 2.0f);
            // An ASSERT, because the next lines index the first entry.
            ASSERT_EQ(handler.entries.size(), 1u) << source;
            EXPECT_EQ(handler.entries[0].item, world.engine.find("/scene/block"));
            EXPECT_EQ(handler.entries[0].text, "blocked");
            EXPECT_STREQ(world.engine.getDirectory(), "/");
        }
    }
}

TEST(CoreTags, DamagedScenesFailOrLoadButNeverCrashLeakOrLoseTheirPlace)
{
    const std::string scene = "<kvr><!-- c --><directory name='d'><frame origin=\"1 2 3\" rotation='0 1 0'>"
                              "<marker name='m&amp;n' value='2.5'><userdata>7 &lt; <![CDATA[x]]></userdata></marker>"
                              "<early name='e'/><kvr><frame><directory name='/x'><marker/></directory></frame></kvr>"
                              "</frame></directory></kvr>";
    // Weighted towards markup, quotes, line ends, entities and pieces of numbers, so that an edit
    // often produces something the parser has to decide about rather than one more letter.
    const std::string alphabet = "<>/!-[]='\" \r\n&;,0x1.e-CDATAkvrframe";
    ReaderWorld world;
    UserDataLog handler;
    world.reader->setUserDataEventHandler(&handler);
    // A fixed seed repeats the same sequence of damaged scenes on the same C library, so a failure
    // can be reproduced.
    std::srand(7);
    constexpr int kDamagedScenes = 3000;
    for (int round = 0; round < kDamagedScenes; ++round) {
        std::string damaged = scene;
        const int edits = 1 + std::rand() % 4;
        for (int edit = 0; edit < edits; ++edit) {
            // The text cannot become empty: at most four characters are erased from a much longer
            // scene, so the remainder is never taken by 0.
            const std::size_t at = std::size_t(std::rand()) % damaged.size();
            const char c = alphabet[std::size_t(std::rand()) % alphabet.size()];
            switch (std::rand() % 3) {
            case 0:
                damaged[at] = c;
                break;
            case 1:
                damaged.insert(at, 1, c);
                break;
            default:
                damaged.erase(at, 1);
                break;
            }
        }
        // The result is not checked, as some edits leave a valid scene, such as a changed letter
        // in the comment. What counts is the state afterwards, and the damaged text is printed if
        // that is wrong.
        world.load(damaged.c_str());
        ASSERT_STREQ(world.engine.getDirectory(), "/") << damaged;
        ASSERT_TRUE(isIdentity(world.reader->getOutputFrame())) << damaged;
    }
}

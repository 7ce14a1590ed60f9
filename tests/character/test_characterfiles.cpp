// Characters in content files that were damaged after writing or read into containers that are not
// an engine: every item is deleted once, by whoever owns it, and none is lost.

#include "bone_world.h"
#include "kvr_contentfile.h"
#include "kvr_figurebuild.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvr {
namespace {

using Bytes = test::FileBytes;
using test::tocEntries;

/// The bytes of a figure that stood in an engine for a few steps: the character alone with what
/// it refers to, or the whole engine, where the figure hangs from a post by a joint that is stored
/// before the character, so that the pelvis body is read before its bone.
Bytes storedFigure(bool wholeEngine)
{
    test::BoneWorld world;
    Character* character = test::makeFigure(Point(0.0f, 2.0f, 0.0f));
    world.engine.insert(character);
    if (wholeEngine)
        test::hangFromPost(world.engine, character);
    world.step(3);
    if (wholeEngine)
        return test::saveEngine(world.engine, world.serializer);
    GrowableMemoryBuffer buffer;
    {
        MemoryOutputStream stream(&buffer);
        BinarySerializeOutputAdapter out(&stream, world.serializer);
        out.writeItem(character, true, String("figure"));
    }
    return Bytes(buffer.getData(), buffer.getData() + buffer.getSize());
}

TEST(CharacterFiles, ReadIntoAPlainContainerTheBonesAndBodiesStayTheCharactersParts)
{
    const Bytes file = storedFigure(false);
    test::BoneWorld world;
    ItemContainer container;
    ASSERT_TRUE(test::loadItems(file, container, world.serializer));
    int characters = 0, bones = 0, bodies = 0;
    for (Item* item : container.getItems()) {
        if (item->hasCapability(ClassId::kCharacter)) {
            ++characters;
            EXPECT_FALSE(item->isManaged());
        } else if (item->hasCapability(ClassId::kBone) || item->hasCapability(ClassId::kCharacterRigidBody)) {
            bones += item->hasCapability(ClassId::kBone);
            bodies += item->hasCapability(ClassId::kCharacterRigidBody);
            EXPECT_TRUE(item->isManaged()) << item->getClassName();
        }
    }
    EXPECT_EQ(characters, 1);
    EXPECT_EQ(bones, 6);
    EXPECT_EQ(bodies, 4);
    // The character deletes its bones and they their bodies, each once; the fixture finds any
    // block left behind.
    test::deleteUnmanaged(container);
}

TEST(CharacterFiles, APlainContainerThatDestroysAllItReadDeletesEachItemOnce)
{
    for (bool wholeEngine : {false, true}) {
        const Bytes file = storedFigure(wholeEngine);
        test::BoneWorld world;
        ItemContainer container;
        ASSERT_TRUE(test::loadItems(file, container, world.serializer));
        // The character and its managed bones and bodies are all in it, in the order of the file.
        container.destroyAll();
        EXPECT_TRUE(container.getItems().isEmpty());
    }
}

TEST(CharacterFiles, EverySwapOfTwoStoredIdentifiersIsReadOrRefusedWithEachItemDeletedOnce)
{
    int refused = 0;
    for (bool wholeEngine : {false, true}) {
        const Bytes file = storedFigure(wholeEngine);
        const std::vector<test::TocEntry> entries = tocEntries(file);
        ASSERT_GE(entries.size(), 8u);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            for (std::size_t j = i + 1; j < entries.size(); ++j) {
                Bytes damaged = file;
                test::swapWordsIn(damaged, entries[i].identifierAt, entries[j].identifierAt);
                for (bool intoEngine : {true, false}) {
                    test::BoneWorld world;
                    ItemContainer container;
                    ItemContainer& target = intoEngine ? static_cast<ItemContainer&>(world.engine) : container;
                    if (!test::loadItems(damaged, target, world.serializer))
                        ++refused;
                    test::errors().lines.clear(); // the damage may be reported in any words
                    if (intoEngine)
                        world.step(2);
                    else
                        test::deleteUnmanaged(container);
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(CharacterFiles, BonesReadWithoutTheirCharacterLeaveNoBodyBehindInTheEngine)
{
    for (bool wholeEngine : {false, true}) {
        Bytes file = storedFigure(wholeEngine);
        // The character's class becomes one that no module makes: its bones and bodies are read as
        // items of their own.
        bool found = false;
        for (const test::TocEntry& entry : tocEntries(file)) {
            if (test::wordIn(file, entry.classIdAt) == ClassId::kCharacter) {
                test::putWordIn(file, entry.classIdAt, ClassId::kCharacter | 0x20000000u);
                found = true;
            }
        }
        ASSERT_TRUE(found);
        test::BoneWorld world;
        test::loadItems(file, world.engine, world.serializer);
        test::errors().lines.clear();
        int bodies = 0;
        for (Item* item : world.engine.getItems())
            bodies += item->hasCapability(ClassId::kCharacterRigidBody);
        EXPECT_EQ(bodies, 4);
        world.step(2);
        world.engine.destroyAll();
        for (Item* item : world.engine.getItems())
            EXPECT_TRUE(item->hasCapability(ClassId::kModule)) << item->getClassName() << " was left in the engine";
    }
}

} // namespace
} // namespace kvr

/*
 * Checks what adapters share through a serialize module and how references survive a trip through
 * a file. Items written by one adapter are known to another, items of a share container are stored
 * as references by name, and an element is stored as its entity and a position. The output
 * adapters live in inner scopes that end before the bytes are examined.
 */
#include "kvr_testsupport.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize_fixtures.h"

#include <gtest/gtest.h>

using namespace kvr;
using namespace kvr::test;

namespace {

using Bytes = std::vector<unsigned char>;

// The word at offset 10 is the position of the table, whose first word is the number of entries.
unsigned int entryCount(const Bytes& file) { return wordAt(file, wordAt(file, 10)); }

} // namespace

TEST(SerializeModule, AnItemWrittenByOneAdapterIsOnlyReferredToByTheOther)
{
    SerializeModule module;
    Leaf leaf("once");
    Memory first, second;
    unsigned int inFirst, inSecond;
    {
        BinarySerializeOutputAdapter a(&first.output, &module);
        BinarySerializeOutputAdapter b(&second.output, &module);
        inFirst = a.writeItem(&leaf, true, String());
        inSecond = b.writeItem(&leaf, true, String());
    }
    EXPECT_EQ(inSecond, inFirst);
    EXPECT_EQ(entryCount(first.bytes()), 1u);
    EXPECT_EQ(entryCount(second.bytes()), 0u);
}

TEST(SerializeModule, AFileRefersToAnEngineItemByItsNameThere)
{
    World world;
    world.serializer.addShareContainer(&world.engine);
    // The second call adds nothing, so the single removal below empties the list.
    world.serializer.addShareContainer(&world.engine); // listed once
    EXPECT_EQ(world.serializer.getShareContainers().getSize(), 1u);
    Leaf ground("ground");
    world.engine.insertNamedItem(&ground, "ground");
    Node node(1);
    node.references = {&ground};
    Memory memory;
    {
        BinarySerializeOutputAdapter out(&memory.output, &world.serializer);
        out.writeItem(&node, false, String("node"));
    }
    Memory input(memory.bytes());
    BinarySerializeInputAdapter in(&input.input, &world.serializer);
    Item* read = in.readItem("node", nullptr);
    ASSERT_NE(read, nullptr);
    // The very object in the engine, not a copy read from the file.
    EXPECT_EQ(static_cast<Node*>(read)->references[0], &ground);
    delete read;
    world.serializer.removeShareContainer(&world.engine);
    EXPECT_TRUE(world.serializer.getShareContainers().isEmpty());
    // The leaf is on the stack and is destroyed before the world, so it must leave the engine
    // first.
    world.engine.remove(&ground);
}

TEST(SerializeModule, ElementReferencesAreTheEntityAndAPosition)
{
    World world;
    Slab* slab = Slab::withBlocks(3);
    Link link;
    link.element = slab->getElements().get(2);
    Memory memory;
    {
        BinarySerializeOutputAdapter out(&memory.output);
        out.writeItem(&link, true, String("link"));
    }
    const Bytes file = memory.bytes();
    // The link's data: the item's two bytes, the slab's identifier, an empty name, then 2.
    EXPECT_EQ(wordAt(file, 14 + 2 + 8), 2u);

    Memory input(file);
    BinarySerializeInputAdapter in(&input.input, &world.serializer);
    auto* read = static_cast<Link*>(in.readItem("link", nullptr));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->element, nullptr);
    const BoundedEntity* readSlab = read->element->getBoundedEntity();
    EXPECT_EQ(readSlab->getElements().indexOf(read->element), 2);
    // Reading the link also created a new slab, and the test must delete both.
    delete readSlab;
    delete read;
    delete slab;
}

TEST(SerializeModule, DamagedElementReferencesAreReportedAndReadInStep)
{
    struct Case {
        unsigned int classId;
        int position;
        const char* message;
    };
    // Three blocks have positions 0 to 2, so 3 is just past the end and -1 before the start. The
    // leaf fails by its class, whatever the position.
    const Case cases[] = {
        {ClassId::kSlab, 3, "the Element does not exist in the BoundedEntity"},
        {ClassId::kSlab, -1, "the Element does not exist in the BoundedEntity"},
        {ClassId::kLeaf, 0, "the read Item is not a BoundedEntity"},
    };
    for (const Case& c : cases) {
        World world;
        Item* target = c.classId == ClassId::kSlab ? static_cast<Item*>(Slab::withBlocks(3)) : new Leaf("l");
        world.engine.insertNamedItem(target, "target");
        world.serializer.addShareContainer(&world.engine);
        // A reference by name to the engine's item, the position, and a word behind them.
        Bytes bytes = {0x07, 0xEA, 0x04, 0x20, 0x15, 0x03, 0, 0, 0, 0, 0, 0, 0, 0};
        // The table is empty, so this identifier leads to no entry and the name has to find the
        // item.
        appendWord(bytes, 0x99);
        appendWord(bytes, 6);
        bytes.insert(bytes.end(), {'t', 'a', 'r', 'g', 'e', 't', 0});
        appendWord(bytes, static_cast<unsigned int>(c.position));
        appendWord(bytes, 0xCAFE);
        // Only the low byte of the table position is set, which suffices while the file is shorter
        // than 256 bytes: 14 + 4 + 4 + 7 + 4 + 4 = 37 here. It must be taken before the table's
        // count is appended.
        bytes[13] = static_cast<unsigned char>(bytes.size()); // an empty table at the end
        appendWord(bytes, 0);
        Memory memory(bytes);
        BinarySerializeInputAdapter in(&memory.input, &world.serializer);
        // Skips the 14 header bytes, so the next read starts at the reference.
        memory.buffer.seek(14);
        ExpectedErrors expected(c.message);
        EXPECT_EQ(SerializeUtils::readElementReference(&in), nullptr);
        // The failed reference was still consumed whole, position included, so the following word
        // is read correctly.
        EXPECT_EQ(in.readUInt32(), 0xCAFEu);
        world.engine.remove(target);
        delete target;
    }
}

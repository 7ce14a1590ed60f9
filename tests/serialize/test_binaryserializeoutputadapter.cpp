/*
 * Checks the files that the binary output adapter writes, byte by byte for the small ones and
 * through a hand-made reader of the table of contents for the others. A finished file is a
 * ten-byte header, one word with the table's position, the items' data and then the table. The
 * table is complete only after close() or the adapter's destructor, so the tests end the adapter
 * before they read the bytes. Helpers supply a filter that lets null through and a stream that
 * runs out of room.
 */
#include "kvr_testsupport.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_serializefilter.h"
#include "serialize_fixtures.h"

#include <gtest/gtest.h>

#if __has_include(<pthread.h>)
#include <pthread.h>
#define KVR_TEST_HAS_PTHREAD 1
#endif

using namespace kvr;
using namespace kvr::test;

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kHeader = {0x07, 0xEA, 0x04, 0x20, 0x15, 0x03, 0, 0, 0, 0};

struct Entry {
    unsigned int identifier;
    std::string name;
    unsigned int size;
    unsigned int classId;
    unsigned int position;
};

/// The table of contents of a written file, parsed by hand.
std::vector<Entry> tableOf(const Bytes& file)
{
    std::vector<Entry> entries;
    // The word behind the header leads to the table, which starts with its count of entries; in an
    // empty file it holds 14, the place directly behind the word itself.
    std::size_t at = wordAt(file, 10);
    const unsigned int count = wordAt(file, at);
    at += 4;
    for (unsigned int i = 0; i < count; ++i) {
        Entry entry;
        entry.identifier = wordAt(file, at);
        const unsigned int length = wordAt(file, at + 4);
        at += 8;
        entry.name.assign(file.begin() + long(at), file.begin() + long(at + length));
        // A name is stored with a closing zero that its length leaves out, and an empty name has
        // no bytes at all: "first" has length 5 but moves on by 6, length 0 by nothing.
        at += length > 0 ? length + 1 : 0;
        entry.size = wordAt(file, at);
        entry.classId = wordAt(file, at + 4);
        entry.position = wordAt(file, at + 8);
        at += 12;
        entries.push_back(entry);
    }
    return entries;
}

class AcceptEverything : public SerializeFilter {
public:
    bool serializeItem(const Item*) const override { return true; }
};

/// Takes a set number of bytes, then refuses, as a full disk does.
class FullDisk : public OutputStream {
public:
    explicit FullDisk(unsigned long room)
        : m_room(room)
    {
        setOpen(true);
    }
    unsigned long getCurrentSeekPosition() override { return m_position; }
    int seek(unsigned long position) override
    {
        // Room is measured by position, not by bytes written in total, so going back and
        // overwriting costs nothing.
        m_position = position;
        return 0;
    }
    void close() override { setOpen(false); }
    int write(const unsigned char*, unsigned int count) override
    {
        // A write is taken whole or not at all: at position 14 with room for 20, twelve bytes
        // would end at 26 and are refused, leaving the position at 14.
        if (m_position + count > m_room) {
            markFailed();
            return 0;
        }
        m_position += count;
        return int(count);
    }

private:
    unsigned long m_room;
    unsigned long m_position = 0;
};

} // namespace

TEST(BinarySerializeOutputAdapter, EmptyFileIsTheHeaderAndAnEmptyTable)
{
    Memory memory;
    BinarySerializeOutputAdapter(&memory.output).close();
    const Bytes expected = {0x07, 0xEA, 0x04, 0x20, 0x15, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0, 0, 0, 0};
    EXPECT_EQ(memory.bytes(), expected);
}

TEST(BinarySerializeOutputAdapter, WritesAnItemBehindTheHeaderAndItsEntryInTheTable)
{
    Memory memory;
    Leaf leaf("ab");
    unsigned int identifier;
    {
        BinarySerializeOutputAdapter out(&memory.output);
        identifier = out.writeItem(&leaf, true, String("first"));
        EXPECT_EQ(out.writeItem(&leaf, true, String()), identifier); // once only
    } // the destructor completes the file
    EXPECT_NE(identifier, 0u);
    Bytes expected = kHeader;
    // 14 bytes stand before the data and the leaf takes 1 + 1 + 4 + 3, so the table starts at 14 +
    // 9 = 23.
    appendWord(expected, 23); // the table follows the nine bytes of data
    // user-data kind 0, not managed, the label "ab"
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 2, 'a', 'b', 0});
    appendWord(expected, 1);
    appendWord(expected, identifier);
    appendWord(expected, 5);
    expected.insert(expected.end(), {'f', 'i', 'r', 's', 't', 0});
    appendWord(expected, 9);
    appendWord(expected, ClassId::kLeaf);
    appendWord(expected, 14);
    EXPECT_EQ(memory.bytes(), expected);
}

TEST(BinarySerializeOutputAdapter, RecursiveWritingListsReferredItemsInTheOrderMet)
{
    Leaf first("1"), second("2");
    Node node(7);
    node.references = {&first, &second, &first, nullptr};

    Memory recursive;
    // The adapter is a temporary, destroyed at the end of this statement, so the file is complete
    // when the next line reads it.
    BinarySerializeOutputAdapter(&recursive.output).writeItem(&node, true, String());
    const std::vector<Entry> entries = tableOf(recursive.bytes());
    // Node, first, second and null: the second mention of first gets no entry of its own.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].classId, ClassId::kNode);
    EXPECT_EQ(entries[1].classId, ClassId::kLeaf);
    EXPECT_EQ(entries[2].classId, ClassId::kLeaf);
    EXPECT_EQ(entries[1].position, entries[0].position + entries[0].size);
    EXPECT_EQ(entries[2].position, entries[1].position + entries[1].size);
    // The null entry: identifier 0, no name, class none, never written.
    EXPECT_EQ(entries[3].identifier, 0u);
    EXPECT_EQ(entries[3].classId, ClassId::kNone);
    EXPECT_EQ(entries[3].size + entries[3].position, 0u);

    Memory flat;
    BinarySerializeOutputAdapter(&flat.output).writeItem(&node, false, String());
    ASSERT_EQ(tableOf(flat.bytes()).size(), 1u);
    // Four bare references in the node's data, each an identifier and an empty name.
    EXPECT_EQ(tableOf(flat.bytes())[0].size, tableOf(recursive.bytes())[0].size);
}

TEST(BinarySerializeOutputAdapter, AFilterThatAcceptsEverythingWritesNothingForTheNullItem)
{
    Memory memory;
    Node node(1);
    node.references = {nullptr};
    BinarySerializeOutputAdapter out(&memory.output, nullptr, new AcceptEverything());
    EXPECT_EQ(out.writeItem(nullptr, true, String()), 0u);
    EXPECT_NE(out.writeItem(&node, true, String()), 0u);
    out.close();
    // The node and one null entry: handing in null directly and meeting it again as a reference
    // does not add a third.
    EXPECT_EQ(tableOf(memory.bytes()).size(), 2u);
}

TEST(BinarySerializeOutputAdapter, WriteAllItemsLeavesOutModulesAndManagedItems)
{
    World world;
    Leaf a("a"), b("b"), owned("owned");
    owned.setManaged(true);
    world.engine.insertNamedItem(&a, "a");
    world.engine.insert(&b);
    world.engine.insert(&owned);
    Memory memory;
    {
        BinarySerializeOutputAdapter out(&memory.output);
        EXPECT_EQ(out.writeAllItems(&world.engine, true), 2);
    }
    const std::vector<Entry> entries = tableOf(memory.bytes());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "");
    // The leaves are locals declared after the world, so they are destroyed before it and must
    // leave the engine first.
    for (Item* item : {static_cast<Item*>(&a), static_cast<Item*>(&b), static_cast<Item*>(&owned)})
        world.engine.remove(item);
}

TEST(BinarySerializeOutputAdapter, AFullDiskIsReportedOnceAndAnswersNoIdentifier)
{
    Leaf first("first"), second("second");
    // Header and table position take 14 of the 20 bytes; the label "first" makes the leaf 1 + 1 +
    // 4 + 6 = 12, so its data cannot fit.
    FullDisk disk(20);
    ExpectedErrors expected("the content file is incomplete");
    BinarySerializeOutputAdapter out(&disk);
    EXPECT_EQ(out.writeItem(&first, true, String()), 0u);
    EXPECT_EQ(out.writeItem(&second, true, String()), 0u);
    out.close();
    EXPECT_TRUE(out.hasFailed());
    EXPECT_EQ(expected.seen().size(), 1u);
}

namespace {

// A hundred thousand references to leaves, written recursively: the queue is drained by a loop.
void* writeManyReferences(void* result)
{
    constexpr int kCount = 100000;
    // Sized once and kept on the heap: the addresses stored in the node stay valid and the leaves
    // take no room on the small stack.
    std::vector<Leaf> leaves(kCount);
    Node node(1);
    for (Leaf& leaf : leaves)
        node.references.push_back(&leaf);
    Memory memory;
    BinarySerializeOutputAdapter out(&memory.output);
    out.writeItem(&node, true, String());
    out.close();
    *static_cast<std::size_t*>(result) = tableOf(memory.bytes()).size();
    return nullptr;
}

} // namespace

TEST(BinarySerializeOutputAdapter, AnItemWithAHundredThousandReferencesIsWrittenOnAOneMegabyteStack)
{
    std::size_t entries = 0;
#ifdef KVR_TEST_HAS_PTHREAD
    // One mebibyte shared by 100000 nested calls would leave about 10 bytes for each, so going one
    // call deeper per reference would overflow it.
    constexpr std::size_t kStack = 1 << 20;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStack);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, writeManyReferences, &entries), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
#else
    writeManyReferences(&entries);
#endif
    EXPECT_EQ(entries, 100001u);
}

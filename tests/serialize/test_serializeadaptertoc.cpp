/*
 * Checks the table that a serialize adapter fills while writing: adding entries, finding them
 * again, taking them from the queue, marking them, and turning them into bytes. Each test builds a
 * fresh table over entities on the stack and follows an entry through the pointer or the
 * identifier that addItem hands out. Calls that are meant to report an error sit in a narrow scope
 * with an ExpectedErrors object naming the message.
 */
#include "kvr_entity.h"
#include "kvr_storedform.h"
#include "kvr_testsupport.h"
#include "serialize/kvr_serializeadaptertoc.h"

#include <gtest/gtest.h>

using namespace kvr;

namespace {

using StoredForm = test::BasicStoredForm<test::MemoryOut, test::MemoryIn>;

} // namespace

TEST(SerializeAdapterTOC, EntriesAreFoundByIdentifierItemAndNameAndKeepTheirFirstName)
{
    Entity first;
    Entity second;
    SerializeAdapterTOC toc;
    const SerializeAdapterTOC::TOCItem* entry = toc.addItem(&first, "first", false);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->identifier, 0u);
    // Adding a known item again returns the existing entry. Neither the new name nor the queue
    // flag takes effect, so the item stays unqueued.
    EXPECT_EQ(toc.addItem(&first, "renamed", true), entry);
    EXPECT_STREQ(entry->name.getArray(), "first");
    EXPECT_FALSE(toc.isQueued(&first));
    toc.addItem(&second, "", true);
    EXPECT_EQ(toc.getItem(entry->identifier), entry);
    EXPECT_EQ(toc.getItem(String("first")), entry);
    EXPECT_EQ(toc.getItem(String("renamed")), nullptr);
    EXPECT_TRUE(toc.isQueued(&second));
    // Taking an entry also removes it from the queue, so the next call finds the queue empty.
    EXPECT_EQ(toc.getQueuedItem()->item, &second);
    EXPECT_FALSE(toc.isQueued(&second));
    {
        test::ExpectedErrors expected("asking for items from an empty queue");
        EXPECT_EQ(toc.getQueuedItem(), nullptr);
    }
}

TEST(SerializeAdapterTOC, TheSerializedFlagAndTheItemOfAnEntryAreSetAndMisusesReported)
{
    Entity listed;
    Entity stranger;
    Entity other;
    SerializeAdapterTOC toc;
    const unsigned int identifier = toc.addItem(&listed, "", false)->identifier;
    EXPECT_FALSE(toc.isSerialized(&listed));
    toc.setSerialized(&listed);
    EXPECT_TRUE(toc.isSerialized(&listed));
    EXPECT_FALSE(toc.isSerialized(&stranger));
    {
        test::ExpectedErrors expected("specified item not found in the TOC");
        toc.setSerialized(&stranger);
    }
    EXPECT_FALSE(toc.isSerialized(&stranger));

    {
        test::ExpectedErrors expected("the specified object was not found in the TOC");
        // The table holds one entry, so the next identifier names nothing.
        toc.setItem(identifier + 1, &stranger);
    }
    EXPECT_FALSE(toc.containsItem(&stranger));
    // An entry given another item takes it, and the first one is no longer found through it.
    {
        test::ExpectedErrors expected("tocitem.item != item and not NULL");
        toc.setItem(identifier, &other);
    }
    EXPECT_EQ(toc.getItem(identifier)->item, &other);
    EXPECT_EQ(toc.getItem(&other), toc.getItem(identifier));
    EXPECT_FALSE(toc.containsItem(&listed));
}

TEST(SerializeAdapterTOC, SizeAndPositionReachTheWrittenTable)
{
    Entity item;
    SerializeAdapterTOC toc;
    const SerializeAdapterTOC::TOCItem* entry = toc.addItem(&item, "ab", false);
    const unsigned int identifier = entry->identifier;
    // Every low byte differs, so swapped bytes or fields would show: 0x0102 is written as 0, 0, 1,
    // 2.
    toc.setItemSizeAndPosition(identifier, 0x0102, 0x0304);
    toc.setItemSizeAndPosition(identifier + 1, 9, 9); // no such entry: nothing changes
    StoredForm stored;
    const test::Bytes bytes = stored.write([&](SerializeOutputAdapter& out) { toc.writeTOC(&out); });
    // The table chooses the identifier, so its bytes are computed, highest first.
    const auto byte = [&](int shift) { return static_cast<unsigned char>(identifier >> shift); };
    // Count, then identifier, name (length, characters, terminator), size, class id, position.
    const test::Bytes expected = {0, 0, 0, 1, byte(24), byte(16), byte(8), byte(0), 0, 0, 0, 2, 'a', 'b', 0, 0, 0, 1, 2,
        0, 0, 0x03, 0xEB, 0, 0, 3, 4};
    EXPECT_EQ(bytes, expected);
}

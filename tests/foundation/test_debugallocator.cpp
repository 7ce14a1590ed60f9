/*
 * Exercises an allocator that surrounds each block with guard bytes and keeps a linked record of
 * its size, file and line. Each test builds its own DebugAllocator, hands out blocks, sometimes
 * damages them on purpose, and reads the result through the record list, the count and isClean().
 * Calls that should complain run while a test::ExpectedErrors object is in scope, which names the
 * expected text. The tests release their blocks before the allocator goes out of scope, and
 * several end by checking isEmpty().
 */
#include "kvr_debugallocator.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace kvr;

namespace {
constexpr const char* kFile = "game/level.cpp";

// Null passes this test as well, since 0 % 16 is 0, so a null check has to come first where
// success matters.
bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }
} // namespace

TEST(DebugAllocator, FreshBlocksAreAlignedAndFilledWithTheGuardByte)
{
    DebugAllocator debug;
    auto* p = static_cast<unsigned char*>(debug.allocate(8, kFile, 12, "Thing"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned(p));
    // The fill covers the usable bytes too, so a caller that reads memory it has not written sees
    // 0xAC rather than chance content.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p[i], 0xAC);
    EXPECT_EQ(debug.getAllocationCount(), 1u);
    EXPECT_TRUE(debug.isClean());
    debug.deallocate(p);
    EXPECT_TRUE(debug.isEmpty());
}

TEST(DebugAllocator, RecordsAreListedNewestFirstWithTheirOrigin)
{
    DebugAllocator debug;
    void* older = debug.allocate(10, kFile, 1, "A");
    void* newer = debug.allocate(20, "game/other.cpp", 2, "B");
    const DebugAllocation* first = debug.getFirstAllocation();
    ASSERT_NE(first, nullptr);
    // The list is headed by the latest allocation: getNext() leads to older records and
    // getPrevious() back to newer ones.
    EXPECT_EQ(first->getPointer(), newer);
    EXPECT_EQ(first->getSize(), 20u);
    EXPECT_STREQ(first->getFile(), "game/other.cpp");
    ASSERT_NE(first->getNext(), nullptr);
    EXPECT_EQ(first->getNext()->getPointer(), older);
    EXPECT_EQ(first->getNext()->getLine(), 1);
    EXPECT_EQ(first->getNext()->getPrevious(), first);
    // Releasing the head record must relink the list so that the older block becomes the first.
    debug.deallocate(newer);
    EXPECT_EQ(debug.getFirstAllocation()->getPointer(), older);
    debug.deallocate(older);
}

TEST(DebugAllocator, AWriteOutsideTheBlockIsReportedWithItsOriginWhenReleased)
{
    // These are the near and far edges of 32 guard bytes on each side of a 16-byte block: -1 and
    // -32 in front, 16 and 47 behind.
    for (const int offset : {-1, 16, -32, 16 + 31}) {
        DebugAllocator debug;
        auto* p = static_cast<unsigned char*>(debug.allocate(16, kFile, 42, "Thing"));
        // Zero differs from the 0xAC fill, so this single byte is enough to make the block count
        // as damaged.
        p[offset] = 0;
        EXPECT_FALSE(debug.isClean()) << offset;
        test::ExpectedErrors expected("Allocation not clean ");
        debug.deallocate(p);
        ASSERT_EQ(expected.seen().size(), 1u);
        EXPECT_NE(expected.seen()[0].find(": game/level.cpp (42)"), std::string::npos) << expected.seen()[0];
        // A damaged block is reported but still released, so no record stays behind.
        EXPECT_TRUE(debug.isEmpty());
    }
}

TEST(DebugAllocator, ReallocationReportsDamageToTheBlockItReplaces)
{
    DebugAllocator debug;
    auto* p = static_cast<unsigned char*>(debug.allocate(4, kFile, 7, "Thing"));
    // The fifth byte, 'e', lands on the first guard byte behind the 4-byte block.
    std::memcpy(p, "abcde", 5); // one byte too many
    void* moved;
    {
        test::ExpectedErrors expected("Allocation not clean ");
        moved = debug.reallocate(p, 8);
    }
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::memcmp(moved, "abcd", 4), 0);
    // The damage went away with the old block; the new one has guard bytes of its own, and the
    // stray byte did not reach them.
    EXPECT_TRUE(debug.isClean());
    debug.deallocate(moved);
}

TEST(DebugAllocator, ReallocationMovesTheContentAndKeepsTheOrigin)
{
    DebugAllocator debug;
    auto* p = static_cast<char*>(debug.allocate(10, kFile, 5, "Thing"));
    std::memcpy(p, "0123456789", 10);
    auto* shrunk = static_cast<unsigned char*>(debug.reallocate(p, 4));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);
    // Growing copies the 4 bytes the block has now, not the 10 it once had, so bytes 4 and 5 hold
    // the fresh fill instead of the earlier '4' and '5'.
    auto* grown = static_cast<unsigned char*>(debug.reallocate(shrunk, 6));
    EXPECT_EQ(std::memcmp(grown, "0123", 4), 0);
    EXPECT_EQ(grown[4], 0xAC);
    const DebugAllocation* record = debug.getFirstAllocation();
    EXPECT_EQ(record->getSize(), 6u);
    EXPECT_STREQ(record->getFile(), kFile);
    EXPECT_EQ(record->getLine(), 5);
    EXPECT_EQ(debug.getAllocationCount(), 1u);

    // A size of zero does not act as a release: it gives a real block that still has to be
    // deallocated.
    void* empty = debug.reallocate(grown, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_TRUE(debug.isClean());
    debug.deallocate(empty);

    // Reallocating null acts as an allocation. The call passes no file or line, so the record
    // names the allocator's own source instead.
    void* fresh = debug.reallocate(nullptr, 10);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(std::string(debug.getFirstAllocation()->getFile()).find("kvr_debugallocator"), std::string::npos);
    debug.deallocate(fresh);
}

TEST(DebugAllocator, AddressesItDidNotHandOutAreReportedAndChangeNothing)
{
    DebugAllocator debug;
    // This block stays allocated throughout, to show that the rejected calls below leave other
    // records alone.
    void* kept = debug.allocate(8, kFile, 1, "Thing");
    void* p = debug.allocate(8, kFile, 2, "Thing");
    debug.deallocate(p);
    {
        test::ExpectedErrors expected("No allocation at adress: 0x");
        // Nothing was allocated since the first release, so this address cannot have been handed
        // out again and has no record.
        debug.deallocate(p);
    }
    int local = 0;
    {
        test::ExpectedErrors expected("Realloc: invalid pointer");
        EXPECT_EQ(debug.reallocate(&local, 4), nullptr);
    }
    EXPECT_EQ(debug.getAllocationCount(), 1u);
    EXPECT_EQ(debug.getFirstAllocation()->getPointer(), kept);
    // Null stands outside the ExpectedErrors scopes, as releasing it is not one of the calls
    // expected to report.
    debug.deallocate(nullptr);
    debug.deallocate(kept);
}

TEST(DebugAllocator, SizesThatCannotCarryTheirGuardBandsAreRefused)
{
    DebugAllocator debug;
    // In 32 bits, adding just 2 bytes to this size wraps to 0, so guard bytes added without a
    // check would give a tiny block.
    EXPECT_EQ(debug.allocate(0xFFFFFFFEu, kFile, 1, "Huge"), nullptr);
    void* p = debug.allocate(4, kFile, 1, "Thing");
    // A refused reallocation leaves the old block and its record as they were, so p must still be
    // released.
    EXPECT_EQ(debug.reallocate(p, 0xFFFFFFFEu), nullptr);
    EXPECT_EQ(debug.getFirstAllocation()->getSize(), 4u);
    debug.deallocate(p);
    EXPECT_TRUE(debug.isEmpty());
}

TEST(DebugAllocator, ManyBlocksReleasedInRandomOrderAreEachFound)
{
    DebugAllocator debug;
    std::mt19937 random(17);
    std::vector<void*> live;
    for (int round = 0; round < 20000; ++round) {
        // About two rounds in three allocate and one in six releases, so roughly 10000 blocks are
        // live at the end. The fixed seed repeats the same sequence on each run.
        if (live.empty() || random() % 3 != 0) {
            live.push_back(debug.allocate(random() % 64, kFile, round, "Thing"));
            ASSERT_TRUE(aligned(live.back()));
        } else {
            const std::size_t i = random() % live.size();
            if (random() % 2)
                live[i] = debug.reallocate(live[i], random() % 64);
            else {
                debug.deallocate(live[i]);
                // The last pointer fills the gap, which removes an entry without shifting the
                // rest; order does not matter here.
                live[i] = live.back();
                live.pop_back();
            }
        }
        ASSERT_EQ(debug.getAllocationCount(), live.size());
    }
    EXPECT_TRUE(debug.isClean());
    for (void* p : live)
        debug.deallocate(p);
    EXPECT_TRUE(debug.isEmpty());
}

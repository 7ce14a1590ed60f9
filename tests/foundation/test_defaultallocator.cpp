/*
 * Tests an allocator that serves small requests from chunks of 32 equal slots and passes larger
 * ones to a system allocator beneath it. Most tests put a counting SystemAllocator underneath and
 * judge behaviour by the tags, sizes and live blocks it saw; the random test uses a DebugAllocator
 * there instead, so that overruns of a chunk show up. The lower allocator is declared first and
 * outlives the one under test, because destruction hands the remaining chunks back to it. The last
 * test asks the Linux kernel which parts of a large block were advised for huge pages.
 */
#include "kvr_debugallocator.h"
#include "kvr_defaultallocator.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace kvr;

namespace {

// The system allocator under test: counts what it is asked for by tag and can refuse chunks.
class SystemAllocator : public test::MallocAllocator {
public:
    // Counts requests, not successes: a refused chunk is counted as well.
    std::map<std::string, int> requestsByTag;
    // Blocks not yet given back, each with the tag it was requested under.
    std::map<void*, std::string> live;
    std::vector<unsigned int> largeSizes;
    bool refuseChunks = false;

    void* allocate(unsigned int size, const char* file, int line, const char* tag) override
    {
        // Counting comes before the refusal, so a test can also tell that a request was not made
        // at all.
        ++requestsByTag[tag];
        if (refuseChunks && std::string(tag) == "MM_CHUNK")
            return nullptr;
        if (std::string(tag) == "DefaultAllocatorLargeBlock")
            largeSizes.push_back(size);
        void* p = MallocAllocator::allocate(size, file, line, tag);
        // A failed request leaves no entry, so live holds just the blocks that must come back.
        if (p)
            live[p] = tag;
        return p;
    }
    void deallocate(void* p) override
    {
        // erase() answers 0 for an address that is unknown, already released or null, so each of
        // these fails the running test.
        EXPECT_EQ(live.erase(p), 1u) << "released a block it was not given";
        MallocAllocator::deallocate(p);
    }
    int liveWithTag(const std::string& tag) const
    {
        return int(std::count_if(live.begin(), live.end(), [&](const auto& entry) { return entry.second == tag; }));
    }
};

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

// The requests that each of the eight size classes serves, smallest and largest.
struct SizeClass {
    // Both bounds are inclusive. Each largest size is a power of two less 4: 8 - 4 = 4, 16 - 4 =
    // 12, and so on up to 512 - 4 = 508.
    unsigned int smallest, largest;
};
constexpr SizeClass kSizeClasses[] = {{0, 0}, {1, 4}, {5, 12}, {13, 28}, {29, 60}, {61, 124}, {125, 252}, {253, 508}};

} // namespace

TEST(DefaultAllocator, ConstructionTakesOnlyTheClassListsAndDestructionGivesBackEverything)
{
    SystemAllocator system;
    {
        DefaultAllocator allocator(&system);
        // One list request for each of the eight size classes; chunks wait until a block is asked
        // for.
        EXPECT_EQ(system.requestsByTag["ChunkListAllocator"], 8);
        EXPECT_EQ(system.requestsByTag["MM_CHUNK"], 0);
        for (int i = 0; i < 40; ++i)
            allocator.allocate(20, "Unknown", 0, "Thing"); // never released
        // 40 blocks of one class fill a chunk of 32 and put 8 into a second.
        EXPECT_EQ(system.liveWithTag("MM_CHUNK"), 2);
        EXPECT_EQ(allocator.getSystemAllocator(), &system);
    }
    // The 40 blocks were not released one by one, so this holds only if the destructor returns
    // whole chunks along with the class lists.
    EXPECT_TRUE(system.live.empty());
}

TEST(DefaultAllocator, EachSizeClassHasItsOwnChunksAndLargerRequestsGoToTheSystem)
{
    SystemAllocator system;
    DefaultAllocator allocator(&system);
    std::vector<void*> blocks;
    for (const SizeClass& sizeClass : kSizeClasses) {
        blocks.push_back(allocator.allocate(sizeClass.smallest, "Unknown", 0, "Thing"));
        blocks.push_back(allocator.allocate(sizeClass.largest, "Unknown", 0, "Thing"));
    }
    // Sixteen blocks in eight chunks: the two ends of a class share one, no two classes do.
    EXPECT_EQ(system.requestsByTag["MM_CHUNK"], 8);
    EXPECT_EQ(system.requestsByTag["DefaultAllocatorLargeBlock"], 0);

    // 509 is one byte past the largest class. The system must be asked for at least 513 bytes, the
    // request plus 4.
    blocks.push_back(allocator.allocate(509, "Unknown", 0, "Thing"));
    ASSERT_EQ(system.largeSizes.size(), 1u);
    EXPECT_GE(system.largeSizes[0], 513u);
    for (void* p : blocks) {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p));
        allocator.deallocate(p);
    }
    // Chunks are left out of this check, since releasing the blocks in a chunk need not return the
    // chunk itself.
    EXPECT_EQ(system.liveWithTag("DefaultAllocatorLargeBlock"), 0);
}

TEST(DefaultAllocator, AFreshChunkIsHandedOutTopDownAndTheThirtyThirdBlockTakesANewOne)
{
    SystemAllocator system;
    DefaultAllocator allocator(&system);
    std::vector<char*> blocks;
    for (int i = 0; i < 32; ++i)
        blocks.push_back(static_cast<char*>(allocator.allocate(30, "Unknown", 0, "Thing")));
    EXPECT_EQ(system.requestsByTag["MM_CHUNK"], 1);
    // Read backwards the addresses ascend, so each new block lies below the one before it.
    EXPECT_TRUE(std::is_sorted(blocks.rbegin(), blocks.rend()));
    EXPECT_EQ(blocks.front(), *std::max_element(blocks.begin(), blocks.end()));

    blocks.push_back(static_cast<char*>(allocator.allocate(30, "Unknown", 0, "Thing")));
    EXPECT_EQ(system.requestsByTag["MM_CHUNK"], 2);
    // A released slot is reused before any new chunk is taken.
    allocator.deallocate(blocks[5]);
    blocks[5] = static_cast<char*>(allocator.allocate(30, "Unknown", 0, "Thing"));
    EXPECT_EQ(system.requestsByTag["MM_CHUNK"], 2);
    for (char* p : blocks)
        allocator.deallocate(p);
}

TEST(DefaultAllocator, FlushGivesBackOnlyChunksWithEverySlotFree)
{
    SystemAllocator system;
    DefaultAllocator allocator(&system);
    std::vector<void*> first, second;
    // 32 blocks of one class fill a chunk exactly, so first and second each match one chunk.
    for (int i = 0; i < 32; ++i)
        first.push_back(allocator.allocate(100, "Unknown", 0, "Thing"));
    for (int i = 0; i < 32; ++i)
        second.push_back(allocator.allocate(100, "Unknown", 0, "Thing"));
    for (void* p : first)
        allocator.deallocate(p);
    // Starting at 1 leaves second[0] allocated, and that one slot must hold back its whole chunk
    // when flush() runs.
    for (std::size_t i = 1; i < second.size(); ++i)
        allocator.deallocate(second[i]);
    allocator.flush();
    EXPECT_EQ(system.liveWithTag("MM_CHUNK"), 1);
    allocator.deallocate(second[0]);
    allocator.flush();
    EXPECT_EQ(system.liveWithTag("MM_CHUNK"), 0);
}

TEST(DefaultAllocator, ReallocationMovesTheSmallerOfTheTwoSizes)
{
    SystemAllocator system;
    DefaultAllocator allocator(&system);
    auto* small = static_cast<char*>(allocator.allocate(10, "Unknown", 0, "Thing"));
    std::memcpy(small, "0123456789", 10);
    // 600 is beyond the classes, so the content moves from a chunk slot to a large block. Just the
    // 10 old bytes may be read.
    auto* grown = static_cast<char*>(allocator.reallocate(small, 600));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
    // The way back copies 4 bytes; copying all 600 would run far past the small slot.
    auto* shrunk = static_cast<char*>(allocator.reallocate(grown, 4));
    EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);

    void* empty = allocator.reallocate(shrunk, 0);
    EXPECT_NE(empty, nullptr);
    allocator.deallocate(empty);
    void* fresh = allocator.reallocate(nullptr, 20);
    EXPECT_NE(fresh, nullptr);
    allocator.deallocate(fresh);
    // The large block made for 600 bytes must have gone back to the system when it shrank to 4.
    EXPECT_EQ(system.liveWithTag("DefaultAllocatorLargeBlock"), 0);
}

TEST(DefaultAllocator, ARefusedRequestAnswersNullAndKeepsTheOldBlock)
{
    SystemAllocator system;
    DefaultAllocator allocator(&system);
    // Adding 4 to this size wraps to 2 in 32 bits. The next size survives an addition of 4, giving
    // 0xFFFFFFFB, but wraps to 7 if 16 is added, so it tests the limit with more overhead.
    EXPECT_EQ(allocator.allocate(0xFFFFFFFEu, "Unknown", 0, "Huge"), nullptr);
    EXPECT_EQ(allocator.allocate(0xFFFFFFFFu - 8, "Unknown", 0, "Huge"), nullptr);

    auto* p = static_cast<char*>(allocator.allocate(8, "Unknown", 0, "Thing"));
    std::memcpy(p, "abcdefgh", 8);
    // After a refusal the caller still owns p with its content unchanged.
    EXPECT_EQ(allocator.reallocate(p, 0xFFFFFFFEu), nullptr);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);

    // Without a chunk a small request fails rather than borrowing a large block that its size
    // word would later send to a chunk.
    system.refuseChunks = true;
    // 100 bytes belong to another class than the 8-byte block above, so this request cannot use
    // the existing chunk and needs a new one.
    EXPECT_EQ(allocator.allocate(100, "Unknown", 0, "Thing"), nullptr);
    // The count also covers the huge requests above: they were turned down before the system was
    // asked for a large block.
    EXPECT_EQ(system.requestsByTag["DefaultAllocatorLargeBlock"], 0);
    allocator.deallocate(p);
}

// Blocks of random sizes, each filled with a byte of its own, allocated, reallocated and released at
// random over a tracking system allocator: every block keeps its content and its alignment, and the
// tracking allocator's guard bands around the chunks stay intact.
TEST(DefaultAllocator, MixedRandomTrafficKeepsEveryBlockIntact)
{
    DebugAllocator debug;
    {
        DefaultAllocator allocator(&debug);
        struct Block {
            unsigned char* data;
            unsigned int size;
            unsigned char fill;
        };
        std::vector<Block> live;
        std::mt19937 random(2024);
        // An empty block counts as intact, since there is no byte to compare.
        auto intact = [](const Block& block) {
            for (unsigned int i = 0; i < block.size; ++i)
                if (block.data[i] != block.fill)
                    return false;
            return true;
        };
        // One size in eight falls in 509 to 2508 and goes to the system; the others, 0 to 508, use
        // chunks. Reallocations therefore cross between the two in both directions.
        auto randomSize = [&]() { return unsigned(random() % 8 == 0 ? 509 + random() % 2000 : random() % 509); };
        for (int round = 0; round < 30000; ++round) {
            // 0 to 4 allocate, 5 to 7 reallocate, 8 and 9 release, so the number of live blocks
            // keeps growing overall.
            const unsigned int action = random() % 10;
            if (live.empty() || action < 5) {
                Block block {nullptr, randomSize(), static_cast<unsigned char>(random())};
                block.data = static_cast<unsigned char*>(allocator.allocate(block.size, "Unknown", 0, "Thing"));
                ASSERT_NE(block.data, nullptr);
                std::memset(block.data, block.fill, block.size);
                live.push_back(block);
            } else {
                const std::size_t i = random() % live.size();
                // The content is checked before the block is touched, so damage done by traffic on
                // other blocks is caught here.
                ASSERT_TRUE(intact(live[i])) << "round " << round;
                if (action < 8) {
                    const unsigned int size = randomSize();
                    live[i].data = static_cast<unsigned char*>(allocator.reallocate(live[i].data, size));
                    ASSERT_NE(live[i].data, nullptr);
                    // Bytes gained by growing get the block's fill: going from 10 to 600 writes 10
                    // to 599. When shrinking, the minimum equals size and the loop does nothing.
                    for (unsigned int b = std::min(size, live[i].size); b < size; ++b)
                        live[i].data[b] = live[i].fill;
                    live[i].size = size;
                } else {
                    allocator.deallocate(live[i].data);
                    live[i] = live.back();
                    live.pop_back();
                }
            }
            // After an allocation the back is the newest block. With no block left, null is tested
            // and passes.
            ASSERT_TRUE(aligned(live.empty() ? nullptr : live.back().data));
            // Flushing amid live blocks shows that no chunk in use is given back.
            if (round % 5000 == 0)
                allocator.flush();
        }
        for (const Block& block : live) {
            EXPECT_TRUE(intact(block));
            allocator.deallocate(block.data);
        }
        // Checked while the allocator still exists, because its chunks leave the tracking records
        // when it is destroyed.
        EXPECT_TRUE(debug.isClean());
    }
    EXPECT_TRUE(debug.isEmpty());
}

namespace {

// The flags that /proc/self/smaps gives the mapping holding `p`; empty where there is no such
// file or no mapping holds it.
std::string mappingFlagsAt(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping starts with a line such as "1000-3000 rw-p", read as hex 0x1000, a dash and
        // hex 0x3000, the end being exclusive. Attribute lines such as "Size:" fail this parse and
        // belong to the last mapping seen.
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= address && address < end;
            continue;
        }
        // Dropping the 8 characters of "VmFlags:" keeps the space after it, and the added one
        // closes the list, so a flag can be searched for as " hg " wherever it stands.
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return "";
}

} // namespace

TEST(DefaultAllocator, TheWholeLargePagesOfALargeBlockAreAdvisedForLargePagesAndNothingAroundIt)
{
    if (sizeof(void*) < 8 || !std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "no transparent huge pages here";
    test::MallocAllocator system;
    DefaultAllocator allocator(&system);
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    // 8 MiB contain at least three whole 2 MiB pages wherever the block begins.
    const unsigned int size = 8u << 20;
    auto* block = static_cast<unsigned char*>(allocator.allocate(size, "Unknown", 0, "Thing"));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, size);
    // Rounds up to the next 2 MiB boundary: a block at 0x100010 gives 0x200000.
    const auto firstWholePage = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1));
    const std::string inside = mappingFlagsAt(firstWholePage);
    // Unless the block begins exactly on a boundary, its start lies in the partial page before the
    // first whole one. Advice for part of a mapping splits it, so the two addresses can show
    // different flags.
    const std::string before = mappingFlagsAt(block);
    if (inside.empty())
        GTEST_SKIP() << "no mapping flags to read";
    // "hg" is the kernel's mark for a mapping advised to use huge pages.
    EXPECT_NE(inside.find(" hg "), std::string::npos) << inside;
    EXPECT_EQ(before.find(" hg "), std::string::npos) << before;
    EXPECT_TRUE(std::all_of(block, block + size, [](unsigned char b) { return b == 0x5A; }));
    allocator.deallocate(block);
}

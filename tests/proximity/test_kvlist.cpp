/*
 * Exercises the low-level containers: a slot list, a paged pool, a sorted set of integers, a
 * growing array and searches over bitmaps. The fixture routes their memory functions to
 * MemoryManager before each of its tests, which lets a test make allocations fail through the test
 * allocator's refusal size. One pool test swaps in hooks that record each block and must put the
 * plain ones back, because the hooks are shared state. The bitmap tests work on plain byte arrays
 * and need no fixture.
 */
#include "kv_list.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace kvr;

namespace {

void* allocateLowLevel(std::size_t size) { return MemoryManager::allocate(unsigned(size), "Low level"); }
void freeLowLevel(void* block) { MemoryManager::deallocate(block); }
void* reallocateLowLevel(void* block, std::size_t size) { return MemoryManager::reallocate(block, unsigned(size)); }

class LowLevelContainers : public ::testing::Test {
protected:
    void SetUp() override { kv_set_memory_functions(allocateLowLevel, freeLowLevel, reallocateLowLevel); }
};

// The tests write payload alone; skip is left to the list and read through kv_list_skip_count.
struct Slot {
    std::int32_t skip;
    int payload;
};

// Follows the list's own iteration, where -1 marks the end, so released elements must not show up
// in the result.
std::vector<int> usedElements(const kv_slot_list& list)
{
    std::vector<int> used;
    for (int i = kv_list_first(&list); i != -1; i = kv_list_next(&list, i))
        used.push_back(i);
    return used;
}

} // namespace

TEST_F(LowLevelContainers, SlotListReusesTheLowestFreeIndexAndWalksOnlyUsedElements)
{
    kv_slot_list list;
    kv_list_init(&list, sizeof(Slot));
    for (int expected = 0; expected < 3; ++expected)
        EXPECT_EQ(kv_list_alloc(&list), expected);
    // With element 1 gone, the step from 0 to the next used element is 2.
    kv_list_release(&list, 1);
    EXPECT_EQ(kv_list_skip_count(&list, 0), 2);
    EXPECT_EQ(usedElements(list), (std::vector<int> {0, 2}));

    // The hole at 1 is filled before the list moves on to index 3.
    EXPECT_EQ(kv_list_alloc(&list), 1);
    EXPECT_EQ(kv_list_skip_count(&list, 0), 1);
    EXPECT_EQ(kv_list_skip_count(&list, 1), 1);

    kv_list_release(&list, 2);
    EXPECT_EQ(kv_list_skip_count(&list, 1), 0) << "the last used element skips nowhere";
    EXPECT_EQ(usedElements(list), (std::vector<int> {0, 1}));
    kv_list_free(&list);
}

TEST_F(LowLevelContainers, SlotListGrowsByAQuarterWhenFullAndKeepsIndicesStable)
{
    kv_slot_list list;
    kv_list_init(&list, sizeof(Slot));
    // The first 32 elements fill the initial capacity; the next one forces growth to 32 + 32 / 4 =
    // 40.
    for (int i = 0; i < 32; ++i)
        static_cast<Slot*>(kv_list_at(&list, kv_list_alloc(&list)))->payload = i;
    EXPECT_EQ(kv_list_alloc(&list), 32);
    EXPECT_EQ(list.capacity, 40);
    // A large list holds little more than it needs, and capacities stay whole bytes of the bitmap.
    EXPECT_EQ(kv_list_grown_capacity(16384), 20480);
    // A quarter more than 44 is 55, rounded up to the next multiple of 8.
    EXPECT_EQ(kv_list_grown_capacity(44), 56);
    EXPECT_EQ(kv_list_grown_capacity(0), 32);
    // Growth may move the storage, so elements are looked up again by index instead of through old
    // pointers.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(static_cast<Slot*>(kv_list_at(&list, i))->payload, i);
    // Releases the even indices up to 32, the last of which lies in the grown part.
    for (int i = 0; i < 33; i += 2)
        kv_list_release(&list, i);
    std::vector<int> odd;
    for (int i = 1; i < 32; i += 2)
        odd.push_back(i);
    EXPECT_EQ(usedElements(list), odd);
    kv_list_free(&list);
}

TEST_F(LowLevelContainers, PoolOpensASecondPageAfter32ItemsAndRefillsTheFirstOneFirst)
{
    kv_pool pool;
    kv_pool_init(&pool, sizeof(double));
    std::vector<void*> items;
    for (int i = 0; i < 33; ++i)
        items.push_back(kv_pool_alloc(&pool));
    EXPECT_EQ(pool.pageCount, 2);
    for (void* item : items)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(item) % alignof(void*), 0u) << "items hold pointers";
    // The second page still has 31 free places, yet the hole in the first page is taken.
    kv_pool_release(&pool, items[5]);
    EXPECT_EQ(kv_pool_alloc(&pool), items[5]);
    EXPECT_EQ(pool.pageCount, 2);
    kv_pool_free(&pool);
    EXPECT_EQ(pool.pageCount, 0);
}

namespace {

// Hooks that remember every block they hand out, to see how a pool takes and gives back memory.
struct TrackedBlocks {
    // Blocks from the allocate hook and blocks from the reallocate hook are kept apart, so a leak
    // shows which way its block was taken.
    std::set<void*> allocated;
    std::set<void*> reallocated;
    int allocations = 0;
    bool freedUnknown = false;
};
// The hooks get no context argument, so they reach the record through this pointer. It must be set
// for as long as they are installed.
TrackedBlocks* s_tracked = nullptr;

void* allocateTracked(std::size_t size)
{
    void* block = allocateLowLevel(size);
    s_tracked->allocated.insert(block);
    ++s_tracked->allocations;
    return block;
}
void freeTracked(void* block)
{
    if (!block)
        return;
    // The second erase runs when the first finds nothing; a block in neither set did not come from
    // these hooks.
    if (!s_tracked->allocated.erase(block) && !s_tracked->reallocated.erase(block))
        s_tracked->freedUnknown = true;
    freeLowLevel(block);
}
// The old address is forgotten before the call, since the block may come back at the same address.
// A null block matches nothing in either set. Reallocations do not raise the allocation count, so
// growth made that way is not mistaken for a new group.
void* reallocateTracked(void* block, std::size_t size)
{
    if (!s_tracked->allocated.erase(block))
        s_tracked->reallocated.erase(block);
    void* grown = reallocateLowLevel(block, size);
    s_tracked->reallocated.insert(grown);
    return grown;
}

} // namespace

TEST_F(LowLevelContainers, PoolOpensPagesInGrowingGroupsAndFreesEachGroupOnce)
{
    // Pages 0, 1, 2-3, 4-7, 8-15, 16-31, 32-63, then groups of 32 pages: 96 pages in 8 blocks.
    TrackedBlocks tracked;
    s_tracked = &tracked;
    kv_set_memory_functions(allocateTracked, freeTracked, reallocateTracked);
    kv_pool pool;
    kv_pool_init(&pool, sizeof(int) * 5);
    // Reset after the pool is set up, so that the count covers just what the items below need.
    tracked.allocations = 0;
    std::vector<int*> items;
    // 32 * 65 items fill 65 pages. The first seven groups hold 64 pages, so the last 32 items open
    // an eighth group of 32 pages, giving 96.
    for (int i = 0; i < 32 * 65; ++i) {
        int* item = static_cast<int*>(kv_pool_alloc(&pool));
        ASSERT_NE(item, nullptr);
        for (int k = 0; k < 5; ++k)
            item[k] = i;
        items.push_back(item);
    }
    EXPECT_EQ(pool.pageCount, 96);
    EXPECT_EQ(tracked.allocations, 8);
    // If two items shared memory, the later write would have changed the first or last number of
    // the earlier item.
    for (int i = 0; i < int(items.size()); ++i)
        ASSERT_EQ(items[i][0] + items[i][4], 2 * i) << "items of the pages of a group overlap";
    // Item 3 of page 40 lies inside the group of pages 32 to 63, so the pool has to find the right
    // page within a shared block.
    kv_pool_release(&pool, items[40 * 32 + 3]);
    EXPECT_EQ(kv_pool_alloc(&pool), items[40 * 32 + 3]);
    kv_pool_free(&pool);
    EXPECT_TRUE(tracked.allocated.empty()) << "a group's block was not freed";
    EXPECT_TRUE(tracked.reallocated.empty());
    EXPECT_FALSE(tracked.freedUnknown) << "a block was freed that the pool did not take";
    // The plain hooks return before s_tracked is cleared, because the tracking hooks dereference
    // it.
    kv_set_memory_functions(allocateLowLevel, freeLowLevel, reallocateLowLevel);
    s_tracked = nullptr;
}

TEST_F(LowLevelContainers, IntSetKeepsDistinctValuesInOrderAcrossGrowth)
{
    kv_intset set;
    kv_intset_init(&set);
    const int values[] = {7, -3, 100, 0, 7};
    for (int v : values)
        kv_intset_insert(&set, v);
    EXPECT_FALSE(kv_intset_insert(&set, 7));
    EXPECT_EQ(std::vector<int>(kv_intset_values(&set), kv_intset_values(&set) + set.count),
        (std::vector<int> {-3, 0, 7, 100}));
    // Inserts 1000 down to 901, each landing before the ones just added. These 100 values and the
    // 4 distinct ones from above make 104.
    for (int v = 1000; v > 900; --v)
        kv_intset_insert(&set, v);
    EXPECT_EQ(set.count, 104);
    for (int i = 1; i < set.count; ++i)
        EXPECT_LT(kv_intset_values(&set)[i - 1], kv_intset_values(&set)[i]);
    EXPECT_TRUE(kv_intset_remove(&set, 0));
    EXPECT_FALSE(kv_intset_remove(&set, 0));
    // With 0 removed the set starts -3, 7, 100, so 100 is at index 2.
    EXPECT_EQ(kv_intset_find(&set, 100), 2);
    kv_intset_free(&set);

    kv_intset single;
    kv_intset_init(&single);
    kv_intset_insert(&single, 4);
    EXPECT_TRUE(kv_intset_remove(&single, 4));
    EXPECT_EQ(single.count, 0);
    kv_intset_free(&single);

    // Two values live in the record; a third needs storage, and a refusal leaves the two in place.
    kv_intset pair;
    kv_intset_init(&pair);
    test::allocator().setRefusalSize(1);
    EXPECT_TRUE(kv_intset_insert(&pair, 9));
    EXPECT_TRUE(kv_intset_insert(&pair, 2));
    // False here means that no storage could be had, not that the value was already present.
    EXPECT_FALSE(kv_intset_insert(&pair, 5));
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_EQ(
        std::vector<int>(kv_intset_values(&pair), kv_intset_values(&pair) + pair.count), (std::vector<int> {2, 9}));
    EXPECT_TRUE(kv_intset_insert(&pair, 5));
    EXPECT_EQ(
        std::vector<int>(kv_intset_values(&pair), kv_intset_values(&pair) + pair.count), (std::vector<int> {2, 5, 9}));
    kv_intset_free(&pair);
}

TEST_F(LowLevelContainers, ArrayGrowsZeroFilledAndARefusedGrowthLeavesItIntact)
{
    kv_array array;
    kv_array_init(&array, sizeof(int));
    for (int i = 0; i < 40; ++i)
        *static_cast<int*>(kv_array_at(&array, kv_array_push(&array))) = i;
    EXPECT_EQ(array.capacity, 64);
    // Index 50 was never pushed, so it shows that the spare room is cleared as well.
    EXPECT_EQ(static_cast<int*>(array.data)[50], 0);

    test::allocator().setRefusalSize(1);
    // Pushes within the capacity of 64 need no memory and succeed despite the refusal; the one
    // after them has to grow and fails.
    while (array.count < array.capacity)
        kv_array_push(&array);
    EXPECT_EQ(kv_array_push(&array), -1);
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_EQ(static_cast<int*>(array.data)[39], 39);
    kv_array_free(&array);
}

TEST(LowLevelBits, FindNextAndPreviousAcrossBytes)
{
    // Bits count from the lowest of each byte: 0x10 in byte 1 is bit 8 + 4 = 12, and 0xFF in byte
    // 2 covers bits 16 to 23.
    const unsigned char bits[] = {0x00, 0x10, 0xFF, 0x00};
    EXPECT_EQ(kv_bits_find_next(bits, 0, 32, 1), 12);
    EXPECT_EQ(kv_bits_find_next(bits, 13, 32, 1), 16);
    EXPECT_EQ(kv_bits_find_next(bits, 16, 32, 0), 24);
    EXPECT_EQ(kv_bits_find_next(bits, 24, 32, 1), -1);
    EXPECT_EQ(kv_bits_find_prev(bits, 31, 1), 23);
    EXPECT_EQ(kv_bits_find_prev(bits, 15, 1), 12);
    EXPECT_EQ(kv_bits_find_prev(bits, 11, 1), -1);
    EXPECT_EQ(kv_bits_find_prev(bits, 20, 0), 15);
}

TEST(LowLevelBits, FindNextAndPreviousAgreeWithABitByBitScanOverLongMaps)
{
    // Long runs of full and empty bytes, single bits on both sides of 64-bit boundaries, and an
    // end that cuts a word short: every start and end is checked against a plain scan.
    unsigned char bits[40] = {};
    // Sets bits 64 to 191. The bytes below add 192 to 198, leaving 199 clear, and then the
    // neighbours 255 and 256 on either side of a word boundary.
    for (int i = 8; i < 24; ++i)
        bits[i] = 0xFF;
    bits[24] = 0x7F;
    bits[31] = 0x80;
    bits[32] = 0x01;
    auto bit = [&bits](int i) { return bits[i >> 3] >> (i & 7) & 1; };
    const int size = 8 * int(sizeof bits);
    for (int value = 0; value <= 1; ++value) {
        for (int from = 0; from < size; ++from) {
            // The end is exclusive: 255 leaves out the set bit 255. An end at or below the start
            // is an empty range and must give -1.
            for (int end : {from, from + 1, 250, 255, size}) {
                int expected = -1;
                for (int i = from; i < end && expected < 0; ++i)
                    expected = bit(i) == value ? i : -1;
                ASSERT_EQ(kv_bits_find_next(bits, from, end, value), expected) << from << " " << end << " " << value;
            }
            // The backward search includes its starting bit and runs down to bit 0.
            int expected = -1;
            for (int i = from; i >= 0 && expected < 0; --i)
                expected = bit(i) == value ? i : -1;
            ASSERT_EQ(kv_bits_find_prev(bits, from, value), expected) << from << " " << value;
        }
    }
}

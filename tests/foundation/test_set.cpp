/*
 * Checks the sorted array Set and its batching relative BatchedSet, mostly by giving the same
 * calls to a simple model and comparing contents, sizes and capacities. The small tests fix order,
 * the growth rule, merging, copying, compaction and the reports for misuse; the random ones mix
 * the operations. For BatchedSet a plain Set is the model: insertions may wait in a batch, and
 * get() has to show them merged with the rest. Limits set on the shared allocator have to be put
 * back before a test ends.
 */
#include "kvr_batchedset.h"
#include "kvr_set.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kvr;

namespace {

template <typename T> std::vector<T> elementsOf(const Set<T>& set) { return std::vector<T>(set.begin(), set.end()); }

Set<int> setOf(std::initializer_list<int> values, unsigned int capacity = 4)
{
    Set<int> set(capacity);
    for (int v : values)
        set.insert(v);
    return set;
}

// A 16-byte record ordered by its key alone, as the triangle caches' entries are.
struct Entry {
    int key = 0;
    int payload[3] = {};
    // The three operators have to agree on the key alone; with the payload in one of them, entries
    // with the same key could be kept twice.
    bool operator<(const Entry& other) const { return key < other.key; }
    bool operator>(const Entry& other) const { return key > other.key; }
    bool operator==(const Entry& other) const { return key == other.key; }
};

} // namespace

TEST(Set, KeepsDistinctElementsInAscendingOrder)
{
    Set<int> set = setOf({3, 1, 2});
    EXPECT_EQ(elementsOf(set), (std::vector<int> {1, 2, 3}));
    // Preset to a value that no result has, which shows that insert() gives the position even when
    // it refuses: 2 is already at index 1.
    unsigned int index = 99;
    EXPECT_FALSE(set.insert(2, &index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(set.getSize(), 3u);
    EXPECT_TRUE(set.insert(0, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(set.getLast(), 3);

    EXPECT_EQ(elementsOf(setOf({5, -1})), (std::vector<int> {-1, 5}));
}

TEST(Set, OrdersPointersByAddressAsUnsignedNumbers)
{
    // Addresses on either side of the sign bit: a signed comparison would put the high one first.
    const std::uintptr_t high = ~std::uintptr_t(0) - 15;
    int* low = reinterpret_cast<int*>(std::uintptr_t(16));
    int* top = reinterpret_cast<int*>(high);
    Set<int*> set;
    set.insert(top);
    set.insert(low);
    EXPECT_EQ(set[0], low);
    EXPECT_EQ(set[1], top);
}

TEST(Set, GrowsToTwiceItsCapacityPlusOneWhenFull)
{
    Set<int> set;
    EXPECT_EQ(set.getCapacity(), 4u);
    // The fifth element finds 4 slots full and asks for 2 * 4 + 1 = 9. From no storage the same
    // rule gives 1 and then 3.
    for (int i = 0; i < 5; ++i)
        set.insert(i);
    EXPECT_EQ(set.getCapacity(), 9u);

    Set<int> bare(0);
    EXPECT_EQ(bare.getData(), nullptr);
    bare.insert(1);
    EXPECT_EQ(bare.getCapacity(), 1u);
    bare.insert(2);
    EXPECT_EQ(bare.getCapacity(), 3u);
}

TEST(Set, SearchAndRemovalKeepTheOrder)
{
    Set<int> set = setOf({1, 2, 3});
    EXPECT_EQ(set.indexOf(7), -1);
    EXPECT_FALSE(set.contains(7));
    EXPECT_FALSE(set.remove(7));
    EXPECT_EQ(set.removeIndex(0), 1);
    EXPECT_EQ(elementsOf(set), (std::vector<int> {2, 3}));

    Set<int> more = setOf({1, 4, 6, 9, 12});
    EXPECT_TRUE(more.remove(6));
    EXPECT_EQ(elementsOf(more), (std::vector<int> {1, 4, 9, 12}));
    EXPECT_EQ(more.indexOf(9), 2);

    // The argument names the slot that the removal refills.
    EXPECT_TRUE(more.remove(more[0]));
    // The call was given a reference to slot 0, which holds 4 after the shift. Looking at the
    // argument again at that point would take 4 for the element to remove.
    EXPECT_EQ(elementsOf(more), (std::vector<int> {4, 9, 12}));
}

TEST(Set, RemovalFromALongSetMovesEveryLaterElementDownOne)
{
    // Lengths on both sides of whole 64-byte blocks, removed at every position.
    for (int length = 1; length <= 40; ++length) {
        // With 4-byte integers a 64-byte block holds 16, so removing the first of 40 moves 39: two
        // whole blocks and 7 left over.
        for (int removed = 0; removed < length; ++removed) {
            Set<int> set;
            std::vector<int> expected;
            for (int v = 0; v < length; ++v) {
                set.insert(3 * v);
                if (v != removed)
                    expected.push_back(3 * v);
            }
            EXPECT_EQ(set.removeIndex(static_cast<unsigned int>(removed)), 3 * removed);
            ASSERT_EQ(elementsOf(set), expected) << "length " << length << ", removed " << removed;
        }
    }
}

TEST(Set, UnionAndDifferenceMerge)
{
    struct Case {
        std::vector<int> a, b, unite, subtract;
    };
    // The rows cover overlapping sets, either side empty, a second set that runs past the first
    // and one that lies wholly below it. In the first row only 3 is shared, so the union has 5
    // elements and the difference keeps 1 and 5.
    const Case cases[] = {
        {{1, 3, 5}, {2, 3, 6}, {1, 2, 3, 5, 6}, {1, 5}},
        {{}, {4, 7}, {4, 7}, {}},
        {{4, 7}, {}, {4, 7}, {4, 7}},
        {{1, 2, 3, 5}, {2, 5, 9}, {1, 2, 3, 5, 9}, {1, 3}},
        {{10, 20}, {1, 2}, {1, 2, 10, 20}, {10, 20}},
    };
    for (const Case& c : cases) {
        Set<int> a, b, united, subtracted;
        for (int v : c.a)
            a.insert(v);
        for (int v : c.b)
            b.insert(v);
        united = a;
        united.insertAll(&b);
        EXPECT_EQ(elementsOf(united), c.unite);
        subtracted = a;
        subtracted.removeAll(b);
        EXPECT_EQ(elementsOf(subtracted), c.subtract);
        // The one-pass difference gives the same and takes no storage.
        Set<int> thinned = a;
        const unsigned int capacity = thinned.getCapacity();
        thinned.removeEach(b);
        EXPECT_EQ(elementsOf(thinned), c.subtract);
        EXPECT_EQ(thinned.getCapacity(), capacity);
        // The merged union gives the same and grows the storage as inserting one by one does.
        Set<int> merged = a;
        Set<int> oneByOne = a;
        // For the first row the copy has 4 slots and 3 elements; adding 2 and 6 makes 5, so both
        // ways have to end at 2 * 4 + 1 = 9 slots.
        merged.insertEach(b);
        for (int v : c.b)
            oneByOne.insert(v);
        EXPECT_EQ(elementsOf(merged), c.unite);
        EXPECT_EQ(merged.getCapacity(), oneByOne.getCapacity());
    }

    Set<int> set = setOf({1, 2});
    set.insertAll(nullptr);
    set.removeAll(nullptr);
    // A set given to itself is read while it is being changed: a union leaves it as it is and a
    // difference empties it.
    set.insertAll(set);
    EXPECT_EQ(elementsOf(set), (std::vector<int> {1, 2}));
    set.removeAll(set);
    EXPECT_TRUE(set.isEmpty());
    Set<int> own = setOf({1, 2, 3});
    own.removeEach(own);
    EXPECT_TRUE(own.isEmpty());
    Set<int> self = setOf({1, 2, 3});
    self.insertEach(self);
    EXPECT_EQ(elementsOf(self), (std::vector<int> {1, 2, 3}));
}

TEST(Set, AUnionReservesTwiceTheSizePlusTheOthersFirst)
{
    Set<int> full = setOf({1, 2, 3, 4});
    Set<int> two = setOf({1, 2});
    // 2 * 4 + 2 = 10 slots are reserved although 1 and 2 are already held, so the capacity rises
    // while the size stays 4.
    full.insertAll(&two);
    EXPECT_EQ(full.getCapacity(), 10u);
    EXPECT_EQ(full.getSize(), 4u);
}

TEST(Set, ACopyHasTheSameElementsAndCapacityInABlockOfItsOwn)
{
    Set<int> original = setOf({1, 2, 3}, 9);
    Set<int> copy(original);
    EXPECT_EQ(elementsOf(copy), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(copy.getCapacity(), 9u);
    EXPECT_NE(copy.getData(), original.getData());
    copy.insert(0);
    EXPECT_EQ(original.getSize(), 3u);

    Set<int> target = setOf({1, 2, 3, 4, 5, 6, 7}, 9);
    target = original;
    EXPECT_EQ(elementsOf(target), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(target.getCapacity(), 9u);
    Set<int> small(1);
    // One slot is too few, and the new capacity is the source's size of 3, not its capacity of 9.
    small = target;
    EXPECT_EQ(small.getCapacity(), 3u);
}

TEST(Set, CompactShrinksToTheSizeOrGivesAllBack)
{
    Set<int> set = setOf({1, 2, 3}, 19);
    set.compact(0);
    EXPECT_EQ(set.getCapacity(), 3u);
    EXPECT_EQ(elementsOf(set), (std::vector<int> {1, 2, 3}));
    set.clear();
    // An empty set gives its block back, so the next insertion starts again from no storage with 2
    // * 0 + 1 = 1 slot.
    set.compact(0);
    EXPECT_EQ(set.getData(), nullptr);
    set.insert(4);
    EXPECT_EQ(set.getCapacity(), 1u);
}

TEST(Set, MisuseIsReportedAndTouchesNothingOutside)
{
    Set<int> set = setOf({1, 2, 3});
    {
        test::ExpectedErrors expected("]Index out of bounds: 3");
        // Slot 3 exists, since the capacity is 4, but the bound is the size.
        EXPECT_EQ(set[3], 0);
    }
    Set<int> empty(0);
    {
        test::ExpectedErrors expected("Set is empty");
        EXPECT_EQ(empty.getLast(), 0);
    }
    {
        test::ExpectedErrors expected("Index out of bounds: 0");
        // One report and no more is expected, and the size has to stay at 0 instead of wrapping
        // round to the largest unsigned number.
        const int before = test::assertionCount();
        EXPECT_EQ(empty.removeIndex(0), 0);
        EXPECT_EQ(test::assertionCount() - before, 1);
        EXPECT_EQ(empty.getSize(), 0u);
    }
}

TEST(Set, RefusedOrWrappingGrowthIsReportedAndChangesNothing)
{
    {
        // 0x10000001 records of 16 bytes wrap to a 16-byte block on 32 bits.
        test::ExpectedErrors expected("Out of memory");
        Set<Entry> huge(0x10000001u);
        EXPECT_EQ(huge.getData(), nullptr);
        // A capacity kept at 0x10000001 with a small block would let insertions write past it.
        EXPECT_EQ(huge.getCapacity(), 0u);
    }
    Set<int> set = setOf({1, 2, 3, 4});
    // The held 16-byte block is under the limit, but growing to 9 integers takes 36 bytes and is
    // refused.
    test::allocator().setRefusalSize(20);
    {
        test::ExpectedErrors expected("Set: Out of memory");
        unsigned int index = 0;
        EXPECT_FALSE(set.insert(0, &index));
        // On failure the index is the size, 4, where no element lies; the new element would have
        // gone to 0.
        EXPECT_EQ(index, 4u);
        Set<int> other = setOf({}, 0);
        set.insertAll(other);
    }
    {
        test::ExpectedErrors expected("]Out of memory");
        // A copy asks for the same capacity, 4 * 4 = 16 bytes, and a request equal to the limit is
        // already refused.
        test::allocator().setRefusalSize(16);
        Set<int> copy(set);
        EXPECT_EQ(copy.getSize(), 0u);
    }
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_EQ(elementsOf(set), (std::vector<int> {1, 2, 3, 4}));
}

TEST(Set, RandomOperationsMatchAStandardOrderedSet)
{
    for (unsigned int seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        Set<Entry> set(random() % 3);
        std::set<int> model;
        for (int step = 0; step < 4000; ++step) {
            Entry entry;
            // There are only 64 keys, -32 to 31, so repeated and already held keys come up often.
            entry.key = static_cast<int>(random() % 64) - 32;
            Set<Entry> other(0);
            std::set<int> otherModel;
            switch (random() % 7) {
            case 0:
            case 1:
                EXPECT_EQ(set.insert(entry), model.insert(entry.key).second);
                break;
            case 2:
                EXPECT_EQ(set.remove(entry), model.erase(entry.key) == 1);
                break;
            case 3:
                if (!model.empty()) {
                    const unsigned int i = random() % model.size();
                    auto it = std::next(model.begin(), i);
                    EXPECT_EQ(set.removeIndex(i).key, *it);
                    model.erase(it);
                }
                break;
            case 4:
            case 5:
                for (int n = random() % 12; n > 0; --n) {
                    Entry e;
                    e.key = static_cast<int>(random() % 64) - 32;
                    other.insert(e);
                    otherModel.insert(e.key);
                }
                switch (random() % 4) {
                case 0:
                    set.insertAll(other);
                    model.insert(otherModel.begin(), otherModel.end());
                    break;
                case 3:
                    set.insertEach(other);
                    model.insert(otherModel.begin(), otherModel.end());
                    break;
                case 1:
                    set.removeAll(other);
                    for (int key : otherModel)
                        model.erase(key);
                    break;
                default:
                    set.removeEach(other);
                    for (int key : otherModel)
                        model.erase(key);
                    break;
                }
                break;
            default:
                EXPECT_EQ(set.contains(entry), model.count(entry.key) == 1);
                // Now and then no spare slot is left, and the next new element has to grow the
                // storage.
                if (random() % 8 == 0)
                    set.compact(0);
                break;
            }
            ASSERT_EQ(set.getSize(), model.size());
        }
        std::vector<int> keys;
        for (const Entry& e : set)
            keys.push_back(e.key);
        EXPECT_EQ(keys, std::vector<int>(model.begin(), model.end()));
    }
}

TEST(BatchedSet, EveryReadSeesWhatAPlainSetHoldsAndItsStorageGrowsTheSame)
{
    // Far more insertions than one batch holds, with removals and membership tests of elements
    // both merged and still waiting; a plain Set given the same calls is the oracle. The values
    // come in no order, or rising the way addresses cut from chunks do (falling runs of 32 in
    // rising chunks, with the top one now and then again), where most lie above all held. The
    // last round starts from a large set and mostly removes, as a world put to sleep does.
    struct Round {
        bool rising;
        int prefill;
        // How many of the 8 kinds of step remove. With 1, kind 0 removes, 1 tests membership, 2
        // compares everything and 3 to 7 insert; with 4, kinds 0 to 3 remove and only 6 and 7
        // insert.
        unsigned int removals;
    };
    for (const Round round : {Round {false, 0, 1}, Round {true, 0, 1}, Round {false, 3000, 4}}) {
        const bool rising = round.rising;
        std::mt19937 random(7);
        BatchedSet<int> batched;
        Set<int> plain;
        for (int value = 0; value < round.prefill; ++value) {
            batched.insert(value);
            plain.insert(value);
        }
        int chunk = 0;
        int slot = 0;
        for (int step = 0; step < 6000; ++step) {
            int value = static_cast<int>(random() % 4000);
            if (rising) {
                if (slot == 0) {
                    chunk += 32;
                    slot = 32;
                }
                // The first chunk is 32 with slots 31 down to 0, which gives 63 down to 32; the
                // next gives 95 down to 64. About one step in 16 repeats the largest held value
                // and uses no slot.
                value = random() % 16 == 0 && !plain.isEmpty() ? plain.getLast() : chunk + --slot;
            }
            const unsigned int kind = random() % 8;
            if (kind < round.removals) {
                // What left is asked for, and now and then comes straight back.
                EXPECT_EQ(batched.remove(value), plain.remove(value)) << value;
                EXPECT_EQ(batched.contains(value), plain.contains(value)) << value;
                if (kind == 0) {
                    EXPECT_EQ(batched.insert(value), plain.insert(value)) << value;
                    EXPECT_EQ(batched.remove(value + 1), plain.remove(value + 1)) << value;
                }
            } else if (kind == round.removals) {
                EXPECT_EQ(batched.contains(value), plain.contains(value)) << value;
            } else if (kind == round.removals + 1) {
                // get() merges what is waiting, so these steps also vary how full the batch is
                // when the other calls come.
                EXPECT_EQ(elementsOf(batched.get()), elementsOf(plain));
                EXPECT_EQ(batched.get().getCapacity(), plain.getCapacity());
            } else {
                EXPECT_EQ(batched.insert(value), plain.insert(value)) << value;
            }
        }
        EXPECT_EQ(elementsOf(batched.get()), elementsOf(plain));
        batched.clear();
        EXPECT_TRUE(batched.get().isEmpty());
        EXPECT_FALSE(batched.contains(static_cast<int>(plain.getLast())));
    }
}

TEST(BatchedSet, AnElementInsertedAgainRightAfterIsHeldOnceUntilItGoes)
{
    // An entity's activation and its insertion both insert it: the second is answered without a
    // search, and must still see a removal, a clear or a merge in between.
    BatchedSet<int> batched;
    Set<int> plain;
    const auto both = [&](int value) {
        EXPECT_EQ(batched.insert(value), plain.insert(value)) << value;
        EXPECT_EQ(batched.insert(value), plain.insert(value)) << value;
    };
    for (int value = 300; value > 0; --value) {
        both(value);
        if (value % 7 == 0) {
            EXPECT_EQ(batched.remove(value), plain.remove(value));
            // This insertion has to answer true again: a remembered last insertion that outlived
            // the removal would make it false.
            both(value);
            EXPECT_EQ(batched.remove(value), plain.remove(value));
            EXPECT_FALSE(batched.contains(value));
        }
        if (value % 50 == 0) {
            EXPECT_EQ(elementsOf(batched.get()), elementsOf(plain));
        }
    }
    EXPECT_EQ(elementsOf(batched.get()), elementsOf(plain));
    batched.clear();
    // 1 was also the last value inserted before the clear, so a memory of it that survived would
    // give false here.
    EXPECT_TRUE(batched.insert(1));
    EXPECT_FALSE(batched.insert(1));
    EXPECT_EQ(batched.get().getSize(), 1u);
}

/*
 * Checks how kvr::Array manages its storage and the order of its elements, from growth and
 * swap-style removal to copying, compacting, misuse and refused allocations. The tests build small
 * arrays with arrayOf, read them back as vectors through elementsOf, and compare size, capacity
 * and block address separately. Allocator changes are global, so a test that makes them puts the
 * shared allocator or its limit back before it ends. The last test runs seeded random operations
 * on an array and a std::vector side by side and compares them after each step.
 */
#include "kvr_array.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kvr;

namespace {

template <typename T> std::vector<T> elementsOf(const Array<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

// The capacity is only a starting size: six values with the default of 4 grow the block to 9 on
// the fifth add.
Array<int> arrayOf(std::initializer_list<int> values, unsigned int capacity = 4)
{
    Array<int> array(capacity);
    for (int v : values)
        array.add(v);
    return array;
}

// The largest kind of element the library keeps in arrays: a 96-byte record.
struct Record {
    float values[24] = {};
    explicit Record(float v = 0)
    {
        for (float& value : values)
            value = v;
    }
    // Comparing one float is enough for records built by the constructor, which fills all 24 with
    // the same value. It cannot show whether a whole record was copied.
    bool operator==(const Record& other) const { return values[0] == other.values[0]; }
};

// Notes the tags of the blocks asked for while it is installed.
class TaggingAllocator : public test::MallocAllocator {
public:
    std::vector<std::string> tags;
    void* allocate(unsigned int size, const char* file, int line, const char* tag) override
    {
        // Recorded before the request is passed on, so a refused block leaves its tag too. The tag
        // must not be null, because a std::string is built from it.
        tags.emplace_back(tag);
        return MallocAllocator::allocate(size, file, line, tag);
    }
};

} // namespace

TEST(Array, GrowsToTwiceItsCapacityPlusOneWhenFull)
{
    Array<int> array;
    EXPECT_EQ(array.getSize(), 0u);
    EXPECT_EQ(array.getCapacity(), 4u);
    std::vector<unsigned int> capacities;
    for (int i = 0; i < 20; ++i) {
        array.add(i);
        capacities.push_back(array.getCapacity());
    }
    // The fifth add finds 4 slots full and grows to 4 * 2 + 1 = 9; the tenth gives 19 and the
    // twentieth 39.
    EXPECT_EQ(capacities[4], 9u);
    EXPECT_EQ(capacities[9], 19u);
    EXPECT_EQ(capacities[19], 39u);

    // A capacity of zero allocates no block. The plus one in the growth rule is what gets it
    // started: 0 becomes 1, then 3.
    Array<int> bare(0);
    EXPECT_EQ(bare.getData(), nullptr);
    bare.add(1);
    EXPECT_EQ(bare.getCapacity(), 1u);
    bare.add(2);
    EXPECT_EQ(bare.getCapacity(), 3u);
    // The starting values 99 and -1 differ from the expected indices, so an index that was never
    // written would show.
    unsigned int index = 99;
    bare.add(3, &index);
    EXPECT_EQ(index, 2u);
    int signedIndex = -1;
    bare.add(4, &signedIndex);
    EXPECT_EQ(signedIndex, 3);
    EXPECT_EQ(elementsOf(bare), (std::vector<int> {1, 2, 3, 4}));
}

TEST(Array, RemovalMovesTheLastElementIntoTheHole)
{
    Array<char> array;
    for (char c : std::string("abcd"))
        array.add(c);
    EXPECT_EQ(array.removeIndex(1), 'b');
    EXPECT_EQ(elementsOf(array), (std::vector<char> {'a', 'd', 'c'}));

    Array<char> other;
    for (char c : std::string("abcd"))
        other.add(c);
    EXPECT_EQ(other.removeIndex(3), 'd');
    EXPECT_EQ(elementsOf(other), (std::vector<char> {'a', 'b', 'c'}));
}

TEST(Array, RemoveTakesOutEveryEqualElement)
{
    Array<int> array = arrayOf({7, 2, 7, 7});
    // Removing slot 0 brings another 7 into it from the end, so the same slot has to be tested
    // again before moving on. The array goes {7, 2, 7, 7}, {7, 2, 7}, {7, 2}, {2}.
    EXPECT_TRUE(array.remove(7));
    EXPECT_EQ(elementsOf(array), (std::vector<int> {2}));
    EXPECT_FALSE(array.remove(5));
    EXPECT_EQ(elementsOf(array), (std::vector<int> {2}));

    Array<int> repeated = arrayOf({4, 8, 8, 1});
    EXPECT_EQ(repeated.indexOf(8), 1);
    EXPECT_EQ(repeated.indexOf(3), -1);
}

TEST(Array, AnElementOfTheArrayItselfCanBeAddedOrRemoved)
{
    // Full, so that adding moves the block the argument lives in.
    Array<Record> records(3);
    for (float v : {1.0f, 2.0f, 3.0f})
        records.add(Record(v));
    records.add(records[1]);
    ASSERT_EQ(records.getSize(), 4u);
    // Looks at the last float, since equality of records covers only the first.
    EXPECT_EQ(records[3].values[23], 2.0f);

    // Removing the first moves the last into slot 0; the argument must not follow it.
    Array<int> values = arrayOf({5, 6, 5, 6});
    // The steps are {5, 6, 5, 6}, {6, 6, 5}, {6, 6}. If the value were read again from slot 0
    // after the first step it would be 6, and the wrong elements would go.
    EXPECT_TRUE(values.remove(values[0]));
    EXPECT_EQ(elementsOf(values), (std::vector<int> {6, 6}));
}

TEST(Array, AppendKeepsBothOrdersAndGrowsBeforeTheStorageIsFull)
{
    Array<int> array = arrayOf({1, 2, 3, 4}, 9);
    Array<int> six = arrayOf({5, 6, 7, 8, 9, 10});
    array.append(&six);
    // Both capacities here are twice the combined size plus one: 2 * (4 + 6 + 1) = 22, and 2 * (4
    // + 0 + 1) = 10 below, where even an empty source makes a full array grow.
    EXPECT_EQ(array.getCapacity(), 22u);
    EXPECT_EQ(elementsOf(array), (std::vector<int> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    Array<int> full = arrayOf({1, 2, 3, 4});
    Array<int> empty;
    full.append(empty);
    EXPECT_EQ(full.getCapacity(), 10u);
    full.append(nullptr);
    EXPECT_EQ(full.getSize(), 4u);

    // The source grows while it is being read, so the count to copy must be fixed at the start.
    full.append(full);
    EXPECT_EQ(elementsOf(full), (std::vector<int> {1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(Array, ACopyHasItsOwnTaggedBlockWithTheSameCapacity)
{
    TaggingAllocator tagging;
    // The inner scope makes the arrays give their blocks back while this allocator is still
    // installed; the count of live blocks after it relies on that.
    MemoryManager::setAllocator(&tagging);
    {
        Array<int> original = arrayOf({1, 2, 3}, 9);
        // Drops the tags from building the original, leaving just the one from the copy.
        tagging.tags.clear();
        Array<int> copy(original);
        EXPECT_EQ(tagging.tags, (std::vector<std::string> {"ArrayData"}));
        EXPECT_EQ(copy.getCapacity(), 9u);
        EXPECT_NE(copy.getData(), original.getData());
        copy[0] = 42;
        copy.add(4);
        EXPECT_EQ(elementsOf(original), (std::vector<int> {1, 2, 3}));
        EXPECT_EQ(elementsOf(copy), (std::vector<int> {42, 2, 3, 4}));

        Array<int> bare(0);
        Array<int> bareCopy(bare);
        EXPECT_EQ(bareCopy.getData(), nullptr);
    }
    MemoryManager::setAllocator(&test::allocator());
    EXPECT_EQ(tagging.liveBlocks(), 0u);
}

TEST(Array, AssignmentGrowsToExactlyTheSizeAndNeverShrinks)
{
    Array<int> target = arrayOf({9, 9, 9, 9, 9, 9, 9}, 9);
    target = arrayOf({1, 2, 3});
    EXPECT_EQ(elementsOf(target), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(target.getCapacity(), 9u);

    target = arrayOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 20);
    // Twelve elements do not fit in 9, and the new capacity is neither the source's 20 nor the 19
    // that add would have grown to.
    EXPECT_EQ(target.getCapacity(), 12u);
    EXPECT_EQ(target.getLast(), 12);

    target = target;
    EXPECT_EQ(target.getSize(), 12u);
}

TEST(Array, CompactShrinksToTheSizeAndClearKeepsTheStorage)
{
    Array<int> array = arrayOf({1, 2, 3}, 9);
    array.compact(0);
    EXPECT_EQ(array.getCapacity(), 3u);
    EXPECT_EQ(elementsOf(array), (std::vector<int> {1, 2, 3}));

    const int* block = array.getData();
    array.clear();
    for (int i = 0; i < 3; ++i)
        array.add(i);
    // Three elements exactly fill the compacted block, so an unchanged address shows that clear
    // released nothing.
    EXPECT_EQ(array.getData(), block);

    array.clear();
    array.compact(0);
    EXPECT_EQ(array.getCapacity(), 0u);
    EXPECT_EQ(array.getData(), nullptr);
    array.add(1);
    EXPECT_EQ(array.getCapacity(), 1u);
}

TEST(Array, MisuseIsReportedAndTouchesNothingOutside)
{
    Array<int> array = arrayOf({1, 2, 3}, 9);
    {
        test::ExpectedErrors expected("Index 5 out of bounds (3)");
        EXPECT_EQ(array[5], 0);
        const std::string& line = test::errors().lines.back();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(line.rfind("[../sdk/include/kvr_array.h:", 0), 0u) << line;
        EXPECT_NE(line.find("]Index 5 out of bounds (3)\n"), std::string::npos) << line;
    }
    {
        test::ExpectedErrors expected("Index out of bounds: 7");
        EXPECT_EQ(array.removeIndex(7), 0);
        EXPECT_EQ(array.getSize(), 3u);
    }
    Array<int> empty;
    {
        test::ExpectedErrors expected("Array is empty");
        // The write lands in a substitute element, and the next call must give 0 again, not the 5.
        empty.getLast() = 5;
        EXPECT_EQ(empty.getLast(), 0);
    }
    {
        test::ExpectedErrors expected({"Array empty", "Index out of bounds: 0"});
        const int before = test::assertionCount();
        empty.removeIndex(0);
        // One call reports twice: after the empty check it still goes on to the bounds check. The
        // counter is cumulative, hence the difference.
        EXPECT_EQ(test::assertionCount() - before, 2);
        EXPECT_EQ(empty.getSize(), 0u);
    }
}

TEST(Array, RefusedOrWrappingGrowthIsReportedAndKeepsTheOldStorage)
{
    Array<double> array;
    array.add(1.5);
    const double* block = array.getData();
    {
        // 0x20000001 doubles are 8 bytes past 4 GiB: on 32 bits that wraps to an 8-byte block.
        test::ExpectedErrors expected("Out of memory");
        array.reserve(0x20000001u);
    }
    EXPECT_EQ(array.getCapacity(), 4u);
    EXPECT_EQ(array.getData(), block);
    EXPECT_EQ(array[0], 1.5);

    // Growing from 4 to 9 doubles asks for 72 bytes, which is over this limit, while the 4 slots
    // already held stay usable.
    test::allocator().setRefusalSize(64);
    {
        test::ExpectedErrors expected("Out of memory");
        for (int i = 0; i < 5; ++i)
            array.add(2.0);
        unsigned int index = 0;
        array.add(3.0, &index);
        // A refused add still writes the index the element would have had, so the index alone does
        // not prove that it was stored.
        EXPECT_EQ(index, 4u);
        // The copy needs 4 * 8 = 32 bytes; when refused it ends up empty, with no block.
        test::allocator().setRefusalSize(16);
        Array<double> copy(array);
        EXPECT_EQ(copy.getData(), nullptr);
        EXPECT_EQ(copy.getSize(), 0u);
    }
    // The allocator is shared with other tests, so the low limit must not outlive this one.
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_EQ(array.getSize(), 4u);
    EXPECT_EQ(array.getCapacity(), 4u);
    EXPECT_EQ(array.getLast(), 2.0);
}

namespace {

// Drives an array and a standard vector that removes the same way through one seeded run.
template <typename T, typename Make> void matchModel(unsigned int seed, Make make)
{
    std::mt19937 random(seed);
    // Starts at capacity 0, 1 or 2, so growth from no block at all is covered too.
    Array<T> array(random() % 3);
    std::vector<T> model;
    for (int step = 0; step < 4000; ++step) {
        // With only 16 different values, duplicates are common and remove and indexOf often find a
        // match.
        const T value = make(random() % 16);
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            unsigned int index = 0;
            array.add(value, &index);
            EXPECT_EQ(index, model.size());
            model.push_back(value);
            break;
        }
        case 3:
            if (!model.empty()) {
                const unsigned int i = random() % model.size();
                EXPECT_EQ(array.removeIndex(i), model[i]);
                // Mirrors the array's own removal; erasing from the middle would keep the order
                // and make the two differ.
                model[i] = model.back();
                model.pop_back();
            }
            break;
        case 4: {
            bool removed = false;
            for (std::size_t i = 0; i < model.size();) {
                if (model[i] == value) {
                    model[i] = model.back();
                    model.pop_back();
                    removed = true;
                } else {
                    // Advances only when nothing was removed, because the element moved into slot
                    // i has not been compared yet.
                    ++i;
                }
            }
            EXPECT_EQ(array.remove(value), removed);
            break;
        }
        case 5: {
            Array<T> copy(array);
            // A vector may not insert a range of itself, so the old contents are copied first.
            const std::vector<T> before = model;
            array.append(&copy);
            model.insert(model.end(), before.begin(), before.end());
            // Each append doubles the size, so without this cap the run would soon exhaust memory.
            if (model.size() > 200) {
                array.clear();
                model.clear();
            }
            break;
        }
        case 6:
            array.compact(0);
            EXPECT_EQ(array.getCapacity(), array.getSize());
            break;
        default: {
            int expected = -1;
            for (std::size_t i = 0; i < model.size() && expected < 0; ++i)
                if (model[i] == value)
                    expected = static_cast<int>(i);
            EXPECT_EQ(array.indexOf(value), expected);
            break;
        }
        }
        // A failed ASSERT leaves this function only; the caller goes on with its next run.
        ASSERT_EQ(array.getSize(), model.size());
        ASSERT_GE(array.getCapacity(), array.getSize());
    }
    EXPECT_TRUE(elementsOf(array) == model);
}

} // namespace

TEST(Array, RandomOperationsMatchAStandardModelForSmallAndLargeElements)
{
    for (unsigned int seed : {1u, 2u, 3u}) {
        matchModel<unsigned char>(seed, [](unsigned int v) { return static_cast<unsigned char>(v); });
        // Small whole numbers convert to float exactly, so equal inputs give equal records.
        matchModel<Record>(seed, [](unsigned int v) { return Record(static_cast<float>(v)); });
    }
}

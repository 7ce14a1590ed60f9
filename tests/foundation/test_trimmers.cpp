#include "kvr_array.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_set.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace kvr;

namespace {

// An operation with scratch storage, as the library's queries keep it: the sum of the squares
// below n, with the capacity its scratch array had at the end.
int sumOfSquaresBelow(int n, unsigned int* capacity = nullptr)
{
    static ScratchContainer<Array<int>> s_squares;
    Array<int>& squares = s_squares.get();
    for (int i = 0; i < n; ++i)
        squares.add(i * i);
    int sum = 0;
    for (int square : squares)
        sum += square;
    if (capacity)
        *capacity = squares.getCapacity();
    squares.clear();
    return sum;
}

} // namespace

TEST(FlushableObjectAgent, AFlushCompactsTheWatchedContainers)
{
    Array<int> array(19);
    for (int i = 0; i < 3; ++i)
        array.add(i);
    Set<int> set;
    {
        FlushableObjectAgent<Array<int>> arrayAgent(&array);
        FlushableObjectAgent<Set<int>> setAgent(&set);
        MemoryManager::flush(0);
        EXPECT_EQ(array.getCapacity(), 3u);
        EXPECT_EQ(array[2], 2);
        EXPECT_EQ(set.getData(), nullptr);

        // Nothing grew: a second flush leaves both as they are.
        MemoryManager::flush(0);
        EXPECT_EQ(array.getCapacity(), 3u);
        EXPECT_EQ(set.getCapacity(), 0u);

        for (unsigned int expected : {1u, 3u, 3u, 7u}) {
            set.insert(static_cast<int>(set.getSize()));
            EXPECT_EQ(set.getCapacity(), expected);
        }
    }
    // The agents have unregistered: a flush no longer reaches the containers.
    MemoryManager::flush(0);
    EXPECT_EQ(set.getCapacity(), 7u);
}

TEST(FlushableObjectAgent, AScratchContainerIsMadeOnFirstUseAndKeptUntilAFlush)
{
    // Nothing to run or give back at exit.
    static_assert(std::is_trivially_destructible_v<ScratchContainer<Array<int>>>);

    unsigned int capacity = 0;
    EXPECT_EQ(sumOfSquaresBelow(10, &capacity), 285);
    EXPECT_EQ(capacity, 19u);
    const std::size_t held = test::allocator().liveBlocks();
    EXPECT_EQ(sumOfSquaresBelow(10), 285);
    EXPECT_EQ(test::allocator().liveBlocks(), held);

    // Empty between calls, so a flush gives its whole block back; the next call grows anew.
    MemoryManager::flush(0);
    EXPECT_EQ(test::allocator().liveBlocks(), held - 1);
    EXPECT_EQ(sumOfSquaresBelow(3, &capacity), 5);
    EXPECT_EQ(capacity, 3u);
    MemoryManager::flush(0);
}

/*
 * Compares Queue, a ring buffer that grows when full, with std::deque under random pushes, gets
 * and peeks. The smaller tests move the oldest element away from the start of the ring before
 * growing or assigning, since that is where the order can break. The last one checks that misuse
 * and refused memory are reported and leave the held elements as they were.
 */
#include "kvr_queue.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace kvr;

namespace {
std::deque<int> drain(Queue<int>& queue)
{
    std::deque<int> out;
    while (queue.hasElements())
        out.push_back(queue.get());
    return out;
}
} // namespace

TEST(Queue, RandomOperationsMatchAStandardDeque)
{
    std::mt19937 random(5);
    Queue<int> queue;
    std::deque<int> model;
    for (int round = 0; round < 50000; ++round) {
        const unsigned int action = random() % 100;
        // Pushes outnumber gets by about 55 to 40, so the queue tends to lengthen and has to grow
        // repeatedly.
        if (action < 55) {
            const int value = int(random());
            queue.push(value);
            model.push_back(value);
        } else if (action < 95 && !model.empty()) {
            EXPECT_EQ(queue.get(), model.front());
            model.pop_front();
        } else if (!model.empty()) {
            const unsigned int offset = unsigned(random() % model.size());
            EXPECT_EQ(queue.peek(offset), model[offset]);
        } else if (action == 99) {
            Queue<int> copy(queue);
            Queue<int> assigned;
            assigned = queue;
            EXPECT_EQ(drain(copy), model);
            EXPECT_EQ(drain(assigned), model);
        }
        ASSERT_EQ(queue.getSize(), model.size());
    }
    EXPECT_EQ(drain(queue), model);
}

TEST(Queue, GrowingAWrappedQueuePutsTheOldestFirst)
{
    Queue<int> queue;
    for (int i = 1; i <= 4; ++i)
        queue.push(i);
    EXPECT_EQ(queue.get(), 1);
    EXPECT_EQ(queue.get(), 2);
    // Slots 0 and 1 are free again, so 5 and 6 wrap round and the ring reads 5, 6, 3, 4 with the
    // oldest at slot 2. Pushing 7 doubles it to 8 slots, and a plain copy of the old ones would
    // lose the order.
    queue.push(5);
    queue.push(6);
    EXPECT_EQ(queue.getCapacity(), 4u);
    queue.push(7);
    EXPECT_EQ(queue.getCapacity(), 8u);
    EXPECT_EQ(queue.peek(0), 3);
    EXPECT_EQ(drain(queue), (std::deque<int> {3, 4, 5, 6, 7}));
}

TEST(Queue, AssigningAWrappedQueueKeepsItsOrderAndSelfAssignmentChangesNothing)
{
    Queue<int> wrapped;
    for (int i = 1; i <= 4; ++i)
        wrapped.push(i);
    wrapped.get();
    wrapped.get();
    wrapped.get();
    wrapped.push(5);
    wrapped.push(6); // 4, 5, 6 across the end of the ring

    Queue<int> target;
    target.push(99);
    target = wrapped;
    auto& same = wrapped;
    wrapped = same;
    EXPECT_EQ(drain(target), (std::deque<int> {4, 5, 6}));
    EXPECT_EQ(drain(wrapped), (std::deque<int> {4, 5, 6}));
}

TEST(Queue, MisuseIsReportedAndTheQueueCarriesOn)
{
    Queue<int> queue;
    {
        test::ExpectedErrors expected("Queue::get() - no objects in queue");
        EXPECT_EQ(queue.get(), 0);
    }
    queue.push(8);
    {
        test::ExpectedErrors expected("Queue::peek() - peek offset out of range");
        EXPECT_EQ(queue.peek(1), 0);
    }
    // Together with the 8 these fill all four slots, so the next push has to grow.
    for (int i = 0; i < 3; ++i)
        queue.push(i);
    // Requests of this many bytes or more are refused, so growing, constructing, copying and
    // assigning all fail below.
    test::allocator().setRefusalSize(1);
    {
        test::ExpectedErrors expected({"Queue::grow(): Out of memory", "Queue::Queue(): Out of memory",
            "Queue::Queue(Queue&): Out of memory", "Queue::operator=: Out of memory"});
        queue.push(100);
        Queue<int> starved;
        starved.push(1);
        Queue<int> copy(queue);
        starved = queue;
        EXPECT_EQ(starved.getSize(), 0u);
    }
    // The limit goes back up because other tests share this allocator.
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_EQ(drain(queue), (std::deque<int> {8, 0, 1, 2}));
}

#include "rigidbody/kvr_rbtrianglecache.h"

#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;

namespace {

RBTriangle triangleAt(int index, float x = 0)
{
    return RBTriangle(Point(x, 0, 0), Point(x + 1, 0, 0), Point(x, 0, 1), index, 0, nullptr);
}

// Caches `count` triangles and releases all but the first `held`.
std::vector<int> fillAndRelease(RBTriangleCache& cache, int count, int held = 0)
{
    std::vector<int> slots;
    for (int i = 0; i < count; ++i)
        slots.push_back(cache.insertTriangle(triangleAt(i, float(i))));
    for (int i = held; i < count; ++i)
        cache.removeTriangle(slots[unsigned(i)]);
    return slots;
}

} // namespace

TEST(TriangleCache, SameIndexSharesTheSlotAndKeepsTheFirstCopy)
{
    RBTriangleCache cache;
    const int slot = cache.insertTriangle(triangleAt(7, 0));
    EXPECT_EQ(cache.insertTriangle(triangleAt(7, 5)), slot);
    EXPECT_EQ(cache.getSize(), 1u);
    EXPECT_EQ(cache.getCachedTriangle(slot)->getRBTriangle().getVertex(0), Point(0, 0, 0));
    // Two holders: the first release leaves it held, the second queues it.
    cache.removeTriangle(slot);
    EXPECT_EQ(cache.getQueuedCount(), 0u);
    cache.removeTriangle(slot);
    EXPECT_EQ(cache.getQueuedCount(), 1u);
    test::ExpectedErrors expected("No reference to release");
    cache.removeTriangle(slot);
}

TEST(TriangleCache, PurgesOnlyLargeMostlyReleasedPools)
{
    struct Case {
        int cached;
        int held;
        unsigned int left;
    };
    // Purging stops at 32 triangles, or once half or less of the pool is queued: of 100 with 40
    // held, 20 go, leaving 40 queued of 80.
    for (const Case& c : {Case {32, 0, 32}, Case {33, 0, 32}, Case {40, 0, 32}, Case {100, 40, 80}}) {
        RBTriangleCache cache;
        fillAndRelease(cache, c.cached, c.held);
        cache.optimize();
        EXPECT_EQ(cache.getSize(), c.left) << c.cached << " cached";
    }
}

TEST(TriangleCache, TriangleTakenAgainBeforeThePurgeStays)
{
    RBTriangleCache cache;
    const std::vector<int> slots = fillAndRelease(cache, 40);
    // Index 0 is first in the queue; taking it again keeps it and its slot.
    EXPECT_EQ(cache.insertTriangle(triangleAt(0, 0)), slots[0]);
    cache.optimize();
    EXPECT_EQ(cache.getCachedTriangle(slots[0])->getRBTriangle().getTriangleIndex(), 0);
    EXPECT_EQ(cache.getSize(), 32u);
    // Freed slots are reused before the pool grows.
    const int reused = cache.insertTriangle(triangleAt(1000));
    EXPECT_LT(reused, 40);
}

TEST(TriangleCache, QueueNeverOutgrowsASmallPool)
{
    RBTriangleCache cache;
    for (int round = 0; round < 1000; ++round) {
        for (int index = 0; index < 10; ++index)
            cache.removeTriangle(cache.insertTriangle(triangleAt(index)));
        cache.optimize();
    }
    EXPECT_EQ(cache.getSize(), 10u);
    EXPECT_LE(cache.getQueuedCount(), 10u);
}

TEST(TriangleCache, NewerGeometryVersionRefreshesTheCopy)
{
    RBTriangleCache cache;
    cache.setGeometryVersion(1);
    const int slot = cache.insertTriangle(triangleAt(3, 0));
    // Wound along -y at first; the new copy is wound the other way round and faces +y.
    EXPECT_EQ(Vector(cache.getCachedTriangle(slot)->getNormal()), Vector(0, -1, 0));
    cache.setGeometryVersion(2);
    EXPECT_EQ(cache.insertTriangle(RBTriangle(Point(9, 0, 0), Point(9, 0, 1), Point(10, 0, 0), 3, 0, nullptr)), slot);
    const RBCachedTriangle* cached = cache.getCachedTriangle(slot);
    EXPECT_EQ(cached->getRBTriangle().getVertex(0), Point(9, 0, 0));
    EXPECT_EQ(Vector(cached->getNormal()), Vector(0, 1, 0));
    // 9.0f is 0x41100000: its key is that pattern, its y and z being zero.
    EXPECT_EQ(cached->getVertex(0), 0x41100000u);
}

TEST(TriangleCache, KeysComeFromCoordinateBitsAndIgnoreEdgeDirection)
{
    // 1.0f is 0x3F800000; a vertex key is bits(x) + 2 bits(y) + 3 bits(z) modulo 2^32.
    const Point x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    RBTriangleCache cache;
    const RBCachedTriangle* a = cache.getCachedTriangle(cache.insertTriangle(RBTriangle(x, y, z, 1, 0, nullptr)));
    EXPECT_EQ(a->getVertex(0), 0x3F800000u);
    EXPECT_EQ(a->getVertex(1), 0x7F000000u);
    EXPECT_EQ(a->getVertex(2), 0xBE800000u);
    EXPECT_EQ(a->getEdge(2), 0x7F000000u + 0xBE800000u);
    // The second triangle has the edge y-z in the other direction, as its edge 0.
    const RBCachedTriangle* b
        = cache.getCachedTriangle(cache.insertTriangle(RBTriangle(z, y, Point(1, 1, 1), 2, 0, nullptr)));
    EXPECT_EQ(b->getEdge(0), a->getEdge(2));
    EXPECT_NE(b->getEdge(1), a->getEdge(2));
}

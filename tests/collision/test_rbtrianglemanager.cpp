#include "rigidbody/kvr_rbtrianglemanager.h"

#include "kvr_testsupport.h"
#include "rbtrianglemesh_world.h"
#include "rigidbody/kvr_rbtrianglecache.h"

#include <gtest/gtest.h>

using namespace kvr;
using test::GridSource;

namespace {

class TriangleManager : public ::testing::Test {
protected:
    void TearDown() override { MemoryManager::flush(0); }
};

/// A box around (x, 0.2, z) of half size 0.3, inside one cell of a grid of unit cells.
AABB boxAt(float x, float z) { return AABB(Point(x, 0.2f, z), Vector(0.3f, 0.3f, 0.3f)); }

int entryOf(RBTriangleManager<TriangleDistance>& manager, int triangleIndex)
{
    for (unsigned int i = 0; i < manager.getTriangleCount(); ++i)
        if (manager.getEntry(i).triangleIndex == triangleIndex)
            return int(i);
    return -1;
}

/// Every cached triangle of the source is released, waiting for a purge.
bool allReleased(GridSource& source)
{
    return source.getTriangleCache()->getQueuedCount() == source.getTriangleCache()->getSize();
}

} // namespace

TEST_F(TriangleManager, AsksTheSourceOnlyWhenTheBoxLeavesTheLastQueryAndKeepsValues)
{
    GridSource source(8, 1.0f);
    RBTriangleManager<TriangleDistance> manager;
    manager.setGeometry(&source);
    manager.collectTriangles(boxAt(0.5f, 0.5f), 1.3f);
    EXPECT_EQ(source.queries, 1);
    // The box 1.3 times larger, (0.11, 0.89) across, stays inside the cell (0, 1).
    ASSERT_EQ(manager.getTriangleCount(), 2u);
    manager.getData(0)->distance = 0.25f;
    const int measured = manager.getEntry(0).triangleIndex;

    // Moved by less than the enlargement: no query, values kept.
    manager.collectTriangles(boxAt(0.55f, 0.5f), 1.0f);
    EXPECT_EQ(source.queries, 1);
    EXPECT_EQ(manager.getData(0)->distance, 0.25f);

    // Sticking out over the cell border: one query; the old triangles keep their values, the
    // new ones start unmeasured.
    manager.collectTriangles(boxAt(0.85f, 0.5f), 1.0f);
    EXPECT_EQ(source.queries, 2);
    ASSERT_EQ(manager.getTriangleCount(), 4u);
    for (unsigned int i = 0; i < manager.getTriangleCount(); ++i)
        EXPECT_EQ(manager.getData(i)->distance, manager.getEntry(i).triangleIndex == measured ? 0.25f : 0.0f);

    // Gone again: the triangles left behind are released, the others kept.
    manager.collectTriangles(boxAt(1.5f, 0.5f), 1.0f);
    EXPECT_EQ(manager.getTriangleCount(), 2u);
    EXPECT_EQ(entryOf(manager, measured), -1);
    for (unsigned int i = 0; i < manager.getTriangleCount(); ++i) {
        const RBTriangle& triangle = manager.getCachedTriangle(i)->getRBTriangle();
        EXPECT_EQ(triangle.getTriangleIndex(), manager.getEntry(i).triangleIndex);
        EXPECT_GT(triangle.getVertex(0).getX() + triangle.getVertex(1).getX() + triangle.getVertex(2).getX(), 2.9f);
    }
    manager.clear();
    EXPECT_TRUE(allReleased(source));
}

TEST_F(TriangleManager, AReloadedSourceIsAskedAgainEvenForABoxOfNoSize)
{
    GridSource source(8, 1.0f);
    RBTriangleManager<TriangleDistance> manager;
    manager.setGeometry(&source);
    const AABB point(Point(0.5f, 0.0f, 0.5f), Vector(0.0f, 0.0f, 0.0f));
    manager.collectTriangles(point, 1.0f);
    ASSERT_EQ(source.queries, 1);
    ASSERT_EQ(manager.getTriangleCount(), 2u);
    manager.getData(0)->distance = 0.5f;
    manager.getData(1)->distance = 0.5f;

    source.reload();
    manager.collectTriangles(point, 1.0f);
    EXPECT_EQ(source.queries, 2);
    ASSERT_EQ(manager.getTriangleCount(), 2u);
    EXPECT_EQ(manager.getData(0)->distance, 0.0f);
    EXPECT_EQ(manager.getData(1)->distance, 0.0f);
    manager.clear();
    EXPECT_TRUE(allReleased(source));
}

TEST_F(TriangleManager, HoldsEachTriangleOnceAndSharesTheCacheWithOtherHolders)
{
    GridSource source(8, 1.0f);
    source.twice = true;
    RBTriangleManager<TriangleDistance> first;
    RBTriangleManager<float> second;
    first.setGeometry(&source);
    second.setGeometry(&source);
    first.collectTriangles(boxAt(0.5f, 0.5f), 1.0f);
    second.collectTriangles(boxAt(0.5f, 0.5f), 1.0f);
    EXPECT_EQ(first.getTriangleCount(), 2u);
    EXPECT_EQ(second.getTriangleCount(), 2u);
    EXPECT_EQ(source.getTriangleCache()->getSize(), 2u);

    // A copy holds nothing of its own, so clearing both never releases a reference twice.
    RBTriangleManager<TriangleDistance> copy(first);
    EXPECT_EQ(copy.getTriangleCount(), 0u);
    EXPECT_EQ(copy.getGeometry(), &source);
    copy.clear();

    first.clear();
    EXPECT_EQ(source.getTriangleCache()->getQueuedCount(), 0u);
    second.setGeometry(nullptr);
    EXPECT_TRUE(allReleased(source));
    EXPECT_EQ(second.getTriangleCount(), 0u);
}

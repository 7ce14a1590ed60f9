/*
 * Checks how AABBTree splits its primitives, how deep it gets and what a refused build leaves
 * behind. The build asks a mesh provider for boxes, split values and validity; GridMesh supplies
 * triangles, while PointCloud supplies bare points whose splits can be worked out by hand. The
 * tree object serves as its own root node, so tests read the root's run of primitives and its
 * children from it directly, and use Walk to visit nodes or measure depth.
 */
#include "rigidbody/kvr_aabbtree.h"

#include "kvr_gridmesh.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kvr;

namespace {

// Primitives that are points, for checking where the build splits.
class PointCloud : public AABBTreeMeshProvider {
public:
    explicit PointCloud(std::vector<Point> points)
        : m_points(std::move(points))
    {
    }
    unsigned int getPolygonCount() const override { return static_cast<unsigned int>(m_points.size()); }
    void getAABB(const unsigned int* indices, unsigned int count, AABB& box) const override
    {
        // An empty run leaves the caller's box as it was and avoids reading indices[0].
        if (count == 0)
            return;
        Point low = m_points[indices[0]], high = low;
        for (unsigned int k = 0; k < count; ++k) {
            const Point& p = m_points[indices[k]];
            low.set(std::min(low.getX(), p.getX()), std::min(low.getY(), p.getY()), std::min(low.getZ(), p.getZ()));
            high.set(std::max(high.getX(), p.getX()), std::max(high.getY(), p.getY()), std::max(high.getZ(), p.getZ()));
        }
        // AABB takes a centre and half extents, hence the midpoint and the halved difference. A
        // single point gives a box of zero size.
        box = AABB(low.getMidpointTo(high), (high - low).scale(0.5f));
    }
    float getSplitValue(unsigned int index, unsigned int axis) const override
    {
        return m_points[index].get(static_cast<int>(axis));
    }
    float getSplitValue(const unsigned int* indices, unsigned int count, const AABB&, unsigned int axis) const override
    {
        // The mean of the run along the axis. It divides by count, so the run must not be empty.
        float sum = 0;
        for (unsigned int k = 0; k < count; ++k)
            sum += getSplitValue(indices[k], axis);
        return sum / static_cast<float>(count);
    }
    // Never stops the build early, so splitting goes on down to single points and n points give 2n
    // - 1 nodes.
    bool shouldSubdivide(const unsigned int*, unsigned int, const AABB&) const override { return true; }
    bool isTriangleValid(unsigned int index) const override { return m_invalid != index; }

    unsigned int m_invalid = 0xFFFFFFFFu;

private:
    std::vector<Point> m_points;
};

std::vector<unsigned int> primitivesOf(const AABBTreeNode* node)
{
    // The build may reorder primitives within a run, so a sorted copy is returned and tests
    // compare membership, not order.
    std::vector<unsigned int> run(node->getPrimitives(), node->getPrimitives() + node->getPrimitivesSize());
    std::sort(run.begin(), run.end());
    return run;
}

} // namespace

TEST(AABBTree, EveryValidTriangleGetsALeafInsideAllItsAncestorsBoxes)
{
    test::GridMesh mesh(32, Vector());
    mesh.vertices[0] = mesh.vertices[1]; // triangle 0 becomes a segment and stays out
    AABBTree tree;
    ASSERT_TRUE(tree.Build(&mesh));
    const unsigned int valid = 2047;
    EXPECT_EQ(tree.getPrimitivesSize(), valid);
    // Unlike the optimized tree, this one counts its leaves as nodes: 2047 leaves and 2046 inner
    // nodes make 4093.
    EXPECT_EQ(tree.getNodesCount(), 2 * valid - 1);

    struct Check {
        const test::GridMesh* mesh;
        std::vector<unsigned int> leaves;
        bool enclosed = true;
    } check {&mesh, {}};
    const unsigned int depth = tree.Walk(
        [](const AABBTreeNode* node, unsigned int, void* data) {
            Check& c = *static_cast<Check*>(data);
            // An inner node's run covers all the primitives below it, so checking the whole run at
            // each node also checks every ancestor of a leaf.
            for (unsigned int k = 0; k < node->getPrimitivesSize(); ++k) {
                for (int corner : c.mesh->triangles[node->getPrimitives()[k]])
                    c.enclosed = c.enclosed && node->getAABB()->contains(c.mesh->vertices[corner]);
            }
            if (node->isLeafNode())
                c.leaves.push_back(node->getPrimitives()[0]);
            return true;
        },
        &check);
    EXPECT_TRUE(check.enclosed);
    std::sort(check.leaves.begin(), check.leaves.end());
    std::vector<unsigned int> expected;
    for (unsigned int t = 1; t < 2048; ++t)
        expected.push_back(t);
    // Equality with the full list shows that each of the triangles 1 to 2047 has exactly one leaf
    // and that triangle 0 has none.
    EXPECT_EQ(check.leaves, expected);
    EXPECT_LE(depth, 24u); // a regular grid splits nearly evenly: log2(2047) + 1 is 12
}

TEST(AABBTree, ANodeSplitsAlongItsLongestAxisWithTiesToXThenZ)
{
    // With the points below, splitting at the mean sends {0, 2} first along x, {1, 2} along z
    // and {0} along y.
    struct Case {
        const char* name;
        Vector stretch;
        std::vector<unsigned int> first;
    };
    const Case cases[] = {
        {"all equal", Vector(1, 1, 1), {0, 2}},
        {"y and z equal above x", Vector(0.5f, 1, 1), {1, 2}},
        {"y longest", Vector(1, 2, 1), {0}},
    };
    for (const Case& c : cases) {
        // Points above the mean go first. The x values 1, -1, 1 have mean 1/3, which puts points 0
        // and 2 first; the y values 1, -1, -1 have mean -1/3, which puts only point 0 first.
        // Stretching scales values and mean alike, so it changes which axis is longest but not the
        // division along an axis.
        const Point base[] = {Point(1, 1, -1), Point(-1, -1, 1), Point(1, -1, 1)};
        std::vector<Point> points;
        for (const Point& p : base)
            points.push_back(p.multiplyComponentWise(c.stretch));
        PointCloud cloud(points);
        AABBTree tree;
        ASSERT_TRUE(tree.Build(&cloud));
        EXPECT_EQ(primitivesOf(tree.getLeft()), c.first) << c.name;
    }
}

TEST(AABBTree, PrimitivesAtOnePlaceSplitByPositionInTheRun)
{
    // All values equal their mean of 3, so no point lies above it and a mean split would leave one
    // side empty. The run is cut in the middle instead.
    PointCloud cloud(std::vector<Point>(4, Point(3, 3, 3)));
    AABBTree tree;
    ASSERT_TRUE(tree.Build(&cloud));
    EXPECT_EQ(primitivesOf(tree.getLeft()), (std::vector<unsigned int> {0, 1}));
    EXPECT_EQ(primitivesOf(tree.getRight()), (std::vector<unsigned int> {2, 3}));
    EXPECT_EQ(tree.getNodesCount(), 7u);
}

TEST(AABBTree, UnevenlySpreadPrimitivesStillMakeAShallowTree)
{
    // Each point twice as far out as the one before: mean splits peel off one at a time.
    std::vector<Point> points;
    float x = 1;
    for (int i = 0; i < 120; ++i, x *= 1.4f)
        points.push_back(Point(x, 0, 0));
    PointCloud cloud(points);
    AABBTree tree;
    ASSERT_TRUE(tree.Build(&cloud));
    // 120 leaves and 119 inner nodes.
    EXPECT_EQ(tree.getNodesCount(), 239u);
    // Without a visitor, Walk just measures the depth. Halving brings 120 points down to single
    // ones in seven steps (60, 30, 15, 8, 4, 2, 1), which fits within the 8 levels allowed.
    EXPECT_LE(tree.Walk(nullptr, nullptr), AABBTreeNode::kDepthBeforeHalving + 8);
}

TEST(AABBTree, AVisitorThatRefusesSeesOnlyTheRoot)
{
    test::GridMesh mesh(4, Vector());
    AABBTree tree;
    ASSERT_TRUE(tree.Build(&mesh));
    int visits = 0;
    // The depth returned covers only the levels the walk reached, so a refusal at the root gives 1
    // however deep the tree is.
    EXPECT_EQ(tree.Walk(
                  [](const AABBTreeNode*, unsigned int, void* data) {
                      ++*static_cast<int*>(data);
                      return false;
                  },
                  &visits),
        1u);
    EXPECT_EQ(visits, 1);
}

TEST(AABBTree, ARefusedBuildLeavesNoTreeBehind)
{
    test::GridMesh mesh(4, Vector());
    // A provider that exists but has no primitives must be refused just like a null one.
    PointCloud nothing({});
    for (const AABBTreeMeshProvider* refused :
        {static_cast<const AABBTreeMeshProvider*>(nullptr), static_cast<const AABBTreeMeshProvider*>(&nothing)}) {
        AABBTree tree;
        // Fills the tree first, so the checks below show that a refused build discards the earlier
        // nodes and indices.
        ASSERT_TRUE(tree.Build(&mesh));
        EXPECT_FALSE(tree.Build(refused));
        EXPECT_EQ(tree.getNodesCount(), 0u);
        EXPECT_EQ(tree.getIndices(), nullptr);
        EXPECT_EQ(tree.getPrimitivesSize(), 0u);
        // With no children left, the root reads as a leaf although it holds no primitives; code
        // that takes a leaf's first primitive must check the size first.
        EXPECT_TRUE(tree.isLeafNode());
        // An empty tree has depth 0, which tells it apart from a lone root with depth 1.
        EXPECT_EQ(tree.Walk(nullptr, nullptr), 0u);
    }
}

/*
 * Checks the triangle mesh geometry and its element by asking the same questions of a mesh and of
 * a plain loop over its triangles. Meshes come from copied arrays, from a stored form and from
 * external buffers that are read in place, and the answers must not depend on which. Loading
 * checks the data and then builds a bounding-box tree that the queries walk. Data that cannot be
 * used is reported and leaves that tree empty, after which queries must find nothing. The
 * remaining tests cover storing, copying, material and extra data, and the limits on counts.
 */
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"

#include "kvr_gridmesh.h"
#include "kvr_linesegment.h"
#include "kvr_meshtestsupport.h"
#include "kvr_testsupport.h"
#include "platform/kvr_platform.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace kvr;

namespace {

class TriangleMesh : public test::ScratchTest { };

// Puts corner k of triangle t at element 3 * t + k, the order in which the loaders read indices.
std::vector<int> flatIndices(const test::GridMesh& grid)
{
    std::vector<int> indices;
    for (const auto& t : grid.triangles)
        indices.insert(indices.end(), t.begin(), t.end());
    return indices;
}

// 32 × 32 cells, two triangles each: 2,048 triangles.
constexpr int kCells = 32;

// The same grid as internal data, after a save and a load, and on external buffers (four-float
// vertices, 16-bit indices six bytes apart).
struct Variants {
    // The order matters: the internal mesh has to be loaded before it can be saved for the second
    // one, and both buffers have to be full before the external mesh is given their addresses.
    // Growing either vector later could move its storage from under that mesh.
    explicit Variants(const Vector& at)
        : grid(kCells, at)
    {
        const std::vector<int> indices = flatIndices(grid);
        internal.loadGeometry(
            grid.vertices.data(), unsigned(grid.vertices.size()), indices.data(), unsigned(grid.triangles.size()));
        std::vector<Item*> table;
        EXPECT_TRUE(test::load(loaded, test::save(internal, table), table));
        for (const Point& p : grid.vertices)
            vertices.insert(vertices.end(), {p.getX(), p.getY(), p.getZ(), 0.0f});
        // Narrowing to 16 bits loses nothing here: 33 × 33 grid points give indices up to 1088.
        shortIndices.assign(indices.begin(), indices.end());
        external.loadExternalGeometry(vertices.data(), unsigned(grid.vertices.size()), 4 * sizeof(float),
            shortIndices.data(), unsigned(shortIndices.size()), 3 * sizeof(unsigned short),
            RBTriangleMeshGeometry::kVertexFloat, RBTriangleMeshGeometry::kIndexUnsignedShort, nullptr, nullptr,
            nullptr, RBTriangleMeshGeometry::kExtraInt);
    }
    std::vector<RBTriangleMeshGeometry*> all() { return {&internal, &loaded, &external}; }

    test::GridMesh grid;
    std::vector<float> vertices;
    std::vector<unsigned short> shortIndices;
    // Declared after the buffers, so the meshes are destroyed before the storage that the external
    // one points into.
    RBTriangleMeshGeometry internal, loaded, external;
};

// The leaves below a node of the query tree.
void leavesBelow(const AABBOptimizedTree& tree, unsigned int node, std::vector<unsigned int>& leaves)
{
    // The low bit of a child word marks a leaf, and the other fifteen bits number a triangle or a
    // node. A word of 7 is the leaf of triangle 3, while 6 leads on to node 3.
    for (unsigned short word : {tree.getNodes()[node].m_left, tree.getNodes()[node].m_right}) {
        if (word & 1u)
            leaves.push_back(word >> 1);
        else
            leavesBelow(tree, word >> 1, leaves);
    }
}

// Brute force over every triangle of the grid: the nearest crossing, or -1.
int nearestCrossing(const test::GridMesh& grid, const Point& p0, const Point& p1, float* fraction)
{
    // On a miss this stays -1 and the fraction stays kFloatMax. The strict comparison below keeps
    // the lower index when two triangles are crossed at the same fraction.
    int best = -1;
    *fraction = kFloatMax;
    for (unsigned int t = 0; t < grid.triangles.size(); ++t) {
        float f = 0;
        if (grid.triangle(t).intersects(LineSegment(p0, p1), &f) && f < *fraction) {
            *fraction = f;
            best = int(t);
        }
    }
    return best;
}

} // namespace

TEST_F(TriangleMesh, TreeAndQueriesAgreeWithBruteForceNearAndFarFromTheOrigin)
{
    // The fixed seed makes a failing ray or query number come up again on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-kCells - 4.0f, kCells + 4.0f), height(-4, 4), unit(0, 1);
    // Near 1000, neighbouring floats are about 0.00006 apart, so the second placement shows
    // whether boxes and crossings survive coarser coordinates.
    for (const Vector& at : {Vector(0, 0, 0), Vector(1000, 100, 1000)}) {
        Variants variants(at);
        const test::GridMesh& grid = variants.grid;
        for (RBTriangleMeshGeometry* mesh : variants.all()) {
            SCOPED_TRACE(mesh == &variants.internal ? "internal" : mesh == &variants.loaded ? "loaded" : "external");
            ASSERT_EQ(mesh->getTriangleCount(), 2048u);
            const AABBOptimizedTree& tree = mesh->getTree();
            // Each inner node has two children and each leaf holds one triangle, so 2,048 leaves
            // need 2,047 nodes. Leaves take no node of their own, being coded in their parent's
            // child words.
            ASSERT_EQ(tree.getNodesCount(), 2047u);
            for (unsigned int node = 0; node < tree.getNodesCount(); ++node) {
                // The stored boxes are quantized, so each must still enclose the triangles below
                // it once expanded. A box rounded inwards would make a query skip a subtree that
                // holds a hit.
                const AABB box = tree.dequantizeAABB(&tree.getNodes()[node]);
                std::vector<unsigned int> leaves;
                leavesBelow(tree, node, leaves);
                for (unsigned int t : leaves) {
                    for (unsigned int k = 0; k < 3; ++k)
                        ASSERT_TRUE(box.contains(grid.triangle(t).getVertex(k)))
                            << "node " << node << " triangle " << t;
                }
            }

            for (int ray = 0; ray < 200; ++ray) {
                // Starts lie at heights from -1 to 7 and ends from -7 to 1, relative to the grid's
                // placement.
                const Point p0 = Point(across(random), height(random) + 3, across(random)) + at;
                const Point p1 = Point(across(random), height(random) - 3, across(random)) + at;
                float expected = 0, fraction = 0;
                const int oracle = nearestCrossing(grid, p0, p1, &expected);
                int index = -1;
                const bool hit = mesh->getLineIntersection(p0, p1, &fraction, nullptr, nullptr, &index, nullptr);
                // The triangle index is not compared, because a segment through a shared edge
                // crosses two triangles at the same fraction.
                ASSERT_EQ(hit, oracle >= 0) << "ray " << ray;
                if (hit) {
                    EXPECT_NEAR(fraction, expected, 1e-5f) << "ray " << ray;
                }
                {
                    // The same within a step, where denormals are flushed and rounding is toward zero.
                    platform::StepFloatingPointMode stepMode;
                    float inStep = 0;
                    // The expected fraction was worked out before the mode changed, so this sets
                    // step arithmetic against ordinary arithmetic.
                    ASSERT_EQ(mesh->getLineIntersection(p0, p1, &inStep, nullptr, nullptr, nullptr, nullptr), hit)
                        << "ray " << ray;
                    if (hit) {
                        EXPECT_NEAR(inStep, expected, 1e-5f) << "ray " << ray;
                    }
                }
                Array<float> all;
                mesh->getLineIntersections(p0, p1, &all, nullptr, nullptr, nullptr, nullptr);
                unsigned int crossings = 0;
                for (unsigned int t = 0; t < grid.triangles.size(); ++t) {
                    float f;
                    crossings += grid.triangle(t).intersects(LineSegment(p0, p1), &f) ? 1 : 0;
                }
                // The full list must have one entry for each triangle crossed, including both
                // neighbours where the segment runs through their shared edge.
                EXPECT_EQ(all.getSize(), crossings) << "ray " << ray;
            }

            for (int query = 0; query < 100; ++query) {
                const Point centre = Point(across(random), height(random), across(random)) + at;
                const AABB box(centre, Vector(3 * unit(random), 3 * unit(random), 3 * unit(random)));
                Array<RBTriangle> found;
                mesh->collectTriangles(box, &found, nullptr, nullptr);
                std::set<int> collected;
                // Inserting into the set fails for an index already there, so a triangle reported
                // twice is caught here.
                for (unsigned int i = 0; i < found.getSize(); ++i)
                    EXPECT_TRUE(collected.insert(found[i].getTriangleIndex()).second);
                for (unsigned int t = 0; t < grid.triangles.size(); ++t) {
                    AABB tight;
                    const unsigned int one[1] = {t};
                    grid.getAABB(one, 1, tight);
                    // The check goes one way only: a triangle whose own tight box meets the query
                    // box must be collected, but extra ones are allowed. Callers have to expect
                    // triangles that do not touch their box.
                    if (tight.intersects(box)) {
                        EXPECT_TRUE(collected.count(int(t))) << "query " << query << " misses " << t;
                    }
                }

                float oracle = kFloatMax;
                for (unsigned int t = 0; t < grid.triangles.size(); ++t)
                    oracle
                        = std::fmin(oracle, std::sqrt(grid.triangle(t).getSquaredDistanceTo(centre, nullptr, nullptr)));
                Point closest;
                // A limit of kFloatMax leaves the search unbounded, so some triangle is always
                // found in this mesh.
                const float distance = mesh->getPointDistance(centre, &closest, nullptr, kFloatMax, nullptr, nullptr);
                EXPECT_NEAR(distance, oracle, 1e-3f) << "query " << query;
                // Ties the returned point to the returned distance: it must itself lie as far from
                // the centre as the brute-force minimum.
                EXPECT_NEAR(centre.getDistanceTo(closest), oracle, 1e-3f);
            }
        }
    }
}

TEST_F(TriangleMesh, ExternalFormatsReadAsTheyAreLaidOut)
{
    // Quantized x of 32767 and -32767 with scale 2 and offset 1 read as 3 and -1.
    const short quantized[] = {32767, 0, 0, -32767, 0, 0, 0, 32767, 0, 0, 0, 32767};
    // The offset applies to x alone. The third vertex, stored as (0, 32767, 0), therefore reads as
    // x = 0 * 2 + 1 = 1 and y = 1 * 2 + 0 = 2.
    float offset[3] = {1, 0, 0}, scale[3] = {2, 2, 2};
    const int indices[] = {0, 1, 2, 0, 2, 3};
    RBTriangleMeshGeometry mesh;
    mesh.loadExternalGeometry(const_cast<short*>(quantized), 4, 3 * sizeof(short), const_cast<int*>(indices), 6,
        3 * sizeof(int), RBTriangleMeshGeometry::kVertexQuantized, RBTriangleMeshGeometry::kIndexInt, offset, scale,
        nullptr, RBTriangleMeshGeometry::kExtraInt);
    EXPECT_EQ(mesh.getVertex(0), Point(3, 0, 0));
    EXPECT_EQ(mesh.getVertex(1), Point(-1, 0, 0));
    EXPECT_EQ(mesh.getVertex(2), Point(1, 2, 0));
    EXPECT_EQ(mesh.getTriangleCount(), 2u);

    // An index stride of one element reads a strip: as many triangles as elements, the last two
    // beyond the buffer's end and left out.
    const Point points[]
        = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 0, 1), Point(1, 0, 1), Point(2, 0, 0), Point(2, 0, 1)};
    const unsigned int strip[] = {0, 1, 2, 3, 4, 5};
    // With a stride of 4 bytes triangle t takes elements t, t + 1 and t + 2. Of six elements,
    // triangles 0 to 3 are whole, and triangle 4 would need element 6.
    mesh.loadExternalGeometry(const_cast<Point*>(points), 6, sizeof(Point), const_cast<unsigned int*>(strip), 6, 4,
        RBTriangleMeshGeometry::kVertexFloat, RBTriangleMeshGeometry::kIndexUnsignedInt, nullptr, nullptr, nullptr,
        RBTriangleMeshGeometry::kExtraInt);
    EXPECT_EQ(mesh.getTriangleCount(), 6u);
    // Starting from 9 shows that the zeros for triangle 4 were written by the call.
    unsigned int i0 = 9, i1 = 9, i2 = 9;
    mesh.getIndices(4, i0, i1, i2);
    EXPECT_EQ(i0 + i1 + i2, 0u);
    mesh.getIndices(3, i0, i1, i2);
    EXPECT_EQ(i2, 5u);
    // The tree leaves out the two incomplete triangles although the count above includes them:
    // four leaves need three nodes.
    EXPECT_EQ(mesh.getTree().getNodesCount(), 3u); // four strip triangles

    // 16-bit elements six bytes apart: two triangles, and signed ones are sign-extended.
    const short shorts[] = {0, 1, 2, 1, 3, 2};
    mesh.loadExternalGeometry(const_cast<Point*>(points), 6, sizeof(Point), const_cast<short*>(shorts), 6, 6,
        RBTriangleMeshGeometry::kVertexFloat, RBTriangleMeshGeometry::kIndexShort, nullptr, nullptr, nullptr,
        RBTriangleMeshGeometry::kExtraInt);
    EXPECT_EQ(mesh.getTriangleCount(), 2u);

    test::ExpectedErrors expected("Unexpected index type");
    mesh.loadExternalGeometry(const_cast<Point*>(points), 6, sizeof(Point), const_cast<short*>(shorts), 6, 6,
        RBTriangleMeshGeometry::kVertexFloat, RBTriangleMeshGeometry::IndexDataType(5), nullptr, nullptr, nullptr,
        RBTriangleMeshGeometry::kExtraInt);
    // The load before this one left two triangles, so a count of zero shows that a refused load
    // also drops the earlier contents.
    EXPECT_EQ(mesh.getTriangleCount(), 0u);
}

TEST_F(TriangleMesh, NearestHitOfStackedTrianglesWithItsMaterialAndExtraData)
{
    // Two floors, at y = 0 (triangles 0, 1) and y = 1 (2, 3).
    std::vector<Point> points;
    std::vector<int> indices;
    for (float y : {0.0f, 1.0f}) {
        // Taken before the points are added, so the upper floor's indices start at 4 and not at 0.
        const int base = int(points.size());
        points.insert(points.end(), {Point(-1, y, -1), Point(-1, y, 1), Point(1, y, -1), Point(1, y, 1)});
        indices.insert(indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
    }
    RBTriangleMeshGeometry mesh(points.data(), 8, indices.data(), 4);
    RBMaterial ice, rock, mud;
    Array<RBMaterial*> table;
    for (RBMaterial* m : {&ice, &rock, &mud})
        table.add(m);
    mesh.setMaterialTable(table);
    // Each byte is a position in the material table, one byte per triangle. Triangle 0 gets ice, 1
    // rock and 2 mud, and triangle 3 asks for entry 7 of a table of three.
    const unsigned char bytes[] = {0, 1, 2, 7};
    mesh.setTriangleMaterialList(bytes);
    const int extra[] = {10, 11, 12, 13};
    mesh.setExtraDataArray(const_cast<int*>(extra), RBTriangleMeshGeometry::kExtraInt);

    float fraction = 0;
    int index = -1, word = 0;
    Direction normal;
    // The segment drops 4 units from y = 3 and meets the upper floor after 2 of them, at 0.5, and
    // the lower one at 0.75. The nearer hit must win, and the extra word must be that of triangle
    // 2.
    ASSERT_TRUE(mesh.getLineIntersection(
        Point(-0.5f, 3, -0.5f), Point(-0.5f, -1, -0.5f), &fraction, &normal, nullptr, &index, &word));
    EXPECT_NEAR(fraction, 0.5f, 1e-6f);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(word, 12);
    // The absolute value accepts a normal facing either way.
    EXPECT_NEAR(std::fabs(normal.getY()), 1, 1e-6f);
    // A drift along x far below any box's size, and one that is not that small, still hit.
    for (float drift : {1e-30f, 1e-6f}) {
        EXPECT_TRUE(mesh.getLineIntersection(
            Point(-0.5f, 3, -0.5f), Point(-0.5f + drift, -1, -0.5f), &fraction, nullptr, nullptr, &index, nullptr));
        EXPECT_EQ(index, 2) << drift;
    }

    Array<RBTriangle> found;
    // The whole upper floor, perhaps with triangles of the lower one.
    mesh.collectTriangles(AABB(Point(0, 1, 0), Vector(0.1f, 0.1f, 0.1f)), &found, nullptr, nullptr);
    std::set<int> upper;
    for (unsigned int i = 0; i < found.getSize(); ++i) {
        if (found[i].getTriangleIndex() >= 2)
            upper.insert(found[i].getTriangleIndex());
    }
    EXPECT_EQ(upper.size(), 2u);
    for (unsigned int i = 0; i < found.getSize(); ++i) {
        const int t = found[i].getTriangleIndex();
        // Byte 2 names the third material; byte 7 lies beyond the table.
        const RBMaterial* named[] = {&ice, &rock, &mud, nullptr};
        EXPECT_EQ(found[i].getMaterial(), named[t]) << t;
        EXPECT_EQ(found[i].getExtraData(), extra[t]);
    }

    // Nothing within the limit: nothing written.
    Point closest(7, 7, 7);
    // The upper floor is 4 away, so a limit of 3.5 finds nothing and one of 4.5 finds it. The
    // point set to (7, 7, 7) shows whether the failed search wrote to it.
    EXPECT_EQ(mesh.getPointDistance(Point(0, 5, 0), &closest, nullptr, 3.5f, &index, nullptr), kFloatMax);
    EXPECT_EQ(closest, Point(7, 7, 7));
    EXPECT_NEAR(mesh.getPointDistance(Point(0, 5, 0), &closest, nullptr, 4.5f, &index, nullptr), 4, 1e-6f);

    // Scaling rebuilds the tree over the moved vertices.
    mesh.scale(2);
    // The upper floor has moved from y = 1 to y = 2, which leaves 3 of the former 4. A tree still
    // built for the old vertices would give a wrong distance.
    EXPECT_NEAR(mesh.getPointDistance(Point(0, 5, 0), nullptr, nullptr, kFloatMax, nullptr, nullptr), 3, 1e-6f);
    // The farthest corner is now (±2, 2, ±2), and 4 + 4 + 4 = 12 under the root.
    EXPECT_NEAR(mesh.getBoundingRadius(), std::sqrt(12.0f), 1e-5f);
}

TEST_F(TriangleMesh, UnusableDataIsReportedAndLeavesTheMeshEmpty)
{
    test::GridMesh grid(4, Vector());
    std::vector<int> indices = flatIndices(grid);
    RBTriangleMeshGeometry mesh(
        grid.vertices.data(), unsigned(grid.vertices.size()), indices.data(), unsigned(grid.triangles.size()));
    // The mesh starts out usable, so the emptiness found below comes from the failed load.
    ASSERT_FALSE(mesh.getTree().isEmpty());

    // Runs the queries on a mesh without a tree: lines miss, boxes collect nothing, the closest
    // point falls back to the origin and a material is null. The triangle count is left to the
    // callers, because a mesh of one triangle keeps its count.
    const auto expectEmpty = [&mesh](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(mesh.getTree().isEmpty());
        float fraction = 0;
        EXPECT_FALSE(
            mesh.getLineIntersection(Point(0, 5, 0), Point(0, -5, 0), &fraction, nullptr, nullptr, nullptr, nullptr));
        Array<float> all;
        EXPECT_FALSE(
            mesh.getLineIntersections(Point(0, 5, 0), Point(0, -5, 0), &all, nullptr, nullptr, nullptr, nullptr));
        Array<RBTriangle> found;
        mesh.collectTriangles(AABB(Vector(100, 100, 100)), &found, nullptr, nullptr);
        mesh.collectTriangles(OBB(Matrix(true), Point(), Vector(100, 100, 100)), &found, nullptr);
        EXPECT_EQ(found.getSize(), 0u);
        EXPECT_EQ(mesh.getClosestPoint(Point(1, 2, 3), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), Point());
        EXPECT_EQ(mesh.getTriangleMaterial(0), nullptr);
    };

    // The version has to rise even when a load fails, so that anything keyed to the old version
    // can tell that the triangles changed.
    const unsigned int version = mesh.getVersion();
    // The grid has 5 × 5 = 25 vertices, numbered 0 to 24, so 25 is the first index out of range.
    indices[5] = int(grid.vertices.size());
    {
        test::ExpectedErrors expected("names vertex 25 of only 25");
        mesh.loadGeometry(
            grid.vertices.data(), unsigned(grid.vertices.size()), indices.data(), unsigned(grid.triangles.size()));
    }
    expectEmpty("an index beyond the vertices");
    EXPECT_EQ(mesh.getTriangleCount(), 0u);
    EXPECT_GT(mesh.getVersion(), version);

    indices[5] = -1;
    {
        test::ExpectedErrors expected("names vertex");
        mesh.loadGeometry(
            grid.vertices.data(), unsigned(grid.vertices.size()), indices.data(), unsigned(grid.triangles.size()));
    }
    expectEmpty("a negative index");

    {
        test::ExpectedErrors expected("names vertex 0 of only 0");
        mesh.loadGeometry(static_cast<const Point*>(nullptr), 0, indices.data(), 2);
    }
    expectEmpty("faces without vertices");

    {
        test::ExpectedErrors expected("missing");
        mesh.loadGeometry(grid.vertices.data(), unsigned(grid.vertices.size()), nullptr, 2);
    }
    expectEmpty("no index array");

    {
        // More triangles than the tree can number: their indices would wrap.
        test::ExpectedErrors expected("maximum of 32767 triangles");
        // The array holds 96 indices, far fewer than 40,000 triangles need, so the count has to be
        // refused before the indices are read. The limit follows from the fifteen bits a child
        // word leaves for a triangle number.
        mesh.loadGeometry(grid.vertices.data(), unsigned(grid.vertices.size()), indices.data(), 40000);
    }
    expectEmpty("too many triangles");
    EXPECT_EQ(mesh.getTriangleCount(), 0u);

    {
        test::ExpectedErrors expected("at least two triangles");
        const int one[] = {0, 1, 2};
        // A tree node needs two children, so a single triangle cannot fill even the root.
        mesh.loadGeometry(grid.vertices.data(), 3, one, 1);
    }
    // The one triangle is kept, but no tree is built for it.
    expectEmpty("one triangle");
    EXPECT_EQ(mesh.getTriangleCount(), 1u);
}

TEST_F(TriangleMesh, MoreThan32767VerticesAreReportedAndStillWork)
{
    // A strip of 32,768 vertices along x; the last two triangles lie beyond index 32767.
    std::vector<Point> points;
    // Step i adds vertices 2i at (i, 0, 0) and 2i + 1 at (i, 0, 1).
    for (int i = 0; i < 16384; ++i)
        points.insert(points.end(), {Point(float(i), 0, 0), Point(float(i), 0, 1)});
    std::vector<int> indices;
    // The last pass has i = 32764 and uses vertices up to 32767. That makes 16,383 passes and
    // 32,766 triangles, just inside the triangle limit, so the vertex count is the one limit
    // exceeded.
    for (int i = 0; i + 3 < 32768; i += 2)
        indices.insert(indices.end(), {i, i + 1, i + 2, i + 2, i + 1, i + 3});
    RBTriangleMeshGeometry mesh;
    {
        test::ExpectedErrors expected("maximum of 32767 vertices");
        mesh.loadGeometry(points.data(), unsigned(points.size()), indices.data(), unsigned(indices.size() / 3));
    }
    int index = -1;
    float fraction = 0;
    // Unlike too many triangles, too many vertices leave the mesh usable. At x = 16382.8 and z =
    // 0.9 the segment goes through the last triangle, whose corners are 32766, 32765 and 32767.
    ASSERT_TRUE(mesh.getLineIntersection(
        Point(16382.8f, 1, 0.9f), Point(16382.8f, -1, 0.9f), &fraction, nullptr, nullptr, &index, nullptr));
    unsigned int i0, i1, i2;
    mesh.getIndices(unsigned(index), i0, i1, i2);
    EXPECT_GE(std::max({i0, i1, i2}), 32766u);
}

TEST_F(TriangleMesh, StoredExternalFormHoldsNoAddressesAndReadsEmpty)
{
    Variants variants(Vector(0, 0, 0));
    std::vector<Item*> table;
    test::Bytes bytes = test::save(variants.external, table);
    // After the item's two bytes, the extent's six Reals, the flag and the two counts come the
    // two words where the buffers were: zeros.
    constexpr std::size_t kPlaceholders = 2 + 24 + 1 + 8;
    ASSERT_GT(bytes.size(), kPlaceholders + 8);
    // Confirms the offset before the zeros are looked for. The count 1089 is 4 * 256 + 65 and is
    // stored high byte first, so its last byte is 65.
    EXPECT_EQ(bytes[kPlaceholders - 5], (33 * 33) & 0xFF); // the vertex count's last byte
    for (std::size_t i = kPlaceholders; i < kPlaceholders + 8; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    RBTriangleMeshGeometry copy;
    // A marker after the mesh's bytes: reading it back intact shows that loading stopped exactly
    // at the end of the form.
    test::put32(bytes, 0xC0FFEEu);
    unsigned int trailer = 0;
    EXPECT_TRUE(test::load(copy, bytes, table, &trailer));
    EXPECT_EQ(trailer, 0xC0FFEEu); // the whole form was consumed
    // The load succeeds, but there are no buffers to build a tree from, so the mesh stays empty
    // until they are supplied.
    EXPECT_TRUE(copy.getTree().isEmpty());
    EXPECT_FALSE(copy.hasInternalData());
    float fraction;
    EXPECT_FALSE(
        copy.getLineIntersection(Point(0, 5, 0), Point(0, -5, 0), &fraction, nullptr, nullptr, nullptr, nullptr));
    // Supplying the buffers again restores it.
    copy.loadExternalGeometry(variants.vertices.data(), unsigned(variants.grid.vertices.size()), 4 * sizeof(float),
        variants.shortIndices.data(), unsigned(variants.shortIndices.size()), 6, RBTriangleMeshGeometry::kVertexFloat,
        RBTriangleMeshGeometry::kIndexUnsignedShort, nullptr, nullptr, nullptr, RBTriangleMeshGeometry::kExtraInt);
    EXPECT_TRUE(
        copy.getLineIntersection(Point(0, 5, 0), Point(0, -5, 0), &fraction, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(TriangleMesh, DamagedStoredFormLeavesTheMeshEmpty)
{
    test::GridMesh grid(2, Vector());
    std::vector<int> indices = flatIndices(grid);
    RBTriangleMeshGeometry mesh(grid.vertices.data(), unsigned(grid.vertices.size()), indices.data(), 8);
    RBMaterial material;
    Array<RBMaterial*> table;
    table.add(&material);
    mesh.setMaterialTable(table);
    std::vector<Item*> items;
    const test::Bytes good = test::save(mesh, items);

    RBTriangleMeshGeometry copy;
    ASSERT_TRUE(test::load(copy, good, items));
    // The form refers to materials through the item table, so the loaded mesh points to the same
    // material object.
    EXPECT_EQ(copy.getMaterialTable()[0], &material);
    EXPECT_EQ(copy.getTriangleCount(), 8u);

    // A material reference that names a mesh instead.
    std::vector<Item*> wrongClass = {&mesh};
    // The bytes are good and the copy was full a moment ago. The wrong class alone has to fail the
    // load, and the failure has to clear the old tree.
    EXPECT_FALSE(test::load(copy, good, wrongClass));
    EXPECT_TRUE(copy.getTree().isEmpty());

    // Cut short anywhere, the form reads as a failure and an empty mesh.
    for (std::size_t length : {std::size_t(10), good.size() / 2, good.size() - 1}) {
        // The lengths cut the form near its start, halfway through, and one byte before its end.
        const test::Bytes cut(good.begin(), good.begin() + long(length));
        test::ExpectedErrors tolerated(std::vector<std::string> {});
        EXPECT_FALSE(test::load(copy, cut, items)) << length;
        EXPECT_TRUE(copy.getTree().isEmpty()) << length;
    }
}

TEST_F(TriangleMesh, CopiesOwnTheirData)
{
    test::GridMesh grid(4, Vector());
    const std::vector<int> indices = flatIndices(grid);
    // Held by pointer so that it can be destroyed before the copies are queried. A copy that
    // shared its arrays or tree would then be reading freed memory.
    auto original = std::make_unique<RBTriangleMeshGeometry>(
        grid.vertices.data(), unsigned(grid.vertices.size()), indices.data(), unsigned(grid.triangles.size()));
    RBTriangleMeshGeometry copy(*original);
    RBTriangleMeshGeometry assigned;
    // Assignment is tried apart from copy construction, since the two may go different ways.
    assigned = *original;
    original.reset();
    for (RBTriangleMeshGeometry* mesh : {&copy, &assigned}) {
        float fraction = 0;
        EXPECT_TRUE(mesh->getLineIntersection(
            Point(0.5f, 5, 0.5f), Point(0.5f, -5, 0.5f), &fraction, nullptr, nullptr, nullptr, nullptr));
    }
}

TEST_F(TriangleMesh, ElementBoundsAreTheFittedBoxAtTheFrame)
{
    const Point points[] = {Point(0, 0, 0), Point(2, 0, 0), Point(0, 0, 4), Point(2, 0, 4)};
    const int indices[] = {0, 1, 2, 2, 1, 3};
    RBTriangleMeshGeometry mesh(points, 4, indices, 2);
    RBTriangleMeshElement element(&mesh, nullptr);
    AABB bounds;
    // The points span 0 to 2 in x and 0 to 4 in z, so the box has its centre at (1, 0, 2) and half
    // sizes of 1 and 2. The frame then shifts x from 1 to 11.
    element.computeBounds(bounds, Frame(Point(10, 0, 0)));
    EXPECT_NEAR(bounds.getOrigin().getX(), 11, 1e-4f);
    EXPECT_NEAR(bounds.getOrigin().getZ(), 2, 1e-4f);
    EXPECT_NEAR(bounds.getExtent().getX(), 1, 1e-4f);
    EXPECT_NEAR(bounds.getExtent().getZ(), 2, 1e-4f);
    EXPECT_EQ(element.getElementId(), 5u);
}

TEST_F(TriangleMesh, StoredElementRefusesAGeometryOfAnotherShape)
{
    const Point points[] = {Point(0, 0, 0), Point(2, 0, 0), Point(0, 0, 4), Point(2, 0, 4)};
    const int indices[] = {0, 1, 2, 2, 1, 3};
    RBTriangleMeshGeometry mesh(points, 4, indices, 2);
    RBTriangleMeshElement element(&mesh, nullptr);
    std::vector<Item*> table;
    const test::Bytes bytes = test::save(element, table);
    // The element stores its geometry as a reference, so the mesh is the one table entry, and
    // loading needs that table to find it again.
    ASSERT_EQ(table.size(), 1u);

    RBTriangleMeshElement copy;
    EXPECT_TRUE(test::load(copy, bytes, table));
    EXPECT_EQ(copy.getGeometry(), &mesh);

    // The same reference naming a height field.
    const float heights[] = {0, 0, 0, 0};
    RBHeightFieldGeometry field(heights, 2, 2, 1, 1);
    RBTriangleMeshElement refused;
    // The table entry exists but is no triangle mesh. The load must fail and leave the geometry
    // null, not keep a pointer of the wrong type.
    EXPECT_FALSE(test::load(refused, bytes, {&field}));
    EXPECT_EQ(refused.getGeometry(), nullptr);
    AABB bounds;
    // Bounds may be asked of an element without geometry, and come out with zero size.
    refused.computeBounds(bounds, Frame());
    EXPECT_EQ(bounds.getExtent(), Vector());
}

TEST_F(TriangleMesh, SwappedExternalBuffersAreCheckedToo)
{
    Variants variants(Vector(0, 0, 0));
    RBTriangleMeshGeometry& mesh = variants.external;
    std::vector<float> moved = variants.vertices;
    std::vector<unsigned short> indices = variants.shortIndices;
    // Passes two addresses and nothing else, so the new buffers must keep the counts, strides and
    // element types given when the mesh was loaded.
    mesh.setExternalGeometry(moved.data(), indices.data());
    // If the mesh still read these, its triangles would have shrunk to a point and the line below
    // would miss.
    variants.vertices.assign(variants.vertices.size(), 0.0f); // the old buffer is no longer read
    float fraction = 0;
    EXPECT_TRUE(mesh.getLineIntersection(
        Point(0.5f, 5, 0.5f), Point(0.5f, -5, 0.5f), &fraction, nullptr, nullptr, nullptr, nullptr));

    // Element 7 is the second corner of triangle 2, and 5000 is far beyond the 1,089 vertices. The
    // indices are checked when the buffers are handed over, so the same addresses are passed again
    // after the change.
    indices[7] = 5000;
    {
        test::ExpectedErrors expected("names vertex 5000");
        mesh.setExternalGeometry(moved.data(), indices.data());
    }
    EXPECT_TRUE(mesh.getTree().isEmpty());
    EXPECT_FALSE(mesh.getLineIntersection(
        Point(0.5f, 5, 0.5f), Point(0.5f, -5, 0.5f), &fraction, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(TriangleMesh, FloatAndDoubleCoordinatesGiveTheMeshOfThePointsTheyHold)
{
    // A unit square at height 2 as two triangles.
    const Point points[] = {Point(0, 2, 0), Point(1, 2, 0), Point(1, 2, 1), Point(0, 2, 1)};
    const float floats[] = {0, 2, 0, 1, 2, 0, 1, 2, 1, 0, 2, 1};
    const double doubles[] = {0, 2, 0, 1, 2, 0, 1, 2, 1, 0, 2, 1};
    const int indices[] = {0, 1, 2, 0, 2, 3};
    // The same square goes through each constructor and loader overload, in values that both float
    // and double hold exactly, so the vertices can be compared for equality.
    RBTriangleMeshGeometry fromFloats(floats, 4, indices, 2);
    RBTriangleMeshGeometry fromDoubles(doubles, 4, indices, 2);
    RBTriangleMeshGeometry loadedFloats;
    loadedFloats.loadGeometry(floats, 4, indices, 2);
    RBTriangleMeshGeometry loadedDoubles;
    loadedDoubles.loadGeometry(doubles, 4, indices, 2);
    // Double vertices of an external buffer, each padded to four coordinates.
    const double padded[] = {0, 2, 0, 9, 1, 2, 0, 9, 1, 2, 1, 9, 0, 2, 1, 9};
    RBTriangleMeshGeometry external;
    // The stride steps over the fourth coordinate; were it ignored, the 9s would turn up as vertex
    // coordinates.
    external.loadExternalGeometry(const_cast<double*>(padded), 4, 4 * sizeof(double), const_cast<int*>(indices), 6,
        3 * sizeof(int), RBTriangleMeshGeometry::kVertexDouble, RBTriangleMeshGeometry::kIndexInt, nullptr, nullptr,
        nullptr, RBTriangleMeshGeometry::kExtraInt);
    for (RBTriangleMeshGeometry* mesh : {&fromFloats, &fromDoubles, &loadedFloats, &loadedDoubles, &external}) {
        ASSERT_EQ(mesh->getTriangleCount(), 2u);
        for (unsigned int i = 0; i < 4; ++i)
            EXPECT_EQ(mesh->getVertex(i), points[i]);
        float fraction = -1;
        EXPECT_TRUE(mesh->getLineIntersection(
            Point(0.25f, 3, 0.75f), Point(0.25f, 0, 0.75f), &fraction, nullptr, nullptr, nullptr, nullptr));
        // Falling from y = 3 to y = 0, the segment meets height 2 after a third of its length.
        EXPECT_NEAR(fraction, 1.0f / 3, 1e-6f);
    }

    // Vertex 4 and triangle 2 are the first ones past the end. Each is reported, and the caller
    // gets the origin or zero indices instead of memory beyond the arrays.
    test::ExpectedErrors expected({"Vertex index out of bounds", "Invalid triangle index"});
    EXPECT_EQ(fromFloats.getVertex(4), Point());
    unsigned int i0 = 9, i1 = 9, i2 = 9;
    fromFloats.getIndices(2, i0, i1, i2);
    EXPECT_EQ(i0 + i1 + i2, 0u);
}

TEST_F(TriangleMesh, AnOrientedBoxCollectsEveryTriangleItMayTouchAndNoneFarAway)
{
    Variants variants(Vector(0, 0, 0));
    const float turn = 0.7f;
    const Matrix yaw(
        Vector(std::cos(turn), 0, -std::sin(turn)), Vector(0, 1, 0), Vector(std::sin(turn), 0, std::cos(turn)));
    const Point centre(3, 0, -5);
    const OBB box(yaw, centre, Vector(4, 3, 1));
    Array<RBTriangle> collected;
    variants.internal.collectTriangles(box, &collected, nullptr);
    std::set<int> found;
    for (const RBTriangle& triangle : collected)
        found.insert(triangle.getTriangleIndex());
    EXPECT_EQ(found.size(), collected.getSize()) << "a triangle collected twice";
    // The box's corners lie about 5.1 from its centre, and the allowance raises this to about 8.9.
    // Some slack is needed because collecting may take in triangles that do not quite touch the
    // box.
    const float reach = Vector(4, 3, 1).getLength() + 2 * std::sqrt(2.0f) + 1;
    int touching = 0;
    for (unsigned int t = 0; t < variants.grid.triangles.size(); ++t) {
        const Triangle corners = variants.grid.triangle(t);
        float low[3], high[3];
        for (int c = 0; c < 3; ++c) {
            low[c] = std::fmin(
                std::fmin(corners.getVertex(0).get(c), corners.getVertex(1).get(c)), corners.getVertex(2).get(c));
            high[c] = std::fmax(
                std::fmax(corners.getVertex(0).get(c), corners.getVertex(1).get(c)), corners.getVertex(2).get(c));
        }
        // The box takes a centre and half sizes, hence the halved sum and the scale of 0.5.
        const AABB bounds(Point((low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2),
            Vector(high[0] - low[0], high[1] - low[1], high[2] - low[2]).scale(0.5f));
        // As with upright boxes, missing a triangle whose bounds meet the box is an error, while
        // an extra one only has to lie within reach.
        if (box.intersects(bounds)) {
            ++touching;
            EXPECT_TRUE(found.count(int(t))) << t;
        }
        if (found.count(int(t))) {
            EXPECT_LT((corners.getVertex(0) - centre).getLength(), reach) << t;
        }
    }
    // Without this the loop could pass by never finding a triangle that touches the box.
    EXPECT_GT(touching, 0);

    Array<RBTriangle> none;
    variants.internal.collectTriangles(OBB(yaw, Point(100, 0, 0), Vector(1, 1, 1)), &none, nullptr);
    EXPECT_EQ(none.getSize(), 0u);
}

#include "rigidbody/kvr_rbheightfieldgeometry.h"

#include "kvr_meshtestsupport.h"
#include "kvr_remotedebug.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

using namespace kvr;

namespace {

class HeightField : public test::ScratchTest { };

// A field and the triangle mesh that has its samples as vertices and its cells' two triangles,
// (A, B, D) and (B, C, D), as faces: the independent oracle of the height-field queries.
struct FieldAndMesh {
    FieldAndMesh(int xResolution, int zResolution, float xSize, float zSize, const std::vector<float>& heights)
        : field(heights.data(), xResolution, zResolution, xSize, zSize)
    {
        std::vector<Point> points;
        for (int j = 0; j < zResolution; ++j) {
            for (int i = 0; i < xResolution; ++i) {
                points.push_back(Point(i * xSize / (xResolution - 1) - xSize / 2,
                    heights[unsigned(j * xResolution + i)], j * zSize / (zResolution - 1) - zSize / 2));
            }
        }
        std::vector<int> indices;
        const auto at = [xResolution](int i, int j) { return j * xResolution + i; };
        for (int j = 0; j + 1 < zResolution; ++j) {
            for (int i = 0; i + 1 < xResolution; ++i) {
                indices.insert(indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
                indices.insert(indices.end(), {at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
            }
        }
        mesh.loadGeometry(points.data(), unsigned(points.size()), indices.data(), unsigned(indices.size() / 3));
    }
    RBHeightFieldGeometry field;
    RBTriangleMeshGeometry mesh;
};

std::vector<float> rolling(int xResolution, int zResolution, unsigned int seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> height(-1, 1);
    std::vector<float> heights;
    for (int k = 0; k < xResolution * zResolution; ++k)
        heights.push_back(height(random));
    return heights;
}

// The nearest crossing of the field: the smallest listed fraction, or -1.
float nearestOf(const RBHeightFieldGeometry& field, const Point& p0, const Point& p1)
{
    Array<float> distances;
    if (!field.getLineIntersections(p0, p1, &distances, nullptr, nullptr, nullptr, nullptr))
        return -1;
    float nearest = kFloatMax;
    for (unsigned int i = 0; i < distances.getSize(); ++i)
        nearest = std::fmin(nearest, distances[i]);
    return nearest;
}

} // namespace

TEST_F(HeightField, HeightsAndNormalsInterpolateTheCellsTriangles)
{
    const float level[] = {1, 1, 1, 1};
    RBHeightFieldGeometry flat(level, 2, 2, 10, 10);
    EXPECT_FLOAT_EQ(flat.getHeightAtPoint(Point(0, 7, 0)), 1);
    EXPECT_FLOAT_EQ(flat.getHeightAtPoint(Point(5, 7, 5)), 1);
    EXPECT_FLOAT_EQ(flat.getNormalAtPoint(Point(1, 0, 1)).getY(), 1);

    // Samples in storage order (0,0), (1,0), (0,1), (1,1): hA = 0, hD = 1, hB = 0, hC = 1.
    const float ramp[] = {0, 1, 0, 1};
    RBHeightFieldGeometry sloped(ramp, 2, 2, 1, 1);
    EXPECT_FLOAT_EQ(sloped.getHeightAtPoint(Point(0, 0, -0.25f)), 0.5f);
    // Rising 1 per unit of x: the normal leans back against x.
    const Direction normal = sloped.getNormalAtPoint(Point(0.25f, 0, 0.25f));
    EXPECT_NEAR(normal.getX(), -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(normal.getY(), std::sqrt(0.5f), 1e-6f);
    // One cell width beyond an edge there is no height, and the normal is up.
    for (const Point& beyond : {Point(1.5f, 0, 0), Point(-1.5f, 0, 0), Point(0, 0, 1.5f), Point(0, 0, -1.5f)})
        EXPECT_EQ(sloped.getHeightAtPoint(beyond), float(RBHeightFieldGeometry::kNoHeight));
    EXPECT_EQ(sloped.getNormalAtPoint(Point(9, 0, 9)).getY(), 1);
}

TEST_F(HeightField, ClosestPointIsStraightAboveOrBelowInsideTheField)
{
    const float ramp[] = {0, 1, 0, 1};
    RBHeightFieldGeometry field(ramp, 2, 2, 2, 2);
    bool inside = false;
    Direction normal;
    Point closest = field.getClosestPoint(Point(0, -3, 0.5f), &inside, &normal, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(closest.getY(), 0.5f);
    EXPECT_EQ(closest.getX(), 0);
    EXPECT_TRUE(inside);
    // Beyond the x edge, below the border: on the border, and not inside.
    closest = field.getClosestPoint(Point(4, -3, 0), &inside, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(closest.getX(), 1, 1e-6f);
    EXPECT_NEAR(closest.getY(), 1, 1e-5f);
    EXPECT_FALSE(inside);
}

TEST_F(HeightField, TrianglesOfTheCellsUnderABoxWithinItsHeightBand)
{
    // 3 × 3 samples, heights 0 to 8 in storage order.
    std::vector<float> heights;
    for (int k = 0; k < 9; ++k)
        heights.push_back(float(k));
    RBHeightFieldGeometry field(heights.data(), 3, 3, 4, 4);
    Array<RBTriangle> found;
    field.collectTriangles(AABB(Point(0, 20, 0), Vector(10, 1, 10)), &found, nullptr, nullptr);
    EXPECT_EQ(found.getSize(), 0u);

    field.collectTriangles(AABB(Point(0, 4, 0), Vector(10, 10, 10)), &found, nullptr, nullptr);
    ASSERT_EQ(found.getSize(), 8u);
    const int expected[] = {0, 1, 2, 3, 6, 7, 8, 9}; // 2 (j 3 + i), lower first
    for (unsigned int k = 0; k < 8; ++k)
        EXPECT_EQ(found[k].getTriangleIndex(), expected[k]);
    // Cell (1, 1)'s lower triangle: A = sample (1, 1) at (0, 4, 0), B = (1, 2), D = (2, 1).
    EXPECT_EQ(found[6].getVertex(0), Point(0, 4, 0));
    EXPECT_EQ(found[6].getVertex(1), Point(0, 7, 2));
    EXPECT_EQ(found[6].getVertex(2), Point(2, 5, 0));
    EXPECT_GT(found[6].getNormal().getY(), 0);

    // A box beside the field, one far away and one that is not a number yield border cells,
    // and never reach an integer conversion out of range.
    for (const AABB& box : {AABB(Point(9, 4, 0), Vector(1, 10, 0.1f)), AABB(Point(1e30f, 4, -1e30f), Vector(1, 10, 1)),
             AABB(Point(std::nanf(""), 4, 0), Vector(1, 10, 1))}) {
        found.clear();
        field.collectTriangles(box, &found, nullptr, nullptr);
        EXPECT_GE(found.getSize(), 1u);
        EXPECT_LE(found.getSize(), 4u);
    }
}

TEST_F(HeightField, RaysAgreeWithTheEquivalentMesh)
{
    FieldAndMesh pair(9, 7, 16, 12, rolling(9, 7, 3));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(-10, 10), z(-8, 8), unit(0, 1);
    struct Ray {
        Point p0, p1;
    };
    std::vector<Ray> rays;
    for (int k = 0; k < 300; ++k)
        rays.push_back({Point(x(random), 2, z(random)), Point(x(random), -2, z(random))});
    // Along the cell diagonals (one cell is 2 by 2: du = -dv), reversed, vertical, and grazing
    // from below the surface up and out.
    const float cell = 2;
    for (int k = 0; k < 40; ++k) {
        const Point start(x(random), 2, z(random));
        const float run = 4 * unit(random) + 1;
        rays.push_back({start, start + Vector(run * cell, -4, -run * cell)});
        rays.push_back({start + Vector(-run * cell, -4, run * cell), start});
        rays.push_back({start, start + Vector(0, -4, 0)});
        rays.push_back({start + Vector(0, -4, 0), start + Vector(3, 0, 1)});
    }
    for (const Ray& ray : rays) {
        float meshFraction = -1;
        const bool meshHit
            = pair.mesh.getLineIntersection(ray.p0, ray.p1, &meshFraction, nullptr, nullptr, nullptr, nullptr);
        const float fieldFraction = nearestOf(pair.field, ray.p0, ray.p1);
        ASSERT_EQ(meshHit, fieldFraction >= 0)
            << ray.p0.getX() << " " << ray.p0.getZ() << " to " << ray.p1.getX() << " " << ray.p1.getZ();
        if (meshHit) {
            EXPECT_NEAR(fieldFraction, meshFraction, 2e-5f);
        }
    }
}

TEST_F(HeightField, DiagonalVerticalAndValleyCrossings)
{
    // Flat at 0 over 4 × 4 samples, grid coordinates = local x, z + 1.5.
    const std::vector<float> level(16, 0.0f);
    RBHeightFieldGeometry field(level.data(), 4, 4, 3, 3);
    Array<float> distances;
    Array<Direction> normals;
    Array<int> indices, extra;
    // Along a cell diagonal, from grid (0.5, 2.5) to (2.5, 0.5): through the ground halfway.
    ASSERT_TRUE(
        field.getLineIntersections(Point(-1, 5, 1), Point(1, -5, -1), &distances, &normals, nullptr, &indices, &extra));
    ASSERT_EQ(distances.getSize(), 1u);
    EXPECT_NEAR(distances[0], 0.5f, 1e-6f);
    EXPECT_NEAR(normals[0].getY(), 1, 1e-6f);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(extra[0], 0);

    // Vertical, at the interpolated fraction.
    distances.clear();
    ASSERT_TRUE(field.getLineIntersections(
        Point(0.2f, 1, 0.3f), Point(0.2f, -3, 0.3f), &distances, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(distances.getSize(), 1u);
    EXPECT_NEAR(distances[0], 0.25f, 1e-6f);

    // Down into a valley and up again: two crossings in order. Beside the field: none.
    const float valley[] = {1, -1, 1, 1, -1, 1, 1, -1, 1};
    RBHeightFieldGeometry trough(valley, 3, 3, 2, 2);
    distances.clear();
    ASSERT_TRUE(
        trough.getLineIntersections(Point(-1, 0, 0), Point(1, 0, 0), &distances, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(distances.getSize(), 2u);
    EXPECT_NEAR(distances[0], 0.25f, 1e-6f);
    EXPECT_NEAR(distances[1], 0.75f, 1e-6f);
    distances.clear();
    EXPECT_FALSE(
        trough.getLineIntersections(Point(5, 1, 0), Point(6, -1, 0), &distances, nullptr, nullptr, nullptr, nullptr));

    // The nearest of them through the base operation.
    float nearest = 0;
    EXPECT_TRUE(
        trough.getLineIntersection(Point(1, 0, 0), Point(-1, 0, 0), &nearest, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NEAR(nearest, 0.25f, 1e-6f);
}

TEST_F(HeightField, TheNearestCrossingIsTheFirstOfTheSmallestInTheListOfAll)
{
    // Rays over rolling hills cross the surface several times, or miss it beside the field; the
    // nearest crossing answered alone is the one, with its normal, that the list of all gives.
    const RBHeightFieldGeometry field(rolling(9, 7, 5).data(), 9, 7, 16, 12);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> x(-12, 12), z(-9, 9), y(-1.5f, 1.5f);
    int several = 0;
    for (int k = 0; k < 400; ++k) {
        const Point p0(x(random), y(random), z(random));
        const Point p1(x(random), y(random), z(random));
        Array<float> distances;
        Array<Direction> normals;
        const bool listed = field.getLineIntersections(p0, p1, &distances, &normals, nullptr, nullptr, nullptr);
        float fraction = -1;
        Direction normal;
        int triangle = -1;
        int extra = -1;
        const bool hit = field.getLineIntersection(p0, p1, &fraction, &normal, nullptr, &triangle, &extra);
        ASSERT_EQ(hit, listed);
        if (!hit) {
            // On false nothing is written.
            EXPECT_EQ(fraction, -1);
            EXPECT_EQ(triangle, -1);
            continue;
        }
        several += distances.getSize() > 1 ? 1 : 0;
        unsigned int first = 0;
        for (unsigned int i = 1; i < distances.getSize(); ++i)
            if (distances[i] < distances[first])
                first = i;
        EXPECT_EQ(fraction, distances[first]);
        EXPECT_EQ(normal.getX(), normals[first].getX());
        EXPECT_EQ(normal.getY(), normals[first].getY());
        EXPECT_EQ(normal.getZ(), normals[first].getZ());
        EXPECT_EQ(triangle, 0);
        EXPECT_EQ(extra, 0);
    }
    EXPECT_GT(several, 20);
}

TEST_F(HeightField, UnusableGridsAreReportedAndLeaveTheFieldEmpty)
{
    const std::vector<float> heights(16, 1.0f);
    RBHeightFieldGeometry field(heights.data(), 4, 4, 3, 3);
    struct Case {
        int xResolution, zResolution;
        float xSize;
    };
    for (const Case& c : {Case {1, 4, 3}, Case {4, 0, 3}, Case {100000, 100000, 3}, Case {4, 4, 0}, Case {4, 4, -2}}) {
        const unsigned int version = field.getVersion();
        {
            test::ExpectedErrors expected("make no field");
            field.loadGeometry(heights.data(), c.xResolution, c.zResolution, c.xSize, 3);
        }
        EXPECT_GT(field.getVersion(), version);
        EXPECT_EQ(field.getHeightFieldData(), nullptr);
        EXPECT_EQ(field.getHeightAtPoint(Point()), float(RBHeightFieldGeometry::kNoHeight));
        Array<float> distances;
        EXPECT_FALSE(field.getLineIntersections(
            Point(0, 5, 0), Point(0, -5, 0), &distances, nullptr, nullptr, nullptr, nullptr));
        Array<RBTriangle> found;
        field.collectTriangles(AABB(Vector(10, 10, 10)), &found, nullptr, nullptr);
        EXPECT_EQ(found.getSize(), 0u);
        bool inside = true;
        EXPECT_EQ(field.getClosestPoint(Point(1, 2, 3), &inside, nullptr, nullptr, nullptr, nullptr, nullptr),
            Point(1, 2, 3));
        EXPECT_FALSE(inside);
    }
}

TEST_F(HeightField, StoredFormRoundTripsAndRefusesDamage)
{
    const std::vector<float> heights = rolling(5, 4, 5);
    RBHeightFieldGeometry field(heights.data(), 5, 4, 8, 6);
    std::vector<Item*> table;
    test::Bytes bytes = test::save(field, table);
    // The item's two bytes, reserved, the sizes, the resolutions, the heights' bounds, 20 samples.
    EXPECT_EQ(bytes.size(), 2u + 4 * (3 + 2 + 2 + 20));

    RBHeightFieldGeometry copy;
    const unsigned int version = copy.getVersion();
    ASSERT_TRUE(test::load(copy, bytes, table));
    EXPECT_GT(copy.getVersion(), version);
    EXPECT_EQ(copy.getXResolution(), 5);
    EXPECT_EQ(copy.getMinHeight(), field.getMinHeight());
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(copy.getHeightFieldData()[k], heights[unsigned(k)]);
    EXPECT_EQ(copy.getAABB().getExtent(), field.getAABB().getExtent());

    // A z resolution of 2^30 (bytes 18 to 21) makes the samples overflow: refused.
    test::Bytes damaged = bytes;
    damaged[18] = 0x40;
    EXPECT_FALSE(test::load(copy, damaged, table));
    EXPECT_EQ(copy.getHeightFieldData(), nullptr);
    // Cut short: refused too.
    EXPECT_FALSE(test::load(copy, test::Bytes(bytes.begin(), bytes.end() - 1), table));
    EXPECT_EQ(copy.getHeightFieldData(), nullptr);
    // The first sample (bytes 30 to 33, big-endian) made "not a number": refused, where it was
    // taken and gave the field triangles that no query could trust.
    test::Bytes poisoned = bytes;
    const test::Bytes quietNaN = {0x7F, 0xC0, 0x00, 0x00};
    std::copy(quietNaN.begin(), quietNaN.end(), poisoned.begin() + 30);
    EXPECT_FALSE(test::load(copy, poisoned, table));
    EXPECT_EQ(copy.getHeightFieldData(), nullptr);
}

TEST_F(HeightField, SamplesThatAreNotFiniteNumbersAreReportedAndLeaveTheFieldEmpty)
{
    // One such sample gave the field bounds that overlapped nothing: everything fell through it.
    const float rolling[] = {0, 1, 0, 1, 2, 1, 0, 1, 0};
    RBHeightFieldGeometry field(rolling, 3, 3, 4, 4);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        float heights[9];
        std::copy(std::begin(rolling), std::end(rolling), heights);
        heights[4] = bad;
        {
            test::ExpectedErrors expected("sample 4 is not a finite number; the field stays empty");
            field.loadGeometry(heights, 3, 3, 4, 4);
        }
        EXPECT_EQ(field.getHeightFieldData(), nullptr);
        EXPECT_EQ(field.getHeightAtPoint(Point()), float(RBHeightFieldGeometry::kNoHeight));
    }
    // A double beyond the floats' range is one too.
    const double tall[] = {0, 0, 1e300, 0};
    {
        test::ExpectedErrors expected("sample 2 is not a finite number; the field stays empty");
        field.loadGeometry(tall, 2, 2, 4, 4);
    }
    EXPECT_EQ(field.getHeightFieldData(), nullptr);
}

TEST_F(HeightField, ElementBoundsSpanTheSamplesAtTheFrame)
{
    const float heights[] = {-1, 3, 0, 1};
    RBHeightFieldGeometry field(heights, 2, 2, 4, 6);
    RBHeightFieldElement element(&field, nullptr);
    AABB bounds;
    element.computeBounds(bounds, Frame(Point(10, 0, 0)));
    EXPECT_EQ(bounds.getOrigin(), Point(10, 1, 0));
    EXPECT_EQ(bounds.getExtent(), Vector(2, 2, 3));
    EXPECT_EQ(element.getElementId(), 4u);
}

namespace {

void putFloat(test::Bytes& bytes, float value)
{
    unsigned int bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>(bits >> shift));
}

bool holds(const test::Bytes& haystack, const test::Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

} // namespace

TEST_F(HeightField, ConnectedViewerReceivesTheGridsTriangles)
{
    GrowableMemoryBuffer buffer;
    MemoryOutputStream stream(&buffer);
    RemoteDebug::setOutputStream(&stream);
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    const float heights[] = {1, 2, 3, 4}; // samples (0, 0), (1, 0), (0, 1), (1, 1)
    RBHeightFieldGeometry field(heights, 2, 2, 2, 2);
    RemoteDebug::disconnect();
    RemoteDebug::setOutputStream(nullptr);
    const test::Bytes sent(buffer.getData(), buffer.getData() + buffer.getSize());

    // The grid block: its size in bytes, then the cell's two triangles (0,0) (1,1) (0,1) and
    // (0,0) (1,0) (1,1), each vertex three little-endian floats and four zero bytes.
    test::Bytes grid = {100, 0, 0, 0};
    const Point s00(-1, 1, -1), s10(1, 2, -1), s01(-1, 3, 1), s11(1, 4, 1);
    for (const Point& p : {s00, s11, s01, s00, s10, s11}) {
        for (int c = 0; c < 3; ++c)
            putFloat(grid, p.get(c));
        grid.insert(grid.end(), 4, 0);
    }
    EXPECT_TRUE(holds(sent, grid));
    // The extent's block: the two triangles collectTriangles hands out, (A, B, D) and (B, C, D).
    test::Bytes extent = {100, 0, 0, 0};
    for (const Point& p : {s00, s01, s10, s01, s11, s10}) {
        for (int c = 0; c < 3; ++c)
            putFloat(extent, p.get(c));
        extent.insert(extent.end(), 4, 0);
    }
    EXPECT_TRUE(holds(sent, extent));
}

TEST_F(HeightField, CopiesAndDoubleSamplesHoldTheFieldAndOwnTheirSamples)
{
    // Samples in storage order (0,0), (1,0), (0,1), (1,1): a ramp rising 2 per unit of x.
    const double ramp[] = {0, 2, 0, 2};
    RBHeightFieldGeometry field(ramp, 2, 2, 1, 1);
    RBHeightFieldGeometry copy(field);
    RBHeightFieldGeometry assigned;
    assigned = field;
    const RBHeightFieldGeometry& same = assigned;
    assigned = same;
    const float flat[] = {5, 5, 5, 5};
    field.loadGeometry(flat, 2, 2, 4, 4);
    for (const RBHeightFieldGeometry* kept : {&copy, &assigned}) {
        ASSERT_NE(kept->getHeightFieldData(), nullptr);
        EXPECT_NE(kept->getHeightFieldData(), field.getHeightFieldData());
        EXPECT_EQ(kept->getXResolution(), 2);
        EXPECT_EQ(kept->getZSize(), 1.0f);
        EXPECT_EQ(kept->getMinHeight(), 0.0f);
        EXPECT_EQ(kept->getMaxHeight(), 2.0f);
        EXPECT_FLOAT_EQ(kept->getHeightAtPoint(Point(0.25f, 9, 0)), 1.5f);
    }
    // An empty field copies as empty.
    RBHeightFieldGeometry empty;
    assigned = empty;
    EXPECT_EQ(assigned.getHeightFieldData(), nullptr);

    test::ExpectedErrors expected({"Height field: cannot scale by 0", "Height field: cannot scale by -1"});
    field.scale(0.0f);
    field.scale(-1.0f);
    EXPECT_EQ(field.getXSize(), 4.0f);
}

/*
 * Checks the polyhedron that links vertices, edges and faces by pointers, built from coordinates
 * plus a list of polygons that each end in -1, or as the hull of a point cloud. Most tests use one
 * small tetrahedron, whose links and query answers can be followed by hand. Input that breaks the
 * rules must be reported and leave the shape empty, and an empty shape must still answer queries.
 * Copies, assignments and the stored form have to rebuild the links among their own records. The
 * seeded test compares segment crossings with octahedra whose planes are worked out separately.
 */
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"

#include "geometry_fixtures.h"
#include "kvr_testsupport.h"
#include "segment_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace kvr;
using test::kTetrahedronCoordinates;
using test::kTetrahedronPolygons;

namespace {

using Polyhedron = RBConvexPolyhedronGeometry;

// Twelve coordinates make four vertices: the origin and the unit points on x, y and z, in that
// order. Sixteen list entries make four triangles of three indices and a -1. The caller owns the
// result, and the tests hold it in a unique_ptr.
Polyhedron* tetrahedron() { return new Polyhedron(kTetrahedronCoordinates, 12, kTetrahedronPolygons, 16); }

TEST(RBConvexPolyhedronGeometry, TetrahedronHasItsWholeBoundary)
{
    const std::unique_ptr<Polyhedron> t(tetrahedron());
    ASSERT_EQ(t->getFaceCount(), 4u);
    ASSERT_EQ(t->getEdgeCount(), 6u);
    ASSERT_EQ(t->getVertexCount(), 4u);
    EXPECT_EQ(Vector(t->getFace(0)->plane.getNormal()), Vector(0, 0, -1));
    // The slanted face 3 passes through the three unit points, so its unit normal has 1 / sqrt(3)
    // in each component.
    const float third = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(test::gap(t->getFace(3)->plane.getNormal(), Vector(third, third, third)), 0.0f, 1e-6f);
    // Edge 0 is made by face 0's walk from vertex 0 to 2, and completed by face 2 (0 3 2).
    const Polyhedron::Edge* edge = t->getEdge(0);
    EXPECT_EQ(edge->vertex1, t->getVertex(0));
    EXPECT_EQ(edge->vertex2, t->getVertex(2));
    EXPECT_EQ(edge->face1, t->getFace(0));
    EXPECT_EQ(edge->face2, t->getFace(2));
    // The direction runs from vertex1 at the origin to vertex2 at (0, 1, 0), so it depends on
    // which face walked the edge first.
    EXPECT_EQ(Vector(edge->direction), Vector(0, 1, 0));
    EXPECT_FLOAT_EQ(edge->getLength(), 1.0f);
    // Six edges with two ends each, shared among four vertices, make three per vertex; the faces
    // work out the same way.
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(t->getVertex(i)->edges.getSize(), 3u);
        EXPECT_EQ(t->getVertex(i)->faces.getSize(), 3u);
        EXPECT_EQ(t->getFace(i)->edges.getSize(), 3u);
    }
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_NE(t->getEdge(i)->face2, nullptr);
    // Measured from the origin and not from the middle of the solid: the farthest vertex is 1
    // away.
    EXPECT_FLOAT_EQ(t->getBoundingRadius(), 1.0f);
    EXPECT_EQ(t->getVertexIndex(t->getVertex(3)), 3u);
    // A record that does not belong to the polyhedron has no index, and neither does a null
    // pointer; both give kNoIndex.
    const Polyhedron::Vertex stranger;
    EXPECT_EQ(t->getVertexIndex(&stranger), Polyhedron::kNoIndex);
    EXPECT_EQ(t->getFaceIndex(nullptr), Polyhedron::kNoIndex);
}

TEST(RBConvexPolyhedronGeometry, FindsEdgesAndFacesBetweenFeatures)
{
    const std::unique_ptr<Polyhedron> t(tetrahedron());
    const auto v = [&](unsigned int i) { return t->getVertex(i); };
    // The order of the vertices does not matter: the edge was made from 0 to 2 and is found from 2
    // to 0.
    EXPECT_EQ(Polyhedron::findEdge(v(2), v(0)), t->getEdge(0));
    EXPECT_EQ(Polyhedron::findFace(v(0), v(1), v(3)), t->getFace(1));
    // Face 0 walks 0, 2, 1, so edges 0 and 1 are its first two, and the face they share is face 0.
    EXPECT_EQ(Polyhedron::findFace(t->getEdge(0), t->getEdge(1)), t->getFace(0));
    // On a tetrahedron every two vertices are neighbours.
    EXPECT_EQ(Polyhedron::findFace(v(0), v(1)), nullptr);
}

TEST(RBConvexPolyhedronGeometry, ListsThatBreakTheContractAreReportedAndLeaveItEmpty)
{
    // A polygon list that breaks one rule, and the text expected in the report about it.
    struct Case {
        std::vector<int> polygons;
        const char* error;
    };
    // Each list is meant to trip one check. Index 7 is past the last vertex, 3. The two triangles
    // with opposite windings share their three edges properly, and what gives them away is that
    // vertex 3 is used by neither.
    const Case cases[] = {
        // A lone triangle (of the first three vertices) has two edge places for three edges.
        {{0, 1, 2, -1}, "not a closed volume"},
        {{0, 2, 1, -1, 0, 1, 7, -1, 0, 3, 2, -1, 1, 2, 3, -1}, "out of range"},
        {{0, 2, 1, -1, 0, 1, 3, -1, 0, 3, 2, -1, 1, 2, 3}, "does not end with -1"},
        {{0, 2, -1, 0, 1, 3, -1}, "fewer than three"},
        {{0, 1, 2, -1, 2, 1, 0, -1}, "belongs to no face"},
        {{0, 1, 2, 1, -1, 0, 1, 3, -1}, "a vertex twice"},
        {{}, "no faces"},
    };
    for (const Case& c : cases) {
        test::ExpectedErrors expected(c.error);
        // The lone triangle gets nine coordinates, so three vertices; with a fourth it would have
        // an unused vertex as well as an open boundary. The other lists get all four vertices.
        const unsigned int coordinateCount = c.polygons.size() == 4 ? 9 : 12;
        // For the empty list data() may be null, with a count of 0, and the constructor must cope
        // with that.
        Polyhedron p(
            kTetrahedronCoordinates, coordinateCount, c.polygons.data(), static_cast<unsigned int>(c.polygons.size()));
        // A list that fails leaves none of its records behind, not even the vertices that were
        // valid.
        EXPECT_EQ(p.getVertexCount(), 0u) << c.error;
        EXPECT_EQ(p.getFaceCount(), 0u);
        EXPECT_EQ(p.getEdgeCount(), 0u);
    }
}

TEST(RBConvexPolyhedronGeometry, FaceWithAStraightCornerTakesThePlaneOfItsPolygon)
{
    // A square pyramid whose base and front face run through the midpoint of their shared edge,
    // so that their first three vertices lie on a line.
    const Point points[]
        = {Point(-1, 0, -1), Point(0, 0, -1), Point(1, 0, -1), Point(1, 0, 1), Point(-1, 0, 1), Point(0, 1, 0)};
    // 23 entries: 6 for the base, 5 for the front face and 4 for each of the three other sides.
    // Points 0, 1 and 2 lie on one line, so their cross product is zero and gives no normal; the
    // plane has to come from the whole polygon.
    const int polygons[] = {0, 1, 2, 3, 4, -1, 2, 1, 0, 5, -1, 3, 2, 5, -1, 4, 3, 5, -1, 0, 4, 5, -1};
    Polyhedron pyramid(points, 6, polygons, 23);
    // Euler's formula for a closed volume: 6 vertices + 5 faces - 2 = 9 edges. The midpoint counts
    // as a vertex and splits the front edge in two.
    ASSERT_EQ(pyramid.getEdgeCount(), 9u);
    EXPECT_NEAR(test::gap(pyramid.getFace(0)->plane.getNormal(), Vector(0, -1, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(test::gap(pyramid.getFace(1)->plane.getNormal(), Vector(0, 1, -1).normalize()), 0.0f, 1e-6f);
    // The apex is a corner of the front face, so its distance from that plane must be zero.
    EXPECT_NEAR(pyramid.getFace(1)->plane.getNormalProjection(Point(0, 1, 0)), 0.0f, 1e-6f);
    float t = -1.0f;
    Direction normal;
    // Starts inside at y = 0.1 and leaves through the base at y = 0 after 0.1 of its unit length.
    ASSERT_TRUE(pyramid.getLineIntersection(
        Point(0.5f, 0.1f, 0), Point(0.5f, -0.9f, 0), &t, &normal, nullptr, nullptr, nullptr));
    EXPECT_NEAR(t, 0.1f, 1e-6f);
    EXPECT_NEAR(test::gap(normal, Vector(0, -1, 0)), 0.0f, 1e-6f);
    bool inside = false;
    // The base is 0.1 away, while the sloping sides are about 0.9 / sqrt(2) = 0.64 away, so the
    // answer is straight below, at the origin.
    const Point closest
        = pyramid.getClosestPoint(Point(0, 0.1f, 0), &inside, &normal, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(inside);
    EXPECT_NEAR(test::gap(Vector(closest), Vector()), 0.0f, 1e-6f);
}

TEST(RBConvexPolyhedronGeometry, EveryQueryOfAnEmptyPolyhedronIsSafe)
{
    // A polyhedron without records has no faces to cross and no nearest surface: the segment
    // queries answer false, and the closest point is the query point itself, not inside.
    Polyhedron empty;
    Array<float> distances;
    EXPECT_FALSE(
        empty.getLineIntersections(Point(-1, 0, 0), Point(1, 0, 0), &distances, nullptr, nullptr, nullptr, nullptr));
    float t = -1.0f;
    EXPECT_FALSE(empty.getLineIntersection(Point(-1, 0, 0), Point(1, 0, 0), &t, nullptr, nullptr, nullptr, nullptr));
    // Starts true, so the query has to clear it.
    bool inside = true;
    EXPECT_EQ(
        empty.getClosestPoint(Point(1, 2, 3), &inside, nullptr, nullptr, nullptr, nullptr, nullptr), Point(1, 2, 3));
    EXPECT_FALSE(inside);
    // With no vertex to start from, the search gives back an empty support.
    EXPECT_EQ(empty.support(Vector(1, 0, 0), Polyhedron::Support()), Polyhedron::Support());
    // Declared only now because the index query is the one expected to report; it then returns
    // null.
    test::ExpectedErrors expected("index out of range");
    EXPECT_EQ(empty.getVertex(0), nullptr);
}

TEST(RBConvexPolyhedronGeometry, SupportClimbsToTheFarthestVertex)
{
    const std::unique_ptr<Polyhedron> t(tetrahedron());
    // A support wraps a vertex and can be passed back as the place to start the next search. The
    // answer must be the same from an empty hint, from the answer itself and from a vertex that
    // has to be left.
    const Polyhedron::Support top(t->getVertex(3));
    EXPECT_EQ(t->support(Vector(0, 0, 1), Polyhedron::Support()), top);
    EXPECT_EQ(t->support(Vector(0, 0, 1), top), top);
    // Of the neighbours of the top, vertex 1 scores 1 and vertex 2 scores 0.1 along (1, 0.1, 0),
    // so the climb goes to (1, 0, 0).
    EXPECT_EQ(static_cast<Point>(t->support(Vector(1, 0.1f, 0), top)), Point(1, 0, 0));
    // A hint from another polyhedron starts from vertex 0.
    const std::unique_ptr<Polyhedron> other(tetrahedron());
    EXPECT_EQ(
        t->support(Vector(0, 1, 0), Polyhedron::Support(other->getVertex(3))), Polyhedron::Support(t->getVertex(2)));
}

TEST(RBConvexPolyhedronGeometry, SupportClimbsRecordsReplacedAfterASearch)
{
    // Unit cube, vertex i at (i & 1, i >> 1 & 1, i >> 2), each face counter-clockwise from outside.
    constexpr float kCube[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    // Six faces of four indices and a -1 make the 30 entries passed below.
    constexpr int kCubeFaces[]
        = {0, 2, 3, 1, -1, 4, 5, 7, 6, -1, 0, 1, 5, 4, -1, 2, 6, 7, 3, -1, 0, 4, 6, 2, -1, 1, 3, 7, 5, -1};
    const Polyhedron cube(kCube, 24, kCubeFaces, 30);
    const std::unique_ptr<Polyhedron> tetra(tetrahedron());
    // Compares all vertices one by one, without links or hints, to give an answer independent of
    // the climb. It is unique only while no two vertices tie along the direction.
    const auto farthest = [](const Polyhedron& shape, const Vector& direction) {
        Point best = shape.getVertex(0)->point;
        for (unsigned int i = 1; i < shape.getVertexCount(); ++i)
            if (direction.dot(Vector(shape.getVertex(i)->point)) > direction.dot(Vector(best)))
                best = shape.getVertex(i)->point;
        return best;
    };
    // No two vertices of either shape tie along these.
    const Vector directions[] = {Vector(1, 2, 3), Vector(-1, 2, 3), Vector(1, -2, 3), Vector(1, 2, -3),
        Vector(-1, -2, 3), Vector(-1, 2, -3), Vector(1, -2, -3), Vector(-1, -2, -3)};
    // The searches before each replacement learn the records they climb; those after must climb
    // the new ones.
    Polyhedron shape(*tetra);
    // Goes from 4 vertices to 8 and back to 4, so neighbours learned for one shape are wrong for
    // the next: the tetrahedron's would miss half of the cube, and the cube's would name vertices
    // the tetrahedron does not have.
    const Polyhedron* const replacements[] = {tetra.get(), &cube, tetra.get()};
    for (const Polyhedron* now : replacements) {
        // Assignment into a shape that has already been searched, apart from the first round.
        // Whatever the searches learned has to be dropped here along with the records.
        shape = *now;
        // The expected point is taken from the source of the assignment, so old records left in
        // the shape cannot agree with themselves.
        for (const Vector& direction : directions)
            EXPECT_EQ(static_cast<Point>(shape.support(direction, Polyhedron::Support())), farthest(*now, direction));
    }
}

TEST(RBConvexPolyhedronGeometry, SupportClimbsThroughTheEdgesWhenItsNeighbourListsAreRefused)
{
    // A copy never searched has no neighbour lists; with every request refused the search climbs
    // through the edges instead, to the same vertices.
    const std::unique_ptr<Polyhedron> tetra(tetrahedron());
    // Copied before any search of either shape, so there are no neighbour lists yet to copy or
    // use.
    const Polyhedron fresh(*tetra);
    const Vector directions[] = {Vector(1, 2, 3), Vector(-1, 2, 3), Vector(1, -2, 3), Vector(1, 2, -3),
        Vector(-1, -2, 3), Vector(-1, 2, -3), Vector(1, -2, -3), Vector(-1, -2, -3)};
    // Collects the answers while memory is refused; they are compared once the limit is raised, so
    // that the reference searches run with memory available.
    std::vector<Point> refused;
    {
        test::ExpectedErrors expected({"Out of memory"});
        test::allocator().setRefusalSize(1);
        for (const Vector& direction : directions)
            refused.push_back(static_cast<Point>(fresh.support(direction, Polyhedron::Support())));
        // Has to come before the comparison below and before later tests, which need their
        // requests granted.
        test::allocator().setRefusalSize(0x80000000u);
    }
    for (unsigned int i = 0; i < refused.size(); ++i)
        EXPECT_EQ(refused[i], static_cast<Point>(tetra->support(directions[i], Polyhedron::Support())));
}

TEST(RBConvexPolyhedronGeometry, SegmentsCrossWhereTheyPassTheFacePlanes)
{
    const std::unique_ptr<Polyhedron> t(tetrahedron());
    Array<float> distances;
    Array<Direction> normals;
    // The line enters at z = 0, halfway along its length of 2. It leaves where x + y + z = 1, at z
    // = 0.8, so 1.8 / 2 = 0.9.
    EXPECT_TRUE(t->getLineIntersections(
        Point(0.1f, 0.1f, -1), Point(0.1f, 0.1f, 1), &distances, &normals, nullptr, nullptr, nullptr));
    ASSERT_EQ(distances.getSize(), 2u);
    EXPECT_FLOAT_EQ(distances[0], 0.5f);
    EXPECT_EQ(Vector(normals[0]), Vector(0, 0, -1));
    EXPECT_NEAR(distances[1], 0.9f, 1e-6f);
    float t0 = -1.0f;
    Direction normal;
    EXPECT_TRUE(
        t->getLineIntersection(Point(0.1f, 0.1f, -1), Point(0.1f, 0.1f, 1), &t0, &normal, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(t0, 0.5f);
    // Starting inside, the nearest crossing is where it leaves.
    EXPECT_TRUE(t->getLineIntersection(
        Point(0.1f, 0.1f, 0.1f), Point(0.1f, 0.1f, -0.9f), &t0, &normal, nullptr, nullptr, nullptr));
    EXPECT_NEAR(t0, 0.1f, 1e-6f);
    EXPECT_EQ(Vector(normal), Vector(0, 0, -1));
    // Wholly inside: no crossing, though all-crossings still answers true.
    distances.clear();
    EXPECT_FALSE(t->getLineIntersection(
        Point(0.1f, 0.1f, 0.1f), Point(0.2f, 0.1f, 0.1f), &t0, nullptr, nullptr, nullptr, nullptr));
    // For this shape a true answer with an empty array means that the segment lies inside. A
    // caller that wants to know about crossings must look at the array, or use the single query,
    // which answers false here.
    EXPECT_TRUE(t->getLineIntersections(
        Point(0.1f, 0.1f, 0.1f), Point(0.2f, 0.1f, 0.1f), &distances, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(distances.getSize(), 0u);
    EXPECT_FALSE(
        t->getLineIntersections(Point(2, 2, 2), Point(3, 2, 2), &distances, nullptr, nullptr, nullptr, nullptr));
}

TEST(RBConvexPolyhedronGeometry, ClosestPointOfOutsideAndInsidePoints)
{
    const std::unique_ptr<Polyhedron> t(tetrahedron());
    bool inside = true;
    Direction normal;
    EXPECT_EQ(
        t->getClosestPoint(Point(0, 0, -1), &inside, &normal, nullptr, nullptr, nullptr, nullptr), Point(0, 0, 0));
    EXPECT_FALSE(inside);
    EXPECT_EQ(Vector(normal), Vector(0, 0, -1));
    // The point is projected onto the plane x + y + z = 1: the excess of 2 is shared equally,
    // which leaves 1/3 in each coordinate.
    const Point onFace = t->getClosestPoint(Point(1, 1, 1), &inside, &normal, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(test::gap(Vector(onFace), Vector(1, 1, 1) * (1.0f / 3.0f)), 0.0f, 1e-5f);
    // Three faces equally near: the first wins.
    EXPECT_EQ(t->getClosestPoint(Point(0.1f, 0.1f, 0.1f), &inside, &normal, nullptr, nullptr, nullptr, nullptr),
        Point(0.1f, 0.1f, 0));
    // The three axis planes are each 0.1 away and the slanted face about 0.7 / sqrt(3) = 0.4, so
    // the tie is among faces 0, 1 and 2.
    EXPECT_TRUE(inside);
    EXPECT_EQ(Vector(normal), Vector(0, 0, -1));
}

TEST(RBConvexPolyhedronGeometry, CopyScaleAndStoredFormKeepTheBoundary)
{
    const std::unique_ptr<Polyhedron> t(tetrahedron());
    // Made before the scaling, so it also shows that the copy does not share the vertices that
    // scale moves.
    Polyhedron copy(*t);
    t->scale(2.0f);
    EXPECT_EQ(t->getVertex(3)->point, Point(0, 0, 2));
    // Scaling must reach the derived values too: the plane constant goes from -1 / sqrt(3) to -2 /
    // sqrt(3), while the normals stay as they are. Edge length and bounding radius double as well.
    EXPECT_FLOAT_EQ(t->getFace(3)->plane.getD(), -2.0f / std::sqrt(3.0f));
    EXPECT_FLOAT_EQ(t->getEdge(0)->length, 2.0f);
    EXPECT_FLOAT_EQ(t->getBoundingRadius(), 2.0f);
    EXPECT_EQ(copy.getVertex(3)->point, Point(0, 0, 1));
    // The links of a copy must lead to its own faces and not to those of the shape it came from.
    EXPECT_EQ(copy.getEdge(0)->face2, copy.getFace(2));

    const test::Stored stored = test::store(copy);
    Polyhedron read;
    ASSERT_TRUE(test::restore(read, stored));
    // The loop below reads the edges by index, so the count has to be right first.
    ASSERT_EQ(read.getEdgeCount(), 6u);
    for (unsigned int i = 0; i < 6; ++i) {
        const Polyhedron::Edge* a = copy.getEdge(i);
        const Polyhedron::Edge* b = read.getEdge(i);
        // Pointers differ between the two shapes; indices show whether the same features are
        // linked, and in the same order.
        EXPECT_EQ(read.getVertexIndex(b->vertex1), copy.getVertexIndex(a->vertex1));
        EXPECT_EQ(read.getVertexIndex(b->vertex2), copy.getVertexIndex(a->vertex2));
        EXPECT_EQ(read.getFaceIndex(b->face1), copy.getFaceIndex(a->face1));
        EXPECT_EQ(read.getFaceIndex(b->face2), copy.getFaceIndex(a->face2));
    }
    for (unsigned int i = 0; i < 4; ++i) {
        // Planes may differ by rounding, but the vertices must come back exactly.
        EXPECT_TRUE(read.getFace(i)->plane.epsilonEquals(copy.getFace(i)->plane, 1e-6f));
        EXPECT_EQ(read.getVertex(i)->point, copy.getVertex(i)->point);
        EXPECT_EQ(read.getVertexIndex(read.getFace(i)->vertices[0]), copy.getVertexIndex(copy.getFace(i)->vertices[0]));
    }
    EXPECT_EQ(read.getBoundingRadius(), 1.0f);
    EXPECT_EQ(read.getOBB().getExtent(), copy.getOBB().getExtent());
}

TEST(RBConvexPolyhedronGeometry, StoredIndexOutOfRangeFailsTheReadAndLeavesItEmpty)
{
    const std::unique_ptr<Polyhedron> t(tetrahedron());
    test::Stored stored = test::store(*t);
    // After the item's own values (kind byte, word, flag: 6 bytes), the radius, the box (15
    // reals) and three counts, face 0 holds a plane, its edge count, and then its first edge index.
    const std::size_t firstEdgeIndex = 6 + 4 + 15 * 4 + 3 * 4 + 4 * 4 + 4;
    // The offset adds up to 6 + 4 + 60 + 12 + 16 + 4 = 102 bytes and has to follow any change to
    // the stored layout. With six edges the valid indices are 0 to 5, so 6 is the first one out of
    // range.
    test::putWord(stored.bytes, firstEdgeIndex, 6);
    Polyhedron read;
    EXPECT_FALSE(test::restore(read, stored));
    // By the time the bad index is met, the counts and a plane have been read already; a failed
    // read must discard them.
    EXPECT_EQ(read.getFaceCount(), 0u);
    EXPECT_EQ(read.getVertexCount(), 0u);
}

TEST(RBConvexPolyhedronGeometry, HullOfAPointCloudIsClosed)
{
    std::mt19937 random(5);
    std::vector<Point> cloud;
    for (int i = 0; i < 200; ++i)
        cloud.push_back(test::randomPoint(random, Vector(1, 2, 3)));
    Polyhedron hull;
    hull.loadGeometry(cloud.data(), static_cast<unsigned int>(cloud.size()), 0.01f);
    ASSERT_GT(hull.getFaceCount(), 4u);
    // Euler's formula again, which holds for a closed hull whatever its number of faces; the
    // tetrahedron gives 4 + 4 - 2 = 6. A second face on each edge confirms it edge by edge.
    EXPECT_EQ(hull.getEdgeCount(), hull.getFaceCount() + hull.getVertexCount() - 2);
    for (unsigned int i = 0; i < hull.getEdgeCount(); ++i)
        EXPECT_NE(hull.getEdge(i)->face2, nullptr);
    // Four points in the plane z = 0 enclose no volume. The call reuses the hull built above, so
    // it also shows that a failed load clears the earlier shape instead of keeping it.
    const Point flat[] = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(1, 1, 0)};
    test::ExpectedErrors expected("Could not create convex hull");
    hull.loadGeometry(flat, 4, 0.01f);
    EXPECT_EQ(hull.getFaceCount(), 0u);
}

TEST(RBConvexPolyhedronGeometry, SeededSegmentsMatchTheOracle)
{
    // Octahedra |x|/a + |y|/b + |z|/c <= 1, their face planes worked out here in double.
    std::mt19937 random(4104);
    std::uniform_real_distribution<float> sizes(0.05f, 20.0f);
    int compared = 0;
    for (int shape = 0; shape < 20; ++shape) {
        // Every second octahedron is flattened along y to a hundredth of the drawn size, where
        // faces meet at sharp edges and rounding matters most.
        const float a = sizes(random), b = shape % 2 ? sizes(random) * 0.01f : sizes(random), c = sizes(random);
        const float coordinates[] = {a, 0, 0, -a, 0, 0, 0, b, 0, 0, -b, 0, 0, 0, c, 0, 0, -c};
        // Vertices 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z; each face counter-clockwise from outside.
        const int polygons[]
            = {0, 2, 4, -1, 2, 1, 4, -1, 1, 3, 4, -1, 3, 0, 4, -1, 2, 0, 5, -1, 1, 2, 5, -1, 3, 1, 5, -1, 0, 3, 5, -1};
        // Eighteen coordinates for six vertices, and 32 entries for eight triangles with their -1.
        const Polyhedron octahedron(coordinates, 18, polygons, 32);
        ASSERT_EQ(octahedron.getFaceCount(), 8u);
        // Folding the point into the positive octant lets one plane stand for all eight faces. The
        // value is exact inside and zero on the surface. Outside, near an edge or corner, it is
        // less than the true distance: with a = b = c = 1, the point (2, 0, 0) gives 1 / sqrt(3),
        // about 0.58, though the nearest corner is 1 away.
        const test::SignedDistance f = [a, b, c](const test::Vec3& p) {
            const test::Vec3 n {1.0 / a, 1.0 / b, 1.0 / c};
            const double length = n.length();
            return (std::fabs(p.x) * n.x + std::fabs(p.y) * n.y + std::fabs(p.z) * n.z - 1.0) / length;
        };
        // The extra 0.1 along y keeps the segments from lying almost flat when b is tiny.
        const Vector around(2 * a, 2 * b + 0.1f, 2 * c);
        std::vector<std::pair<Point, Point>> segments;
        for (int i = 0; i < 150; ++i) {
            // Every third segment starts from a smaller region about the centre, so that more of
            // them begin inside; every fourth ends much farther out, which tests long segments.
            const Point p0 = test::randomPoint(random, i % 3 ? around : around * 0.3f);
            const Point p1 = test::randomPoint(random, i % 4 ? around : around * 40.0f);
            segments.emplace_back(p0, p1);
        }
        compared += test::expectSegmentsMatchOracle(octahedron, f, segments, std::min({a, b, c}));
    }
    // The 20 shapes give 3000 segments, so passing takes more than one comparison per segment on
    // average.
    EXPECT_GT(compared, 3000);
}

} // namespace

// Three more ways to load, each of which must give the records that the float constructor gives.
TEST(RBConvexPolyhedronGeometry, DoubleCoordinatesAndGivenVerticesBuildTheSameTetrahedron)
{
    // Loads from another polyhedron's vertices, as a derived shape may.
    class FromVertices : public Polyhedron {
    public:
        // Hands over vertex records in place of raw coordinates. The count is a signed int, so a
        // negative one can get this far.
        void load(const Vertex* vertices, int count) { loadGeometry(vertices, count, kTetrahedronPolygons, 16); }
    };
    double coordinates[12];
    // Each float converts to double exactly, so the loaded points can be compared without a
    // tolerance.
    std::copy(kTetrahedronCoordinates, kTetrahedronCoordinates + 12, coordinates);
    Polyhedron fromDoubles(coordinates, 12, kTetrahedronPolygons, 16);
    Polyhedron loadedDoubles;
    loadedDoubles.loadGeometry(coordinates, 12, kTetrahedronPolygons, 16);
    const std::unique_ptr<Polyhedron> original(tetrahedron());
    // Only the points are filled in; their edge and face lists stay empty, and the load has to
    // build the links itself.
    Polyhedron::Vertex vertices[4];
    for (unsigned int i = 0; i < 4; ++i)
        vertices[i].point = original->getVertex(i)->point;
    FromVertices fromVertices;
    fromVertices.load(vertices, 4);
    const float third = 1.0f / std::sqrt(3.0f);
    const Polyhedron* built[] = {&fromDoubles, &loadedDoubles, &fromVertices};
    for (const Polyhedron* t : built) {
        ASSERT_EQ(t->getFaceCount(), 4u);
        ASSERT_EQ(t->getEdgeCount(), 6u);
        EXPECT_EQ(t->getVertex(3)->point, Point(0, 0, 1));
        EXPECT_NEAR(test::gap(t->getFace(3)->plane.getNormal(), Vector(third, third, third)), 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(t->getBoundingRadius(), 1.0f);
    }

    test::ExpectedErrors expected("no vertices");
    // The polyhedron already holds a tetrahedron at this point, and the refused count must leave
    // it empty, not as it was.
    fromVertices.load(vertices, -1);
    EXPECT_EQ(fromVertices.getFaceCount(), 0u);
}

TEST(RBConvexPolyhedronGeometry, AFactorNotAboveZeroAndAFeatureOutOfRangeAreReported)
{
    const std::unique_ptr<Polyhedron> t(tetrahedron());
    {
        test::ExpectedErrors expected(
            {"the factor must be greater than zero: 0", "the factor must be greater than zero: -2"});
        // Unlike a list that cannot be built, a refused factor leaves the shape as it was. Zero
        // would flatten it to a point, and a negative factor would turn it inside out.
        t->scale(0.0f);
        t->scale(-2.0f);
    }
    EXPECT_EQ(t->getVertex(3)->point, Point(0, 0, 1));
    // With four faces and six edges, 4 and 6 are the first indices past the end. Each gives a
    // report with the index and a null pointer, which the caller has to check.
    test::ExpectedErrors expected({"getFace - index out of range: 4", "getEdge - index out of range: 6"});
    EXPECT_EQ(t->getFace(4), nullptr);
    EXPECT_EQ(t->getEdge(6), nullptr);
}

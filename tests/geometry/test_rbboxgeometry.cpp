/*
 * Holds the box shape to answers worked out by hand, then to an independent distance function. A
 * box is made from three full sizes or from its positive corner, and its vertices, edges and face
 * planes must follow a resize that is accepted. Several tests rely on the numbering of those
 * records, so renumbering them breaks more than the first test. Finite sizes that are not positive
 * are reported yet built, while infinite, "not a number" or overlarge ones are reported and
 * refused. The last test runs seeded segments through ordinary and very thin boxes.
 */
#include "rigidbody/kvr_rbboxgeometry.h"

#include "geometry_fixtures.h"
#include "kvr_testsupport.h"
#include "segment_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace kvr;

namespace {

TEST(RBBoxGeometry, IsThePolyhedronOfItsCorners)
{
    // This constructor takes full side lengths and the corner holds half of each, so 2, 4, 6 gives
    // (1, 2, 3). The constructor that takes a Point is given the halves directly.
    const RBBoxGeometry box(2.0f, 4.0f, 6.0f);
    EXPECT_EQ(box.getCorner(), Point(1, 2, 3));
    ASSERT_EQ(box.getVertexCount(), 8u);
    EXPECT_EQ(box.getEdgeCount(), 12u);
    ASSERT_EQ(box.getFaceCount(), 6u);
    EXPECT_EQ(box.getVertex(0)->point, Point(-1, -2, 3));
    EXPECT_EQ(box.getVertex(7)->point, Point(1, 2, -3));
    // The six faces, in order, with their outward normals and planes through the right corners.
    const Vector normals[6]
        = {Vector(0, -1, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(1, 0, 0), Vector(0, 0, -1), Vector(-1, 0, 0)};
    const float offsets[6] = {2, 2, 3, 1, 3, 1};
    for (unsigned int i = 0; i < 6; ++i) {
        const Plane& plane = box.getFace(i)->plane;
        EXPECT_NEAR(test::gap(plane.getNormal(), normals[i]), 0.0f, 1e-6f) << "face " << i;
        // The plane constant is minus the distance from the centre to the face along its outward
        // normal: face 2 looks along +z at z = 3, so it holds -3. With the centre inside, all six
        // are negative.
        EXPECT_FLOAT_EQ(plane.getD(), -offsets[i]) << "face " << i;
    }
    // A closed box has two different faces at every edge; a null second face would mean an edge
    // that only one face walked.
    for (unsigned int i = 0; i < 12; ++i) {
        const auto* edge = box.getEdge(i);
        EXPECT_NE(edge->face1, edge->face2);
        EXPECT_NE(edge->face2, nullptr);
    }
    // The radius reaches from the centre to a corner: 1 + 4 + 9 = 14 under the root.
    EXPECT_FLOAT_EQ(box.getBoundingRadius(), std::sqrt(14.0f));
}

// One segment with the crossings expected of it, as fractions of the way from p0 to p1 in
// ascending order. Entry i of normals belongs to entry i of crossings, so the two lists must be
// equally long.
struct SegmentCase {
    const char* name;
    Point p0, p1;
    std::vector<float> crossings;
    std::vector<Vector> normals;
};

TEST(RBBoxGeometry, SegmentsCrossOnTheFacesTheyPass)
{
    test::ScratchReturned scratch;
    // Fractions follow from the unit corner. "through" runs 10 long from x = -5, so it enters at
    // (-1 + 5) / 10 = 0.4 and leaves at (1 + 5) / 10 = 0.6. A segment that starts or ends inside
    // has one crossing, and one wholly inside has none, because the surface is what counts.
    const std::vector<SegmentCase> cases = {
        {"through", Point(-5, 0, 0), Point(5, 0, 0), {0.4f, 0.6f}, {Vector(-1, 0, 0), Vector(1, 0, 0)}},
        {"from the centre", Point(0, 0, 0), Point(5, 0, 0), {0.2f}, {Vector(1, 0, 0)}},
        {"ending inside", Point(0, 0, -5), Point(0, 0, 0), {0.8f}, {Vector(0, 0, -1)}},
        {"wholly inside", Point(-0.5f, 0, 0), Point(0.5f, 0, 0), {}, {}},
        {"wide of it", Point(-5, 2, 0), Point(5, 2, 0), {}, {}},
        {"a point", Point(3, 0, 0), Point(3, 0, 0), {}, {}},
    };
    RBBoxGeometry box(Point(1, 1, 1));
    for (const SegmentCase& c : cases) {
        // New arrays for each case, so that the size compared below counts the crossings of this
        // segment alone.
        Array<float> distances;
        Array<Direction> normals;
        Array<int> words;
        const bool any = box.getLineIntersections(c.p0, c.p1, &distances, &normals, nullptr, nullptr, &words);
        EXPECT_EQ(any, !c.crossings.empty()) << c.name;
        // An assertion, not an expectation, since the loop below indexes the expected lists by the
        // size of the returned one.
        ASSERT_EQ(distances.getSize(), c.crossings.size()) << c.name;
        for (unsigned int i = 0; i < distances.getSize(); ++i) {
            EXPECT_FLOAT_EQ(distances[i], c.crossings[i]) << c.name;
            EXPECT_EQ(Vector(normals[i]), c.normals[i]) << c.name;
            EXPECT_EQ(words[i], 0);
        }
        // Starts at -1, which no crossing can be, so a query that answers true without writing the
        // distance fails the comparison below.
        float nearest = -1.0f;
        // The single query must agree with the full list on whether there is a crossing, and must
        // give the first entry, the smallest fraction.
        EXPECT_EQ(box.getLineIntersection(c.p0, c.p1, &nearest, nullptr, nullptr, nullptr, nullptr), any);
        if (any) {
            EXPECT_FLOAT_EQ(nearest, c.crossings[0]) << c.name;
        }
    }
}

TEST(RBBoxGeometry, NormalIsThatOfTheFaceHitEvenNearAnEdge)
{
    test::ScratchReturned scratch;
    // A wide flat box: the top face at x = 499.7 lies within a tolerance of the x face.
    RBBoxGeometry box(Point(500, 0.5f, 500));
    // The segment falls from y = 2 to y = -2 and meets the top at y = 0.5, so t = 1.5 / 4 = 0.375.
    // The x face is just 0.3 away from the hit, and its normal must not be taken instead.
    float t = -1.0f;
    Direction normal;
    ASSERT_TRUE(
        box.getLineIntersection(Point(499.7f, 2, 0), Point(499.7f, -2, 0), &t, &normal, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(t, 0.375f);
    EXPECT_EQ(Vector(normal), Vector(0, 1, 0));
}

TEST(RBBoxGeometry, ClosestPointClampsOutsideAndPushesInsideToTheNearestFace)
{
    RBBoxGeometry box(Point(1, 1, 1));
    struct Case {
        Point p, closest;
        Vector normal;
        bool inside;
    };
    // Outside, each coordinate is clamped and the normal points from the closest point to the
    // query: (3, 3, 0) gives (1, 1, 0) and the direction of (2, 2, 0). Inside, the nearest face
    // wins: (0, 0.5, 0) is 0.5 from the top and at least 1 from the others. At the centre all six
    // faces tie, and the -z face is the one expected.
    const Case cases[] = {
        {Point(2, 0, 0), Point(1, 0, 0), Vector(1, 0, 0), false},
        {Point(3, 3, 0), Point(1, 1, 0), Vector(1, 1, 0).normalize(), false},
        {Point(0, 0.5f, 0), Point(0, 1, 0), Vector(0, 1, 0), true},
        {Point(0, 0, 0), Point(0, 0, -1), Vector(0, 0, -1), true},
        // On the surface it counts as inside, with the face's own normal.
        {Point(1, 0.2f, 0.3f), Point(1, 0.2f, 0.3f), Vector(1, 0, 0), true},
    };
    for (const Case& c : cases) {
        // Set to the opposite of the expected answer, so that a query that leaves the flag
        // unwritten fails.
        bool inside = !c.inside;
        Direction normal;
        EXPECT_EQ(box.getClosestPoint(c.p, &inside, &normal, nullptr, nullptr, nullptr, nullptr), c.closest);
        EXPECT_EQ(inside, c.inside);
        EXPECT_NEAR(test::gap(normal, c.normal), 0.0f, 1e-6f);
    }
}

TEST(RBBoxGeometry, SupportTakesTheNegativeSideOfAZeroComponent)
{
    const RBBoxGeometry box(Point(1, 2, 3));
    // A component above zero picks the positive side and anything else the negative one, so the
    // zeros in x and z give -1 and -3. This fixes which of several equally far corners is
    // returned.
    EXPECT_EQ(box.support(Vector(0, 1, 0), Point()), Point(-1, 2, -3));
    EXPECT_EQ(box.support(Vector(1, -1, 1), Point()), Point(1, -2, 3));
}

TEST(RBBoxGeometry, SizesThatAreNotPositiveAreReportedAndBuilt)
{
    {
        test::ExpectedErrors expected("xSize must be greater than zero");
        // A zero size gives a flat box that still has its full set of records.
        const RBBoxGeometry flat(0.0f, 1.0f, 1.0f);
        EXPECT_EQ(flat.getVertexCount(), 8u);
    }
    test::ExpectedErrors expected({"corner.y must be greater than zero"});
    RBBoxGeometry box(Point(1, 0, 1));
    EXPECT_EQ(box.getFaceCount(), 6u);
}

TEST(RBBoxGeometry, SizesThatAreNotFiniteNumbersAreReportedAndNotTaken)
{
    // Taken, an infinite or "not a number" size left every vertex, plane and bound without a
    // number, with hundreds of reports from the arithmetic that made them and none of the size.
    const float infinity = std::numeric_limits<float>::infinity();
    const float notANumber = std::nanf("");
    {
        test::ExpectedErrors expected(
            {"xSize of RBBoxGeometry is not a finite number", "corner.y of RBBoxGeometry is not a finite number"});
        const RBBoxGeometry made(infinity, 2.0f, 2.0f);
        // A refused size becomes 0 on its own axis, while the other two are halved as usual.
        EXPECT_EQ(made.getCorner(), Point(0, 1, 1));
        const RBBoxGeometry fromCorner(Point(1, notANumber, 1));
        EXPECT_EQ(fromCorner.getCorner(), Point(1, 0, 1));
        // Face 0 looks along -y, the axis that was refused, so its plane is the one a bad value
        // would have reached.
        EXPECT_TRUE(std::isfinite(fromCorner.getFace(0)->plane.getD()));
    }
    // The setters keep the size the box had, and report a finite size that is not above 0 as
    // the constructors do, building the box from it.
    RBBoxGeometry box(Point(1, 1, 1));
    {
        test::ExpectedErrors expected({"ySize of RBBoxGeometry is not a finite number",
            "corner.z of RBBoxGeometry is not a finite number", "zSize must be greater than zero"});
        box.setYSize(infinity);
        // One bad coordinate refuses the whole corner: the finite 2s for x and y are dropped with
        // it, and the box stays at (1, 1, 1).
        box.setCorner(Point(2, 2, -infinity));
        EXPECT_EQ(box.getCorner(), Point(1, 1, 1));
        // Finite, so it is taken although it is reported: half of -4 leaves corner.z at -2.
        box.setZSize(-4.0f);
    }
    EXPECT_EQ(box.getCorner(), Point(1, 1, -2));
    {
        test::ExpectedErrors expected("the factor must be greater than zero: inf");
        box.scale(infinity);
    }
    EXPECT_EQ(box.getCorner(), Point(1, 1, -2));
}

TEST(RBBoxGeometry, SizesTooLargeForTheFacesAreReportedAndNotTakenWhileAWideFloorIsBuilt)
{
    // A box 1e30 long kept four of its six face planes invalid and an infinite bounding radius:
    // the normals of the long faces, normalized by their squares, overflowed.
    {
        test::ExpectedErrors expected({"xSize of RBBoxGeometry is too large for its faces and bounds",
            "corner.z of RBBoxGeometry is too large for its faces and bounds"});
        // Squaring 1e30 gives 1e60, far past the largest float of about 3.4e38. The refused size
        // becomes 0, as a non-finite one does.
        const RBBoxGeometry made(1e30f, 2.0f, 2.0f);
        EXPECT_EQ(made.getCorner(), Point(0, 1, 1));
        // Size is judged by magnitude here: a corner of -1e20 gets the report for being too large,
        // not the one for being negative.
        const RBBoxGeometry fromCorner(Point(1, 1, -1e20f));
        EXPECT_EQ(fromCorner.getCorner(), Point(1, 1, 0));
    }
    // Large but still within range: two sides of 1e9 multiply to 1e18, whose square of 1e36 fits
    // in a float.
    RBBoxGeometry floor(1e9f, 1.0f, 1e9f);
    const auto expectSound = [](const RBBoxGeometry& box) {
        for (unsigned int i = 0; i < box.getFaceCount(); ++i)
            EXPECT_TRUE(box.getFace(i)->plane.isValid()) << "face " << i;
        EXPECT_TRUE(std::isfinite(box.getBoundingRadius()));
    };
    expectSound(floor);
    {
        test::ExpectedErrors expected({"ySize of RBBoxGeometry is too large for its faces and bounds",
            "the factor makes the box too large for its faces and bounds: 10000000000"});
        floor.setYSize(1e30f);
        // Sides of 1e19 would multiply to 1e38, which fits, but its square does not, so the factor
        // is refused and the box keeps its size.
        floor.scale(1e10f);
    }
    EXPECT_EQ(floor.getCorner(), Point(5e8f, 0.5f, 5e8f));
    expectSound(floor);
}

TEST(RBBoxGeometry, ResizingRebuildsTheRecords)
{
    RBBoxGeometry box(Point(1, 1, 1));
    // Sets a full length, so corner.x becomes 2 while y and z stay. Vertex 1 sits at +x, -y, +z
    // and must move along with it.
    box.setXSize(4.0f);
    EXPECT_EQ(box.getCorner(), Point(2, 1, 1));
    EXPECT_EQ(box.getVertex(1)->point, Point(2, -1, 1));
    box.scale(0.5f);
    EXPECT_EQ(box.getCorner(), Point(1, 0.5f, 0.5f));
    EXPECT_EQ(box.getVertex(1)->point, Point(1, -0.5f, 0.5f));
    EXPECT_FLOAT_EQ(box.getFace(3)->plane.getD(), -1.0f);
}

TEST(RBBoxGeometry, CopyOwnsItsRecordsAndStoredFormKeepsThem)
{
    RBBoxGeometry box(Point(1, 2, 3));
    RBBoxGeometry copy(box);
    box.setCorner(Point(5, 5, 5));
    EXPECT_EQ(copy.getCorner(), Point(1, 2, 3));
    EXPECT_EQ(copy.getVertex(0)->point, Point(-1, -2, 3));
    // Records point at each other, so a copy has to be linked to its own vertices; a plain copy of
    // the pointers would lead back into the first box.
    EXPECT_EQ(copy.getEdge(0)->vertex1, copy.getVertex(0));

    const test::Stored stored = test::store(copy);
    RBBoxGeometry read;
    ASSERT_TRUE(test::restore(read, stored));
    EXPECT_EQ(read.getCorner(), Point(1, 2, 3));
    EXPECT_EQ(read.getFaceCount(), 6u);
    EXPECT_EQ(read.getVertex(5)->point, Point(1, 2, 3));
    // The two boxes hold different records, so links are compared by index and not by address.
    EXPECT_EQ(read.getEdgeIndex(read.getVertex(0)->edges[0]), copy.getEdgeIndex(copy.getVertex(0)->edges[0]));
}

TEST(RBBoxGeometry, SeededSegmentsMatchTheOracleOnThinBoxes)
{
    test::ScratchReturned scratch;
    std::mt19937 random(281226);
    std::uniform_real_distribution<float> sizes(0.01f, 10.0f);
    int compared = 0;
    for (int shape = 0; shape < 30; ++shape) {
        Point corner(sizes(random), sizes(random), sizes(random));
        // Of the 30 shapes, 15 are thin in y, and 8 of those (0, 4, ... 28) are thin in z as well.
        if (shape % 2 == 0) {
            // Plates and rods: one or two sides a thousand times thinner.
            corner.setY(corner.getY() * 1e-3f);
            if (shape % 4 == 0)
                corner.setZ(corner.getZ() * 1e-3f);
        }
        const RBBoxGeometry box(corner);
        const test::Vec3 c = test::toVec3(corner);
        // Signed distance in double: the length of the part outside, or the negative distance to
        // the nearest face. For a unit corner, (3, 0, 0) gives q = (2, -1, -1) and 2, while (0.5,
        // 0, 0) gives q = (-0.5, -1, -1) and -0.5.
        const test::SignedDistance f = [c](const test::Vec3& p) {
            const test::Vec3 q {std::fabs(p.x) - c.x, std::fabs(p.y) - c.y, std::fabs(p.z) - c.z};
            const test::Vec3 outside {std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)};
            return outside.length() + std::min(std::max({q.x, q.y, q.z}), 0.0);
        };
        // The added 0.1 leaves room around a plate whose own thickness is far smaller.
        const Vector around = Vector(corner) * 2.0f + Vector(0.1f, 0.1f, 0.1f);
        std::vector<std::pair<Point, Point>> segments;
        for (int i = 0; i < 150; ++i) {
            const Point p0 = test::randomPoint(random, i % 3 == 0 ? Vector(corner) : around);
            const Point p1 = test::randomPoint(random, i % 4 == 0 ? around * 50.0f : around);
            segments.emplace_back(p0, p1);
        }
        const float thinnest = std::min({corner.getX(), corner.getY(), corner.getZ()});
        compared += test::expectSegmentsMatchOracle(box, f, segments, thinnest);
    }
    // Guards against a run that passes by comparing next to nothing. The 30 shapes give 4500
    // segments, so the bound also asks for more than one comparison per segment on average.
    EXPECT_GT(compared, 5000);
}

} // namespace

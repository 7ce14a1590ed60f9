/*
 * Tests a triangle held as an origin V0 and two edges, where s and t address the point V0 + s *
 * edge0 + t * edge1. Hand-worked cases on one unit right triangle cover point and segment
 * distances, crossings and support vertices. Distances are squared, and the parameters of the
 * closest points come back through optional pointers. A last test compares random triangles at
 * several scales with a separate minimiser.
 */
#include "kvr_triangle.h"

#include "distance_oracle.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace kvr;

namespace {

// The unit right triangle T of the cases below, in the plane z = 0, normal +z.
const Triangle kT(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0));

// EXPECT_FLOAT_EQ allows four units in the last place, so an expected 0 leaves practically no room
// for rounding.
void expectTuple(const Tuple& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.getX(), x);
    EXPECT_FLOAT_EQ(v.getY(), y);
    EXPECT_FLOAT_EQ(v.getZ(), z);
}

} // namespace

TEST(Triangle, IsUsedInOriginAndEdgesForm)
{
    const Triangle t(Point(1, 1, 1), Vector(2, 0, 0), Vector(0, 3, 0));
    expectTuple(t.getVertex(1), 3, 1, 1);
    expectTuple(t.getVertex(2), 1, 4, 1);
    // V0 + 0.5 * (2, 0, 0) + 0.5 * (0, 3, 0) is (2, 2.5, 1), the middle of the edge from V1 to V2.
    expectTuple(t.getPointAt(0.5f, 0.5f), 2, 2.5f, 1);
    // The normal remembers the length of the edges' cross product, 2 * 3 = 6, which is twice the
    // area.
    EXPECT_FLOAT_EQ(t.getNormal().getOriginalLength(), 6);
    expectTuple(kT.getNormal(), 0, 0, 1);
    expectTuple(Triangle(kT.getVertex(0), kT.getVertex(2), kT.getVertex(1)).getNormal(), 0, 0, -1);
    EXPECT_FLOAT_EQ(t.getPlane().getNormalProjection(Point(5, 5, 3)), 2);
    EXPECT_FALSE(Triangle(Point(1, 1, 1), Point(2, 2, 2), Point(3, 3, 3)).getPlane().isValid());
}

TEST(Triangle, AVertexIndexBeyondTwoIsReportedAndTouchesNothing)
{
    Triangle t = kT;
    test::ExpectedErrors expected("Vertex can only be 0, 1, or 2");
    // The bad write and the bad read each report once, which makes the two messages counted below.
    // The read yields (0, 0, 0).
    t.setVertex(3, Point(9, 9, 9));
    expectTuple(t.getVertex(3), 0, 0, 0);
    EXPECT_EQ(expected.seen().size(), 2u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(t.getVertex(i), kT.getVertex(i));
}

TEST(Triangle, PointDistanceFindsTheFootOnTheInsideAnEdgeOrAVertex)
{
    // The distance is squared. As the triangle has unit edges along x and y, the foot is simply
    // (s, t, 0): (1, 1, 0) falls to (0.5, 0.5, 0), at 0.25 + 0.25 = 0.5.
    struct Case {
        const char* what;
        Point p;
        float distance, s, t;
    } const cases[] = {
        {"above the inside", {0.25f, 0.25f, 2}, 4, 0.25f, 0.25f},
        {"on the inside", {0.2f, 0.3f, 0}, 0, 0.2f, 0.3f},
        {"beyond V1", {2, -1, 0}, 2, 1, 0},
        {"beyond V2", {-1, 3, 0}, 5, 0, 1},
        {"beyond V0", {-1, -1, 1}, 3, 0, 0},
        {"beyond the edge V1 V2", {1, 1, 0}, 0.5f, 0.5f, 0.5f},
        {"beyond the edge s = 0", {-2, 0.5f, 0}, 4, 0, 0.5f},
        {"beyond the edge t = 0", {0.5f, -3, 0}, 9, 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // -1 is no valid parameter, so an output left unwritten fails the checks.
        float s = -1, t = -1;
        EXPECT_NEAR(kT.getSquaredDistanceTo(c.p, &s, &t), c.distance, 1e-6f);
        EXPECT_NEAR(s, c.s, 1e-6f);
        EXPECT_NEAR(t, c.t, 1e-6f);
        EXPECT_NEAR(kT.getSquaredDistanceTo(c.p, nullptr, nullptr), c.distance, 1e-6f);
    }
    expectTuple(kT.getClosestPoint(Point(1, 0, 0)), 1, 0, 0);
    expectTuple(kT.getClosestPoint(Point(1, 1, 0)), 0.5f, 0.5f, 0);
}

TEST(Triangle, PointDistanceToADegenerateTriangleIsTheDistanceToItsEdges)
{
    // V2 lies in the middle of the edge from V0 to V1, so the triangle has no area and the normal
    // is zero.
    const Triangle segment(Point(0, 0, 0), Point(2, 0, 0), Point(1, 0, 0));
    float s = -1, t = -1;
    EXPECT_FLOAT_EQ(segment.getSquaredDistanceTo(Point(1.5f, 1, 0), &s, &t), 1);
    // Many pairs with 2 * s + t = 1.5 name this same point, so the point is compared and not s and
    // t.
    expectTuple(segment.getPointAt(s, t), 1.5f, 0, 0);
    const Triangle point(Point(1, 1, 1), Point(1, 1, 1), Point(1, 1, 1));
    EXPECT_FLOAT_EQ(point.getSquaredDistanceTo(Point(1, 1, 4), &s, &t), 9);
}

TEST(Triangle, PointDistanceStaysAccurateFarFromTheOrigin)
{
    // 0.25 above a 1,000-unit triangle far out: float intermediates would lose the height.
    const Triangle big(Point(1000, 1000, 1000), Point(2000, 1000, 1000), Point(1000, 2000, 1000));
    // The foot is at s = 0.3, t = 0.4. Squared coordinates near 1,000,000 are floats 0.0625 apart,
    // as much as the whole expected result.
    EXPECT_NEAR(big.getSquaredDistanceTo(Point(1300, 1400, 1000.25f), nullptr, nullptr), 0.0625f, 1e-4f);
}

TEST(Triangle, SegmentCrossingIsClosedAndWorksFromBothSides)
{
    float t = 0;
    // t is the fraction of the segment up to the crossing: from z = 1 down to z = -3, the plane is
    // met after 1 of 4 units.
    EXPECT_TRUE(kT.intersects(LineSegment(Point(0.2f, 0.2f, 1), Point(0.2f, 0.2f, -3)), &t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_TRUE(kT.intersects(LineSegment(Point(0.2f, 0.2f, -1), Point(0.2f, 0.2f, 3)), &t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_TRUE(kT.intersects(LineSegment(Point(0.5f, 0, 1), Point(0.5f, 0, -1)), &t)); // on an edge
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(kT.intersects(LineSegment(Point(0.2f, 0.2f, 1), Point(0.2f, 0.2f, 0)), &t)); // ends on it
    EXPECT_FLOAT_EQ(t, 1);
    EXPECT_TRUE(kT.intersects(LineSegment(Point(0, 1, 1), Point(0, 1, -1)), nullptr)); // through a vertex

    EXPECT_FALSE(kT.intersects(LineSegment(Point(0.2f, 0.2f, 1), Point(0.2f, 0.2f, 0.1f)), &t));
    // A miss overwrites t with FLT_MAX and does not keep the previous 1.
    EXPECT_EQ(t, FLT_MAX);
    // A segment lying in the plane has no single crossing point and counts as a miss, although it
    // overlaps the triangle.
    EXPECT_FALSE(kT.intersects(LineSegment(Point(0.1f, 0.1f, 0), Point(0.3f, 0.1f, 0)), &t)); // in the plane
    EXPECT_FALSE(kT.intersects(LineSegment(Point(0.6f, 0.6f, 1), Point(0.6f, 0.6f, -1)), &t)); // beside
    EXPECT_FALSE(kT.intersects(LineSegment(Point(-0.1f, 0.5f, -1), Point(-0.1f, 0.5f, 1)), &t));
}

TEST(Triangle, SupportGivesTheFarthestVertexAndTheLaterOfEqualOnes)
{
    const Point ignored(7, 7, 7);
    EXPECT_EQ(kT.support(Vector(1, 0, 0), ignored), kT.getVertex(1));
    EXPECT_EQ(kT.support(Vector(-1, -1, 0), ignored), kT.getVertex(0));
    // With a zero direction the three vertices tie, and the last one wins. For (1, 1, 0) V1 and V2
    // tie at 1, giving V2; for (0, -1, 0) V0 and V1 tie at 0, giving V1.
    EXPECT_EQ(kT.support(Vector(0, 0, 0), ignored), kT.getVertex(2));
    EXPECT_EQ(kT.support(Vector(1, 1, 0), ignored), kT.getVertex(2));
    EXPECT_EQ(kT.support(Vector(0, -1, 0), ignored), kT.getVertex(1));
}

TEST(Triangle, SegmentDistanceCases)
{
    // The distance is squared, r is the fraction along the segment, and s and t place the foot on
    // the triangle. In the parallel case each point of the segment is equally near, and its start,
    // r = 0, is expected. Beyond the edge V1 V2 the end (1.2, 1, 0.5) has its foot at (0.6, 0.4,
    // 0): 0.36 + 0.36 + 0.25 = 0.97.
    struct Case {
        const char* what;
        LineSegment seg;
        float distance, r, s, t, tolerance;
    } const cases[] = {
        {"piercing the inside", {Point(0.25f, 0.25f, 1), Point(0.25f, 0.25f, -1)}, 0, 0.5f, 0.25f, 0.25f, 1e-6f},
        {"stopping short above", {Point(0.25f, 0.25f, 3), Point(0.25f, 0.25f, 1)}, 1, 1, 0.25f, 0.25f, 1e-6f},
        {"stopping short below", {Point(0.25f, 0.25f, -1), Point(0.25f, 0.25f, -3)}, 1, 0, 0.25f, 0.25f, 1e-6f},
        {"parallel above the inside", {Point(0.25f, 0.25f, 1), Point(0.5f, 0.25f, 1)}, 1, 0, 0.25f, 0.25f, 1e-6f},
        {"a point", {Point(0.5f, -2, 0), Vector()}, 4, 0, 0.5f, 0, 1e-6f},
        {"beyond the edge V1 V2", {Point(0.9f, 1.8f, 0.4f), Point(1.2f, 1.0f, 0.5f)}, 0.97f, 1, 0.6f, 0.4f, 1e-6f},
        {"crossing an edge, beside", {Point(2, -1, 1), Point(2, 1, 1)}, 2, 0.5f, 1, 0, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float r = -1, s = -1, t = -1;
        EXPECT_NEAR(kT.getSquaredDistanceTo(c.seg, &r, &s, &t), c.distance, c.tolerance);
        EXPECT_NEAR(r, c.r, 1e-5f);
        EXPECT_NEAR(s, c.s, 1e-5f);
        EXPECT_NEAR(t, c.t, 1e-5f);
        // Leaving out the outputs must not change the distance.
        EXPECT_NEAR(kT.getSquaredDistanceTo(c.seg, nullptr, nullptr, nullptr), c.distance, c.tolerance);
    }
}

TEST(Triangle, AGrazingCrossingIsMeasuredByEdgesAndEndsOnly)
{
    // At a sine below 0.02 the segment is measured as parallel: its ends are 0.0025 from the
    // plane, so the result is their squared height and not 0. Steeper, the crossing gives 0.
    EXPECT_NEAR(kT.getSquaredDistanceTo(
                    LineSegment(Point(0.1f, 0.1f, 0.0025f), Point(0.6f, 0.1f, -0.0025f)), nullptr, nullptr, nullptr),
        6.25e-6f, 1e-9f);
    // This one drops 0.2 over a run of 0.5, a sine of about 0.37, well above the limit. The
    // segment before drops 0.005 over the same run, a sine of 0.01.
    EXPECT_EQ(kT.getSquaredDistanceTo(
                  LineSegment(Point(0.1f, 0.1f, 0.1f), Point(0.6f, 0.1f, -0.1f)), nullptr, nullptr, nullptr),
        0);
}

TEST(Triangle, PointAndSegmentDistancesAgreeWithAnIndependentMinimiser)
{
    oracle::Dice dice(119);
    for (float scale : oracle::kScales) {
        for (int i = 0; i < 150; ++i) {
            const Point v0 = dice.point(scale);
            const Triangle tri(v0, v0 + dice.vector(scale), v0 + dice.vector(scale));
            const oracle::V3 o(tri.getOrigin()), e0(tri.getEdge0()), e1(tri.getEdge1());
            SCOPED_TRACE(testing::Message() << "scale " << scale << " case " << i);

            const Point p = dice.point(2 * scale);
            float s = -1, t = -1;
            const float toPoint = tri.getSquaredDistanceTo(p, &s, &t);
            // Roots are compared so that the tolerance is a length, which can grow with the scale.
            EXPECT_NEAR(std::sqrt(toPoint), std::sqrt(oracle::pointTriangle(p, o, e0, e1)), oracle::kTolerance * scale);
            // The returned s and t must lead to a point that really lies at the reported distance.
            EXPECT_NEAR(tri.getPointAt(s, t).getDistanceTo(p), std::sqrt(toPoint), oracle::kTolerance * scale);

            // Segments of every direction, a tenth parallel to the plane and a tenth of zero length,
            // kept out of the grazing band, where only the ends and edges are measured.
            Vector d = dice.vector(scale);
            const Direction n = tri.getNormal();
            // Removing the part along the normal leaves a direction parallel to the plane, up to
            // rounding.
            if (i % 10 == 1)
                d = n.getPerpendicularProjection(d);
            if (i % 10 == 2)
                d = Vector();
            // The sine of the angle between segment and plane. A segment of zero length has none
            // and gets 1, so that the skip below does not drop it.
            const float sine = d.getLength() > 0 ? std::fabs(n.dot(d)) / d.getLength() : 1;
            // The band reaches past 0.02 on the upper side, and its lower end lets through the
            // parallel segments with their rounding.
            if (sine > 1e-3f && sine < 0.03f)
                continue;
            const LineSegment seg(dice.point(2 * scale), d);
            float r = -1;
            const float toSegment = tri.getSquaredDistanceTo(seg, &r, &s, &t);
            const double expected = oracle::segmentTriangle(seg.getOrigin(), d, o, e0, e1);
            EXPECT_NEAR(std::sqrt(toSegment), std::sqrt(expected), oracle::kTolerance * scale);
            // Several pairs of points can be equally close, so the distance between the returned
            // pair is checked and not the parameters.
            EXPECT_NEAR(tri.getPointAt(s, t).getDistanceTo(seg.getPointAt(r)), std::sqrt(toSegment),
                oracle::kTolerance * scale);
        }
    }
}

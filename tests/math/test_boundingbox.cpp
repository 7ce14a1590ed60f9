/*
 * Exercises axis-aligned boxes, held as a centre and half sizes, first with hand-worked cases that
 * pin down borders, ties and error reports, then with random lines checked against an independent
 * double-precision minimiser. Touching counts as intersecting, and a negative extent or scale is
 * reported yet still applied. Several AABB tests share the unit box kB, which is const and so
 * carries nothing from one test to the next.
 */
#include "kvr_aabb.h"
#include "kvr_boundingbox.h"

#include "distance_oracle.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvr;

namespace {

// The unit box B of the cases below: centred on the origin, half sizes 1.
const AABB kB(Vector(1, 1, 1));

// EXPECT_FLOAT_EQ allows four units in the last place, which around an expected 0 leaves
// practically no slack.
void expectTuple(const Tuple& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.getX(), x);
    EXPECT_FLOAT_EQ(v.getY(), y);
    EXPECT_FLOAT_EQ(v.getZ(), z);
}

} // namespace

TEST(BoundingBox, ReportsANegativeExtentAndKeepsIt)
{
    {
        test::ExpectedErrors expected("Negative extent not allowed");
        const AABB box(Vector(-1, 2, 3));
        expectTuple(box.getExtent(), -1, 2, 3);
        EXPECT_EQ(expected.seen().size(), 1u);
    }
    BoundingBox box;
    box.setExtent(0, 0, 0); // flat boxes are valid
    box.setExtent(1, 1, 1);
    box.enlarge(0.5f);
    expectTuple(box.getExtent(), 1.5f, 1.5f, 1.5f);
    {
        // enlarge() adds its argument to each half size, so 1.5 - 2 gives -0.5; the result is
        // reported, not clamped to a flat box.
        test::ExpectedErrors expected("Negative extent not allowed");
        box.enlarge(-2);
        expectTuple(box.getExtent(), -0.5f, -0.5f, -0.5f);
    }
}

TEST(BoundingBox, ANegativeScaleIsReportedOnceAndStillApplied)
{
    // Scaling works on the current half sizes: (1, 2, 3) doubles to (2, 4, 6), then -1 flips that
    // to (-2, -4, -6). The centre stays put, and three negative components still make one report.
    BoundingBox box(Point(1, 2, 3), Vector(1, 2, 3));
    box.scale(2);
    expectTuple(box.getExtent(), 2, 4, 6);
    test::ExpectedErrors expected("Negative scalefactor is not allowed");
    box.scale(-1);
    expectTuple(box.getExtent(), -2, -4, -6);
    expectTuple(box.getOrigin(), 1, 2, 3);
    EXPECT_EQ(expected.seen().size(), 1u);
}

TEST(AABB, BoxesThatTouchIntersectAndContainmentIsClosed)
{
    // Centres 2 apart equal the summed half sizes 1 + 1, so the faces meet at x = 1; 2.5 leaves a
    // gap of 0.5. For containment, 0.5 + 0.5 just reaches the face at 1, while 0.5 + 0.6 passes
    // it.
    EXPECT_TRUE(kB.intersects(AABB(Point(2, 0, 0), Vector(1, 1, 1))));
    EXPECT_FALSE(kB.intersects(AABB(Point(2.5f, 0, 0), Vector(1, 1, 1))));
    EXPECT_FALSE(kB.intersects(AABB(Point(0, 0, -2.5f), Vector(1, 1, 1))));
    EXPECT_TRUE(kB.contains(kB));
    EXPECT_TRUE(kB.contains(AABB(Point(0.5f, 0, 0), Vector(0.5f, 1, 0))));
    EXPECT_FALSE(kB.contains(AABB(Point(0.5f, 0, 0), Vector(0.6f, 1, 0))));
    EXPECT_TRUE(kB.contains(Point(1, -1, 1)));
    EXPECT_FALSE(kB.contains(Point(1, -1, 1.001f)));
}

TEST(AABB, DistanceToAPointIsZeroInsideAndEuclideanOutside)
{
    EXPECT_EQ(kB.getDistanceTo(Point(1, 0.5f, 0)), 0);
    EXPECT_FLOAT_EQ(kB.getDistanceTo(Point(3, 0, 0)), 2);
    EXPECT_FLOAT_EQ(kB.getDistanceTo(Point(2, 2, 0)), std::sqrt(2.0f));
}

// Only a false answer is conclusive: from (5, 5, 0) along -x the ray keeps y = 5 and misses the
// box, yet the test returns true.
TEST(AABB, TheRayTestNeverMissesButMayAcceptRaysBeside)
{
    EXPECT_TRUE(kB.intersects(Point(0.5f, 0, 0), Vector()));
    EXPECT_FALSE(kB.intersects(Point(5, 0, 0), Vector(1, 0, 0)));
    EXPECT_TRUE(kB.intersects(Point(5, 0, 0), Vector(-1, 0, 0)));
    EXPECT_TRUE(kB.intersects(Point(5, 5, 0), Vector(-1, 0, 0))); // beside, accepted
    EXPECT_FALSE(kB.intersects(Point(5, 5, 0), Vector(1, 1, 0)));
}

TEST(AABB, TheSegmentTestAcceptsExactlyTheSegmentsThatReachTheBox)
{
    struct Case {
        Point start;
        Vector delta;
        bool hits;
    };
    // The two edge cases differ only in the start's y. Both reach x = 1 after 2/3 of delta, having
    // risen by 2: from -0.9 that is y = 1.1, above the box, and from -1.1 it is 0.9, on the face.
    const Case cases[] = {
        {Point(5, 0, 0), Vector(-3.9f, 0, 0), false}, // stops short of the face x = 1
        {Point(5, 0, 0), Vector(-4, 0, 0), true}, // ends on the face
        {Point(5, 5, 0), Vector(-10, 0, 0), false}, // passes beside
        {Point(3, -0.9f, 0), Vector(-3, 3, 0), false}, // passes beyond the edge at (1, 1)
        {Point(3, -1.1f, 0), Vector(-3, 3, 0), true}, // cuts across that edge
        {Point(0.5f, 0.5f, 0.5f), Vector(), true}, // a point inside
        {Point(0, 0, 1.5f), Vector(), false}, // a point outside
        {Point(0, 2, -5), Vector(0, 0, 10), false}, // runs along z above the box
        {Point(0, 1, -5), Vector(0, 0, 10), true}, // runs along the top face
        {Point(-2, -2, -2), Vector(4, 4, 4), true}, // through the diagonal
    };
    for (const Case& c : cases)
        EXPECT_EQ(kB.intersectsSegment(c.start, c.delta), c.hits)
            << c.start.getX() << " " << c.start.getY() << " " << c.start.getZ();
}

TEST(AABB, LineDistanceReportsTheClosestPointsOfLineAndBox)
{
    // The distance is squared: (3, 0, 0) lies 2 from the face x = 1, hence 4. Where many line
    // points tie, the expected t is the last one along d: beside the box along y, t from -1 to 1
    // all give 4, and 1 is reported.
    struct Case {
        const char* what;
        Point p;
        Vector d;
        float distance, t;
        Point q;
    } const cases[] = {
        {"beside, along y", {3, 0, 0}, {0, 1, 0}, 4, 1, {1, 1, 0}},
        {"through the centre", {0, 0, 0}, {1, 1, 1}, 0, 1, {1, 1, 1}},
        {"beside an edge", {2, 2, 0}, {0, 0, 1}, 2, 1, {1, 1, 1}},
        {"a point", {3, 0.5f, -4}, {0, 0, 0}, 13, 0, {1, 0.5f, -1}},
        {"mirrored", {-3, 0, 0}, {0, -1, 0}, 4, 1, {-1, -1, 0}},
        {"past a corner", {3, -3, 0}, {1, 1, 0}, 8, 0, {1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects -9, so an output left unwritten fails its check.
        float t = -9, x = -9, y = -9, z = -9;
        EXPECT_NEAR(AABB::getSquaredLineDistance(c.p, c.d, Point(1, 1, 1), &t, &x, &y, &z), c.distance, 1e-6f);
        EXPECT_NEAR(t, c.t, 1e-6f);
        expectTuple(Point(x, y, z), c.q.getX(), c.q.getY(), c.q.getZ());
        EXPECT_NEAR(AABB::getSquaredLineDistance(c.p, c.d, Point(1, 1, 1), nullptr, nullptr, nullptr, nullptr),
            c.distance, 1e-6f);
    }
}

TEST(AABB, SegmentDistanceMeasuresTheWholeLine)
{
    // The segment ends before the box; its line runs through it, 6 extents on.
    const AABB box(Point(10, 0, 0), Vector(1, 1, 1));
    // On this line x = 5 + t and the box spans 9 to 11, so t from 4 to 6 gives distance 0; 6 is
    // where the line leaves. A t above 1 shows that it is not clamped to the segment.
    float t = 0;
    EXPECT_EQ(box.getSquaredDistanceTo(LineSegment(Point(5, 0, 0), Vector(1, 0, 0)), &t, nullptr, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(t, 6);
}

TEST(AABB, LineDistanceAgreesWithAnIndependentMinimiser)
{
    // The fixed seed repeats the same draws on each run, so a case number in a failure can be
    // traced again.
    oracle::Dice dice(118);
    for (float scale : oracle::kScales) {
        for (int i = 0; i < 400; ++i) {
            const Point p = dice.point(2 * scale);
            Vector d = dice.vector(scale);
            const Point e(dice.uniform(0, scale), dice.uniform(0, scale), dice.uniform(0, scale));
            // Zero direction components, one to three of them, and flat boxes.
            if (i % 4 == 1)
                d.set(dice.pick(3), 0);
            // Both picks may name the same component, so this zeroes one or two of them.
            if (i % 8 == 3)
                d.set(dice.pick(3), 0), d.set(dice.pick(3), 0);
            // These cases also satisfy i % 4 == 1; clearing the whole vector here turns the line
            // into a point.
            if (i % 16 == 5)
                d = Vector();
            SCOPED_TRACE(testing::Message() << "scale " << scale << " case " << i);
            float t = 0, x = 0, y = 0, z = 0;
            const float got = AABB::getSquaredLineDistance(p, d, e, &t, &x, &y, &z);
            // Comparing roots makes the tolerance a length, 0.1 at scale 100 for example.
            EXPECT_NEAR(std::sqrt(got), std::sqrt(oracle::lineBox(p, d, e)), oracle::kTolerance * scale);
            // (x, y, z) is a point of the box, that far from the line's point at t.
            EXPECT_LE(std::fabs(x), e.getX() * (1 + 1e-6f));
            EXPECT_LE(std::fabs(y), e.getY() * (1 + 1e-6f));
            EXPECT_LE(std::fabs(z), e.getZ() * (1 + 1e-6f));
            // The oracle returns a distance only, so t and the box point are checked against each
            // other. This holds whichever of several equally near points is reported.
            const oracle::V3 gap = oracle::V3(p) + oracle::V3(d) * t - oracle::V3(x, y, z);
            EXPECT_NEAR(std::sqrt(gap.norm2()), std::sqrt(got), oracle::kTolerance * scale);
        }
    }
}

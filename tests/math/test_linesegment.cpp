/*
 * Checks squared distances from a segment to points and to other segments, along with the
 * parameters that locate the closest points. A segment is an origin plus an extent, and a
 * parameter runs from 0 at the origin to 1 at the end. Small cases with known answers come first
 * and fix which pair is returned when several are equally near. Degenerate, nearly parallel and
 * very short segments follow, and a seeded comparison with the separate minimiser in the oracle
 * closes the file.
 */
#include "kvr_linesegment.h"

#include "distance_oracle.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvr;

namespace {

// The segment A of the cases below: from the origin along x, 2 long.
const LineSegment kA(Point(0, 0, 0), Vector(2, 0, 0));

// EXPECT_FLOAT_EQ accepts a difference of a few units in the last place, so this is a near-exact
// check and not one with a fixed tolerance.
void expectPoint(const Point& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.getX(), x);
    EXPECT_FLOAT_EQ(p.getY(), y);
    EXPECT_FLOAT_EQ(p.getZ(), z);
}

} // namespace

TEST(LineSegment, IsMadeFromTwoPointsOrAPointAndAnExtent)
{
    // A second Point is an end, whereas a Vector is an extent, so the extent here is the
    // difference (3, 4, 0). Unlike the distance queries, getPointAt does not clamp: parameter 2
    // gives (1 + 6, 2 + 8, 3) = (7, 10, 3).
    const LineSegment s(Point(1, 2, 3), Point(4, 6, 3));
    expectPoint(s.getOrigin(), 1, 2, 3);
    expectPoint(s.getExtent(), 3, 4, 0);
    expectPoint(s.getEndPoint(), 4, 6, 3);
    expectPoint(s.getPointAt(0.5f), 2.5f, 4, 3);
    expectPoint(s.getPointAt(2), 7, 10, 3);
}

TEST(LineSegment, PointDistanceClampsToTheEnds)
{
    // Distances are squared and r is the clamped parameter on kA. For (-1, 1, 0) the projection
    // falls before the start, so r is 0 and the distance is 1 + 1 = 2.
    struct Case {
        Point p;
        float distance, r;
    } const cases[] = {
        {{1, 1, 0}, 1, 0.5f}, {{-1, 1, 0}, 2, 0}, {{3, 0, 0}, 1, 1},
        {{0, 5, 0}, 25, 0}, // a projection of exactly 0 is the start
    };
    for (const Case& c : cases) {
        // -1 is no valid parameter, so a result that was never written shows up.
        float r = -1;
        EXPECT_FLOAT_EQ(kA.getSquaredDistanceTo(c.p, &r), c.distance);
        EXPECT_FLOAT_EQ(r, c.r);
        EXPECT_FLOAT_EQ(kA.getSquaredDistanceTo(c.p, nullptr), c.distance);
    }
}

TEST(LineSegment, PointDistanceToAZeroLengthSegmentLeavesTheParameterAlone)
{
    // No parameter can be derived from a zero-length extent, so the caller's value stays -7 and
    // must not be read as a result. The distance is still valid: 2 squared is 4.
    float r = -7;
    EXPECT_FLOAT_EQ(LineSegment(Point(1, 1, 1), Vector()).getSquaredDistanceTo(Point(1, 1, 3), &r), 4);
    EXPECT_EQ(r, -7);
}

TEST(LineSegment, SegmentDistanceFindsTheClosestPair)
{
    // s belongs to kA and t to the other segment. Parallel overlaps have many closest pairs, and
    // the table fixes which one comes back: for the opposite pair, covering x from 3 down to 1, it
    // is kA's end at x = 2, hence s = 1 and t = 0.5.
    struct Case {
        const char* what;
        LineSegment other;
        float distance, s, t;
    } const cases[] = {
        {"crossing above", {Point(1, -1, 1), Vector(0, 2, 0)}, 1, 0.5f, 0.5f},
        {"parallel, overlapping", {Point(1, 1, 0), Vector(2, 0, 0)}, 1, 0.5f, 0},
        {"opposite, overlapping", {Point(3, 1, 0), Vector(-2, 0, 0)}, 1, 1, 0.5f},
        {"opposite, behind the start", {Point(-1, 1, 0), Vector(-2, 0, 0)}, 2, 0, 0},
        {"collinear, apart", {Point(5, 0, 0), Vector(1, 0, 0)}, 9, 1, 0},
        {"other is a point", {Point(1, 3, 0), Vector()}, 9, 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float s = -1, t = -1;
        EXPECT_FLOAT_EQ(kA.getSquaredDistanceTo(c.other, &s, &t), c.distance);
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(t, c.t);
    }
}

TEST(LineSegment, AZeroLengthSegmentIsMeasuredToTheWholeOtherSegment)
{
    // The nearest point of the other segment is its middle, 1 away, not its start.
    const LineSegment point(Point(0, 0, 0), Vector());
    float s = -1, t = -1;
    EXPECT_FLOAT_EQ(point.getSquaredDistanceTo(LineSegment(Point(1, -1, 0), Vector(0, 2, 0)), &s, &t), 1);
    EXPECT_FLOAT_EQ(s, 0);
    EXPECT_FLOAT_EQ(t, 0.5f);
}

TEST(LineSegment, LongCrossingSegmentsAreNotMistakenForParallelOnes)
{
    // The lines cross at a small angle; their true squared distance is about 0.081.
    const LineSegment first(Point(0, 0, 0), Vector(1.2f, 0.4f, 1.1f));
    const LineSegment second(Point(0.9f, 0.6f, 0.9f), Vector(3.6f, 1.2f, 3.3f));
    const double expected
        = oracle::segmentSegment(first.getOrigin(), first.getExtent(), second.getOrigin(), second.getExtent());
    EXPECT_NEAR(first.getSquaredDistanceTo(second, nullptr, nullptr), expected, 1e-6);
    // Guards the oracle itself with a hand value: the offset (0.9, 0.6, 0.9) has squared length
    // 1.98, and its part along the first segment accounts for 2.31² / 2.81, about 1.899, leaving
    // 0.081.
    EXPECT_NEAR(expected, 0.081, 0.001);
}

TEST(LineSegment, ShortCrossingSegmentsAreNotTreatedAsParallel)
{
    // Two 1e-4-long segments crossing at right angles 1e-5 apart.
    const LineSegment first(Point(-5e-5f, 0, 0), Vector(1e-4f, 0, 0));
    // The second segment passes x = 3e-5, so s = (3e-5 + 5e-5) / 1e-4 = 0.8. Squared lengths are
    // only 1e-8 and their product 1e-16, so a parallel test against a fixed small number could
    // misjudge this right angle; it has to be relative to the lengths.
    const LineSegment second(Point(3e-5f, -5e-5f, 1e-5f), Vector(0, 1e-4f, 0));
    float s = -1, t = -1;
    EXPECT_NEAR(first.getSquaredDistanceTo(second, &s, &t), 1e-10f, 1e-14f);
    EXPECT_NEAR(s, 0.8f, 1e-5f);
    EXPECT_NEAR(t, 0.5f, 1e-5f);
}

TEST(LineSegment, OnlyTheGivenParametersAreWritten)
{
    const LineSegment other(Point(1, -1, 1), Vector(0, 2, 0));
    // Either output pointer may be null independently of the other, without changing the distance.
    float t = -1;
    EXPECT_FLOAT_EQ(kA.getSquaredDistanceTo(other, nullptr, &t), 1);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(kA.getSquaredDistanceTo(other, nullptr, nullptr), 1);
}

TEST(LineSegment, SegmentDistanceAgreesWithAnIndependentMinimiser)
{
    oracle::Dice dice(117);
    for (float scale : oracle::kScales) {
        for (int i = 0; i < 300; ++i) {
            const Point p0 = dice.point(scale), p1 = dice.point(scale);
            Vector d0 = dice.vector(scale), d1 = dice.vector(scale);
            // Remainder 0 keeps two unrelated random segments; the other four overwrite extents to
            // reach the degenerate branches.
            switch (i % 5) {
            case 1: // parallel or opposite, slightly off
                d1 = d0.scale(dice.uniform(-2, 2)) + dice.vector(scale * 1e-6f);
                break;
            case 2: // exactly parallel
                d1 = d0.scale(dice.uniform(-2, 2));
                break;
            // Since 5 is odd, i alternates between odd and even here: 3 clears d0, 8 clears d1, so
            // both sides get to be the point.
            case 3: // one of them a point
                (i % 2 ? d0 : d1) = Vector();
                break;
            case 4: // both points
                d0 = d1 = Vector();
                break;
            }
            SCOPED_TRACE(testing::Message() << "scale " << scale << " case " << i);
            // Two points must still yield parameters in [0, 1], so with -1 as the start both have
            // to be written, unlike in the point query on a zero-length segment.
            float s = -1, t = -1;
            const float got = LineSegment(p0, d0).getSquaredDistanceTo(LineSegment(p1, d1), &s, &t);
            const double expected = oracle::segmentSegment(p0, d0, p1, d1);
            // Roots are compared because a distance grows linearly with the scale, as the
            // tolerance does. A negative squared distance would turn into NaN and fail.
            EXPECT_NEAR(std::sqrt(got), std::sqrt(expected), oracle::kTolerance * scale);
            // The parameters name points of the segments that are that far apart.
            ASSERT_GE(s, 0);
            ASSERT_LE(s, 1);
            ASSERT_GE(t, 0);
            ASSERT_LE(t, 1);
            const oracle::V3 gap = oracle::V3(p0) + oracle::V3(d0) * s - oracle::V3(p1) - oracle::V3(d1) * t;
            EXPECT_NEAR(std::sqrt(gap.norm2()), std::sqrt(got), oracle::kTolerance * scale);
        }
    }
}

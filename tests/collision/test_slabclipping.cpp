/*
 * Checks the clipping of segments and polygons against one axis slab of a box at a time, comparing
 * the results with points worked out by hand. The polygon tests go through a helper that lends the
 * in-place clip a larger buffer, or call the clip directly where the count or the untouched points
 * matter. Cut points are compared within 1e-5, and points that should pass through unchanged are
 * compared exactly.
 */
#include "kvr_testsupport.h"
#include "rigidbody/kvr_slabclipping.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;

namespace {

// Half extent 1 on every axis: the slab reaches 1.001 either way.
const Vector kHalf(1, 1, 1);
constexpr float kReach = 1.001f;

std::vector<Point> clipped(int axis, std::vector<Point> polygon)
{
    // The count goes in as the number of corners and comes back as the number left, so it is taken
    // before the vector grows. The extra room is needed because the result replaces the input and
    // can be longer: the triangle cut at one corner below comes back with four points.
    int count = static_cast<int>(polygon.size());
    polygon.resize(2 * polygon.size() + 1);
    clipPolygonToBox(axis, kHalf, polygon.data(), &count);
    polygon.resize(static_cast<std::size_t>(count));
    return polygon;
}

} // namespace

TEST(SlabClipping, SignCountsTheToleranceBandAsZero)
{
    // The band includes its ends: a value exactly at the tolerance still counts as zero.
    EXPECT_EQ(signWithTolerance(1.0f, 1.0f), 0);
    EXPECT_EQ(signWithTolerance(-1.0f, 1.0f), 0);
    EXPECT_EQ(signWithTolerance(-1.5f, 1.0f), -1);
    EXPECT_EQ(signWithTolerance(1.5f, 1.0f), 1);
}

TEST(SlabClipping, SegmentsAreOrderedCutOrDropped)
{
    struct Case {
        const char* what;
        Point start, end;
        bool dropped;
        Point expectedStart, expectedEnd;
    };
    // In the first case z is half of x along the segment, so the cuts at x = -1.001 and 1.001 have
    // z = -0.5005 and 0.5005, and the end with the smaller x comes out first. Dropped segments are
    // expected to keep their end points.
    const Case cases[] = {
        {"crossing the slab, reversed", Point(2, 0.5f, 1), Point(-2, 0.5f, -1), false,
            Point(-kReach, 0.5f, -kReach / 2), Point(kReach, 0.5f, kReach / 2)},
        {"wholly beyond", Point(1.5f, 0, 0), Point(3, 0, 0), true, Point(1.5f, 0, 0), Point(3, 0, 0)},
        {"across the axis, inside", Point(0.2f, -5, 0), Point(0.2005f, 5, 0), false, Point(0.2f, -5, 0),
            Point(0.2005f, 5, 0)},
        {"across the axis, outside", Point(1.2f, -5, 0), Point(1.2005f, 5, 0), true, Point(1.2f, -5, 0),
            Point(1.2005f, 5, 0)},
        {"ending on the face within the tolerance", Point(0, 0, 0), Point(1.0005f, 0, 0), false, Point(0, 0, 0),
            Point(1.0005f, 0, 0)},
    };
    for (const Case& c : cases) {
        // The clip changes its end points in place, so it works on copies of the constant case.
        Point start = c.start, end = c.end;
        EXPECT_EQ(clipSegmentToSlab(0, kHalf, start, end), c.dropped) << c.what;
        EXPECT_NEAR(start.getDistanceTo(c.expectedStart), 0.0f, 1e-5f) << c.what;
        EXPECT_NEAR(end.getDistanceTo(c.expectedEnd), 0.0f, 1e-5f) << c.what;
    }
}

TEST(SlabClipping, PolygonKeepsItsPartInsideTheSlabInOrder)
{
    // A square whose two long edges cross the whole slab of y becomes the rectangle inside it.
    const std::vector<Point> square = {Point(0.5f, -2, 0), Point(0.5f, 2, 0), Point(-0.5f, 2, 0), Point(-0.5f, -2, 0)};
    const std::vector<Point> rectangle
        = {Point(0.5f, -kReach, 0), Point(0.5f, kReach, 0), Point(-0.5f, kReach, 0), Point(-0.5f, -kReach, 0)};
    const std::vector<Point> result = clipped(1, square);
    ASSERT_EQ(result.size(), rectangle.size());
    for (std::size_t i = 0; i < result.size(); ++i)
        EXPECT_NEAR(result[i].getDistanceTo(rectangle[i]), 0.0f, 1e-5f) << i;

    // Only x counts for axis 0: y = 4 and z = 2 do not matter, and x = 1.0005 is past the face but
    // within 1.001.
    const std::vector<Point> inside = {Point(0.9f, 0, 0), Point(-0.3f, 4, 0), Point(1.0005f, -3, 2)};
    EXPECT_EQ(clipped(0, inside), inside);
    EXPECT_TRUE(clipped(0, {Point(1.5f, 0, 0), Point(2, 1, 0), Point(3, 0, 0)}).empty());

    // A triangle with one corner beyond the face loses it to the two points where its edges cross.
    const std::vector<Point> corner = clipped(2, {Point(0, 0, 0), Point(0, 0, 3), Point(2, 0, 0)});
    // The edge from (0, 0, 3) to (2, 0, 0) meets z = 1.001 at x = 2 * 1.999 / 3, about 1.333.
    const std::vector<Point> expected
        = {Point(0, 0, 0), Point(0, 0, kReach), Point(2 * (3 - kReach) / 3, 0, kReach), Point(2, 0, 0)};
    ASSERT_EQ(corner.size(), expected.size());
    for (std::size_t i = 0; i < corner.size(); ++i)
        EXPECT_NEAR(corner[i].getDistanceTo(expected[i]), 0.0f, 1e-5f) << i;
}

TEST(SlabClipping, PolygonEmptiedByOneSlabStaysEmptyThroughTheNext)
{
    // Beyond the x slab, so the first pass leaves nothing for the y pass to start from.
    Point points[4] = {Point(3, 0, 0), Point(4, 0, 0), Point(4, 1, 0), Point(3, 1, 0)};
    int count = 4;
    clipPolygonToBox(0, kHalf, points, &count);
    // The second pass tests an empty input only if the first really left none, so a failure ends
    // the test here.
    ASSERT_EQ(count, 0);
    clipPolygonToBox(1, kHalf, points, &count);
    EXPECT_EQ(count, 0);
}

TEST(SlabClipping, PolygonLargerThanTheBufferIsReportedAndLeftAlone)
{
    Point points[2 * (kSlabPolygonMaxVertices + 1)];
    // Corners alternate between x = 0 and x = 3, so any clipping would alter the polygon; corner
    // 1, beyond the slab, is the one checked afterwards.
    for (int i = 0; i <= kSlabPolygonMaxVertices; ++i)
        points[i] = Point(3.0f * static_cast<float>(i % 2), static_cast<float>(i), 0);
    int count = kSlabPolygonMaxVertices + 1;
    test::ExpectedErrors expected("more than slab clipping takes");
    clipPolygonToBox(0, kHalf, points, &count);
    EXPECT_EQ(count, kSlabPolygonMaxVertices + 1);
    EXPECT_EQ(points[1], Point(3, 1, 0));
}

/*
 * Checks the capsule, a segment of axis with a radius around it, where the extent runs from the
 * centre to one end of the axis. Segment, closest point and support queries are compared with
 * values worked out by hand, including shapes so fat that the caps cover the cylinder. A seeded
 * run then compares segment crossings with a distance function written here in double, independent
 * of the shape's own arithmetic.
 */
#include "rigidbody/kvr_rbcapsulegeometry.h"

#include "geometry_fixtures.h"
#include "kvr_matrix.h"
#include "kvr_testsupport.h"
#include "segment_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace kvr;

namespace {

// A segment and its expected crossings, as ascending fractions from p0 to p1, with one outward
// normal for each.
struct SegmentCase {
    const char* name;
    Point p0, p1;
    std::vector<float> crossings;
    std::vector<Vector> normals;
};

// Extent (1, 0, 0), radius 0.5: the axis runs from x = -1 to x = 1.
TEST(RBCapsuleGeometry, SegmentsCrossWithinTheSegmentOnly)
{
    // The surface lies at y = 0.5 beside the axis and at x = 1.5 at the tip of a cap. "across the
    // cylinder" is 4 long from y = 2, giving 1.5 / 4 = 0.375 and 2.5 / 4 = 0.625. "along the axis"
    // is 6 long from x = 3, giving 1.5 / 6 = 0.25 and 4.5 / 6 = 0.75. The nearly parallel one is
    // still at y = 3 when it passes the centre, well clear of the radius.
    const std::vector<SegmentCase> cases = {
        {"across the cylinder", Point(0, 2, 0), Point(0, -2, 0), {0.375f, 0.625f}, {Vector(0, 1, 0), Vector(0, -1, 0)}},
        {"along the axis", Point(3, 0, 0), Point(-3, 0, 0), {0.25f, 0.75f}, {Vector(1, 0, 0), Vector(-1, 0, 0)}},
        {"into a cap, ending inside", Point(3, 0, 0), Point(1, 0, 0), {0.75f}, {Vector(1, 0, 0)}},
        {"out of the cylinder", Point(0, 0.25f, 0), Point(0, 2.25f, 0), {0.125f}, {Vector(0, 1, 0)}},
        {"short of the surface", Point(0, 2, 0), Point(0, 1, 0), {}, {}},
        {"wholly inside", Point(-0.5f, 0.1f, 0), Point(0.5f, -0.1f, 0), {}, {}},
        {"nearly along the axis, wide of it", Point(-100, 0, 0), Point(100, 6, 0), {}, {}},
        {"a point", Point(0, 0, 0), Point(0, 0, 0), {}, {}},
    };
    RBCapsuleGeometry capsule(Vector(1, 0, 0), 0.5f);
    for (const SegmentCase& c : cases) {
        Array<float> distances;
        Array<Direction> normals;
        Array<int> words;
        const bool any = capsule.getLineIntersections(c.p0, c.p1, &distances, &normals, nullptr, &words, nullptr);
        EXPECT_EQ(any, !c.crossings.empty()) << c.name;
        // Stops the test on a mismatch, because the loop reads the expected lists at the same
        // indices.
        ASSERT_EQ(distances.getSize(), c.crossings.size()) << c.name;
        for (unsigned int i = 0; i < distances.getSize(); ++i) {
            EXPECT_NEAR(distances[i], c.crossings[i], 1e-6f) << c.name;
            EXPECT_NEAR(test::gap(normals[i], c.normals[i]), 0.0f, 1e-6f) << c.name;
            EXPECT_EQ(words[i], 0) << c.name;
        }
        // No valid fraction, so a distance left unwritten shows up in the comparison.
        float nearest = -1.0f;
        Direction normal;
        EXPECT_EQ(capsule.getLineIntersection(c.p0, c.p1, &nearest, &normal, nullptr, nullptr, nullptr), any);
        if (any) {
            EXPECT_NEAR(nearest, c.crossings[0], 1e-6f) << c.name;
            EXPECT_NEAR(test::gap(normal, c.normals[0]), 0.0f, 1e-6f) << c.name;
        }
    }
}

TEST(RBCapsuleGeometry, AllCrossingsAnswerCountsWhatTheArrayHeldBefore)
{
    RBCapsuleGeometry capsule(Vector(1, 0, 0), 0.5f);
    Array<float> distances;
    // An entry put in beforehand. The segment stays above y = 4 and misses, yet the answer is true
    // because the array is not empty. A caller that reads the answer as "hit" must pass an empty
    // array.
    distances.add(0.5f);
    EXPECT_TRUE(
        capsule.getLineIntersections(Point(0, 5, 0), Point(0, 4, 0), &distances, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(distances.getSize(), 1u);
}

TEST(RBCapsuleGeometry, FatCapsuleIsItsCapsWhereTheyReachPastTheCylinder)
{
    // Radius 1 about a half axis of 0.1: a segment down through x = 0.5 meets the cap around
    // x = 0.1 at y = sqrt(1 - 0.4^2), not the cylinder's radius.
    RBCapsuleGeometry capsule(Vector(0.1f, 0, 0), 1.0f);
    float t = -1.0f;
    Direction normal;
    ASSERT_TRUE(
        capsule.getLineIntersection(Point(0.5f, 2, 0), Point(0.5f, -2, 0), &t, &normal, nullptr, nullptr, nullptr));
    // The hit is 0.4 from the cap's centre along x, so y = sqrt(0.84), about 0.917, and t is about
    // 1.083 / 4 = 0.271. The vector (0.4, y, 0) already has length 1 and serves as the expected
    // normal.
    const float y = std::sqrt(1.0f - 0.16f);
    EXPECT_NEAR(t, (2.0f - y) / 4.0f, 1e-6f);
    EXPECT_NEAR(test::gap(normal, Vector(0.4f, y, 0)), 0.0f, 1e-6f);
}

TEST(RBCapsuleGeometry, ClosestPointIsOnTheNearestSphereOfTheAxis)
{
    RBCapsuleGeometry capsule(Vector(1, 0, 0), 0.5f);
    bool inside = true;
    Direction normal;
    // Past the end, the nearest axis point is the end (1, 0, 0), and the radius is added from
    // there. For (0, 2, 0) below it is the centre of the axis.
    EXPECT_EQ(capsule.getClosestPoint(Point(3, 0, 0), &inside, &normal, nullptr, nullptr, nullptr, nullptr),
        Point(1.5f, 0, 0));
    EXPECT_FALSE(inside);
    EXPECT_EQ(Vector(normal), Vector(1, 0, 0));
    EXPECT_EQ(capsule.getClosestPoint(Point(0, 2, 0), &inside, &normal, nullptr, nullptr, nullptr, nullptr),
        Point(0, 0.5f, 0));
    // On the axis: a point of the surface straight across from it.
    const Point across
        = capsule.getClosestPoint(Point(0.25f, 0, 0), &inside, &normal, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(inside);
    // On the axis every direction across it is equally near, so the test fixes no particular
    // point: x must stay and the distance must be the radius.
    EXPECT_FLOAT_EQ(across.getX(), 0.25f);
    EXPECT_FLOAT_EQ(Vector(across.getX() - 0.25f, across.getY(), across.getZ()).getLength(), 0.5f);
    // Doubling the offset of length 0.5 makes it a unit vector to compare with the normal.
    EXPECT_NEAR(test::gap(normal, (across - Point(0.25f, 0, 0)) * 2.0f), 0.0f, 1e-6f);
}

TEST(RBCapsuleGeometry, SupportTakesTheFartherCap)
{
    const RBCapsuleGeometry capsule(Vector(0, 2, 0), 1.0f);
    // The direction need not be a unit vector: (3, 4, 0) normalizes to (0.6, 0.8, 0), which is
    // added to the upper end (0, 2, 0) with radius 1. A zero direction picks neither cap and gives
    // the centre.
    EXPECT_EQ(capsule.support(Vector(3, 4, 0), Point()), Point(0.6f, 2.8f, 0));
    EXPECT_EQ(capsule.support(Vector(0, -1, 0), Point()), Point(0, -3, 0));
    EXPECT_EQ(capsule.support(Vector(), Point()), Point());
    // Twice the length of the extent; the caps are not counted.
    EXPECT_EQ(capsule.getLength(), 4.0f);
}

TEST(RBCapsuleGeometry, StoredFormKeepsExtentThenRadius)
{
    RBCapsuleGeometry capsule(Vector(1, 2, 3), 0.5f);
    const test::Stored stored = test::store(capsule);
    RBCapsuleGeometry copy;
    ASSERT_TRUE(test::restore(copy, stored));
    EXPECT_EQ(copy.getExtent(), Vector(1, 2, 3));
    EXPECT_EQ(copy.getRadius(), 0.5f);
}

// The true distance to a capsule: to the nearest point of its axis, less the radius.
test::SignedDistance capsuleDistance(const Vector& extent, float radius)
{
    const test::Vec3 e {extent.getX(), extent.getY(), extent.getZ()};
    const double length = e.length();
    // Captures by value, since the function returned outlives these locals.
    return [e, length, radius](const test::Vec3& p) {
        // Position along the axis in units of the extent, held to the ends at -1 and 1. With e =
        // (2, 0, 0), the point (3, 0, 0) gives 6 / 4 = 1.5, clamped to 1. An extent of zero length
        // would divide by zero, so it takes the centre and the capsule becomes a sphere.
        const double along = length > 0 ? std::clamp(p.dot(e) / (length * length), -1.0, 1.0) : 0.0;
        return (p - e * along).length() - radius;
    };
}

TEST(RBCapsuleGeometry, SeededSegmentsMatchTheOracle)
{
    test::ScratchReturned scratch;
    std::mt19937 random(1228);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> sizes(0.05f, 5.0f);
    int compared = 0;
    for (int shape = 0; shape < 30; ++shape) {
        // A third of them fat: a radius of more than twice the half axis.
        const float radius = sizes(random);
        const float halfLength = shape % 3 == 0 ? radius * 0.3f : sizes(random);
        const Vector axis = Vector(unit(random), unit(random), unit(random)).normalize();
        const Vector extent = axis * halfLength;
        const RBCapsuleGeometry capsule(extent, radius);
        const float reach = halfLength + radius;
        const Vector around(2 * reach, 2 * reach, 2 * reach);
        std::vector<std::pair<Point, Point>> segments;
        for (int i = 0; i < 120; ++i) {
            Point p0 = test::randomPoint(random, around);
            Point p1 = test::randomPoint(random, around);
            // Three kinds of segment by turns: nearly parallel to the axis, starting near a point
            // of the axis, and two free random points.
            if (i % 3 == 0) {
                // Nearly along the axis, offset inside or outside the radius.
                const Vector tilt = test::randomPoint(random, Vector(1, 1, 1)) - Point();
                // Up to 1.5 radii to either side, so some of these run inside the cylinder and
                // others pass it by.
                const Vector offset = Matrix::createONBase(axis).getColumnVector(1) * (radius * 1.5f * unit(random));
                // A tilt of about a thousandth keeps the segment close to parallel without being
                // exactly so, where the crossings with the cylinder are hardest to compute.
                const Vector along = (axis + tilt * 1e-3f).normalize() * (20.0f * reach);
                p0 = Point(offset - along);
                p1 = Point(offset + along);
            } else if (i % 3 == 1) {
                p0 = Point(extent * unit(random))
                    + (test::randomPoint(random, Vector(1, 1, 1)) - Point()) * (0.5f * radius);
            }
            segments.emplace_back(p0, p1);
        }
        compared += test::expectSegmentsMatchOracle(capsule, capsuleDistance(extent, radius), segments, radius);
    }
    // Fails if too little was compared; the 30 shapes supply 3600 segments.
    EXPECT_GT(compared, 5000);
}

} // namespace

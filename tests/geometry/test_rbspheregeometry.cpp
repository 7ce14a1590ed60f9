/*
 * Checks the sphere geometry, centred on its own origin, against cases worked by hand and against
 * a signed-distance oracle. Segment queries give crossings as fractions of the way from the first
 * point to the second, and the single-hit query has to agree with the first entry of the full
 * list. The last test runs the capsule geometry beside the sphere, since both have to report the
 * same unusable radii.
 */
#include "rigidbody/kvr_rbspheregeometry.h"

#include "geometry_fixtures.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "segment_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace kvr;

namespace {

// The crossings and normals run in parallel, ordered from p0 towards p1; leaving both empty means
// that the segment misses.
struct SegmentCase {
    const char* name;
    Point p0, p1;
    std::vector<float> crossings;
    std::vector<Vector> normals;
};

TEST(RBSphereGeometry, SegmentsCrossWhereTheyMeetTheBall)
{
    // From x = -2 to x = 2 the segment is 4 long and meets the unit ball at x = -1 and x = 1,
    // hence 1/4 and 3/4. A tangent counts once, and a segment of no length is a miss even on the
    // surface.
    const std::vector<SegmentCase> cases = {
        {"through", Point(-2, 0, 0), Point(2, 0, 0), {0.25f, 0.75f}, {Vector(-1, 0, 0), Vector(1, 0, 0)}},
        {"from the centre", Point(0, 0, 0), Point(2, 0, 0), {0.5f}, {Vector(1, 0, 0)}},
        {"tangent", Point(-2, 1, 0), Point(2, 1, 0), {0.5f}, {Vector(0, 1, 0)}},
        {"short of it", Point(-3, 0, 0), Point(-2, 0, 0), {}, {}},
        {"a point", Point(1, 0, 0), Point(1, 0, 0), {}, {}},
        {"inside", Point(-0.5f, 0, 0), Point(0.5f, 0, 0), {}, {}},
    };
    RBSphereGeometry sphere(1.0f);
    for (const SegmentCase& c : cases) {
        Array<float> distances;
        Array<Direction> normals;
        Array<int> words;
        const bool any = sphere.getLineIntersections(c.p0, c.p1, &distances, &normals, nullptr, &words, nullptr);
        EXPECT_EQ(any, !c.crossings.empty()) << c.name;
        // Stops here on a wrong count, because the loop below indexes the expected values by
        // position.
        ASSERT_EQ(distances.getSize(), c.crossings.size()) << c.name;
        for (unsigned int i = 0; i < distances.getSize(); ++i) {
            EXPECT_FLOAT_EQ(distances[i], c.crossings[i]) << c.name;
            EXPECT_NEAR(test::gap(normals[i], c.normals[i]), 0.0f, 1e-6f) << c.name;
            EXPECT_EQ(words[i], 0) << c.name;
        }
        // No fraction is negative, so finding -1 afterwards shows that the query left it alone.
        float nearest = -1.0f;
        Direction normal;
        EXPECT_EQ(sphere.getLineIntersection(c.p0, c.p1, &nearest, &normal, nullptr, nullptr, nullptr), any);
        if (any)
            EXPECT_FLOAT_EQ(nearest, c.crossings[0]) << c.name;
        else
            EXPECT_EQ(nearest, -1.0f) << c.name << ": a miss writes nothing";
    }
}

TEST(RBSphereGeometry, ClosestPointLiesOnTheRayFromTheCentre)
{
    RBSphereGeometry sphere(2.0f);
    bool inside = false;
    Direction normal;
    // (0, 3, 4) is 5 from the centre, so scaling it by 2/5 brings it to the surface.
    EXPECT_EQ(sphere.getClosestPoint(Point(0, 3, 4), &inside, &normal, nullptr, nullptr, nullptr, nullptr),
        Point(0, 1.2f, 1.6f));
    EXPECT_FALSE(inside);
    EXPECT_NEAR(test::gap(normal, Vector(0, 0.6f, 0.8f)), 0.0f, 1e-6f);
    // Inside, the normal still points out through the point; the centre picks +x.
    EXPECT_EQ(
        sphere.getClosestPoint(Point(0, 0, -1), &inside, &normal, nullptr, nullptr, nullptr, nullptr), Point(0, 0, -2));
    EXPECT_TRUE(inside);
    EXPECT_EQ(Vector(normal), Vector(0, 0, -1));
    EXPECT_EQ(sphere.getClosestPoint(Point(), &inside, &normal, nullptr, nullptr, nullptr, nullptr), Point(2, 0, 0));
    EXPECT_TRUE(inside);
    EXPECT_EQ(Vector(normal), Vector(1, 0, 0));
    // On the surface is not inside.
    sphere.getClosestPoint(Point(2, 0, 0), &inside, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(inside);
}

TEST(RBSphereGeometry, SupportReachesTheSurfaceAlongAnyDirection)
{
    const RBSphereGeometry sphere(2.0f);
    // The direction's length must not matter: 5 along -y still gives 2.
    EXPECT_EQ(sphere.support(Vector(0, -5, 0), Point()), Point(0, -2, 0));
    // A zero direction falls back to +x, as the closest point to the centre does.
    EXPECT_EQ(sphere.support(Vector(), Point()), Point(2, 0, 0));
}

TEST(RBSphereGeometry, StoredFormKeepsTheRadius)
{
    RBSphereGeometry sphere(0.75f);
    const test::Stored stored = test::store(sphere);
    RBSphereGeometry copy;
    ASSERT_TRUE(test::restore(copy, stored));
    EXPECT_EQ(copy.getRadius(), 0.75f);
}

TEST(RBSphereGeometry, SeededSegmentsMatchTheOracle)
{
    test::ScratchReturned scratch;
    std::mt19937 random(20261228);
    std::uniform_real_distribution<float> radii(0.01f, 50.0f);
    int compared = 0;
    for (int shape = 0; shape < 20; ++shape) {
        const float radius = radii(random);
        const RBSphereGeometry sphere(radius);
        // Negative inside the ball, zero on its surface, positive outside.
        const test::SignedDistance f = [radius](const test::Vec3& p) { return p.length() - radius; };
        std::vector<std::pair<Point, Point>> segments;
        const Vector around(2 * radius, 2 * radius, 2 * radius);
        for (int i = 0; i < 100; ++i) {
            // Half start inside; some run a hundred radii.
            const Point p0 = test::randomPoint(random, i % 2 ? around * 0.4f : around);
            const Point p1 = test::randomPoint(random, i % 5 ? around : around * 100.0f);
            segments.emplace_back(p0, p1);
        }
        compared += test::expectSegmentsMatchOracle(sphere, f, segments, radius);
    }
    // The 20 shapes have 100 segments each, 2,000 in all, so this needs more than one counted
    // comparison per segment on average. It keeps the test from passing after comparing next to
    // nothing.
    EXPECT_GT(compared, 3500);
}

} // namespace

TEST(RBSphereGeometry, ARadiusThatIsNotAFiniteNumberOfAtLeastZeroIsReportedAndStored)
{
    // Such a sphere, or a capsule of such a radius, overlapped nothing or answered nonsense, and
    // a body with it fell through everything with nothing said.
    for (const float radius : {-1.0f, std::nanf(""), HUGE_VALF}) {
        SCOPED_TRACE(radius);
        test::ExpectedErrors expected("is not a finite number of at least 0");
        RBSphereGeometry sphere(radius);
        sphere.setRadius(radius);
        RBCapsuleGeometry capsule(Vector(0, 1, 0), radius);
        capsule.setRadius(radius);
        // Two constructors and two setters, one report from each.
        EXPECT_EQ(expected.seen().size(), 4u);
        // NaN is unequal even to itself, so the comparison would fail for a NaN that was stored.
        if (!std::isnan(radius)) {
            EXPECT_EQ(sphere.getRadius(), radius);
            EXPECT_EQ(capsule.getRadius(), radius);
        }
    }
    // Zero is the lowest radius accepted, and gives a point and a bare segment.
    RBSphereGeometry point(0.0f);
    RBCapsuleGeometry segment(Vector(0, 1, 0), 0.0f);
    EXPECT_EQ(point.getRadius(), 0.0f);
    EXPECT_EQ(segment.getRadius(), 0.0f);
}

#include "gjk_testshapes.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_gjk.h"

#include <gtest/gtest.h>

using namespace kvr;
using namespace kvr::test;

namespace {

struct Hit {
    bool hit = false;
    float lambda = -1.0f;
    Point point = Point(-99, -99, -99);
    Vector normal = Vector(-99, -99, -99);
};

template <class A, class B>
Hit cast(const Frame& frameA, const A& a, const Frame& frameB, const B& b, const Vector& direction, float limit,
    unsigned int iterations = kRayCastIterations)
{
    GJK<A, B> query(frameA, frameB, &a, &b, {}, {}, iterations, false);
    Hit result;
    result.hit = query.rayCast(direction, &result.lambda, &result.point, &result.normal, limit);
    return result;
}

/// The first travel along `direction` at which a sphere of radius r from `start` touches the box:
/// the box-point distance along the path is convex, so its minimum tells hit from miss and the
/// first root lies before it. A negative answer is a miss.
double sphereBoxContact(const Frame& box, const Vector& half, float r, const Point& start, const Vector& direction,
    double limit, double* closestApproach)
{
    const auto gap
        = [&](double t) { return boxPointDistance(box, half, start + direction * static_cast<float>(t)) - r; };
    double deepest = 0;
    *closestApproach = convexMinimum(gap, 0.0, limit, &deepest);
    if (*closestApproach > 0)
        return -1;
    double lo = 0, hi = deepest;
    if (gap(0) <= 0)
        return 0;
    for (int i = 0; i < 100; ++i)
        (gap((lo + hi) / 2) > 0 ? lo : hi) = (lo + hi) / 2;
    return hi;
}

} // namespace

TEST(GJKRayCast, SphereTowardsASphereStopsWhereTheyTouch)
{
    const TestSphere unit {1.0f};
    const Frame start(Point(-10, 0, 0));
    const Frame target;

    const Hit hit = cast(start, unit, target, unit, Vector(1, 0, 0), 100);
    ASSERT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(hit.lambda, 8.0f);
    EXPECT_EQ(hit.point, Point(-1, 0, 0));
    // The normal points from the target back towards the cast, its length not normalised away.
    EXPECT_EQ(hit.normal, Vector(-10, 0, 0));

    EXPECT_TRUE(cast(start, unit, target, unit, Vector(1, 0, 0), 8).hit) << "a travel equal to the limit goes on";
    const Hit short_ = cast(start, unit, target, unit, Vector(1, 0, 0), 7);
    EXPECT_FALSE(short_.hit);
    EXPECT_EQ(short_.lambda, -1.0f) << "a miss writes nothing";
    EXPECT_EQ(short_.point, Point(-99, -99, -99));
    EXPECT_FALSE(cast(start, unit, target, unit, Vector(-1, 0, 0), 100).hit) << "the target lies behind";
}

TEST(GJKRayCast, CastThatStartsInContactHitsAtOnceWithoutANormal)
{
    const TestBox cube {Vector(1, 1, 1)};
    const TestSphere sphere {0.5f};
    for (const Point& centre : {Point(0.2f, 0.3f, 0), Point(1.5f, 0, 0)}) {
        const Hit hit = cast(Frame(centre), sphere, Frame(), cube, Vector(0, 1, 0), 10);
        ASSERT_TRUE(hit.hit);
        EXPECT_EQ(hit.lambda, 0.0f);
        EXPECT_EQ(hit.normal, Vector());
    }
}

TEST(GJKRayCast, SphereAgainstATurnedBoxMatchesTheContactOracle)
{
    // Spheres shot past and into boxes at random: hit or miss as the oracle says (paths that pass
    // within 0.005 of grazing are ambiguous at the tolerance and skipped), the travel never beyond
    // the contact, and where it stops the sphere is within the tolerance of the box.
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float limit = 30;
    const double touching = std::sqrt(GJK<TestSphere, TestBox>::kTolerance) + 1e-4;
    int hits = 0;
    int misses = 0;
    for (int round = 0; round < 400; ++round) {
        const TestBox box {Vector(1 + unit(random) * 0.5f, 1 + unit(random) * 0.5f, 1 + unit(random) * 0.5f)};
        const TestSphere sphere {0.6f + unit(random) * 0.4f};
        const Frame boxFrame = randomFrame(random, 1.0f);
        Frame sphereFrame = randomFrame(random, 1.0f);
        const Vector direction = Vector(unit(random), unit(random), unit(random)).normalize();
        // Start 10 back along the path from somewhere near the box.
        sphereFrame.translate(direction * -10.0f + Vector(unit(random), unit(random), unit(random)) * 2.0f);
        if (boxPointDistance(boxFrame, box.half, sphereFrame.getOrigin()) < sphere.radius + 0.1f)
            continue;

        double approach = 0;
        const double contact
            = sphereBoxContact(boxFrame, box.half, sphere.radius, sphereFrame.getOrigin(), direction, limit, &approach);
        if (std::fabs(approach) < 0.005)
            continue;
        const Hit hit = cast(sphereFrame, sphere, boxFrame, box, direction, limit);
        ASSERT_EQ(hit.hit, contact >= 0) << round << ": closest approach " << approach;
        if (!hit.hit) {
            ++misses;
            continue;
        }
        ++hits;
        EXPECT_LE(hit.lambda, contact + 1e-4) << round;
        const Point movedCentre = sphereFrame.getOrigin() + direction * hit.lambda;
        EXPECT_LE(boxPointDistance(boxFrame, box.half, movedCentre) - sphere.radius, touching) << round;
        // The touching point lies on the box's surface and on the moved sphere.
        EXPECT_NEAR(boxPointDistance(boxFrame, box.half, hit.point), 0.0, touching) << round;
        EXPECT_NEAR(movedCentre.getDistanceTo(hit.point), sphere.radius, touching) << round;
        EXPECT_LT(hit.normal.dot(direction), 0.0f) << round;
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 50);
}

TEST(GJKRayCast, RunningOutOfIterationsIsAMissNotAHit)
{
    // A sphere of radius 0.5 moves along x past the cube edge (x, 1, 1), its centre at distance c
    // from the edge's line. With c = 0.6 it passes 0.1 clear, which takes many passes to prove; a
    // cast cut short by its limit must not claim a hit. With c = 0.4 it strikes the corner
    // (-1, 1, 1) once its centre is 0.3 short of x = -1.
    const TestBox cube {Vector(1, 1, 1)};
    const TestSphere sphere {0.5f};
    const auto pathAt = [](float c) {
        const float offset = 1.0f + c / std::sqrt(2.0f);
        return Frame(Point(-6, offset, offset));
    };
    const Vector direction(1, 0, 0);
    for (unsigned int iterations : {3u, 10u, kRayCastIterations, 200u})
        EXPECT_FALSE(cast(pathAt(0.6f), sphere, Frame(), cube, direction, 20, iterations).hit) << iterations;
    const Hit hit = cast(pathAt(0.4f), sphere, Frame(), cube, direction, 20);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.lambda, 5.0f - 0.3f, 0.01f);
}

/*
 * Runs distance and overlap queries on pairs of convex shapes and checks the answers against
 * closed forms, double-precision oracles and placements whose result is known. The search runs
 * while a GJK object is constructed, so each test builds one from two frames and two shapes and
 * then reads overlap, closest vector, closest points or support set from it. The helpers below
 * cover the common readings, while tests that need a start vertex, a small iteration limit or
 * several results build the query themselves. Later tests also check logged warnings and reported
 * errors, which are shared between tests and so must be counted or cleared with care.
 */
#include "gjk_testshapes.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_gjk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kvr;
using namespace kvr::test;

namespace {

// High enough that ordinary queries end by converging. The iteration limit test passes 0 and 1
// instead to force the cut-off.
constexpr unsigned int kLimit = 1000;
// Absolute, in length units. The random test also uses it as a dead band around contact, where
// neither answer is demanded.
constexpr float kDistanceTolerance = 0.001f;

// Builds one query and returns the length of its closest vector. `overlap` may be null; callers
// that expect penetration pass it, because a length of 0 cannot tell how deep the shapes are.
template <class A, class B>
float distanceOf(const Frame& frameA, const A& a, const Frame& frameB, const B& b, bool* overlap = nullptr)
{
    GJK<A, B> query(frameA, frameB, &a, &b, {}, {}, kLimit, true);
    if (overlap)
        *overlap = query.intersects();
    return query.getClosestVector().getLength();
}

/// The closest points, mapped to the world, are as far apart as the distance, and the closest
/// vector runs from the one on A to the one on B.
template <class A, class B>
::testing::AssertionResult closestPointsAgree(const Frame& frameA, const A& a, const Frame& frameB, const B& b)
{
    GJK<A, B> query(frameA, frameB, &a, &b, {}, {}, kLimit, true);
    Point onA, onB;
    query.getClosestPoints(onA, onB);
    // Each closest point comes back in its own shape's frame, so both must be mapped before they
    // can be subtracted. With unit half-size cubes at the origin and at (3, 3, 3), onB = (-1, -1,
    // -1) maps to (2, 2, 2), and less (1, 1, 1) that leaves (1, 1, 1).
    const Vector between = frameB.transformToParent(onB) - frameA.transformToParent(onA);
    // Comparing vectors rather than lengths also catches a closest vector that points from B to A.
    const Vector error = between - query.getClosestVector();
    if (error.getLength() < 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "closest points are " << between.getLength() << " apart along a vector "
                                         << error.getLength() << " off the closest vector";
}

// The rotation vector gives the axis by its direction and the angle in radians by its length: (0,
// kPi / 4, 0) is 45 degrees about y. The expected distances rely on the origin staying where it
// was put.
Frame rotated(const Point& origin, const Vector& rotation)
{
    Frame frame(origin);
    frame.rotate(rotation);
    return frame;
}

} // namespace

TEST(GJKDistance, MatchesClosedFormsOfSimpleShapes)
{
    const TestSphere unitSphere {1.0f};
    const TestBox unitCube {Vector(0.5f, 0.5f, 0.5f)};
    const TestBox wideBox {Vector(2.0f, 0.5f, 1.0f)};
    const Frame identity;
    const float root2 = std::sqrt(2.0f);

    struct Case {
        const char* what;
        float distance;
        float expected;
    };
    // The queries run while this array is filled. The expected values follow from the nearest
    // features: the sphere over the face has 3 - 0.5 - 1 = 1.5, the one beside the edge is 5 - 2 =
    // 3 and 3.5 - 0.5 = 3 away before its radius is taken off, and the end-to-end segments stop at
    // x = 1 and start at x = 2, one apart in y as well.
    const Case cases[] = {
        {"spheres 5 apart", distanceOf(identity, unitSphere, Frame(Point(5, 0, 0)), TestSphere {0.5f}), 3.5f},
        {"sphere over a box face", distanceOf(identity, wideBox, Frame(Point(1.5f, 3, 0.2f)), unitSphere), 1.5f},
        {"sphere beside a box edge", distanceOf(identity, wideBox, Frame(Point(5, 3.5f, 0)), unitSphere),
            std::sqrt(9.0f + 9.0f) - 1},
        {"sphere off a box corner", distanceOf(identity, unitCube, Frame(Point(1.5f, 1.5f, 1.5f)), unitSphere),
            std::sqrt(3.0f) - 1},
        // A cube turned 45 degrees about y points an edge at the face of the other: its edge lies
        // at 3 - 0.5 sqrt 2 from the centre.
        {"cube edge towards a face",
            distanceOf(identity, unitCube, rotated(Point(3, 0, 0), Vector(0, kPi / 4, 0)), unitCube),
            3.0f - 0.5f * root2 - 0.5f},
        // Crossed capsules one above the other: their core segments are 2 apart.
        {"crossed capsules",
            distanceOf(identity, TestCapsule {Vector(1, 0, 0), 0.25f}, Frame(Point(0, 2, 0)),
                TestCapsule {Vector(0, 0, 1), 0.5f}),
            2.0f - 0.75f},
        {"core segments end to end",
            distanceOf(
                identity, GJKCoreSegment {Vector(1, 0, 0)}, Frame(Point(3, 1, 0)), GJKCoreSegment {Vector(1, 0, 0)}),
            std::sqrt(2.0f)},
        {"polytope cube and a point",
            distanceOf(identity, boxPolytope(Vector(1, 1, 1)), identity, GJKPoint {Point(3, -2, 0.5f)}),
            std::sqrt(5.0f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.distance, c.expected, kDistanceTolerance) << c.what;
}

TEST(GJKDistance, MatchesOraclesForRandomPlacements)
{
    // A fixed seed repeats the same placements on each run with a given standard library. Adding
    // or removing a draw shifts all the later rounds.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> size(0.1f, 3.0f);
    for (int round = 0; round < 300; ++round) {
        // A sphere around a turned box: the box-point distance less the radius.
        const TestBox box {Vector(size(random), size(random), size(random))};
        const TestSphere sphere {size(random) * 0.5f};
        const Frame boxFrame = randomFrame(random, 10.0f);
        const Frame sphereFrame = randomFrame(random, 10.0f);
        // Signed: a centre 0.3 from the box with a radius of 0.5 gives -0.2, which means overlap.
        const double sphereGap = boxPointDistance(boxFrame, box.half, sphereFrame.getOrigin()) - sphere.radius;
        // Gaps within the tolerance of zero match neither branch, since rounding may settle a near
        // touch either way.
        if (sphereGap > kDistanceTolerance) {
            EXPECT_NEAR(distanceOf(boxFrame, box, sphereFrame, sphere), sphereGap, kDistanceTolerance) << round;
            EXPECT_TRUE(closestPointsAgree(boxFrame, box, sphereFrame, sphere)) << round;
        } else if (sphereGap < -kDistanceTolerance) {
            bool overlap = false;
            distanceOf(boxFrame, box, sphereFrame, sphere, &overlap);
            EXPECT_TRUE(overlap) << round;
        }

        // Two turned capsules: the distance of their core segments less both radii.
        const TestCapsule capsuleA {Vector(size(random), 0, 0), size(random) * 0.3f};
        const TestCapsule capsuleB {Vector(0, size(random), 0), size(random) * 0.3f};
        const Frame frameA = randomFrame(random, 4.0f);
        const Frame frameB = randomFrame(random, 4.0f);
        // Wrapping the extent in a Point makes the frame's translation apply as well as its
        // rotation, giving the segment's end in world space. The negated extent gives the other
        // end.
        const auto end = [](const Frame& f, const Vector& e) { return v3(f.transformToParent(Point(e))); };
        const double capsuleGap = segmentSegmentDistance(end(frameA, capsuleA.extent), end(frameA, -capsuleA.extent),
                                      end(frameB, capsuleB.extent), end(frameB, -capsuleB.extent))
            - capsuleA.radius - capsuleB.radius;
        if (capsuleGap > kDistanceTolerance) {
            EXPECT_NEAR(distanceOf(frameA, capsuleA, frameB, capsuleB), capsuleGap, kDistanceTolerance) << round;
            EXPECT_TRUE(closestPointsAgree(frameA, capsuleA, frameB, capsuleB)) << round;
        } else if (capsuleGap < -kDistanceTolerance) {
            bool overlap = false;
            distanceOf(frameA, capsuleA, frameB, capsuleB, &overlap);
            EXPECT_TRUE(overlap) << round;
        }
    }
}

// Touching counts as overlap, and the distance must then be exactly 0, not merely small.
TEST(GJKDistance, OriginOnAFaceOfTheSimplexCountsAsOverlap)
{
    const TestBox cube {Vector(0.5f, 0.5f, 0.5f)};
    const TestPolytope polytopeCube = boxPolytope(Vector(0.5f, 0.5f, 0.5f));
    const Frame identity;
    struct Case {
        const char* what;
        bool overlap;
        float distance;
    };
    std::vector<Case> cases;
    // The query types differ and cannot share one array, so the lambda copies out the two results
    // and lets the query go.
    const auto add = [&](const char* what, auto query) {
        cases.push_back({what, query.intersects(), query.getClosestVector().getLength()});
    };
    add("aligned cubes",
        GJK<TestBox, TestBox>(identity, Frame(Point(0.3f, 0.2f, 0)), &cube, &cube, {}, {}, kLimit, true));
    // The half sizes add up to 0.5 + 0.5 = 1, exactly the offset, so the faces only touch.
    add("aligned cubes face to face",
        GJK<TestBox, TestBox>(identity, Frame(Point(1, 0, 0)), &cube, &cube, {}, {}, kLimit, true));
    const GJKPoint centre {Point()};
    add("point at a cube's centre", GJK<TestBox, GJKPoint>(identity, identity, &cube, &centre, {}, {}, kLimit, true));
    // x equals the half size, while y and z lie inside the face.
    const GJKPoint onFace {Point(0.5f, 0.1f, -0.2f)};
    add("point on a face", GJK<TestBox, GJKPoint>(identity, identity, &cube, &onFace, {}, {}, kLimit, true));
    add("point at a polytope's centre",
        GJK<TestPolytope, GJKPoint>(identity, identity, &polytopeCube, &centre, {}, {}, kLimit, true));
    for (const Case& c : cases) {
        EXPECT_TRUE(c.overlap) << c.what;
        EXPECT_EQ(c.distance, 0.0f) << c.what;
    }
}

TEST(GJKDistance, DeepOverlapIsNeverTakenForATinyGap)
{
    // Boxes whose centres lie inside one another, placed where the simplex ends a few millionths
    // from the origin with the origin well inside B - A: a small closest vector alone proves
    // nothing.
    struct Case {
        float halfLengthA, halfHeightB, turnA, turnB;
        Point centreB;
    };
    const float quarter = kPi / 2;
    // The coordinates keep nine significant digits so that each float is reproduced exactly;
    // rounding them would move the simplex away from the awkward ending. In the third case the
    // centres differ by less than 0.04 on each axis while the half sizes add up to over 1.3, so
    // the overlap is deep.
    const Case cases[] = {
        {1.13705802f, 0.557367027f, quarter, kPi / 4, Point(-0.221030772f, -0.0931991339f, 0.287875473f)},
        {0.796295047f, 0.344259888f, quarter, kPi / 4, Point(-0.0588790774f, 0.0791558623f, 0.474235833f)},
        {1.14896798f, 0.355827987f, 0, 0, Point(-0.0355447531f, -0.0135002732f, -0.0149275362f)},
        {0.741922617f, 0.594260752f, 2 * quarter, kPi / 4, Point(0.244792879f, -0.00175261497f, -0.00109529495f)},
    };
    for (const Case& c : cases) {
        const TestBox a {Vector(c.halfLengthA, 1, 1)};
        const TestPolytope b = boxPolytope(Vector(0.5f, c.halfHeightB, 0.5f));
        GJK<TestBox, TestPolytope> query(rotated(Point(), Vector(0, c.turnA, 0)),
            rotated(c.centreB, Vector(0, c.turnB, 0)), &a, &b, {}, {}, kLimit, true);
        EXPECT_TRUE(query.intersects()) << c.halfLengthA;
    }
}

TEST(GJKDistance, FindsACubeSunkIntoSlabsOfEveryWidth)
{
    // A slab of half width w and half height 1 whose top is y = 0, and a unit cube resting 0.02
    // into it (or 0.02 above it) at random places and headings.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const TestBox cube {Vector(0.5f, 0.5f, 0.5f)};
    const Frame slabFrame(Point(0, -1, 0));
    int missed = 0;
    int wrongGaps = 0;
    for (float halfWidth : {1.0f, 2.0f, 5.0f, 20.0f, 50.0f, 100.0f, 200.0f}) {
        const TestBox slab {Vector(halfWidth, 1.0f, halfWidth)};
        for (int round = 0; round < 100; ++round) {
            // Keeps the cube wholly over the slab at any heading: its corners reach sqrt(0.5),
            // about 0.707, from its axis, which is less than 0.75. Otherwise the nearest feature
            // could be the slab's rim and the expected gap would not be 0.02.
            const float reach = halfWidth - 0.75f;
            // Every fourth round leaves the cube aligned with the slab, so that parallel faces and
            // edges are covered too.
            const float heading = round % 4 == 0 ? 0.0f : unit(random) * kPi;
            const Point place(reach * unit(random), 0.5f - 0.02f, reach * unit(random));
            bool overlap = false;
            distanceOf(slabFrame, slab, rotated(place, Vector(0, heading, 0)), cube, &overlap);
            // Misses are counted and checked after the loops, so a failure shows how many of the
            // 700 placements went wrong.
            missed += overlap ? 0 : 1;
            // Lifting by 0.04 takes the cube's bottom from y = -0.02 to y = 0.02.
            const float gap
                = distanceOf(slabFrame, slab, rotated(place + Vector(0, 0.04f, 0), Vector(0, heading, 0)), cube);
            wrongGaps += std::fabs(gap - 0.02f) <= kDistanceTolerance ? 0 : 1;
        }
    }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(wrongGaps, 0);
}

TEST(GJKDistance, ClosestVerticesAreTheSupportPointsThemselves)
{
    const TestBox cube {Vector(1, 1, 1)};
    GJK<TestBox, TestBox> query(Frame(), Frame(Point(3, 3, 3)), &cube, &cube, {}, {}, kLimit, true);
    Point onA, onB;
    query.getClosestPoints(onA, onB);
    EXPECT_FALSE(query.intersects());
    // Exact comparison is meant: when single vertices are closest, the points must be the support
    // points unchanged, each in its own shape's frame.
    EXPECT_EQ(onA, Point(1, 1, 1));
    EXPECT_EQ(onB, Point(-1, -1, -1));
    EXPECT_NEAR(query.getClosestVector().getLength(), std::sqrt(3.0f), 1e-5f);
    EXPECT_EQ(query.getSupportA(), Point(1, 1, 1));
}

TEST(GJKDistance, SupportSetNamesTheClosestFeatureOfThePolytope)
{
    // The corner tetrahedron and points nearest its vertex 0, its edge 0-1 and its face 0-1-2.
    const TestPolytope tetrahedron {{Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)}};
    const Frame identity;
    struct Case {
        Point query;
        std::vector<unsigned int> vertices;
    };
    // Seen from (0.5, -1, -1) the nearest point is (0.5, 0, 0), inside edge 0-1. From (0.2, 0.3,
    // -1) it is (0.2, 0.3, 0), inside the face because 0.2 + 0.3 is below 1.
    const Case cases[] = {
        {Point(-1, -1, -1), {0}},
        {Point(0.5f, -1, -1), {0, 1}},
        {Point(0.2f, 0.3f, -1), {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const GJKPoint point {c.query};
        // The search starts from vertex 3, which belongs to none of the expected features, so a
        // start vertex left in the simplex would show up in the set.
        GJK<TestPolytope, GJKPoint> gjk(identity, identity, &tetrahedron, &point, tetrahedron.vertex(3), {}, 12, true);
        Set<VertexRef> feature;
        gjk.getSupportSet(feature);
        // Equal size plus containment of each expected vertex proves the two sets equal.
        ASSERT_EQ(feature.getSize(), c.vertices.size()) << c.vertices.size();
        for (unsigned int vertex : c.vertices)
            EXPECT_TRUE(feature.contains(tetrahedron.vertex(vertex))) << vertex;
    }

    const GJKPoint point {cases[0].query};
    GJK<TestPolytope, GJKPoint> gjk(identity, identity, &tetrahedron, &point, tetrahedron.vertex(3), {}, 12, true);
    Set<VertexRef> used;
    used.insert(tetrahedron.vertex(2));
    // Must be in place before the call below, which hands in a set that is not empty. The text has
    // to match the reported condition letter for letter, odd spelling included.
    ExpectedErrors expected("set.getCartdinality()==0");
    gjk.getSupportSet(used);
    // The call reports the error but still adds its result: vertex 2 from before and vertex 0 from
    // the query.
    EXPECT_EQ(used.getSize(), 2u);
}

TEST(GJKDistance, IterationLimitIsAWarningAndKeepsAValidAnswer)
{
    // A sphere against a cube turned about two axes takes more than one pass.
    const TestBox cube {Vector(1, 1, 1)};
    const TestSphere sphere {0.5f};
    const Frame cubeFrame = rotated(Point(), Vector(0.4f, 0.9f, 0));
    const Frame sphereFrame(Point(2.5f, 1.7f, 0.6f));
    for (unsigned int limit : {0u, 1u}) {
        GJK<TestBox, TestSphere> query(cubeFrame, sphereFrame, &cube, &sphere, {}, {}, limit, true);
        EXPECT_TRUE(contains(warnings(), "gjk reached maximum number of iterations")) << limit;
        // The shapes are truly apart: the centres are about 3.08 from each other, and the cube's
        // half diagonal of 1.73 plus the radius of 0.5 cannot span that.
        EXPECT_FALSE(query.intersects());
        // An unfinished answer still spans two real points, so it can only overestimate.
        EXPECT_GE(query.getClosestVector().getLength() + 1e-5,
            boxPointDistance(cubeFrame, cube.half, sphereFrame.getOrigin()) - sphere.radius);
        EXPECT_TRUE(closestPointsAgree(cubeFrame, cube, sphereFrame, sphere));
        // Without this the second limit could pass on the warning left by the first.
        warnings().lines.clear();
    }
}

namespace {

/// A sphere whose first support search runs a query of the same pair, as a careless mapping
/// might.
struct NestingSphere {
    float radius;
    // Mutable because `support` is const, which also lets the test arm a sphere declared const.
    mutable bool nest = false;
    // Stays at -1, which no distance can be, if the nested query never runs.
    mutable float nestedDistance = -1.0f;

    Point support(const Vector& d, const Point& hint) const
    {
        if (nest) {
            // Cleared first, so that later support calls of the outer search do not start the
            // nested query again.
            nest = false;
            const NestingSphere other {1.0f};
            // Uses the same template arguments as the outer query, which is the condition the
            // expected error names. Unit spheres 10 apart leave 10 - 1 - 1 = 8.
            GJK<NestingSphere, NestingSphere> inner(
                Frame(), Frame(Point(0, 10, 0)), &other, &other, {}, {}, kLimit, true);
            nestedDistance = inner.getClosestVector().getLength();
        }
        return TestSphere {radius}.support(d, hint);
    }
};

} // namespace

TEST(GJKDistance, QueryNestedInASupportMappingLeavesTheOuterOneSound)
{
    const NestingSphere a {1.0f};
    const NestingSphere b {2.0f};
    ExpectedErrors expected("inside another query of the same shape pair");
    // Taken before the queries, so that reports made by earlier tests do not enter the count.
    const int reportsBefore = assertionCount();
    a.nest = true;
    GJK<NestingSphere, NestingSphere> outer(Frame(), Frame(Point(6, 0, 0)), &a, &b, {}, {}, kLimit, true);
    EXPECT_NEAR(a.nestedDistance, 8.0f, kDistanceTolerance);
    // The outer result must be unaffected by the nested one: 6 - 1 - 2 = 3.
    EXPECT_NEAR(outer.getClosestVector().getLength(), 3.0f, kDistanceTolerance);
    EXPECT_EQ(assertionCount() - reportsBefore, 1);
}

/*
 * Checks a triangle mesh geometry whose triangles come from the application through
 * collectTriangles, using a plain list as the source. The list feeds line intersection and
 * closest-point queries, so refilling it between calls changes the answers without touching the
 * geometry otherwise. Extents are set by hand and checked on the geometry, its version counter,
 * its triangle cache and the bounds of an element placed in a frame. The last test stands apart
 * and exercises only the static triangle validity check.
 */
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"

#include "kvr_meshtestsupport.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvr;

namespace {

// An application's triangle source: a list, handed out whole for any box.
class ListSource : public RBCustomTriangleMeshGeometry {
public:
    std::vector<RBTriangle> list;
    int collections = 0;

    void collectTriangles(const AABB&, Array<RBTriangle>* triangles, int*, ElementInteraction*) const override
    {
        for (const RBTriangle& t : list)
            triangles->add(t);
    }
};

// A horizontal triangle around (0, y, 0), big enough for the segments below.
RBTriangle floorAt(float y, int index)
{
    // The right angle sits at (-5, y, -5), so the triangle covers just the half where x + z <= 0.
    // Queries go through (-1, -1), inside it, because (0, 0) lies on the slanted edge. The second
    // feature word is ten times the first, which shows up any mix-up of the two.
    return RBTriangle(Point(-5, y, -5), Point(-5, y, 5), Point(5, y, -5), index, 10 * index, nullptr);
}

class CustomTriangleMesh : public test::ScratchTest { };

} // namespace

TEST_F(CustomTriangleMesh, SegmentCrossingsComeInCollectionOrder)
{
    ListSource source;
    Array<float> distances;
    Array<int> indices, extra;
    // An empty source is a plain miss: false, with nothing added to the arrays.
    EXPECT_FALSE(
        source.getLineIntersections(Point(0, 1, 0), Point(0, -1, 0), &distances, nullptr, nullptr, &indices, &extra));
    EXPECT_EQ(distances.getSize(), 0u);

    // The farther floor is listed first, so sorted output would fail. The segment runs from y = 1
    // to -1, a length of 2: the floor at -0.6 is crossed at 1.6 / 2 = 0.8, the one at 0.2 at 0.8 /
    // 2 = 0.4.
    source.list = {floorAt(-0.6f, 1), floorAt(0.2f, 2)};
    Array<Direction> normals;
    ASSERT_TRUE(source.getLineIntersections(
        Point(-1, 1, -1), Point(-1, -1, -1), &distances, &normals, nullptr, &indices, &extra));
    ASSERT_EQ(distances.getSize(), 2u);
    EXPECT_NEAR(distances[0], 0.8f, 1e-6f);
    EXPECT_NEAR(distances[1], 0.4f, 1e-6f);
    EXPECT_EQ(indices[1], 2);
    EXPECT_EQ(extra[1], 20);
    // Only the magnitude is compared, so the test does not fix which side the normal points to.
    EXPECT_NEAR(std::fabs(normals[0].getY()), 1.0f, 1e-6f);

    // The nearest of them, with only the distance asked for.
    float nearest = 0;
    int index = 0;
    EXPECT_TRUE(
        source.getLineIntersection(Point(-1, 1, -1), Point(-1, -1, -1), &nearest, nullptr, nullptr, &index, nullptr));
    EXPECT_NEAR(nearest, 0.4f, 1e-6f);
    EXPECT_EQ(index, 2);
}

TEST_F(CustomTriangleMesh, ClosestPointIsTheNearestTrianglesPoint)
{
    ListSource source;
    // Starts as true so that the check below proves the query writes false even without triangles.
    bool inside = true;
    EXPECT_EQ(source.getClosestPoint(Point(1, 2, 3), &inside, nullptr, nullptr, nullptr, nullptr, nullptr), Point());
    EXPECT_FALSE(inside);

    // From y = 2 the floors are 5 and 1 away, so the second in the list must win.
    source.list = {floorAt(-3, 4), floorAt(1, 5)};
    int index = 0;
    Direction normal;
    const Point closest = source.getClosestPoint(Point(-1, 2, -1), &inside, &normal, nullptr, &index, nullptr, nullptr);
    EXPECT_EQ(closest, Point(-1, 1, -1));
    EXPECT_EQ(index, 5);
    EXPECT_FALSE(inside);
}

TEST_F(CustomTriangleMesh, ExtentFromBoundsChangesTheVersion)
{
    ListSource source;
    const unsigned int version = source.getVersion();
    // Arguments are a minimum and maximum per axis, while the box stores centre and half extents:
    // 0 to 4 in y becomes centre 2, half extent 2.
    source.setExtent(0, 2, 0, 4, -1, 1);
    EXPECT_EQ(source.getAABB().getOrigin(), Point(1, 2, 0));
    EXPECT_EQ(source.getAABB().getExtent(), Vector(1, 2, 1));
    EXPECT_EQ(source.getVersion(), version + 1);
    // The cache must carry the geometry's new version, not the one from before the extent changed.
    EXPECT_EQ(source.getTriangleCache()->getGeometryVersion(), source.getVersion());
}

TEST_F(CustomTriangleMesh, ElementBoundsAreTheExtentPlacedAtTheFrame)
{
    ListSource source;
    source.setExtent(AABB(Point(1, 0, 0), Vector(1, 2, 3)));
    RBCustomTriangleMeshElement element(&source, nullptr);
    // A quarter turn about y carries local x to world -z and local z to world x.
    Frame frame(Point(5, 0, 0));
    frame.rotate(Vector(0, kPi / 2, 0));
    AABB bounds;
    element.computeBounds(bounds, frame);
    EXPECT_NEAR(bounds.getOrigin().getX(), 5, 1e-5f);
    EXPECT_NEAR(bounds.getOrigin().getZ(), -1, 1e-5f);
    EXPECT_NEAR(bounds.getExtent().getX(), 3, 1e-5f);
    EXPECT_NEAR(bounds.getExtent().getY(), 2, 1e-5f);
    EXPECT_NEAR(bounds.getExtent().getZ(), 1, 1e-5f);
    EXPECT_EQ(element.getElementId(), 8u);
}

TEST(RBTriangle, ValidityNeedsThreeSeparateNonCollinearPoints)
{
    struct Case {
        Point a, b, c;
        bool valid;
    };
    // The last two cases bracket the collinearity tolerance: a third point 0.0001 off the line
    // through the first two is rejected, one 0.01 off is accepted.
    for (const Case& c : {Case {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), true},
             Case {Point(0, 0, 0), Point(0, 0, 0), Point(0, 1, 0), false},
             Case {Point(0, 0, 0), Point(1, 1, 1), Point(2, 2, 2), false},
             Case {Point(0, 0, 0), Point(1, 0, 0), Point(2, 0.0001f, 0), false},
             Case {Point(0, 0, 0), Point(1, 0, 0), Point(2, 0.01f, 0), true}}) {
        EXPECT_EQ(RBTriangle::isValid(c.a, c.b, c.c), c.valid) << c.b.getX() << " " << c.c.getY();
    }
}

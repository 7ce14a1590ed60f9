/*
 * Checks how the base class derives a single nearest crossing from a shape's list of all
 * crossings. A stub shape returns a prepared list and a separately chosen return value, so the
 * selection is tested without any real geometry. The outputs for the chosen crossing must all come
 * from the same list entry, and a miss must leave the distance untouched.
 */
#include "rigidbody/kvr_rbgeometry.h"

#include "geometry_fixtures.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;

namespace {

// A shape whose segment query hands out a fixed list of crossings, each with its own normal and
// feature words.
class ListedCrossings : public RBGeometry {
public:
    struct Crossing {
        float t;
        Vector normal;
        int triangle;
        int extra;
    };
    std::vector<Crossing> crossings;
    // Independent of the list, so a test can claim a hit with no crossings or deny one that was
    // listed.
    bool answer = true;

    bool getLineIntersections(const Point&, const Point&, Array<float>* distances, Array<Direction>* normals, int*,
        Array<int>* triangles, Array<int>* extras) const override
    {
        for (const Crossing& c : crossings) {
            // Written without a null check, unlike the other arrays: the base class must pass a
            // distance array of its own even when its caller wants no distance.
            distances->add(c.t);
            if (normals)
                normals->add(Direction(c.normal, false));
            if (triangles)
                triangles->add(c.triangle);
            if (extras)
                extras->add(c.extra);
        }
        return answer;
    }
    Point getClosestPoint(const Point& p, bool*, Direction*, int*, int*, int*, ElementInteraction*) override
    {
        return p;
    }
};

TEST(RBGeometry, NearestCrossingIsTheSmallestParameterAndTheFirstOfEqualOnes)
{
    test::ScratchReturned scratch;
    ListedCrossings shape;
    // The smallest value is not first, and the two entries tied at 0.2 differ in every other
    // field, so the checks below can tell that the earlier one was taken.
    shape.crossings = {{0.4f, Vector(1, 0, 0), 1, 10}, {0.2f, Vector(0, 1, 0), 2, 20}, {0.2f, Vector(0, 0, 1), 3, 30}};
    float t = -1.0f;
    Direction normal;
    int triangle = -1;
    int extra = -1;
    ASSERT_TRUE(shape.getLineIntersection(Point(), Point(1, 0, 0), &t, &normal, nullptr, &triangle, &extra));
    EXPECT_EQ(t, 0.2f);
    EXPECT_EQ(Vector(normal), Vector(0, 1, 0));
    EXPECT_EQ(triangle, 2);
    EXPECT_EQ(extra, 20);
    // Every output may be left out.
    EXPECT_TRUE(shape.getLineIntersection(Point(), Point(1, 0, 0), nullptr, nullptr, nullptr, nullptr, nullptr));
    // Reset so that the 0.2 left by the first query cannot satisfy the check.
    t = -1.0f;
    EXPECT_TRUE(shape.getLineIntersection(Point(), Point(1, 0, 0), &t, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(t, 0.2f);
}

TEST(RBGeometry, NoCrossingIsNoAnswerWhateverTheShapeSays)
{
    test::ScratchReturned scratch;
    ListedCrossings shape;
    float t = -1.0f;
    // The shape answers true here, but its list is empty, so there is nothing to choose from.
    EXPECT_FALSE(shape.getLineIntersection(Point(), Point(1, 0, 0), &t, nullptr, nullptr, nullptr, nullptr));
    shape.answer = false;
    shape.crossings = {{0.5f, Vector(1, 0, 0), 0, 0}};
    EXPECT_FALSE(shape.getLineIntersection(Point(), Point(1, 0, 0), &t, nullptr, nullptr, nullptr, nullptr));
    // Covers both queries above, as neither may write the distance when it returns false.
    EXPECT_EQ(t, -1.0f);
}

} // namespace

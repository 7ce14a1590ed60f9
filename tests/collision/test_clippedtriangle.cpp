#include "rigidbody/kvr_clippedtriangle.h"

#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvr;

TEST(ClippedTriangle, ALargeTriangleIsCutToTheCubeAndASmallOneKeptWhole)
{
    const RBTriangle large(Point(-50, 0, -50), Point(-50, 0, 50), Point(50, 0, -50), 0, 0, nullptr);
    const ClippedTriangle cut(large, Point(-10, 0.5f, -20), 1.0f);
    // The cube meets the triangle's plane in a square well inside the triangle.
    ASSERT_EQ(cut.count, 4u);
    for (const Vector& direction : {Vector(1, 0, 0), Vector(-1, 0, 0), Vector(0, 0, 1), Vector(1, 0, 1)}) {
        const Point far = cut.support(direction, Point());
        EXPECT_LE(std::fabs(far.getX() + 10), 1.0f + 1e-5f);
        EXPECT_LE(std::fabs(far.getZ() + 20), 1.0f + 1e-5f);
        // The square's farthest corner.
        const float expected
            = direction.dot(Vector(-10, 0, -20)) + std::fabs(direction.getX()) + std::fabs(direction.getZ());
        EXPECT_NEAR(direction.dot(Vector(far)), expected, 1e-4f);
    }

    // A cube over the triangle's corner: the faces beyond the corner leave it whole, the others
    // cut a square out of it that keeps the corner itself.
    const ClippedTriangle corner(large, Point(-49.5f, 0, -49.5f), 1.0f);
    ASSERT_EQ(corner.count, 4u);
    const Point kept = corner.support(Vector(-1, 0, -1), Point());
    EXPECT_EQ(kept.getX(), -50.0f);
    EXPECT_EQ(kept.getZ(), -50.0f);
    const Point across = corner.support(Vector(1, 0, 1), Point());
    EXPECT_NEAR(across.getX(), -48.5f, 1e-5f);
    EXPECT_NEAR(across.getZ(), -48.5f, 1e-5f);

    // Exactly at the share that starts clipping, and wholly outside a cube: the whole triangle.
    const RBTriangle small(Point(0, 0, 0), Point(1, 0, 0), Point(0, 0, 2), 0, 0, nullptr);
    EXPECT_EQ(ClippedTriangle(small, Point(), std::sqrt(0.5f)).count, 0u);
    const ClippedTriangle missed(large, Point(200, 0, 0), 1.0f);
    EXPECT_EQ(missed.count, 0u);
    EXPECT_EQ(missed.support(Vector(1, 0, 0), Point()).getX(), 50.0f);
}

/*
 * Carries segments, triangles and boxes through a frame into its parent and back, and compares the
 * results with coordinates worked out by hand. Most cases share one frame that maps local (x, y,
 * z) to parent (1 - y, 2 + x, 3 + z). Positions take both the turn and the shift, while extents
 * and box axes take the turn alone.
 */
#include "kvr_frame.h"
#include "kvr_linesegment.h"
#include "kvr_obb.h"
#include "kvr_triangle.h"

#include "kvr_testsupport.h"

#include <gtest/gtest.h>

using namespace kvr;

namespace {

// A quarter turn about z, placed at (1, 2, 3): local x runs along parent y.
const Frame kQuarter(Matrix(0, -1, 0, 1, 0, 0, 0, 0, 1), Point(1, 2, 3));

void expectTuple(const Tuple& v, float x, float y, float z)
{
    EXPECT_NEAR(v.getX(), x, 1e-5f);
    EXPECT_NEAR(v.getY(), y, 1e-5f);
    EXPECT_NEAR(v.getZ(), z, 1e-5f);
}

} // namespace

TEST(PrimitiveTransforms, SegmentsMoveTheirStartAsAPointAndTheirExtentAsAVector)
{
    // The start (1, 0, 0) goes to (1, 3, 3). The extent (0, 2, 0) becomes (-2, 0, 0), with no
    // shift added; adding it would give (-1, 2, 3).
    const LineSegment local(Point(1, 0, 0), Vector(0, 2, 0));
    const LineSegment parent = kQuarter.transformToParent(local);
    expectTuple(parent.getOrigin(), 1, 3, 3);
    expectTuple(parent.getExtent(), -2, 0, 0);
    const LineSegment back = kQuarter.transformToLocal(parent);
    expectTuple(back.getOrigin(), 1, 0, 0);
    expectTuple(back.getExtent(), 0, 2, 0);
    expectTuple(Frame(Point(5, 0, 0)).transformToParent(local).getOrigin(), 6, 0, 0);
}

TEST(PrimitiveTransforms, TrianglesMoveTheirVerticesAsPoints)
{
    const Triangle local(Point(1, 0, 0), Point(2, 0, 0), Point(1, 1, 0));
    const Triangle parent = kQuarter.transformToParent(local);
    expectTuple(parent.getVertex(0), 1, 3, 3);
    expectTuple(parent.getVertex(1), 1, 4, 3);
    expectTuple(parent.getVertex(2), 0, 3, 3);
    const Triangle back = kQuarter.transformToLocal(parent);
    for (unsigned int i = 0; i < 3; ++i)
        expectTuple(back.getVertex(i), local.getVertex(i).getX(), local.getVertex(i).getY(), local.getVertex(i).getZ());
}

TEST(PrimitiveTransforms, BoxesBecomeOrientedBoxes)
{
    const AABB box(Point(1, 0, 0), Vector(1, 2, 3));
    // The identity frame must introduce no rounding, hence the exact comparisons.
    const OBB identity = Frame().transformToParent(box);
    EXPECT_EQ(identity.getBase(), Matrix());
    EXPECT_EQ(identity.getOrigin(), box.getOrigin());
    EXPECT_EQ(identity.getExtent(), box.getExtent());

    // In the parent the box's long local z stays along z, its x runs along y.
    const OBB parent = kQuarter.transformToParent(box);
    // The local y size of 2 now lies along parent x, so the enclosing axis-aligned box measures
    // (2, 1, 3).
    expectTuple(parent.getOrigin(), 1, 3, 3);
    expectTuple(parent.getAABBExtent(), 2, 1, 3);
    // An oriented box already has a base, and the frame's turn must be combined with it: x goes to
    // y, then to -x.
    const OBB turnedTwice = kQuarter.transformToParent(parent);
    expectTuple(turnedTwice.getBase().getColumnVector(0), -1, 0, 0);
    const OBB back = kQuarter.transformToLocal(parent);
    expectTuple(back.getOrigin(), 1, 0, 0);
    expectTuple(back.getBase().getColumnVector(0), 1, 0, 0);
    expectTuple(back.getBase().getColumnVector(1), 0, 1, 0);
    // Going to local applies the inverse turn, so the parent's x axis becomes local -y.
    const OBB local = kQuarter.transformToLocal(AABB(Point(1, 3, 3), Vector(1, 1, 1)));
    expectTuple(local.getOrigin(), 1, 0, 0);
    expectTuple(local.getBase().getColumnVector(0), 0, -1, 0);
}

#pragma once

// Cutting geometry down to one slab of a box: the space whose coordinate on one box axis lies
// within the half extent plus kSlabTolerance. Points are in the box's own frame (centre at the
// origin, axes along the coordinate axes). The box contact generators clip an incident edge or
// face against the two side slabs of a reference face this way.

#include "kvr_tuple.h"

namespace kvr {

/// How far beyond a face a feature still counts as inside, so that one lying exactly on the face
/// is kept despite rounding.
constexpr float kSlabTolerance = 0.001f;
/// The most vertices `clipPolygonToBox` takes; it may return up to twice as many.
constexpr int kSlabPolygonMaxVertices = 10;

/// -1 when value < -tolerance, +1 when value > tolerance, else 0.
inline int signWithTolerance(float value, float tolerance)
{
    if (-tolerance > value)
        return -1;
    if (value > tolerance)
        return 1;
    return 0;
}

/// Clips the segment from `end1` to `end2` to the slab of `axis` (0, 1 or 2). The ends come back
/// ordered, end1 the one with the smaller coordinate on the axis (they are exchanged when
/// needed), and shortened to the slab. Returns true when the segment lies wholly outside and is to
/// be dropped; the ends are then ordered but not cut. A segment that runs across the axis (its
/// coordinate changes by less than the tolerance) is kept or dropped whole.
KVR_API bool clipSegmentToSlab(int axis, const Tuple& halfExtents, Point& end1, Point& end2);

/// Clips the polygon of the first `count` points of `points` (in order, the last closing to
/// the first) to the slab of `axis`, in place, keeping the order. The array must have room for
/// the result: at most count + 2 points for a convex polygon, 2 × count for any. A polygon
/// wholly outside ends with count 0; an empty one stays empty. More than
/// kSlabPolygonMaxVertices points are reported and left unclipped.
KVR_API void clipPolygonToBox(int axis, const Tuple& halfExtents, Point* points, int* count);

} // namespace kvr

#include "rigidbody/kvr_slabclipping.h"

#include "kvr_debug.h"

#include <cmath>
#include <utility>

namespace kvr {

namespace {

/// The point of the edge from p to q whose coordinate is `target`, given the edge's change
/// d = x(q) - x(p) along the axis.
Point crossingAt(const Point& p, const Point& q, float xp, float d, float target)
{
    return p + (q - p) * ((target - xp) / d);
}

bool isAxis(int axis) { return axis >= 0 && axis <= 2; }

/// Whether none of the `count` points lies beyond `h` on either side of `axis`.
bool isWithinSlab(int axis, float h, const Point* points, int count)
{
    for (int i = 0; i < count; ++i)
        if (signWithTolerance(points[i].get(axis), h) != 0)
            return false;
    return true;
}

} // namespace

bool clipSegmentToSlab(int axis, const Tuple& halfExtents, Point& end1, Point& end2)
{
    if (KVR_UNLIKELY(!isAxis(axis))) {
        KVR_ERROR("Slab axis " << axis << " is not 0, 1 or 2");
        return true;
    }
    const float h = halfExtents.get(axis) + kSlabTolerance;
    float a = end1.get(axis);
    float b = end2.get(axis);
    if (a > b) {
        std::swap(end1, end2);
        std::swap(a, b);
    }
    const float d = b - a;
    if (d < kSlabTolerance)
        return std::fabs(a) >= h;
    if (b < -h || a > h)
        return true;
    // Both cuts are measured on the segment before either.
    const Point start = end1;
    const Point end = end2;
    if (a < -h)
        end1 = crossingAt(start, end, a, d, -h);
    if (b > h)
        end2 = crossingAt(start, end, a, d, h);
    return false;
}

void clipPolygonToBox(int axis, const Tuple& halfExtents, Point* points, int* count)
{
    if (KVR_UNLIKELY(!isAxis(axis))) {
        KVR_ERROR("Slab axis " << axis << " is not 0, 1 or 2");
        return;
    }
    const int n = *count;
    // An earlier slab may have removed the whole polygon; there is then no last vertex to start at.
    if (n <= 0) {
        *count = 0;
        return;
    }
    if (KVR_UNLIKELY(n > kSlabPolygonMaxVertices)) {
        KVR_ERROR(
            "Polygon of " << n << " vertices is more than slab clipping takes (" << kSlabPolygonMaxVertices << ")");
        return;
    }
    const float h = halfExtents.get(axis) + kSlabTolerance;

    // A polygon wholly within the slab, as the face of a box resting on a larger one is, would
    // come out of the pass below exactly as it went in.
    if (isWithinSlab(axis, h, points, n))
        return;

    // Where each vertex lies against the slab.
    float x[kSlabPolygonMaxVertices];
    int side[kSlabPolygonMaxVertices];
    for (int i = 0; i < n; ++i) {
        x[i] = points[i].get(axis);
        side[i] = signWithTolerance(x[i], h);
    }

    // One Sutherland-Hodgman pass against both faces of the slab at once, from a copy of the
    // polygon back into the caller's array. Each edge from the previous vertex to the current
    // one leaves the slab, enters it or crosses it whole, adding at most two points; an edge that
    // runs across the axis has no crossing worth making. Emitting the current vertex (not the
    // previous) keeps the vertices inside in their order.
    Point polygon[kSlabPolygonMaxVertices];
    for (int i = 0; i < n; ++i)
        polygon[i] = points[i];
    int kept = 0;
    int previous = n - 1;
    for (int i = 0; i < n; ++i) {
        const float d = x[i] - x[previous];
        const bool crosses = std::fabs(d) >= kSlabTolerance && side[i] != side[previous];
        if (crosses && side[previous] != 0)
            points[kept++] = crossingAt(polygon[previous], polygon[i], x[previous], d, float(side[previous]) * h);
        if (side[i] == 0)
            points[kept++] = polygon[i];
        else if (crosses)
            points[kept++] = crossingAt(polygon[previous], polygon[i], x[previous], d, float(side[i]) * h);
        previous = i;
    }
    *count = kept;
}

} // namespace kvr

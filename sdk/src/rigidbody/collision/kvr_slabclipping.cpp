#include "rigidbody/collision/kvr_slabclipping.h"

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

    // One Sutherland-Hodgman pass against both faces of the slab at once. Each edge from the
    // previous vertex to the current one leaves the slab, enters it or crosses it whole, adding at
    // most two points; an edge that runs across the axis has no crossing worth making. Emitting
    // the current vertex (not the previous) keeps a polygon wholly inside exactly as it was.
    Point clipped[2 * kSlabPolygonMaxVertices];
    int kept = 0;
    Point previous = points[n - 1];
    float xPrevious = previous.get(axis);
    int sidePrevious = signWithTolerance(xPrevious, h);
    for (int i = 0; i < n; ++i) {
        const Point current = points[i];
        const float xCurrent = current.get(axis);
        const int sideCurrent = signWithTolerance(xCurrent, h);
        const float d = xCurrent - xPrevious;
        const bool crosses = std::fabs(d) >= kSlabTolerance && sideCurrent != sidePrevious;
        if (crosses && sidePrevious != 0)
            clipped[kept++] = crossingAt(previous, current, xPrevious, d, float(sidePrevious) * h);
        if (sideCurrent == 0)
            clipped[kept++] = current;
        else if (crosses)
            clipped[kept++] = crossingAt(previous, current, xPrevious, d, float(sideCurrent) * h);
        previous = current;
        xPrevious = xCurrent;
        sidePrevious = sideCurrent;
    }
    for (int i = 0; i < kept; ++i)
        points[i] = clipped[i];
    *count = kept;
}

} // namespace kvr

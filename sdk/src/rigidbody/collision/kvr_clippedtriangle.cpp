#include "rigidbody/kvr_clippedtriangle.h"

#include <initializer_list>

namespace kvr {

namespace {

/// Keeps the part of the polygon on the inner side of one cube face: where `sign` (x_axis -
/// bound) <= 0. Writes at most one more point than it reads.
unsigned int clipToFace(
    const Point* in, unsigned int count, Point* out, int axis, float bound, float sign, unsigned int room)
{
    if (count == 0)
        return 0;
    unsigned int written = 0;
    // Each point's distance is worked out once, as the end of one edge and the start of the next.
    const float first = sign * (in[0].get(axis) - bound);
    float da = first;
    for (unsigned int i = 0; i < count; ++i) {
        const Point& a = in[i];
        const bool closing = i + 1 == count;
        const Point& b = closing ? in[0] : in[i + 1];
        const float db = closing ? first : sign * (b.get(axis) - bound);
        if (da <= 0.0f && written < room)
            out[written++] = a;
        if ((da <= 0.0f) != (db <= 0.0f) && written < room)
            out[written++] = a + a.getVectorTo(b) * (da / (da - db));
        da = db;
    }
    return written;
}

} // namespace

ClippedTriangle::ClippedTriangle(const RBTriangle& source, const Point& centre, float halfSize)
    : triangle(source)
{
    for (unsigned int i = 0; i < 3; ++i)
        corners[i] = source.getVertex(i);
    const float spread = source.getEdge0().getLengthSquared() + source.getEdge1().getLengthSquared();
    if (!(spread > kLargeShare * halfSize * halfSize))
        return;

    // Two buffers in turn, one face at a time; each face adds at most one corner.
    Point buffers[2][kMaximumCorners];
    unsigned int size = 3;
    for (unsigned int i = 0; i < 3; ++i)
        buffers[0][i] = corners[i];
    int current = 0;
    for (int axis = 0; axis < 3 && size > 0; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            const float bound = centre.get(axis) + sign * halfSize;
            size = clipToFace(buffers[current], size, buffers[1 - current], axis, bound, sign, kMaximumCorners);
            current = 1 - current;
        }
    for (unsigned int i = 0; i < size; ++i)
        polygon[i] = buffers[current][i];
    count = size;
}

} // namespace kvr

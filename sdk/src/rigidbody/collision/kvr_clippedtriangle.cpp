#include "rigidbody/kvr_clippedtriangle.h"

#include <utility>

namespace kvr {

namespace {

template <int Axis> float componentOf(const Point& p)
{
    return Axis == 0 ? p.getX() : (Axis == 1 ? p.getY() : p.getZ());
}

/// Keeps the part of the polygon `in` on the inner side of one cube face, where `distance` (the
/// signed distance of each point beyond the face) is at most 0, and writes it to `out`. Writes
/// at most one more point than it reads.
unsigned int clipToFace(const Point* in, const float* distance, unsigned int count, Point* out, unsigned int room)
{
    unsigned int written = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const Point& a = in[i];
        const bool closing = i + 1 == count;
        const Point& b = closing ? in[0] : in[i + 1];
        const float da = distance[i];
        const float db = closing ? distance[0] : distance[i + 1];
        if (da <= 0.0f && written < room)
            out[written++] = a;
        if ((da <= 0.0f) != (db <= 0.0f) && written < room)
            out[written++] = a + a.getVectorTo(b) * (da / (da - db));
    }
    return written;
}

/// Cuts the polygon `points` of `size` corners to the inner side of the cube face across `Axis`
/// at `bound`, `sign` telling which side is inner (where sign (x_Axis - bound) <= 0), using
/// `spare` as the second buffer; the two may trade places.
template <int Axis>
void clipToPlane(Point*& points, Point*& spare, unsigned int& size, float bound, float sign, unsigned int room)
{
    if (size == 0)
        return;
    float distance[ClippedTriangle::kMaximumCorners];
    unsigned int inside = 0;
    for (unsigned int i = 0; i < size; ++i) {
        distance[i] = sign * (componentOf<Axis>(points[i]) - bound);
        inside += distance[i] <= 0.0f ? 1u : 0u;
    }
    // A face with every corner on its inner side keeps the polygon as it is, and one with every
    // corner beyond it keeps nothing: only a face that crosses the polygon cuts it.
    if (inside == size)
        return;
    if (inside == 0) {
        size = 0;
        return;
    }
    size = clipToFace(points, distance, size, spare, room);
    std::swap(points, spare);
}

/// The same for the two faces across `Axis` around `centre`, the lower first.
template <int Axis>
void clipToSlab(Point*& points, Point*& spare, unsigned int& size, float centre, float halfSize, unsigned int room)
{
    clipToPlane<Axis>(points, spare, size, centre - halfSize, -1.0f, room);
    clipToPlane<Axis>(points, spare, size, centre + halfSize, 1.0f, room);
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

    // The polygon and a scratch buffer in turn, one face at a time; each face adds at most one
    // corner.
    Point scratch[kMaximumCorners];
    Point* points = polygon;
    Point* spare = scratch;
    for (unsigned int i = 0; i < 3; ++i)
        polygon[i] = corners[i];
    unsigned int size = 3;
    clipToSlab<0>(points, spare, size, centre.getX(), halfSize, kMaximumCorners);
    clipToSlab<1>(points, spare, size, centre.getY(), halfSize, kMaximumCorners);
    clipToSlab<2>(points, spare, size, centre.getZ(), halfSize, kMaximumCorners);
    if (points != polygon)
        for (unsigned int i = 0; i < size; ++i)
            polygon[i] = points[i];
    count = size;
}

} // namespace kvr

#pragma once

#include "kvr_mathutil.h"
#include "kvr_memorymanager.h"
#include "kvr_tuple.h"

namespace kvr {

/// A finite segment: the points origin + r·extent for r in [0, 1]. r is the segment parameter
/// that every query hands back. A zero extent is allowed and makes the segment a point.
/// The queries return squared distances, so callers compare them with squared radii; each
/// out-parameter may be null.
class KVR_API LineSegment {
    KVR_ALLOCATION_OPERATORS("LineSegment")

public:
    LineSegment() = default;
    LineSegment(const Point& origin, const Vector& extent)
        : m_origin(origin)
        , m_extent(extent)
    {
    }
    LineSegment(const Point& start, const Point& end)
        : m_origin(start)
        , m_extent(start.getVectorTo(end))
    {
    }

    Point getOrigin() const { return m_origin; }
    Vector getExtent() const { return m_extent; }
    Point getEndPoint() const { return m_origin + m_extent; }
    /// Not clamped: r outside [0, 1] gives points of the line beyond the segment.
    Point getPointAt(float r) const { return m_origin + m_extent.scale(r); }

    /// `r` receives the parameter of the closest point; it is left alone when the segment is a
    /// point (an extent whose squared length is at most the squared float epsilon).
    float getSquaredDistanceTo(const Point& p, float* r) const;

    /// The closest pair of points of the two segments: `s` on this one, `t` on `other`. Worked in
    /// double precision; segments count as parallel when the sine of their angle is below 1e-6,
    /// and then the pair nearest this segment's start is reported. A segment of zero length is
    /// measured as a point against the whole other segment.
    float getSquaredDistanceTo(const LineSegment& other, float* s, float* t) const;

private:
    Point m_origin;
    Vector m_extent;
};

inline float LineSegment::getSquaredDistanceTo(const Point& p, float* r) const
{
    // The projection is compared with |D|², so no square root is needed to place it.
    const float lengthSquared = m_extent.getLengthSquared();
    if (lengthSquared <= kFloatEpsilon * kFloatEpsilon)
        return m_origin.getSquaredDistanceTo(p);
    const float projection = m_extent.dot(m_origin.getVectorTo(p));
    if (projection <= 0) {
        if (r)
            *r = 0;
        return m_origin.getSquaredDistanceTo(p);
    }
    if (projection >= lengthSquared) {
        if (r)
            *r = 1;
        return getEndPoint().getSquaredDistanceTo(p);
    }
    const float parameter = projection / lengthSquared;
    if (r)
        *r = parameter;
    return getPointAt(parameter).getSquaredDistanceTo(p);
}

} // namespace kvr

#pragma once

#include "rigidbody/kvr_rbtriangle.h"

namespace kvr {

/// A source triangle as a support-mapped shape for the distance query, cut down to the part
/// inside a cube around the other shape when it is large compared with that cube: the query
/// then climbs over a small polygon near the shape rather than over a far corner of a vast
/// triangle. All in the triangle's frame.
struct KVR_API ClippedTriangle {
    /// The three corners, plus one for each of the cube's six planes.
    static constexpr unsigned int kMaximumCorners = 9;

    /// Clips when |edge 0|^2 + |edge 1|^2 exceeds this many squared half sizes.
    static constexpr float kLargeShare = 10.0f;

    /// `halfSize` is the cube's half edge around `centre`. A triangle that misses the cube keeps
    /// its corners, so that the query still measures it.
    ClippedTriangle(const RBTriangle& source, const Point& centre, float halfSize);

    /// The corner farthest along `direction`; the hint is not read.
    Point support(const Vector& direction, const Point&) const
    {
        const Point* points = count > 0 ? polygon : corners;
        const unsigned int size = count > 0 ? count : 3;
        unsigned int best = 0;
        float bestProjection = direction.dot(Vector(points[0]));
        for (unsigned int i = 1; i < size; ++i) {
            const float projection = direction.dot(Vector(points[i]));
            if (projection > bestProjection) {
                bestProjection = projection;
                best = i;
            }
        }
        return points[best];
    }
    /// Where the query's support search starts.
    Point getFirstVertex() const { return count > 0 ? polygon[0] : corners[0]; }

    RBTriangle triangle;
    Point corners[3];
    Point polygon[kMaximumCorners];
    /// Corners of the clipped polygon; 0 when the whole triangle is used.
    unsigned int count = 0;
};

} // namespace kvr

#pragma once

#include "kvr_boundingbox.h"
#include "kvr_linesegment.h"

#include <cmath>
#include <utility>

namespace kvr {

/// A `BoundingBox` read as axis-aligned in the coordinates it is given in: its corners are
/// origin − extent and origin + extent. All bounds are closed: boxes and points that only touch
/// overlap or are contained.
class KVR_API AABB : public BoundingBox {
    KVR_ALLOCATION_OPERATORS("AABB")

public:
    AABB() = default;
    AABB(const Point& origin, const Vector& extent)
        : BoundingBox(origin, extent)
    {
    }
    /// Centred on (0, 0, 0).
    explicit AABB(const Vector& extent)
        : BoundingBox(extent)
    {
    }

    bool intersects(const AABB& b) const
    {
        const Vector offset = m_origin - b.m_origin;
        return std::fabs(offset.getX()) <= m_extent.getX() + b.m_extent.getX()
            && std::fabs(offset.getY()) <= m_extent.getY() + b.m_extent.getY()
            && std::fabs(offset.getZ()) <= m_extent.getZ() + b.m_extent.getZ();
    }
    bool contains(const AABB& b) const
    {
        for (int i = 0; i < 3; ++i) {
            if (b.upper(i) > upper(i) || lower(i) > b.lower(i))
                return false;
        }
        return true;
    }
    bool contains(const Point& p) const
    {
        for (int i = 0; i < 3; ++i) {
            if (p.get(i) < lower(i) || p.get(i) > upper(i))
                return false;
        }
        return true;
    }
    /// 0 inside or on the box.
    float getDistanceTo(const Point& p) const;

    /// A coarse filter for the ray start + t·direction, t ≥ 0: it never misses a ray that meets
    /// the box, but it also accepts some that pass beside it (it checks only the entry parameter
    /// of the farthest slab, not the hit point). A start in the box is a hit whatever the
    /// direction. Box-tree searches use it after an overlap test to skip subtrees cheaply.
    bool intersects(const Point& start, const Vector& direction) const;

    /// The exact test for the segment start + t·delta, 0 ≤ t ≤ 1: true when some point of it lies
    /// in the box. A zero delta tests the start alone. Box-tree searches use it where the coarse
    /// ray test lets too many boxes through.
    bool intersectsSegment(const Point& start, const Vector& delta) const
    {
        // Clip [0, 1] by the parameter range inside each slab.
        float enter = 0.0f, leave = 1.0f;
        for (int i = 0; i < 3; ++i) {
            const float s = start.get(i), d = delta.get(i);
            if (d == 0.0f) {
                if (s < lower(i) || s > upper(i))
                    return false;
                continue;
            }
            float t0 = (lower(i) - s) / d, t1 = (upper(i) - s) / d;
            if (t0 > t1)
                std::swap(t0, t1);
            enter = t0 > enter ? t0 : enter;
            leave = t1 < leave ? t1 : leave;
            if (enter > leave)
                return false;
        }
        return true;
    }

    /// Squared distance between the box and the whole line through the segment: the segment is
    /// not clamped. `t` receives the line parameter of the line's closest point (0 at the
    /// segment's start, 1 at its end, and possibly outside [0, 1]); x, y and z the box's closest
    /// point relative to the box centre.
    float getSquaredDistanceTo(const LineSegment& s, float* t, float* x, float* y, float* z) const
    {
        return getSquaredLineDistance(s.getOrigin() - m_origin, s.getExtent(), m_extent, t, x, y, z);
    }

    /// Squared distance between the line p + t·d and the box of half sizes e centred on
    /// (0, 0, 0); p is relative to the box centre, and so is the closest box point handed back
    /// through x, y and z. A zero d gives the point's distance with t = 0. Of equally near box
    /// points, the one on the upper face of the line's running axis is reported. Worked in double
    /// precision.
    static float getSquaredLineDistance(
        const Point& p, const Vector& d, const Point& e, float* t, float* x, float* y, float* z);

private:
    float lower(int i) const { return m_origin.get(i) - m_extent.get(i); }
    float upper(int i) const { return m_origin.get(i) + m_extent.get(i); }
};

} // namespace kvr

#pragma once

#include "kvr_memorymanager.h"
#include "kvr_tuple.h"

namespace kvr {

/// A box as its centre (`origin`) and its half sizes along its axes (`extent`). Element bounds are
/// one; `AABB` reads it as axis-aligned, `OBB` adds axes. A negative half size is reported as
/// "Negative extent not allowed" and kept as given; zero half sizes make flat boxes or points.
class KVR_API BoundingBox {
    KVR_ALLOCATION_OPERATORS("BoundingBox")

public:
    BoundingBox() = default;
    BoundingBox(const Point& origin, const Vector& extent)
        : m_origin(origin)
        , m_extent(extent)
    {
        checkExtent();
    }
    explicit BoundingBox(const Vector& extent)
        : m_extent(extent)
    {
        checkExtent();
    }

    void setOrigin(const Point& origin) { m_origin = origin; }
    void setOrigin(float x, float y, float z) { m_origin.set(x, y, z); }
    void setExtent(const Vector& extent)
    {
        m_extent = extent;
        checkExtent();
    }
    void setExtent(float x, float y, float z) { setExtent(Vector(x, y, z)); }

    const Point& getOrigin() const { return m_origin; }
    const Vector& getExtent() const { return m_extent; }

    /// Moves every face outward by `d` (inward for a negative `d`).
    void enlarge(float d) { setExtent(m_extent.getX() + d, m_extent.getY() + d, m_extent.getZ() + d); }
    /// Scales the half sizes about the centre. A negative factor is reported and still applied,
    /// leaving negative half sizes that are not reported again.
    void scale(float factor)
    {
        if (factor < 0)
            reportNegativeScale();
        m_extent = m_extent.scale(factor);
    }

protected:
    Point m_origin;
    Vector m_extent;

private:
    void checkExtent() const
    {
        if (m_extent.getX() < 0 || m_extent.getY() < 0 || m_extent.getZ() < 0)
            reportNegativeExtent();
    }
    KVR_COLD static void reportNegativeExtent();
    KVR_COLD static void reportNegativeScale();
};

} // namespace kvr

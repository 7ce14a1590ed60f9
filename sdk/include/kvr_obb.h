#pragma once

#include "kvr_aabb.h"
#include "kvr_boundingbox.h"
#include "kvr_frame.h"
#include "kvr_matrix.h"
#include "kvr_memorymanager.h"
#include "kvr_plane.h"

namespace kvr {

template <class T> class Array;

/// A box of any orientation: a centre (`origin`), half sizes (`extent`) along its own axes, and
/// a base whose COLUMNS are those axes in world coordinates. The local coordinates of a world
/// point p are baseᵀ·(p − origin). The base is taken to be a rotation and is never checked or
/// re-orthonormalised. All bounds are closed: boxes that touch intersect.
class KVR_API OBB : public BoundingBox {
    KVR_ALLOCATION_OPERATORS("OBB")

public:
    OBB() = default;
    OBB(const Matrix& base, const Point& origin, const Vector& extent)
        : BoundingBox(origin, extent)
        , m_base(base)
    {
    }

    void setBase(const Matrix& base) { m_base = base; }
    /// The frame's base becomes the axes and its origin the centre.
    void setBase(const Frame& frame)
    {
        m_base = frame.getBase();
        m_origin = frame.getOrigin();
    }
    const Matrix& getBase() const { return m_base; }

    /// Half sizes of the smallest axis-aligned box around this one: per world axis i, the sum
    /// over j of |base(i, j)·extent_j|.
    Vector getAABBExtent() const
    {
        const Vector x = m_base.getColumnVector(0).scale(m_extent.getX()).abs();
        const Vector y = m_base.getColumnVector(1).scale(m_extent.getY()).abs();
        const Vector z = m_base.getColumnVector(2).scale(m_extent.getZ()).abs();
        return x + y + z;
    }
    AABB getAABB() const { return AABB(m_origin, getAABBExtent()); }

    bool contains(const Point& p) const { return containsLocal(m_base.transformTransposed(m_origin.getVectorTo(p))); }
    /// Whether all eight corners of `b` lie in this box.
    bool contains(const OBB& b) const;

    /// The separating-axis test over the fifteen axes of the two boxes. The absolute rotation
    /// entries are enlarged by 1e-6, so nearly parallel edges never report a false separation;
    /// a comparison with a value that is not a number separates nothing.
    bool intersects(const OBB& b) const;
    /// The axis-aligned box as an oriented box with the identity base.
    bool intersects(const AABB& b) const { return intersects(OBB(Matrix(), b.getOrigin(), b.getExtent())); }

    /// The box along the principal axes of the points' scatter, or the box along the world axes
    /// when that one is smaller; the axes are unit and right-handed. No points, or a null array,
    /// are reported and give the default box.
    /// Whether the plane passes through the closed box: the centre's distance from it is at most
    /// the box's radius along its normal. The invalid plane is misuse, reported by its normal.
    bool intersects(const Plane& plane) const;

    static OBB findOBB(const Point* points, unsigned int pointCount);
    /// The same fit over the points that the entries point to; every entry must point to one.
    static OBB findOBB(const Array<Point*>& points);

private:
    bool containsLocal(const Vector& l) const
    {
        for (int i = 0; i < 3; ++i) {
            if (l.get(i) < -m_extent.get(i) || l.get(i) > m_extent.get(i))
                return false;
        }
        return true;
    }

    /// Eigenvectors, one per column, of a symmetric matrix whose upper triangle is read; the
    /// identity when it does not converge.
    static Matrix solveEigen3(Matrix m);
    template <class PointAt> static OBB fitPoints(unsigned int count, PointAt point);

    Matrix m_base;
};

} // namespace kvr

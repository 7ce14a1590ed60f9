#pragma once

#include "kvr_direction.h"
#include "kvr_matrix.h"

namespace kvr {

class AABB;
class DebugStream;
class LineSegment;
class OBB;
class Plane;
class Triangle;

/// The placement of a coordinate system in its parent: a base, whose columns are the frame's x, y
/// and z axes in parent coordinates, and an origin in parent coordinates.
///
/// Nothing keeps the base a rotation: constructors and setters store what they are given, and only
/// `orthonormalize` repairs it. Going from parent to local uses the transpose of the base, so it
/// undoes going to the parent only while the base is orthonormal.
class KVR_API Frame {
    KVR_ALLOCATION_OPERATORS("Frame")

public:
    Frame() = default;
    explicit Frame(const Point& origin)
        : m_origin(origin)
    {
    }
    explicit Frame(const Matrix& base)
        : m_base(base)
    {
    }
    Frame(const Matrix& base, const Point& origin)
        : m_base(base)
        , m_origin(origin)
    {
    }
    /// The axes become the columns of the base.
    Frame(const Vector& x, const Vector& y, const Vector& z, const Point& origin)
        : m_base(x, y, z)
        , m_origin(origin)
    {
    }

    void setBase(const Matrix& base) { m_base = base; }
    const Matrix& getBase() const { return m_base; }
    void setOrigin(const Point& origin) { m_origin = origin; }
    void setOrigin(float x, float y, float z) { m_origin.set(x, y, z); }
    const Point& getOrigin() const { return m_origin; }

    /// Axis i (0 to 2) in parent coordinates, declared of unit length: an axis that has drifted
    /// from unit length by 0.01 or more is reported and still returned as it is.
    /// Any other index is reported and gives the zero direction.
    Direction getAxis(unsigned int i) const
    {
        if (KVR_UNLIKELY(i > 2))
            return Direction(m_base.getColumnVector(-1), false); // reports the index; zero
        return Direction(m_base.getColumnVector(int(i)), true);
    }
    Direction getXAxis() const { return getAxis(0); }
    Direction getYAxis() const { return getAxis(1); }
    Direction getZAxis() const { return getAxis(2); }

    /// Exact comparison of origin and base.
    bool operator==(const Frame& f) const { return m_origin == f.m_origin && m_base == f.m_base; }
    bool operator!=(const Frame& f) const { return !(*this == f); }

    void translate(const Vector& v) { m_origin += v; }
    void translate(float x, float y, float z) { translate(Vector(x, y, z)); }
    /// Turns the axes by the rotation vector r, given in parent coordinates (|r| radians about
    /// r / |r|, applied after the present base); the origin stays.
    void rotate(const Vector& r) { m_base = m_base.rotate(r); }
    void rotate(float x, float y, float z) { rotate(Vector(x, y, z)); }
    /// Turns the whole frame by r about a pivot given in parent coordinates: the pivot keeps its
    /// place in the frame, the axes turn as with `rotate(r)`.
    void rotate(const Vector& r, const Point& pivot)
    {
        const Vector toPivot = m_origin.getVectorTo(pivot);
        const Vector toPivotLocal = transformToLocal(toPivot);
        translate(toPivot);
        rotate(r);
        translate(-transformToParent(toPivotLocal));
    }
    /// Rebuilds a right-handed orthonormal base that keeps the direction of the x axis and the plane
    /// of the x and y axes; the old z axis is not read. A base whose x axis is too short, or whose
    /// y axis is parallel to it, becomes the identity. The origin is left alone.
    void orthonormalize()
    {
        const Direction x(m_base.getColumnVector(0), false);
        if (x.isZero()) {
            m_base.setIdentity();
            return;
        }
        const Vector yColumn = m_base.getColumnVector(1);
        const Direction y(x.getPerpendicularProjection(yColumn), false);
        // A y axis parallel to x leaves only rounding behind, which must not become an axis.
        if (y.isZero() || y.getOriginalLength() <= kParallelResidue * yColumn.getLength()) {
            m_base.setIdentity();
            return;
        }
        const Direction z(x.cross(y), false);
        m_base = Matrix(x, y, z);
    }

    Point transformToParent(const Point& p) const { return m_base.transform(p) + Vector(m_origin); }
    Point transformToLocal(const Point& p) const { return m_base.transformTransposed(p - m_origin); }
    Vector transformToParent(const Vector& v) const { return m_base.transform(v); }
    Vector transformToLocal(const Vector& v) const { return m_base.transformTransposed(v); }
    /// The unit components turned, declared of unit length (an original length of 1); a zero
    /// direction stays zero. A base that is not orthonormal gets the mapped length reported.
    Direction transformToParent(const Direction& d) const
    {
        return d.isZero() ? Direction() : Direction(m_base.transform(Vector(d)), true);
    }
    Direction transformToLocal(const Direction& d) const
    {
        return d.isZero() ? Direction() : Direction(m_base.transformTransposed(Vector(d)), true);
    }
    /// f, given in this frame, expressed in this frame's parent: frames compose.
    Frame transformToParent(const Frame& f) const { return Frame(f.m_base * m_base, transformToParent(f.m_origin)); }
    /// f, given in this frame's parent, expressed in this frame.
    Frame transformToLocal(const Frame& f) const
    {
        return Frame(f.m_base * m_base.transpose(), transformToLocal(f.m_origin));
    }

    /// The geometric primitives carried the same way: positions as points, extents and edges as
    /// vectors, boxes into oriented boxes. Planes are defined with `Plane`, the others with the
    /// primitives.
    Plane transformToParent(const Plane& plane) const;
    Plane transformToLocal(const Plane& plane) const;
    LineSegment transformToParent(const LineSegment& segment) const;
    LineSegment transformToLocal(const LineSegment& segment) const;
    Triangle transformToParent(const Triangle& triangle) const;
    Triangle transformToLocal(const Triangle& triangle) const;
    OBB transformToParent(const AABB& box) const;
    OBB transformToLocal(const AABB& box) const;
    OBB transformToParent(const OBB& box) const;
    OBB transformToLocal(const OBB& box) const;

private:
    /// What is left of a y axis parallel to x after taking out its x part, relative to its length:
    /// a few roundings.
    static constexpr float kParallelResidue = 8 * kFloatEpsilon;

    Matrix m_base;
    Point m_origin;
};

/// Writes four lines: " {ox, oy, oz}", then the base row by row as "{{m00, m01, m02}",
/// " {m10, m11, m12}", " {m20, m21, m22}}".
KVR_API DebugStream& operator<<(DebugStream& s, const Frame& f);

} // namespace kvr

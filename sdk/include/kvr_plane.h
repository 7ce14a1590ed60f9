#pragma once

#include "kvr_direction.h"
#include "kvr_matrix.h"

namespace kvr {

class Frame;

/// The plane n.x + d = 0, stored as a, b, c (the normal n) and d. Constructors from coefficients or
/// points scale them so that n has unit length; then n.x + d is the signed distance of x, positive
/// on the side the normal points to.
///
/// Degenerate input (a zero normal, collinear points, too few points to fit) gives the invalid plane,
/// all four coefficients zero; test `isValid`. The default plane is z = 0 with its normal along +z.
class KVR_API Plane {
    KVR_ALLOCATION_OPERATORS("Plane")

public:
    Plane() = default;
    /// a, b, c and d in this order, then scaled to a unit normal.
    explicit Plane(const float* coefficients)
        : Plane(coefficients[0], coefficients[1], coefficients[2], coefficients[3])
    {
    }
    Plane(float a, float b, float c, float d)
        : m_a(a)
        , m_b(b)
        , m_c(c)
        , m_d(d)
    {
        normalize();
    }
    /// Through p, with the normal scaled to unit length.
    Plane(const Point& p, const Vector& normal)
    {
        setCoefficients(normal, -normal.dot(p));
        normalize();
    }
    /// Through p with the direction's unit components as normal; the zero direction gives the invalid plane.
    Plane(const Point& p, const Direction& normal)
    {
        if (normal.isZero())
            setInvalid();
        else
            setCoefficients(normal, -normal.dot(p));
    }
    /// Through three points, the normal facing the side from which they run counter-clockwise.
    Plane(const Point& p0, const Point& p1, const Point& p2)
        : Plane(p0, p0.getVectorTo(p1).cross(p0.getVectorTo(p2)))
    {
    }
    /// The least-squares plane through `count` points: through their centroid, its normal the
    /// direction in which they spread least. Fewer than 3 points, or points that all coincide, give
    /// the invalid plane; points on one line give some plane through that line.
    Plane(const Point* points, int count);

    float getA() const { return m_a; }
    float getB() const { return m_b; }
    float getC() const { return m_c; }
    float getD() const { return m_d; }

    /// The normal, declared of unit length: on an invalid or unnormalized plane this is reported.
    Direction getNormal() const { return Direction(m_a, m_b, m_c, true); }
    /// The point of the plane nearest to the origin.
    Point getPoint() const { return Point(-m_d * m_a, -m_d * m_b, -m_d * m_c); }
    /// n.p + d: the signed distance from the plane.
    float getNormalProjection(const Point& p) const { return getNormalProjection(p.getX(), p.getY(), p.getZ()); }
    float getNormalProjection(float x, float y, float z) const { return m_a * x + m_b * y + m_c * z + m_d; }
    float getDistanceTo(const Point& p) const { return std::fabs(getNormalProjection(p)); }
    float getDistanceTo(float x, float y, float z) const { return std::fabs(getNormalProjection(x, y, z)); }

    /// Whether p0 and p1 lie strictly on opposite sides; a point on the plane does not count.
    bool intersectsLine(const Point& p0, const Point& p1) const
    {
        return getNormalProjection(p0) * getNormalProjection(p1) < 0.0f;
    }
    /// Where the line through p0 and p1 crosses the plane: p0 + t (p1 - p0), t not limited to [0, 1].
    /// False, with t untouched, for a line parallel to the plane within the float epsilon; t may be null.
    bool getLineIntersection(const Point& p0, Point p1, float* t) const
    {
        const float rate = p0.getVectorTo(p1).dot(Vector(getNormal()));
        if (std::fabs(rate) < kFloatEpsilon)
            return false;
        if (t)
            *t = -getNormalProjection(p0) / rate;
        return true;
    }

    /// Exactly equal normals: a plane and its negation are not parallel by this test.
    bool isParallellTo(const Plane& o) const { return m_a == o.m_a && m_b == o.m_b && m_c == o.m_c; }
    /// Each normal component closer than epsilon (strictly: an epsilon of 0 never passes).
    bool isEpsilonParallellTo(const Plane& o, float epsilon) const
    {
        return isClose(m_a, o.m_a, epsilon) && isClose(m_b, o.m_b, epsilon) && isClose(m_c, o.m_c, epsilon);
    }
    /// Each of the four coefficients closer than epsilon.
    bool epsilonEquals(const Plane& o, float epsilon) const
    {
        return isEpsilonParallellTo(o, epsilon) && isClose(m_d, o.m_d, epsilon);
    }
    bool isValid() const { return m_a != 0.0f || m_b != 0.0f || m_c != 0.0f || m_d != 0.0f; }
    bool operator==(const Plane& o) const { return isParallellTo(o) && m_d == o.m_d; }
    bool operator!=(const Plane& o) const { return !(*this == o); }
    /// The same plane with the normal turned round.
    Plane operator-() const { return Plane(-m_a, -m_b, -m_c, -m_d); }

    void setInvalid() { m_a = m_b = m_c = m_d = 0.0f; }

protected:
    /// Scales to a unit normal; a zero normal makes the plane invalid.
    void normalize()
    {
        const float normalSquared = m_a * m_a + m_b * m_b + m_c * m_c;
        if (!(normalSquared > 0.0f)) {
            setInvalid();
            return;
        }
        const float f = 1.0f / kvr::sqrt(normalSquared);
        m_a *= f;
        m_b *= f;
        m_c *= f;
        m_d *= f;
    }
    /// The eigenvalues and eigenvectors of the symmetric matrix m (only its upper triangle is read):
    /// the eigenvalues in decreasing order as x, y and z of `eigenvalues`, and the matrix whose column
    /// j is the unit eigenvector of eigenvalue j. A matrix that does not converge gives the identity
    /// and leaves `eigenvalues` alone.
    static Matrix solveEigen3(Matrix m, Point& eigenvalues);

private:
    friend class Frame;

    static bool isClose(float u, float v, float epsilon) { return std::fabs(u - v) - epsilon < 0.0f; }
    void setCoefficients(const Vector& normal, float d)
    {
        m_a = normal.getX();
        m_b = normal.getY();
        m_c = normal.getZ();
        m_d = d;
    }

    float m_a = 0.0f;
    float m_b = 0.0f;
    float m_c = 1.0f;
    float m_d = 0.0f;
};

} // namespace kvr

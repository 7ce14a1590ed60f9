#pragma once

#include "kvr_matrix.h"

namespace kvr {

/// A rotation as a quaternion (w, x, y, z), w the scalar part: the turn by the angle t about the unit
/// axis u is (cos(t/2), u sin(t/2)), right-handed as everywhere, and q and -q are the same turn.
/// For applications that store or blend orientations this way; the engine keeps matrices.
class KVR_API Quaternion {
    KVR_ALLOCATION_OPERATORS("Quaternion")

public:
    /// All four components zero, which is not a rotation (the identity is (1, 0, 0, 0)).
    Quaternion() = default;
    Quaternion(float w, float x, float y, float z)
        : m_w(w)
        , m_x(x)
        , m_y(y)
        , m_z(z)
    {
    }
    /// The pure quaternion (0, v).
    explicit Quaternion(const Vector& v)
        : Quaternion(0.0f, v.getX(), v.getY(), v.getZ())
    {
    }
    /// The rotation of a rotation matrix, of unit length for one; w >= 0 unless the matrix turns by
    /// more than two thirds of a half turn. The result is not normalized again.
    explicit Quaternion(const Matrix& m) { m.getUnitQuaternion(m_w, m_x, m_y, m_z); }

    float getW() const { return m_w; }
    float getX() const { return m_x; }
    float getY() const { return m_y; }
    float getZ() const { return m_z; }

    /// Exact comparison of the four components (q and -q differ here though they turn alike).
    bool operator==(const Quaternion& b) const { return m_w == b.m_w && m_x == b.m_x && m_y == b.m_y && m_z == b.m_z; }
    bool operator!=(const Quaternion& b) const { return !(*this == b); }

    /// Becomes the turn by |r| radians about r / |r|; a zero r gives the identity.
    void setFromRotationVector(const Vector& r)
    {
        const float halfAngle = 0.5f * r.getLength();
        const Vector axisPart = r.normalize().scale(kvr::sin(halfAngle));
        *this = Quaternion(kvr::cos(halfAngle), axisPart.getX(), axisPart.getY(), axisPart.getZ());
    }

    Quaternion operator+(const Quaternion& b) const
    {
        return Quaternion(m_w + b.m_w, m_x + b.m_x, m_y + b.m_y, m_z + b.m_z);
    }
    Quaternion operator-(const Quaternion& b) const
    {
        return Quaternion(m_w - b.m_w, m_x - b.m_x, m_y - b.m_y, m_z - b.m_z);
    }
    /// The Hamilton product a b: the turn b followed by a (the usual order, unlike `Matrix`).
    Quaternion operator*(const Quaternion& b) const
    {
        return Quaternion(m_w * b.m_w - m_x * b.m_x - m_y * b.m_y - m_z * b.m_z,
            m_w * b.m_x + m_x * b.m_w + m_y * b.m_z - m_z * b.m_y, //
            m_w * b.m_y - m_x * b.m_z + m_y * b.m_w + m_z * b.m_x, //
            m_w * b.m_z + m_x * b.m_y - m_y * b.m_x + m_z * b.m_w);
    }
    /// a becomes a b; b may be this quaternion itself.
    Quaternion operator*=(const Quaternion& b)
    {
        *this = *this * b;
        return *this;
    }

    Quaternion getConjugate() const { return Quaternion(m_w, -m_x, -m_y, -m_z); }
    Quaternion negate() const { return Quaternion(-m_w, -m_x, -m_y, -m_z); }
    /// Unit length; the zero quaternion comes back unchanged.
    Quaternion normalize() const
    {
        const float normSquared = m_w * m_w + m_x * m_x + m_y * m_y + m_z * m_z;
        if (!(normSquared > 0.0f))
            return *this;
        const float norm = kvr::sqrt(normSquared);
        return Quaternion(m_w / norm, m_x / norm, m_y / norm, m_z / norm);
    }

    /// Axis times angle, the angle 2 atan2(|(x, y, z)|, w) in [0, 2 pi]: a negative w gives a turn of
    /// more than a half turn about the quaternion's own axis, except that a turn within 0.002 rad of a
    /// whole turn comes back as the small turn the other way. Exact for the smallest turns, and for
    /// quaternions a little off unit length.
    Vector getRotationVector() const
    {
        const Vector axisPart(m_x, m_y, m_z);
        if (m_w < 0.0f && axisPart.getLength() < kNearlyWhole)
            return Matrix::rotationVectorOf(-m_w, -axisPart);
        return Matrix::rotationVectorOf(m_w, axisPart);
    }

    /// The vector part of a (0, v) a*: v turned, for a unit quaternion (scaled by the squared norm
    /// otherwise). Written out as (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v), u the vector part.
    Vector transform(const Vector& v) const
    {
        const Vector u(m_x, m_y, m_z);
        return v * (m_w * m_w - u.dot(u)) + u * (2.0f * u.dot(v)) + u.cross(v) * (2.0f * m_w);
    }
    Point transform(const Point& p) const { return transform(Vector(p)); }
    /// The rotation matrix, taken as the quaternion stands (it is not normalized first).
    Matrix getMatrix() const { return Matrix::createRotation(m_w, m_x, m_y, m_z); }

    /// Spherical interpolation from this quaternion (t = 0) to b (t = 1) along the shorter arc, so the
    /// end is -b when b lies in the other half-space. t is not limited to [0, 1] and the result is not
    /// normalized. Two quaternions too close to have an arc between them blend linearly.
    Quaternion slerp(const Quaternion& b, float t) const
    {
        const Quaternion sum = *this + b, difference = *this - b;
        const Quaternion end = difference.normSquared() > sum.normSquared() ? b.negate() : b;
        const float cosOmega = m_x * end.m_x + m_y * end.m_y + m_z * end.m_z + m_w * end.m_w;
        const float omega = kvr::acos(cosOmega);
        const float sinOmega = kvr::sin(omega);
        if (!(sinOmega > kFloatEpsilon))
            return scale(1.0f - t) + end.scale(t);
        const float k = 1.0f / sinOmega;
        return scale(kvr::sin((1.0f - t) * omega) * k) + end.scale(kvr::sin(t * omega) * k);
    }

private:
    /// Below this |(x, y, z)| (half the angle), a quaternion with w < 0 is nearly a whole turn.
    static constexpr float kNearlyWhole = 0.001f;

    float normSquared() const { return m_w * m_w + m_x * m_x + m_y * m_y + m_z * m_z; }
    Quaternion scale(float s) const { return Quaternion(m_w * s, m_x * s, m_y * s, m_z * s); }

    float m_w = 0.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_z = 0.0f;
};

} // namespace kvr

#pragma once

#include "kvr_tuple.h"

namespace kvr {

/// A unit vector that remembers the length of the vector it was made from (`getOriginalLength`):
/// code that needs both the way a difference points and how long it is builds one direction.
///
/// A vector shorter than the float epsilon has no direction and gives the zero direction. Its
/// components are (1, 0, 0), so in arithmetic it acts as the x axis; only `isZero` and an original
/// length of 0 tell it apart. Test `isZero` rather than comparing lengths with a tolerance of your own.
///
/// The components cannot be changed through a vector interface; a direction converts to a `Vector`.
class KVR_API Direction {
    KVR_ALLOCATION_OPERATORS("Direction")

public:
    /// The zero direction.
    Direction() { setZero(); }
    /// With `normalized` false the components are scaled to unit length and the length kept. With
    /// true they are taken as they stand, with an original length of 1; the caller vouches for unit
    /// length, and a length off by 0.01 or more is reported (the components still stay as given).
    Direction(float x, float y, float z, bool normalized) { set(x, y, z, normalized); }
    Direction(const float* v, bool normalized) { set(v[0], v[1], v[2], normalized); }
    /// From the components of a vector, a point or another direction.
    Direction(const Tuple& t, bool normalized) { set(t, normalized); }

    void set(float x, float y, float z, bool normalized)
    {
        m_unit.set(x, y, z);
        if (normalized) {
            if (KVR_UNLIKELY(!isUnitLength(m_unit.getMagnitudeSquared())))
                reportNotNormalized();
            m_unit.m_w = 1.0f;
        } else {
            normalize();
        }
    }
    void set(const Tuple& t, bool normalized) { set(t.getX(), t.getY(), t.getZ(), normalized); }
    void setZero()
    {
        m_unit.set(1.0f, 0.0f, 0.0f);
        m_unit.m_w = 0.0f;
    }

    float getX() const { return m_unit.getX(); }
    float getY() const { return m_unit.getY(); }
    float getZ() const { return m_unit.getZ(); }
    /// Component 0, 1 or 2; any other index is reported and reads 0.
    float get(unsigned int i) const
    {
        if (KVR_UNLIKELY(i > 2)) {
            Tuple::reportInvalidComponent(i);
            return 0.0f;
        }
        return m_unit.get(static_cast<int>(i));
    }
    /// The length of the vector this direction was made from: 1 when the components were declared
    /// of unit length, 0 for the zero direction.
    float getOriginalLength() const { return m_unit.m_w; }
    bool isZero() const { return m_unit.m_w == 0.0f; }

    /// The unit components as a vector.
    operator Vector() const { return m_unit; }

    /// The unit components scaled; the original length plays no part.
    Vector scale(float s) const { return m_unit.scale(s); }
    Vector operator*(float s) const { return m_unit.scale(s); }
    friend Vector operator*(float s, const Direction& d) { return d.m_unit.scale(s); }
    float dot(const Vector& v) const { return m_unit.dot(v); }
    float dot(float x, float y, float z) const { return m_unit.dot(x, y, z); }
    /// The right-handed cross product this x v.
    Vector cross(const Vector& v) const { return m_unit.cross(v); }
    Vector cross(float x, float y, float z) const { return m_unit.cross(x, y, z); }
    Vector operator%(const Vector& v) const { return m_unit.cross(v); }
    Vector abs() const { return m_unit.abs(); }
    Vector multiplyComponentWise(const Tuple& t) const { return m_unit.multiplyComponentWise(t); }
    Vector operator+(const Vector& v) const { return m_unit + v; }
    Vector operator-(const Vector& v) const { return m_unit - v; }
    /// The opposite direction, with an original length of 1 (even for the zero direction).
    Direction operator-() const
    {
        Direction opposite;
        opposite.m_unit.set(-getX(), -getY(), -getZ());
        opposite.m_unit.m_w = 1.0f;
        return opposite;
    }

    /// The part of v along this direction.
    Vector getProjection(const Vector& v) const { return m_unit.scale(dot(v)); }
    /// The part of v at right angles to this direction.
    Vector getPerpendicularProjection(const Vector& v) const { return v - m_unit.scale(dot(v)); }
    /// A direction at right angles to this one, never zero: the cross product with the x axis, or
    /// with -z when this direction is within about 37 degrees of the x axis. +x gives +y, +y gives
    /// -z, +z gives +y; the zero direction gives the x axis (not zero). The original length is that
    /// of the cross product.
    Direction getPerpendicular() const
    {
        if (isZero())
            return Direction(1.0f, 0.0f, 0.0f, true);
        const float alongX = getX();
        const Vector helper
            = (alongX < -kNearAxis || alongX > kNearAxis) ? Vector(0.0f, 0.0f, -1.0f) : Vector(1.0f, 0.0f, 0.0f);
        return Direction(m_unit.cross(helper), false);
    }
    /// The angle to v in [0, pi] radians; 0 when v or this direction is zero.
    float getAngleTo(const Vector& v) const
    {
        const float length = v.getLength();
        if (isZero() || length == 0.0f)
            return 0.0f;
        return kvr::acos(dot(v) / length);
    }
    /// The angle between the components as they stand, in [0, pi] radians; zero directions are not
    /// singled out.
    float getAngleTo(const Direction& e) const { return kvr::acos(dot(e.m_unit)); }
    /// This direction turned by the rotation vector r (|r| radians about r / |r|, right-handed), with
    /// an original length of 1; the zero direction stays zero.
    Direction rotate(const Vector& r) const;

protected:
    /// Scales the components to unit length and keeps the length; too short a vector gives zero.
    void normalize()
    {
        const float lengthSquared = m_unit.getMagnitudeSquared();
        // Also the comparison that lets a squared length that is not a number through to the division.
        if (lengthSquared < kFloatEpsilon * kFloatEpsilon) {
            setZero();
            return;
        }
        const float length = kvr::sqrt(lengthSquared);
        m_unit = m_unit.scale(1.0f / length);
        m_unit.m_w = length;
    }

private:
    /// A direction whose x component is beyond this is too close to the x axis to cross with it.
    static constexpr float kNearAxis = 0.8f;

    /// Whether the length, whose square is given, lies within 0.01 of 1: the bounds are the exact
    /// float squares for which the square root passes that test, so no root is taken to check.
    static bool isUnitLength(float lengthSquared)
    {
        constexpr float kLowest = 0x1.f5cfaap-1f; // 0.98009998
        constexpr float kHighest = 0x1.052546p+0f; // 1.0201
        return lengthSquared >= kLowest && lengthSquared <= kHighest;
    }
    KVR_COLD static void reportNotNormalized();

    /// The unit components; the fourth word holds the original length.
    Vector m_unit;
};

static_assert(sizeof(Direction) == 16, "a direction is a tuple");

} // namespace kvr

#pragma once

#include "kvr_mathutil.h"
#include "kvr_memorymanager.h"

namespace kvr {

class DebugStream;
class Direction;

/// Three single-precision components and a fourth word, 16 bytes in all, so that arrays of tuples
/// keep every element on a 16-byte boundary when the array starts on one. Only `Direction` gives
/// the fourth word a meaning (the length it was made from); the component constructors zero it and
/// every copy carries it along. A tuple is never made by itself: arithmetic is reached through
/// `Vector` and `Point`, which decide what each result is.
class KVR_API Tuple {
    KVR_ALLOCATION_OPERATORS("Tuple")

public:
    void set(float x, float y, float z)
    {
        m_x = x;
        m_y = y;
        m_z = z;
    }
    void setX(float x) { m_x = x; }
    void setY(float y) { m_y = y; }
    void setZ(float z) { m_z = z; }
    float getX() const { return m_x; }
    float getY() const { return m_y; }
    float getZ() const { return m_z; }

    /// Component 0, 1 or 2; any other index is reported and reads 0.
    float get(int i) const
    {
        if (KVR_UNLIKELY(i < 0 || i > 2)) {
            reportInvalidComponent(i);
            return 0.0f;
        }
        return i == 0 ? m_x : (i == 1 ? m_y : m_z);
    }
    /// Component 0, 1 or 2; any other index is reported and stores nothing.
    void set(int i, float value)
    {
        if (KVR_UNLIKELY(i < 0 || i > 2)) {
            reportInvalidComponent(i);
            return;
        }
        (i == 0 ? m_x : (i == 1 ? m_y : m_z)) = value;
    }

    float getMagnitudeSquared() const { return m_x * m_x + m_y * m_y + m_z * m_z; }
    float getMagnitude() const { return kvr::sqrt(getMagnitudeSquared()); }

    /// Exact comparison of the three components (so 0 equals -0); the fourth word is ignored.
    bool operator==(const Tuple& t) const { return m_x == t.m_x && m_y == t.m_y && m_z == t.m_z; }
    bool operator!=(const Tuple& t) const { return !(*this == t); }
    /// Copies the three components and the fourth word.
    Tuple& operator=(const Tuple&) = default;

protected:
    Tuple() = default;
    Tuple(const Tuple&) = default;
    Tuple(float x, float y, float z)
        : m_x(x)
        , m_y(y)
        , m_z(z)
    {
    }
    explicit Tuple(const float* v)
        : m_x(v[0])
        , m_y(v[1])
        , m_z(v[2])
    {
    }

    Tuple scale(float s) const { return Tuple(m_x * s, m_y * s, m_z * s); }
    Tuple multiplyComponentWise(const Tuple& t) const { return Tuple(m_x * t.m_x, m_y * t.m_y, m_z * t.m_z); }
    /// The component-wise reciprocal. A zero component is reported and becomes an infinity.
    Tuple invert() const
    {
        if (KVR_UNLIKELY(m_x == 0.0f || m_y == 0.0f || m_z == 0.0f))
            reportNonInvertible();
        return Tuple(1.0f / m_x, 1.0f / m_y, 1.0f / m_z);
    }
    Tuple abs() const { return Tuple(std::fabs(m_x), std::fabs(m_y), std::fabs(m_z)); }
    float dot(const Tuple& t) const { return m_x * t.m_x + m_y * t.m_y + m_z * t.m_z; }
    Tuple cross(const Tuple& t) const
    {
        return Tuple(m_y * t.m_z - m_z * t.m_y, m_z * t.m_x - m_x * t.m_z, m_x * t.m_y - m_y * t.m_x);
    }
    /// Unit length; a tuple of length exactly 0 gives (1, 0, 0).
    Tuple normalize() const
    {
        const float length = getMagnitude();
        if (length == 0.0f)
            return Tuple(1.0f, 0.0f, 0.0f);
        return scale(1.0f / length);
    }
    Tuple operator-() const { return Tuple(-m_x, -m_y, -m_z); }
    Tuple operator+(const Tuple& t) const { return Tuple(m_x + t.m_x, m_y + t.m_y, m_z + t.m_z); }
    Tuple operator-(const Tuple& t) const { return Tuple(m_x - t.m_x, m_y - t.m_y, m_z - t.m_z); }
    Tuple& operator+=(const Tuple& t)
    {
        m_x += t.m_x;
        m_y += t.m_y;
        m_z += t.m_z;
        return *this;
    }
    Tuple& operator-=(const Tuple& t)
    {
        m_x -= t.m_x;
        m_y -= t.m_y;
        m_z -= t.m_z;
        return *this;
    }

    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_z = 0.0f;

private:
    friend class Direction;

    KVR_COLD static void reportInvalidComponent(int i);
    KVR_COLD static void reportInvalidComponent(unsigned int i);
    KVR_COLD static void reportNonInvertible();

    /// The length a `Direction` was made from; unused by the other tuples.
    float m_w = 0.0f;
};

/// A free vector: a difference of points, a velocity, a force, a normal, a rotation vector
/// (axis times angle in radians).
class KVR_API Vector : public Tuple {
    KVR_ALLOCATION_OPERATORS("Vector")

public:
    Vector() = default;
    Vector(float x, float y, float z)
        : Tuple(x, y, z)
    {
    }
    explicit Vector(const float* v)
        : Tuple(v)
    {
    }
    /// Takes the components of any tuple: a point becomes its position vector.
    Vector(const Tuple& t)
        : Tuple(t)
    {
    }

    Vector scale(float s) const { return Tuple::scale(s); }
    float dot(const Vector& b) const { return Tuple::dot(b); }
    float dot(float x, float y, float z) const { return m_x * x + m_y * y + m_z * z; }
    /// The right-handed cross product this x b.
    Vector cross(const Vector& b) const { return Tuple::cross(b); }
    Vector cross(float x, float y, float z) const { return cross(Vector(x, y, z)); }
    /// A copy of unit length; the zero vector gives (1, 0, 0). The vector itself is unchanged.
    Vector normalize() const { return Tuple::normalize(); }
    float getLength() const { return getMagnitude(); }
    float getLengthSquared() const { return getMagnitudeSquared(); }
    Vector abs() const { return Tuple::abs(); }
    Vector multiplyComponentWise(const Tuple& t) const { return Tuple::multiplyComponentWise(t); }
    /// The component-wise reciprocal; a zero component is reported and becomes an infinity.
    Vector invert() const { return Tuple::invert(); }

    /// The part of b along this vector; (0, 0, 0) for the zero vector.
    Vector getProjection(const Vector& b) const
    {
        const float lengthSquared = dot(*this);
        if (!(lengthSquared > 0.0f))
            return Vector();
        return scale(dot(b) / lengthSquared);
    }
    /// The part of b at right angles to this vector; b itself for the zero vector.
    Vector getPerpendicularProjection(const Vector& b) const
    {
        const float lengthSquared = dot(*this);
        if (!(lengthSquared > 0.0f))
            return b;
        return b - scale(dot(b) / lengthSquared);
    }
    /// The angle between the two vectors in [0, pi] radians; 0 when either is the zero vector.
    float getAngleTo(const Vector& b) const
    {
        const float length = getLength();
        if (length == 0.0f)
            return 0.0f;
        const float lengths = b.getLength() * length;
        if (lengths == 0.0f)
            return 0.0f;
        return kvr::acos(dot(b) / lengths);
    }
    /// This vector turned by the rotation vector r: |r| radians about r / |r|, right-handed.
    Vector rotate(const Vector& r) const;

    Vector operator-() const { return Tuple::operator-(); }
    Vector operator+(const Vector& b) const { return Tuple::operator+(b); }
    Vector operator-(const Vector& b) const { return Tuple::operator-(b); }
    const Vector& operator+=(const Vector& b)
    {
        Tuple::operator+=(b);
        return *this;
    }
    const Vector& operator-=(const Vector& b)
    {
        Tuple::operator-=(b);
        return *this;
    }

    /// Operator forms for formulas: `a + b * t`, `a % b` for the cross product (it binds like `*`).
    Vector operator*(float s) const { return scale(s); }
    /// Multiplies by 1 / s: one division for the three components.
    Vector operator/(float s) const { return scale(1.0f / s); }
    Vector operator%(const Vector& b) const { return cross(b); }
    const Vector& operator*=(float s)
    {
        *this = scale(s);
        return *this;
    }
    friend Vector operator*(float s, const Vector& v) { return v.scale(s); }
};

/// A position. A point minus a point is a vector and a point plus a vector is a point; points have
/// no sum, length or products.
class KVR_API Point : public Tuple {
    KVR_ALLOCATION_OPERATORS("Point")

public:
    Point() = default;
    Point(float x, float y, float z)
        : Tuple(x, y, z)
    {
    }
    explicit Point(const float* v)
        : Tuple(v)
    {
    }
    /// Takes the components of any tuple: a vector becomes the point it leads to from the origin.
    Point(const Tuple& t)
        : Tuple(t)
    {
    }

    Point scale(float s) const { return Tuple::scale(s); }
    /// q - p: the vector from this point to q.
    Vector getVectorTo(const Point& q) const { return q - *this; }
    Vector getVectorTo(float x, float y, float z) const { return getVectorTo(Point(x, y, z)); }
    float getDistanceTo(const Point& q) const { return getVectorTo(q).getLength(); }
    float getDistanceTo(float x, float y, float z) const { return getDistanceTo(Point(x, y, z)); }
    float getSquaredDistanceTo(const Point& q) const { return getVectorTo(q).getLengthSquared(); }
    float getSquaredDistanceTo(float x, float y, float z) const { return getSquaredDistanceTo(Point(x, y, z)); }
    Point getMidpointTo(const Point& q) const { return *this + getVectorTo(q) * 0.5f; }
    Point multiplyComponentWise(const Tuple& t) const { return Tuple::multiplyComponentWise(t); }
    /// The component-wise reciprocal; a zero component is reported and becomes an infinity.
    Point invert() const { return Tuple::invert(); }

    Point operator+(const Vector& v) const { return Tuple::operator+(v); }
    Point operator-(const Vector& v) const { return Tuple::operator-(v); }
    Vector operator-(const Point& q) const { return Tuple::operator-(q); }
    /// Points have no sum: without this, the second would turn into a vector silently.
    Point operator+(const Point&) const = delete;
    const Point& operator+=(const Vector& v)
    {
        Tuple::operator+=(v);
        return *this;
    }
    const Point& operator-=(const Vector& v)
    {
        Tuple::operator-=(v);
        return *this;
    }
};

static_assert(sizeof(Tuple) == 16 && sizeof(Vector) == 16 && sizeof(Point) == 16, "a tuple is four floats");

/// Inserts "{x, y, z}", each through the stream's float format, with no line feed.
KVR_API DebugStream& operator<<(DebugStream& s, const Tuple& t);

} // namespace kvr

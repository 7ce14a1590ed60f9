#pragma once

#include "kvr_tuple.h"

#include <cmath>

namespace kvr {

class Quaternion;

/// A 3 by 3 single-precision matrix, stored by rows and applied to column vectors: `transform(v)`
/// is M v, so the columns of a rotation are the images of the x, y and z axes (a frame's axes in
/// its parent).
///
/// Products compose in the order of application: `A * B` applies A first and then B, which is
/// B A in the usual notation. A formula written as B A M therefore reads `M * A * B` here.
class KVR_API Matrix {
    KVR_ALLOCATION_OPERATORS("Matrix")

public:
    /// The identity; with false the elements are left unset, for a matrix about to be filled.
    explicit Matrix(bool identity = true)
    {
        if (identity)
            setIdentity();
    }
    /// M(r, c) = m[r][c].
    explicit Matrix(const float m[3][3])
        : Matrix(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2])
    {
    }
    /// The nine elements row by row.
    Matrix(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : m_e {m00, m01, m02, m10, m11, m12, m20, m21, m22}
    {
    }
    /// The three vectors become the columns: a rotation from the axes it sends x, y and z to.
    Matrix(const Vector& c0, const Vector& c1, const Vector& c2)
        : Matrix(c0.getX(), c1.getX(), c2.getX(), c0.getY(), c1.getY(), c2.getY(), c0.getZ(), c1.getZ(), c2.getZ())
    {
    }

    static Matrix identity() { return Matrix(); }
    void setIdentity() { *this = Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1); }

    /// The element in row r and column c, both 0 to 2; other indices are reported and read 0.
    float get(int r, int c) const
    {
        if (KVR_UNLIKELY(!isIndex(r) || !isIndex(c))) {
            reportInvalidIndex(r, c);
            return 0.0f;
        }
        return m_e[3 * r + c];
    }
    /// Other indices than 0 to 2 are reported and store nothing.
    void set(int r, int c, float value)
    {
        if (KVR_UNLIKELY(!isIndex(r) || !isIndex(c))) {
            reportInvalidIndex(r, c);
            return;
        }
        m_e[3 * r + c] = value;
    }
    /// The nine elements row by row.
    const float* getData() const { return m_e; }

    /// Column i, 0 to 2; another index is reported and gives (0, 0, 0).
    Vector getColumnVector(int i) const
    {
        if (KVR_UNLIKELY(!isIndex(i))) {
            reportInvalidIndex(0, i);
            return Vector();
        }
        return Vector(m_e[i], m_e[3 + i], m_e[6 + i]);
    }
    /// Column i, 0 to 2; another index is reported and stores nothing.
    void setColumnVector(int i, const Vector& v)
    {
        if (KVR_UNLIKELY(!isIndex(i))) {
            reportInvalidIndex(0, i);
            return;
        }
        m_e[i] = v.getX();
        m_e[3 + i] = v.getY();
        m_e[6 + i] = v.getZ();
    }

    /// Exact comparison of the nine elements.
    bool operator==(const Matrix& b) const
    {
        for (int i = 0; i < 9; ++i)
            if (m_e[i] != b.m_e[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix& b) const { return !(*this == b); }

    Matrix operator+(const Matrix& b) const
    {
        Matrix sum(false);
        for (int i = 0; i < 9; ++i)
            sum.m_e[i] = m_e[i] + b.m_e[i];
        return sum;
    }
    Matrix operator-(const Matrix& b) const { return *this + -b; }
    Matrix operator-() const { return scale(-1.0f); }
    Matrix scale(float s) const
    {
        Matrix scaled(false);
        for (int i = 0; i < 9; ++i)
            scaled.m_e[i] = m_e[i] * s;
        return scaled;
    }
    void operator+=(const Matrix& b) { *this = *this + b; }
    void operator-=(const Matrix& b) { *this = *this - b; }

    Matrix transpose() const
    {
        return Matrix(e(0, 0), e(1, 0), e(2, 0), e(0, 1), e(1, 1), e(2, 1), e(0, 2), e(1, 2), e(2, 2));
    }

    float getDeterminant() const
    {
        return e(0, 0) * e(1, 1) * e(2, 2) + e(0, 1) * e(1, 2) * e(2, 0) + e(0, 2) * e(1, 0) * e(2, 1)
            - e(0, 2) * e(1, 1) * e(2, 0) - e(0, 1) * e(1, 0) * e(2, 2) - e(0, 0) * e(1, 2) * e(2, 1);
    }
    /// The inverse, by the adjugate; a singular matrix (determinant exactly 0) gives the identity.
    Matrix invert() const
    {
        const float determinant = getDeterminant();
        if (determinant == 0.0f)
            return Matrix();
        const float f = 1.0f / determinant;
        return Matrix((e(1, 1) * e(2, 2) - e(2, 1) * e(1, 2)) * f, -(e(0, 1) * e(2, 2) - e(2, 1) * e(0, 2)) * f,
            (e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2)) * f, -(e(1, 0) * e(2, 2) - e(2, 0) * e(1, 2)) * f,
            (e(0, 0) * e(2, 2) - e(2, 0) * e(0, 2)) * f, -(e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2)) * f,
            (e(1, 0) * e(2, 1) - e(2, 0) * e(1, 1)) * f, -(e(0, 0) * e(2, 1) - e(2, 0) * e(0, 1)) * f,
            (e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1)) * f);
    }

    /// This matrix first, then b: the product b M in the usual notation.
    Matrix operator*(const Matrix& b) const
    {
        Matrix product(false);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                product.m_e[3 * r + c] = b.e(r, 0) * e(0, c) + b.e(r, 1) * e(1, c) + b.e(r, 2) * e(2, c);
        return product;
    }

    /// M v.
    Vector transform(const Vector& v) const
    {
        return Vector(e(0, 0) * v.getX() + e(0, 1) * v.getY() + e(0, 2) * v.getZ(),
            e(1, 0) * v.getX() + e(1, 1) * v.getY() + e(1, 2) * v.getZ(),
            e(2, 0) * v.getX() + e(2, 1) * v.getY() + e(2, 2) * v.getZ());
    }
    /// M p, as for a vector: a matrix does not translate.
    Point transform(const Point& p) const { return transform(Vector(p)); }
    /// The transpose applied: for a rotation, the inverse mapping.
    Vector transformTransposed(const Vector& v) const
    {
        return Vector(e(0, 0) * v.getX() + e(1, 0) * v.getY() + e(2, 0) * v.getZ(),
            e(0, 1) * v.getX() + e(1, 1) * v.getY() + e(2, 1) * v.getZ(),
            e(0, 2) * v.getX() + e(1, 2) * v.getY() + e(2, 2) * v.getZ());
    }
    Point transformTransposed(const Point& p) const { return transformTransposed(Vector(p)); }

    /// The rotation of the unit quaternion (w, x, y, z) (the quaternion is not normalized first).
    static Matrix createRotation(float w, float x, float y, float z)
    {
        const float x2 = x + x, y2 = y + y, z2 = z + z;
        return Matrix(1.0f - (y * y2 + z * z2), x * y2 - w * z2, x * z2 + w * y2, //
            x * y2 + w * z2, 1.0f - (x * x2 + z * z2), y * z2 - w * x2, //
            x * z2 - w * y2, y * z2 + w * x2, 1.0f - (x * x2 + y * y2));
    }
    /// The rotation by |r| radians about r / |r|, right-handed; the identity for a zero r.
    static Matrix createRotation(const Vector& r)
    {
        const float angle = r.getLength();
        if (angle == 0.0f)
            return Matrix();
        const float halfAngle = 0.5f * angle;
        const Vector axisPart = r.scale(1.0f / angle).scale(kvr::sin(halfAngle));
        return createRotation(kvr::cos(halfAngle), axisPart.getX(), axisPart.getY(), axisPart.getZ());
    }
    /// This matrix turned by the rotation vector r about the parent axes: R(r) M. A zero r gives a copy.
    Matrix rotate(const Vector& r) const
    {
        if (r.getLengthSquared() == 0.0f)
            return *this;
        return *this * createRotation(r);
    }

    /// The rotation vector of this rotation matrix: axis times angle, the angle in [0, pi]. A half
    /// turn or more comes back as the shorter turn about the opposite axis. Accurate down to the
    /// smallest turns, so that slow spins survive being read back from orientations.
    Vector getRotationVector() const
    {
        float w, x, y, z;
        getUnitQuaternion(w, x, y, z);
        // q and -q are the same rotation; the one with w > 0 turns by less than a half turn.
        if (w <= 0.0f) {
            w = -w;
            x = -x;
            y = -y;
            z = -z;
        }
        return rotationVectorOf(w, Vector(x, y, z));
    }
    /// The rotation vector, in parent axes, of the rotation that carries this orientation onto b:
    /// that of b M^T.
    Vector getRotationVectorTo(const Matrix& b) const { return (transpose() * b).getRotationVector(); }

    /// A rotation whose first column is v normalized; the other two are built from the x axis, or
    /// from -z when v is within about 37 degrees of the x axis. The identity for a zero v.
    static Matrix createONBase(Vector v)
    {
        const float length = v.getLength();
        if (length == 0.0f)
            return Matrix();
        const Vector a = v.scale(1.0f / length);
        const float alongX = a.getX();
        const Vector helper
            = (alongX < -kNearAxis || alongX > kNearAxis) ? Vector(0.0f, 0.0f, -1.0f) : Vector(1.0f, 0.0f, 0.0f);
        const Vector b = a.cross(helper).normalize();
        return Matrix(a, b, a.cross(b));
    }

    /// Whether the columns are of unit length within 0.01 and at right angles within a summed
    /// |cosine| of 0.03.
    bool isOrthonormalized() const
    {
        const Vector c0 = getColumnVector(0), c1 = getColumnVector(1), c2 = getColumnVector(2);
        if (!isUnit(c0) || !isUnit(c1) || !isUnit(c2))
            return false;
        const float skew = std::fabs(c0.dot(c1)) + std::fabs(c1.dot(c2)) + std::fabs(c2.dot(c0));
        return skew <= 3.0f * kOrthonormalTolerance;
    }

private:
    friend class Quaternion;

    static constexpr float kNearAxis = 0.8f;
    static constexpr float kOrthonormalTolerance = 0.01f;

    static bool isIndex(int i) { return i >= 0 && i <= 2; }
    static bool isUnit(const Vector& v) { return !(std::fabs(v.getLength() - 1.0f) > kOrthonormalTolerance); }
    float e(int r, int c) const { return m_e[3 * r + c]; }

    /// The quaternion (w, x, y, z) of this rotation matrix, w >= 0 whenever the trace is positive.
    /// Below that the largest diagonal element decides which component is found first, so that no
    /// small number is divided by.
    void getUnitQuaternion(float& w, float& x, float& y, float& z) const
    {
        const float trace = e(0, 0) + e(1, 1) + e(2, 2);
        if (trace > 0.0f) {
            float s = kvr::sqrt(trace + 1.0f);
            w = 0.5f * s;
            s = 0.5f / s;
            x = (e(2, 1) - e(1, 2)) * s;
            y = (e(0, 2) - e(2, 0)) * s;
            z = (e(1, 0) - e(0, 1)) * s;
            return;
        }
        float q[3];
        int i = 0;
        if (e(1, 1) > e(0, 0))
            i = 1;
        if (e(2, 2) > e(i, i))
            i = 2;
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        float s = kvr::sqrt(e(i, i) - e(j, j) - e(k, k) + 1.0f);
        q[i] = 0.5f * s;
        s = 0.5f / s;
        w = (e(k, j) - e(j, k)) * s;
        q[j] = (e(j, i) + e(i, j)) * s;
        q[k] = (e(k, i) + e(i, k)) * s;
        x = q[0];
        y = q[1];
        z = q[2];
    }
    /// Axis times angle of the quaternion (w, v): the angle 2 atan2(|v|, w), in [0, 2 pi]. Unlike an
    /// arc cosine of w, this keeps full precision for the smallest turns, where |v| is about half the
    /// angle and w rounds to 1.
    static Vector rotationVectorOf(float w, const Vector& v)
    {
        const float sinHalfAngle = v.getLength();
        if (sinHalfAngle == 0.0f)
            return Vector();
        const double angle = 2.0 * std::atan2(static_cast<double>(sinHalfAngle), static_cast<double>(w));
        return v.scale(static_cast<float>(angle / sinHalfAngle));
    }

    KVR_COLD static void reportInvalidIndex(int r, int c);

    float m_e[9];
};

} // namespace kvr

#pragma once

#include "kvr_frame.h"
#include "kvr_matrix.h"
#include "kvr_memorymanager.h"
#include "kvr_tuple.h"

namespace kvr {

/// The inertia of a rigid body about its origin, in body space: a symmetric 3 x 3 matrix in
/// kg m^2 (the whole body's, not per unit of mass) with a type that says how much of it matters. Every
/// operation looks at the type first: a uniform tensor is the same in every orientation and
/// inverts with one division, and the zero tensor stands for a body that cannot turn, so every
/// product with it, and with its inverse, is zero.
///
/// A zero on the diagonal of a uniform or diagonal tensor means "does not turn about that axis":
/// it inverts to 0, never to infinity. A singular general tensor inverts to the zero tensor.
class KVR_API InertiaTensor {
    KVR_ALLOCATION_OPERATORS("InertiaTensor")

public:
    enum InertiaType : int {
        /// Every entry 0: the body cannot turn.
        ZERO = 0,
        /// A multiple of the identity.
        UNIFORM = 1,
        /// Off-diagonal 0, diagonal entries not all equal.
        DIAGONAL = 2,
        /// Some off-diagonal entry is not 0.
        GENERAL = 3,
    };

    /// The zero tensor.
    InertiaTensor()
        : m_matrix(diagonal(0.0f, 0.0f, 0.0f))
        , m_type(ZERO)
    {
    }
    /// `i` times the identity, uniform even when `i` is 0 (which `isZero` then reports).
    explicit InertiaTensor(float i)
        : m_matrix(diagonal(i, i, i))
        , m_type(UNIFORM)
    {
    }
    /// The principal moments; the type follows from them.
    InertiaTensor(float ixx, float iyy, float izz)
        : m_matrix(diagonal(ixx, iyy, izz))
        , m_type(typeOf(m_matrix))
    {
    }
    /// The principal moments and the products of inertia, mirrored below the diagonal.
    InertiaTensor(float ixx, float iyy, float izz, float ixy, float ixz, float iyz)
        : InertiaTensor(ixx, iyy, izz)
    {
        m_matrix.set(0, 1, ixy);
        m_matrix.set(1, 0, ixy);
        m_matrix.set(0, 2, ixz);
        m_matrix.set(2, 0, ixz);
        m_matrix.set(1, 2, iyz);
        m_matrix.set(2, 1, iyz);
        m_type = typeOf(m_matrix);
    }
    /// The matrix is taken to be symmetric; the type follows from its upper entries.
    explicit InertiaTensor(const Matrix& m)
        : m_matrix(m)
        , m_type(typeOf(m))
    {
    }
    /// The type is taken as given, without looking at the entries.
    InertiaTensor(const Matrix& m, InertiaType type)
        : m_matrix(m)
        , m_type(type)
    {
    }

    InertiaType getType() const { return m_type; }
    Matrix getMatrix() const { return m_matrix; }

    /// True when every entry is at most the float epsilon (negative entries included), for
    /// every type but `ZERO`: a tensor that claims to turn the body but has no inertia to do it
    /// with. The zero tensor itself answers false, since it says plainly that the body does not turn.
    bool isZero() const
    {
        if (m_type == ZERO)
            return false;
        const float* e = m_matrix.getData();
        for (int i = 0; i < 9; ++i)
            if (e[i] > kFloatEpsilon)
                return false;
        return true;
    }

    /// I v, in the tensor's own frame.
    Vector transform(const Vector& v) const
    {
        switch (m_type) {
        case ZERO:
            return Vector();
        case UNIFORM:
            return v.scale(moment());
        default:
            return m_matrix.transform(v);
        }
    }

    /// The tensor carried into the parent space of `f`: B I B^T, with B the frame's rotation.
    InertiaTensor getWorldTensor(const Frame& f) const
    {
        switch (m_type) {
        case ZERO:
            return InertiaTensor();
        case UNIFORM:
            return *this;
        default:
            return InertiaTensor(carried(m_matrix, f.getBase()));
        }
    }

    /// The inverse of the world tensor, with every axis that cannot turn inverting to 0.
    InertiaTensor getWorldTensorInverted(const Frame& f) const
    {
        switch (m_type) {
        case ZERO:
            return InertiaTensor();
        case UNIFORM:
            return InertiaTensor(reciprocal(moment()));
        case DIAGONAL: {
            const Matrix inverse = diagonal(
                reciprocal(m_matrix.get(0, 0)), reciprocal(m_matrix.get(1, 1)), reciprocal(m_matrix.get(2, 2)));
            return InertiaTensor(carried(inverse, f.getBase()), GENERAL);
        }
        default: {
            const Matrix world = carried(m_matrix, f.getBase());
            // A singular tensor has no inverse; treating it as "cannot turn" keeps the body still
            // instead of letting an arbitrary matrix spin it.
            if (world.getDeterminant() == 0.0f)
                return InertiaTensor();
            return InertiaTensor(world.invert());
        }
        }
    }

    /// I v in the parent space of `f`, v given in that space.
    Vector transform(const Vector& v, const Frame& f) const
    {
        switch (m_type) {
        case ZERO:
            return Vector();
        case UNIFORM:
            return v.scale(moment());
        default:
            return getWorldTensor(f).transform(v);
        }
    }

    /// I^-1 v in the parent space of `f`, v given in that space.
    Vector transformInverted(const Vector& v, const Frame& f) const
    {
        switch (m_type) {
        case ZERO:
            return Vector();
        case UNIFORM:
            return v.scale(reciprocal(moment()));
        default:
            return getWorldTensorInverted(f).transform(v);
        }
    }

private:
    float moment() const { return m_matrix.get(0, 0); }
    static Matrix diagonal(float ixx, float iyy, float izz) { return Matrix(ixx, 0, 0, 0, iyy, 0, 0, 0, izz); }

    /// 1 / x, and 0 for an axis without inertia.
    static float reciprocal(float x) { return x != 0.0f ? 1.0f / x : 0.0f; }

    /// B M B^T in standard products; the library's product `a * b` applies a first, then b.
    static Matrix carried(const Matrix& m, const Matrix& base) { return base.transpose() * m * base; }

    /// Exact comparisons, on the upper off-diagonal entries only: the tensor is symmetric.
    static InertiaType typeOf(const Matrix& m)
    {
        if (m.get(0, 1) != 0.0f || m.get(0, 2) != 0.0f || m.get(1, 2) != 0.0f)
            return GENERAL;
        const float d = m.get(0, 0);
        if (d == m.get(1, 1) && d == m.get(2, 2))
            return d == 0.0f ? ZERO : UNIFORM;
        return DIAGONAL;
    }

    Matrix m_matrix;
    InertiaType m_type;
};

} // namespace kvr

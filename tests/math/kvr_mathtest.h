#pragma once

// Helpers of the math tests: tolerant comparison of tuples and an independent rotation oracle
// computed in double precision.

#include "kvr_direction.h"
#include "kvr_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvr::test {

inline ::testing::AssertionResult isNear(const Vector& actual, const Vector& expected, float tolerance)
{
    const Vector difference = actual - expected;
    if (std::fabs(difference.getX()) <= tolerance && std::fabs(difference.getY()) <= tolerance
        && std::fabs(difference.getZ()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.getX() << ", " << actual.getY() << ", " << actual.getZ()
                                         << ") is not within " << tolerance << " of (" << expected.getX() << ", "
                                         << expected.getY() << ", " << expected.getZ() << ")";
}

inline ::testing::AssertionResult isNear(const Matrix& actual, const Matrix& expected, float tolerance)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(actual.get(r, c) - expected.get(r, c)) <= tolerance))
                return ::testing::AssertionFailure() << "element (" << r << ", " << c << ") is " << actual.get(r, c)
                                                     << ", expected " << expected.get(r, c);
    return ::testing::AssertionSuccess();
}

/// v turned by the rotation vector r, by Rodrigues' formula in double precision:
/// v cos t + (u x v) sin t + u (u . v)(1 - cos t).
inline Vector rotatedByRodrigues(const Vector& v, const Vector& r)
{
    const double rx = r.getX(), ry = r.getY(), rz = r.getZ();
    const double angle = std::sqrt(rx * rx + ry * ry + rz * rz);
    if (angle == 0)
        return v;
    const double ux = rx / angle, uy = ry / angle, uz = rz / angle;
    const double vx = v.getX(), vy = v.getY(), vz = v.getZ();
    const double c = std::cos(angle), s = std::sin(angle), along = (ux * vx + uy * vy + uz * vz) * (1 - c);
    return Vector(float(vx * c + (uy * vz - uz * vy) * s + ux * along),
        float(vy * c + (uz * vx - ux * vz) * s + uy * along), float(vz * c + (ux * vy - uy * vx) * s + uz * along));
}

/// The rotation matrix of r built column by column from the oracle above.
inline Matrix rotationByRodrigues(const Vector& r)
{
    return Matrix(rotatedByRodrigues(Vector(1, 0, 0), r), rotatedByRodrigues(Vector(0, 1, 0), r),
        rotatedByRodrigues(Vector(0, 0, 1), r));
}

inline Vector components(const Direction& d) { return Vector(d); }

} // namespace kvr::test

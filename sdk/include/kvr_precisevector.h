#pragma once

// A three-component vector in double precision for the intermediate sums of the distance
// queries. Their squared distances subtract terms of the order of the squared coordinates, so a
// float working precision loses the small distances of large shapes (a point 0.25 above a
// 1,000-unit triangle comes out anywhere between 0 and 0.5). Inputs and results stay floats.

#include "kvr_tuple.h"

namespace kvr {

struct PreciseVector {
    double c[3] = {0, 0, 0};

    PreciseVector() = default;
    PreciseVector(double x, double y, double z)
        : c {x, y, z}
    {
    }
    explicit PreciseVector(const Tuple& t)
        : c {t.getX(), t.getY(), t.getZ()}
    {
    }

    double operator[](int i) const { return c[i]; }
    double& operator[](int i) { return c[i]; }

    PreciseVector operator+(const PreciseVector& b) const { return {c[0] + b[0], c[1] + b[1], c[2] + b[2]}; }
    PreciseVector operator-(const PreciseVector& b) const { return {c[0] - b[0], c[1] - b[1], c[2] - b[2]}; }
    PreciseVector operator-() const { return {-c[0], -c[1], -c[2]}; }
    PreciseVector operator*(double s) const { return {c[0] * s, c[1] * s, c[2] * s}; }
    double dot(const PreciseVector& b) const { return c[0] * b[0] + c[1] * b[1] + c[2] * b[2]; }
    PreciseVector cross(const PreciseVector& b) const
    {
        return {c[1] * b[2] - c[2] * b[1], c[2] * b[0] - c[0] * b[2], c[0] * b[1] - c[1] * b[0]};
    }
    double lengthSquared() const { return dot(*this); }
};

/// numerator / denominator clamped to [0, 1], the minimiser of a parabola on a unit interval; it
/// divides only when 0 < numerator < denominator.
inline double clampedRatio(double numerator, double denominator)
{
    if (numerator <= 0)
        return 0;
    if (numerator >= denominator)
        return 1;
    return numerator / denominator;
}

} // namespace kvr

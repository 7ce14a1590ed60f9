#pragma once

// A three-component vector in double precision for the intermediate sums of the distance
// queries. Their squared distances subtract terms of the order of the squared coordinates, so a
// float working precision loses the small distances of large shapes (a point 0.25 above a
// 1,000-unit triangle comes out anywhere between 0 and 0.5). Inputs and results stay floats.

#include "kvr_tuple.h"

namespace kvr {

struct PreciseVector {
    double x = 0, y = 0, z = 0;

    PreciseVector() = default;
    PreciseVector(double px, double py, double pz)
        : x(px)
        , y(py)
        , z(pz)
    {
    }
    explicit PreciseVector(const Tuple& t)
        : x(t.getX())
        , y(t.getY())
        , z(t.getZ())
    {
    }

    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    PreciseVector operator+(const PreciseVector& b) const { return {x + b.x, y + b.y, z + b.z}; }
    PreciseVector operator-(const PreciseVector& b) const { return {x - b.x, y - b.y, z - b.z}; }
    PreciseVector operator-() const { return {-x, -y, -z}; }
    PreciseVector operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const PreciseVector& b) const { return x * b.x + y * b.y + z * b.z; }
    PreciseVector cross(const PreciseVector& b) const
    {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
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

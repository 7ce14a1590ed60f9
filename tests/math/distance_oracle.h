#pragma once

// An independent reference for the distance queries: every squared distance between convex sets
// is a convex function of the parameters, so nested golden-section searches over them, with the
// innermost parameter solved in closed form, find the minimum in double precision without any of
// the case analysis of the code under test.

#include "kvr_tuple.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace oracle {

struct V3 {
    double x, y, z;
    V3(double px = 0, double py = 0, double pz = 0)
        : x(px)
        , y(py)
        , z(pz)
    {
    }
    V3(const kvr::Tuple& t)
        : x(t.getX())
        , y(t.getY())
        , z(t.getZ())
    {
    }
    V3 operator+(const V3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    V3 operator-(const V3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    V3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const V3& b) const { return x * b.x + y * b.y + z * b.z; }
    double norm2() const { return dot(*this); }
};

/// The minimum of a convex function on [lo, hi]: a coarse scan brackets it, golden sections narrow it.
inline double minimize(const std::function<double(double)>& f, double lo, double hi)
{
    constexpr int kScan = 16;
    int best = 0;
    double bestValue = f(lo);
    for (int i = 1; i <= kScan; ++i) {
        const double v = f(lo + (hi - lo) * i / kScan);
        if (v < bestValue)
            bestValue = v, best = i;
    }
    double a = lo + (hi - lo) * std::max(best - 1, 0) / kScan;
    double b = lo + (hi - lo) * std::min(best + 1, kScan) / kScan;
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double c = b - (b - a) * ratio, d = a + (b - a) * ratio;
    double fc = f(c), fd = f(d);
    for (int i = 0; i < 60; ++i) {
        if (fc < fd)
            b = d, d = c, fd = fc, c = b - (b - a) * ratio, fc = f(c);
        else
            a = c, c = d, fc = fd, d = a + (b - a) * ratio, fd = f(d);
    }
    return std::min({bestValue, fc, fd});
}

/// min over t in [lo, hi] of |k + t·e|².
inline double alongInterval(const V3& k, const V3& e, double lo, double hi)
{
    const double ee = e.norm2();
    const double t = ee > 0 ? std::clamp(-k.dot(e) / ee, lo, hi) : lo;
    return (k + e * t).norm2();
}

inline double pointSegment(const V3& p, const V3& origin, const V3& extent)
{
    return alongInterval(origin - p, extent, 0, 1);
}

inline double segmentSegment(const V3& p0, const V3& d0, const V3& p1, const V3& d1)
{
    return minimize([&](double s) { return pointSegment(p0 + d0 * s, p1, d1); }, 0, 1);
}

inline double pointTriangle(const V3& p, const V3& o, const V3& e0, const V3& e1)
{
    return minimize([&](double s) { return alongInterval(o + e0 * s - p, e1, 0, 1 - s); }, 0, 1);
}

inline double segmentTriangle(const V3& p, const V3& d, const V3& o, const V3& e0, const V3& e1)
{
    return minimize([&](double r) { return pointTriangle(p + d * r, o, e0, e1); }, 0, 1);
}

inline double pointBox(const V3& p, const V3& e)
{
    const double dx = std::max(std::fabs(p.x) - e.x, 0.0);
    const double dy = std::max(std::fabs(p.y) - e.y, 0.0);
    const double dz = std::max(std::fabs(p.z) - e.z, 0.0);
    return dx * dx + dy * dy + dz * dz;
}

/// The line p + t·d against the box [−e, e]; the nearest line point lies within the bracket
/// of parameters that reach the box's bounding sphere.
inline double lineBox(const V3& p, const V3& d, const V3& e)
{
    const double dd = d.norm2();
    if (dd == 0)
        return pointBox(p, e);
    const double foot = -p.dot(d) / dd;
    const double reach = (std::sqrt(e.norm2()) + std::sqrt(p.norm2())) / std::sqrt(dd) + 1;
    return minimize([&](double t) { return pointBox(p + d * t, e); }, foot - reach, foot + reach);
}

/// Seeded random coordinates in [−scale, scale].
class Dice {
public:
    explicit Dice(unsigned seed)
        : m_engine(seed)
    {
    }
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
    kvr::Point point(float scale) { return {uniform(-scale, scale), uniform(-scale, scale), uniform(-scale, scale)}; }
    kvr::Vector vector(float scale) { return {uniform(-scale, scale), uniform(-scale, scale), uniform(-scale, scale)}; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_engine); }

private:
    std::mt19937 m_engine;
};

/// The scales at which the queries are compared with the oracle.
constexpr float kScales[] = {0.01f, 1.0f, 100.0f};
/// Agreement of the distances (not squared), relative to the scale.
constexpr double kTolerance = 1e-3;

} // namespace oracle

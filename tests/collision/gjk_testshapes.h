#pragma once

// Small support-mapped shapes for the GJK tests, and closed-form distances to judge it by. The
// oracles work in double precision on the shapes' definitions and share no code with GJK.

#include "kvr_frame.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kvr::test {

struct TestSphere {
    float radius;

    Point support(const Vector& d, const Point&) const
    {
        const float length = d.getLength();
        return length > 0.0f ? Point(d * (radius / length)) : Point(radius, 0.0f, 0.0f);
    }
};

struct TestBox {
    Vector half;

    Point support(const Vector& d, const Point&) const
    {
        return Point(d.getX() > 0.0f ? half.getX() : -half.getX(), d.getY() > 0.0f ? half.getY() : -half.getY(),
            d.getZ() > 0.0f ? half.getZ() : -half.getZ());
    }
};

/// The whole capsule: its core segment from -extent to +extent swelled by the radius.
struct TestCapsule {
    Vector extent;
    float radius;

    Point support(const Vector& d, const Point& hint) const
    {
        const Vector end = d.dot(extent) >= 0.0f ? extent : -extent;
        return Point(end) + Vector(TestSphere {radius}.support(d, hint));
    }
};

/// A hint that names a vertex of a polytope by reference, as a polyhedron's would.
struct VertexRef {
    const Point* vertex = nullptr;

    explicit operator Point() const { return vertex ? *vertex : Point(); }
    bool operator==(const VertexRef& r) const { return vertex == r.vertex; }
    bool operator<(const VertexRef& r) const { return vertex < r.vertex; }
    bool operator>(const VertexRef& r) const { return vertex > r.vertex; }
};

/// The convex hull of a few points, searched whole (the hint only seeds the best so far).
struct TestPolytope {
    using SupportHint = VertexRef;
    std::vector<Point> vertices;

    VertexRef support(const Vector& d, const VertexRef& hint) const
    {
        const Point* best = hint.vertex ? hint.vertex : &vertices[0];
        for (const Point& p : vertices)
            if (Vector(p).dot(d) > Vector(*best).dot(d))
                best = &p;
        return VertexRef {best};
    }
    VertexRef vertex(unsigned int i) const { return VertexRef {&vertices[i]}; }
};

inline TestPolytope boxPolytope(const Vector& h)
{
    TestPolytope box;
    for (int corner = 0; corner < 8; ++corner)
        box.vertices.emplace_back(
            corner & 1 ? h.getX() : -h.getX(), corner & 2 ? h.getY() : -h.getY(), corner & 4 ? h.getZ() : -h.getZ());
    return box;
}

// ---- oracles -------------------------------------------------------------------------------------

struct V3 {
    double x, y, z;
};
inline V3 v3(const Tuple& t) { return {t.getX(), t.getY(), t.getZ()}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(V3 a) { return std::sqrt(dot(a, a)); }

/// Point p (world) to the box of half sizes h placed by `frame`: clamp p in the box's frame.
inline double boxPointDistance(const Frame& frame, const Vector& h, const Point& p)
{
    const V3 local = v3(frame.transformToLocal(p));
    const double dx = std::max(std::fabs(local.x) - h.getX(), 0.0);
    const double dy = std::max(std::fabs(local.y) - h.getY(), 0.0);
    const double dz = std::max(std::fabs(local.z) - h.getZ(), 0.0);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/// Point p to the segment from a to b.
inline double segmentPointDistance(V3 a, V3 b, V3 p)
{
    const V3 ab = b - a;
    const double lengthSquared = dot(ab, ab);
    const double t = lengthSquared > 0 ? std::clamp(dot(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
    return length(a + ab * t - p);
}

/// Minimum of a convex function on [lo, hi] by golden-section search.
template <class F> double convexMinimum(F f, double lo, double hi, double* where = nullptr)
{
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 200; ++i) {
        const double a = hi - (hi - lo) * ratio, b = lo + (hi - lo) * ratio;
        if (f(a) < f(b))
            hi = b;
        else
            lo = a;
    }
    if (where)
        *where = (lo + hi) / 2;
    return f((lo + hi) / 2);
}

/// Segment a0-a1 to segment b0-b1: the distance from a point of the first to the second is convex
/// along the first.
inline double segmentSegmentDistance(V3 a0, V3 a1, V3 b0, V3 b1)
{
    return convexMinimum([&](double s) { return segmentPointDistance(b0, b1, a0 + (a1 - a0) * s); }, 0.0, 1.0);
}

inline Frame randomFrame(std::mt19937& random, float spread)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Frame frame(Point(spread * unit(random), spread * unit(random), spread * unit(random)));
    frame.rotate(Vector(unit(random), unit(random), unit(random)) * 3.0f);
    return frame;
}

} // namespace kvr::test

#pragma once

// An independent reference for segment queries against convex shapes: the shape is known only by
// a signed distance in double precision (negative inside), which is convex along any line. The
// minimum along the segment is found by golden-section search, the crossings on either side of it
// by bisection, so nothing is shared with the closed forms under test. Grazes (a minimum within a
// hair of the surface) and crossings at the very ends are left out, where either answer is fair.

#include "kvr_array.h"
#include "kvr_direction.h"
#include "platform/kvr_platform.h"
#include "rigidbody/kvr_rbgeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kvr::test {

struct Vec3 {
    double x, y, z;
    Vec3 operator+(const Vec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vec3 operator-(const Vec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const Vec3& b) const { return x * b.x + y * b.y + z * b.z; }
    double length() const { return std::sqrt(dot(*this)); }
};

inline Vec3 toVec3(const Point& p) { return {p.getX(), p.getY(), p.getZ()}; }

using SignedDistance = std::function<double(const Vec3&)>;

/// The crossings of the segment that lie clearly inside (0, 1), entry before exit; `graze` is
/// set when the segment only touches the surface or a crossing lies at an end.
struct OracleCrossings {
    std::vector<double> t;
    bool graze = false;
};

inline OracleCrossings oracleCrossings(const SignedDistance& f, const Vec3& p0, const Vec3& p1, double grazeDistance)
{
    const auto at = [&](double t) { return f(p0 + (p1 - p0) * t); };
    // Golden-section search for the minimum over [0, 1].
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double lo = 0.0, hi = 1.0;
    double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
    double fa = at(a), fb = at(b);
    for (int i = 0; i < 200; ++i) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - ratio * (hi - lo);
            fa = at(a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + ratio * (hi - lo);
            fb = at(b);
        }
    }
    double tMin = (lo + hi) / 2.0;
    if (at(0.0) < at(tMin))
        tMin = 0.0;
    if (at(1.0) < at(tMin))
        tMin = 1.0;
    OracleCrossings result;
    const double fMin = at(tMin);
    if (std::fabs(fMin) < grazeDistance) {
        result.graze = true;
        return result;
    }
    if (fMin > 0.0)
        return result;
    const auto bisect = [&](double inside, double outside) {
        for (int i = 0; i < 200; ++i) {
            const double mid = (inside + outside) / 2.0;
            (at(mid) <= 0.0 ? inside : outside) = mid;
        }
        return (inside + outside) / 2.0;
    };
    const double length = (p1 - p0).length();
    const double endMargin = grazeDistance / length;
    if (at(0.0) > 0.0)
        result.t.push_back(bisect(tMin, 0.0));
    if (at(1.0) > 0.0)
        result.t.push_back(bisect(tMin, 1.0));
    for (double t : result.t)
        result.graze = result.graze || t < endMargin || t > 1.0 - endMargin;
    // An end point within a hair of the surface is a graze too.
    result.graze = result.graze || std::fabs(at(0.0)) < grazeDistance || std::fabs(at(1.0)) < grazeDistance;
    return result;
}

/// Checks both segment queries of `geometry` against the oracle for every segment, in the
/// caller's rounding mode and in the step's. `scale` is the shape's size: the graze distance and
/// the normal probe are small fractions of it. Answers the number of segments compared.
inline int expectSegmentsMatchOracle(const RBGeometry& geometry, const SignedDistance& f,
    const std::vector<std::pair<Point, Point>>& segments, double scale)
{
    constexpr double kParameterTolerance = 1e-4;
    const double grazeDistance = 1e-4 * scale;
    const double probe = 1e-3 * scale;
    int compared = 0;
    for (int mode = 0; mode < 2; ++mode) {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Point& p0 = segments[i].first;
            const Point& p1 = segments[i].second;
            const OracleCrossings expected = oracleCrossings(f, toVec3(p0), toVec3(p1), grazeDistance);
            if (expected.graze)
                continue;
            Array<float> distances;
            Array<Direction> normals;
            float nearest = -1.0f;
            Direction nearestNormal;
            bool hit;
            {
                // The step's mode rounds toward zero; queries are called in both.
                std::unique_ptr<platform::StepFloatingPointMode> stepMode;
                if (mode == 1)
                    stepMode = std::make_unique<platform::StepFloatingPointMode>();
                geometry.getLineIntersections(p0, p1, &distances, &normals, nullptr, nullptr, nullptr);
                hit = geometry.getLineIntersection(p0, p1, &nearest, &nearestNormal, nullptr, nullptr, nullptr);
            }
            const std::string where = "segment " + std::to_string(i) + (mode ? " rounding toward zero" : "");
            ++compared;
            EXPECT_EQ(hit, !expected.t.empty()) << where;
            if (distances.getSize() != expected.t.size()) {
                ADD_FAILURE() << where << ": " << distances.getSize() << " crossings, the oracle has "
                              << expected.t.size();
                continue;
            }
            if (hit) {
                EXPECT_NEAR(nearest, expected.t[0], kParameterTolerance) << where;
            }
            const Vec3 d = toVec3(p1) - toVec3(p0);
            for (unsigned int k = 0; k < distances.getSize(); ++k) {
                EXPECT_NEAR(distances[k], expected.t[k], kParameterTolerance) << where << " crossing " << k;
                const Vec3 n {normals[k].getX(), normals[k].getY(), normals[k].getZ()};
                EXPECT_NEAR(n.length(), 1.0, 1e-5) << where;
                // Outward: a step along the normal leaves the surface by about its length.
                const Vec3 x = toVec3(p0) + d * expected.t[k];
                EXPECT_GT(f(x + n * probe), 0.5 * probe) << where << " crossing " << k;
            }
        }
    }
    return compared;
}

/// A point uniformly in the box -half..half.
inline Point randomPoint(std::mt19937& random, const Vector& half)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    return Point(unit(random) * half.getX(), unit(random) * half.getY(), unit(random) * half.getZ());
}

} // namespace kvr::test

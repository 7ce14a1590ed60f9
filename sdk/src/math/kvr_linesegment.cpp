#include "kvr_linesegment.h"

#include "kvr_frame.h"
#include "kvr_precisevector.h"

#include <cmath>

namespace kvr {

namespace {

// Below this ratio of det to a00·a11, the squared sine of the angle between the segments, the
// normal equations are too ill-conditioned to solve and the segments are treated as parallel.
// An absolute bound would misjudge long segments as crossing and short ones as parallel.
constexpr double kParallelSineSquared = 1e-12;

// The squared distance of P0 + s·D0 and P1 + t·D1 is the quadratic
//   Q(s, t) = a00·s² + 2·a01·s·t + a11·t² + 2·b0·s + 2·b1·t + c,
// with Δ = P0 − P1, a00 = D0·D0, a01 = −D0·D1, a11 = D1·D1, b0 = Δ·D0, b1 = −Δ·D1, minimised
// over the unit square. The cases below choose (s, t); the distance is then measured directly
// between the two points, which stays accurate where the quadratic would cancel.
struct SegmentPair {
    double a00, a01, a11, b0, b1;
    double s = 0, t = 0;

    // On each edge of the square Q is a parabola in one parameter, minimised and clamped.
    void onEdgeS0() { s = 0, t = clampedRatio(-b1, a11); }
    void onEdgeS1() { s = 1, t = clampedRatio(-(a01 + b1), a11); }
    void onEdgeT0() { t = 0, s = clampedRatio(-b0, a00); }
    void onEdgeT1() { t = 1, s = clampedRatio(-(a01 + b0), a00); }

    void solveCrossing(double det);
    void solveParallel();
};

void SegmentPair::solveCrossing(double det)
{
    // The unconstrained minimum is (S, T) / det. Outside the square the constrained minimum lies
    // on an edge next to the region it fell in; at a corner, the slope of Q there along one
    // edge tells which of the two edges carries it.
    const double S = a01 * b1 - a11 * b0;
    const double T = a01 * b0 - a00 * b1;
    const int sRegion = S < 0 ? -1 : (S > det ? 1 : 0);
    const int tRegion = T < 0 ? -1 : (T > det ? 1 : 0);

    if (sRegion == 0 && tRegion == 0) {
        s = S / det, t = T / det;
    } else if (tRegion == 0) {
        sRegion > 0 ? onEdgeS1() : onEdgeS0();
    } else if (sRegion == 0) {
        tRegion > 0 ? onEdgeT1() : onEdgeT0();
    } else if (sRegion < 0 && tRegion < 0) {
        b0 < 0 ? onEdgeT0() : onEdgeS0();
    } else if (sRegion < 0) {
        a01 + b0 < 0 ? onEdgeT1() : onEdgeS0();
    } else if (tRegion < 0) {
        -b0 < a00 ? onEdgeT0() : onEdgeS1();
    } else {
        -(a01 + b0) > a00 ? onEdgeS1() : onEdgeT1();
    }
}

void SegmentPair::solveParallel()
{
    // The other segment's start is projected onto this one; where it falls beyond either end,
    // the other segment may still reach back over this one, which decides t.
    if (a01 > 0) {
        // Opposite directions.
        if (b0 >= 0) {
            s = 0, t = 0;
        } else if (-b0 <= a00) {
            s = -b0 / a00, t = 0;
        } else {
            s = 1, t = clampedRatio(-(a00 + b0), a01);
        }
    } else {
        // The same direction.
        if (-b0 >= a00) {
            s = 1, t = 0;
        } else if (b0 <= 0) {
            s = -b0 / a00, t = 0;
        } else {
            s = 0, t = clampedRatio(b0, -a01);
        }
    }
}

} // namespace

float LineSegment::getSquaredDistanceTo(const LineSegment& other, float* s, float* t) const
{
    const PreciseVector d0(m_extent), d1(other.m_extent);
    const PreciseVector delta = PreciseVector(m_origin) - PreciseVector(other.m_origin);

    SegmentPair pair {d0.lengthSquared(), -d0.dot(d1), d1.lengthSquared(), delta.dot(d0), -delta.dot(d1)};
    if (pair.a00 == 0) {
        // This segment is a point: its nearest point on the other segment.
        pair.t = clampedRatio(-pair.b1, pair.a11);
    } else {
        const double det = pair.a00 * pair.a11 - pair.a01 * pair.a01;
        if (det > kParallelSineSquared * pair.a00 * pair.a11)
            pair.solveCrossing(det);
        else
            pair.solveParallel();
    }

    if (s)
        *s = static_cast<float>(pair.s);
    if (t)
        *t = static_cast<float>(pair.t);
    return static_cast<float>((delta + d0 * pair.s - d1 * pair.t).lengthSquared());
}

LineSegment Frame::transformToParent(const LineSegment& segment) const
{
    return LineSegment(transformToParent(segment.getOrigin()), transformToParent(segment.getExtent()));
}

LineSegment Frame::transformToLocal(const LineSegment& segment) const
{
    return LineSegment(transformToLocal(segment.getOrigin()), transformToLocal(segment.getExtent()));
}

} // namespace kvr

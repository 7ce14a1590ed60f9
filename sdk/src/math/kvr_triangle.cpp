#include "kvr_triangle.h"

#include "kvr_debug.h"
#include "kvr_frame.h"
#include "kvr_precisevector.h"

namespace kvr {

namespace {

// Below this squared sine of the angle at V0 the triangle is a sliver, a segment or a point: the
// inside adds nothing measurable to its edges, and the normal equations cannot be solved.
constexpr double kSliverSineSquared = 1e-12;

// Segments whose angle to the plane has a squared sine below this are measured as parallel
// (a sine of 0.02).
constexpr double kParallelSineSquared = 0.0004f;
// The largest squared gap, relative to |N|², left between the solved line point and plane
// point before the solve is distrusted.
constexpr double kSolveResidual = 0.0001f;

// The closest point of the triangle O + s·E0 + t·E1 to p, by the region of the (s, t) plane that
// the unconstrained minimiser falls in. With k = O − p the squared distance is
//   q(s, t) = a00·s² + 2·a01·s·t + a11·t² + 2·b0·s + 2·b1·t + c.
// Regions, numbered round the triangle: 0 inside, 1 beyond the edge s + t = 1, 3 beyond s = 0,
// 5 beyond t = 0, and 2, 4, 6 beyond the vertices V2, V0, V1.
struct PointTriangle {
    double s = 0, t = 0;

    void solve(double a00, double a01, double a11, double b0, double b1)
    {
        const double det = std::fabs(a00 * a11 - a01 * a01);
        const double sigma = a01 * b1 - a11 * b0;
        const double tau = a01 * b0 - a00 * b1;
        const double denom = a00 - 2 * a01 + a11; // q along the edge s + t = 1

        if (sigma + tau <= det) {
            if (sigma >= 0 && tau >= 0) {
                const double inverse = 1 / det;
                s = sigma * inverse, t = tau * inverse;
            } else if (sigma >= 0) {
                t = 0, s = clampedRatio(-b0, a00);
            } else if (tau >= 0) {
                s = 0, t = clampedRatio(-b1, a11);
            } else if (b0 < 0) {
                t = 0, s = clampedRatio(-b0, a00);
            } else {
                s = 0, t = clampedRatio(-b1, a11);
            }
        } else if (sigma < 0) {
            // Beyond V2: the edge s + t = 1 if q falls along it from V2, else the edge s = 0.
            const double u0 = a01 + b0, u1 = a11 + b1;
            if (u1 > u0) {
                s = clampedRatio(u1 - u0, denom), t = 1 - s;
            } else {
                s = 0, t = u1 <= 0 ? 1 : clampedRatio(-b1, a11);
            }
        } else if (tau < 0) {
            // Beyond V1, the mirror image.
            const double u0 = a01 + b1, u1 = a00 + b0;
            if (u1 > u0) {
                t = clampedRatio(u1 - u0, denom), s = 1 - t;
            } else {
                t = 0, s = u1 <= 0 ? 1 : clampedRatio(-b0, a00);
            }
        } else {
            s = clampedRatio(a11 + b1 - a01 - b0, denom), t = 1 - s;
        }
    }
};

struct Candidate {
    float distance = kFloatMax;
    float r = 0, s = 0, t = 0;

    // Replaces the best so far only when strictly nearer, so of equal ones the first stays.
    void offer(float d, float cr, float cs, float ct)
    {
        if (d < distance)
            distance = d, r = cr, s = cs, t = ct;
    }
};

} // namespace

// The vertices move as points: the origin as a point, the edges as vectors.
Triangle Frame::transformToParent(const Triangle& triangle) const
{
    return Triangle(transformToParent(triangle.getOrigin()), transformToParent(triangle.getEdge0()),
        transformToParent(triangle.getEdge1()));
}

Triangle Frame::transformToLocal(const Triangle& triangle) const
{
    return Triangle(transformToLocal(triangle.getOrigin()), transformToLocal(triangle.getEdge0()),
        transformToLocal(triangle.getEdge1()));
}

void Triangle::reportBadVertexIndex() { KVR_ERROR("Vertex can only be 0, 1, or 2"); }

float Triangle::getSquaredDistanceTo(const Point& p, float* s, float* t) const
{
    const PreciseVector origin(m_vertices[0]);
    const PreciseVector e0 = PreciseVector(m_vertices[1]) - origin;
    const PreciseVector e1 = PreciseVector(m_vertices[2]) - origin;
    const PreciseVector k = origin - PreciseVector(p);
    const double a00 = e0.lengthSquared(), a01 = e0.dot(e1), a11 = e1.lengthSquared();

    PointTriangle closest;
    if (a00 * a11 - a01 * a01 > kSliverSineSquared * a00 * a11) {
        closest.solve(a00, a01, a11, k.dot(e0), k.dot(e1));
    } else {
        // The nearest of the three edges; a zero-length edge leaves its parameter at 0.
        Candidate best;
        const auto edge = [&](const Point& from, const Point& to, float& r) {
            r = 0;
            return LineSegment(from, to).getSquaredDistanceTo(p, &r);
        };
        float r = 0;
        const float alongEdge0 = edge(m_vertices[0], m_vertices[1], r);
        best.offer(alongEdge0, 0, r, 0);
        const float alongEdge1 = edge(m_vertices[0], m_vertices[2], r);
        best.offer(alongEdge1, 0, 0, r);
        const float alongEdge12 = edge(m_vertices[1], m_vertices[2], r);
        best.offer(alongEdge12, 0, 1 - r, r);
        closest.s = best.s, closest.t = best.t;
    }

    if (s)
        *s = static_cast<float>(closest.s);
    if (t)
        *t = static_cast<float>(closest.t);
    return static_cast<float>((k + e0 * closest.s + e1 * closest.t).lengthSquared());
}

float Triangle::getSquaredDistanceTo(const LineSegment& seg, float* r, float* s, float* t) const
{
    const PreciseVector origin(m_vertices[0]);
    const PreciseVector e0 = PreciseVector(m_vertices[1]) - origin;
    const PreciseVector e1 = PreciseVector(m_vertices[2]) - origin;
    const PreciseVector d(seg.getExtent());
    const PreciseVector k = origin - PreciseVector(seg.getOrigin());
    const PreciseVector n = e0.cross(e1);

    // Candidates, each measured by the segment and point queries.
    Candidate best;
    const auto edgeT0 = [&] {
        float cr = 0, cs = 0;
        const float q = seg.getSquaredDistanceTo(LineSegment(m_vertices[0], m_vertices[1]), &cr, &cs);
        best.offer(q, cr, cs, 0);
    };
    const auto edgeS0 = [&] {
        float cr = 0, ct = 0;
        const float q = seg.getSquaredDistanceTo(LineSegment(m_vertices[0], m_vertices[2]), &cr, &ct);
        best.offer(q, cr, 0, ct);
    };
    const auto edgeST1 = [&] {
        float cr = 0, ct = 0;
        const float q = seg.getSquaredDistanceTo(LineSegment(m_vertices[1], m_vertices[2]), &cr, &ct);
        best.offer(q, cr, 1 - ct, ct);
    };
    const auto startPoint = [&] {
        float cs = 0, ct = 0;
        const float q = getSquaredDistanceTo(seg.getOrigin(), &cs, &ct);
        best.offer(q, 0, cs, ct);
    };
    const auto endPoint = [&] {
        float cs = 0, ct = 0;
        const float q = getSquaredDistanceTo(seg.getEndPoint(), &cs, &ct);
        best.offer(q, 1, cs, ct);
    };

    // The unconstrained minimum over the line and the plane solves M·(r, s, t) = −b by cofactors.
    const double dn = d.dot(n);
    bool solved = false;
    if (dn * dn >= kParallelSineSquared * d.lengthSquared() * n.lengthSquared()) {
        const double a00 = d.lengthSquared(), a01 = -d.dot(e0), a02 = -d.dot(e1);
        const double a11 = e0.lengthSquared(), a12 = e0.dot(e1), a22 = e1.lengthSquared();
        const double b0 = -k.dot(d), b1 = k.dot(e0), b2 = k.dot(e1);
        const double c00 = a11 * a22 - a12 * a12, c01 = a02 * a12 - a01 * a22, c02 = a01 * a12 - a02 * a11;
        const double c11 = a00 * a22 - a02 * a02, c12 = a02 * a01 - a00 * a12, c22 = a00 * a11 - a01 * a01;
        const double det = a00 * c00 + a01 * c01 + a02 * c02;
        if (det != 0) {
            const double h0 = -b0 / det, h1 = -b1 / det, h2 = -b2 / det;
            const double lr = c00 * h0 + c01 * h1 + c02 * h2;
            const double ls = c01 * h0 + c11 * h1 + c12 * h2;
            const double lt = c02 * h0 + c12 * h1 + c22 * h2;
            const PreciseVector gap = k + e0 * ls + e1 * lt - d * lr;
            // Also false for a solve that gave values that are not numbers.
            solved = gap.lengthSquared() <= kSolveResidual * n.lengthSquared();
            if (solved) {
                // The constrained minimum lies on the triangle's edges next to the region of the
                // solution, or at the segment's end beyond which it fell, or is the crossing.
                const bool beyondEdgeS0 = ls < 0, beyondEdgeT0 = lt<0, beyondEdgeST1 = ls + lt> 1;
                if (beyondEdgeS0)
                    edgeS0();
                if (beyondEdgeT0)
                    edgeT0();
                if (beyondEdgeST1)
                    edgeST1();
                if (lr < 0)
                    startPoint();
                else if (lr > 1)
                    endPoint();
                else if (!beyondEdgeS0 && !beyondEdgeT0 && !beyondEdgeST1)
                    best.offer(0, static_cast<float>(lr), static_cast<float>(ls), static_cast<float>(lt));
            }
        }
    }
    if (!solved) {
        edgeT0();
        edgeS0();
        edgeST1();
        startPoint();
        endPoint();
    }

    if (r)
        *r = best.r;
    if (s)
        *s = best.s;
    if (t)
        *t = best.t;
    return best.distance;
}

} // namespace kvr

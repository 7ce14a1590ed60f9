#pragma once

#include "kvr_direction.h"
#include "kvr_linesegment.h"
#include "kvr_memorymanager.h"
#include "kvr_plane.h"
#include "kvr_tuple.h"

namespace kvr {

/// A triangle given by its vertices V0, V1, V2 and used in parametric form: the point (s, t) is
/// V0 + s·(V1 − V0) + t·(V2 − V0), on the triangle for s ≥ 0, t ≥ 0, s + t ≤ 1. Seen from the
/// side its normal points to, the vertices run counter-clockwise. The distance queries return
/// squared distances, work in double precision and take out-parameters that may be null.
class KVR_API Triangle {
    KVR_ALLOCATION_OPERATORS("Triangle")

public:
    Triangle() = default;
    Triangle(const Point& origin, const Vector& edge0, const Vector& edge1)
        : m_vertices {origin, origin + edge0, origin + edge1}
    {
    }
    Triangle(const Point& v0, const Point& v1, const Point& v2)
        : m_vertices {v0, v1, v2}
    {
    }

    /// `i` is 0, 1 or 2; another index is reported and gives (0, 0, 0).
    Point getVertex(unsigned int i) const
    {
        if (KVR_UNLIKELY(i > 2)) {
            reportBadVertexIndex();
            return Point();
        }
        return m_vertices[i];
    }
    /// `i` is 0, 1 or 2; another index is reported and changes nothing.
    void setVertex(unsigned int i, const Point& p)
    {
        if (KVR_UNLIKELY(i > 2)) {
            reportBadVertexIndex();
            return;
        }
        m_vertices[i] = p;
    }

    Point getOrigin() const { return m_vertices[0]; }
    Vector getEdge0() const { return m_vertices[0].getVectorTo(m_vertices[1]); }
    Vector getEdge1() const { return m_vertices[0].getVectorTo(m_vertices[2]); }
    Point getPointAt(float s, float t) const { return m_vertices[0] + getEdge0().scale(s) + getEdge1().scale(t); }

    /// The unit normal along edge0 × edge1; its original length is twice the area. A triangle
    /// too small to normalise gives the zero direction.
    Direction getNormal() const { return Direction(getEdge0().cross(getEdge1()), false); }

    /// The invalid plane for a triangle whose normal is zero.
    Plane getPlane() const { return Plane(getOrigin(), getNormal()); }

    /// `s`, `t` receive the parameters of the closest point. A triangle whose angle at V0 has a
    /// sine below 1e-6 (a sliver, a segment or a point) is measured by its three edges.
    float getSquaredDistanceTo(const Point& p, float* s, float* t) const;
    Point getClosestPoint(const Point& p) const
    {
        float s = 0, t = 0;
        getSquaredDistanceTo(p, &s, &t);
        return getPointAt(s, t);
    }

    /// The closest pair of the segment (parameter r) and the triangle (s, t). A segment whose
    /// angle to the plane has a sine below 0.02 is measured only by the triangle's edges and the
    /// segment's end points: such a segment that crosses the triangle's inside reports the
    /// smallest of those distances, a small positive value, and not 0.
    float getSquaredDistanceTo(const LineSegment& seg, float* r, float* s, float* t) const;

    /// Whether the segment crosses the closed triangle from either side; `t` receives the
    /// crossing's segment parameter, or the largest finite float on a miss. A segment whose
    /// extent has a component of at most 1e-6 along edge0 × edge1 (parallel, too short, or a
    /// degenerate triangle; the bound is absolute) misses.
    bool intersects(const LineSegment& seg, float* t) const;

    /// The vertex farthest along the direction; of equal ones the later vertex. The hint is not
    /// read.
    Point support(const Vector& direction, const Point& hint) const
    {
        (void)hint;
        const float d0 = direction.dot(m_vertices[0]);
        const float d1 = direction.dot(m_vertices[1]);
        const float d2 = direction.dot(m_vertices[2]);
        if (d0 > d1)
            return d0 > d2 ? m_vertices[0] : m_vertices[2];
        return d1 > d2 ? m_vertices[1] : m_vertices[2];
    }

private:
    // The crossing test's bound on −D·N below which a segment counts as parallel.
    static constexpr float kCrossingTolerance = 1e-6f;

    KVR_COLD static void reportBadVertexIndex();

    Point m_vertices[3];
};

// Inline, since a ray cast against a mesh runs it for every triangle it reaches.
inline bool Triangle::intersects(const LineSegment& seg, float* t) const
{
    // Signed volumes: with w = P − O, e = w × D and V = −D·N, the crossing lies at the segment
    // parameter w·N / V and the triangle parameters (E1·e, −E0·e) / V. The bounds are checked
    // before the division, on whichever side of the plane the segment starts.
    const Vector e0 = getEdge0(), e1 = getEdge1();
    const Vector n = e0.cross(e1);
    const Vector d = seg.getExtent();
    const float volume = -d.dot(n);
    const Vector w = m_vertices[0].getVectorTo(seg.getOrigin());
    const Vector e = w.cross(d);
    const float along = w.dot(n), v = e1.dot(e), u = -e0.dot(e);

    bool hit = false;
    if (volume > kCrossingTolerance)
        hit = along >= 0 && along <= volume && v >= 0 && u >= 0;
    else if (volume < -kCrossingTolerance)
        hit = along <= 0 && along >= volume && v <= 0 && u <= 0;
    const float inverse = hit ? 1 / volume : 0;
    hit = hit && v * inverse + u * inverse <= 1;
    if (t)
        *t = hit ? along * inverse : kFloatMax;
    return hit;
}

} // namespace kvr

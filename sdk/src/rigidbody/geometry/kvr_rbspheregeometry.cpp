/*
 * Answers segment and closest-point queries against a sphere centred on the origin of its own
 * frame, stores and restores it, and bounds the element that carries it. Both segment queries pass
 * their end points to one quadratic solver and keep the roots lying on the segment, so the
 * distances they give are fractions of the way from p0 to p1, not lengths. The radius is the shape
 * state they share, and setting or reading it republishes it to the remote debugger.
 */
#include "rigidbody/kvr_rbspheregeometry.h"

#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cmath>

namespace kvr {

RBSphereGeometry::RBSphereGeometry() { announceValues(); }

RBSphereGeometry::RBSphereGeometry(float radius)
    : m_radius(radius)
{
    checkSize(radius, className(), "radius");
    announceValues();
}

RBSphereGeometry::RBSphereGeometry(const RBSphereGeometry& other) = default;
RBSphereGeometry& RBSphereGeometry::operator=(const RBSphereGeometry& other) = default;
RBSphereGeometry::~RBSphereGeometry() = default;

void RBSphereGeometry::announceValues() const
{
    announce(RemoteDebug::kSphereShape, className());
    KVR_REMOTE_PUBLISH(this, "Radius", m_radius);
}

void RBSphereGeometry::setRadius(float radius)
{
    checkSize(radius, className(), "radius");
    m_radius = radius;
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
}

/// |p0 + t d|^2 = r^2 with d = p1 - p0: a t^2 + b t + c = 0, a = d.d, b = 2 p0.d, c = p0.p0 - r^2.
/// Solved in double, so that long segments and large offsets keep their crossings exact to
/// float precision.
int RBSphereGeometry::findRoots(const Point& p0, const Point& p1, double roots[2]) const
{
    const double ox = p0.getX(), oy = p0.getY(), oz = p0.getZ();
    const double dx = double(p1.getX()) - ox, dy = double(p1.getY()) - oy, dz = double(p1.getZ()) - oz;
    const double r = m_radius;
    const double a = dx * dx + dy * dy + dz * dz;
    // Written negated so that a NaN is refused along with zero. A segment whose ends coincide has
    // no direction to divide by and reports no hit, even on the surface.
    if (!(a > 0.0))
        return 0;
    const double b = 2.0 * (ox * dx + oy * dy + oz * dz);
    const double c = ox * ox + oy * oy + oz * oz - r * r;
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0)
        return 0;
    // A tangent yields one root, so the touch is listed once.
    if (disc == 0.0) {
        roots[0] = -b / (2.0 * a);
        return 1;
    }
    const double root = std::sqrt(disc);
    // Since a > 0, the smaller root comes first. With r = 1 from (-2,0,0) to (2,0,0): a = 16, b =
    // -16, c = 3, disc = 64, roots 0.25 and 0.75.
    roots[0] = (-b - root) / (2.0 * a);
    roots[1] = (-b + root) / (2.0 * a);
    return 2;
}

namespace {

// Both ends count as hits; a NaN root fails the comparisons and is dropped.
bool withinSegment(double t) { return t >= 0.0 && t <= 1.0; }

Direction normalThrough(const Point& p0, const Point& p1, float t) { return Direction(p0 + (p1 - p0) * t, false); }

} // namespace

bool RBSphereGeometry::getLineIntersection(
    const Point& p0, const Point& p1, float* distance, Direction* normal, int*, int*, int*) const
{
    ProfilerSection section(Profiler::kRaycastSphere);
    double roots[2];
    const int count = findRoots(p0, p1, roots);
    // Roots ascend, so the first on the segment is nearest p0. From the centre to (2,0,0) with r =
    // 1 they are -0.5 and 0.5, and the exit at 0.5 is reported.
    for (int i = 0; i < count; ++i) {
        if (!withinSegment(roots[i]))
            continue;
        const float t = static_cast<float>(roots[i]);
        if (distance)
            *distance = t;
        if (normal)
            *normal = normalThrough(p0, p1, t);
        return true;
    }
    return false;
}

bool RBSphereGeometry::getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances,
    Array<Direction>* normals, int*, Array<int>* triangleIndices, Array<int>* extraData) const
{
    ProfilerSection section(Profiler::kRaycastSphere);
    double roots[2];
    const int count = findRoots(p0, p1, roots);
    bool appended = false;
    for (int i = 0; i < count; ++i) {
        if (!withinSegment(roots[i]))
            continue;
        const float t = static_cast<float>(roots[i]);
        // Required, unlike the other arrays. Results are appended to what the caller already
        // holds.
        distances->add(t);
        if (normals)
            normals->add(normalThrough(p0, p1, t));
        // A sphere has no triangles; the zeros keep this array in step with the distances.
        if (triangleIndices)
            triangleIndices->add(0);
        if (extraData)
            extraData->add(0);
        appended = true;
    }
    return appended;
}

Point RBSphereGeometry::getClosestPoint(
    const Point& point, bool* inside, Direction* normal, int*, int*, int*, ElementInteraction*)
{
    const float squaredDistance = Vector(point).getLengthSquared();
    // Strict, so a point exactly on the surface is not inside.
    if (inside)
        *inside = m_radius * m_radius > squaredDistance;
    // From the centre every surface point is equally near, so +x is chosen, which also avoids
    // dividing by zero.
    if (squaredDistance == 0.0f) {
        if (normal)
            *normal = Direction(1.0f, 0.0f, 0.0f, true);
        return Point(m_radius, 0.0f, 0.0f);
    }
    const float distance = kvr::sqrt(squaredDistance);
    if (normal)
        *normal = Direction(Vector(point) * (1.0f / distance), false);
    // With radius 2, the point (0,3,4) at distance 5 is scaled by 0.4 to (0,1.2,1.6).
    return point.scale(m_radius / distance);
}

void RBSphereGeometry::serialize(SerializeOutputAdapter* out)
{
    RBGeometry::serialize(out);
    out->writeReal(m_radius);
}

void RBSphereGeometry::serialize(SerializeInputAdapter* in)
{
    // Must read in the order the output overload writes: base data, then radius.
    RBGeometry::serialize(in);
    takeFinite(m_radius, in->readReal(), className(), "Radius");
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
}

// --- Element ------------------------------------------------------------------------------------

RBSphereElement::RBSphereElement() = default;
RBSphereElement::RBSphereElement(RBSphereGeometry* geometry, RBMaterial* material)
    : RBElement(geometry, material)
{
}
RBSphereElement::RBSphereElement(RBSphereGeometry* geometry, RBMaterial* material, const Frame& frame)
    : RBElement(geometry, material, frame)
{
}
RBSphereElement::RBSphereElement(const RBSphereElement& other) = default;
RBSphereElement& RBSphereElement::operator=(const RBSphereElement& other) = default;
// Virtual calls made during this body still reach this class; from a base destructor they would
// not.
RBSphereElement::~RBSphereElement() { leaveBoundedEntity(); }

void RBSphereElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    const RBGeometry* geometry = getGeometry();
    // Without a geometry the box shrinks to the frame's origin. The cast is unchecked and relies
    // on the geometry being a sphere.
    const float radius = geometry ? static_cast<const RBSphereGeometry*>(geometry)->getRadius() : 0.0f;
    bounds.setOrigin(frame.getOrigin());
    // Extents are half sizes, and rotation cannot change a sphere's box, so only the frame's
    // origin matters.
    bounds.setExtent(radius, radius, radius);
}

} // namespace kvr

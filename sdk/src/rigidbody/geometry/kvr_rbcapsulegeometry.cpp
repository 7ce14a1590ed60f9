#include "rigidbody/kvr_rbcapsulegeometry.h"

#include "kvr_mathutil.h"
#include "kvr_matrix.h"
#include "kvr_precisevector.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cmath>

namespace kvr {

RBCapsuleGeometry::RBCapsuleGeometry() { announceValues(); }

RBCapsuleGeometry::RBCapsuleGeometry(const Vector& extent, float radius)
    : m_extent(extent)
    , m_radius(radius)
{
    checkSize(radius, className(), "radius");
    announceValues();
}

RBCapsuleGeometry::RBCapsuleGeometry(const RBCapsuleGeometry& other) = default;
RBCapsuleGeometry& RBCapsuleGeometry::operator=(const RBCapsuleGeometry& other) = default;
RBCapsuleGeometry::~RBCapsuleGeometry() = default;

void RBCapsuleGeometry::announceValues() const
{
    announce(RemoteDebug::kCapsuleShape, className());
    KVR_REMOTE_PUBLISH(this, "Radius", m_radius);
    KVR_REMOTE_PUBLISH(this, "Extent", m_extent);
}

void RBCapsuleGeometry::setExtent(const Vector& extent)
{
    m_extent = extent;
    KVR_REMOTE_REPUBLISH(this, "Extent", m_extent);
}

void RBCapsuleGeometry::setRadius(float radius)
{
    checkSize(radius, className(), "radius");
    m_radius = radius;
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
}

namespace {

/// A parameter interval of the line, empty until something is included.
struct Interval {
    double low = 0.0;
    double high = 0.0;
    bool empty = true;

    void include(double from, double to)
    {
        low = empty || from < low ? from : low;
        high = empty || to > high ? to : high;
        empty = false;
    }
};

/// Where the line origin + t direction lies within `radius` of `centre`: |w + t d|^2 = r^2 with
/// w = origin - centre. False when it passes wide of the ball.
bool ballInterval(const PreciseVector& origin, const PreciseVector& direction, const PreciseVector& centre,
    double radius, double& from, double& to)
{
    const PreciseVector w = origin - centre;
    const double a = direction.lengthSquared();
    const double halfB = w.dot(direction);
    const double c = w.lengthSquared() - radius * radius;
    const double disc = halfB * halfB - a * c;
    if (disc < 0.0)
        return false;
    const double root = std::sqrt(disc);
    from = (-halfB - root) / a;
    to = (-halfB + root) / a;
    return true;
}

bool withinSegment(double t) { return t >= 0.0 && t <= 1.0; }

} // namespace

// The capsule is convex, so the line meets it in one interval: the union of where the line lies
// within the radius of either cap centre and where it lies in the cylinder between the two cap
// planes. Each piece is exact on its own, so no ray that runs nearly along the axis, starts
// inside or meets a capsule much fatter than long is misjudged.
int RBCapsuleGeometry::findIntersections(const Point& p0, const Point& p1, double t[2]) const
{
    const PreciseVector origin(p0);
    const PreciseVector direction = PreciseVector(p1) - origin;
    if (!(direction.lengthSquared() > 0.0))
        return 0;
    const PreciseVector extent(m_extent);
    const double radius = m_radius;
    Interval line;
    double from = 0.0;
    double to = 0.0;
    if (ballInterval(origin, direction, extent, radius, from, to))
        line.include(from, to);
    if (ballInterval(origin, direction, -extent, radius, from, to))
        line.include(from, to);

    const double halfLength = std::sqrt(extent.lengthSquared());
    if (halfLength > 0.0) {
        // Split origin and direction into their parts along the axis (x) and across it (r).
        const PreciseVector axis = extent * (1.0 / halfLength);
        const double originX = origin.dot(axis);
        const double directionX = direction.dot(axis);
        const PreciseVector originR = origin - axis * originX;
        const PreciseVector directionR = direction - axis * directionX;

        // Within the radius of the axis line: |originR + t directionR|^2 <= r^2.
        const double a = directionR.lengthSquared();
        const double halfB = originR.dot(directionR);
        const double c = originR.lengthSquared() - radius * radius;
        bool tube = false;
        double tubeFrom = -HUGE_VAL;
        double tubeTo = HUGE_VAL;
        if (a > 0.0) {
            const double disc = halfB * halfB - a * c;
            if (disc >= 0.0) {
                const double root = std::sqrt(disc);
                tubeFrom = (-halfB - root) / a;
                tubeTo = (-halfB + root) / a;
                tube = true;
            }
        } else {
            tube = c <= 0.0; // along the axis: inside the radius everywhere or nowhere
        }

        // Between the cap planes: -L <= originX + t directionX <= L.
        bool slab = false;
        double slabFrom = -HUGE_VAL;
        double slabTo = HUGE_VAL;
        if (directionX != 0.0) {
            const double first = (-halfLength - originX) / directionX;
            const double second = (halfLength - originX) / directionX;
            slabFrom = first < second ? first : second;
            slabTo = first < second ? second : first;
            slab = true;
        } else {
            slab = std::fabs(originX) <= halfLength;
        }

        // A zero direction is excluded above, so one of the two bounds the cylinder piece.
        const double cylinderFrom = tubeFrom > slabFrom ? tubeFrom : slabFrom;
        const double cylinderTo = tubeTo < slabTo ? tubeTo : slabTo;
        if (tube && slab && cylinderFrom <= cylinderTo)
            line.include(cylinderFrom, cylinderTo);
    }

    if (line.empty)
        return 0;
    t[0] = line.low;
    t[1] = line.high;
    return 2;
}

Direction RBCapsuleGeometry::getNormalAt(const Point& surfacePoint) const
{
    // Away from the nearest point of the axis segment.
    const float halfLength = m_extent.getLength();
    if (halfLength == 0.0f)
        return Direction(surfacePoint, false);
    const Vector axis = m_extent * (1.0f / halfLength);
    const float along = kvr::clamp(axis.dot(Vector(surfacePoint)), -halfLength, halfLength);
    return Direction(surfacePoint - axis * along, false);
}

bool RBCapsuleGeometry::getLineIntersection(
    const Point& p0, const Point& p1, float* distance, Direction* normal, int*, int*, int*) const
{
    ProfilerSection section(Profiler::kRaycastCapsule);
    double t[2];
    if (findIntersections(p0, p1, t) == 0)
        return false;
    double chosen;
    if (withinSegment(t[0]))
        chosen = t[0];
    else if (withinSegment(t[1]))
        chosen = t[1];
    else
        return false;
    const float parameter = static_cast<float>(chosen);
    if (distance)
        *distance = parameter;
    if (normal)
        *normal = getNormalAt(p0 + (p1 - p0) * parameter);
    return true;
}

bool RBCapsuleGeometry::getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances,
    Array<Direction>* normals, int*, Array<int>* triangleIndices, Array<int>* extraData) const
{
    ProfilerSection section(Profiler::kRaycastCapsule);
    double t[2];
    const int count = findIntersections(p0, p1, t);
    for (int i = 0; i < count; ++i) {
        if (!withinSegment(t[i]) || (i == 1 && t[1] == t[0]))
            continue;
        const float parameter = static_cast<float>(t[i]);
        distances->add(parameter);
        if (normals)
            normals->add(getNormalAt(p0 + (p1 - p0) * parameter));
        if (triangleIndices)
            triangleIndices->add(0);
        if (extraData)
            extraData->add(0);
    }
    return distances->getSize() > 0;
}

Point RBCapsuleGeometry::getClosestPoint(
    const Point& point, bool* inside, Direction* normal, int*, int*, int*, ElementInteraction*)
{
    // The nearest point of the axis segment.
    const float halfLength = m_extent.getLength();
    Point axisPoint;
    if (halfLength > 0.0f) {
        const Vector axis = m_extent * (1.0f / halfLength);
        const float along = axis.dot(Vector(point));
        if (along < -halfLength)
            axisPoint = Point(-m_extent);
        else if (along > halfLength)
            axisPoint = Point(m_extent);
        else
            axisPoint = Point(axis * along);
    }
    const Vector offset = point - axisPoint;
    const float distance = offset.getLength();
    if (inside)
        *inside = distance < m_radius;
    if (distance == 0.0f) {
        // On the axis: any direction across it will do; take the axis frame's second axis.
        const Vector across = Matrix::createONBase(m_extent).getColumnVector(1);
        if (normal && m_radius > 0.0f)
            *normal = Direction(across, false);
        return axisPoint + across * m_radius;
    }
    if (normal)
        *normal = Direction(offset, false);
    return axisPoint + offset * (m_radius / distance);
}

void RBCapsuleGeometry::serialize(SerializeOutputAdapter* out)
{
    RBGeometry::serialize(out);
    out->writeVector(m_extent);
    out->writeReal(m_radius);
}

void RBCapsuleGeometry::serialize(SerializeInputAdapter* in)
{
    RBGeometry::serialize(in);
    m_extent = in->readVector();
    takeFinite(m_radius, in->readReal(), className(), "Radius");
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
    KVR_REMOTE_REPUBLISH(this, "Extent", m_extent);
}

// --- Element ------------------------------------------------------------------------------------

RBCapsuleElement::RBCapsuleElement() = default;
RBCapsuleElement::RBCapsuleElement(RBCapsuleGeometry* geometry, RBMaterial* material)
    : RBElement(geometry, material)
{
}
RBCapsuleElement::RBCapsuleElement(RBCapsuleGeometry* geometry, RBMaterial* material, const Frame& frame)
    : RBElement(geometry, material, frame)
{
}
RBCapsuleElement::RBCapsuleElement(const RBCapsuleElement& other) = default;
RBCapsuleElement& RBCapsuleElement::operator=(const RBCapsuleElement& other) = default;
RBCapsuleElement::~RBCapsuleElement() { leaveBoundedEntity(); }

void RBCapsuleElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    const RBCapsuleGeometry* capsule = static_cast<const RBCapsuleGeometry*>(getGeometry());
    bounds.setOrigin(frame.getOrigin());
    if (!capsule) {
        bounds.setExtent(0.0f, 0.0f, 0.0f);
        return;
    }
    const Vector axis = frame.transformToParent(capsule->getExtent()).abs();
    const float radius = capsule->getRadius();
    bounds.setExtent(axis.getX() + radius, axis.getY() + radius, axis.getZ() + radius);
}

} // namespace kvr

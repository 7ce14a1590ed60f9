// The overlap tests of the sensor pairs. Each reads the sensor's frame and size and the
// rigid-body element's geometry at its world frame, and keeps nothing but the polyhedron pair's
// start vertex.

#include "kvr_aabb.h"
#include "kvr_linesegment.h"
#include "kvr_obb.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_gjk.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_sensorpairinteractions.h"
#include "sensor/kvr_spheresensor.h"

namespace kvr {

namespace {

/// The two sides of a pair as the shapes a test needs.
template <class SensorClass, class GeometryClass> struct PairShapes {
    const SensorClass* sensor = nullptr;
    GeometryClass* geometry = nullptr;
    /// The geometry's frame in world coordinates.
    Frame geometryFrame;

    /// False, with nothing taken, when a side is missing or of another kind: an element without
    /// a geometry, or a sensor element placed in an entity of another class.
    bool take(const SensorInteraction& pair)
    {
        const Sensor* own = pair.getSensor();
        const Element* other = pair.getElement2();
        if (!own || !own->hasCapability(SensorClass::classID()) || !other || !other->hasCapability(ClassId::kRBElement))
            return false;
        const RBElement* element = static_cast<const RBElement*>(other);
        RBGeometry* shape = element->getGeometry();
        if (!shape || !shape->hasCapability(GeometryClass::classID()))
            return false;
        sensor = static_cast<const SensorClass*>(own);
        geometry = static_cast<GeometryClass*>(shape);
        geometryFrame = element->getGlobalGeometryFrame();
        return true;
    }
};

/// The box sensor's volume as a support-mapped shape for the distance query: its corners in
/// closed form, so no polyhedron is built for the test.
struct SensorBox {
    using SupportHint = Point;
    Point corner;

    Point support(const Vector& direction, const Point&) const { return RBBoxGeometry::supportOf(corner, direction); }
};

/// Passes of the polyhedron's distance query per vertex.
constexpr unsigned int kPassesPerVertex = 2;

} // namespace

// --- Sphere sensor ---------------------------------------------------------------------------

SphereSensorRBInteraction::SphereSensorRBInteraction() { announce(RemoteDebug::kPlainObject, className()); }
SphereSensorRBInteraction::~SphereSensorRBInteraction() = default;

bool SphereSensorRBInteraction::computeOverlap()
{
    PairShapes<SphereSensor, RBGeometry> pair;
    if (!pair.take(*this))
        return false;
    const Point centre = pair.geometryFrame.transformToLocal(pair.sensor->getFrame().getOrigin());
    bool inside = false;
    const Point closest = pair.geometry->getClosestPoint(centre, &inside, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (inside)
        return true;
    const float radius = pair.sensor->getRadius();
    return closest.getSquaredDistanceTo(centre) < radius * radius;
}

// --- Box sensor and sphere -------------------------------------------------------------------

BoxSensorRBSphereInteraction::BoxSensorRBSphereInteraction() { announce(RemoteDebug::kPlainObject, className()); }
BoxSensorRBSphereInteraction::~BoxSensorRBSphereInteraction() = default;

bool BoxSensorRBSphereInteraction::computeOverlap()
{
    PairShapes<BoxSensor, RBSphereGeometry> pair;
    if (!pair.take(*this))
        return false;
    const Point centre = pair.sensor->getFrame().transformToLocal(pair.geometryFrame.getOrigin());
    const Point& corner = pair.sensor->getCorner();
    Point nearest = centre;
    bool outside = false;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = centre.get(axis);
        const float half = corner.get(axis);
        if (c > half || c < -half) {
            nearest.set(axis, c > half ? half : -half);
            outside = true;
        }
    }
    // A centre inside the box or on its surface overlaps at any radius.
    if (!outside)
        return true;
    const float radius = pair.geometry->getRadius();
    return nearest.getSquaredDistanceTo(centre) < radius * radius;
}

// --- Box sensor and box ----------------------------------------------------------------------

BoxSensorRBBoxInteraction::BoxSensorRBBoxInteraction() { announce(RemoteDebug::kPlainObject, className()); }
BoxSensorRBBoxInteraction::~BoxSensorRBBoxInteraction() = default;

bool BoxSensorRBBoxInteraction::computeOverlap()
{
    PairShapes<BoxSensor, RBBoxGeometry> pair;
    if (!pair.take(*this))
        return false;
    const Frame sensorFrame = pair.sensor->getFrame();
    const OBB body(pair.geometryFrame.getBase(), pair.geometryFrame.getOrigin(), Vector(pair.geometry->getCorner()));
    const OBB volume(sensorFrame.getBase(), sensorFrame.getOrigin(), Vector(pair.sensor->getCorner()));
    return volume.intersects(body);
}

// --- Box sensor and capsule ------------------------------------------------------------------

BoxSensorRBCapsuleInteraction::BoxSensorRBCapsuleInteraction() { announce(RemoteDebug::kPlainObject, className()); }
BoxSensorRBCapsuleInteraction::~BoxSensorRBCapsuleInteraction() = default;

bool BoxSensorRBCapsuleInteraction::computeOverlap()
{
    PairShapes<BoxSensor, RBCapsuleGeometry> pair;
    if (!pair.take(*this))
        return false;
    // The capsule in sensor coordinates: its core segment is centre + t halfAxis, -1 <= t <= 1.
    const Frame local = pair.sensor->getFrame().transformToLocal(pair.geometryFrame);
    const Point centre = local.getOrigin();
    const Vector halfAxis = local.transformToParent(pair.geometry->getExtent());
    const float radius = pair.geometry->getRadius();
    const AABB box(Vector(pair.sensor->getCorner()));

    // The line's closest approach lies beyond an end of the core: that end is the nearest point.
    float t = 0.0f;
    const float squaredDistance
        = box.getSquaredDistanceTo(LineSegment(centre, halfAxis), &t, nullptr, nullptr, nullptr);
    if (t < -1.0f)
        return box.getDistanceTo(centre - halfAxis) < radius;
    if (t > 1.0f)
        return box.getDistanceTo(centre + halfAxis) < radius;
    return squaredDistance < radius * radius;
}

// --- Box sensor and convex polyhedron --------------------------------------------------------

BoxSensorRBConvexPolyhedronInteraction::BoxSensorRBConvexPolyhedronInteraction()
{
    announce(RemoteDebug::kPlainObject, className());
}
BoxSensorRBConvexPolyhedronInteraction::~BoxSensorRBConvexPolyhedronInteraction() = default;

void BoxSensorRBConvexPolyhedronInteraction::onInsert()
{
    // A pooled pair may have served another polyhedron.
    m_hint = RBConvexPolyhedronGeometry::Support();
    SensorInteraction::onInsert();
}

bool BoxSensorRBConvexPolyhedronInteraction::computeOverlap()
{
    PairShapes<BoxSensor, RBConvexPolyhedronGeometry> pair;
    if (!pair.take(*this))
        return false;
    const unsigned int vertexCount = pair.geometry->getVertexCount();
    if (vertexCount == 0)
        return false;
    // The support search checks that the hint is one of this polyhedron's vertices, so a hint
    // left from before a reload only costs a climb from vertex 0.
    if (!m_hint.vertex)
        m_hint = RBConvexPolyhedronGeometry::Support(pair.geometry->getVertex(0));
    const SensorBox volume {pair.sensor->getCorner()};
    const GJK<RBConvexPolyhedronGeometry, SensorBox> query(pair.geometryFrame, pair.sensor->getFrame(), pair.geometry,
        &volume, m_hint, Point(), kPassesPerVertex * vertexCount, true);
    m_hint = query.getSupportA();
    return query.intersects();
}

// --- Line sensor -----------------------------------------------------------------------------

LineSensorRBInteraction::LineSensorRBInteraction() { announce(RemoteDebug::kPlainObject, className()); }
LineSensorRBInteraction::~LineSensorRBInteraction() = default;

bool LineSensorRBInteraction::computeOverlap()
{
    PairShapes<LineSensor, RBGeometry> pair;
    if (!pair.take(*this))
        return false;
    const Frame sensorFrame = pair.sensor->getFrame();
    const Point start = pair.geometryFrame.transformToLocal(sensorFrame.getOrigin());
    const Vector along
        = pair.geometryFrame.transformToLocal(sensorFrame.getBase().getColumnVector(0).scale(pair.sensor->getLength()));
    float t = 0.0f;
    return pair.geometry->getLineIntersection(start, start + along, &t, nullptr, nullptr, nullptr, nullptr);
}

} // namespace kvr

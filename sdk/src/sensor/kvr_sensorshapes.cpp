// The three sensors and their elements: their sizes, their announcements and their bounds.

#include "kvr_debug.h"
#include "kvr_obb.h"
#include "kvr_remotedebug.h"
#include "math/kvr_finite.h"
#include "math/kvr_valuecheck.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_spheresensor.h"

namespace kvr {

namespace {

/// Gives a sensor made with a size its element; a refused allocation leaves it without one, and
/// it then overlaps nothing.
template <class ElementClass> void giveElement(BoundedEntity& sensor)
{
    if (Element* element = KVR_NEW ElementClass)
        sensor.insertElement(element);
}

// A size with an infinity or a "not a number" in it gives bounds and overlap tests that answer
// at random (an infinite sphere let go of a body at its centre): it is reported and not taken, a
// setter keeping the old size and a constructor taking 0.

/// The bounds of an element whose entity is not its sensor: a point at the origin.
void setEmptyBounds(AABB& bounds)
{
    bounds.setOrigin(Point());
    bounds.setExtent(0.0f, 0.0f, 0.0f);
}

} // namespace

// --- Box -------------------------------------------------------------------------------------

BoxSensor::BoxSensor() { announceBoxSensor(); }

BoxSensor::BoxSensor(const Point& corner)
    : BoxSensor(corner, Frame())
{
}

BoxSensor::BoxSensor(const Point& corner, const Frame& frame)
    : Sensor(frame)
    , m_corner(acceptsFinite(isFinite(corner), className(), "Corner") ? corner : Point())
{
    announceBoxSensor();
    giveElement<BoxSensorElement>(*this);
}

BoxSensor::BoxSensor(const BoxSensor& other)
    : Sensor(other)
    , m_corner(other.m_corner)
{
    announceBoxSensor();
    giveElement<BoxSensorElement>(*this);
}

BoxSensor::~BoxSensor() { leaveEngines(); }

void BoxSensor::announceBoxSensor()
{
    announce(RemoteDebug::kBoxShape, className());
    KVR_REMOTE_PUBLISH(this, "Corner", m_corner);
}

void BoxSensor::setCorner(const Point& corner)
{
    if (!acceptsFinite(isFinite(corner), className(), "Corner"))
        return;
    KVR_REMOTE_REPUBLISH(this, "Corner", corner);
    m_corner = corner;
    onVolumeChanged();
}

BoxSensorElement::BoxSensorElement() { announce(RemoteDebug::kPlainObject, className()); }
BoxSensorElement::BoxSensorElement(const BoxSensorElement& other) = default;
BoxSensorElement::~BoxSensorElement() { leaveBoundedEntity(); }

void BoxSensorElement::computeBounds(AABB& bounds)
{
    const BoxSensor* sensor = getSensorAs<BoxSensor>();
    if (!sensor) {
        setEmptyBounds(bounds);
        return;
    }
    const Frame frame = sensor->getFrame();
    bounds = OBB(frame.getBase(), frame.getOrigin(), Vector(sensor->getCorner())).getAABB();
}

// --- Line ------------------------------------------------------------------------------------

LineSensor::LineSensor() { announceLineSensor(); }

LineSensor::LineSensor(float length)
    : LineSensor(length, Frame())
{
}

LineSensor::LineSensor(float length, const Frame& frame)
    : Sensor(frame)
    , m_length(acceptsFinite(isFinite(length), className(), "Length") ? length : 0.0f)
{
    announceLineSensor();
    giveElement<LineSensorElement>(*this);
}

LineSensor::LineSensor(const LineSensor& other)
    : Sensor(other)
    , m_length(other.m_length)
{
    announceLineSensor();
    giveElement<LineSensorElement>(*this);
}

LineSensor::~LineSensor() { leaveEngines(); }

void LineSensor::announceLineSensor()
{
    announce(RemoteDebug::kLineShape, className());
    KVR_REMOTE_PUBLISH(this, "Length", m_length);
}

void LineSensor::setLength(float length)
{
    if (!acceptsFinite(isFinite(length), className(), "Length"))
        return;
    KVR_REMOTE_REPUBLISH(this, "Extent", Vector(length, 0.0f, 0.0f));
    m_length = length;
    onVolumeChanged();
}

LineSensorElement::LineSensorElement() { announce(RemoteDebug::kPlainObject, className()); }
LineSensorElement::LineSensorElement(const LineSensorElement& other) = default;
LineSensorElement::~LineSensorElement() { leaveBoundedEntity(); }

void LineSensorElement::computeBounds(AABB& bounds)
{
    const LineSensor* sensor = getSensorAs<LineSensor>();
    if (!sensor) {
        setEmptyBounds(bounds);
        return;
    }
    // The box around the segment has the segment's midpoint as its centre and half its
    // projections as half sizes.
    const Frame frame = sensor->getFrame();
    const Vector half = frame.getBase().getColumnVector(0).scale(0.5f * sensor->getLength());
    bounds.setOrigin(frame.getOrigin() + half);
    bounds.setExtent(half.abs());
}

// --- Sphere ----------------------------------------------------------------------------------

SphereSensor::SphereSensor() { announceSphereSensor(); }

SphereSensor::SphereSensor(float radius)
    : SphereSensor(radius, Frame())
{
}

SphereSensor::SphereSensor(float radius, const Frame& frame)
    : Sensor(frame)
    , m_radius(acceptsFinite(isFinite(radius), className(), "Radius") ? radius : 0.0f)
{
    announceSphereSensor();
    giveElement<SphereSensorElement>(*this);
}

SphereSensor::SphereSensor(const SphereSensor& other)
    : Sensor(other)
    , m_radius(other.m_radius)
{
    announceSphereSensor();
    giveElement<SphereSensorElement>(*this);
}

SphereSensor::~SphereSensor() { leaveEngines(); }

void SphereSensor::announceSphereSensor()
{
    announce(RemoteDebug::kSphereShape, className());
    KVR_REMOTE_PUBLISH(this, "Radius", m_radius);
}

void SphereSensor::setRadius(float radius)
{
    if (!acceptsFinite(isFinite(radius), className(), "Radius"))
        return;
    KVR_REMOTE_REPUBLISH(this, "Radius", radius);
    m_radius = radius;
    onVolumeChanged();
}

SphereSensorElement::SphereSensorElement() { announce(RemoteDebug::kPlainObject, className()); }
SphereSensorElement::SphereSensorElement(const SphereSensorElement& other) = default;
SphereSensorElement::~SphereSensorElement() { leaveBoundedEntity(); }

void SphereSensorElement::computeBounds(AABB& bounds)
{
    const SphereSensor* sensor = getSensorAs<SphereSensor>();
    if (!sensor) {
        setEmptyBounds(bounds);
        return;
    }
    const float radius = sensor->getRadius();
    bounds.setOrigin(sensor->getFrame().getOrigin());
    bounds.setExtent(radius, radius, radius);
}

} // namespace kvr

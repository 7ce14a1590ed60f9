#include "sensor/kvr_sensorinteraction.h"

#include "kvr_eventhandler.h"
#include "sensor/kvr_sensor.h"
#include "sensor/kvr_sensorevents.h"

namespace kvr {

// --- Events ----------------------------------------------------------------------------------

SensorEnterEvent::SensorEnterEvent(Sensor* sensor, Element* element)
    : m_sensor(sensor)
    , m_element(element)
{
}

SensorEnterEvent::~SensorEnterEvent() = default;

Item* SensorEnterEvent::getSourceItem() const { return m_sensor; }

SensorLeaveEvent::SensorLeaveEvent(Sensor* sensor, Element* element)
    : m_sensor(sensor)
    , m_element(element)
{
}

SensorLeaveEvent::~SensorLeaveEvent() = default;

Item* SensorLeaveEvent::getSourceItem() const { return m_sensor; }

// --- Sensor interaction ----------------------------------------------------------------------

SensorInteraction::SensorInteraction() = default;

SensorInteraction::SensorInteraction(const SensorInteraction& other) = default;

SensorInteraction& SensorInteraction::operator=(const SensorInteraction& other) = default;

SensorInteraction::~SensorInteraction() = default;

Sensor* SensorInteraction::getSensor() const
{
    BoundedEntity* entity = getBoundedEntity1();
    return entity && entity->hasCapability(ClassId::kSensor) ? static_cast<Sensor*>(entity) : nullptr;
}

bool SensorInteraction::isOverlapping()
{
    if (m_dirty || m_computedVersion != elementVersion())
        computeNow();
    return m_overlapping;
}

void SensorInteraction::forceUpdate()
{
    computeNow();
    m_reported = m_overlapping;
}

void SensorInteraction::computeNow()
{
    m_overlapping = computeOverlap();
    m_dirty = false;
    m_computedVersion = elementVersion();
}

unsigned int SensorInteraction::elementVersion() const
{
    const Element* element = getElement2();
    const BoundedEntity* entity = element ? element->getBoundedEntity() : nullptr;
    return entity ? entity->getVersion() : 0;
}

void SensorInteraction::scheduleEvents()
{
    if (getElement1() && getElement2())
        requestNotification();
}

void SensorInteraction::doEvents()
{
    const Sensor* sensor = getSensor();
    if (!sensor || !sensor->getSensorEventHandler())
        return;
    const bool overlapping = isOverlapping();
    if (overlapping != m_reported)
        report(overlapping);
}

void SensorInteraction::report(bool overlapping)
{
    Sensor* sensor = getSensor();
    EventHandler* handler = sensor ? sensor->getSensorEventHandler() : nullptr;
    // The flag changes before the handler runs: a handler that queries, moves the sensor or
    // removes the body finds the pair as reported, and this object may be pooled on return.
    m_reported = overlapping;
    if (!handler)
        return;
    if (overlapping) {
        SensorEnterEvent event(sensor, getElement2());
        handler->handleEvent(&event);
    } else {
        SensorLeaveEvent event(sensor, getElement2());
        handler->handleEvent(&event);
    }
}

void SensorInteraction::onInsert()
{
    if (getElement1() && !getElement1()->hasCapability(ClassId::kSensorElement))
        swapElements();
    ElementInteraction::onInsert();
    m_overlapping = false;
    m_dirty = true;
    m_reported = false;
    doEvents();
}

void SensorInteraction::onRemove()
{
    // The pair ends: whatever the shapes do now, an enter that went out needs its leave.
    if (m_reported)
        report(false);
    ElementInteraction::onRemove();
}

void SensorInteraction::onInteract(float dt)
{
    ElementInteraction::onInteract(dt);
    m_dirty = true;
    doEvents();
    // The events answer for the frames before the solve, which moves the body of an active
    // pair: a query after the step must look again.
    m_dirty = true;
}

void SensorInteraction::onNotify()
{
    ElementInteraction::onNotify();
    m_dirty = true;
    doEvents();
}

} // namespace kvr

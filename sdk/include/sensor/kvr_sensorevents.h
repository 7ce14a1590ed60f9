#pragma once

#include "kvr_event.h"
#include "sensor/kvr_sensorclassids.h"

namespace kvr {

class Element;
class Sensor;

/// An element of a rigid body began to overlap a sensor. Handed to the sensor's handler at once,
/// never queued: it lives for the call only.
class KVR_API SensorEnterEvent : public Event {
    KVR_ITEM(SensorEnterEvent, Event)

public:
    SensorEnterEvent() = default;
    SensorEnterEvent(Sensor* sensor, Element* element);
    ~SensorEnterEvent() override;

    Sensor* getSensor() const { return m_sensor; }
    Element* getElement() const { return m_element; }
    Item* getSourceItem() const override;

private:
    Sensor* m_sensor = nullptr;
    Element* m_element = nullptr;
};

/// An element of a rigid body stopped overlapping a sensor, or their pair ended after an enter.
/// Handed over as the enter event is.
class KVR_API SensorLeaveEvent : public Event {
    KVR_ITEM(SensorLeaveEvent, Event)

public:
    SensorLeaveEvent() = default;
    SensorLeaveEvent(Sensor* sensor, Element* element);
    ~SensorLeaveEvent() override;

    Sensor* getSensor() const { return m_sensor; }
    Element* getElement() const { return m_element; }
    Item* getSourceItem() const override;

private:
    Sensor* m_sensor = nullptr;
    Element* m_element = nullptr;
};

} // namespace kvr

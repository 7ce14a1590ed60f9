#pragma once

#include "kvr_aabb.h"
#include "sensor/kvr_sensor.h"

namespace kvr {

/// A line sensor: the segment from the frame's origin along the frame's X axis, `length` long.
/// It overlaps an element whose surface it crosses; a segment wholly inside a shape crosses
/// nothing and does not overlap it.
class KVR_API LineSensor : public Sensor {
    KVR_ITEM(LineSensor, Sensor)
    KVR_SERIALIZED

public:
    /// Length 0 and no element: the form that reading fills in.
    LineSensor();
    /// The sensor makes its element.
    explicit LineSensor(float length);
    LineSensor(float length, const Frame& frame);
    /// Copies the sensor part and the length, with an element of its own.
    LineSensor(const LineSensor& other);
    LineSensor& operator=(const LineSensor&) = delete;
    ~LineSensor() override;

    float getLength() const { return m_length; }
    /// Queries follow the new length at once; events follow at the start of the next step. An
    /// infinite length or one that is not a number is reported and not taken.
    void setLength(float length);

private:
    void announceLineSensor();

    float m_length = 0.0f;
};

/// The element of a `LineSensor` (element id 17); its bounds enclose the segment.
class KVR_API LineSensorElement : public SensorElement {
    KVR_ITEM(LineSensorElement, SensorElement)

public:
    LineSensorElement();
    LineSensorElement(const LineSensorElement& other);
    LineSensorElement& operator=(const LineSensorElement& other) = default;
    ~LineSensorElement() override;

    unsigned int getElementId() const override { return ElementId::kLineSensor; }

protected:
    void computeBounds(AABB& bounds) override;
};

} // namespace kvr

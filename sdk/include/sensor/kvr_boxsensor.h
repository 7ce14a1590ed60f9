#pragma once

#include "kvr_aabb.h"
#include "kvr_tuple.h"
#include "sensor/kvr_sensor.h"

namespace kvr {

/// A box sensor: the box from -corner to +corner along the axes of the sensor frame.
class KVR_API BoxSensor : public Sensor {
    KVR_ITEM(BoxSensor, Sensor)
    KVR_SERIALIZED

public:
    /// Corner (0, 0, 0) and no element: the form that reading fills in.
    BoxSensor();
    /// `corner` holds the half sizes; the sensor makes its element.
    explicit BoxSensor(const Point& corner);
    BoxSensor(const Point& corner, const Frame& frame);
    /// Copies the sensor part and the corner, with an element of its own.
    BoxSensor(const BoxSensor& other);
    BoxSensor& operator=(const BoxSensor&) = delete;
    ~BoxSensor() override;

    const Point& getCorner() const { return m_corner; }
    /// Queries follow the new size at once; events follow at the start of the next step. A
    /// corner with an infinity or a "not a number" in it is reported and not taken.
    void setCorner(const Point& corner);

private:
    void announceBoxSensor();

    Point m_corner;
};

/// The element of a `BoxSensor` (element id 18); its bounds enclose the turned box.
class KVR_API BoxSensorElement : public SensorElement {
    KVR_ITEM(BoxSensorElement, SensorElement)

public:
    BoxSensorElement();
    BoxSensorElement(const BoxSensorElement& other);
    BoxSensorElement& operator=(const BoxSensorElement& other) = default;
    ~BoxSensorElement() override;

    unsigned int getElementId() const override { return ElementId::kBoxSensor; }

protected:
    void computeBounds(AABB& bounds) override;
};

} // namespace kvr

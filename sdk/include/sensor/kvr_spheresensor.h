#pragma once

#include "kvr_aabb.h"
#include "sensor/kvr_sensor.h"

namespace kvr {

/// A sphere sensor: the ball of `radius` around the frame's origin. A centre inside a shape
/// overlaps it at any radius, 0 included.
class KVR_API SphereSensor : public Sensor {
    KVR_ITEM(SphereSensor, Sensor)
    KVR_SERIALIZED

public:
    /// Radius 0 and no element: the form that reading fills in.
    SphereSensor();
    /// The sensor makes its element.
    explicit SphereSensor(float radius);
    SphereSensor(float radius, const Frame& frame);
    /// Copies the sensor part and the radius, with an element of its own.
    SphereSensor(const SphereSensor& other);
    SphereSensor& operator=(const SphereSensor&) = delete;
    ~SphereSensor() override;

    float getRadius() const { return m_radius; }
    /// Queries follow the new radius at once; events follow at the start of the next step. An
    /// infinite radius or one that is not a number is reported and not taken.
    void setRadius(float radius);

private:
    void announceSphereSensor();

    float m_radius = 0.0f;
};

/// The element of a `SphereSensor` (element id 16); its bounds are the cube around the ball.
class KVR_API SphereSensorElement : public SensorElement {
    KVR_ITEM(SphereSensorElement, SensorElement)

public:
    SphereSensorElement();
    SphereSensorElement(const SphereSensorElement& other);
    SphereSensorElement& operator=(const SphereSensorElement& other) = default;
    ~SphereSensorElement() override;

    unsigned int getElementId() const override { return ElementId::kSphereSensor; }

protected:
    void computeBounds(AABB& bounds) override;
};

} // namespace kvr

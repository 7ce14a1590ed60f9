#pragma once

#include "kvr_event.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbclassids.h"

#include <cstdint>

namespace kvr {

class RBElement;
class RigidBody;

/// One solved contact row, handed at once after the solve to the contact handlers of body 1,
/// body 2 and the module, each if set. It lives only during the call: a handler copies what it
/// wants to keep. Stores nothing.
class KVR_API RBContactEvent : public Event {
    KVR_ITEM(RBContactEvent, Event)
    KVR_SERIALIZED

public:
    RBContactEvent() = default;
    /// `normal` points from body 1 towards body 2, world space; the magnitudes are impulses
    /// (N s). Bodies and elements are not owned.
    RBContactEvent(RigidBody* body1, RigidBody* body2, const Point& point, const Vector& normal, float normalMagnitude,
        const Vector& frictionDirection, float frictionMagnitude, RBElement* element1, RBElement* element2,
        std::intptr_t geometryData1, std::intptr_t geometryData2, std::intptr_t extraGeometryData1,
        std::intptr_t extraGeometryData2);

    RigidBody* getBody1() const { return m_body1; }
    RigidBody* getBody2() const { return m_body2; }
    const Point& getPoint() const { return m_point; }
    const Vector& getNormal() const { return m_normal; }
    float getNormalMagnitude() const { return m_normalMagnitude; }
    const Vector& getFrictionDirection() const { return m_frictionDirection; }
    float getFrictionMagnitude() const { return m_frictionMagnitude; }
    RBElement* getElement1() const { return m_element1; }
    RBElement* getElement2() const { return m_element2; }
    /// The features of the two elements that the detector reported; pointer-sized, as in the row.
    std::intptr_t getGeometryData1() const { return m_geometryData1; }
    std::intptr_t getGeometryData2() const { return m_geometryData2; }
    std::intptr_t getExtraGeometryData1() const { return m_extraGeometryData1; }
    std::intptr_t getExtraGeometryData2() const { return m_extraGeometryData2; }

    Vector getNormalImpulse() const { return m_normal.scale(m_normalMagnitude); }
    Vector getFrictionImpulse() const { return m_frictionDirection.scale(m_frictionMagnitude); }
    /// Body 2's velocity at the point minus body 1's, as the bodies move now.
    Vector getRelativeVelocityAfter() const;
    /// The same with the contact's impulses taken back out of the dynamic bodies.
    Vector getRelativeVelocityBefore() const;
    float getRelativeNormalVelocityAfter() const { return m_normal.dot(getRelativeVelocityAfter()); }
    float getRelativeNormalVelocityBefore() const { return m_normal.dot(getRelativeVelocityBefore()); }
    Vector getRelativeTangentialVelocityAfter() const { return tangential(getRelativeVelocityAfter()); }
    Vector getRelativeTangentialVelocityBefore() const { return tangential(getRelativeVelocityBefore()); }

private:
    Vector tangential(const Vector& v) const { return v - m_normal.scale(m_normal.dot(v)); }

    RigidBody* m_body1 = nullptr;
    RigidBody* m_body2 = nullptr;
    Point m_point;
    Vector m_normal;
    float m_normalMagnitude = 0.0f;
    Vector m_frictionDirection;
    float m_frictionMagnitude = 0.0f;
    RBElement* m_element1 = nullptr;
    RBElement* m_element2 = nullptr;
    std::intptr_t m_geometryData1 = 0;
    std::intptr_t m_geometryData2 = 0;
    std::intptr_t m_extraGeometryData1 = 0;
    std::intptr_t m_extraGeometryData2 = 0;
};

} // namespace kvr

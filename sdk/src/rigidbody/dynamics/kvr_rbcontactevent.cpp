/*
 * Records one contact as plain values and derives the relative velocity of the two bodies at its
 * point, after and before the impulse. The velocity after is read from the bodies' current state,
 * and the one before is found by taking the impulse back out of that state. Both therefore hold
 * only while the bodies still have the velocities the contact left them with.
 */
#include "rigidbody/kvr_rbcontactevent.h"

#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

RBContactEvent::RBContactEvent(RigidBody* body1, RigidBody* body2, const Point& point, const Vector& normal,
    float normalMagnitude, const Vector& frictionDirection, float frictionMagnitude, RBElement* element1,
    RBElement* element2, std::intptr_t geometryData1, std::intptr_t geometryData2, std::intptr_t extraGeometryData1,
    std::intptr_t extraGeometryData2)
    : m_body1(body1)
    , m_body2(body2)
    , m_point(point)
    , m_normal(normal)
    , m_normalMagnitude(normalMagnitude)
    , m_frictionDirection(frictionDirection)
    , m_frictionMagnitude(frictionMagnitude)
    , m_element1(element1)
    , m_element2(element2)
    , m_geometryData1(geometryData1)
    , m_geometryData2(geometryData2)
    , m_extraGeometryData1(extraGeometryData1)
    , m_extraGeometryData2(extraGeometryData2)
{
}

Vector RBContactEvent::getRelativeVelocityAfter() const
{
    return m_body2->getGlobalPointVelocity(m_point) - m_body1->getGlobalPointVelocity(m_point);
}

namespace {

/// The velocity of `body` at `point` before it received `impulse` at that point.
Vector velocityBefore(const RigidBody* body, const Point& point, const Vector& impulse)
{
    const Vector arm = body->getOrigin().getVectorTo(point);
    Vector linear = body->getVelocity();
    Vector angular = body->getAngularVelocity();
    // An impulse changes only a dynamic body; others keep their current velocity. With mass 2,
    // impulse 6 and a speed of 3 now, the earlier speed is 3 - 6 / 2 = 0.
    if (body->isDynamic()) {
        linear -= impulse.scale(1.0f / body->getMovingMass());
        // The arm crossed with the impulse is the angular impulse, which the inverse inertia turns
        // into a change of spin.
        angular -= body->getInertiaTensor().transformInverted(arm.cross(impulse), body->getFrame());
    }
    return linear + angular.cross(arm);
}

} // namespace

Vector RBContactEvent::getRelativeVelocityBefore() const
{
    // The contact pushed body 2 along the impulse and body 1 against it.
    const Vector impulse = getNormalImpulse() + getFrictionImpulse();
    return velocityBefore(m_body2, m_point, impulse) - velocityBefore(m_body1, m_point, -impulse);
}

} // namespace kvr

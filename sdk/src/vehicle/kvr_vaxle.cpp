// The shaft: its values, its integration and its stored form.

#include "vehicle/kvr_vaxle.h"

#include "kvr_debug.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cmath>

namespace kvr {

namespace {

/// 2 pi as a float: the angle is kept within one turn of either sign.
constexpr float kFullTurn = 6.2831855f;

/// A shaft value that is not a finite number would spread through every coupling of the
/// drivetrain in the next solve, so it is reported and not taken.
bool acceptsAxleValue(float value, const char* label) { return acceptsFinite(std::isfinite(value), "VAxle", label); }

/// Every coupling and the shaft's own rows divide by the moment of inertia: at 0 or below no
/// impulse could turn the shaft, nor the shaft pass one on, and each would be refused in every
/// sweep. Such a value is reported once, where it is given, and not taken.
bool acceptsInertia(float value)
{
    if (!acceptsAxleValue(value, "Moment of inertia"))
        return false;
    if (!(value > 0.0f)) {
        KVR_ERROR("Moment of inertia of VAxle is " << value << ", not above 0: the value is not taken");
        return false;
    }
    return true;
}

} // namespace

VAxle::VAxle() { announceAxle(); }

VAxle::VAxle(float momentOfInertia)
    : m_momentOfInertia(acceptsInertia(momentOfInertia) ? momentOfInertia : 1.0f)
{
    announceAxle();
}

VAxle::~VAxle() = default;

void VAxle::announceAxle() const
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "VAxle");
    KVR_REMOTE_PUBLISH(this, "Angle", m_angle);
    KVR_REMOTE_PUBLISH(this, "Angular velocity", m_angularVelocity);
    KVR_REMOTE_PUBLISH(this, "Angular acceleration", m_angularAcceleration);
    KVR_REMOTE_PUBLISH(this, "Moment of Inertia", m_momentOfInertia);
}

void VAxle::setAngle(float angle)
{
    if (!acceptsAxleValue(angle, "Angle"))
        return;
    m_angle = angle;
    KVR_REMOTE_REPUBLISH(this, "Angle", m_angle);
}

void VAxle::addAngle(float angle) { setAngle(angle); }

void VAxle::setAngularVelocity(float velocity)
{
    if (!acceptsAxleValue(velocity, "Angular velocity"))
        return;
    m_angularVelocity = velocity;
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
}

void VAxle::addAngularVelocity(float velocity)
{
    // The couplings hand their impulses in here; an application may as well.
    if (!acceptsAxleValue(velocity, "Angular velocity"))
        return;
    m_angularVelocity += velocity;
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
}

void VAxle::setAngularAcceleration(float acceleration)
{
    if (!acceptsAxleValue(acceleration, "Angular acceleration"))
        return;
    m_angularAcceleration = acceleration;
    KVR_REMOTE_REPUBLISH(this, "Angular acceleration", m_angularAcceleration);
}

void VAxle::addAngularAcceleration(float acceleration)
{
    if (!acceptsAxleValue(acceleration, "Angular acceleration"))
        return;
    m_angularAcceleration += acceleration;
    KVR_REMOTE_REPUBLISH(this, "Angular acceleration", m_angularAcceleration);
}

void VAxle::setMomentOfInertia(float momentOfInertia)
{
    if (!acceptsInertia(momentOfInertia))
        return;
    m_momentOfInertia = momentOfInertia;
    KVR_REMOTE_REPUBLISH(this, "Moment of Inertia", m_momentOfInertia);
}

void VAxle::afterSolve(float dt)
{
    // The angle advances with the speed the solve left, before the acceleration is added.
    m_angle += dt * m_angularVelocity;
    m_angularVelocity += dt * m_angularAcceleration;
    m_angularAcceleration = 0.0f;
    m_angle = std::fmod(m_angle, kFullTurn);
    KVR_REMOTE_REPUBLISH(this, "Angle", m_angle);
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
    KVR_REMOTE_REPUBLISH(this, "Angular acceleration", m_angularAcceleration);
}

void VAxle::serialize(SerializeOutputAdapter* out)
{
    VComponent::serialize(out);
    out->writeReal(m_momentOfInertia);
    out->writeReal(m_angle);
    out->writeReal(m_angularVelocity);
    out->writeReal(m_angularAcceleration);
}

void VAxle::serialize(SerializeInputAdapter* in)
{
    VComponent::serialize(in);
    const float momentOfInertia = in->readReal();
    if (acceptsInertia(momentOfInertia))
        m_momentOfInertia = momentOfInertia;
    takeFinite(m_angle, in->readReal(), "VAxle", "Angle");
    takeFinite(m_angularVelocity, in->readReal(), "VAxle", "Angular velocity");
    takeFinite(m_angularAcceleration, in->readReal(), "VAxle", "Angular acceleration");
    KVR_REMOTE_REPUBLISH(this, "Moment of Inertia", m_momentOfInertia);
    KVR_REMOTE_REPUBLISH(this, "Angle", m_angle);
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
    KVR_REMOTE_REPUBLISH(this, "Angular acceleration", m_angularAcceleration);
}

} // namespace kvr

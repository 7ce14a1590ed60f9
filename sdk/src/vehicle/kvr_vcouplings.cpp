// The rigid coupling and the clutch: rows that pull two shafts towards one speed.

#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vclutch.h"
#include "vehicle/kvr_vconnection.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vimpulserow.h"

#include <cmath>

namespace kvr {

namespace {

float angularToleranceOf(const VComponent& component)
{
    const Vehicle* vehicle = component.getVehicle();
    return vehicle ? vehicle->getAngularTolerance() : 0.0f;
}

/// The shaft's speed; a missing shaft stands still.
float speedOf(const VAxle* axle) { return axle ? axle->getAngularVelocity() : 0.0f; }

/// The shaft's share of an impulse: its speed changes by impulse / moment of inertia.
void turn(VAxle* axle, float impulse)
{
    if (axle)
        axle->addAngularVelocity(impulse / axle->getMomentOfInertia());
}

float inverseInertiaOf(const VAxle* axle) { return axle ? 1.0f / axle->getMomentOfInertia() : 0.0f; }

} // namespace

// --- Rigid coupling --------------------------------------------------------------------------

VConnection::VConnection()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "VConnection");
    KVR_REMOTE_PUBLISH(this, "Magnitude", m_magnitude);
}

VConnection::~VConnection() = default;

void VConnection::beforeSolve(float)
{
    m_solved = false;
    // A coupling with a shaft missing has nothing to hold together.
    if (!m_axle1 || !m_axle2) {
        m_inverseInertia = 0.0f;
        return;
    }
    m_inverseInertia = inverseInertiaOf(m_axle1) + inverseInertiaOf(m_axle2);
    turn(m_axle1, m_magnitude);
    turn(m_axle2, -m_magnitude);
}

void VConnection::onSolve(float)
{
    m_solved = true;
    if (m_inverseInertia == 0.0f)
        return;
    const float tolerance = angularToleranceOf(*this);
    const float error = speedOf(m_axle2) - speedOf(m_axle1);
    if (error < -tolerance || error > tolerance) {
        const float impulse = error / m_inverseInertia;
        m_magnitude += impulse;
        turn(m_axle1, impulse);
        turn(m_axle2, -impulse);
        m_solved = false;
    }
    KVR_REMOTE_REPUBLISH(this, "Magnitude", m_magnitude);
}

void VConnection::onComponentRemoved(VComponent* component)
{
    if (m_axle1 == component)
        m_axle1 = nullptr;
    if (m_axle2 == component)
        m_axle2 = nullptr;
}

// --- Clutch ----------------------------------------------------------------------------------

VClutch::VClutch() = default;

VClutch::~VClutch() = default;

void VClutch::setMaxTorque(float torque)
{
    // It bounds the impulse between the shafts in every solve.
    if (acceptsFinite(std::isfinite(torque), "VClutch", "Maximum torque"))
        m_maxTorque = torque;
}

void VClutch::beforeSolve(float dt)
{
    m_solved = false;
    m_upperBound = dt * m_maxTorque;
    m_lowerBound = -(m_maxTorque * dt);
    m_magnitude = 0.0f;
    m_inverseInertia = inverseInertiaOf(m_axle1) + inverseInertiaOf(m_axle2);
}

void VClutch::onSolve(float)
{
    m_solved = true;
    const float error = speedOf(m_axle2) - speedOf(m_axle1);
    float impulse = 0.0f;
    if (solveBoundedImpulse(
            error, m_inverseInertia, m_lowerBound, m_upperBound, angularToleranceOf(*this), m_magnitude, impulse)) {
        turn(m_axle1, impulse);
        turn(m_axle2, -impulse);
        m_solved = false;
    }
}

void VClutch::onComponentRemoved(VComponent* component)
{
    if (m_axle1 == component)
        m_axle1 = nullptr;
    if (m_axle2 == component)
        m_axle2 = nullptr;
}

} // namespace kvr

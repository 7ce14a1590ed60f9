/*
 * Drives two bodies to turn against each other at a set rate through a single angular constraint
 * row. Each step, onInteract turns the body-local axes into the world frame, bounds the row by the
 * impulse the maximum torque gives in that step, and hands it over with an error for the angle
 * still owed. The row carries state from step to step: its solved magnitude and its last error
 * decide the next error.
 */
#include "rigidbody/kvr_rbangularmotor.h"

#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_motorvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

namespace {

/// The most angle (rad) the motor works off besides its velocity.
constexpr float kLargestDriftError = 0.1f;

} // namespace

RBAngularMotor::RBAngularMotor()
    : RBMotor("Maximum torque")
{
    construct();
}

RBAngularMotor::RBAngularMotor(RigidBody* body1, RigidBody* body2, const Direction& axis, float velocity)
    : RBMotor("Maximum torque", body1, body2, axis, velocity)
{
    keepGivenAxes(className());
    construct();
}

RBAngularMotor::RBAngularMotor(
    RigidBody* body1, RigidBody* body2, const Direction& localAxis1, const Direction& localAxis2, float velocity)
    : RBMotor("Maximum torque", body1, body2, localAxis1, localAxis2, velocity)
{
    keepGivenAxes(className());
    construct();
}

RBAngularMotor::~RBAngularMotor() = default;

void RBAngularMotor::construct()
{
    keepUsableAxis(m_localAxis1, className(), "Axis 1");
    keepUsableAxis(m_localAxis2, className(), "Axis 2");
    keepUsable(m_velocity, 0.0f, className(), "Velocity");
    announce(RemoteDebug::kPlainObject, className());
    announceRow(m_constraint);
    publishValues(true);
}

void RBAngularMotor::collectOwnRows(Array<RBConstraint*>* rows) { rows->add(&m_constraint); }

void RBAngularMotor::onInteract(float dt)
{
    // Cleared ahead of the early return, so a step without a row leaves it false.
    m_inserted = false;
    // Written as a negation so that a NaN bound is turned away along with 0 and negative ones.
    if (!(m_maximum > 0.0f) || !canHandOverRows())
        return;
    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    const Vector axis1 = body1->getFrame().transformToParent(m_localAxis1);
    const Vector axis2 = body2->getFrame().transformToParent(m_localAxis2);
    m_constraint.setAxis1(axis1);
    m_constraint.setAxis2(axis2);
    // An angular row's target is body 1's turning rate about the axis relative to body 2.
    m_constraint.setTarget(m_velocity);
    const float upper = dt * m_maximum;
    const float lower = -m_maximum * dt;
    m_constraint.setMaximumMagnitude(upper);
    m_constraint.setMinimumMagnitude(lower);

    // The drift error integrates how far the bodies fell behind the velocity; a motor at its
    // bound could not have done better, so it starts over.
    const float magnitude = m_constraint.getMagnitude();
    float drift = 0.0f;
    // The magnitude comes from the last solve, the bounds from this step. With a maximum of 50 and
    // dt 0.01 they are -0.5 and 0.5: a magnitude of 0.2 keeps the drift going, one of 0.5 drops it
    // to 0.
    if (magnitude > lower && magnitude < upper) {
        const float rate1 = body1->getAngularVelocity().dot(axis1);
        const float rate2 = body2->getAngularVelocity().dot(axis2);
        // With velocity 2, rate1 1.5, rate2 0 and dt 0.01 the step adds 0.005 rad to the error the
        // row already holds.
        drift = kvr::clamp(m_constraint.getConstraintError() + (rate2 - rate1 + m_velocity) * dt, -kLargestDriftError,
            kLargestDriftError);
    }
    m_constraint.setConstraintError(drift);
    insertRow(m_constraint);
    m_inserted = true;
}

void RBAngularMotor::serialize(SerializeOutputAdapter* out)
{
    RBMotor::serialize(out);
    writeMotorAxes(out, m_localAxis1, m_localAxis2);
    out->writeReal(m_maximum);
    out->writeReal(m_velocity);
}

void RBAngularMotor::serialize(SerializeInputAdapter* in)
{
    RBMotor::serialize(in);
    // Must follow the order of writing: axes, maximum, velocity.
    readMotorAxes(in, m_localAxis1, m_localAxis2, className());
    takeBound(m_maximum, in->readReal(), className(), "Maximum torque");
    takeFinite(m_velocity, in->readReal(), className(), "Velocity");
    publishValues(false);
}

} // namespace kvr

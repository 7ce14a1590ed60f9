/*
 * Drives two rigid bodies along an axis at a chosen relative speed, with one point row of limited
 * force. RBMotor keeps the axes, velocity and maximum; onInteract rebuilds the row from them each
 * step, so changed settings take effect in the next one.
 */
#include "rigidbody/kvr_rblinearmotor.h"

#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_motorvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBLinearMotor::RBLinearMotor()
    : RBMotor("Maximum force")
{
    construct();
}

RBLinearMotor::RBLinearMotor(RigidBody* body1, RigidBody* body2, const Direction& axis, float velocity)
    : RBMotor("Maximum force", body1, body2, axis, velocity)
{
    keepGivenAxes(className());
    construct();
}

RBLinearMotor::RBLinearMotor(
    RigidBody* body1, RigidBody* body2, const Direction& localAxis1, const Direction& localAxis2, float velocity)
    : RBMotor("Maximum force", body1, body2, localAxis1, localAxis2, velocity)
{
    keepGivenAxes(className());
    construct();
}

RBLinearMotor::~RBLinearMotor() = default;

void RBLinearMotor::construct()
{
    keepUsableAxis(m_localAxis1, className(), "Axis 1");
    keepUsableAxis(m_localAxis2, className(), "Axis 2");
    keepUsable(m_velocity, 0.0f, className(), "Velocity");
    announce(RemoteDebug::kPlainObject, className());
    announceRow(m_constraint);
    publishValues(true);
}

void RBLinearMotor::collectOwnRows(Array<RBConstraint*>* rows) { rows->add(&m_constraint); }

void RBLinearMotor::onInteract(float dt)
{
    // Cleared before the early return, so that a step without a row doesn't go on reporting the
    // previous one.
    m_inserted = false;
    // Written as a negated comparison so that NaN stops the motor as well as zero or a negative
    // maximum.
    if (!(m_maximum > 0.0f) || !canHandOverRows())
        return;
    RigidBody* body1 = getRigidBody1();
    m_constraint.setPoint(body1->getOrigin().getMidpointTo(getRigidBody2()->getOrigin()));
    m_constraint.setAxis(body1->getFrame().transformToParent(m_localAxis1));
    // A point row's target is body 2's speed along the axis relative to body 1.
    m_constraint.setTarget(m_velocity);
    // The row is bounded by impulse, the maximum by force, hence the factor dt: a force of 200
    // over a step of 0.01 allows impulses from -2 to 2, whatever the step length does to the count
    // of steps.
    m_constraint.setMaximumMagnitude(dt * m_maximum);
    m_constraint.setMinimumMagnitude(-m_maximum * dt);
    insertRow(m_constraint);
    m_inserted = true;
}

void RBLinearMotor::serialize(SerializeOutputAdapter* out)
{
    RBMotor::serialize(out);
    writeMotorAxes(out, m_localAxis1, m_localAxis2);
    out->writeReal(m_velocity);
    out->writeReal(m_maximum);
}

void RBLinearMotor::serialize(SerializeInputAdapter* in)
{
    RBMotor::serialize(in);
    // Follows the order of the writes: axes, velocity, maximum.
    readMotorAxes(in, m_localAxis1, m_localAxis2, className());
    takeFinite(m_velocity, in->readReal(), className(), "Velocity");
    takeBound(m_maximum, in->readReal(), className(), "Maximum force");
    publishValues(false);
}

} // namespace kvr

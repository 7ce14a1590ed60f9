#include "rigidbody/kvr_rblinearmotor.h"

#include "kvr_jointgeometry.h"
#include "kvr_motorvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBLinearMotor::RBLinearMotor() { construct(); }

RBLinearMotor::RBLinearMotor(RigidBody* body1, RigidBody* body2, const Direction& axis, float velocity)
    : RBJoint(body1, body2, false)
    , m_localAxis1(body1->getFrame().transformToLocal(axis))
    , m_localAxis2(body2->getFrame().transformToLocal(axis))
    , m_velocity(velocity)
{
    construct();
}

RBLinearMotor::RBLinearMotor(
    RigidBody* body1, RigidBody* body2, const Direction& localAxis1, const Direction& localAxis2, float velocity)
    : RBJoint(body1, body2, false)
    , m_localAxis1(localAxis1)
    , m_localAxis2(localAxis2)
    , m_velocity(velocity)
{
    construct();
}

RBLinearMotor::~RBLinearMotor() = default;

void RBLinearMotor::construct()
{
    announce(RemoteDebug::kPlainObject, className());
    announceRow(m_constraint);
    publishMotorValues(this, true, m_velocity, "Maximum force", m_maximumForce, m_localAxis1, m_localAxis2);
}

void RBLinearMotor::setLinearVelocity(float velocity)
{
    m_velocity = velocity;
    KVR_REMOTE_REPUBLISH(this, "Velocity", m_velocity);
}

void RBLinearMotor::setMaximumForce(float force)
{
    m_maximumForce = force;
    KVR_REMOTE_REPUBLISH(this, "Maximum force", m_maximumForce);
}

void RBLinearMotor::setLocalAxis1(const Direction& axis)
{
    m_localAxis1 = axis;
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxis1));
}

void RBLinearMotor::setLocalAxis2(const Direction& axis)
{
    m_localAxis2 = axis;
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxis2));
}

void RBLinearMotor::collectConstraints(Array<RBConstraint*>* rows)
{
    if (m_inserted)
        rows->add(&m_constraint);
}

void RBLinearMotor::collectOwnRows(Array<RBConstraint*>* rows) { rows->add(&m_constraint); }

void RBLinearMotor::onInsert()
{
    bindRows();
    m_inserted = false;
    RBJoint::onInsert();
}

void RBLinearMotor::onInteract(float dt)
{
    m_inserted = false;
    if (!(m_maximumForce > 0.0f) || !hasModule())
        return;
    RigidBody* body1 = getRigidBody1();
    m_constraint.setPoint(body1->getOrigin().getMidpointTo(getRigidBody2()->getOrigin()));
    m_constraint.setAxis(body1->getFrame().transformToParent(m_localAxis1));
    // A point row's target is body 2's speed along the axis relative to body 1.
    m_constraint.setTarget(m_velocity);
    m_constraint.setMaximumMagnitude(dt * m_maximumForce);
    m_constraint.setMinimumMagnitude(-m_maximumForce * dt);
    insertRow(m_constraint);
    m_inserted = true;
}

void RBLinearMotor::serialize(SerializeOutputAdapter* out)
{
    RBJoint::serialize(out);
    writeMotorAxes(out, m_localAxis1, m_localAxis2);
    out->writeReal(m_velocity);
    out->writeReal(m_maximumForce);
}

void RBLinearMotor::serialize(SerializeInputAdapter* in)
{
    RBJoint::serialize(in);
    readMotorAxes(in, m_localAxis1, m_localAxis2);
    m_velocity = in->readReal();
    m_maximumForce = in->readReal();
    publishMotorValues(this, false, m_velocity, "Maximum force", m_maximumForce, m_localAxis1, m_localAxis2);
}

} // namespace kvr

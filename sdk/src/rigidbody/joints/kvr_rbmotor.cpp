/*
 * Shared state of the motors: an axis in each body's local space, a target velocity and a maximum
 * whose label the concrete class supplies, such as "Maximum force". The concrete class owns the
 * rows, fills them in its onInteract and sets m_inserted when it has handed them over; this base
 * binds them on insertion and reports them only while that flag is set.
 */
#include "rigidbody/kvr_rbmotor.h"

#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_motorvalues.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

RBMotor::RBMotor(const char* boundLabel)
    : m_boundLabel(boundLabel)
{
}

// One world axis becomes two local ones, so each body carries its own copy as it turns.
RBMotor::RBMotor(const char* boundLabel, RigidBody* body1, RigidBody* body2, const Direction& axis, float velocity)
    : RBJoint(body1, body2, false)
    , m_localAxis1(frameOf(body1).transformToLocal(axis))
    , m_localAxis2(frameOf(body2).transformToLocal(axis))
    , m_velocity(velocity)
    , m_boundLabel(boundLabel)
{
}

RBMotor::RBMotor(const char* boundLabel, RigidBody* body1, RigidBody* body2, const Direction& localAxis1,
    const Direction& localAxis2, float velocity)
    : RBJoint(body1, body2, false)
    , m_localAxis1(localAxis1)
    , m_localAxis2(localAxis2)
    , m_velocity(velocity)
    , m_boundLabel(boundLabel)
{
}

RBMotor::~RBMotor() = default;

// Called by constructors that were given axes, before their construct(); the owner's name is
// passed in for the checks.
void RBMotor::keepGivenAxes(const char* owner)
{
    keepGivenAxis(m_localAxis1, owner, "Axis 1");
    keepGivenAxis(m_localAxis2, owner, "Axis 2");
}

void RBMotor::setLocalAxis1(const Direction& axis)
{
    if (!jointTakesGivenAxis(axis, getClassName(), "Axis 1"))
        return;
    m_localAxis1 = axis;
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxis1));
}

void RBMotor::setLocalAxis2(const Direction& axis)
{
    if (!jointTakesGivenAxis(axis, getClassName(), "Axis 2"))
        return;
    m_localAxis2 = axis;
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxis2));
}

void RBMotor::setVelocityValue(float velocity)
{
    if (!jointTakes(velocity, getClassName(), "Velocity"))
        return;
    m_velocity = velocity;
    KVR_REMOTE_REPUBLISH(this, "Velocity", m_velocity);
}

void RBMotor::setMaximumValue(float maximum)
{
    if (!jointTakesBound(maximum, getClassName(), m_boundLabel))
        return;
    m_maximum = maximum;
    KVR_REMOTE_REPUBLISH(this, m_boundLabel, m_maximum);
}

// True for the first publication in construct(), false when values change later, as after reading
// a stream.
void RBMotor::publishValues(bool announce) const
{
    publishMotorValues(this, announce, m_velocity, m_boundLabel, m_maximum, m_localAxis1, m_localAxis2);
}

void RBMotor::collectConstraints(Array<RBConstraint*>* rows)
{
    if (m_inserted)
        collectOwnRows(rows);
}

void RBMotor::onInsert()
{
    bindRows();
    // A motor inserted again has handed over nothing yet, so its row must not be reported before
    // the next step.
    m_inserted = false;
    RBJoint::onInsert();
}

} // namespace kvr

/*
 * Pulls an axis of one body towards an axis of the other with a torque made of a spring part,
 * which grows with the angle between them, and a damper part, which grows with the rate of that
 * angle. Each step, onInteract measures the angle, breaks the joint beyond the break angle, and
 * then either applies the torque to both bodies at once (FAST) or hands over a damper row and a
 * spring row for the solver (STABLE). m_insertedRows records which rows went out in the step, and
 * collectConstraints goes by it.
 */
#include "rigidbody/kvr_rbangularspringdamper.h"

#include "kvr_debug.h"
#include "kvr_direction.h"
#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"
#include "kvr_springdamperrows.h"

#include <cmath>

namespace kvr {

namespace {

/// The unit vector of `v`, or zero for a vector too short to have a direction.
Vector unitOrZero(const Vector& v)
{
    const Direction direction(v, false);
    return direction.isZero() ? Vector() : Vector(direction);
}

} // namespace

RBAngularSpringDamper::RBAngularSpringDamper() { construct(); }

RBAngularSpringDamper::RBAngularSpringDamper(
    RigidBody* body1, const Vector& axis1, RigidBody* body2, const Vector& axis2, float k, float d)
    : RBSpringDamperJoint(body1, body2, k, d)
    , m_localAxis1(frameOf(body1).transformToLocal(axis1))
    , m_localAxis2(frameOf(body2).transformToLocal(axis2))
{
    construct();
}

// Called here because the overrides and members of this class are still in place; once the base
// destructor runs, virtual calls no longer reach them.
RBAngularSpringDamper::~RBAngularSpringDamper() { leaveEngines(); }

void RBAngularSpringDamper::construct()
{
    // The checks come before the publishing, so that a viewer is shown the values the joint works
    // with.
    keepUsable(m_k, 0.0f, className(), "K");
    keepUsable(m_d, 0.0f, className(), "D");
    keepUsable(m_localAxis1, Vector(), className(), "Axis 1");
    keepUsable(m_localAxis2, Vector(), className(), "Axis 2");
    announce(RemoteDebug::kJoint, className());
    announceRow(m_damperRow);
    announceRow(m_springRow);
    KVR_REMOTE_PUBLISH(this, "K", m_k);
    KVR_REMOTE_PUBLISH(this, "D", m_d);
    KVR_REMOTE_PUBLISH(this, "Axis 1", m_localAxis1);
    KVR_REMOTE_PUBLISH(this, "Axis 2", m_localAxis2);
    KVR_REMOTE_PUBLISH(this, "Break angle", m_breakAngle);
    KVR_REMOTE_PUBLISH(this, "Simulation mode", simulationModeText(m_simulationMode));
}

void RBAngularSpringDamper::setLocalAxis1(const Vector& axis)
{
    if (!jointTakes(axis, className(), "Axis 1"))
        return;
    m_localAxis1 = axis;
    KVR_REMOTE_REPUBLISH(this, "Axis 1", m_localAxis1);
}

void RBAngularSpringDamper::setLocalAxis2(const Vector& axis)
{
    if (!jointTakes(axis, className(), "Axis 2"))
        return;
    m_localAxis2 = axis;
    KVR_REMOTE_REPUBLISH(this, "Axis 2", m_localAxis2);
}

void RBAngularSpringDamper::setBreakAngle(float angle)
{
    if (!jointTakesBound(angle, className(), "Break angle"))
        return;
    m_breakAngle = angle;
    KVR_REMOTE_REPUBLISH(this, "Break angle", m_breakAngle);
}

void RBAngularSpringDamper::collectConstraints(Array<RBConstraint*>* rows)
{
    collectInsertedRows(m_insertedRows, &m_damperRow, &m_springRow, rows);
}

void RBAngularSpringDamper::collectOwnRows(Array<RBConstraint*>* rows)
{
    rows->add(&m_damperRow);
    rows->add(&m_springRow);
}

void RBAngularSpringDamper::onInsert()
{
    if (!getEntity1() || !getEntity1()->hasCapability(ClassId::kRigidBody))
        KVR_ERROR("getEntity1()->hasCapability(KVR_RIGID_BODY_OBJECT)");
    if (!getEntity2() || !getEntity2()->hasCapability(ClassId::kRigidBody))
        KVR_ERROR("getEntity2()->hasCapability(KVR_RIGID_BODY_OBJECT)");
    RBSpringDamperJoint::onInsert();
}

void RBAngularSpringDamper::onInteract(float dt)
{
    // Cleared before any return, so that a broken joint, or one in FAST mode, has no rows on
    // record for this step.
    m_insertedRows = 0;
    if (m_broken || !canHandOverRows())
        return;
    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    const Vector w1 = body1->getFrame().transformToParent(m_localAxis1);
    const Vector w2 = body2->getFrame().transformToParent(m_localAxis2);
    // The axes are kept as given, so they are made unit here: the dot product of longer or
    // shorter ones is no cosine.
    const float angle = kvr::acos(unitOrZero(w1).dot(unitOrZero(w2)));
    // Tested before the normal is: opposite axes have no normal, yet at an angle of pi they must
    // still be able to break the joint. A zero axis makes the dot product 0 and so counts as a
    // quarter turn here.
    if (angle > m_breakAngle) {
        setBroken(true);
        return;
    }
    const Direction normal(w1.cross(w2), false);
    // Parallel or opposite axes give no direction to turn about, so such a step has neither spring
    // nor damping. A dt of 0 would be a divisor in the spring row's target.
    if (normal.isZero() || !(dt > 0.0f))
        return;
    const Vector n = normal;
    // Positive while the angle opens: with w1 along x and w2 along y, n is z, and body 2 turning
    // about z carries w2 further from w1.
    const float turning = n.dot(body2->getAngularVelocity() - body1->getAngularVelocity());

    if (m_simulationMode == FAST) {
        // With k 10, angle 0.5, d 2 and a turning of -1 the torque is 5 - 2 = 3 about n. Body 1
        // gets it as it is and body 2 reversed, so both axes move towards each other and the pair
        // gains no net torque.
        const Vector torque = n.scale(angle * m_k + turning * m_d);
        body1->applyTorque(torque, false);
        body2->applyTorque(-torque, false);
        return;
    }
    // Any other mode leaves the bodies alone, though the breaking test above has still been made.
    if (m_simulationMode != STABLE)
        return;
    if (m_d > 0.0f) {
        m_damperRow.setAxis1(n);
        m_damperRow.setAxis2(n);
        // The row may apply no more than the damper's own impulse for the step: a turning of -1
        // with d 2 and dt 0.01 gives bounds of -0.02 and 0.02. Without fabs a closing angle would
        // swap the two bounds.
        const float bound = std::fabs(turning * m_d * dt);
        m_damperRow.setMaximumMagnitude(bound);
        m_damperRow.setMinimumMagnitude(-bound);
        insertRow(m_damperRow);
        m_insertedRows |= kDamperRowInserted;
    }
    if (m_k > 0.0f) {
        // Asks to close half the angle within the step, with no more impulse than the spring
        // torque gives; the torque turns body 2 back about n, towards body 1's axis.
        m_springRow.setTarget(kSpringShareClosedPerStep * angle / dt);
        m_springRow.setAxis1(n);
        m_springRow.setAxis2(n);
        const float mobility = turnMobility(*body1, n) + turnMobility(*body2, n);
        // For an angle of 0.2, k 10 and dt 0.01 the impulse passed in is -0.02, while the target
        // set above asks for 10 rad/s.
        boundSpringImpulse(m_springRow, -angle * m_k * dt, m_k, mobility, dt);
        insertRow(m_springRow);
        m_insertedRows |= kSpringRowInserted;
    }
}

void RBAngularSpringDamper::serialize(SerializeOutputAdapter* out)
{
    RBSpringDamperJoint::serialize(out);
    out->writeVector(m_localAxis1);
    out->writeVector(m_localAxis2);
    out->writeReal(m_k);
    out->writeReal(m_d);
    out->writeReal(m_breakAngle);
    out->writeUInt8(static_cast<unsigned char>(m_simulationMode));
}

void RBAngularSpringDamper::serialize(SerializeInputAdapter* in)
{
    // The reads mirror the writes one for one, the base class first; a value added to one side has
    // to be added at the same place on the other. m_insertedRows is not among them, as each step
    // sets it anew.
    RBSpringDamperJoint::serialize(in);
    takeFinite(m_localAxis1, in->readVector(), className(), "Axis 1");
    takeFinite(m_localAxis2, in->readVector(), className(), "Axis 2");
    takeFinite(m_k, in->readReal(), className(), "K");
    takeFinite(m_d, in->readReal(), className(), "D");
    takeBound(m_breakAngle, in->readReal(), className(), "Break angle");
    m_simulationMode = static_cast<SimulationMode>(in->readUInt8());
    KVR_REMOTE_REPUBLISH(this, "K", m_k);
    KVR_REMOTE_REPUBLISH(this, "D", m_d);
    KVR_REMOTE_REPUBLISH(this, "Axis 1", m_localAxis1);
    KVR_REMOTE_REPUBLISH(this, "Axis 2", m_localAxis2);
    KVR_REMOTE_REPUBLISH(this, "Break angle", m_breakAngle);
    KVR_REMOTE_REPUBLISH(this, "Simulation mode", simulationModeText(m_simulationMode));
}

} // namespace kvr

#include "rigidbody/kvr_rbangularjointlimit.h"

#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

namespace {

/// As for the linear limit: the row is in place just before the angle reaches the maximum.
constexpr float kEmployedShare = 0.99f;

} // namespace

RBAngularJointLimit::RBAngularJointLimit() { construct(); }

RBAngularJointLimit::RBAngularJointLimit(
    RigidBody* body1, const Direction& axis1, RigidBody* body2, const Direction& axis2, float maximumAngle)
    : RBJointLimit(body1, body2)
    , m_localAxis1(frameOf(body1).transformToLocal(axis1))
    , m_localAxis2(frameOf(body2).transformToLocal(axis2))
    , m_maximumAngle(maximumAngle)
{
    keepGivenAxis(m_localAxis1, className(), "Axis 1");
    keepGivenAxis(m_localAxis2, className(), "Axis 2");
    construct();
}

RBAngularJointLimit::~RBAngularJointLimit() = default;

void RBAngularJointLimit::construct()
{
    keepUsableAxis(m_localAxis1, className(), "Axis 1");
    keepUsableAxis(m_localAxis2, className(), "Axis 2");
    keepUsableReach(m_maximumAngle, 0.0f, className(), "Maximum angle");
    announce(RemoteDebug::kJoint, className());
    announceRow(m_constraint);
    KVR_REMOTE_PUBLISH(this, "Axis 1", Vector(m_localAxis1));
    KVR_REMOTE_PUBLISH(this, "Axis 2", Vector(m_localAxis2));
    KVR_REMOTE_PUBLISH(this, "Angle", m_maximumAngle);
    KVR_REMOTE_PUBLISH(this, "Break threshold", m_breakThreshold);
}

void RBAngularJointLimit::setMaximumAngle(float angle)
{
    if (!jointTakesReach(angle, className(), "Maximum angle"))
        return;
    m_maximumAngle = angle;
    KVR_REMOTE_REPUBLISH(this, "Angle", m_maximumAngle);
}

void RBAngularJointLimit::setLocalAxis1(const Direction& axis)
{
    if (!jointTakesGivenAxis(axis, className(), "Axis 1"))
        return;
    m_localAxis1 = axis;
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxis1));
}

void RBAngularJointLimit::setLocalAxis2(const Direction& axis)
{
    if (!jointTakesGivenAxis(axis, className(), "Axis 2"))
        return;
    m_localAxis2 = axis;
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxis2));
}

void RBAngularJointLimit::collectOwnRows(Array<RBConstraint*>* rows) { rows->add(&m_constraint); }

void RBAngularJointLimit::onInsert()
{
    bindRows();
    m_constraint.setMinimumMagnitude(0.0f);
    m_employed = false;
    RBJoint::onInsert();
}

void RBAngularJointLimit::onInteract(float)
{
    if (m_broken || !canHandOverRows())
        return;
    // Against the threshold as it is now, not the row's bound of its last employment.
    if (m_constraint.getMagnitude() == m_breakThreshold)
        setBroken(true);

    const Direction a1 = getRigidBody1()->getFrame().transformToParent(m_localAxis1);
    const Direction a2 = getRigidBody2()->getFrame().transformToParent(m_localAxis2);
    const float angle = a1.getAngleTo(a2);
    m_employed = angle > kEmployedShare * m_maximumAngle;
    if (!m_employed)
        return;
    // Turning body 2 about a2 x a1 brings a2 towards a1. Parallel or opposite axes have no such
    // direction, and the row keeps its last one.
    const Direction turning(a2.cross(a1), false);
    if (!turning.isZero()) {
        m_constraint.setAxis1(turning);
        m_constraint.setAxis2(turning);
        m_constraint.setConstraintError(m_maximumAngle - angle);
    } else if (m_constraint.getAxis1().getLengthSquared() == 0.0f) {
        // Never employed with a direction: a row without axes would have no effective mass.
        m_employed = false;
        return;
    }
    // The row only pushes the axes together, and never with more than the threshold as it is now.
    m_constraint.setMaximumMagnitude(m_breakThreshold);
    m_constraint.setMinimumMagnitude(0.0f);
    insertRow(m_constraint);
}

void RBAngularJointLimit::serialize(SerializeOutputAdapter* out)
{
    RBJointLimit::serialize(out);
    out->writeVector(m_localAxis1);
    out->writeVector(m_localAxis2);
    out->writeReal(m_maximumAngle);
    out->writeReal(m_breakThreshold);
    out->writeBool(m_employed);
    out->writeReferenceInline(&m_constraint);
}

void RBAngularJointLimit::serialize(SerializeInputAdapter* in)
{
    RBJointLimit::serialize(in);
    takeAxis(m_localAxis1, Direction(in->readVector(), false), className(), "Axis 1");
    takeAxis(m_localAxis2, Direction(in->readVector(), false), className(), "Axis 2");
    takeReach(m_maximumAngle, in->readReal(), className(), "Maximum angle");
    takeReach(m_breakThreshold, in->readReal(), className(), "Break threshold");
    m_employed = in->readBool();
    in->readReferenceInline(&m_constraint);
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxis1));
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxis2));
    KVR_REMOTE_REPUBLISH(this, "Angle", m_maximumAngle);
    KVR_REMOTE_REPUBLISH(this, "Break threshold", m_breakThreshold);
}

} // namespace kvr

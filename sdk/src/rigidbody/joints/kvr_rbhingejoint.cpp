#include "rigidbody/kvr_rbhingejoint.h"

#include "kvr_axisjointvalues.h"
#include "kvr_debug.h"
#include "kvr_jointgeometry.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBHingeJoint::RBHingeJoint()
{
    // Default directions are the x axis with no length; a default hinge turns about x.
    m_localAxes1[0].set(1.0f, 0.0f, 0.0f, true);
    m_localAxes2[0].set(1.0f, 0.0f, 0.0f, true);
    construct();
}

RBHingeJoint::RBHingeJoint(
    RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(body1->getFrame().transformToLocal(anchor))
    , m_localPoint2(body2->getFrame().transformToLocal(anchor))
{
    m_localAxes1[0] = body1->getFrame().transformToLocal(axis);
    m_localAxes2[0] = body2->getFrame().transformToLocal(axis);
    construct();
}

RBHingeJoint::RBHingeJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
    const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(localPoint1)
    , m_localPoint2(localPoint2)
{
    m_localAxes1[0] = localAxis1;
    m_localAxes2[0] = localAxis2;
    construct();
}

RBHingeJoint::~RBHingeJoint() = default;

void RBHingeJoint::construct()
{
    announce(RemoteDebug::kJoint, className());
    for (const RBPointConstraint& row : m_pointRows)
        announceRow(row);
    for (const RBAngularConstraint& row : m_angularRows)
        announceRow(row);
    publishAxisJointValues(this, true, m_localPoint1, m_localPoint2, m_localAxes1[0], m_localAxes2[0],
        m_linearBreakThreshold, m_angularBreakThreshold);
}

void RBHingeJoint::setLocalPoint1(const Point& point)
{
    m_localPoint1 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
}

void RBHingeJoint::setLocalPoint2(const Point& point)
{
    m_localPoint2 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

void RBHingeJoint::setLocalAxis1(const Direction& axis)
{
    m_localAxes1[0] = axis;
    completeAxisFrame(m_localAxes1);
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxes1[0]));
}

void RBHingeJoint::setLocalAxis2(const Direction& axis)
{
    m_localAxes2[0] = axis;
    completeAxisFrame(m_localAxes2);
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxes2[0]));
}

void RBHingeJoint::setLinearBreakThreshold(float threshold)
{
    m_linearBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Linear break threshold", m_linearBreakThreshold);
}

void RBHingeJoint::setAngularBreakThreshold(float threshold)
{
    m_angularBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Angular break threshold", m_angularBreakThreshold);
}

RBPointConstraint* RBHingeJoint::getPointConstraint(unsigned int index)
{
    if (index >= kPointRowCount) {
        KVR_ERROR("Invalid constraint index specified (must be 0-2).");
        return &m_pointRows[0];
    }
    return &m_pointRows[index];
}

RBAngularConstraint* RBHingeJoint::getAngularConstraint(unsigned int index)
{
    if (index >= kAngularRowCount) {
        KVR_ERROR("Invalid constraint index specified (must be 0 or 1).");
        return &m_angularRows[0];
    }
    return &m_angularRows[index];
}

void RBHingeJoint::collectOwnRows(Array<RBConstraint*>* rows)
{
    for (RBPointConstraint& row : m_pointRows)
        rows->add(&row);
    for (RBAngularConstraint& row : m_angularRows)
        rows->add(&row);
}

void RBHingeJoint::onInsert()
{
    setLocalAxis1(m_localAxes1[0]);
    setLocalAxis2(m_localAxes2[0]);
    bindRows();
    RBJoint::onInsert();
}

void RBHingeJoint::onInteract(float)
{
    if (m_broken || !hasModule())
        return;
    for (const RBPointConstraint& row : m_pointRows)
        breakIfSaturated(row);
    for (const RBAngularConstraint& row : m_angularRows)
        breakIfSaturated(row);

    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    Direction a[kAxisFrameSize];
    worldAxisFrame(body1->getFrame(), m_localAxes1, a);
    const Direction b0 = body2->getFrame().transformToParent(m_localAxes2[0]);
    const JointAnchors anchors(*body1, m_localPoint1, *body2, m_localPoint2);

    for (unsigned int i = 0; i < kPointRowCount; ++i) {
        RBPointConstraint& row = m_pointRows[i];
        row.setPoint(anchors.mid);
        row.setAxis(a[i]);
        row.setConstraintError(a[i].dot(anchors.half));
        setSymmetricBounds(row, m_linearBreakThreshold);
    }
    // The two axes' cross product is their misalignment: turning about each perpendicular by
    // its component's arcsine brings body 2's axis back onto body 1's.
    const Vector misalignment = a[0].cross(b0);
    for (unsigned int i = 0; i < kAngularRowCount; ++i) {
        RBAngularConstraint& row = m_angularRows[i];
        const Direction& about = a[i + 1];
        row.setAxis1(about);
        row.setAxis2(about);
        row.setConstraintError(alignmentError(about, misalignment));
        setSymmetricBounds(row, m_angularBreakThreshold);
    }
    for (RBPointConstraint& row : m_pointRows)
        insertRow(row);
    for (RBAngularConstraint& row : m_angularRows)
        insertRow(row);
}

void RBHingeJoint::serialize(SerializeOutputAdapter* out)
{
    RBBreakableJoint::serialize(out);
    out->writePoint(m_localPoint1);
    out->writePoint(m_localPoint2);
    out->writeReal(m_linearBreakThreshold);
    out->writeReal(m_angularBreakThreshold);
    writeAxisFrame(out, m_localAxes1);
    writeAxisFrame(out, m_localAxes2);
}

void RBHingeJoint::serialize(SerializeInputAdapter* in)
{
    RBBreakableJoint::serialize(in);
    m_localPoint1 = in->readPoint();
    m_localPoint2 = in->readPoint();
    m_linearBreakThreshold = in->readReal();
    m_angularBreakThreshold = in->readReal();
    readAxisFrame(in, m_localAxes1);
    readAxisFrame(in, m_localAxes2);
    publishAxisJointValues(this, false, m_localPoint1, m_localPoint2, m_localAxes1[0], m_localAxes2[0],
        m_linearBreakThreshold, m_angularBreakThreshold);
}

} // namespace kvr

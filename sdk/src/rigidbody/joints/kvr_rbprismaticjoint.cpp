#include "rigidbody/kvr_rbprismaticjoint.h"

#include "kvr_axisjointvalues.h"
#include "kvr_debug.h"
#include "kvr_jointgeometry.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBPrismaticJoint::RBPrismaticJoint()
{
    m_localAxes1[0].set(1.0f, 0.0f, 0.0f, true);
    m_localAxes2[0].set(1.0f, 0.0f, 0.0f, true);
    construct();
}

RBPrismaticJoint::RBPrismaticJoint(
    RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(body1->getFrame().transformToLocal(anchor))
    , m_localPoint2(body2->getFrame().transformToLocal(anchor))
    , m_relativeFrame(relativeFrameOf(*body1, *body2))
{
    m_localAxes1[0] = body1->getFrame().transformToLocal(axis);
    m_localAxes2[0] = body2->getFrame().transformToLocal(axis);
    construct();
}

RBPrismaticJoint::RBPrismaticJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1,
    const Point& localPoint2, const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(localPoint1)
    , m_localPoint2(localPoint2)
    , m_relativeFrame(relativeFrameOf(*body1, *body2))
{
    m_localAxes1[0] = localAxis1;
    m_localAxes2[0] = localAxis2;
    construct();
}

RBPrismaticJoint::~RBPrismaticJoint() = default;

void RBPrismaticJoint::construct()
{
    announce(RemoteDebug::kJoint, className());
    for (const RBAngularConstraint& row : m_angularRows)
        announceRow(row);
    for (const RBLinearConstraint& row : m_linearRows)
        announceRow(row);
    publishAxisJointValues(this, true, m_localPoint1, m_localPoint2, m_localAxes1[0], m_localAxes2[0],
        m_linearBreakThreshold, m_angularBreakThreshold);
}

void RBPrismaticJoint::setLocalPoint1(const Point& point)
{
    m_localPoint1 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
}

void RBPrismaticJoint::setLocalPoint2(const Point& point)
{
    m_localPoint2 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

void RBPrismaticJoint::setLocalAxis1(const Direction& axis)
{
    m_localAxes1[0] = axis;
    completeAxisFrame(m_localAxes1);
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxes1[0]));
}

void RBPrismaticJoint::setLocalAxis2(const Direction& axis)
{
    m_localAxes2[0] = axis;
    completeAxisFrame(m_localAxes2);
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxes2[0]));
}

void RBPrismaticJoint::setLinearBreakThreshold(float threshold)
{
    m_linearBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Linear break threshold", m_linearBreakThreshold);
}

void RBPrismaticJoint::setAngularBreakThreshold(float threshold)
{
    m_angularBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Angular break threshold", m_angularBreakThreshold);
}

RBAngularConstraint* RBPrismaticJoint::getAngularConstraint(unsigned int index)
{
    if (index >= kAngularRowCount) {
        KVR_ERROR("Invalid constraint index specified (must be 0-2).");
        return &m_angularRows[0];
    }
    return &m_angularRows[index];
}

void RBPrismaticJoint::collectOwnRows(Array<RBConstraint*>* rows)
{
    for (RBAngularConstraint& row : m_angularRows)
        rows->add(&row);
    for (RBLinearConstraint& row : m_linearRows)
        rows->add(&row);
}

void RBPrismaticJoint::onInsert()
{
    setLocalAxis1(m_localAxes1[0]);
    setLocalAxis2(m_localAxes2[0]);
    bindRows();
    for (unsigned int i = 0; i < kAngularRowCount; ++i) {
        m_angularRows[i].setAxis1(worldAxis(i));
        m_angularRows[i].setAxis2(worldAxis(i));
    }
    RBJoint::onInsert();
}

void RBPrismaticJoint::onInteract(float)
{
    if (m_broken || !hasModule())
        return;
    for (const RBAngularConstraint& row : m_angularRows)
        breakIfSaturated(row);
    for (const RBLinearConstraint& row : m_linearRows)
        breakIfSaturated(row);

    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    Direction a[kAxisFrameSize];
    worldAxisFrame(body1->getFrame(), m_localAxes1, a);
    const JointAnchors anchors(*body1, m_localPoint1, *body2, m_localPoint2);
    const Vector separation = anchors.p1.getVectorTo(anchors.p2);

    // Both bodies are held along body 1's directions: body 2's own perpendiculars may point any
    // way about the axis (opposite ones when it is rolled half a turn) and would push it off the
    // line. The whole separation across the axis is the error, as the rows meet at no midpoint.
    for (unsigned int i = 0; i < kLinearRowCount; ++i) {
        RBLinearConstraint& row = m_linearRows[i];
        const Direction& across = a[i + 1];
        row.setAxis1(across);
        row.setAxis2(across);
        row.setConstraintError(across.dot(separation));
        setSymmetricBounds(row, m_linearBreakThreshold);
    }
    const Vector rotation = orientationError(*body1, *body2, m_relativeFrame);
    for (RBAngularConstraint& row : m_angularRows) {
        row.setConstraintError(row.getAxis1().dot(rotation));
        setSymmetricBounds(row, m_angularBreakThreshold);
        insertRow(row);
    }
    for (RBLinearConstraint& row : m_linearRows)
        insertRow(row);
}

void RBPrismaticJoint::serialize(SerializeOutputAdapter* out)
{
    RBBreakableJoint::serialize(out);
    out->writePoint(m_localPoint1);
    out->writePoint(m_localPoint2);
    out->writeReal(m_linearBreakThreshold);
    out->writeReal(m_angularBreakThreshold);
    out->writeFrame(m_relativeFrame);
    writeAxisFrame(out, m_localAxes1);
    writeAxisFrame(out, m_localAxes2);
}

void RBPrismaticJoint::serialize(SerializeInputAdapter* in)
{
    RBBreakableJoint::serialize(in);
    m_localPoint1 = in->readPoint();
    m_localPoint2 = in->readPoint();
    m_linearBreakThreshold = in->readReal();
    m_angularBreakThreshold = in->readReal();
    m_relativeFrame = in->readFrame();
    readAxisFrame(in, m_localAxes1);
    readAxisFrame(in, m_localAxes2);
    publishAxisJointValues(this, false, m_localPoint1, m_localPoint2, m_localAxes1[0], m_localAxes2[0],
        m_linearBreakThreshold, m_angularBreakThreshold);
}

} // namespace kvr

#include "rigidbody/kvr_rbaxisjoint.h"

#include "kvr_axisjointvalues.h"
#include "kvr_jointgeometry.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBAxisJoint::RBAxisJoint()
{
    // Default directions are the x axis with no length; a default joint works along x.
    m_localAxes1[0].set(1.0f, 0.0f, 0.0f, true);
    m_localAxes2[0].set(1.0f, 0.0f, 0.0f, true);
}

RBAxisJoint::RBAxisJoint(
    RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(frameOf(body1).transformToLocal(anchor))
    , m_localPoint2(frameOf(body2).transformToLocal(anchor))
{
    m_localAxes1[0] = frameOf(body1).transformToLocal(axis);
    m_localAxes2[0] = frameOf(body2).transformToLocal(axis);
}

RBAxisJoint::RBAxisJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
    const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(localPoint1)
    , m_localPoint2(localPoint2)
{
    m_localAxes1[0] = localAxis1;
    m_localAxes2[0] = localAxis2;
}

RBAxisJoint::~RBAxisJoint() = default;

void RBAxisJoint::setLocalPoint1(const Point& point)
{
    m_localPoint1 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
}

void RBAxisJoint::setLocalPoint2(const Point& point)
{
    m_localPoint2 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

void RBAxisJoint::setLocalAxis1(const Direction& axis)
{
    m_localAxes1[0] = axis;
    completeAxisFrame(m_localAxes1);
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxes1[0]));
}

void RBAxisJoint::setLocalAxis2(const Direction& axis)
{
    m_localAxes2[0] = axis;
    completeAxisFrame(m_localAxes2);
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxes2[0]));
}

void RBAxisJoint::setLinearBreakThreshold(float threshold)
{
    m_linearBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Linear break threshold", m_linearBreakThreshold);
}

void RBAxisJoint::setAngularBreakThreshold(float threshold)
{
    m_angularBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Angular break threshold", m_angularBreakThreshold);
}

void RBAxisJoint::refreshAxisFrames()
{
    setLocalAxis1(m_localAxes1[0]);
    setLocalAxis2(m_localAxes2[0]);
}

void RBAxisJoint::publishAxisValues(bool announce) const
{
    publishAxisJointValues(this, announce, m_localPoint1, m_localPoint2, m_localAxes1[0], m_localAxes2[0],
        m_linearBreakThreshold, m_angularBreakThreshold);
}

void RBAxisJoint::writeAnchorsAndThresholds(SerializeOutputAdapter* out) const
{
    out->writePoint(m_localPoint1);
    out->writePoint(m_localPoint2);
    out->writeReal(m_linearBreakThreshold);
    out->writeReal(m_angularBreakThreshold);
}

void RBAxisJoint::writeAxisFrames(SerializeOutputAdapter* out) const
{
    writeAxisFrame(out, m_localAxes1);
    writeAxisFrame(out, m_localAxes2);
}

void RBAxisJoint::readAnchorsAndThresholds(SerializeInputAdapter* in)
{
    m_localPoint1 = in->readPoint();
    m_localPoint2 = in->readPoint();
    m_linearBreakThreshold = in->readReal();
    m_angularBreakThreshold = in->readReal();
}

void RBAxisJoint::readAxisFrames(SerializeInputAdapter* in)
{
    readAxisFrame(in, m_localAxes1);
    readAxisFrame(in, m_localAxes2);
    publishAxisValues(false);
}

} // namespace kvr

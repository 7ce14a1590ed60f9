/*
 * Holds a point of one body to a point of the other with three point rows, one along each world
 * axis, and leaves the bodies free to turn. onInsert sets the row axes once; each step, onInteract
 * first tests the rows as the last solve left them, then gives them a new point, error and bounds
 * and hands them over. A row solved right at its bound breaks the joint, which makes the break
 * threshold the limit for each axis.
 */
#include "rigidbody/kvr_rbballjoint.h"

#include "kvr_debug.h"
#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBBallJoint::RBBallJoint() { construct(); }

RBBallJoint::RBBallJoint(RigidBody* body1, RigidBody* body2, const Point& anchor, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(frameOf(body1).transformToLocal(anchor))
    , m_localPoint2(frameOf(body2).transformToLocal(anchor))
{
    construct();
}

RBBallJoint::RBBallJoint(
    RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(localPoint1)
    , m_localPoint2(localPoint2)
{
    construct();
}

RBBallJoint::~RBBallJoint() { leaveEngines(); }

void RBBallJoint::construct()
{
    keepUsable(m_localPoint1, Point(), className(), "Point 1");
    keepUsable(m_localPoint2, Point(), className(), "Point 2");
    announce(RemoteDebug::kJoint, className());
    for (const RBPointConstraint& row : m_rows)
        announceRow(row);
    KVR_REMOTE_PUBLISH(this, "Point 1", m_localPoint1);
    KVR_REMOTE_PUBLISH(this, "Point 2", m_localPoint2);
    KVR_REMOTE_PUBLISH(this, "Break threshold", m_breakThreshold);
}

void RBBallJoint::setLocalPoint1(const Point& point)
{
    if (!jointTakes(point, className(), "Point 1"))
        return;
    m_localPoint1 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
}

void RBBallJoint::setLocalPoint2(const Point& point)
{
    if (!jointTakes(point, className(), "Point 2"))
        return;
    m_localPoint2 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

void RBBallJoint::setBreakThreshold(float threshold)
{
    if (!jointTakesReach(threshold, className(), "Break threshold"))
        return;
    m_breakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Break threshold", m_breakThreshold);
}

// The result is never null: an index past the last row is reported and answered with the first
// one.
RBPointConstraint* RBBallJoint::getConstraint(unsigned int index)
{
    if (index >= kRowCount) {
        KVR_ERROR("Invalid constraint specified (must be 0-2).");
        return &m_rows[0];
    }
    return &m_rows[index];
}

void RBBallJoint::collectOwnRows(Array<RBConstraint*>* rows)
{
    for (RBPointConstraint& row : m_rows)
        rows->add(&row);
}

void RBBallJoint::onInsert()
{
    bindRows();
    // The rows keep the world axes for the joint's life: a ball joint has no preferred frame.
    for (unsigned int i = 0; i < kRowCount; ++i)
        m_rows[i].setAxis(worldAxis(i));
    RBJoint::onInsert();
}

void RBBallJoint::onInteract(float)
{
    if (m_broken || !canHandOverRows())
        return;
    // Must run before the bounds change below, as a magnitude only tells something against the
    // bounds it was solved with. If the threshold drops from 10 to 5 after a solve that gave 7,
    // the joint holds for now and is tested against 5 next step.
    for (const RBPointConstraint& row : m_rows)
        breakIfSaturated(row);

    const JointAnchors anchors(*getRigidBody1(), m_localPoint1, *getRigidBody2(), m_localPoint2);
    for (RBPointConstraint& row : m_rows) {
        row.setPoint(anchors.mid);
        // With world axes this picks one component: an anchors.half of (0.1, 0, -0.2) gives the
        // rows the errors 0.1, 0 and -0.2.
        row.setConstraintError(row.getAxis().dot(anchors.half));
        // The bound applies to each axis by itself, not to the whole pull: with a threshold of 10,
        // magnitudes of 9 on all three axes hold, although together they come to about 15.6.
        setSymmetricBounds(row, m_breakThreshold);
        insertRow(row);
    }
}

void RBBallJoint::serialize(SerializeOutputAdapter* out)
{
    // The rows are not written here, since onInsert sets their axes and onInteract their points,
    // errors and bounds.
    RBBreakableJoint::serialize(out);
    out->writePoint(m_localPoint1);
    out->writePoint(m_localPoint2);
    out->writeReal(m_breakThreshold);
}

void RBBallJoint::serialize(SerializeInputAdapter* in)
{
    RBBreakableJoint::serialize(in);
    takeFinite(m_localPoint1, in->readPoint(), className(), "Point 1");
    takeFinite(m_localPoint2, in->readPoint(), className(), "Point 2");
    takeReach(m_breakThreshold, in->readReal(), className(), "Break threshold");
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
    KVR_REMOTE_REPUBLISH(this, "Break threshold", m_breakThreshold);
}

} // namespace kvr

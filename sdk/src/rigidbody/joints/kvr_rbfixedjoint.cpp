/*
 * Holds two rigid bodies in a fixed position and orientation to each other with pairs of one point
 * row and one angular row, a pair per world axis. Constructors, setters and the reading serialize
 * fill the relative frame, local points and thresholds; onInsert binds the rows and sets their
 * axes; onInteract then works out each row's error and bounds from the bodies' current frames and
 * hands it over through insertRow. A step first checks how the previous one loaded the rows, and
 * while the joint is marked broken no rows are handed over.
 */
#include "rigidbody/kvr_rbfixedjoint.h"

#include "kvr_debug.h"
#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBFixedJoint::RBFixedJoint() { construct(); }

// The anchor is given in world space and kept once in each body's local space, so both points
// start at the same place. With unrotated bodies at x = 1 and x = 4, an anchor at x = 3 becomes 2
// for body 1 and -1 for body 2.
RBFixedJoint::RBFixedJoint(RigidBody* body1, RigidBody* body2, const Point& anchor, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_relativeFrame(relativeFrameOf(body1, body2))
    , m_localPoint1(frameOf(body1).transformToLocal(anchor))
    , m_localPoint2(frameOf(body2).transformToLocal(anchor))
{
    construct();
}

RBFixedJoint::RBFixedJoint(
    RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_relativeFrame(relativeFrameOf(body1, body2))
    , m_localPoint1(localPoint1)
    , m_localPoint2(localPoint2)
{
    construct();
}

// Leaves while the row arrays still exist: a call from ~RBJoint comes after their destruction and
// reaches only that class's empty collectOwnRows.
RBFixedJoint::~RBFixedJoint() { leaveEngines(); }

void RBFixedJoint::construct()
{
    // Constructor arguments bypass the checks in the setters, so each one passes here, with a
    // default to fall back on, before it is published.
    keepUsable(m_localPoint1, Point(), className(), "Point 1");
    keepUsable(m_localPoint2, Point(), className(), "Point 2");
    keepUsable(m_relativeFrame, Frame(), className(), "Relative frame");
    announce(RemoteDebug::kJoint, className());
    for (const RBAngularConstraint& row : m_angularRows)
        announceRow(row);
    for (const RBPointConstraint& row : m_pointRows)
        announceRow(row);
    KVR_REMOTE_PUBLISH(this, "Point 1", m_localPoint1);
    KVR_REMOTE_PUBLISH(this, "Point 2", m_localPoint2);
    KVR_REMOTE_PUBLISH(this, "Linear break threshold", m_linearBreakThreshold);
    KVR_REMOTE_PUBLISH(this, "Angular break threshold", m_angularBreakThreshold);
    KVR_REMOTE_PUBLISH(this, "Relative frame", m_relativeFrame);
}

void RBFixedJoint::setLocalPoint1(const Point& point)
{
    if (!jointTakes(point, className(), "Point 1"))
        return;
    m_localPoint1 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
}

void RBFixedJoint::setLocalPoint2(const Point& point)
{
    if (!jointTakes(point, className(), "Point 2"))
        return;
    m_localPoint2 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

void RBFixedJoint::setRelativeFrame(const Frame& frame)
{
    if (!jointTakes(frame, className(), "Relative frame"))
        return;
    m_relativeFrame = frame;
    KVR_REMOTE_REPUBLISH(this, "Relative frame", m_relativeFrame);
}

void RBFixedJoint::setLinearBreakThreshold(float threshold)
{
    if (!jointTakesReach(threshold, className(), "Linear break threshold"))
        return;
    m_linearBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Linear break threshold", m_linearBreakThreshold);
}

void RBFixedJoint::setAngularBreakThreshold(float threshold)
{
    if (!jointTakesReach(threshold, className(), "Angular break threshold"))
        return;
    m_angularBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Angular break threshold", m_angularBreakThreshold);
}

RBPointConstraint* RBFixedJoint::getPointConstraint(unsigned int index)
{
    // The index is unsigned, so -1 arrives as a huge value and is caught too; the caller then gets
    // row 0, never null.
    if (index >= kRowCount) {
        KVR_ERROR("Invalid constraint index specified (must be 0-2).");
        return &m_pointRows[0];
    }
    return &m_pointRows[index];
}

RBAngularConstraint* RBFixedJoint::getAngularConstraint(unsigned int index)
{
    if (index >= kRowCount) {
        KVR_ERROR("Invalid constraint index specified (must be 0-2).");
        return &m_angularRows[0];
    }
    return &m_angularRows[index];
}

// Hands out the addresses of member rows, which stay the joint's. RBJoint binds and removes rows
// through this list, so a row missing here would stay in the module after onRemove.
void RBFixedJoint::collectOwnRows(Array<RBConstraint*>* rows)
{
    for (unsigned int i = 0; i < kRowCount; ++i) {
        rows->add(&m_angularRows[i]);
        rows->add(&m_pointRows[i]);
    }
}

void RBFixedJoint::onInsert()
{
    bindRows();
    for (unsigned int i = 0; i < kRowCount; ++i) {
        // World axes don't turn with the bodies, so setting them once per insertion is enough;
        // onInteract reads them back from the rows.
        m_pointRows[i].setAxis(worldAxis(i));
        m_angularRows[i].setAxis1(worldAxis(i));
        m_angularRows[i].setAxis2(worldAxis(i));
    }
    RBJoint::onInsert();
}

void RBFixedJoint::onInteract(float)
{
    // The second test also establishes that both bodies exist, which the dereferences below rely
    // on.
    if (m_broken || !canHandOverRows())
        return;
    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    const JointAnchors anchors(*body1, m_localPoint1, *body2, m_localPoint2);
    // Must precede setSymmetricBounds, so that the last step's impulse is weighed against the
    // bound it was solved with, not a threshold changed since. A joint that breaks here still
    // hands over its rows this once.
    for (unsigned int i = 0; i < kRowCount; ++i) {
        breakIfSaturated(m_angularRows[i]);
        breakIfSaturated(m_pointRows[i]);
    }

    const Vector rotation = orientationError(*body1, *body2, m_relativeFrame);
    for (unsigned int i = 0; i < kRowCount; ++i) {
        RBPointConstraint& pointRow = m_pointRows[i];
        pointRow.setPoint(anchors.mid);
        // Each row takes the share of the gap along its own axis: a half of (0.01, 0, -0.02) gives
        // the rows along x, y and z the errors 0.01, 0 and -0.02.
        pointRow.setConstraintError(pointRow.getAxis().dot(anchors.half));
        setSymmetricBounds(pointRow, m_linearBreakThreshold);
        insertRow(pointRow);

        RBAngularConstraint& angularRow = m_angularRows[i];
        setSymmetricBounds(angularRow, m_angularBreakThreshold);
        angularRow.setConstraintError(angularRow.getAxis1().dot(rotation));
        insertRow(angularRow);
    }
}

void RBFixedJoint::serialize(SerializeOutputAdapter* out)
{
    // The order of these writes is the format; the reading serialize must take the values in the
    // same order.
    RBBreakableJoint::serialize(out);
    out->writeFrame(m_relativeFrame);
    out->writePoint(m_localPoint1);
    out->writePoint(m_localPoint2);
    out->writeReal(m_linearBreakThreshold);
    out->writeReal(m_angularBreakThreshold);
}

void RBFixedJoint::serialize(SerializeInputAdapter* in)
{
    RBBreakableJoint::serialize(in);
    takeFinite(m_relativeFrame, in->readFrame(), className(), "Relative frame");
    takeFinite(m_localPoint1, in->readPoint(), className(), "Point 1");
    takeFinite(m_localPoint2, in->readPoint(), className(), "Point 2");
    takeReach(m_linearBreakThreshold, in->readReal(), className(), "Linear break threshold");
    takeReach(m_angularBreakThreshold, in->readReal(), className(), "Angular break threshold");
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
    KVR_REMOTE_REPUBLISH(this, "Linear break threshold", m_linearBreakThreshold);
    KVR_REMOTE_REPUBLISH(this, "Angular break threshold", m_angularBreakThreshold);
    KVR_REMOTE_REPUBLISH(this, "Relative frame", m_relativeFrame);
}

} // namespace kvr

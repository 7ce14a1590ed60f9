/*
 * Ties two bodies so that they can only travel along a common line, with no turning between them.
 * Every constructor ends in construct(), which replaces unusable values before the joint and its
 * rows are announced. onInsert() binds the rows and fixes the angular axes; each onInteract() then
 * checks the rows for breaking, refills them from the current body frames and inserts them.
 */
#include "rigidbody/kvr_rbprismaticjoint.h"

#include "kvr_debug.h"
#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBPrismaticJoint::RBPrismaticJoint() { construct(); }

RBPrismaticJoint::RBPrismaticJoint(
    RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions)
    : RBAxisJoint(body1, body2, anchor, axis, blockInteractions)
    , m_relativeFrame(relativeFrameOf(body1, body2))
{
    construct();
}

RBPrismaticJoint::RBPrismaticJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1,
    const Point& localPoint2, const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions)
    : RBAxisJoint(body1, body2, localPoint1, localPoint2, localAxis1, localAxis2, blockInteractions)
    , m_relativeFrame(relativeFrameOf(body1, body2))
{
    construct();
}

// leaveEngines() runs here, before any member is destroyed and while virtual calls still reach
// this class; in a base destructor it would be too late for both.
RBPrismaticJoint::~RBPrismaticJoint() { leaveEngines(); }

void RBPrismaticJoint::construct()
{
    keepUsable(m_relativeFrame, Frame(), className(), "Relative frame");
    keepUsableAnchorsAndAxes(className());
    announce(RemoteDebug::kJoint, className());
    for (const RBAngularConstraint& row : m_angularRows)
        announceRow(row);
    for (const RBLinearConstraint& row : m_linearRows)
        announceRow(row);
    publishAxisValues(true);
}

RBAngularConstraint* RBPrismaticJoint::getAngularConstraint(unsigned int index)
{
    // An index out of range gives row 0 instead of null, so the result can be dereferenced, but a
    // write through it then changes the first row.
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
    refreshAxisFrames();
    bindRows();
    // These axes stay as set here; onInteract() reads them back to project the error, whereas the
    // linear rows get new directions at each step.
    for (unsigned int i = 0; i < kAngularRowCount; ++i) {
        m_angularRows[i].setAxis1(worldAxis(i));
        m_angularRows[i].setAxis2(worldAxis(i));
    }
    RBJoint::onInsert();
}

void RBPrismaticJoint::onInteract(float)
{
    if (m_broken || !canHandOverRows())
        return;
    // Must come before the refill below: the rows still hold the bounds of the last step, which
    // setSymmetricBounds() overwrites.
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
        // a[0] is the free axis, so the rows start at a[1]. With a[0] = (1,0,0), a[1] = (0,1,0)
        // and a separation of (5, 0.2, 0), the first row's error is 0.2, and the 5 along the axis
        // counts nowhere.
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
    RBAxisJoint::serialize(out);
    writeAnchorsAndThresholds(out);
    out->writeFrame(m_relativeFrame);
    writeAxisFrames(out);
}

void RBPrismaticJoint::serialize(SerializeInputAdapter* in)
{
    // The order of reads has to follow the writes of the other overload exactly, as the values
    // carry no names in the stream.
    RBAxisJoint::serialize(in);
    readAnchorsAndThresholds(in);
    takeFinite(m_relativeFrame, in->readFrame(), className(), "Relative frame");
    readAxisFrames(in);
}

} // namespace kvr

/*
 * Joins two rigid bodies at a point and lines up one axis of each, so that they can only turn
 * about that axis against each other. Three point rows close the gap between the anchors and two
 * angular rows correct the tilt between the axes. Anchors, axis frames and thresholds are handled
 * by RBAxisJoint; onInteract turns them into world space each step, checks the old rows for
 * breakage, refills them and hands them over.
 */
#include "rigidbody/kvr_rbhingejoint.h"

#include "kvr_debug.h"
#include "kvr_jointgeometry.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBHingeJoint::RBHingeJoint() { construct(); }

RBHingeJoint::RBHingeJoint(
    RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions)
    : RBAxisJoint(body1, body2, anchor, axis, blockInteractions)
{
    construct();
}

RBHingeJoint::RBHingeJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
    const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions)
    : RBAxisJoint(body1, body2, localPoint1, localPoint2, localAxis1, localAxis2, blockInteractions)
{
    construct();
}

// The rows are members of this class, so the joint must leave here, before they are gone.
RBHingeJoint::~RBHingeJoint() { leaveEngines(); }

void RBHingeJoint::construct()
{
    keepUsableAnchorsAndAxes(className());
    announce(RemoteDebug::kJoint, className());
    for (const RBPointConstraint& row : m_pointRows)
        announceRow(row);
    for (const RBAngularConstraint& row : m_angularRows)
        announceRow(row);
    publishAxisValues(true);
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
    // onInteract reads the axis frames of both bodies, so they are brought up to date before the
    // first step.
    refreshAxisFrames();
    bindRows();
    RBJoint::onInsert();
}

void RBHingeJoint::onInteract(float)
{
    if (m_broken || !canHandOverRows())
        return;
    for (const RBPointConstraint& row : m_pointRows)
        breakIfSaturated(row);
    for (const RBAngularConstraint& row : m_angularRows)
        breakIfSaturated(row);

    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    // Element 0 is the hinge axis, elements 1 and 2 its perpendiculars, all turning with body 1;
    // that is why the row axes are set anew each step.
    Direction a[kAxisFrameSize];
    worldAxisFrame(body1->getFrame(), m_localAxes1, a);
    // Body 2 contributes only its hinge axis: its turn about that axis is free and needs no
    // perpendiculars.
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
    // The cross product has no component along a[0], so two rows cover it and none resists the
    // hinge's own turn. With a[0] = (1, 0, 0) and b0 = (0.866, 0.5, 0) it is (0, 0, 0.5): the row
    // about z gets the arcsine of 0.5, about 0.524 or 30 degrees, and a row about y gets zero.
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
    // Base, anchors with thresholds, then axis frames: the reading serialize depends on this
    // sequence.
    RBAxisJoint::serialize(out);
    writeAnchorsAndThresholds(out);
    writeAxisFrames(out);
}

void RBHingeJoint::serialize(SerializeInputAdapter* in)
{
    RBAxisJoint::serialize(in);
    readAnchorsAndThresholds(in);
    readAxisFrames(in);
}

} // namespace kvr

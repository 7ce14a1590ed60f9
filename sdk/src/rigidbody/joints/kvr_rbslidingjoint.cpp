/*
 * Keeps the axis lines of two bodies together while travel along the line and rotation about it
 * stay free. Point rows work against separation across the axis, two on each body's line, and
 * angular rows work against tilt between the axes. All rows go to the solver, but just the first
 * two point rows and the angular ones are announced, handed out by the getters and watched for
 * breaking. onInsert() has to bind the rows before onInteract() can fill and insert them.
 */
#include "rigidbody/kvr_rbslidingjoint.h"

#include "kvr_debug.h"
#include "kvr_jointgeometry.h"
#include "kvr_remotedebug.h"

namespace kvr {

namespace {

/// Rows 0 and 1 (body 2 on body 1's line) and the angular rows decide breaking; rows 2 and 3
/// only help to hold.
constexpr unsigned int kBreakingPointRows = 2;

/// `p` moved along `axis` into the plane across the axis through `origin`: an anchor on the
/// axis line at the place nearest the body's origin, where the row's lever arm is shortest.
Point onAxisPlaneThrough(const Point& p, const Direction& axis, const Point& origin)
{
    // Takes away the part of the offset that lies along the axis. With the axis (1,0,0), the
    // origin at (0,0,0) and p at (5,2,0), the projection is (5,0,0) and the result (0,2,0).
    return p - axis.getProjection(origin.getVectorTo(p));
}

} // namespace

RBSlidingJoint::RBSlidingJoint() { construct(); }

RBSlidingJoint::RBSlidingJoint(
    RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions)
    : RBAxisJoint(body1, body2, anchor, axis, blockInteractions)
{
    construct();
}

RBSlidingJoint::RBSlidingJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
    const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions)
    : RBAxisJoint(body1, body2, localPoint1, localPoint2, localAxis1, localAxis2, blockInteractions)
{
    construct();
}

RBSlidingJoint::~RBSlidingJoint() { leaveEngines(); }

void RBSlidingJoint::construct()
{
    keepUsableAnchorsAndAxes(className());
    announce(RemoteDebug::kJoint, className());
    for (unsigned int i = 0; i < kBreakingPointRows; ++i)
        announceRow(m_pointRows[i]);
    for (const RBAngularConstraint& row : m_angularRows)
        announceRow(row);
    publishAxisValues(true);
}

RBPointConstraint* RBSlidingJoint::getPointConstraint(unsigned int index)
{
    // The limit is kBreakingPointRows, not kPointRowCount, so rows 2 and 3 cannot be reached from
    // outside through this getter. Any other index falls back to row 0.
    if (index >= kBreakingPointRows) {
        KVR_ERROR("Invalid constraint index specified (must be 0 or 1).");
        return &m_pointRows[0];
    }
    return &m_pointRows[index];
}

RBAngularConstraint* RBSlidingJoint::getAngularConstraint(unsigned int index)
{
    if (index >= kAngularRowCount) {
        KVR_ERROR("Invalid constraint index specified (must be 0 or 1).");
        return &m_angularRows[0];
    }
    return &m_angularRows[index];
}

void RBSlidingJoint::collectOwnRows(Array<RBConstraint*>* rows)
{
    // Takes in rows 2 and 3 as well, since onInteract() inserts them like the others.
    for (RBPointConstraint& row : m_pointRows)
        rows->add(&row);
    for (RBAngularConstraint& row : m_angularRows)
        rows->add(&row);
}

void RBSlidingJoint::onInsert()
{
    refreshAxisFrames();
    bindRows();
    RBJoint::onInsert();
}

void RBSlidingJoint::onInteract(float)
{
    if (m_broken || !canHandOverRows())
        return;
    // Reads what the last step left in the rows, so it has to stay ahead of the loops that set new
    // bounds.
    for (unsigned int i = 0; i < kBreakingPointRows; ++i)
        breakIfSaturated(m_pointRows[i]);
    for (const RBAngularConstraint& row : m_angularRows)
        breakIfSaturated(row);

    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    Direction a[kAxisFrameSize];
    Direction b[kAxisFrameSize];
    worldAxisFrame(body1->getFrame(), m_localAxes1, a);
    worldAxisFrame(body2->getFrame(), m_localAxes2, b);
    const JointAnchors anchors(*body1, m_localPoint1, *body2, m_localPoint2);

    // The errors ignore the separation along the axis, which is free; the rows act where each
    // axis line passes its own body's origin.
    const Point q1 = onAxisPlaneThrough(anchors.p1, a[0], body1->getOrigin());
    const Point q2 = onAxisPlaneThrough(anchors.p2, b[0], body2->getOrigin());
    // The two arrays run in parallel: rows 0 and 1 act at q1 along body 1's perpendiculars, rows 2
    // and 3 at q2 along body 2's.
    const Point points[kPointRowCount] = {q1, q1, q2, q2};
    const Direction* across[kPointRowCount] = {&a[1], &a[2], &b[1], &b[2]};
    for (unsigned int i = 0; i < kPointRowCount; ++i) {
        RBPointConstraint& row = m_pointRows[i];
        row.setPoint(points[i]);
        row.setAxis(*across[i]);
        // The dot product drops whatever lies along the axis: for anchors.half = (3, 0.1, 0) and
        // the direction (0,1,0) the error is 0.1.
        row.setConstraintError(across[i]->dot(anchors.half));
        setSymmetricBounds(row, m_linearBreakThreshold);
    }
    // The cross product points along the axis of the tilt, and its length is the sine of the
    // angle. It is perpendicular to a[0], so rows about a[1] and a[2] catch all of it. Axes
    // (1,0,0) and (0.995, 0.0998, 0), 0.1 radians apart, give (0, 0, 0.0998).
    const Vector misalignment = a[0].cross(b[0]);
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

void RBSlidingJoint::serialize(SerializeOutputAdapter* out)
{
    RBAxisJoint::serialize(out);
    writeAnchorsAndThresholds(out);
    writeAxisFrames(out);
}

void RBSlidingJoint::serialize(SerializeInputAdapter* in)
{
    RBAxisJoint::serialize(in);
    readAnchorsAndThresholds(in);
    readAxisFrames(in);
}

} // namespace kvr

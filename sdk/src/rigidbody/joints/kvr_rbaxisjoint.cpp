/*
 * Keeps what joints working along an axis have in common: an anchor point and an axis frame in
 * each body's own coordinates, and a linear and an angular break threshold. Element 0 of a frame
 * is the main axis and the others are completed from it, so a change of the main axis has to be
 * followed by completeAxisFrame. The constructors only fill in points and main axes; checking,
 * completing and publishing are separate methods to be called after them, in that order.
 */
#include "rigidbody/kvr_rbaxisjoint.h"

#include "kvr_axisjointvalues.h"
#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBAxisJoint::RBAxisJoint()
{
    // Default directions are the x axis with no length; a default joint works along x.
    m_localAxes1[0].set(1.0f, 0.0f, 0.0f, true);
    m_localAxes2[0].set(1.0f, 0.0f, 0.0f, true);
}

// Takes the anchor and axis in world coordinates and stores them once per body, so both anchors
// coincide at the start. With unrotated bodies at (0, 0, 0) and (4, 0, 0), an anchor at (1, 0, 0)
// becomes (1, 0, 0) and (-3, 0, 0).
RBAxisJoint::RBAxisJoint(
    RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(frameOf(body1).transformToLocal(anchor))
    , m_localPoint2(frameOf(body2).transformToLocal(anchor))
{
    m_localAxes1[0] = frameOf(body1).transformToLocal(axis);
    m_localAxes2[0] = frameOf(body2).transformToLocal(axis);
}

// Takes the values as already local to each body, so nothing here makes the two anchors meet in
// the world.
RBAxisJoint::RBAxisJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
    const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_localPoint1(localPoint1)
    , m_localPoint2(localPoint2)
{
    m_localAxes1[0] = localAxis1;
    m_localAxes2[0] = localAxis2;
}

RBAxisJoint::~RBAxisJoint() { leaveEngines(); }

void RBAxisJoint::setLocalPoint1(const Point& point)
{
    if (!jointTakes(point, getClassName(), "Point 1"))
        return;
    m_localPoint1 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
}

void RBAxisJoint::setLocalPoint2(const Point& point)
{
    if (!jointTakes(point, getClassName(), "Point 2"))
        return;
    m_localPoint2 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

void RBAxisJoint::setLocalAxis1(const Direction& axis)
{
    if (!jointTakesGivenAxis(axis, getClassName(), "Axis 1"))
        return;
    m_localAxes1[0] = axis;
    // Without this the remaining axes would still belong to the previous main axis. A refused axis
    // returns earlier and leaves the whole frame as it was.
    completeAxisFrame(m_localAxes1);
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxes1[0]));
}

void RBAxisJoint::setLocalAxis2(const Direction& axis)
{
    if (!jointTakesGivenAxis(axis, getClassName(), "Axis 2"))
        return;
    m_localAxes2[0] = axis;
    completeAxisFrame(m_localAxes2);
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxes2[0]));
}

void RBAxisJoint::setLinearBreakThreshold(float threshold)
{
    if (!jointTakesReach(threshold, getClassName(), "Linear break threshold"))
        return;
    m_linearBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Linear break threshold", m_linearBreakThreshold);
}

void RBAxisJoint::setAngularBreakThreshold(float threshold)
{
    if (!jointTakesReach(threshold, getClassName(), "Angular break threshold"))
        return;
    m_angularBreakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Angular break threshold", m_angularBreakThreshold);
}

// Looks at the main axes only, so the frames are to be completed after this call, not before it.
void RBAxisJoint::keepUsableAnchorsAndAxes(const char* owner)
{
    keepUsable(m_localPoint1, Point(), owner, "Point 1");
    keepUsable(m_localPoint2, Point(), owner, "Point 2");
    keepGivenAxis(m_localAxes1[0], owner, "Axis 1");
    keepGivenAxis(m_localAxes2[0], owner, "Axis 2");
}

void RBAxisJoint::refreshAxisFrames()
{
    // Not through the setters: a main axis read back as zero stays, as it was stored.
    completeAxisFrame(m_localAxes1);
    completeAxisFrame(m_localAxes2);
    KVR_REMOTE_REPUBLISH(this, "Axis 1", Vector(m_localAxes1[0]));
    KVR_REMOTE_REPUBLISH(this, "Axis 2", Vector(m_localAxes2[0]));
}

void RBAxisJoint::publishAxisValues(bool announce) const
{
    publishAxisJointValues(this, announce, m_localPoint1, m_localPoint2, m_localAxes1[0], m_localAxes2[0],
        m_linearBreakThreshold, m_angularBreakThreshold);
}

// Anchors with thresholds and axis frames are written by two separate methods. Whoever calls them
// has to call the matching readers at the same places in the stream.
void RBAxisJoint::writeAnchorsAndThresholds(SerializeOutputAdapter* out) const
{
    out->writePoint(m_localPoint1);
    out->writePoint(m_localPoint2);
    out->writeReal(m_linearBreakThreshold);
    out->writeReal(m_angularBreakThreshold);
}

// Stores the whole frames rather than just the main axes, so the other axes come back as they were
// instead of being chosen again.
void RBAxisJoint::writeAxisFrames(SerializeOutputAdapter* out) const
{
    writeAxisFrame(out, m_localAxes1);
    writeAxisFrame(out, m_localAxes2);
}

// Does not publish the new values. readAxisFrames does so for all of them at its end, so it has to
// come after this for a viewer to see the points and thresholds just read.
void RBAxisJoint::readAnchorsAndThresholds(SerializeInputAdapter* in)
{
    takeFinite(m_localPoint1, in->readPoint(), getClassName(), "Point 1");
    takeFinite(m_localPoint2, in->readPoint(), getClassName(), "Point 2");
    takeReach(m_linearBreakThreshold, in->readReal(), getClassName(), "Linear break threshold");
    takeReach(m_angularBreakThreshold, in->readReal(), getClassName(), "Angular break threshold");
}

namespace {

/// A stored axis frame is taken whole or not at all: one with an axis that is not finite leaves
/// `frame` as it was.
void takeAxisFrame(Direction* frame, const Direction* stored, const char* owner, const char* label)
{
    bool usable = jointTakesAxis(stored[0], owner, label);
    // Stops at the first axis refused; nothing has been copied to `frame` by then, so old and
    // stored axes never mix.
    for (unsigned int i = 1; usable && i < kAxisFrameSize; ++i)
        usable = jointTakes(Vector(stored[i]), owner, label);
    if (usable)
        for (unsigned int i = 0; i < kAxisFrameSize; ++i)
            frame[i] = stored[i];
}

} // namespace

void RBAxisJoint::readAxisFrames(SerializeInputAdapter* in)
{
    Direction stored1[kAxisFrameSize];
    Direction stored2[kAxisFrameSize];
    // Both frames are read in full before either is judged, so a refused one does not shift what
    // is read after it. They are judged apart: one body's frame may be taken while the other's
    // stays.
    readAxisFrame(in, stored1);
    readAxisFrame(in, stored2);
    takeAxisFrame(m_localAxes1, stored1, getClassName(), "Axis 1");
    takeAxisFrame(m_localAxes2, stored2, getClassName(), "Axis 2");
    publishAxisValues(false);
}

} // namespace kvr

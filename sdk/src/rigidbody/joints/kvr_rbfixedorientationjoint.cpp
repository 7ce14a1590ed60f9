/*
 * Keeps the orientation of two rigid bodies to each other while leaving their positions free,
 * using angular rows alone. The target is a relative frame, captured at construction or set later;
 * onInsert lays the rows along the world axes, and onInteract splits the current orientation error
 * among them. One threshold bounds all rows, and reaching it breaks the joint for the steps that
 * follow.
 */
#include "rigidbody/kvr_rbfixedorientationjoint.h"

#include "kvr_debug.h"
#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBFixedOrientationJoint::RBFixedOrientationJoint() { construct(); }

// The relative frame is taken from the bodies as they stand now, so moving one before insertion
// leaves an error for the rows to correct.
RBFixedOrientationJoint::RBFixedOrientationJoint(RigidBody* body1, RigidBody* body2, bool blockInteractions)
    : RBBreakableJoint(body1, body2, blockInteractions)
    , m_relativeFrame(relativeFrameOf(body1, body2))
{
    construct();
}

// Has to happen before m_rows is destroyed, since leaving an engine takes those rows out of its
// module.
RBFixedOrientationJoint::~RBFixedOrientationJoint() { leaveEngines(); }

void RBFixedOrientationJoint::construct()
{
    keepUsable(m_relativeFrame, Frame(), className(), "Relative frame");
    announce(RemoteDebug::kJoint, className());
    for (const RBAngularConstraint& row : m_rows)
        announceRow(row);
    KVR_REMOTE_PUBLISH(this, "Break threshold", m_breakThreshold);
    KVR_REMOTE_PUBLISH(this, "Relative frame", m_relativeFrame);
}

void RBFixedOrientationJoint::setRelativeFrame(const Frame& frame)
{
    if (!jointTakes(frame, className(), "Relative frame"))
        return;
    m_relativeFrame = frame;
    KVR_REMOTE_REPUBLISH(this, "Relative frame", m_relativeFrame);
}

void RBFixedOrientationJoint::setBreakThreshold(float threshold)
{
    if (!jointTakesReach(threshold, className(), "Break threshold"))
        return;
    m_breakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Break threshold", m_breakThreshold);
}

RBAngularConstraint* RBFixedOrientationJoint::getConstraint(unsigned int index)
{
    if (index >= kRowCount) {
        KVR_ERROR("Invalid constraint index specified (must be 0-2).");
        return &m_rows[0];
    }
    return &m_rows[index];
}

void RBFixedOrientationJoint::collectOwnRows(Array<RBConstraint*>* rows)
{
    for (RBAngularConstraint& row : m_rows)
        rows->add(&row);
}

void RBFixedOrientationJoint::onInsert()
{
    bindRows();
    for (unsigned int i = 0; i < kRowCount; ++i) {
        m_rows[i].setAxis1(worldAxis(i));
        m_rows[i].setAxis2(worldAxis(i));
    }
    // Finds the module that insertRow uses; until it is known, canHandOverRows turns each step
    // away.
    RBJoint::onInsert();
}

void RBFixedOrientationJoint::onInteract(float)
{
    if (m_broken || !canHandOverRows())
        return;
    // Reads what the solver left in the rows, so it comes before the loop below overwrites their
    // bounds.
    for (const RBAngularConstraint& row : m_rows)
        breakIfSaturated(row);

    const Vector rotation = orientationError(*getRigidBody1(), *getRigidBody2(), m_relativeFrame);
    for (RBAngularConstraint& row : m_rows) {
        setSymmetricBounds(row, m_breakThreshold);
        // The error is one rotation vector, computed once and projected on each axis: (0, 0.1, 0)
        // loads only the row about y, with 0.1.
        row.setConstraintError(row.getAxis1().dot(rotation));
        insertRow(row);
    }
}

void RBFixedOrientationJoint::serialize(SerializeOutputAdapter* out)
{
    RBBreakableJoint::serialize(out);
    out->writeFrame(m_relativeFrame);
    out->writeReal(m_breakThreshold);
}

void RBFixedOrientationJoint::serialize(SerializeInputAdapter* in)
{
    RBBreakableJoint::serialize(in);
    // Same order as the writes above; values go straight into the members, past the setters, hence
    // the republishing afterwards.
    takeFinite(m_relativeFrame, in->readFrame(), className(), "Relative frame");
    takeReach(m_breakThreshold, in->readReal(), className(), "Break threshold");
    KVR_REMOTE_REPUBLISH(this, "Break threshold", m_breakThreshold);
    KVR_REMOTE_REPUBLISH(this, "Relative frame", m_relativeFrame);
}

} // namespace kvr

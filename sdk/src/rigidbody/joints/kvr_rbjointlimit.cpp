/*
 * Common part of the joint limits: it keeps the break threshold and passes no interaction blocking
 * to its base.
 */
#include "rigidbody/kvr_rbjointlimit.h"

#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

RBJointLimit::RBJointLimit(RigidBody* body1, RigidBody* body2)
    : RBBreakableJoint(body1, body2, false)
{
}

RBJointLimit::~RBJointLimit() = default;

void RBJointLimit::setBreakThreshold(float threshold)
{
    if (!jointTakesReach(threshold, getClassName(), "Break threshold"))
        return;
    m_breakThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Break threshold", m_breakThreshold);
}

// Rows count only while in use; an idle or broken limit reports none, though collectOwnRows still
// lists them.
void RBJointLimit::collectConstraints(Array<RBConstraint*>* rows)
{
    if (!m_broken && m_employed)
        collectOwnRows(rows);
}

} // namespace kvr

#include "rigidbody/kvr_rbbreakablejoint.h"

#include "kvr_eventhandler.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbbrokenjointevent.h"
#include "rigidbody/kvr_rbconstraint.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

/// The rows of a joint being repaired.
ScratchContainer<Array<RBConstraint*>> s_repairedRows;

} // namespace

RBBreakableJoint::RBBreakableJoint()
{
    announce(RemoteDebug::kJoint, className());
    KVR_REMOTE_PUBLISH(this, "Broken", m_broken);
}

RBBreakableJoint::RBBreakableJoint(RigidBody* body1, RigidBody* body2, bool blockInteractions)
    : RBJoint(body1, body2, blockInteractions)
{
    announce(RemoteDebug::kJoint, className());
    KVR_REMOTE_PUBLISH(this, "Broken", m_broken);
}

RBBreakableJoint::~RBBreakableJoint()
{
    leaveEngines();
    if (m_deletedDuringEvent)
        *m_deletedDuringEvent = true;
}

void RBBreakableJoint::setBroken(bool broken)
{
    if (m_broken && !broken) {
        // Rows left at a bound by the solve in which the joint broke would break it again in
        // its first step back. A cleared impulse still lies on the bounds of a row held to a
        // threshold of 0, so the bounds open too: the joint's next step gives every row the
        // bounds of its thresholds as they are then, after its breaking test.
        Array<RBConstraint*>& rows = s_repairedRows.get();
        rows.clear();
        collectOwnRows(&rows);
        for (RBConstraint* row : rows) {
            row->setMagnitude(0.0f);
            row->setMaximumMagnitude(kFloatMax);
            row->setMinimumMagnitude(-kFloatMax);
        }
        rows.clear();
    }
    m_broken = broken;
    KVR_REMOTE_REPUBLISH(this, "Broken", m_broken);
    requestNotification();
}

void RBBreakableJoint::collectConstraints(Array<RBConstraint*>* rows)
{
    if (!m_broken)
        collectOwnRows(rows);
}

void RBBreakableJoint::breakIfSaturated(const RBConstraint& row)
{
    const float magnitude = row.getMagnitude();
    if (magnitude == row.getMaximumMagnitude() || magnitude == row.getMinimumMagnitude())
        setBroken(true);
}

void RBBreakableJoint::onNotify()
{
    if (!m_broken) {
        createInteractionBlock();
        return;
    }
    destroyInteractionBlock();
    if (m_jointEventHandler) {
        RBBrokenJointEvent event(this);
        bool deleted = false;
        m_deletedDuringEvent = &deleted;
        m_jointEventHandler->handleEvent(&event);
        if (deleted)
            return;
        m_deletedDuringEvent = nullptr;
    }
    // A handler that repaired the joint asked for a notification that is being delivered now,
    // so the engine will not deliver it again: the block comes back here.
    if (!m_broken)
        createInteractionBlock();
}

void RBBreakableJoint::serialize(SerializeOutputAdapter* out)
{
    RBJoint::serialize(out);
    out->writeBool(m_broken);
    out->writeEventHandler(m_jointEventHandler);
}

void RBBreakableJoint::serialize(SerializeInputAdapter* in)
{
    RBJoint::serialize(in);
    m_broken = in->readBool();
    m_jointEventHandler = nullptr;
    in->readEventHandler(m_jointEventHandler);
    KVR_REMOTE_REPUBLISH(this, "Broken", m_broken);
}

RBBrokenJointEvent::~RBBrokenJointEvent() = default;

Item* RBBrokenJointEvent::getSourceItem() const { return m_source; }

} // namespace kvr

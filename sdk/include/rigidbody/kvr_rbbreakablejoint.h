#pragma once

#include "rigidbody/kvr_rbjoint.h"

namespace kvr {

class EventHandler;

/// A joint that breaks when the solver has to hold one of its rows at a bound: each row's
/// impulse is bounded by the joint's break threshold (an impulse per step, not a force), and
/// a row that ended its last solve exactly at a bound breaks the joint in its next step. A
/// threshold of 0 breaks the joint at its first test; one below 0, which would turn the bounds
/// the wrong way round, is reported and not taken, by the setters and the stored forms alike.
///
/// Breaking and repair take effect at once for the rows; the interaction block and the event
/// wait for the next notification, at the start of the next step: a broken joint then lifts its
/// block and hands one `RBBrokenJointEvent` to its handler, and a repaired one restores the
/// block. The bodies are not woken. A repaired joint starts from rows with no impulse, so it
/// holds again with whatever threshold it now has.
///
/// The handler may remove or destroy the joint that it is told of: the joint touches nothing of
/// itself after the handler returns from deleting it.
class KVR_API RBBreakableJoint : public RBJoint {
    KVR_ITEM(RBBreakableJoint, RBJoint)
    KVR_SERIALIZED

public:
    ~RBBreakableJoint() override;

    bool isBroken() const { return m_broken; }
    /// Breaks or repairs the joint; its rows follow from the next step on.
    virtual void setBroken(bool broken);
    /// Receives the broken-joint event; not owned; null clears it. The bodies' and the
    /// module's handlers never see that event.
    virtual void setJointEventHandler(EventHandler* handler) { m_jointEventHandler = handler; }
    EventHandler* getJointEventHandler() const { return m_jointEventHandler; }

    /// No rows while broken; otherwise every row the joint owns.
    void collectConstraints(Array<RBConstraint*>* rows) override;
    bool hasContact() const override { return !m_broken; }

protected:
    RBBreakableJoint();
    RBBreakableJoint(RigidBody* body1, RigidBody* body2, bool blockInteractions);

    void onNotify() override;

    /// Breaks the joint when the row's last impulse lies exactly on one of its bounds, which
    /// is where the solver leaves a row it had to clamp.
    void breakIfSaturated(const RBConstraint& row);

    bool m_broken = false;
    EventHandler* m_jointEventHandler = nullptr;

private:
    /// While the handler runs, the flag that the destructor raises, so that `onNotify` knows
    /// whether the joint outlived the handler; null otherwise.
    bool* m_deletedDuringEvent = nullptr;
};

} // namespace kvr

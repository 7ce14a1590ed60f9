#pragma once

#include "kvr_event.h"
#include "rigidbody/kvr_rbclassids.h"

namespace kvr {

class RBJoint;

/// Handed to a breakable joint's handler at the start of the step after the joint broke; it
/// lives only for that call.
class KVR_API RBBrokenJointEvent : public Event {
    KVR_ITEM(RBBrokenJointEvent, Event)

public:
    RBBrokenJointEvent() = default;
    /// `source` is not owned.
    explicit RBBrokenJointEvent(RBJoint* source)
        : m_source(source)
    {
    }
    ~RBBrokenJointEvent() override;

    RBJoint* getSource() const { return m_source; }
    Item* getSourceItem() const override;

private:
    RBJoint* m_source = nullptr;
};

} // namespace kvr

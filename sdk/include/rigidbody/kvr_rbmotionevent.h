#pragma once

#include "kvr_event.h"
#include "rigidbody/kvr_rbclassids.h"

namespace kvr {

class RigidBody;

/// Queued by an active dynamic body in every update, for its own motion handler and for the
/// module's; delivered at the end of the step. Events of a body that leaves the engine are
/// dropped undelivered.
class KVR_API RBMotionEvent : public Event {
    KVR_ITEM(RBMotionEvent, Event)
    KVR_SERIALIZED

public:
    RBMotionEvent() = default;
    /// `source` is not owned.
    explicit RBMotionEvent(RigidBody* source)
        : m_source(source)
    {
    }

    RigidBody* getSource() const { return m_source; }
    Item* getSourceItem() const override;

private:
    RigidBody* m_source = nullptr;
};

} // namespace kvr

#pragma once

#include "kvr_array.h"
#include "kvr_event.h"
#include "rigidbody/kvr_rbclassids.h"

namespace kvr {

class RBConstraint;
class RigidBody;

/// Handed at once, just before the solve, to the module's constraint handler and then to the
/// constraint handler of every body being solved: the last moment to look at or change the
/// step's rows. It lives only during the call.
class KVR_API RBSolveConstraintsEvent : public Event {
    KVR_ITEM(RBSolveConstraintsEvent, Event)

public:
    RBSolveConstraintsEvent() = default;
    /// Neither is owned. `source` is the module, or the body whose handler receives the event.
    RBSolveConstraintsEvent(const Array<RBConstraint*>* rows, Item* source)
        : m_rows(rows)
        , m_source(source)
    {
    }

    /// Every row of the step, before the solve.
    const Array<RBConstraint*>* getConstraints() const { return m_rows; }
    Item* getSource() const { return m_source; }

    /// Appends, in the order of the step's rows, those with `body` on either side.
    void getAllConstraints(RigidBody* body, Array<RBConstraint*>* out) const;
    /// Appends the rows of the active joints that `body` takes part in (asked of the joints).
    void getJointConstraints(RigidBody* body, Array<RBConstraint*>* out) const;
    /// Appends the rows of the active contact detectors of `body`'s elements (asked of the detectors).
    void getContactConstraints(RigidBody* body, Array<RBConstraint*>* out) const;

private:
    const Array<RBConstraint*>* m_rows = nullptr;
    Item* m_source = nullptr;
};

} // namespace kvr

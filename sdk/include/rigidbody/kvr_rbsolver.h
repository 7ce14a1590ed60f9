#pragma once

#include "kvr_array.h"
#include "kvr_memorymanager.h"
#include "kvr_set.h"

namespace kvr {

class RBConstraint;
class RigidBody;
class RigidBodyModule;

/// What the rigid-body module asks of a solver. Once per step the module hands it the bodies to
/// move and every constraint row of the step; the solver integrates the velocities and frames
/// of the active dynamic bodies among them and writes each row's impulse back into the row. The
/// module owns its solver and deletes it with itself.
class KVR_API RBSolver {
    KVR_ALLOCATION_OPERATORS("RBSolver")

public:
    virtual ~RBSolver() = default;

    /// `bodies`: every active body, and every sleeping or static body that a row touches, in
    /// address order. `rows`: the step's rows, each with both bodies set. `dt` in seconds. Both
    /// containers belong to the module and are valid only during the call.
    virtual void solve(const Set<RigidBody*>* bodies, const Array<RBConstraint*>* rows, float dt) = 0;
    /// A body was inserted into the module's engine.
    virtual void bodyInserted(RigidBody* body);
    /// A body is leaving the engine, between steps or in the middle of one: nothing that the
    /// solver kept may refer to it afterwards.
    virtual void bodyRemoved(RigidBody* body);

    /// The module that owns the solver; null until a module takes it.
    RigidBodyModule* getRigidBodyModule() const { return m_module; }
    void setRigidBodyModule(RigidBodyModule* module) { m_module = module; }

protected:
    RBSolver() = default;
    RBSolver(const RBSolver&) = default;
    RBSolver& operator=(const RBSolver&) = default;

private:
    RigidBodyModule* m_module = nullptr;
};

} // namespace kvr

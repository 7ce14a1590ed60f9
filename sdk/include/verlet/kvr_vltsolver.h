#pragma once

#include "kvr_array.h"

namespace kvr {

class VLTModule;
class VLTObject;

/// What the verlet module calls once per step, after it has integrated its active objects, to
/// make their constraints hold again. The module that uses the solver owns it.
class KVR_API VLTSolver {
public:
    VLTSolver() = default;
    VLTSolver(const VLTSolver&) = delete;
    VLTSolver& operator=(const VLTSolver&) = delete;
    virtual ~VLTSolver();

    /// Moves particles of the listed objects; the array and the objects belong to the module.
    virtual void solve(Array<VLTObject*>* objects) = 0;

    /// Set by the module; not owned.
    VLTModule* getVLTModule() const { return m_module; }
    void setVLTModule(VLTModule* module) { m_module = module; }

protected:
    /// The time step of the engine that holds the module, or 0 when there is none.
    float getTimeStep() const;

private:
    VLTModule* m_module = nullptr;
};

} // namespace kvr

#pragma once

#include "kvr_array.h"
#include "kvr_module.h"
#include "verlet/kvr_vltclassids.h"

namespace kvr {

class VLTObject;
class VLTSolver;

/// Brings verlet particle objects into the engine's step. It keeps the list of its engine's
/// active `VLTObject`s and, before the engine's interaction pass, integrates each of them and
/// then hands the list to its solver. It registers no interactions and creates nothing by class
/// id.
///
/// The first step that is not 0 stands for its own previous step, so its velocity factor is 1. A
/// step of 0 integrates nothing but still runs the solver.
class KVR_API VLTModule : public Module {
    KVR_ITEM(VLTModule, Module)

public:
    /// Without a solver the module integrates and solves nothing until one is set.
    VLTModule();
    /// Takes ownership of the solver, which may be null; one that another module still uses is
    /// reported and not taken.
    explicit VLTModule(VLTSolver* solver);
    /// The module owns its solver, which cannot be copied: a module has no copy.
    VLTModule(const VLTModule&) = delete;
    VLTModule& operator=(const VLTModule&) = delete;
    /// Deletes the solver.
    ~VLTModule() override;

    /// Passed to every integration: the share of velocity lost per second; default 0.001.
    float getDamping() const { return m_damping; }
    /// A share outside [0, 1], or not a number, would make the carried velocity undefined or
    /// grow without bound: it is reported and the damping is left as it was.
    void setDamping(float damping);
    VLTSolver* getSolver() const { return m_solver; }
    /// Takes ownership of the new solver (which may be null) and gives the previous one back to
    /// the caller. A solver that another module still uses is reported and not taken.
    void setSolver(VLTSolver* solver);

    /// The active objects in the order they are integrated; bounds-checked.
    VLTObject* getActiveObject(unsigned int i) const { return m_activeObjects[i]; }
    unsigned int getNumberOfActiveObjects() const { return m_activeObjects.getSize(); }

protected:
    /// Lists the engine's active objects afresh.
    void onInsert() override;
    /// Forgets every object, since the engine no longer reports their removal.
    void onRemove() override;
    void beforeSimulate(float dt) override;
    /// Integrates every active object, then solves them all.
    void beforeInteract(float dt) override;
    /// An object is listed once however often it is reported; the last object of the list takes
    /// the place of one that leaves, which changes the order of integration.
    void onEntityActivated(Entity* entity) override;
    void onEntityDeactivated(Entity* entity) override;

private:
    static constexpr float kDefaultDamping = 0.001f;

    void forgetObjects();

    float m_damping = kDefaultDamping;
    VLTSolver* m_solver = nullptr;
    bool m_firstStep = true;
    Array<VLTObject*> m_activeObjects;
    float m_previousTimeStep = 0.0f;
};

} // namespace kvr

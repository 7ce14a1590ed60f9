#include "verlet/kvr_vltmodule.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "verlet/kvr_vltobject.h"
#include "verlet/kvr_vltsolver.h"

namespace kvr {

VLTModule::VLTModule()
    : VLTModule(nullptr)
{
}

VLTModule::VLTModule(VLTSolver* solver)
{
    announce(RemoteDebug::kPlainObject, className());
    setSolver(solver);
}

VLTModule::~VLTModule()
{
    leaveEngines();
    delete m_solver;
}

void VLTModule::setSolver(VLTSolver* solver)
{
    if (solver == m_solver)
        return;
    // Each module deletes its solver: one that another module still uses would be deleted twice.
    if (solver && solver->getVLTModule() && solver->getVLTModule() != this) {
        KVR_ERROR("Verlet solver already belongs to another module: it is not taken");
        return;
    }
    // The previous solver goes back to the caller and no longer answers to this module.
    if (m_solver && m_solver->getVLTModule() == this)
        m_solver->setVLTModule(nullptr);
    m_solver = solver;
    if (m_solver)
        m_solver->setVLTModule(this);
}

void VLTModule::onInsert()
{
    // Empty already: leaving the engine forgot every object.
    m_activeObjects.clear();
    const Set<Entity*>& active = getEngine()->getActiveEntities();
    for (unsigned int i = 0; i < active.getSize(); ++i)
        onEntityActivated(active[i]);
}

void VLTModule::onRemove() { forgetObjects(); }

void VLTModule::setDamping(float damping)
{
    if (!(damping >= 0.0f && damping <= 1.0f)) {
        KVR_ERROR("Verlet damping must lie between 0 and 1: " << damping << " is not taken");
        return;
    }
    m_damping = damping;
}

void VLTModule::beforeSimulate(float dt)
{
    // A first step of 0 would leave nothing to divide the next step by: wait for one that moves.
    if (m_firstStep && dt != 0.0f) {
        m_previousTimeStep = dt;
        m_firstStep = false;
    }
}

void VLTModule::beforeInteract(float dt)
{
    ProfilerSection solveSection(Profiler::kSimulateSolve);
    ProfilerSection verletSection(Profiler::kVerletSolver);
    if (dt != 0.0f) {
        for (VLTObject* object : m_activeObjects)
            object->integrate(dt, m_previousTimeStep, m_damping);
        m_previousTimeStep = dt;
    }
    if (m_solver)
        m_solver->solve(&m_activeObjects);
}

void VLTModule::onEntityActivated(Entity* entity)
{
    if (!entity || !entity->hasCapability(ClassId::kVLTObject))
        return;
    VLTObject* object = static_cast<VLTObject*>(entity);
    const unsigned int slot = object->m_moduleSlot;
    if (slot < m_activeObjects.getSize() && m_activeObjects[slot] == object)
        return;
    m_activeObjects.add(object, &object->m_moduleSlot);
}

void VLTModule::onEntityDeactivated(Entity* entity)
{
    if (!entity || !entity->hasCapability(ClassId::kVLTObject))
        return;
    VLTObject* object = static_cast<VLTObject*>(entity);
    unsigned int slot = object->m_moduleSlot;
    if (!(slot < m_activeObjects.getSize() && m_activeObjects[slot] == object)) {
        // Listed by another module of the same engine too, or not at all.
        const int found = m_activeObjects.indexOf(object);
        if (found < 0)
            return;
        slot = static_cast<unsigned int>(found);
    }
    m_activeObjects.removeIndex(slot);
    object->m_moduleSlot = VLTObject::kNotListed;
    if (slot < m_activeObjects.getSize())
        m_activeObjects[slot]->m_moduleSlot = slot;
}

void VLTModule::forgetObjects()
{
    for (VLTObject* object : m_activeObjects)
        object->m_moduleSlot = VLTObject::kNotListed;
    m_activeObjects.clear();
}

} // namespace kvr

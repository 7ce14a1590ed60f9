/*
 * Reads the time step through the module from its engine, and gives 0 when either is absent.
 */
#include "verlet/kvr_vltsolver.h"

#include "kvr_engine.h"
#include "verlet/kvr_vltmodule.h"

namespace kvr {

VLTSolver::~VLTSolver() = default;

float VLTSolver::getTimeStep() const
{
    const Engine* engine = m_module ? m_module->getEngine() : nullptr;
    return engine ? engine->getTimeStep() : 0.0f;
}

} // namespace kvr

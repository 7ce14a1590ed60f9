/*
 * Holds the stiffness, damping and simulation mode of a spring-damper joint and readies its rows
 * on insertion. The setters for K and D leave the old value in place when the new one is refused.
 */
#include "rigidbody/kvr_rbspringdamperjoint.h"

#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"
#include "kvr_springdamperrows.h"

namespace kvr {

RBSpringDamperJoint::RBSpringDamperJoint() = default;

RBSpringDamperJoint::RBSpringDamperJoint(RigidBody* body1, RigidBody* body2, float k, float d)
    : RBBreakableJoint(body1, body2, false)
    , m_k(k)
    , m_d(d)
{
}

RBSpringDamperJoint::~RBSpringDamperJoint() { leaveEngines(); }

void RBSpringDamperJoint::setK(float k)
{
    if (!jointTakes(k, getClassName(), "K"))
        return;
    m_k = k;
    KVR_REMOTE_REPUBLISH(this, "K", m_k);
}

void RBSpringDamperJoint::setD(float d)
{
    if (!jointTakes(d, getClassName(), "D"))
        return;
    m_d = d;
    KVR_REMOTE_REPUBLISH(this, "D", m_d);
}

void RBSpringDamperJoint::setSimulationMode(SimulationMode mode)
{
    m_simulationMode = mode;
    KVR_REMOTE_REPUBLISH(this, "Simulation mode", simulationModeText(m_simulationMode));
}

// A broken joint, or one with neither K nor D above zero, does not link its bodies.
bool RBSpringDamperJoint::hasContact() const { return springDamperLinks(m_broken, m_k, m_d); }

void RBSpringDamperJoint::onInsert()
{
    bindRows();
    // No step has run yet, so no row may count as inserted.
    m_insertedRows = 0;
    RBJoint::onInsert();
}

} // namespace kvr

#pragma once

#include "rigidbody/kvr_rbbreakablejoint.h"

namespace kvr {

/// What the linear and the angular spring-damper keep alike: the stiffness k, the damping d, the
/// simulation mode and which of their two rows went to the solver in the last step.
///
/// The class has no identity of its own: the spring-dampers built on it answer `hasCapability`
/// as joints built straight on `RBBreakableJoint`. They never block their bodies' collisions,
/// and one without stiffness or damping does not link its bodies for sleeping and waking.
class KVR_API RBSpringDamperJoint : public RBBreakableJoint {
public:
    ~RBSpringDamperJoint() override;

    float getK() const { return m_k; }
    void setK(float k);
    float getD() const { return m_d; }
    void setD(float d);
    SimulationMode getSimulationMode() const { return m_simulationMode; }
    void setSimulationMode(SimulationMode mode);

    bool hasContact() const override;

protected:
    RBSpringDamperJoint();
    RBSpringDamperJoint(RigidBody* body1, RigidBody* body2, float k, float d);

    void onInsert() override;

    float m_k = 0.0f;
    float m_d = 0.0f;
    SimulationMode m_simulationMode = STABLE;
    /// Which rows were handed over in the last step: bit 0 the damper row, bit 1 the spring row.
    unsigned char m_insertedRows = 0;
};

} // namespace kvr

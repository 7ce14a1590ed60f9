#pragma once

#include "kvr_direction.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbmotor.h"

namespace kvr {

/// Turns body 1 relative to body 2 about an axis fixed in each at a set angular velocity with
/// at most a maximum torque; a dynamic body 2 against a fixed body 1 turns at minus the velocity.
///
/// Besides the velocity the motor works off the angle it has fallen behind (an integral term of
/// at most 0.1 rad), which it forgets whenever it runs at its torque bound. It never breaks.
class KVR_API RBAngularMotor : public RBMotor {
    KVR_ITEM(RBAngularMotor, RBMotor)
    KVR_SERIALIZED

public:
    RBAngularMotor();
    /// `axis` is in world space, with the bodies as they are now.
    RBAngularMotor(RigidBody* body1, RigidBody* body2, const Direction& axis, float velocity);
    /// The axis in each body's own frame.
    RBAngularMotor(
        RigidBody* body1, RigidBody* body2, const Direction& localAxis1, const Direction& localAxis2, float velocity);
    ~RBAngularMotor() override;

    /// rad/s.
    float getAngularVelocity() const { return m_velocity; }
    void setAngularVelocity(float velocity) { setVelocityValue(velocity); }
    /// N m; the row's impulse stays within plus and minus this times the step.
    float getMaximumTorque() const { return m_maximum; }
    void setMaximumTorque(float torque) { setMaximumValue(torque); }
    const RBAngularConstraint* getConstraint() const { return &m_constraint; }

protected:
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    RBAngularConstraint m_constraint;
};

} // namespace kvr

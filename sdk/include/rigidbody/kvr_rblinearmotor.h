#pragma once

#include "kvr_direction.h"
#include "rigidbody/kvr_rbmotor.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

/// Drives body 2 along an axis fixed in body 1, relative to body 1, at a set velocity with at
/// most a maximum force. Body 1 driven by a fixed body 2 moves at minus the velocity.
///
/// The row acts midway between the bodies' origins and is handed over in every step in which
/// the maximum force is above 0; it never breaks.
class KVR_API RBLinearMotor : public RBMotor {
    KVR_ITEM(RBLinearMotor, RBMotor)
    KVR_SERIALIZED

public:
    RBLinearMotor();
    /// `axis` is in world space, with the bodies as they are now.
    RBLinearMotor(RigidBody* body1, RigidBody* body2, const Direction& axis, float velocity);
    /// The axis in each body's own frame; only body 1's drives.
    RBLinearMotor(
        RigidBody* body1, RigidBody* body2, const Direction& localAxis1, const Direction& localAxis2, float velocity);
    ~RBLinearMotor() override;

    /// m/s.
    float getLinearVelocity() const { return m_velocity; }
    void setLinearVelocity(float velocity) { setVelocityValue(velocity); }
    /// N; the row's impulse stays within plus and minus this times the step.
    float getMaximumForce() const { return m_maximum; }
    void setMaximumForce(float force) { setMaximumValue(force); }
    const RBPointConstraint* getConstraint() const { return &m_constraint; }

protected:
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    RBPointConstraint m_constraint;
};

} // namespace kvr

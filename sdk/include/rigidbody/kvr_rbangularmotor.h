#pragma once

#include "kvr_direction.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbjoint.h"

namespace kvr {

/// Turns body 1 relative to body 2 about an axis fixed in each at a set angular velocity with
/// at most a maximum torque; a dynamic body 2 against a fixed body 1 turns at minus the velocity.
///
/// Besides the velocity the motor works off the angle it has fallen behind (an integral term of
/// at most 0.1 rad), which it forgets whenever it runs at its torque bound. It never breaks.
class KVR_API RBAngularMotor : public RBJoint {
    KVR_ITEM(RBAngularMotor, RBJoint)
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
    void setAngularVelocity(float velocity);
    /// N m; the row's impulse stays within plus and minus this times the step.
    float getMaximumTorque() const { return m_maximumTorque; }
    void setMaximumTorque(float torque);
    const Direction& getLocalAxis1() const { return m_localAxis1; }
    void setLocalAxis1(const Direction& axis);
    const Direction& getLocalAxis2() const { return m_localAxis2; }
    void setLocalAxis2(const Direction& axis);
    const RBAngularConstraint* getConstraint() const { return &m_constraint; }

    /// The row, when it was handed over in the last step.
    void collectConstraints(Array<RBConstraint*>* rows) override;
    bool hasContact() const override { return RBJoint::hasContact() && m_maximumTorque > 0.0f; }

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    Direction m_localAxis1;
    Direction m_localAxis2;
    float m_velocity = 0.0f;
    float m_maximumTorque = kFloatMax;
    bool m_inserted = false;
    RBAngularConstraint m_constraint;
};

} // namespace kvr

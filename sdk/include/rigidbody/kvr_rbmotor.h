#pragma once

#include "kvr_direction.h"
#include "kvr_mathutil.h"
#include "rigidbody/kvr_rbjoint.h"

namespace kvr {

/// What the angular and the linear motor keep alike: an axis in each body, a velocity along or
/// about it, the bound of the row's impulse per unit of time (a force or a torque), and the one
/// row, handed over in every step in which the bound is above 0.
///
/// The class has no identity of its own: the motors built on it answer `hasCapability` as
/// joints built straight on `RBJoint`. A motor never breaks.
class KVR_API RBMotor : public RBJoint {
public:
    ~RBMotor() override;

    /// Each body's axis, in its own frame. An axis that is zero or not finite is reported and not
    /// taken; a constructor takes the body's x axis in its place.
    const Direction& getLocalAxis1() const { return m_localAxis1; }
    void setLocalAxis1(const Direction& axis);
    const Direction& getLocalAxis2() const { return m_localAxis2; }
    void setLocalAxis2(const Direction& axis);

    /// The row, when it was handed over in the last step.
    void collectConstraints(Array<RBConstraint*>* rows) override;
    bool hasContact() const override { return RBJoint::hasContact() && m_maximum > 0.0f; }

protected:
    /// `boundLabel` names the bound to a viewer; it is not copied, so it is a literal.
    explicit RBMotor(const char* boundLabel);
    /// `axis` is in world space, with the bodies as they are now.
    RBMotor(const char* boundLabel, RigidBody* body1, RigidBody* body2, const Direction& axis, float velocity);
    /// The axis in each body's own frame.
    RBMotor(const char* boundLabel, RigidBody* body1, RigidBody* body2, const Direction& localAxis1,
        const Direction& localAxis2, float velocity);

    /// For the constructors with bodies: an axis that is zero or not finite is reported under
    /// `owner` and gives way to the body's x axis.
    void keepGivenAxes(const char* owner);
    void setVelocityValue(float velocity);
    void setMaximumValue(float maximum);
    /// Shows the velocity, the bound and both axes to a viewer: with full labels when the motor
    /// is made (`announce`), by label hash when they were read back.
    void publishValues(bool announce) const;

    void onInsert() override;

    Direction m_localAxis1;
    Direction m_localAxis2;
    float m_velocity = 0.0f;
    /// N or N m.
    float m_maximum = kFloatMax;
    /// Whether the last step handed the row over.
    bool m_inserted = false;

private:
    const char* m_boundLabel;
};

} // namespace kvr

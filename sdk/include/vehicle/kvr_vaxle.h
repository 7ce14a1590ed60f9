#pragma once

#include "vehicle/kvr_vcomponent.h"

namespace kvr {

/// A spinning shaft of a drivetrain: an angle, an angular velocity, an angular acceleration and
/// a moment of inertia. The couplings move impulses between shafts by changing their angular
/// velocities during the solve; torques collect in the angular acceleration, which `afterSolve`
/// integrates and clears. Motors and wheels are shafts too.
///
/// Units: radians, rad/s, rad/s^2, kg m^2 (N m s of angular impulse change the speed by the
/// impulse over the moment of inertia).
///
/// A value handed to a setter, an adder or the constructor, or read from a stored axle, that is
/// not a finite number (an infinity, or not a number at all) is reported and not taken: the axle
/// keeps what it had, or the default.
class KVR_API VAxle : public VComponent {
    KVR_COMPONENT(VAxle, VComponent)

public:
    /// Moment of inertia 1.
    VAxle();
    explicit VAxle(float momentOfInertia);
    VAxle(const VAxle& other) = default;
    VAxle& operator=(const VAxle& other) = default;
    ~VAxle() override;

    void serialize(SerializeOutputAdapter* out) override;
    void serialize(SerializeInputAdapter* in) override;

    /// Radians, kept within (-2 pi, 2 pi) by the integration, with its sign.
    float getAngle() const { return m_angle; }
    void setAngle(float angle);
    /// Despite its name, replaces the angle with `angle`, as `setAngle` does.
    void addAngle(float angle);
    float getAngularVelocity() const { return m_angularVelocity; }
    void setAngularVelocity(float velocity);
    void addAngularVelocity(float velocity);
    /// Cleared after every step.
    float getAngularAcceleration() const { return m_angularAcceleration; }
    void setAngularAcceleration(float acceleration);
    void addAngularAcceleration(float acceleration);
    /// Above 0: no coupling could turn a shaft of 0 or less, nor it one, so such a value is
    /// reported and not taken (the constructor takes 1, a stored one leaves what the axle held).
    float getMomentOfInertia() const { return m_momentOfInertia; }
    void setMomentOfInertia(float momentOfInertia);

    /// Adds torque / moment of inertia to the angular acceleration of this step.
    void applyTorque(float torque) { addAngularAcceleration(torque / m_momentOfInertia); }

protected:
    /// Integrates the angle with the speed the step ends with, then the speed with the
    /// acceleration, and clears the acceleration.
    void afterSolve(float dt) override;

private:
    void announceAxle() const;

    float m_angle = 0.0f;
    float m_angularVelocity = 0.0f;
    float m_angularAcceleration = 0.0f;
    float m_momentOfInertia = 1.0f;
};

} // namespace kvr

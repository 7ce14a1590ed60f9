#pragma once

#include "kvr_mathutil.h"
#include "rigidbody/kvr_rbbreakablejoint.h"

namespace kvr {

/// What the linear and the angular joint limit keep alike: the break threshold, and whether the
/// one row went to the solver in the last step.
///
/// The class has no identity of its own: the limits built on it answer `hasCapability` as
/// joints built straight on `RBBreakableJoint`.
class KVR_API RBJointLimit : public RBBreakableJoint {
public:
    ~RBJointLimit() override;

    /// Largest impulse per step: N s for a linear limit, N m s for an angular one.
    float getBreakThreshold() const { return m_breakThreshold; }
    void setBreakThreshold(float threshold);
    /// Whether the row went to the solver in the last step; the angular limit stores it, the
    /// linear one does not.
    bool isEmployed() const { return m_employed; }

    /// The row, while employed and not broken.
    void collectConstraints(Array<RBConstraint*>* rows) override;
    bool hasContact() const override { return m_employed && RBBreakableJoint::hasContact(); }

protected:
    RBJointLimit() = default;
    /// A limit never blocks its bodies' interactions.
    RBJointLimit(RigidBody* body1, RigidBody* body2);

    float m_breakThreshold = kFloatMax;
    bool m_employed = false;
};

} // namespace kvr

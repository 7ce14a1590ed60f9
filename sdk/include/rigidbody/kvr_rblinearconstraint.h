#pragma once

#include "rigidbody/kvr_rbconstraint.h"

namespace kvr {

/// A row on the bodies' linear velocities alone: it pushes through both origins, so it never
/// turns a body. Drives a2 . V2 - a1 . V1 to -target - ER error.
class KVR_API RBLinearConstraint : public RBConstraint {
    KVR_ITEM(RBLinearConstraint, RBConstraint)

public:
    RBLinearConstraint();
    RBLinearConstraint(const RBLinearConstraint& other) = default;
    RBLinearConstraint& operator=(const RBLinearConstraint& other) = default;
    ~RBLinearConstraint() override;

    bool isLinearConstraint() const override { return true; }

    /// V2 - V1, world space.
    Vector getRelativeVelocity() const;
    /// Along the normalized axes, so the axes' lengths play no part.
    float getRelativeConstraintVelocity() const;
};

} // namespace kvr

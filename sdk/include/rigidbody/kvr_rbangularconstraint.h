#pragma once

#include "rigidbody/kvr_rbconstraint.h"

namespace kvr {

/// A row on the bodies' angular velocities alone. Drives a2 . W2 - a1 . W1 to -target - ER error:
/// with target t it turns body 1 relative to body 2 at +t about the axis.
class KVR_API RBAngularConstraint : public RBConstraint {
    KVR_ITEM(RBAngularConstraint, RBConstraint)

public:
    RBAngularConstraint();
    RBAngularConstraint(const RBAngularConstraint& other) = default;
    RBAngularConstraint& operator=(const RBAngularConstraint& other) = default;
    ~RBAngularConstraint() override;

    bool isAngularConstraint() const override { return true; }

    /// a2 . W2 - a1 . W1 with the axes as they are, so it scales with their lengths.
    float getRelativeConstraintVelocity() const;
};

} // namespace kvr

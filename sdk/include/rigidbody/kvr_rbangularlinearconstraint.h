#pragma once

#include "rigidbody/kvr_rbconstraint.h"

namespace kvr {

/// A row that ties body 1's turning to body 2's travel: it drives a2 . V2 - a1 . W1 to
/// -target - ER error, turning body 1 with -l a1 and pushing body 2 through its origin with +l a2.
class KVR_API RBAngularLinearConstraint : public RBConstraint {
    KVR_ITEM(RBAngularLinearConstraint, RBConstraint)

public:
    RBAngularLinearConstraint();
    RBAngularLinearConstraint(const RBAngularLinearConstraint& other) = default;
    RBAngularLinearConstraint& operator=(const RBAngularLinearConstraint& other) = default;
    ~RBAngularLinearConstraint() override;

    bool isAngularLinearConstraint() const override { return true; }
};

} // namespace kvr

#pragma once

#include "rigidbody/kvr_rbsinglecontactcollisiondetector.h"

namespace kvr {

/// A sphere against a capsule (element ids 2 and 6), the sphere always element 1 whichever
/// order the pair came in: at most one contact, on the line from the sphere's centre to the
/// nearest point of the capsule's axis. A centre inside the capsule gets a negative separation
/// and a normal that pushes the sphere out; a centre on the axis itself has no such line and
/// makes no contact.
class KVR_API RBCapsuleSphereDetector : public RBSingleContactCollisionDetector {
    KVR_ITEM(RBCapsuleSphereDetector, RBSingleContactCollisionDetector)

public:
    RBCapsuleSphereDetector();
    RBCapsuleSphereDetector(const RBCapsuleSphereDetector& other) = default;
    RBCapsuleSphereDetector& operator=(const RBCapsuleSphereDetector& other) = default;
    ~RBCapsuleSphereDetector() override;

protected:
    /// Puts the sphere first, then takes bodies, elements and materials in that order.
    void onInsert() override;
    void onInteract(float dt) override;
};

} // namespace kvr

#pragma once

#include "rigidbody/kvr_rbsinglecontactcollisiondetector.h"

namespace kvr {

/// Two spheres (element ids 2 and 2), either one element 1: at most one contact, on the line of
/// centres, midway between the surfaces. Concentric spheres have no line of centres and make
/// no contact.
class KVR_API RBSphereSphereDetector : public RBSingleContactCollisionDetector {
    KVR_ITEM(RBSphereSphereDetector, RBSingleContactCollisionDetector)

public:
    RBSphereSphereDetector();
    RBSphereSphereDetector(const RBSphereSphereDetector& other) = default;
    RBSphereSphereDetector& operator=(const RBSphereSphereDetector& other) = default;
    ~RBSphereSphereDetector() override;

protected:
    void onInteract(float dt) override;
};

} // namespace kvr

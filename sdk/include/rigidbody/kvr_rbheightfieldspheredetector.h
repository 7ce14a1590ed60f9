#pragma once

#include "kvr_tuple.h"
#include "rigidbody/kvr_rbheightfieldrounddetector.h"

namespace kvr {

class RBHeightFieldGeometry;

/// A sphere against a height field's sample grid (element ids 2 and 4), the sphere always
/// element 1. The rigid-body module does not register it; an application registers a
/// prototype for the pair with `Engine::registerVolatileInteraction` after inserting the module.
///
/// Each step every cell under the sphere gives the closest points of its surface to the
/// centre; one nearer than the radius plus the collision epsilon (plus what the sphere closes
/// along it within the step) makes a contact at that surface point, pushing the centre away
/// from it. A cell that folds down along its diagonal can give two, one per triangle. A centre
/// on or under the surface gets one contact from the triangle under it instead, along that
/// triangle's normal, with the depth as a negative distance, so a sunken sphere is pushed out.
/// A sphere partly beside the grid tests only the cells inside it.
class KVR_API RBHeightFieldSphereDetector : public RBHeightFieldRoundDetector {
    KVR_ITEM(RBHeightFieldSphereDetector, RBHeightFieldRoundDetector)

public:
    RBHeightFieldSphereDetector();
    RBHeightFieldSphereDetector(const RBHeightFieldSphereDetector& other) = default;
    RBHeightFieldSphereDetector& operator=(const RBHeightFieldSphereDetector& other) = default;
    ~RBHeightFieldSphereDetector() override;

protected:
    void onInteract(float dt) override;
};

} // namespace kvr

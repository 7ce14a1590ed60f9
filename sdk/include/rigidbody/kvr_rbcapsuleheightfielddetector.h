#pragma once

#include "kvr_tuple.h"
#include "rigidbody/kvr_rbheightfieldrounddetector.h"

namespace kvr {

class RBHeightFieldGeometry;

/// A capsule against a height field's sample grid (element ids 6 and 4), the capsule always
/// element 1. The rigid-body module does not register it; an application registers a
/// prototype for the pair with `Engine::registerVolatileInteraction` after inserting the module.
///
/// The two end spheres of the capsule are tested as the sphere detector tests its sphere, the
/// end at +extent first; the part of the capsule between them is not, so a capsule lying
/// across a ridge narrower than itself sinks onto it.
class KVR_API RBCapsuleHeightFieldDetector : public RBHeightFieldRoundDetector {
    KVR_ITEM(RBCapsuleHeightFieldDetector, RBHeightFieldRoundDetector)

public:
    RBCapsuleHeightFieldDetector();
    RBCapsuleHeightFieldDetector(const RBCapsuleHeightFieldDetector& other) = default;
    RBCapsuleHeightFieldDetector& operator=(const RBCapsuleHeightFieldDetector& other) = default;
    ~RBCapsuleHeightFieldDetector() override;

protected:
    void onInteract(float dt) override;
};

} // namespace kvr

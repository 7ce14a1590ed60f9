#pragma once

#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"

namespace kvr {

/// Two capsules (element ids 6 and 6), either one element 1. Capsules at an angle touch in one
/// point, between the nearest points of their axes; nearly parallel ones in up to four, each
/// end of either axis against the other axis, so that a capsule lying along another rests on
/// two points. Each contact keeps its row across steps under a hash code of its own: 1 for the
/// single contact, 2 and 3 for the ends of element 1's axis, 4 and 5 for element 2's. Axes that
/// meet have no line between them and make no contact.
class KVR_API RBCapsuleDetector : public RBMultipleContactCollisionDetector {
    KVR_ITEM(RBCapsuleDetector, RBMultipleContactCollisionDetector)

public:
    enum HashCode : int {
        kCrossing = 1,
        kFirstStart = 2,
        kFirstEnd = 3,
        kSecondStart = 4,
        kSecondEnd = 5,
    };

    RBCapsuleDetector();
    RBCapsuleDetector(const RBCapsuleDetector& other) = default;
    RBCapsuleDetector& operator=(const RBCapsuleDetector& other) = default;
    ~RBCapsuleDetector() override;

protected:
    void onInteract(float dt) override;

private:
    struct Axes;
    void testCandidate(const Axes& axes, float s, float t, int hashCode, float dt);
};

} // namespace kvr

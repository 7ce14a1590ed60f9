#pragma once

#include "rigidbody/kvr_rbsinglecontactcollisiondetector.h"

namespace kvr {

/// A box against a sphere (element ids 7 and 2), the box always element 1 whichever order the
/// pair came in: at most one contact, at the point of the box nearest the sphere's centre, with
/// the normal from there towards the centre. A centre inside the box (or on its surface) is
/// pushed out through the nearest face: its separation is negative by the centre's depth plus
/// the radius.
///
/// Beyond the epsilon the contact is made when the sphere approaches fast enough to close the
/// gap within the step; its error is then the whole gap less half the epsilon, which the solver
/// lets the sphere close within the step, so it lands, or bounces, where it meets the box.
class KVR_API RBBoxSphereDetector : public RBSingleContactCollisionDetector {
    KVR_ITEM(RBBoxSphereDetector, RBSingleContactCollisionDetector)

public:
    RBBoxSphereDetector();
    RBBoxSphereDetector(const RBBoxSphereDetector& other) = default;
    RBBoxSphereDetector& operator=(const RBBoxSphereDetector& other) = default;
    ~RBBoxSphereDetector() override;

protected:
    /// Puts the box first, then takes bodies, elements and materials in that order.
    void onInsert() override;
    void onInteract(float dt) override;
};

} // namespace kvr

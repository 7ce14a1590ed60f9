#pragma once

#include "rigidbody/kvr_rbcachingdetector.h"

namespace kvr {

class LineSegment;

/// A box against a capsule (element ids 7 and 6), the box always element 1 whichever order
/// the pair came in. Every step with a dynamic body it measures once: the point of the
/// capsule's axis nearest the box (an end, or a point between), the box's nearest point to it
/// and the normal from there towards the axis. A point of the axis inside the box (or on its
/// surface) is pushed out through the nearest face, with a negative separation.
///
/// When both ends of the axis meet the box across the same face as that nearest point, and are
/// in reach, the two ends are measured instead, so a capsule lying on a face rests on a row under
/// each end from its first touch rather than rocking between them. The contact manager keeps up
/// to two rows with nearly the same normal across steps; kept rows follow the capsule's axis
/// sideways every step.
class KVR_API RBBoxCapsuleDetector : public RBCachingDetector {
    KVR_ITEM(RBBoxCapsuleDetector, RBCachingDetector)

public:
    /// How many rows of nearly the same normal the pair keeps.
    enum : unsigned int { kMaximumContacts = 2 };

    RBBoxCapsuleDetector();
    RBBoxCapsuleDetector(const RBBoxCapsuleDetector& other) = default;
    RBBoxCapsuleDetector& operator=(const RBBoxCapsuleDetector& other) = default;
    ~RBBoxCapsuleDetector() override;

protected:
    /// Puts the box first and limits the kept rows.
    void onInsert() override;
    void onInteract(float dt) override;

private:
    /// Moves the kept rows that still touch sideways, under the capsule's axis `axis` (world).
    void followAxis(const LineSegment& axis);
};

} // namespace kvr

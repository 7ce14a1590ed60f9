#pragma once

#include "kvr_direction.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbaxisjoint.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

/// Keeps the two bodies' axes parallel and on one line, leaving both the sliding along the axis
/// and the turning about it free.
///
/// Each body keeps an axis frame as the hinge does. Rows 0 and 1 hold body 2's anchor on body
/// 1's axis line, rows 2 and 3 body 1's anchor on body 2's; two angular rows keep the axes
/// parallel. Only rows 0 and 1 and the angular rows can break the joint.
class KVR_API RBSlidingJoint : public RBAxisJoint {
    KVR_ITEM(RBSlidingJoint, RBAxisJoint)
    KVR_SERIALIZED

public:
    static constexpr unsigned int kPointRowCount = 4;
    static constexpr unsigned int kAngularRowCount = 2;

    RBSlidingJoint();
    /// `anchor` and `axis` are in world space, with the bodies where they are now.
    RBSlidingJoint(
        RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions);
    /// Anchor and axis in each body's own frame.
    RBSlidingJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
        const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions);
    ~RBSlidingJoint() override;

    /// Point rows 0 and 1 and the angular rows; other indices are reported and give row 0.
    RBPointConstraint* getPointConstraint(unsigned int index);
    RBAngularConstraint* getAngularConstraint(unsigned int index);

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    RBPointConstraint m_pointRows[kPointRowCount];
    RBAngularConstraint m_angularRows[kAngularRowCount];
};

} // namespace kvr

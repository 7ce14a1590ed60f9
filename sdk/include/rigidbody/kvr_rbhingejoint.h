#pragma once

#include "kvr_direction.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbaxisjoint.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

/// Keeps one point of each body together and an axis of each body parallel, so that the bodies
/// turn against each other about that axis only.
///
/// Each body keeps an axis frame: the hinge axis and two perpendiculars worked out from it. The
/// point rows follow body 1's axis frame; two angular rows turn body 2's axis back onto body
/// 1's about the perpendiculars. Axes that point opposite ways count as aligned.
class KVR_API RBHingeJoint : public RBAxisJoint {
    KVR_ITEM(RBHingeJoint, RBAxisJoint)
    KVR_SERIALIZED

public:
    static constexpr unsigned int kPointRowCount = 3;
    static constexpr unsigned int kAngularRowCount = 2;

    RBHingeJoint();
    /// `anchor` and `axis` are in world space, with the bodies where they are now.
    RBHingeJoint(
        RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions);
    /// Anchor and axis in each body's own frame.
    RBHingeJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
        const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions);
    ~RBHingeJoint() override;

    /// Indices beyond the rows are reported and give row 0.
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

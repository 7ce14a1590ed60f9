#pragma once

#include "kvr_direction.h"
#include "kvr_frame.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbaxisjoint.h"
#include "rigidbody/kvr_rblinearconstraint.h"

namespace kvr {

/// Lets two bodies slide against each other along one axis and holds everything else: the
/// relative orientation as the fixed-orientation joint does, and body 2's anchor on body 1's
/// axis line.
///
/// Both linear rows lie across body 1's axis and act on both bodies along the same directions,
/// so the bodies may be oriented differently. The relative frame is body 1's frame in body 2's,
/// taken when the joint is made from two bodies; only its rotation counts.
class KVR_API RBPrismaticJoint : public RBAxisJoint {
    KVR_ITEM(RBPrismaticJoint, RBAxisJoint)
    KVR_SERIALIZED

public:
    static constexpr unsigned int kAngularRowCount = 3;
    static constexpr unsigned int kLinearRowCount = 2;

    RBPrismaticJoint();
    /// `anchor` and `axis` are in world space, with the bodies where they are now.
    RBPrismaticJoint(
        RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions);
    /// Anchor and axis in each body's own frame; the relative frame is the bodies' present one.
    RBPrismaticJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
        const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions);
    ~RBPrismaticJoint() override;

    /// Set from the bodies at construction; no setter.
    const Frame& getRelativeFrame() const { return m_relativeFrame; }

    /// Row about world axis `index`; an index beyond is reported and gives row 0.
    RBAngularConstraint* getAngularConstraint(unsigned int index);

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    RBAngularConstraint m_angularRows[kAngularRowCount];
    RBLinearConstraint m_linearRows[kLinearRowCount];
    Frame m_relativeFrame;
};

} // namespace kvr

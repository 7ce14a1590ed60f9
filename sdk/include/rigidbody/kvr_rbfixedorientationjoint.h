#pragma once

#include "kvr_frame.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbbreakablejoint.h"

namespace kvr {

/// Keeps body 1's orientation relative to body 2 at the relative frame and leaves their
/// positions free.
///
/// The relative frame is body 1's frame expressed in body 2's, taken when the joint is made
/// from two bodies; only its rotation counts. The identity turns body 1 to body 2's orientation.
class KVR_API RBFixedOrientationJoint : public RBBreakableJoint {
    KVR_ITEM(RBFixedOrientationJoint, RBBreakableJoint)
    KVR_SERIALIZED

public:
    static constexpr unsigned int kRowCount = 3;

    RBFixedOrientationJoint();
    RBFixedOrientationJoint(RigidBody* body1, RigidBody* body2, bool blockInteractions);
    ~RBFixedOrientationJoint() override;

    /// Takes effect in the next step.
    const Frame& getRelativeFrame() const { return m_relativeFrame; }
    void setRelativeFrame(const Frame& frame);
    /// Largest angular impulse (N m s) per step of a row.
    float getBreakThreshold() const { return m_breakThreshold; }
    void setBreakThreshold(float threshold);

    /// Row about world axis `index`; an index beyond is reported and gives row 0.
    RBAngularConstraint* getConstraint(unsigned int index);

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    RBAngularConstraint m_rows[kRowCount];
    float m_breakThreshold = kFloatMax;
    Frame m_relativeFrame;
};

} // namespace kvr

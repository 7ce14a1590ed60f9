#pragma once

#include "rigidbody/kvr_rbbreakablejoint.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

/// Keeps one point of each of two bodies together and leaves their rotation free.
///
/// One row per world axis pulls the two anchors towards the point halfway between them.
class KVR_API RBBallJoint : public RBBreakableJoint {
    KVR_ITEM(RBBallJoint, RBBreakableJoint)
    KVR_SERIALIZED

public:
    static constexpr unsigned int kRowCount = 3;

    RBBallJoint();
    /// `anchor` is in world space, with the bodies where they are now. The joint does not own them.
    RBBallJoint(RigidBody* body1, RigidBody* body2, const Point& anchor, bool blockInteractions);
    /// The anchor in each body's own frame.
    RBBallJoint(
        RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2, bool blockInteractions);
    ~RBBallJoint() override;

    const Point& getLocalPoint1() const { return m_localPoint1; }
    const Point& getLocalPoint2() const { return m_localPoint2; }
    void setLocalPoint1(const Point& point);
    void setLocalPoint2(const Point& point);
    /// The largest impulse (N s) a row may apply in one step before the joint breaks.
    float getBreakThreshold() const { return m_breakThreshold; }
    void setBreakThreshold(float threshold);

    /// The row along world axis `index` (0 x, 1 y, 2 z); an index beyond is reported and gives row 0.
    RBPointConstraint* getConstraint(unsigned int index);

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    RBPointConstraint m_rows[kRowCount];
    Point m_localPoint1;
    Point m_localPoint2;
    float m_breakThreshold = kFloatMax;
};

} // namespace kvr

#pragma once

#include "kvr_frame.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbbreakablejoint.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

/// Welds two bodies together: keeps an anchor of each at the same place and body 1's
/// orientation relative to body 2 at the relative frame.
///
/// The relative frame is body 1's frame expressed in body 2's, taken when the joint is made
/// from two bodies; only its rotation is held, its origin is kept but not used. Point and
/// angular rows lie along the world axes.
class KVR_API RBFixedJoint : public RBBreakableJoint {
    KVR_ITEM(RBFixedJoint, RBBreakableJoint)
    KVR_SERIALIZED

public:
    static constexpr unsigned int kRowCount = 3;

    RBFixedJoint();
    /// `anchor` is in world space; the relative frame is the bodies' present one.
    RBFixedJoint(RigidBody* body1, RigidBody* body2, const Point& anchor, bool blockInteractions);
    /// The anchor in each body's own frame; the relative frame is the bodies' present one.
    RBFixedJoint(
        RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2, bool blockInteractions);
    ~RBFixedJoint() override;

    const Point& getLocalPoint1() const { return m_localPoint1; }
    const Point& getLocalPoint2() const { return m_localPoint2; }
    void setLocalPoint1(const Point& point);
    void setLocalPoint2(const Point& point);
    /// Takes effect in the next step.
    const Frame& getRelativeFrame() const { return m_relativeFrame; }
    void setRelativeFrame(const Frame& frame);
    /// Largest impulse (N s) per step of a point row, and of an angular row (N m s).
    float getLinearBreakThreshold() const { return m_linearBreakThreshold; }
    void setLinearBreakThreshold(float threshold);
    float getAngularBreakThreshold() const { return m_angularBreakThreshold; }
    void setAngularBreakThreshold(float threshold);

    /// Row along world axis `index`; an index beyond is reported and gives row 0.
    RBPointConstraint* getPointConstraint(unsigned int index);
    RBAngularConstraint* getAngularConstraint(unsigned int index);

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    /// Interleaved, angular row first: angular 0, point 0, angular 1, ...
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    RBPointConstraint m_pointRows[kRowCount];
    RBAngularConstraint m_angularRows[kRowCount];
    float m_linearBreakThreshold = kFloatMax;
    float m_angularBreakThreshold = kFloatMax;
    Frame m_relativeFrame;
    Point m_localPoint1;
    Point m_localPoint2;
};

} // namespace kvr

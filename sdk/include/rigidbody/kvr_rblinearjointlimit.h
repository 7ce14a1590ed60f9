#pragma once

#include "rigidbody/kvr_rbbreakablejoint.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

/// Keeps a point of body 1 and a point of body 2 at most a maximum distance apart, like a rope.
///
/// The limit is employed, and hands its one row to the solver, only in steps in which the
/// points are more than 0.99 of the maximum apart. The row only pulls, with at most the break
/// threshold's impulse per step; a step that needs the whole threshold breaks the limit.
class KVR_API RBLinearJointLimit : public RBBreakableJoint {
    KVR_ITEM(RBLinearJointLimit, RBBreakableJoint)
    KVR_SERIALIZED

public:
    RBLinearJointLimit();
    /// `point1` and `point2` are in world space, with the bodies where they are now.
    RBLinearJointLimit(
        RigidBody* body1, const Point& point1, RigidBody* body2, const Point& point2, float maximumDistance);
    ~RBLinearJointLimit() override;

    float getMaximumDistance() const { return m_maximumDistance; }
    void setMaximumDistance(float distance);
    /// Largest impulse (N s) per step.
    float getBreakThreshold() const { return m_breakThreshold; }
    void setBreakThreshold(float threshold);
    const Point& getLocalPoint1() const { return m_localPoint1; }
    void setLocalPoint1(const Point& point);
    const Point& getLocalPoint2() const { return m_localPoint2; }
    void setLocalPoint2(const Point& point);
    /// Whether the row went to the solver in the last step; not stored.
    bool isEmployed() const { return m_employed; }
    const RBPointConstraint* getConstraint() const { return &m_constraint; }

    /// The row, while employed and not broken.
    void collectConstraints(Array<RBConstraint*>* rows) override;
    bool hasContact() const override { return m_employed && RBBreakableJoint::hasContact(); }

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    Point m_localPoint1;
    Point m_localPoint2;
    float m_maximumDistance = 0.0f;
    float m_breakThreshold = kFloatMax;
    bool m_employed = false;
    RBPointConstraint m_constraint;
};

} // namespace kvr

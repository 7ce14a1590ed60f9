#pragma once

#include "rigidbody/kvr_rbjointlimit.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

/// Keeps a point of body 1 and a point of body 2 at most a maximum distance apart, like a rope.
///
/// The limit is employed, and hands its one row to the solver, only in steps in which the
/// points are more than 0.99 of the maximum apart. The row only pulls, with at most the break
/// threshold's impulse per step; a step that needs the whole threshold breaks the limit.
class KVR_API RBLinearJointLimit : public RBJointLimit {
    KVR_ITEM(RBLinearJointLimit, RBJointLimit)
    KVR_SERIALIZED

public:
    RBLinearJointLimit();
    /// `point1` and `point2` are in world space, with the bodies where they are now.
    RBLinearJointLimit(
        RigidBody* body1, const Point& point1, RigidBody* body2, const Point& point2, float maximumDistance);
    ~RBLinearJointLimit() override;

    /// At least 0: a distance below 0, which no two points can keep, is reported and not taken
    /// (a constructor takes 0).
    float getMaximumDistance() const { return m_maximumDistance; }
    void setMaximumDistance(float distance);
    const Point& getLocalPoint1() const { return m_localPoint1; }
    void setLocalPoint1(const Point& point);
    const Point& getLocalPoint2() const { return m_localPoint2; }
    void setLocalPoint2(const Point& point);
    const RBPointConstraint* getConstraint() const { return &m_constraint; }

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    Point m_localPoint1;
    Point m_localPoint2;
    float m_maximumDistance = 0.0f;
    RBPointConstraint m_constraint;
};

} // namespace kvr

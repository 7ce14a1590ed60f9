#pragma once

#include "kvr_direction.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbjointlimit.h"

namespace kvr {

/// Keeps the angle between an axis of body 1 and an axis of body 2 at most a maximum angle.
///
/// The limit is employed, and hands its one row to the solver, only in steps in which the angle
/// exceeds 0.99 of the maximum. The row only turns the axes back towards each other, with at
/// most the break threshold's angular impulse per step; a step that needs the whole threshold
/// breaks the limit. Axes that are exactly parallel or opposite keep the row's last turning
/// axis; before the limit has had one it hands over no row.
class KVR_API RBAngularJointLimit : public RBJointLimit {
    KVR_ITEM(RBAngularJointLimit, RBJointLimit)
    KVR_SERIALIZED

public:
    RBAngularJointLimit();
    /// `axis1` and `axis2` are in world space, with the bodies where they are now.
    RBAngularJointLimit(
        RigidBody* body1, const Direction& axis1, RigidBody* body2, const Direction& axis2, float maximumAngle);
    ~RBAngularJointLimit() override;

    /// Radians, at least 0: an angle below 0 is reported and not taken (a constructor takes 0).
    float getMaximumAngle() const { return m_maximumAngle; }
    void setMaximumAngle(float angle);
    /// Each body's axis in its own frame. An axis that is zero or not finite is reported and not
    /// taken; a constructor takes the body's x axis in its place.
    const Direction& getLocalAxis1() const { return m_localAxis1; }
    void setLocalAxis1(const Direction& axis);
    const Direction& getLocalAxis2() const { return m_localAxis2; }
    void setLocalAxis2(const Direction& axis);
    const RBAngularConstraint* getConstraint() const { return &m_constraint; }

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    Direction m_localAxis1;
    Direction m_localAxis2;
    float m_maximumAngle = 0.0f;
    RBAngularConstraint m_constraint;
};

} // namespace kvr

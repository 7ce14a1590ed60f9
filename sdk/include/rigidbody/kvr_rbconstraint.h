#pragma once

#include "kvr_item.h"
#include "kvr_mathutil.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbclassids.h"

namespace kvr {

class RigidBody;

/// One scalar velocity constraint between two bodies: a direction on each, an impulse kept
/// between two bounds, and a desired relative velocity made of a target and a position error.
/// Producers (joints, limits, motors, detectors) refill their rows every step and insert them
/// into the rigid-body module; the solver writes the impulse it found back into `magnitude`.
/// A row stores nothing of its constraint: its producer rebuilds it.
///
/// What each kind constrains, with V, W the bodies' linear and angular velocities, a1, a2 the
/// axes and r1, r2 the arms from the bodies' origins to a point row's point:
///
///   kind            relative velocity u                          driven to           impulse l acts as
///   point, contact  a2 . (V2 + W2 x r2) - a1 . (V1 + W1 x r1)    target - ER error   -l a1, +l a2 at the point
///   linear          a2 . V2 - a1 . V1                            -target - ER error  -l a1, +l a2 at the origins
///   angular         a2 . W2 - a1 . W1                            -target - ER error  turning -l a1, +l a2
///   angular-linear  a2 . V2 - a1 . W1                            -target - ER error  turning -l a1, pushing +l a2
///
/// ER is the solver's error reduction (1/s); l stays within [minimum, maximum]. Note the target's
/// sign: a point row with target t moves body 2's point ahead of body 1's at +t, the other kinds
/// move body 1 relative to body 2 at +t. A positive error always says that body 2 is that far
/// ahead of its place, so it always lowers the velocity the row drives to. A contact row drives
/// to the surface velocity plus, for shapes still apart, -error / dt (they may close the gap
/// within the step), for an overlap, -ER error; a contact that closes faster than the rest
/// velocity and meets within the step drives instead to its bounce, or to the push-out where
/// that is larger.
///
/// Rows are plain values: a producer may hold them as members and copy them.
class KVR_API RBConstraint : public Item {
    KVR_ITEM(RBConstraint, Item)

public:
    RBConstraint();
    RBConstraint(const RBConstraint& other) = default;
    RBConstraint& operator=(const RBConstraint& other) = default;
    ~RBConstraint() override;

    /// Clears magnitude, error, target and the solver's word and makes the row dirty; bodies,
    /// axes, bounds and point stay.
    virtual void reset();
    virtual bool isAngularConstraint() const { return false; }
    virtual bool isLinearConstraint() const { return false; }
    virtual bool isPointConstraint() const { return false; }
    virtual bool isContactConstraint() const { return false; }
    virtual bool isAngularLinearConstraint() const { return false; }

    /// Not owned.
    RigidBody* getBody1() const { return m_body1; }
    RigidBody* getBody2() const { return m_body2; }
    void setBody1(RigidBody* body);
    void setBody2(RigidBody* body);
    /// The row's directions on body 1 and body 2, world space.
    const Vector& getAxis1() const { return m_axis1; }
    const Vector& getAxis2() const { return m_axis2; }
    void setAxis1(const Vector& axis);
    void setAxis2(const Vector& axis);
    /// How far (m or rad) body 2 is ahead of its place along the row, relative to body 1.
    float getConstraintError() const { return m_error; }
    void setConstraintError(float error);
    float getTarget() const { return m_target; }
    void setTarget(float target);
    /// The signed impulse of the last solve.
    float getMagnitude() const { return m_magnitude; }
    void setMagnitude(float magnitude) { m_magnitude = magnitude; }
    float getMaximumMagnitude() const { return m_maximumMagnitude; }
    void setMaximumMagnitude(float magnitude);
    float getMinimumMagnitude() const { return m_minimumMagnitude; }
    void setMinimumMagnitude(float magnitude);
    bool isDirty() const { return m_dirty; }
    void clearDirty() { m_dirty = false; }
    /// Belongs to the solver.
    void* getSolverData() const { return m_solverData; }
    void setSolverData(void* data) { m_solverData = data; }

protected:
    void markDirty() { m_dirty = true; }

private:
    Vector m_axis1;
    Vector m_axis2;
    RigidBody* m_body1 = nullptr;
    RigidBody* m_body2 = nullptr;
    float m_error = 0.0f;
    float m_magnitude = 0.0f;
    float m_maximumMagnitude = kFloatMax;
    float m_minimumMagnitude = -kFloatMax;
    float m_target = 0.0f;
    bool m_dirty = true;
    void* m_solverData = nullptr;
};

} // namespace kvr

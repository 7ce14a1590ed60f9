#pragma once

#include "kvr_tuple.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbspringdamperjoint.h"

namespace kvr {

/// Turns an axis of each body towards the other's with angular stiffness k and damps the rate
/// at which the angle between them changes with coefficient d; breaks when the angle exceeds
/// its break angle.
///
/// The axes need not be unit vectors: only their directions count. In `STABLE` mode the spring
/// and the damper are each one angular row about the axes' common normal, bounded like the
/// linear spring-damper's (a spring that the step resolves gives exactly its torque's impulse);
/// in `FAST` mode the joint applies the torque k angle + d d(angle)/dt itself, without waking
/// the bodies. Axes that are parallel or opposite have no common normal, so the joint does
/// nothing in such a step.
class KVR_API RBAngularSpringDamper : public RBSpringDamperJoint {
    KVR_ITEM(RBAngularSpringDamper, RBSpringDamperJoint)
    KVR_SERIALIZED

public:
    RBAngularSpringDamper();
    /// `axis1` and `axis2` are in world space, with the bodies where they are now. k in N m/rad,
    /// d in N m s/rad.
    RBAngularSpringDamper(
        RigidBody* body1, const Vector& axis1, RigidBody* body2, const Vector& axis2, float k, float d);
    ~RBAngularSpringDamper() override;

    /// In each body's frame, kept as given.
    const Vector& getLocalAxis1() const { return m_localAxis1; }
    const Vector& getLocalAxis2() const { return m_localAxis2; }
    void setLocalAxis1(const Vector& axis);
    void setLocalAxis2(const Vector& axis);
    /// Radians.
    float getBreakAngle() const { return m_breakAngle; }
    void setBreakAngle(float angle);

    RBAngularConstraint* getSpringConstraint() { return &m_springRow; }
    RBAngularConstraint* getDamperConstraint() { return &m_damperRow; }

    /// The rows inserted in the last step: damper, then spring.
    void collectConstraints(Array<RBConstraint*>* rows) override;

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    Vector m_localAxis1;
    Vector m_localAxis2;
    float m_breakAngle = kFloatMax;
    RBAngularConstraint m_damperRow;
    RBAngularConstraint m_springRow;
};

} // namespace kvr

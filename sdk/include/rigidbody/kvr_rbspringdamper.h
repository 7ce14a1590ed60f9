#pragma once

#include "rigidbody/kvr_rbpointconstraint.h"
#include "rigidbody/kvr_rbspringdamperjoint.h"

namespace kvr {

/// Pulls a point of each body towards a rest length apart with stiffness k and damps the rate
/// at which their distance changes with coefficient d; breaks when stretched beyond its break
/// length.
///
/// In `STABLE` mode the spring and the damper are each one row along the line between the
/// points, whose impulse is bounded by what the force could deliver in the step; a spring that
/// the step resolves (k dt^2 / m at most 0.5) gives exactly that impulse, so an undamped one
/// keeps its amplitude, and a stiffer one is held to closing half its stretch per step; in `FAST`
/// mode the joint applies the force k (L - rest) + d dL/dt to both bodies itself, without
/// waking them. Spring-dampers never block their bodies' collisions, and one without stiffness
/// or damping does not link its bodies for sleeping and waking.
class KVR_API RBSpringDamper : public RBSpringDamperJoint {
    KVR_ITEM(RBSpringDamper, RBSpringDamperJoint)
    KVR_SERIALIZED

public:
    RBSpringDamper();
    /// `point1` and `point2` are in world space, with the bodies where they are now. k in N/m,
    /// d in N s/m, the rest length in m.
    RBSpringDamper(RigidBody* body1, const Point& point1, RigidBody* body2, const Point& point2, float k, float d,
        float restLength);
    ~RBSpringDamper() override;

    const Point& getLocalPoint1() const { return m_localPoint1; }
    const Point& getLocalPoint2() const { return m_localPoint2; }
    void setLocalPoint1(const Point& point);
    void setLocalPoint2(const Point& point);
    /// The rest length.
    float getLength() const { return m_restLength; }
    void setLength(float length);
    float getBreakLength() const { return m_breakLength; }
    void setBreakLength(float length);

    RBPointConstraint* getSpringConstraint() { return &m_springRow; }
    RBPointConstraint* getDamperConstraint() { return &m_damperRow; }

    /// The rows inserted in the last step: damper, then spring.
    void collectConstraints(Array<RBConstraint*>* rows) override;

protected:
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    Point m_localPoint1;
    Point m_localPoint2;
    float m_restLength = 0.0f;
    float m_breakLength = kFloatMax;
    RBPointConstraint m_damperRow;
    RBPointConstraint m_springRow;
};

} // namespace kvr

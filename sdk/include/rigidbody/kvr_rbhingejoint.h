#pragma once

#include "kvr_direction.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbbreakablejoint.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

/// Keeps one point of each body together and an axis of each body parallel, so that the bodies
/// turn against each other about that axis only.
///
/// Each body keeps an axis frame: the hinge axis and two perpendiculars worked out from it. The
/// point rows follow body 1's axis frame; two angular rows turn body 2's axis back onto body
/// 1's about the perpendiculars. Axes that point opposite ways count as aligned.
class KVR_API RBHingeJoint : public RBBreakableJoint {
    KVR_ITEM(RBHingeJoint, RBBreakableJoint)
    KVR_SERIALIZED

public:
    static constexpr unsigned int kPointRowCount = 3;
    static constexpr unsigned int kAngularRowCount = 2;

    RBHingeJoint();
    /// `anchor` and `axis` are in world space, with the bodies where they are now.
    RBHingeJoint(
        RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions);
    /// Anchor and axis in each body's own frame.
    RBHingeJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
        const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions);
    ~RBHingeJoint() override;

    const Point& getLocalPoint1() const { return m_localPoint1; }
    const Point& getLocalPoint2() const { return m_localPoint2; }
    void setLocalPoint1(const Point& point);
    void setLocalPoint2(const Point& point);
    /// The hinge axis in each body's frame; setting it recomputes its perpendiculars at once.
    const Direction& getLocalAxis1() const { return m_localAxes1[0]; }
    const Direction& getLocalAxis2() const { return m_localAxes2[0]; }
    void setLocalAxis1(const Direction& axis);
    void setLocalAxis2(const Direction& axis);
    /// Largest impulse (N s) per step of a point row, and of an angular row (N m s).
    float getLinearBreakThreshold() const { return m_linearBreakThreshold; }
    void setLinearBreakThreshold(float threshold);
    float getAngularBreakThreshold() const { return m_angularBreakThreshold; }
    void setAngularBreakThreshold(float threshold);

    /// Indices beyond the rows are reported and give row 0.
    RBPointConstraint* getPointConstraint(unsigned int index);
    RBAngularConstraint* getAngularConstraint(unsigned int index);

protected:
    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    RBPointConstraint m_pointRows[kPointRowCount];
    RBAngularConstraint m_angularRows[kAngularRowCount];
    Point m_localPoint1;
    Point m_localPoint2;
    /// Element 0 is the hinge axis, 1 and 2 its perpendiculars, in body 1's and body 2's frames.
    Direction m_localAxes1[kAxisFrameSize];
    Direction m_localAxes2[kAxisFrameSize];
    float m_linearBreakThreshold = kFloatMax;
    float m_angularBreakThreshold = kFloatMax;
};

} // namespace kvr

#pragma once

#include "kvr_direction.h"
#include "kvr_mathutil.h"
#include "rigidbody/kvr_rbbreakablejoint.h"

namespace kvr {

/// What the hinge, the sliding and the prismatic joint keep alike: an anchor and an axis frame
/// in each body, and a break threshold for the linear and for the angular rows.
///
/// Each axis frame is the joint's main axis and two perpendiculars worked out from it. The
/// class has no identity of its own: the joints built on it answer `hasCapability` as joints
/// built straight on `RBBreakableJoint`.
class KVR_API RBAxisJoint : public RBBreakableJoint {
public:
    ~RBAxisJoint() override;

    const Point& getLocalPoint1() const { return m_localPoint1; }
    const Point& getLocalPoint2() const { return m_localPoint2; }
    void setLocalPoint1(const Point& point);
    void setLocalPoint2(const Point& point);
    /// The main axis in each body's frame; setting it recomputes its perpendiculars at once. An
    /// axis that is zero or not finite is reported and not taken.
    const Direction& getLocalAxis1() const { return m_localAxes1[0]; }
    const Direction& getLocalAxis2() const { return m_localAxes2[0]; }
    void setLocalAxis1(const Direction& axis);
    void setLocalAxis2(const Direction& axis);
    /// Largest impulse (N s) per step of a linear or point row, and of an angular row (N m s).
    float getLinearBreakThreshold() const { return m_linearBreakThreshold; }
    void setLinearBreakThreshold(float threshold);
    float getAngularBreakThreshold() const { return m_angularBreakThreshold; }
    void setAngularBreakThreshold(float threshold);

protected:
    /// Both main axes along body x.
    RBAxisJoint();
    /// `anchor` and `axis` are in world space, with the bodies where they are now.
    RBAxisJoint(RigidBody* body1, RigidBody* body2, const Point& anchor, const Direction& axis, bool blockInteractions);
    /// Anchor and axis in each body's own frame.
    RBAxisJoint(RigidBody* body1, RigidBody* body2, const Point& localPoint1, const Point& localPoint2,
        const Direction& localAxis1, const Direction& localAxis2, bool blockInteractions);

    /// For the constructors of the joints built on this class: an anchor or a main axis that is not
    /// finite, or a main axis that is zero, is reported under `owner` and gives way to the default
    /// (the body's origin, the body's x axis).
    void keepUsableAnchorsAndAxes(const char* owner);
    /// Recomputes both axis frames' perpendiculars from their main axes, as the setters do.
    void refreshAxisFrames();
    /// Shows the shared values to a viewer: with full labels when the joint is made
    /// (`announce`), by label hash when they were read back.
    void publishAxisValues(bool announce) const;

    /// The stored form is the base's, the anchors, the thresholds, whatever the class keeps in
    /// between, then both axis frames.
    void writeAnchorsAndThresholds(SerializeOutputAdapter* out) const;
    void writeAxisFrames(SerializeOutputAdapter* out) const;
    void readAnchorsAndThresholds(SerializeInputAdapter* in);
    /// Also publishes the values read.
    void readAxisFrames(SerializeInputAdapter* in);

    Point m_localPoint1;
    Point m_localPoint2;
    /// Element 0 is the main axis, 1 and 2 its perpendiculars, in body 1's and body 2's frames.
    Direction m_localAxes1[kAxisFrameSize];
    Direction m_localAxes2[kAxisFrameSize];
    float m_linearBreakThreshold = kFloatMax;
    float m_angularBreakThreshold = kFloatMax;
};

} // namespace kvr

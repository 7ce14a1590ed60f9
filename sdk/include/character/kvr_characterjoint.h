#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_direction.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbjoint.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

class Bone;

/// The kinds of character joint, as `CharacterJoint::getType` answers.
enum CharacterJointType : int {
    kCharacterJointBall = 0,
    kCharacterJointHinge = 1,
};

/// Ties the rigid body of a simulated bone (the child) to the body of its nearest simulated
/// ancestor, and drives the child towards its animation target.
///
/// Entity 1 is the ancestor's body, entity 2 the child's. Every step in which it is active the
/// joint refills the rows it owns and hands them to the rigid-body module:
/// - three point rows that hold the two bodies together at the joint point; when the bone's
///   parent is virtual they follow the animated motion of that parent;
/// - three drive rows about the world axes while the child bone's animation strength is above 0:
///   they turn the child towards its target, at most at the bone's maximum angular velocity and
///   with at most the animation strength as impulse;
/// - a cone row that keeps the child's bone vector within the cone limit angle of the cone axis;
/// - a damping row against the relative spin of the bodies while the damping is above 0.
/// The ball and hinge joints add their own rows. A cone limit angle below 0, or of nearly a half
/// turn or more, switches the cone off; the default is a full turn.
///
/// A joint belongs to its child bone: the application makes it and hands it to the bone
/// (`Bone::setJoint`), which sets it up, inserts it and removes it. The cone axis and the bone
/// vector are fixed relative to the two bones when the child bone is set, so the pose at that
/// moment is the joint's rest pose. The two bodies do not collide with each other. Angles are in
/// radians; the joint point and the cone axis are in the parent bone's frame.
///
/// Joints cannot be copied: a copy would share the interaction block and the bones. Copy the
/// character instead.
class KVR_API CharacterJoint : public RBJoint {
    KVR_ABSTRACT_ITEM(CharacterJoint, RBJoint)
    KVR_SERIALIZED

public:
    /// Which rows the joint handed to the solver in the current step.
    enum RowFlags : unsigned int {
        kDriveRows = 0x1,
        kConeRow = 0x10,
        kDampingRow = 0x20,
        kTwistRow = 0x100,
        kAlignmentRows = 0x1000,
    };
    enum : unsigned int { kPointRowCount = 3, kDriveRowCount = 3 };

    CharacterJoint(const CharacterJoint&) = delete;
    CharacterJoint& operator=(const CharacterJoint&) = delete;
    ~CharacterJoint() override;

    virtual CharacterJointType getType() const = 0;

    /// The bone above the child, as it was when the child was set; not owned.
    Bone* getParentBone() const { return m_parentBone; }
    /// The bone the joint belongs to; not owned.
    Bone* getChildBone() const { return m_childBone; }
    /// The gain of the damping row (N m s per radian of relative turn per second).
    float getDamping() const { return m_damping; }
    void setDamping(float damping);
    /// Half the opening angle of the cone.
    float getConeLimitAngle() const { return m_coneLimitAngle; }
    void setConeLimitAngle(float angle);
    /// The cone axis in the parent bone's frame; zero until a subclass or the child sets it.
    const Direction& getConeLimitDirection() const { return m_coneLimitDirection; }
    /// The child bone's origin relative to the parent bone: where the joint holds.
    const Point& getJointPoint() const { return m_jointPoint; }
    /// Moves the joint point, for a character that is rescaled; the bodies' anchors follow at the
    /// next `updateProperties`.
    void setJointPoint(const Point& point) { m_jointPoint = point; }
    /// Between insertion into an engine and removal.
    bool isInserted() const { return m_inserted; }
    /// `RowFlags` of the rows handed over in this step.
    unsigned int getRowFlags() const { return m_rowFlags; }

    /// Takes the rest pose of `child` (null: forgets both bones): the parent is the child's
    /// parent, the joint point the child's offset from it.
    virtual void setChildBone(Bone* child);
    /// Binds the joint to the bodies of the nearest simulated ancestor and of the child, and
    /// places the anchors from the bones' current frames.
    virtual void updateProperties();
    /// Re-derives the body-1 side (anchor and cone axis) from the bones' current frames.
    virtual void reposition();

    /// The point rows, then the drive, cone and damping rows that were handed over in this step.
    void collectConstraints(Array<RBConstraint*>* rows) override;

protected:
    friend class Bone;

    explicit CharacterJoint(float damping);

    /// Links the bones of a joint read back with its bodies, leaving its rest pose as stored.
    void linkBones(Bone* parent, Bone* child);

    void onInsert() override;
    void onRemove() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

    /// The nearest simulated bone at or above the parent bone, or null.
    Bone* findSimulatedAncestor() const;
    /// A direction in the parent bone's frame carried into body 1's frame.
    Direction parentToBody1(const Direction& direction) const;
    /// Rows that keep the angle between a direction of body 1 and one of body 2 within `limit`:
    /// the cone and the ball's twist. Answers whether `row` was inserted.
    bool fillLimitRow(RBAngularConstraint& row, const Direction& side1, const Direction& side2, float limit, float dt);
    /// The vector that stores a direction: zero for the zero direction.
    static Vector storedVector(const Direction& direction);
    /// Whether a limit angle switches its row on: from 0 up to just short of a half turn.
    static bool limitIsActive(float angle);

    Bone* m_parentBone = nullptr;
    Bone* m_childBone = nullptr;
    Point m_jointPoint;
    /// The joint point in body 1's frame.
    Point m_anchor1;
    /// The child bone's origin in body 2's frame.
    Point m_anchor2;
    /// Kept in the stored form.
    Point m_sparePoint;
    float m_damping;
    Direction m_coneLimitDirection;
    /// The cone axis in body 1's frame.
    Direction m_coneAxis1;
    /// The child side of the cone, fixed in the child bone's frame.
    Direction m_boneVector;
    float m_coneLimitAngle;
    RBPointConstraint m_pointRows[kPointRowCount];
    RBAngularConstraint m_driveRows[kDriveRowCount];
    RBAngularConstraint m_coneRow;
    RBAngularConstraint m_dampingRow;
    unsigned int m_rowFlags = 0;
    bool m_inserted = false;
    /// Whether the last `updateProperties` found both bodies; the subclasses extend it only then.
    bool m_bodiesBound = false;
};

} // namespace kvr

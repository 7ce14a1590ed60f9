#pragma once

#include "character/kvr_characterjoint.h"

namespace kvr {

/// A character joint that lets the child bone swing within a cone and twist about itself within
/// a range.
///
/// The cone is the base joint's: the bone vector, fixed to the child, stays within the cone
/// limit angle of the cone axis, fixed to the parent. The twist is measured between a reference
/// direction fixed to the parent and its counterpart fixed to the child once the swing has been
/// taken out; a twist row keeps it within half the twist range of the range's middle. Both
/// references are taken when the child bone is set, at right angles to the cone axis and the
/// bone vector. A twist range of nearly a full turn or more, or a negative half width, switches
/// the twist row off.
class KVR_API CharacterJointBall : public CharacterJoint {
    KVR_ITEM(CharacterJointBall, CharacterJoint)
    KVR_SERIALIZED

public:
    /// Free: no cone, a twist range of a full turn.
    explicit CharacterJointBall(float damping = 0.0f);
    /// `coneAxis` and `boneVector` are in the parent bone's frame; the twist range is
    /// [-twistAngle, twistAngle].
    CharacterJointBall(
        const Direction& coneAxis, const Direction& boneVector, float coneAngle, float twistAngle, float damping);
    /// The twist range is [twistMin, twistMax].
    CharacterJointBall(const Direction& coneAxis, const Direction& boneVector, float coneAngle, float twistMin,
        float twistMax, float damping);
    ~CharacterJointBall() override;

    CharacterJointType getType() const override { return kCharacterJointBall; }

    /// Half the width of the twist range.
    float getTwistLimitAngle() const { return m_twistLimitAngle; }
    /// The twist range; a change takes effect when the child bone is next set.
    float getMinTwistLimitAngle() const { return m_minTwist; }
    float getMaxTwistLimitAngle() const { return m_maxTwist; }
    /// The bone direction as given, in the parent bone's frame.
    const Direction& getBoneVector() const { return m_parentBoneVector; }

    void setChildBone(Bone* child) override;
    void updateProperties() override;
    void reposition() override;
    /// The base rows, then the twist row when it was handed over.
    void collectConstraints(Array<RBConstraint*>* rows) override;

protected:
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();

    /// In the parent bone's frame, turned about the cone axis to the middle of the twist range.
    Direction m_twistReference;
    Direction m_twistReference1;
    /// In the child bone's frame.
    Direction m_childTwistReference;
    float m_twistLimitAngle;
    float m_minTwist;
    float m_maxTwist;
    RBAngularConstraint m_twistRow;
    Direction m_parentBoneVector;
};

} // namespace kvr

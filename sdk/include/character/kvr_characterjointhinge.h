#pragma once

#include "character/kvr_characterjoint.h"

namespace kvr {

class CharacterModule;

/// A character joint that lets the child bone bend about one axis, within a range.
///
/// Two alignment rows keep the child's hinge axis on the parent's. The bend range becomes the
/// base joint's cone when the child bone is set: a cone axis and a bone vector at right angles to
/// the hinge axis, and half the range as the cone angle, so that the cone row stops the bend at
/// both ends. Bends are measured from the pose in which the child was set. The full range
/// [-pi, pi] leaves the bend free.
class KVR_API CharacterJointHinge : public CharacterJoint {
    KVR_ITEM(CharacterJointHinge, CharacterJoint)
    KVR_SERIALIZED

public:
    /// `axis` is in the parent bone's frame; the bend is free.
    CharacterJointHinge(const Direction& axis, float damping);
    CharacterJointHinge(const Direction& axis, float minBend, float maxBend, float damping);
    ~CharacterJointHinge() override;

    CharacterJointType getType() const override { return kCharacterJointHinge; }

    /// The hinge axis in the parent bone's frame.
    const Direction& getAxis() const { return m_axis; }
    /// The bend range; a change takes effect when the child bone is next set.
    float getMinBend() const { return m_minBend; }
    float getMaxBend() const { return m_maxBend; }
    void setMinBend(float bend);
    void setMaxBend(float bend);

    void setChildBone(Bone* child) override;
    void updateProperties() override;
    void reposition() override;
    /// The base rows, then both alignment rows when they were handed over.
    void collectConstraints(Array<RBConstraint*>* rows) override;

protected:
    friend class CharacterModule;

    /// For creation by class id: the bend is free and the axis unset.
    CharacterJointHinge();

    void onInsert() override;
    void onInteract(float dt) override;
    void collectOwnRows(Array<RBConstraint*>* rows) override;

private:
    void construct();
    /// Reports a body outside an engine; answers whether both are in one.
    bool checkBodiesInserted() const;

    Direction m_axis;
    Direction m_axis1;
    /// In the child bone's frame.
    Direction m_childAxis;
    float m_minBend;
    float m_maxBend;
    RBAngularConstraint m_alignmentRows[2];
};

} // namespace kvr

#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_action.h"
#include "kvr_array.h"
#include "kvr_frame.h"

namespace kvr {

class Character;
class Matrix;

/// Plays an animation on a character: for every bone it holds a target frame, a strength and a
/// maximum angular velocity, and hands them to the bones every step while the character is
/// active, with every strength scaled by one master strength. The joints turn the simulated bones
/// towards their targets with the strength as their force bound; virtual bones with a positive
/// strength snap to their targets.
///
/// Bones are addressed by their index in the character's bone list (`Character::getBone`).
/// Inserting the animator takes the pose and settings the bones have at that moment, so an
/// animator that is inserted and left alone changes nothing; the per-bone setters and getters are
/// meant for an inserted animator, since before insertion (and after removal) it holds no bone and
/// every index is reported as out of bounds. A bone added to the character later gets no values
/// until the animator is inserted again.
///
/// Stores nothing of its own in a content file.
class KVR_API CharacterAnimator : public Action {
    KVR_ITEM(CharacterAnimator, Action)

public:
    /// The character is not owned. Master strength 1.
    explicit CharacterAnimator(Character* character);
    CharacterAnimator(const CharacterAnimator& other);
    CharacterAnimator& operator=(const CharacterAnimator& other);
    ~CharacterAnimator() override;

    Character* getCharacter() const;

    /// Relative to the bone's parent, as the bone's own frame is.
    void setTarget(int bone, const Frame& target);
    /// The target's rotation only; its origin stays.
    void setTarget(int bone, const Matrix& rotation);
    const Frame& getTarget(int bone) const;

    /// Every bone's strength (the force bound of its joint's drive, before the master strength).
    void setStrength(float strength);
    void setStrength(int bone, float strength);
    float getStrength(int bone) const;

    /// Radians per second, for every bone.
    void setMaximumAngularVelocity(float velocity);
    void setMaximumAngularVelocity(int bone, float velocity);
    float getMaximumAngularVelocity(int bone) const;

    /// Scales every strength when it is handed on; 0 switches the drives off, 1 passes the
    /// strengths unchanged.
    void setMasterStrength(float strength);
    float getMasterStrength() const { return m_masterStrength; }

    /// Radians between the bone's current rotation relative to its parent and its target rotation.
    float getDeviation(int bone) const;

protected:
    CharacterAnimator();

    void onInsert() override;
    void onRemove() override;
    /// `dt` is not used.
    void onUpdate(float dt) override;

private:
    void announceParameters();
    void clearBones();

    Array<Frame> m_targets;
    Array<float> m_strengths;
    Array<float> m_maximumAngularVelocities;
    float m_masterStrength = 1.0f;
};

} // namespace kvr

/*
 * Drives the bones of a character towards a target pose. Three parallel lists hold a target frame,
 * a strength and a speed limit for each bone, with the bone's index in the character as their
 * index. Insertion fills them from the bones' present values, the setters edit the entries, and
 * every update writes them back to the bones. Both insertion and removal empty the lists, so
 * per-bone entries can be relied on only after insertion.
 */
#include "character/kvr_characteranimator.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "kvr_matrix.h"
#include "kvr_remotedebug.h"

namespace kvr {

CharacterAnimator::CharacterAnimator() { announceParameters(); }

CharacterAnimator::CharacterAnimator(Character* character)
    : Action(character)
{
    announceParameters();
}

CharacterAnimator::CharacterAnimator(const CharacterAnimator& other)
    : Action(other)
    , m_targets(other.m_targets)
    , m_strengths(other.m_strengths)
    , m_maximumAngularVelocities(other.m_maximumAngularVelocities)
    , m_masterStrength(other.m_masterStrength)
{
    announceParameters();
}

CharacterAnimator& CharacterAnimator::operator=(const CharacterAnimator& other)
{
    Action::operator=(other);
    m_targets = other.m_targets;
    m_strengths = other.m_strengths;
    m_maximumAngularVelocities = other.m_maximumAngularVelocities;
    // Goes through the setter so that the remote value follows; the per-bone lists are not
    // published and are copied plainly.
    setMasterStrength(other.m_masterStrength);
    return *this;
}

CharacterAnimator::~CharacterAnimator() { leaveEngines(); }

void CharacterAnimator::announceParameters()
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Master strength", m_masterStrength);
}

Character* CharacterAnimator::getCharacter() const { return static_cast<Character*>(getEntity()); }

void CharacterAnimator::setTarget(int bone, const Frame& target) { m_targets[unsigned(bone)] = target; }

void CharacterAnimator::setTarget(int bone, const Matrix& rotation) { m_targets[unsigned(bone)].setBase(rotation); }

const Frame& CharacterAnimator::getTarget(int bone) const { return m_targets[unsigned(bone)]; }

// Writes only the entries that exist. On empty lists this does nothing, and a later insertion
// takes the strengths from the bones.
void CharacterAnimator::setStrength(float strength)
{
    for (float& each : m_strengths)
        each = strength;
}

void CharacterAnimator::setStrength(int bone, float strength) { m_strengths[unsigned(bone)] = strength; }

float CharacterAnimator::getStrength(int bone) const { return m_strengths[unsigned(bone)]; }

void CharacterAnimator::setMaximumAngularVelocity(float velocity)
{
    for (float& each : m_maximumAngularVelocities)
        each = velocity;
}

void CharacterAnimator::setMaximumAngularVelocity(int bone, float velocity)
{
    m_maximumAngularVelocities[unsigned(bone)] = velocity;
}

float CharacterAnimator::getMaximumAngularVelocity(int bone) const
{
    return m_maximumAngularVelocities[unsigned(bone)];
}

void CharacterAnimator::setMasterStrength(float strength)
{
    m_masterStrength = strength;
    KVR_REMOTE_REPUBLISH(this, "Master strength", m_masterStrength);
}

float CharacterAnimator::getDeviation(int bone) const
{
    const Character* character = getCharacter();
    const Bone* b = character ? character->getBone(unsigned(bone)) : nullptr;
    const Frame& target = getTarget(bone);
    if (!b)
        return 0.0f;
    // The length of the rotation vector is the angle still to turn. The positions of the two
    // frames play no part.
    return b->getFrame().getBase().getRotationVectorTo(target.getBase()).getLength();
}

void CharacterAnimator::clearBones()
{
    m_targets.clear();
    m_strengths.clear();
    m_maximumAngularVelocities.clear();
}

void CharacterAnimator::onInsert()
{
    clearBones();
    const Character* character = getCharacter();
    if (!character)
        return;
    for (unsigned int i = 0; i < character->getBoneCount(); ++i) {
        const Bone* bone = character->getBone(i);
        // The bone's own frame is the first target, so a bone holds the pose it had at insertion
        // until a target is set.
        m_targets.add(bone->getFrame());
        m_strengths.add(bone->getAnimationStrength());
        m_maximumAngularVelocities.add(bone->getMaximumAngularVelocity());
    }
}

void CharacterAnimator::onRemove() { clearBones(); }

void CharacterAnimator::onUpdate(float)
{
    Character* character = getCharacter();
    // A bone taken out of the character since insertion is not followed into nothing.
    const unsigned int bones = character ? character->getBoneCount() : 0;
    // The smaller count bounds the loop on both sides: with 20 entries and 18 bones 18 are
    // written, and with 20 entries and 22 bones the last two keep their own settings.
    const unsigned int count = m_targets.getSize() < bones ? m_targets.getSize() : bones;
    for (unsigned int i = 0; i < count; ++i) {
        Bone* bone = character->getBone(i);
        bone->setAnimationTarget(m_targets[i]);
        // The product goes to the bone only; the stored strength stays unscaled, so repeated
        // updates do not compound the master strength.
        bone->setAnimationStrength(m_strengths[i] * m_masterStrength);
        bone->setMaximumAngularVelocity(m_maximumAngularVelocities[i]);
    }
}

} // namespace kvr

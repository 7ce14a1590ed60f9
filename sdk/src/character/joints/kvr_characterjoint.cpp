// What the bones ask of every character joint: to learn its bones again after reading and to
// take a new damping when the figure is scaled.

#include "character/kvr_characterjoint.h"

#include "kvr_remotedebug.h"

namespace kvr {

void CharacterJoint::setDamping(float damping)
{
    m_damping = damping;
    KVR_REMOTE_REPUBLISH(this, "Damping", m_damping);
}

void CharacterJoint::linkBones(Bone* parent, Bone* child)
{
    m_parentBone = parent;
    m_childBone = child;
}

} // namespace kvr

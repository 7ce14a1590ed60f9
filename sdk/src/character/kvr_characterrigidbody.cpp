#include "character/kvr_characterrigidbody.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbsolveconstraintsevent.h"

namespace kvr {

CharacterRigidBody::CharacterRigidBody() { announceBody(); }

CharacterRigidBody::CharacterRigidBody(Bone* bone, const Frame& frame, float mass)
    : RigidBody(frame, mass)
    , m_bone(bone)
{
    announceBody();
}

CharacterRigidBody::CharacterRigidBody(const CharacterRigidBody& other)
    : RigidBody(other)
    , EventHandler(other)
    , m_bone(other.m_bone)
{
    announceBody();
}

CharacterRigidBody& CharacterRigidBody::operator=(const CharacterRigidBody& other)
{
    RigidBody::operator=(other);
    EventHandler::operator=(other);
    m_bone = other.m_bone;
    return *this;
}

CharacterRigidBody::~CharacterRigidBody()
{
    // A body deleted before its bone (a damaged file is deleted item by item) leaves the bone
    // without a body rather than with a freed one.
    if (m_bone && m_bone->m_rigidBody == this)
        m_bone->m_rigidBody = nullptr;
}

void CharacterRigidBody::announceBody()
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Bone", static_cast<const void*>(nullptr));
}

void CharacterRigidBody::onInsert()
{
    RigidBody::onInsert();
    if (!m_bone)
        return;
    Character* character = m_bone->getCharacter();
    if (character && character->getRootBone() == m_bone)
        setConstraintEventHandler(this);
}

void CharacterRigidBody::handleEvent(Event* event)
{
    if (!event || !event->hasCapability(ClassId::kRBSolveConstraintsEvent) || !m_bone)
        return;
    if (Character* character = m_bone->getCharacter())
        character->postProcessContacts();
}

bool CharacterRigidBody::isStoredElement(const Element* element) const
{
    if (!m_bone || !element || !element->hasCapability(ClassId::kRBElement))
        return true;
    return m_bone->findCarrier(static_cast<const RBElement*>(element)) == nullptr;
}

} // namespace kvr

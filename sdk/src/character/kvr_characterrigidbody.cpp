#include "character/kvr_characterrigidbody.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterjoint.h"
#include "kvr_engine.h"
#include "kvr_entityconnection.h"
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
    leaveEngines();
    if (!m_bone)
        return;
    // A body deleted before its bone (a damaged file is deleted item by item, a game deletes the
    // body of a limb that was shot off) leaves the bone without a body rather than with a freed
    // one. The shapes hung on the bones it carries are the bones' own: they leave the body, which
    // would delete them with its elements, and stay with their bones, held by no body.
    if (m_bone->m_rigidBody == this)
        m_bone->m_rigidBody = nullptr;
    // The height locks' rays stop passing over its address, which a new body may take.
    if (Character* character = m_bone->getCharacter())
        character->forgetInActions(nullptr, this);
    // The joints that tie it to the bodies next to it hold nothing now: they leave the engine, and
    // the bones leave them out until the body is made again.
    if (Character* character = m_bone->getCharacter())
        for (Bone* bone : character->getBones())
            if (bone->isJointInserted()) {
                CharacterJoint* joint = bone->getJoint();
                if (joint->getRigidBody1() == this || joint->getRigidBody2() == this)
                    joint->getEngine()->remove(joint);
            }
    // The character wakes and sleeps with the body it is connected to: another of its bodies
    // takes the place of this one.
    if (Character* character = m_bone->getCharacter())
        if (character->getEngine() && character->m_connection
            && (character->m_connection->getEntity1() == this || character->m_connection->getEntity2() == this))
            character->connectToBody(this);
    Element* element = getElements().getFirst();
    while (element) {
        Element* next = element->getNextInList();
        if (!isStoredElement(element))
            removeElement(element);
        element = next;
    }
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

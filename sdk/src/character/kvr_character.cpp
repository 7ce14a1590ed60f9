// The character entity: its bones, its capsules, the operations on the whole figure, its life in an
// engine and its synchronisation. Its stored form is in kvr_characterserialization.cpp, its
// internal collisions in their own source.

#include "character/kvr_character.h"

#include "character/kvr_bone.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterheightlock.h"
#include "character/kvr_characterjoint.h"
#include "character/kvr_characterlimbcontroller.h"
#include "character/kvr_charactermotionevent.h"
#include "character/kvr_characterrigidbody.h"
#include "character/kvr_characteruprightlock.h"
#include "character/kvr_charutil.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_entityconnection.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "kvr_set.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbutil.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

namespace {

// The default contact material of a character.
constexpr float kStaticFriction = 0.95f;
constexpr float kDynamicFriction = 0.9f;
constexpr float kRestitution = 0.05f;

/// The bone at `index`, through the array's checked access (reported when out
/// of range).
Bone* boneAt(const Array<Bone*>& bones, unsigned int index) { return bones[index]; }

} // namespace

// --- Construction ----------------------------------------------------------------------------

Character::Character() { announceCharacter(); }

// Gives the character its default material and capsule element before the bones arrive. A null
// root is reported and leaves a character without bones, which is why the methods that start from
// the root test m_rootBone.
Character::Character(Bone* root)
{
    announceCharacter();
    m_material = KVR_NEW RBMaterial(kStaticFriction, kDynamicFriction, kRestitution);
    if (m_material)
        m_material->setManaged(true);
    m_element = KVR_NEW CharacterElement(m_material);
    if (m_element)
        insertElement(m_element);
    if (!root) {
        KVR_ERROR("Character root bone may not be NULL!");
        return;
    }
    m_rootBone = root;
    root->setCharacter(this);
    root->updateCenterOfMass();
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, root, RemoteDebug::kObjectMask));
}

// The order matters: out of the engine first, then the hung elements off their bodies, then the
// bones. The material goes last.
Character::~Character()
{
    leaveEngines();
    // The elements hung on bones leave their bodies first: a body deletes what it holds.
    for (Bone* bone : m_bones)
        for (unsigned int i = 0; i < bone->getRBElementCount(); ++i)
            if (RBElement* element = bone->getRBElement(i))
                if (BoundedEntity* holder = element->getBoundedEntity())
                    holder->removeElement(element);
    // A bone takes itself out of the array when it is deleted. A bone that is not marked managed
    // is not the character's (a reader refusing a damaged file deletes each item it made itself):
    // it only forgets the character.
    while (!m_bones.isEmpty()) {
        // Takes the first entry on each pass, because both branches shorten the array; a running
        // index would skip bones.
        Bone* bone = m_bones[0];
        if (bone->isManaged()) {
            delete bone;
        } else {
            bone->m_character = nullptr;
            eraseBone(bone);
        }
    }
    delete m_material;
}

void Character::announceCharacter() { announce(RemoteDebug::kCharacter, className()); }

// --- Bones -----------------------------------------------------------------------------------

int Character::getBoneIndex(const char* name) const
{
    // A linear search in which the first match wins if names repeat. The result is -1 for null or
    // an unknown name, and it holds only until the array changes.
    if (!name)
        return -1;
    for (unsigned int i = 0; i < m_bones.getSize(); ++i)
        if (m_bones[i]->getName() == name)
            return static_cast<int>(i);
    return -1;
}

// Returns null for an unknown name. The overloads that take names rely on this and leave the
// reporting to the versions that take bones.
Bone* Character::getBone(const char* name) const
{
    const int index = getBoneIndex(name);
    return index < 0 ? nullptr : m_bones[static_cast<unsigned int>(index)];
}

// Ignores null and bones already listed, so a bone is in the array at most once. The loops that
// move, scale or remove bones depend on that: a duplicate would be translated twice.
void Character::insertBone(Bone* bone)
{
    if (bone && m_bones.indexOf(bone) < 0)
        m_bones.add(bone);
}

// Repeats until the helper finds nothing more to erase, so no entry for the bone is left.
void Character::eraseBone(Bone* bone)
{
    while (CharUtil::eraseInOrder(m_bones, bone)) { }
}

// Cuts the character's ties to a bone that is leaving: the array entry, the root pointer, the
// capsules that end at it and the actions that refer to it. The bone has to be alive, since its
// body is still asked for here.
void Character::forgetBone(Bone* bone)
{
    eraseBone(bone);
    if (m_rootBone == bone)
        m_rootBone = nullptr;
    // The capsules it ends are measured from its frame in every step.
    removeBoneGeometries(bone);
    // Its body goes with it, to another character or to be deleted.
    forgetInActions(bone, bone->getRigidBody());
}

// Tells the actions to drop a bone, a body or both, so that none keeps a pointer to something
// about to go. The bone may be null when only its body is deleted; then only the height locks are
// told, as the other two kinds are given bones alone.
void Character::forgetInActions(const Bone* bone, const RigidBody* body)
{
    for (Action* action : getActions()) {
        if (!action)
            continue;
        if (action->hasCapability(ClassId::kCharacterHeightLock))
            static_cast<CharacterHeightLock*>(action)->forget(bone, body);
        else if (bone && action->hasCapability(ClassId::kCharacterUprightLock))
            static_cast<CharacterUprightLock*>(action)->forgetBone(bone);
        else if (bone && action->hasCapability(ClassId::kCharacterLimbController))
            static_cast<CharacterLimbController*>(action)->forgetBone(bone);
    }
}

// --- Geometries ------------------------------------------------------------------------------

void Character::insertGeometry(Bone* bone1, Bone* bone2, float radius, unsigned int collisionGroupMask)
{
    if (!bone1)
        KVR_ERROR("Cannot insert geometry with NULL bone.");
    if (!bone2)
        KVR_ERROR("Cannot insert geometry with NULL bone.");
    if (!bone1 || !bone2)
        return;
    // This only reports. The two branches below test for different bones again, so the pair ends
    // in the last one and no capsule is made.
    if (bone1 == bone2)
        KVR_ERROR("Cannot insert geometry between the same bone.");

    // Up from each bone through virtual bones only; a capsule spans a bone and an ancestor with
    // nothing simulated strictly between them.
    Bone* above1 = bone1->getParent();
    // Climbs until it meets the other bone, a simulated bone or the top. Say v2 hangs on v1 and v1
    // on a simulated hip: from v2 the climb passes v1 if that is virtual and reaches the hip, so
    // the pair is accepted. If v1 is simulated, the climb stops there and the pair is refused.
    while (above1 && !above1->isSimulated() && above1 != bone2)
        above1 = above1->getParent();
    Bone* above2 = bone2->getParent();
    while (above2 && !above2->isSimulated() && above2 != bone1)
        above2 = above2->getParent();

    // The element gets the ancestor first and the descendant second, whichever way round the
    // caller named them.
    if (bone1 != bone2 && above2 == bone1) {
        if (m_element)
            m_element->insertGeometry(bone1, bone2, radius, collisionGroupMask);
    } else if (bone1 != bone2 && above1 == bone2) {
        if (m_element)
            m_element->insertGeometry(bone2, bone1, radius, collisionGroupMask);
    } else {
        KVR_ERROR("Bones must be on the same branch and have no simulated bones on "
                  "the path between them.");
    }
}

void Character::insertGeometry(const char* bone1, const char* bone2, float radius, unsigned int collisionGroupMask)
{
    insertGeometry(getBone(bone1), getBone(bone2), radius, collisionGroupMask);
}

void Character::insertGeometry(unsigned int bone1, unsigned int bone2, float radius, unsigned int collisionGroupMask)
{
    insertGeometry(boneAt(m_bones, bone1), boneAt(m_bones, bone2), radius, collisionGroupMask);
}

// Goes through all character elements of the entity and not just m_element, because further ones
// can be added with insertElement, as the factory does. Insertion and the collision masks work on
// m_element alone.
void Character::removeGeometry(Bone* bone1, Bone* bone2)
{
    if (!bone1)
        KVR_ERROR("Cant remove geometry of NULL bone.");
    if (!bone2)
        KVR_ERROR("Cant remove geometry of NULL bone.");
    if (!bone1 || !bone2)
        return;
    for (Element* element = getElements().getFirst(); element; element = element->getNextInList())
        if (element->hasCapability(ClassId::kCharacterElement))
            static_cast<CharacterElement*>(element)->removeGeometry(bone1, bone2);
}

void Character::removeGeometry(const char* bone1, const char* bone2) { removeGeometry(getBone(bone1), getBone(bone2)); }

void Character::removeGeometry(unsigned int bone1, unsigned int bone2)
{
    removeGeometry(boneAt(m_bones, bone1), boneAt(m_bones, bone2));
}

void Character::removeBoneGeometries(Bone* bone)
{
    if (!bone) {
        KVR_ERROR("Cant remove geometries of NULL bone.");
        return;
    }
    // Further character elements can hold capsules ending at this bone too, so they are searched
    // as well.
    for (Element* element = getElements().getFirst(); element; element = element->getNextInList())
        if (element->hasCapability(ClassId::kCharacterElement))
            static_cast<CharacterElement*>(element)->removeBoneGeometries(bone);
}

void Character::removeBoneGeometries(const char* bone) { removeBoneGeometries(getBone(bone)); }

void Character::removeBoneGeometries(unsigned int bone) { removeBoneGeometries(boneAt(m_bones, bone)); }

void Character::setGeometryCollisionGroupMask(Bone* bone1, Bone* bone2, unsigned int mask)
{
    if (m_element)
        m_element->setGeometryCollisionGroupMask(bone1, bone2, mask);
}

void Character::setGeometryCollisionGroupMask(const char* bone1, const char* bone2, unsigned int mask)
{
    setGeometryCollisionGroupMask(getBone(bone1), getBone(bone2), mask);
}

void Character::setGeometryCollisionGroupMask(unsigned int bone1, unsigned int bone2, unsigned int mask)
{
    setGeometryCollisionGroupMask(boneAt(m_bones, bone1), boneAt(m_bones, bone2), mask);
}

// Gives 0 when the character has no capsule element.
unsigned int Character::getGeometryCollisionGroupMask(Bone* bone1, Bone* bone2) const
{
    return m_element ? m_element->getGeometryCollisionGroupMask(bone1, bone2) : 0;
}

unsigned int Character::getGeometryCollisionGroupMask(const char* bone1, const char* bone2) const
{
    return getGeometryCollisionGroupMask(getBone(bone1), getBone(bone2));
}

unsigned int Character::getGeometryCollisionGroupMask(unsigned int bone1, unsigned int bone2) const
{
    return getGeometryCollisionGroupMask(boneAt(m_bones, bone1), boneAt(m_bones, bone2));
}

RBMaterial* Character::getMaterial() const { return m_element ? m_element->getMaterial() : nullptr; }

// Changes what the capsule element uses. The default material in m_material stays with the
// character, which deletes it in its destructor.
void Character::setMaterial(RBMaterial* material)
{
    if (m_element)
        m_element->setMaterial(material);
}

// --- The whole figure ------------------------------------------------------------------------

void Character::translate(const Vector& v)
{
    // Brings bones and bodies into step before both are moved by the same amount. Outside an
    // engine the call returns at once, and only the move below takes place.
    synchronize(0.0f);
    if (!m_rootBone)
        return;
    // Child frames are relative to their parents, so moving the root's frame moves the whole
    // figure. The absolute frames are cached and have to be marked stale, while the bodies stand
    // in world space and are moved one by one.
    m_rootBone->m_frame.translate(v);
    for (Bone* bone : m_bones) {
        bone->m_absoluteFrameValid = false;
        if (bone->isSimulated() && bone->getRigidBody())
            bone->getRigidBody()->translate(v);
    }
}

void Character::rotate(const Vector& r)
{
    // The synchronisation comes before the centre is read, so the figure turns about the root's
    // present position.
    synchronize(0.0f);
    if (m_rootBone)
        turn(r, m_rootBone->getAbsoluteFrame().getOrigin());
}

void Character::rotate(const Vector& r, const Point& centre)
{
    synchronize(0.0f);
    if (m_rootBone)
        turn(r, centre);
}

// Shared by both rotate overloads, which have already synchronised and made sure that there is a
// root. Frame and bodies turn about the same world point, so their relative placement is kept.
void Character::turn(const Vector& r, const Point& centre)
{
    m_rootBone->m_frame.rotate(r, centre);
    for (Bone* bone : m_bones) {
        bone->m_absoluteFrameValid = false;
        if (bone->isSimulated() && bone->getRigidBody())
            bone->getRigidBody()->rotate(r, centre);
    }
}

void Character::scale(float factor, bool scaleGeometries, bool scaleElements, bool scaleMasses, bool scaleStrengths)
{
    // One synchronisation that keeps every offset, so that drift is not scaled with them.
    const bool compensation = m_jointErrorCompensation;
    // The caller's setting is put back straight after the one call that needs the flag.
    m_jointErrorCompensation = true;
    synchronize(0.0f);
    m_jointErrorCompensation = compensation;

    // Lengths go with the factor, masses too (the figure keeps its density per length), and
    // strengths and damping with its square.
    const float squared = factor * factor;
    // One set serves the whole loop, so that RBUtil::scale can recognise a geometry it has already
    // handled under another element or bone.
    Set<RBGeometry*> scaledGeometries;
    for (Bone* bone : m_bones) {
        // The root's frame is left alone, so the figure grows or shrinks about its root. With a
        // factor of 2, a child offset of 0.3 becomes 0.6 and a mass of 5 becomes 10, while a
        // strength of 100 becomes 400.
        if (bone != m_rootBone) {
            bone->m_frame.setOrigin(bone->m_frame.getOrigin().scale(factor));
            // The animation target is scaled with the frame; otherwise the animation would pull
            // the bone back to its old distance.
            bone->m_animationTarget.setOrigin(bone->m_animationTarget.getOrigin().scale(factor));
            bone->m_absoluteFrameValid = false;
        }
        if (scaleMasses)
            bone->setMass(bone->getMass() * factor);
        if (CharacterJoint* joint = bone->getJoint()) {
            // The joint point follows the bone's new offset, whichever of the optional parts are
            // scaled.
            joint->setJointPoint(bone->m_frame.getOrigin());
            if (scaleStrengths)
                joint->setDamping(joint->getDamping() * squared);
        }
        if (scaleStrengths)
            bone->setAnimationStrength(bone->getAnimationStrength() * squared);
        if (scaleElements) {
            for (unsigned int i = 0; i < bone->getRBElementCount(); ++i) {
                Bone::RBElementInfo* record = bone->m_elements[i];
                Frame frame = record->frame;
                frame.setOrigin(frame.getOrigin().scale(factor));
                // Goes through setRBElementFrame so that the record and the element inside its
                // body change together.
                bone->setRBElementFrame(i, frame);
                RBUtil::scale(record->element, factor, &scaledGeometries);
                record->boundingRadius *= factor;
            }
        }
        bone->invalidateCenterOfMass();
    }
    if (scaleGeometries)
        for (Element* element = getElements().getFirst(); element; element = element->getNextInList())
            if (element->hasCapability(ClassId::kCharacterElement))
                for (CharacterGeometry* geometry : static_cast<CharacterElement*>(element)->getGeometries())
                    geometry->setRadius(geometry->getRadius() * factor);
    // The loop has changed the bones' own frames, and this carries the new proportions down the
    // tree from the root.
    reshape();
}

// Clears linear and angular velocity and leaves positions as they are. Bones without a body are
// passed over.
void Character::resetDynamics()
{
    for (Bone* bone : m_bones) {
        if (CharacterRigidBody* body = bone->getRigidBody()) {
            body->setVelocity(Vector(), false);
            body->setAngularVelocity(Vector(), false);
        }
    }
}

void Character::reshape()
{
    if (m_rootBone)
        m_rootBone->reshapeWithChildren(true);
}

// The request is passed on to the bones as well, starting at the root.
void Character::requestDeactivation()
{
    BoundedEntity::requestDeactivation();
    if (m_rootBone)
        m_rootBone->requestDeactivation();
}

// --- Engine ----------------------------------------------------------------------------------

void Character::onInsert()
{
    BoundedEntity::onInsert();
    Engine* engine = getEngine();
    if (m_rootBone) {
        m_rootBone->setCharacter(this);
        connectToBody(nullptr);
    }
    // The module is only looked up here. If it is missing, that is reported and the insertion goes
    // on with a null pointer, which releaseInternalContacts allows for.
    m_rigidBodyModule = static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule));
    if (!m_rigidBodyModule)
        KVR_ERROR("RigidBodyModule not found in engine!");
    // The joints and the hung elements go in now and not after the first step: a first step without
    // joints would let the bodies drift apart, and the drift would become the joints' zero.
    synchronize(0.0f);
}

// Ties the character to one body through a connection and replaces an earlier one, so there is at
// most one. The argument names a body on its way out, which must not be chosen; null means that
// none is leaving. If no body qualifies, the character stays without a connection.
void Character::connectToBody(const CharacterRigidBody* leaving)
{
    if (m_connection) {
        getEngine()->remove(m_connection);
        delete m_connection;
        m_connection = nullptr;
    }
    // The root's body; a root whose body the application deleted leaves the character to the
    // body of its first bone that has one, so that it still wakes and sleeps with its figure.
    CharacterRigidBody* body = m_rootBone ? m_rootBone->getRigidBody() : nullptr;
    if (!body && m_rootBone && m_rootBone->isSimulated())
        for (Bone* bone : m_bones) {
            CharacterRigidBody* candidate = bone->getRigidBody();
            // The test on body keeps the first match, so later bones do not replace it. A
            // candidate also has to be in an engine already.
            if (!body && candidate && candidate != leaving && candidate->getEngine())
                body = candidate;
        }
    if (!body || body == leaving)
        return;
    m_connection = KVR_NEW EntityConnection(this, body);
    if (m_connection) {
        m_connection->setManaged(true);
        getEngine()->insert(m_connection);
    }
}

// Takes things out in the reverse order of their dependence: contacts, connection, hung elements,
// joints, bodies, bones. removeRigidBody reports an error if an inserted joint still refers to the
// body. The base class comes last, because the steps before it still need the engine.
void Character::onRemove()
{
    releaseInternalContacts();
    m_rigidBodyModule = nullptr;
    Engine* engine = getEngine();
    if (m_connection) {
        engine->remove(m_connection);
        delete m_connection;
        m_connection = nullptr;
    }
    if (m_rootBone)
        m_rootBone->removeRBElements();
    for (Bone* bone : m_bones)
        if (bone->isJointInserted())
            engine->remove(bone->getJoint());
    for (Bone* bone : m_bones)
        if (bone->isRigidBodyInserted())
            bone->removeRigidBody();
    for (Bone* bone : m_bones)
        engine->remove(bone);
    BoundedEntity::onRemove();
}

// The rows are destroyed through the module, so this has to run before m_rigidBodyModule is
// cleared or replaced. Without a module the pointers are only dropped.
void Character::releaseInternalContacts()
{
    for (RBContactConstraint* row : m_internalContacts) {
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(this, row, RemoteDebug::kRowMask));
        if (m_rigidBodyModule)
            m_rigidBodyModule->destroyContactConstraint(row);
    }
    m_internalContacts.clear();
}

void Character::changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to)
{
    // A character that works with another module is not concerned by the change.
    if (m_rigidBodyModule != from)
        return;
    // The old rows go back to the old module, and only then is the pointer switched.
    releaseInternalContacts();
    m_rigidBodyModule = to;
}

// Brings bones, joints and hung elements into step, rebuilding only what is marked invalid. The
// frames come first because the joints and the elements are placed from them. Without an engine or
// a root nothing happens, and the flags stay as they are for a later call.
void Character::synchronize(float dt)
{
    if (!getEngine() || !m_rootBone)
        return;
    m_rootBone->updateFrameWithChildren(dt);
    if (!m_jointsValid) {
        m_rootBone->removeJoints();
        m_rootBone->insertJoints();
        m_jointsValid = true;
        // insertJoints has updated the properties of each joint it put in, so the lighter pass
        // below is not needed as well.
        m_jointPropertiesValid = true;
    }
    if (!m_jointPropertiesValid) {
        m_rootBone->updateJointProperties();
        m_jointPropertiesValid = true;
    }
    if (!m_rbElementsValid) {
        // Everything comes off before it is hung again, because the bone that carries an element
        // may have changed.
        m_rootBone->removeRBElements();
        m_rootBone->insertRBElements();
        m_rbElementsValid = true;
    }
    // Runs on every call, even when nothing was rebuilt, since virtual bones can move between
    // steps.
    m_rootBone->repositionRBElements();
}

void Character::update(float dt)
{
    ProfilerSection section(Profiler::kCharacterUpdate);
    synchronize(dt);
    // The event is made after the synchronisation, so the handler receives bones that are up to
    // date. Without a handler none is allocated.
    if (m_motionEventHandler) {
        if (CharacterMotionEvent* event = KVR_NEW CharacterMotionEvent(m_bones, this))
            getEngine()->queueEvent(event, m_motionEventHandler);
    }
}

void Character::postProcessContacts()
{
    if (m_rootBone)
        m_rootBone->postProcessContacts();
}

} // namespace kvr

// The bone tree: links between bones, the two bone types, membership of a character, the frames and
// the per-step frame update. The bone's body, joint and hung elements are in kvr_boneparts.cpp, its
// mass distribution in kvr_bonemass.cpp.

#include "character/kvr_bone.h"

#include "character/kvr_character.h"
#include "character/kvr_characterjoint.h"
#include "character/kvr_characterrigidbody.h"
#include "character/kvr_charutil.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_interactionblock.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbelement.h"

namespace kvr {

// --- Construction ----------------------------------------------------------------------------

Bone::Bone() { announceBone(); }

Bone::Bone(const char* name, const Frame& frame, Bone* parent)
    : m_name(name ? name : "")
    , m_frame(frame)
{
    announceBone();
    if (parent)
        parent->addChildBone(this);
    m_animationTarget = frame;
}

Bone::Bone(const char* name, const Frame& frame, float mass, Bone* parent)
    : Bone(name, frame, parent)
{
    // Refused, the mass stays 0, which the body takes as 1 kg.
    if (CharUtil::acceptsBoneMass(mass))
        m_mass = mass;
    KVR_REMOTE_REPUBLISH(this, "Mass", m_mass);
    setType(kSimulated);
}

Bone::~Bone()
{
    leaveEngines();
    // Every link to this bone goes with it, so that the others may be deleted in any order: a tree
    // that a damaged file left half read is deleted item by item.
    if (m_character)
        m_character->forgetBone(this);
    if (m_parent)
        CharUtil::eraseInOrder(m_parent->m_children, this);
    for (Bone* child : m_children)
        if (child->m_parent == this)
            child->m_parent = nullptr;

    // The hung elements leave the bodies first, so that no body deletes one of them as well.
    for (RBElementInfo* record : m_elements)
        if (record->element)
            if (BoundedEntity* holder = record->element->getBoundedEntity())
                holder->removeElement(record->element);

    CharacterJoint* joint = m_joint;
    m_joint = nullptr;
    delete joint;
    if (m_rigidBody) {
        m_rigidBody->setBone(nullptr);
        // A body that is still in an engine is the engine's item (a file read into an engine can
        // leave it there without a character): the engine deletes it with its other items. A
        // body that is not marked managed is not the bone's to delete: a reader that refuses a
        // damaged file releases every item it made and deletes each itself.
        if (m_rigidBody->getEngine())
            m_rigidBody->setManaged(false);
        else if (m_rigidBody->isManaged())
            delete m_rigidBody;
    }
    for (RBElementInfo* record : m_elements) {
        delete record->interactionBlock;
        delete record->element;
        delete record;
    }
}

void Bone::announceBone()
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Name", m_name);
    KVR_REMOTE_PUBLISH(this, "Frame", m_frame);
    KVR_REMOTE_PUBLISH(this, "Animation target", m_animationTarget);
    KVR_REMOTE_PUBLISH(this, "Simulated", isSimulated());
    KVR_REMOTE_PUBLISH(this, "Animation strength", m_animationStrength);
    KVR_REMOTE_PUBLISH(this, "Maximum angular velocity", m_maximumAngularVelocity);
    KVR_REMOTE_PUBLISH(this, "Mass", m_mass);
}

Item* Bone::clone()
{
    KVR_ERROR("A bone cannot be cloned on its own; clone its character");
    return nullptr;
}

// --- Tree ------------------------------------------------------------------------------------

Bone* Bone::addChildBone(Bone* child)
{
    if (child == this) {
        KVR_ERROR("Cannot insert bone into itself!");
        return nullptr;
    }
    if (!child) {
        KVR_ERROR("Cannot insert NULL bone!");
        return nullptr;
    }
    for (const Bone* ancestor = m_parent; ancestor; ancestor = ancestor->m_parent) {
        if (ancestor == child) {
            KVR_ERROR("Cannot insert an ancestor of a bone as its child!");
            return nullptr;
        }
    }
    // A bone has one parent: moving it takes it from the one it had.
    if (child->m_parent && child->m_parent != this)
        child->m_parent->removeChildBone(child);

    if (m_children.indexOf(child) < 0)
        m_children.add(child);
    child->setParent(this);
    child->setCharacter(m_character);
    invalidateMassAround();
    if (m_character) {
        m_character->invalidateBounds();
        m_character->invalidateCandidatePairs();
    }
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, child, RemoteDebug::kObjectMask));
    return child;
}

Bone* Bone::removeChildBone(Bone* child)
{
    if (child == this) {
        KVR_ERROR("Cannot remove bone from itself!");
        return nullptr;
    }
    if (!child) {
        KVR_ERROR("Cannot remove NULL bone!");
        return nullptr;
    }
    // A bone that is not a child stays where it is, in its own tree.
    if (!CharUtil::eraseInOrder(m_children, child))
        return child;
    child->setCharacter(nullptr);
    child->setParent(nullptr);
    invalidateMassAround();
    if (m_character) {
        m_character->invalidateBounds();
        m_character->invalidateCandidatePairs();
    }
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, child, RemoteDebug::kObjectMask));
    return child;
}

Bone* Bone::getChildBone(unsigned int index) const { return m_children[index]; }

Bone* Bone::getParentSimulatedBone()
{
    Bone* bone = this;
    while (bone && !bone->isSimulated())
        bone = bone->m_parent;
    return bone;
}

const Bone* Bone::getParentSimulatedBone() const { return const_cast<Bone*>(this)->getParentSimulatedBone(); }

void Bone::setParent(Bone* parent)
{
    m_parent = parent;
    if (!parent && m_joint)
        m_joint->setChildBone(nullptr);
    m_absoluteFrameValid = false;
    // The hung elements stay with the bone; the character's passes put them into the body of the
    // new nearest simulated bone.
}

void Bone::backpatchBone(Character* character, Bone* parent)
{
    m_parent = parent;
    KVR_REMOTE_REPUBLISH(this, "Name", m_name);
    // A joint read with its bodies keeps the limits and references it was stored with: it only
    // learns its bones again. Setting its child bone anew would take the pose of this moment as its
    // zero.
    if (m_joint)
        m_joint->linkBones(parent, this);
    if (parent)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(parent, this, RemoteDebug::kObjectMask));
    if (m_joint)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_joint, RemoteDebug::kObjectMask));
    for (Bone* child : m_children)
        child->backpatchBone(character, this);
}

// --- Type and membership ---------------------------------------------------------------------

void Bone::setType(BoneType type)
{
    if (!m_parent && type == kVirtual) {
        KVR_WARNING("Cannot set root bone to virtual!");
        return;
    }
    if (type == m_type)
        return;

    removeRBElements();
    m_type = type;
    if (type == kVirtual) {
        for (Bone* child : m_children)
            child->removeJoints();
        if (m_character) {
            m_character->invalidateJoints();
            m_character->invalidateRBElements();
            m_character->invalidateCandidatePairs();
            if (m_character->getEngine()) {
                if (isJointInserted())
                    removeJoint();
                m_animatedAngularVelocity = Vector();
                m_animatedLinearVelocity = Vector();
                if (isRigidBodyInserted())
                    removeRigidBody();
            }
        }
        if (m_rigidBody)
            deleteRigidBody();
    } else {
        m_centerOfMassValid = false;
        createRigidBody();
        // Until the next update gives it its mass and centre, the new body stands at the bone
        // rather than at the world's origin.
        if (m_rigidBody)
            m_rigidBody->setFrame(getAbsoluteFrame());
        if (m_character) {
            m_character->invalidateJoints();
            m_character->invalidateRBElements();
            m_character->invalidateCandidatePairs();
            if (m_character->getEngine())
                insertRigidBody();
        }
    }
    if (m_parent)
        if (Bone* above = m_parent->getParentSimulatedBone())
            above->m_centerOfMassValid = false;
    KVR_REMOTE_REPUBLISH(this, "Simulated", isSimulated());
}

void Bone::setCharacter(Character* character)
{
    setManaged(true);
    Character* old = m_character;
    if (old) {
        // Joining the same character again keeps the bone's index.
        if (old != character) {
            old->forgetBone(this);
            old->removeBoneGeometries(this);
        }
        removeRBElements();
        if (Engine* engine = old->getEngine()) {
            engine->remove(this);
            if (isJointInserted())
                removeJoint();
            for (Bone* child : m_children)
                child->removeJoints();
            if (isRigidBodyInserted())
                removeRigidBody();
        }
    }
    if (!character) {
        setManaged(false);
        for (Bone* child : m_children)
            child->setCharacter(nullptr);
        m_character = nullptr;
        return;
    }
    character->insertBone(this);
    character->invalidateRBElements();
    m_character = character;
    if (Engine* engine = character->getEngine()) {
        engine->insert(this);
        if (isSimulated()) {
            // A simulated bone whose body the application deleted stays without one.
            if (m_rigidBody && !isRigidBodyInserted())
                insertRigidBody();
            character->invalidateJoints();
        }
    }
    for (Bone* child : m_children)
        child->setCharacter(character);
}

bool Bone::isInCharacterInEngine() const { return m_character && m_character->getEngine(); }

void Bone::invalidateMassAround()
{
    m_centerOfMassValid = false;
    if (m_parent)
        if (Bone* above = m_parent->getParentSimulatedBone())
            above->m_centerOfMassValid = false;
}

// --- Frames ----------------------------------------------------------------------------------

void Bone::setFrame(const Frame& frame)
{
    m_frame = frame;
    m_absoluteFrameValid = false;
    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
}

Frame Bone::getAbsoluteFrame()
{
    if (!m_absoluteFrameValid) {
        m_absoluteFrame = m_parent ? m_parent->getAbsoluteFrame().transformToParent(m_frame) : m_frame;
        m_absoluteFrameValid = true;
    }
    return m_absoluteFrame;
}

void Bone::updateFrameWithChildren(float dt)
{
    updateFrame(dt);
    for (Bone* child : m_children)
        child->updateFrameWithChildren(dt);
}

void Bone::updateFrame(float dt)
{
    if (!m_character) {
        KVR_ERROR("Bone must belong to a character.");
        return;
    }
    if (!m_character->getEngine()) {
        KVR_ERROR("Character must belong to an engine.");
        return;
    }
    if (!m_centerOfMassValid)
        updateCenterOfMass();
    m_absoluteFrameValid = false;
    m_character->invalidateBounds();
    m_animatedAngularVelocity = Vector();
    m_animatedLinearVelocity = Vector();

    if (isSimulated() && m_rigidBody) {
        // The body's origin is the centre of mass; the bone's origin lies that far back.
        Frame boneInWorld = m_rigidBody->getFrame();
        boneInWorld.translate(-boneInWorld.transformToParent(m_centerOfMass));
        if (!m_parent) {
            m_frame = boneInWorld;
        } else {
            const Frame parentFrame = m_parent->getAbsoluteFrame();
            const Frame relative = parentFrame.transformToLocal(boneInWorld);
            if (m_character->hasJointErrorCompensation()) {
                // The bone keeps its offset from its parent and the body is moved back by its
                // drift.
                const Vector drift = m_frame.getOrigin().getVectorTo(relative.getOrigin());
                m_rigidBody->translate(-parentFrame.transformToParent(drift));
                m_frame.setBase(relative.getBase());
            } else {
                m_frame = relative;
            }
            m_frame.orthonormalize();
            if (isJointInserted())
                m_joint->reposition();
        }
    } else if (!isSimulated() && m_animationStrength > 0.0f) {
        if (dt > 0.0f) {
            const float rate = 1.0f / dt;
            m_animatedAngularVelocity = m_frame.getBase().getRotationVectorTo(m_animationTarget.getBase()) * rate;
            m_animatedLinearVelocity = m_frame.getOrigin().getVectorTo(m_animationTarget.getOrigin()) * rate;
            if (m_parent) {
                const Frame parentFrame = m_parent->getAbsoluteFrame();
                m_animatedAngularVelocity = parentFrame.transformToParent(m_animatedAngularVelocity);
                m_animatedLinearVelocity = parentFrame.transformToParent(m_animatedLinearVelocity);
            }
        }
        m_frame.setBase(m_animationTarget.getBase());
        m_frame.setOrigin(m_animationTarget.getOrigin());
    }
    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
}

Vector Bone::getVirtualVelocity(const Point& point)
{
    if (isSimulated())
        return Vector();
    Vector velocity
        = m_animatedLinearVelocity + m_animatedAngularVelocity.cross(getAbsoluteFrame().getOrigin().getVectorTo(point));
    if (m_parent)
        velocity += m_parent->getVirtualVelocity(point);
    return velocity;
}

Frame Bone::bodyFrameOf(const Frame& frame)
{
    Frame body = m_parent ? m_parent->getAbsoluteFrame().transformToParent(frame) : frame;
    body.translate(body.transformToParent(m_centerOfMass));
    return body;
}

void Bone::setDynamicsFromNextFrame(const Frame& frame, float dt)
{
    if (!m_rigidBody)
        return;
    m_rigidBody->setTargetFrame(bodyFrameOf(frame), dt, true);
}

void Bone::setDynamicsFromPreviousFrame(const Frame& frame, float dt)
{
    if (!m_rigidBody)
        return;
    // The change from the previous body frame to the current one, applied once more to the current
    // one: the body then goes on with (current - previous) / dt.
    const Frame previous = bodyFrameOf(frame);
    const Frame& current = m_rigidBody->getFrame();
    Frame next = current;
    next.rotate(previous.getBase().getRotationVectorTo(current.getBase()));
    next.translate(previous.getOrigin().getVectorTo(current.getOrigin()));
    m_rigidBody->setTargetFrame(next, dt, true);
}

void Bone::reshapeWithChildren(bool keepCachedFrames)
{
    if (!m_absoluteFrameValid)
        keepCachedFrames = false;
    if (!keepCachedFrames)
        m_absoluteFrameValid = false;
    if (isSimulated() && m_rigidBody) {
        Frame body = getAbsoluteFrame();
        body.translate(body.transformToParent(m_centerOfMass));
        m_rigidBody->setFrame(body);
        if (isJointInserted())
            m_joint->reposition();
    }
    for (Bone* child : m_children)
        child->reshapeWithChildren(keepCachedFrames);
}

void Bone::requestDeactivation()
{
    if (m_rigidBody)
        m_rigidBody->requestDeactivation();
    for (Bone* child : m_children)
        child->requestDeactivation();
}

// --- Values ----------------------------------------------------------------------------------

void Bone::setName(const char* name)
{
    m_name = name ? name : "";
    KVR_REMOTE_REPUBLISH(this, "Name", m_name);
}

void Bone::setAnimationTarget(const Frame& target)
{
    m_animationTarget = target;
    KVR_REMOTE_REPUBLISH(this, "Animation target", m_animationTarget);
}

void Bone::setAnimationStrength(float strength)
{
    m_animationStrength = strength;
    KVR_REMOTE_REPUBLISH(this, "Animation strength", m_animationStrength);
}

} // namespace kvr

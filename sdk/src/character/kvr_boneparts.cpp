// What ties a bone to the rigid-body world: its body, its joint, the elements hung on it with their
// interaction blocks, and the contact post-processing that gives the rows of elements on virtual
// bones the animated velocity of their bones.

#include "character/kvr_bone.h"

#include "character/kvr_character.h"
#include "character/kvr_characterjoint.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_aabb.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_interactionblock.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcollisiondetector.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbelement.h"

namespace kvr {

namespace {

/// The mass a new body starts with; the mass distribution gives it its own at
/// the next update.
constexpr float kInitialBodyMass = 1.0f;

/// The rows of one element's detectors during the post-processing;
/// process-wide, flushable.
ScratchContainer<Array<RBConstraint*>> s_contactRows;

} // namespace

// --- Rigid body ------------------------------------------------------------------------------

bool Bone::isRigidBodyInserted() const { return m_rigidBody && m_rigidBody->getEngine(); }

// The body starts at the identity frame and stays outside any engine until insertRigidBody is
// called. A second call is reported and keeps the existing body. If the allocation fails,
// m_rigidBody stays null, and the other methods test for that.
void Bone::createRigidBody()
{
    if (m_rigidBody) {
        KVR_ERROR("RidigBody already created");
        return;
    }
    m_rigidBody = KVR_NEW CharacterRigidBody(this, Frame(), kInitialBodyMass);
    if (m_rigidBody)
        m_rigidBody->setManaged(true);
}

// Needs a body that is not yet in an engine, a simulated bone and a character that is in an
// engine. An unmet condition is reported and leaves everything as it was.
void Bone::insertRigidBody()
{
    if (!m_rigidBody) {
        KVR_ERROR("RidigBody not created");
        return;
    }
    if (m_rigidBody->getEngine()) {
        KVR_ERROR("RidigBody already inserted");
        return;
    }
    if (!isSimulated() || !isInCharacterInEngine()) {
        KVR_ERROR("RidigBody should not be inserted");
        return;
    }
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(m_character, m_rigidBody, RemoteDebug::kObjectMask));
    KVR_REMOTE_REPUBLISH(m_rigidBody, "Bone", static_cast<const void*>(this));
    m_character->getEngine()->insert(m_rigidBody);
}

// Takes the body out of the engine but keeps it allocated, so that insertRigidBody can put it
// back. Joints have to come out before the bodies they connect; Character::onRemove follows that
// order.
void Bone::removeRigidBody()
{
    if (!m_rigidBody) {
        KVR_ERROR("RidigBody not created");
        return;
    }
    if (!m_rigidBody->getEngine()) {
        KVR_ERROR("RigidBody was never inserted");
        return;
    }
    if (!isInCharacterInEngine()) {
        KVR_ERROR("RidigBody can not be removed");
        return;
    }
    // The whole character is searched because a body can also be an end of joints that belong to
    // other bones. The check only reports; it takes no joint out.
    for (const Bone* bone : m_character->getBones()) {
        if (!bone->isJointInserted())
            continue;
        if (bone->m_joint->getRigidBody1() == m_rigidBody)
            KVR_ERROR("rigidBody is referenced");
        if (bone->m_joint->getRigidBody2() == m_rigidBody)
            KVR_ERROR("rigidBody is referenced");
    }
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(m_character, m_rigidBody, RemoteDebug::kObjectMask));
    KVR_REMOTE_REPUBLISH(m_rigidBody, "Bone", static_cast<const void*>(nullptr));
    m_character->getEngine()->remove(m_rigidBody);
}

// Refuses a body that is still in an engine, so removeRigidBody has to come first.
void Bone::deleteRigidBody()
{
    if (!m_rigidBody) {
        KVR_ERROR("RidigBody not created");
        return;
    }
    if (m_rigidBody->getEngine()) {
        KVR_ERROR("RigidBody was never removed");
        return;
    }
    // The bone stays in the character and only its body goes, so null is passed for the bone, and
    // of the actions only the height locks are told. This has to happen while the body still
    // exists.
    if (m_character)
        m_character->forgetInActions(nullptr, m_rigidBody);
    m_rigidBody->setBone(nullptr);
    delete m_rigidBody;
    m_rigidBody = nullptr;
}

// --- Joint -----------------------------------------------------------------------------------

bool Bone::isJointInserted() const { return m_joint && m_joint->isInserted(); }

// Swaps the joint and gives the previous one back to the caller, no longer marked managed and
// without a child bone. The new joint is not inserted into the engine here: insertJoints does that
// when the character next rebuilds its joints. Passing null just takes the joint away.
CharacterJoint* Bone::setJoint(CharacterJoint* joint)
{
    // removeJoint works on m_joint, so the old joint has to leave the engine before the member is
    // overwritten.
    if (isJointInserted())
        removeJoint();
    CharacterJoint* previous = m_joint;
    if (previous) {
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, previous, RemoteDebug::kObjectMask));
        previous->setManaged(false);
        previous->setChildBone(nullptr);
    }
    m_joint = joint;
    if (joint) {
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, joint, RemoteDebug::kObjectMask));
        joint->setManaged(true);
        if (isSimulated() && isInCharacterInEngine())
            m_character->invalidateJoints();
    }
    return previous;
}

// Needs a simulated bone to be found from the parent upwards, as the joint's other end, so a root
// bone is refused. insertJoints makes stricter checks, including both bodies, before it calls
// this.
void Bone::insertJoint()
{
    if (!m_joint) {
        KVR_ERROR("Joint not set");
        return;
    }
    if (m_joint->isInserted()) {
        KVR_ERROR("Joint already inserted");
        return;
    }
    if (!m_parent || !m_parent->getParentSimulatedBone() || !isInCharacterInEngine()) {
        KVR_ERROR("Joint cannot be inserted");
        return;
    }
    m_character->getEngine()->insert(m_joint);
}

// The joint stays set on the bone after it has left the engine; only setJoint gives it up.
void Bone::removeJoint()
{
    if (!m_joint) {
        KVR_ERROR("Joint not set");
        return;
    }
    if (!m_joint->isInserted()) {
        KVR_ERROR("Joint not inserted");
        return;
    }
    if (!isInCharacterInEngine()) {
        KVR_ERROR("Joint not part of a character or character not inserted into engine");
        return;
    }
    m_character->getEngine()->remove(m_joint);
}

// Goes down the tree and inserts the joints that qualify. A bone that fails the test is passed
// over, but its children are still visited, because they may have a simulated bone above them.
void Bone::insertJoints()
{
    // A joint goes in only between two bodies: a bone whose body the application deleted, or one
    // carried by such a bone, leaves its joint out.
    const Bone* above = m_parent ? m_parent->getParentSimulatedBone() : nullptr;
    if (isSimulated() && m_rigidBody && m_joint && above && above->m_rigidBody && isInCharacterInEngine()
        && !m_joint->isInserted()) {
        // A joint of a moved bone learns its new place; one that knows its bones keeps its zero.
        if (m_joint->getChildBone() != this || m_joint->getParentBone() != m_parent)
            m_joint->setChildBone(this);
        // The joint is brought up to date and placed before it enters the engine, so that it does
        // not start from old settings or an old position.
        m_joint->updateProperties();
        m_joint->reposition();
        insertJoint();
    }
    for (Bone* child : m_children)
        child->insertJoints();
}

// Counterpart of insertJoints, run just before it when the character rebuilds its joints. It does
// not ask for simulated bones or bodies, because those may have changed since the insertion.
void Bone::removeJoints()
{
    // Whatever has changed since it went in, an inserted joint comes out.
    if (isJointInserted() && isInCharacterInEngine())
        removeJoint();
    for (Bone* child : m_children)
        child->removeJoints();
}

// Refreshes inserted joints in place, without taking them out of the engine. Joints that are not
// inserted are skipped, since insertJoints updates them on their way in.
void Bone::updateJointProperties()
{
    if (isJointInserted()) {
        m_joint->updateProperties();
        m_joint->reposition();
    }
    for (Bone* child : m_children)
        child->updateJointProperties();
}

// --- Hung elements ---------------------------------------------------------------------------

void Bone::insertRBElement(RBElement* element, bool blockInteractions)
{
    if (!element) {
        KVR_ERROR("Cannot insert NULL element");
        return;
    }
    // An element can have only one holder, so one that already sits in a body or another entity is
    // refused before anything is allocated.
    if (element->getBoundedEntity()) {
        KVR_ERROR("Element already member of a BoundedEntity");
        return;
    }
    RBElementInfo* record = KVR_NEW RBElementInfo;
    if (!record)
        return;
    record->element = element;
    element->setManaged(true);
    // The element's own geometry frame is read here as its place relative to this bone. It has to
    // be saved now, because repositionRBElements later overwrites the element's frame with one
    // relative to the carrying body.
    record->frame = element->getLocalGeometryFrame();
    AABB bounds;
    // Measured with the identity frame, so the radius does not depend on where the bone stands.
    element->computeBounds(bounds, Frame());
    record->boundingRadius = bounds.getExtent().getLength();
    m_elements.add(record);

    // Without a carrier that has a body, the element is only recorded, and insertRBElements can
    // hang it later.
    if (Bone* carrier = getParentSimulatedBone())
        if (carrier->m_rigidBody)
            carrier->m_rigidBody->insertElement(element);
    // The flag is kept apart from the block because createInteractionBlock makes nothing while the
    // character is outside an engine. insertRBElements reads the flag to create the block later.
    record->interactionsBlocked = blockInteractions;
    if (blockInteractions)
        createInteractionBlock(*record);
    invalidateMassAround();
}

// Unhooks the element from its body and drops its block, but does not delete it: unmarked as
// managed, it is the caller's again. Null or an element that is not hung on this bone is ignored.
void Bone::removeRBElement(RBElement* element)
{
    unsigned int index = 0;
    while (index < m_elements.getSize() && m_elements[index]->element != element)
        ++index;
    if (!element || index == m_elements.getSize())
        return;
    RBElementInfo* record = m_elements[index];
    if (BoundedEntity* holder = element->getBoundedEntity())
        holder->removeElement(element);
    destroyInteractionBlock(*record);
    element->setManaged(false);
    m_elements.removeIndex(index);
    delete record;
    invalidateMassAround();
}

RBElement* Bone::getRBElement(unsigned int index) const
{
    const RBElementInfo* record = m_elements[index];
    return record ? record->element : nullptr;
}

const Frame& Bone::getRBElementFrame(unsigned int index) const
{
    static const Frame s_identity;
    const RBElementInfo* record = m_elements[index];
    return record ? record->frame : s_identity;
}

void Bone::setRBElementFrame(unsigned int index, const Frame& frame)
{
    RBElementInfo* record = m_elements[index];
    if (!record)
        return;
    record->frame = frame;
    if (RigidBody* body = record->element->getRigidBody())
        record->element->setLocalGeometryFrame(
            body->getFrame().transformToLocal(getAbsoluteFrame().transformToParent(frame)));
}

void Bone::setRBElementInteractionsBlocked(unsigned int index, bool blocked)
{
    RBElementInfo* record = m_elements[index];
    if (!record)
        return;
    record->interactionsBlocked = blocked;
    if (blocked)
        createInteractionBlock(*record);
    else
        destroyInteractionBlock(*record);
}

bool Bone::areRBElementInteractionsBlocked(unsigned int index) const
{
    const RBElementInfo* record = m_elements[index];
    return record && record->interactionsBlocked;
}

float Bone::getRBElementBoundingRadius(unsigned int index) const
{
    const RBElementInfo* record = m_elements[index];
    return record ? record->boundingRadius : 0.0f;
}

// Does nothing if a block exists, so repeated calls cannot leave two for one element. The record
// gets its pointer before the engine gets the block.
void Bone::createInteractionBlock(RBElementInfo& record)
{
    if (record.interactionBlock || !isInCharacterInEngine())
        return;
    InteractionBlock* block = KVR_NEW InteractionBlock(record.element, m_character);
    if (!block)
        return;
    block->setManaged(true);
    record.interactionBlock = block;
    m_character->getEngine()->insert(block);
}

void Bone::destroyInteractionBlock(RBElementInfo& record)
{
    if (!record.interactionBlock)
        return;
    // A block exists only while the character is in an engine.
    if (Engine* engine = m_character ? m_character->getEngine() : nullptr)
        engine->remove(record.interactionBlock);
    // The block is deleted only after the engine has let go of it, and the pointer is cleared so
    // that a later call finds nothing to do.
    delete record.interactionBlock;
    record.interactionBlock = nullptr;
}

// Empties the bodies but keeps the records with their frames and flags, which is what lets
// insertRBElements hang everything again, possibly on other carriers.
void Bone::removeRBElements()
{
    for (RBElementInfo* record : m_elements) {
        destroyInteractionBlock(*record);
        if (BoundedEntity* holder = record->element->getBoundedEntity())
            holder->removeElement(record->element);
    }
    for (Bone* child : m_children)
        child->removeRBElements();
}

void Bone::insertRBElements()
{
    Bone* carrier = getParentSimulatedBone();
    if (carrier && carrier->m_rigidBody) {
        for (RBElementInfo* record : m_elements) {
            // An element that already has a holder is left there, so a repeated call does not
            // insert it twice.
            if (!record->element->getBoundedEntity())
                carrier->m_rigidBody->insertElement(record->element);
            if (record->interactionsBlocked)
                createInteractionBlock(*record);
        }
    }
    for (Bone* child : m_children)
        child->insertRBElements();
}

// A virtual bone can move relative to the body that carries its elements, so their frames in the
// body are worked out again from the stored frames on every synchronisation.
void Bone::repositionRBElements()
{
    for (RBElementInfo* record : m_elements)
        if (RigidBody* body = record->element->getRigidBody())
            record->element->setLocalGeometryFrame(
                body->getFrame().transformToLocal(getAbsoluteFrame().transformToParent(record->frame)));
    for (Bone* child : m_children)
        child->repositionRBElements();
}

// Searches this bone and the virtual bones below it. It stops at simulated children because their
// elements hang on bodies of their own.
Bone* Bone::findCarrier(const RBElement* element)
{
    for (const RBElementInfo* record : m_elements)
        if (record->element == element)
            return this;
    for (Bone* child : m_children)
        if (!child->isSimulated())
            if (Bone* carrier = child->findCarrier(element))
                return carrier;
    return nullptr;
}

// Gives the velocity that animation adds at a world point of a hung element. A null element, a
// body that is not a character's, or an element no bone has recorded contributes zero, so the
// other side of the contact alone decides the difference.
Vector Bone::surfaceVelocityOf(const RBElement* element, const Point& point)
{
    if (!element)
        return Vector();
    const RigidBody* body = element->getRigidBody();
    if (!body || !body->hasCapability(ClassId::kCharacterRigidBody))
        return Vector();
    Bone* owner = static_cast<const CharacterRigidBody*>(body)->getBone();
    Bone* carrier = owner ? owner->findCarrier(element) : nullptr;
    return carrier ? carrier->getVirtualVelocity(point) : Vector();
}

// Sets the surface velocity of the contacts on hung elements, bone by bone down the tree. Elements
// outside a body have no rows to treat and are skipped.
void Bone::postProcessContacts()
{
    Array<RBConstraint*>& rows = s_contactRows.get();
    for (RBElementInfo* record : m_elements) {
        if (!record->element->getRigidBody())
            continue;
        rows.clear();
        const Set<ElementInteraction*>& interactions = record->element->getVolatileInteractions();
        for (ElementInteraction* interaction : interactions)
            if (interaction->hasCapability(ClassId::kRBCollisionDetector))
                static_cast<RBCollisionDetector*>(interaction)->collectConstraints(&rows);
        for (RBConstraint* row : rows) {
            if (!row->hasCapability(ClassId::kRBContactConstraint))
                continue;
            // Side 1 minus side 2, as the solver reads it. Each side is worked out from its own
            // element, so that two characters whose hung elements touch write the same value.
            RBContactConstraint* contact = static_cast<RBContactConstraint*>(row);
            const Point point = contact->getPoint();
            contact->setRelativeSurfaceVelocity(
                surfaceVelocityOf(contact->getElement1(), point) - surfaceVelocityOf(contact->getElement2(), point));
        }
    }
    // The scratch array is shared by the whole recursion. It is emptied before the children use
    // it, and no row pointers stay behind after the last bone.
    rows.clear();
    for (Bone* child : m_children)
        child->postProcessContacts();
}

} // namespace kvr

// The stored forms of the character and its bones: the one place where they reach up to the
// serialization adapters. The bones' bodies store the rigid body's form (without the elements that
// the bones store themselves).
//
// Stored data is not trusted. Every reference is checked for its class as it is read, and the links
// that make a tree (a bone's parent, its character, a body's bone) are set at once, each from one
// side only: a second parent, a second character or a second bone fails the read. A damaged read is
// deleted item by item by the adapter, and each of these items then unlinks itself from the others
// instead of deleting them.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterjoint.h"
#include "character/kvr_characterrigidbody.h"
#include "character/kvr_charutil.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_itemcontainer.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializeclassids.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializemodule.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

/// The first file version that stores the character's material and the bones'
/// animated linear velocity.
constexpr unsigned short kVersionWithMaterial = 0x1501;
/// The least that a stored reference takes: its identifier.
constexpr unsigned int kReferenceBytes = 4;
/// The least that an element record of a bone takes: a frame of twelve reals,
/// the element's class id, the flag and the radius.
constexpr unsigned int kElementRecordBytes = 12 * 4 + 4 + 1 + 4;
/// The room a copy starts with; the buffer grows as the character needs.
constexpr unsigned int kCloneBufferBytes = 1024;
/// The name under which a copy is written; nothing else reads it.
const char* const kCloneName = "__character_clone_tmp__";

} // namespace

// --- Bone ------------------------------------------------------------------------------------

void Bone::serialize(SerializeOutputAdapter* out)
{
    out->writeUInt8(static_cast<unsigned char>(m_type));
    out->writeString(m_name);
    out->writeFrame(m_frame);
    out->writeUInt32(m_children.getSize());
    for (Bone* child : m_children)
        out->writeReference(child);
    out->writeReference(m_rigidBody);
    out->writeReal(m_mass);
    out->writeReferenceInline(m_joint);
    out->writeVector(m_centerOfMass);
    out->writeFrame(m_animationTarget);
    out->writeReal(m_animationStrength);
    out->writeReal(m_maximumAngularVelocity);
    out->writeVector(m_animatedAngularVelocity);
    out->writeVector(m_animatedLinearVelocity);
    out->writeUInt32(m_elements.getSize());
    for (const RBElementInfo* record : m_elements) {
        out->writeFrame(record->frame);
        out->writeReferenceInline(record->element);
        out->writeBool(record->interactionsBlocked);
        out->writeReal(record->boundingRadius);
    }
}

void Bone::serialize(SerializeInputAdapter* in)
{
    const unsigned char type = in->readUInt8();
    if (type != kSimulated && type != kVirtual)
        in->fail("a bone of an unknown type");
    m_type = type == kSimulated ? kSimulated : kVirtual;
    m_name = in->readString();
    m_frame = in->readFrame();

    const unsigned int childCount = in->readCount(kReferenceBytes);
    for (unsigned int i = 0; i < childCount && !in->hasFailed(); ++i) {
        Bone* child = in->readReferenceTo<Bone>();
        if (!child || child == this || child->m_parent) {
            in->fail("a bone's child is missing, is the bone itself or has another "
                     "parent");
            break;
        }
        if (m_children.indexOf(child) < 0)
            m_children.add(child);
        child->m_parent = this;
    }

    CharacterRigidBody* body = in->readReferenceTo<CharacterRigidBody>();
    if (body) {
        if (body->getBone() || m_rigidBody) {
            in->fail("a bone's rigid body belongs to another bone");
        } else {
            body->setBone(this);
            body->setManaged(true);
            m_rigidBody = body;
        }
    }
    if (!in->hasFailed() && (m_rigidBody != nullptr) != isSimulated())
        in->fail("a simulated bone without its rigid body, or a virtual one with a "
                 "body");

    // As `setMass`: a mass that is not a finite number is reported, and the bone keeps its own.
    const float mass = in->readReal();
    if (CharUtil::acceptsBoneMass(mass))
        m_mass = mass;
    Item* joint = in->readReferenceInline();
    if (joint && !joint->hasCapability(ClassId::kCharacterJoint)) {
        delete joint;
        joint = nullptr;
        in->fail("a bone's joint is not a character joint");
    }
    delete m_joint;
    m_joint = static_cast<CharacterJoint*>(joint);
    if (m_joint)
        m_joint->setManaged(true);

    m_centerOfMass = in->readVector();
    m_animationTarget = in->readFrame();
    m_animationStrength = in->readReal();
    m_maximumAngularVelocity = in->readReal();
    m_animatedAngularVelocity = in->readVector();
    m_animatedLinearVelocity = in->getFileVersion() >= kVersionWithMaterial ? in->readVector() : Vector();
    readRBElements(in);

    KVR_REMOTE_REPUBLISH(this, "Name", m_name);
    KVR_REMOTE_REPUBLISH(this, "Animation target", m_animationTarget);
    KVR_REMOTE_REPUBLISH(this, "Simulated", isSimulated());
    KVR_REMOTE_REPUBLISH(this, "Animation strength", m_animationStrength);
    KVR_REMOTE_REPUBLISH(this, "Maximum angular velocity", m_maximumAngularVelocity);
    KVR_REMOTE_REPUBLISH(this, "Mass", m_mass);
}

void Bone::readRBElements(SerializeInputAdapter* in)
{
    const unsigned int count = in->readCount(kElementRecordBytes);
    for (unsigned int i = 0; i < count && !in->hasFailed(); ++i) {
        const Frame frame = in->readFrame();
        Item* item = in->readReferenceInline();
        const bool blocked = in->readBool();
        const float radius = in->readReal();
        if (!item || !item->hasCapability(ClassId::kRBElement)) {
            delete item;
            in->fail("an element hung on a bone is not a rigid-body element");
            return;
        }
        RBElementInfo* record = KVR_NEW RBElementInfo;
        if (!record) {
            delete item;
            in->fail("no memory for an element of a bone");
            return;
        }
        // The block is made again when the element goes into its body.
        record->frame = frame;
        record->element = static_cast<RBElement*>(item);
        record->element->setManaged(true);
        record->interactionsBlocked = blocked;
        record->boundingRadius = radius;
        m_elements.add(record);
    }
}

// --- Character -------------------------------------------------------------------------------

Item* Character::clone()
{
    if (!getEngine())
        KVR_ERROR("Character must be inserted into engine to be cloned. Use clone(Engine*) to clone a character that "
                  "is not inserted.");
    return clone(getEngine());
}

Character* Character::clone(Engine* engine)
{
    if (!engine) {
        KVR_ERROR("Engine pointer is NULL");
        return nullptr;
    }
    // Written whole, the bones, bodies, joints and elements come back as objects of the copy.
    GrowableMemoryBuffer buffer(kCloneBufferBytes);
    unsigned int identifier = 0;
    {
        MemoryOutputStream stream(&buffer);
        BinarySerializeOutputAdapter out(&stream);
        identifier = out.writeItem(this, true, String(kCloneName));
        out.close();
        stream.close();
    }
    buffer.seek(0);
    SerializeModule* module = static_cast<SerializeModule*>(engine->findModule(ClassId::kSerializeModule));
    if (!module) {
        KVR_ERROR("Could not find a serialize module in engine");
        return nullptr;
    }
    ItemContainer container;
    MemoryInputStream stream(&buffer);
    BinarySerializeInputAdapter in(&stream, module);
    Item* copy = in.readItem(identifier, &container);
    in.close();
    stream.close();
    // What the copy's parts refer to without owning it (the shapes and materials of hung elements)
    // was copied too; the engine keeps those copies, as it keeps the items that the original's
    // parts refer to. The character and everything it owns (marked managed) stay with the caller.
    const Array<Item*>& read = container.getItems();
    for (unsigned int i = read.getSize(); i-- > 0;) {
        Item* item = read[i];
        container.remove(item);
        if (item != copy && !item->isManaged())
            engine->insert(item);
    }
    return copy && copy->hasCapability(ClassId::kCharacter) ? static_cast<Character*>(copy) : nullptr;
}

void Character::serialize(SerializeOutputAdapter* out)
{
    // The hung elements stay in their bodies; the bodies leave them out of their stored form
    // (`CharacterRigidBody::isStoredElement`), since the bones store them.
    if (m_rootBone)
        m_rootBone->updateJointProperties();

    // The material is stored here, in place, and not again as the element's reference.
    Element* first = getElements().getFirst();
    CharacterElement* element
        = first && first->hasCapability(ClassId::kCharacterElement) ? static_cast<CharacterElement*>(first) : nullptr;
    RBMaterial* material = element ? element->getMaterial() : nullptr;
    if (element)
        element->setMaterial(nullptr);
    out->writeReferenceInline(material);
    BoundedEntity::serialize(out);
    if (element)
        element->setMaterial(material);

    out->writeUInt32(m_bones.getSize());
    for (Bone* bone : m_bones)
        out->writeReference(bone);
    out->writeReference(m_rootBone);
    out->writeBool(m_jointErrorCompensation);
}

bool Character::holdsElement(const Element* element) const
{
    return element->hasCapability(ClassId::kCharacterElement);
}

void Character::serialize(SerializeInputAdapter* in)
{
    RBMaterial* material = nullptr;
    if (in->getFileVersion() >= kVersionWithMaterial) {
        Item* item = in->readReferenceInline();
        if (item && !item->hasCapability(ClassId::kRBMaterial)) {
            delete item;
            item = nullptr;
            in->fail("a character's material is not a material");
        }
        material = static_cast<RBMaterial*>(item);
        if (material) {
            // Owned by the character, as the one made by its constructor.
            material->setManaged(true);
            delete m_material;
            m_material = material;
        }
    }
    BoundedEntity::serialize(in);
    if (in->getFileVersion() < kVersionWithMaterial) {
        in->readSerializedItemIdentifier();
        in->readString();
    }

    const unsigned int count = in->readCount(kReferenceBytes);
    for (unsigned int i = 0; i < count && !in->hasFailed(); ++i) {
        Bone* bone = in->readReferenceTo<Bone>();
        if (!bone || (bone->m_character && bone->m_character != this)) {
            in->fail("a character's bone is missing or belongs to another character");
            break;
        }
        bone->m_character = this;
        insertBone(bone);
    }
    Bone* root = in->readReferenceTo<Bone>();
    m_jointErrorCompensation = in->readBool();
    if (in->hasFailed())
        return;
    if (!checkTree(in, root))
        return;

    m_rootBone = root;
    if (!root)
        return;
    root->backpatchBone(this, nullptr);
    root->setCharacter(this);
    if (CharacterRigidBody* body = root->getRigidBody())
        body->setConstraintEventHandler(body);
    Element* first = getElements().getFirst();
    m_element
        = first && first->hasCapability(ClassId::kCharacterElement) ? static_cast<CharacterElement*>(first) : nullptr;
    if (m_element && material)
        m_element->setMaterial(material);
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, root, RemoteDebug::kObjectMask));
}

bool Character::checkTree(SerializeInputAdapter* in, Bone* root)
{
    if (!root) {
        if (!m_bones.isEmpty())
            in->fail("a character with bones but no root");
        return !in->hasFailed();
    }
    if (root->m_character != this || root->m_parent) {
        in->fail("a character's root is not one of its bones or has a parent");
        return false;
    }
    // Every bone must hang below the root, each once; a walk from the root reaches each bone of a
    // sound tree exactly once, and no bone of another.
    for (Bone* bone : m_bones)
        if (!in->completeItem(bone))
            return false;
    Array<Bone*> pending;
    pending.add(root);
    unsigned int reached = 0;
    while (!pending.isEmpty()) {
        Bone* bone = pending.removeIndex(pending.getSize() - 1);
        if (bone->m_character != this || ++reached > m_bones.getSize()) {
            in->fail("a character's bones do not form one tree below its root");
            return false;
        }
        for (Bone* child : bone->m_children)
            pending.add(child);
    }
    if (reached != m_bones.getSize()) {
        in->fail("a character's bones do not form one tree below its root");
        return false;
    }
    return true;
}

} // namespace kvr

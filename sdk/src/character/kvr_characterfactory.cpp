/*
 * Collects descriptions of bones, joints, capsules and hung elements by name and builds a
 * character from them in one go. Joints and hung elements may be given before their bone: they
 * wait in the pending maps until insertBone picks them up. computeCharacter then links the records
 * into a tree, creates bones and joints from the root down, and adds the capsules last, since
 * these look up finished bones by name. Hung elements belong to the factory until a bone takes
 * them, and reset frees whatever is left.
 */
#include "character/kvr_characterfactory.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterjointhinge.h"
#include "kvr_debug.h"
#include "kvr_mathutil.h"
#include "rigidbody/kvr_rbelement.h"

#include <cmath>

namespace kvr {

namespace {

constexpr float kTwoPi = 2.0f * kPi;
/// A hinge range this close to a full turn or wider leaves the bend free (the joint's cone of
/// half the range then reaches pi).
constexpr float kFullRangeSlack = 2.0f * 1.1920929e-07f;

/// `angle` brought into [-pi, pi] by whole turns, in one division, so that no value read from a
/// scene can keep it turning; a value that is not finite stays as it is.
float wrapAngle(float angle)
{
    if (std::fabs(angle) <= kPi || !std::isfinite(angle))
        return angle;
    // The remainder lies within half a divisor of zero, on either side. An angle of 4.14 becomes
    // 4.14 - 6.28 = -2.14.
    return static_cast<float>(std::remainder(static_cast<double>(angle), static_cast<double>(kTwoPi)));
}

// Moves the entries to keep forward and then cuts the tail. Erasing a from a, b, a, c first gives
// b, c, a, c with two kept, and then b, c. Removing only from the end means that no kept entry can
// change place.
void eraseKeepingOrder(Array<CharacterFactory::FactoryBone*>& records, CharacterFactory::FactoryBone* record)
{
    unsigned int kept = 0;
    for (unsigned int i = 0; i < records.getSize(); ++i)
        if (records[i] != record)
            records[kept++] = records[i];
    while (records.getSize() > kept)
        records.removeIndex(records.getSize() - 1);
}

// Only for lists whose elements have not gone to a bone. buildBones empties a record's list after
// handing its elements over, so they are not deleted here a second time.
void deleteInfos(Array<CharacterFactory::RBElementInfo*>& infos)
{
    for (CharacterFactory::RBElementInfo* info : infos) {
        // An element that no bone took still belongs to the factory.
        delete info->element;
        delete info;
    }
    infos.clear();
}

} // namespace

CharacterFactory::CharacterFactory(CoordinateType type)
    : m_coordinateType(type)
{
}

CharacterFactory::~CharacterFactory() { reset(); }

// Frees the records and everything still pending, and leaves the factory ready for a new
// description. Bones already built are not touched, nor are the materials given to insertElement.
void CharacterFactory::reset()
{
    for (FactoryBone* record : m_bones) {
        deleteInfos(record->rbElements);
        delete record;
    }
    m_bones.clear();
    for (FactoryGeometry* record : m_geometries)
        delete record;
    m_geometries.clear();
    for (FactoryElement* record : m_elements)
        delete record;
    m_elements.clear();
    for (unsigned int i = 0; i < m_pendingElements.getSize(); ++i) {
        Array<RBElementInfo*>* infos = *m_pendingElements.getValue(i);
        deleteInfos(*infos);
        delete infos;
    }
    m_pendingElements.clear();
    for (unsigned int i = 0; i < m_pendingJoints.getSize(); ++i)
        delete *m_pendingJoints.getValue(i);
    m_pendingJoints.clear();
}

// The first record wins if names repeat, so later joints and elements for that name go to it.
CharacterFactory::FactoryBone* CharacterFactory::getBone(const String& name) const
{
    for (FactoryBone* record : m_bones)
        if (record->name == name)
            return record;
    return nullptr;
}

// --- Records -----------------------------------------------------------------------------------

void CharacterFactory::insertBone(const char* name, const char* parentName, Frame frame, float mass, bool simulated)
{
    FactoryBone* record = KVR_NEW FactoryBone;
    if (!record)
        return;
    record->name = name ? name : "";
    record->parentName = parentName ? parentName : "";
    record->frame = frame;
    record->mass = mass;
    record->simulated = simulated;
    m_bones.add(record);

    // Picks up a joint that was given before its bone. The pointer is read out before the entry is
    // removed, because the found address lies inside the map. The entry is used up, so a second
    // bone of the same name does not get it.
    if (FactoryJoint** pending = m_pendingJoints.find(record->name)) {
        FactoryJoint* joint = *pending;
        m_pendingJoints.remove(record->name);
        record->joint = *joint;
        delete joint;
    }
    // The infos move to the record and only the list that held them is deleted; the elements
    // change hands without being copied.
    if (Array<RBElementInfo*>** pending = m_pendingElements.find(record->name)) {
        Array<RBElementInfo*>* infos = *pending;
        m_pendingElements.remove(record->name);
        for (RBElementInfo* info : *infos)
            record->rbElements.add(info);
        delete infos;
    }
}

// Returns the place where a joint description is to be written, or null if it is to be ignored.
// Once the bone exists, a later call overwrites the earlier joint.
CharacterFactory::FactoryJoint* CharacterFactory::jointRecordFor(const char* bone)
{
    const String name(bone ? bone : "");
    if (FactoryBone* record = getBone(name))
        return &record->joint;
    // The first joint given for a bone that has not come yet is the one it gets.
    if (m_pendingJoints.find(name))
        return nullptr;
    FactoryJoint* joint = KVR_NEW FactoryJoint;
    if (joint && !m_pendingJoints.insert(name, joint)) {
        delete joint;
        joint = nullptr;
    }
    return joint;
}

void CharacterFactory::setBallJoint(const char* bone, const Direction& axis, const Direction& boneVector,
    float coneAngle, float minTwist, float maxTwist, float damping)
{
    FactoryJoint* joint = jointRecordFor(bone);
    if (!joint)
        return;
    joint->type = FactoryJoint::kBall;
    joint->direction1 = axis;
    joint->direction2 = boneVector;
    // The meaning of a slot depends on the joint type, and buildBones reads them by the same
    // numbers. A ball has its cone in 0 and 1, damping in 2 and the twist range in 3 and 4. A
    // hinge keeps its range in 0 and 1, and shares slot 2 for damping.
    const float values[FactoryJoint::kValueCount] = {coneAngle, coneAngle, damping, minTwist, maxTwist};
    for (unsigned int i = 0; i < FactoryJoint::kValueCount; ++i)
        joint->values[i] = values[i];
}

void CharacterFactory::setBallJoint(
    const char* bone, const Direction& axis, const Direction& boneVector, float coneAngle, float twist, float damping)
{
    setBallJoint(bone, axis, boneVector, coneAngle, -twist, twist, damping);
}

// A ball joint with damping only: the cone of pi and the twist from -pi to pi leave every
// orientation within range.
void CharacterFactory::setBallJoint(const char* bone, float damping)
{
    const Direction x(1.0f, 0.0f, 0.0f, true);
    setBallJoint(bone, x, x, kPi, -kPi, kPi, damping);
}

void CharacterFactory::setHingeJoint(
    const char* bone, const Direction& axis, const Direction& boneVector, float minAngle, float maxAngle, float damping)
{
    // Zero directions are only reported; the joint is stored all the same.
    if (boneVector.isZero())
        KVR_ERROR("Bonevector may not be zero.");
    if (axis.isZero())
        KVR_ERROR("Hinge axis may not be zero.");
    storeHinge(bone, axis, boneVector, minAngle, maxAngle, damping);
}

void CharacterFactory::setHingeJoint(
    const char* bone, const Direction& axis, float minAngle, float maxAngle, float damping)
{
    if (axis.isZero())
        KVR_ERROR("Hinge axis may not be zero.");
    // The zero bone vector marks limits that are used as given: buildBones shifts them only when
    // there is a vector to measure from.
    storeHinge(bone, axis, Direction(), minAngle, maxAngle, damping);
}

void CharacterFactory::storeHinge(
    const char* bone, const Direction& axis, const Direction& boneVector, float minAngle, float maxAngle, float damping)
{
    FactoryJoint* joint = jointRecordFor(bone);
    if (!joint)
        return;
    joint->type = FactoryJoint::kHinge;
    joint->direction1 = axis;
    joint->direction2 = boneVector;
    const float values[FactoryJoint::kValueCount] = {minAngle, maxAngle, damping, 0.0f, 0.0f};
    for (unsigned int i = 0; i < FactoryJoint::kValueCount; ++i)
        joint->values[i] = values[i];
}

// The range from -pi to pi is a full turn, so the hinge can swing freely about its axis.
void CharacterFactory::setHingeJoint(const char* bone, const Direction& axis, float damping)
{
    setHingeJoint(bone, axis, -kPi, kPi, damping);
}

void CharacterFactory::insertRBElement(const char* bone, RBElement* element, bool blockInteractions)
{
    if (!element)
        return;
    RBElementInfo* info = KVR_NEW RBElementInfo;
    if (!info) {
        // From this call on the factory answers for the element, so it is deleted when it cannot
        // be recorded.
        delete element;
        return;
    }
    info->element = element;
    info->blockInteractions = blockInteractions;
    const String name(bone ? bone : "");
    if (FactoryBone* record = getBone(name)) {
        record->rbElements.add(info);
        return;
    }
    Array<RBElementInfo*>** pending = m_pendingElements.find(name);
    if (!pending) {
        Array<RBElementInfo*>* infos = KVR_NEW Array<RBElementInfo*>;
        // Either the allocation or the map can fail. Deleting a null list is harmless, so one
        // branch serves both cases.
        if (!infos || !m_pendingElements.insert(name, infos)) {
            delete infos;
            delete element;
            delete info;
            return;
        }
        // Looked up again, because the address wanted is that of the map's own entry and not of
        // the local pointer.
        pending = m_pendingElements.find(name);
    }
    (*pending)->add(info);
}

// Stores names only, so the bones need not exist yet. An empty element name sends the capsule to
// the character's default element.
void CharacterFactory::insertGeometry(
    const char* bone1, const char* bone2, float radius, unsigned int collisionGroupMask, const char* element)
{
    FactoryGeometry* record = KVR_NEW FactoryGeometry;
    if (!record)
        return;
    record->bone1 = bone1 ? bone1 : "";
    record->bone2 = bone2 ? bone2 : "";
    record->radius = radius;
    record->collisionGroupMask = collisionGroupMask;
    record->element = element ? element : "";
    m_geometries.add(record);
}

void CharacterFactory::insertElement(const char* name, unsigned int interactionLayer, RBMaterial* material)
{
    FactoryElement* record = KVR_NEW FactoryElement;
    if (!record)
        return;
    record->name = name ? name : "";
    record->interactionLayer = interactionLayer;
    // The material is borrowed: the factory does not delete it, so it has to live at least until
    // the character is built.
    record->material = material;
    m_elements.add(record);
}

// --- Building ----------------------------------------------------------------------------------

void CharacterFactory::linkBones()
{
    // Links from an earlier run are cleared, so the tree follows the present records alone.
    for (FactoryBone* record : m_bones) {
        record->parent = nullptr;
        record->children.clear();
    }
    // A record that matches several parents keeps only the last one, so that every record sits
    // in exactly one list of children and the tree below the root cannot loop, whatever names
    // repeat.
    auto adopt = [](FactoryBone* parent, FactoryBone* child) {
        // Without this test a repeated adoption would list the child twice, and buildBones would
        // build it twice.
        if (child->parent == parent)
            return;
        if (child->parent)
            eraseKeepingOrder(child->parent->children, child);
        child->parent = parent;
        parent->children.add(child);
    };
    const unsigned int count = m_bones.getSize();
    for (unsigned int i = 0; i < count; ++i) {
        // Looks at each pair once and never at a record with itself, so a bone that names itself
        // as parent gets no link from that. If two records name each other, only the first test
        // counts, and the later record becomes the parent.
        for (unsigned int j = i + 1; j < count; ++j) {
            FactoryBone* a = m_bones[i];
            FactoryBone* b = m_bones[j];
            if (a->parentName.compareToIgnoreCase(b->name) == 0)
                adopt(b, a);
            else if (b->parentName.compareToIgnoreCase(a->name) == 0)
                adopt(a, b);
        }
    }
}

// Converts hinge limits measured from the given bone vector into limits measured from the bone's
// actual offset, and writes them back into the joint record. Axis, bone vector and frame have to
// be in the same space, which is the parent's when buildBones calls this.
void CharacterFactory::shiftHingeLimits(
    FactoryJoint& joint, const Frame& frame, const Vector& axis, const Vector& boneVector)
{
    float lo = joint.values[0];
    float hi = joint.values[1];
    // A full turn has no ends to move.
    if (hi - lo >= kTwoPi - kFullRangeSlack)
        return;
    const Direction offset(frame.getOrigin(), false);
    // A bone sitting on its parent's origin has no direction. The zero vector makes sine and
    // cosine zero, so the angle is zero and the shift vanishes.
    const Vector u = offset.isZero() ? Vector() : Vector(offset);
    // The turn about the axis that takes the bone's offset onto the bone vector.
    const float s = kvr::clamp(u.cross(boneVector).dot(axis), -1.0f, 1.0f);
    const float c = u.dot(boneVector);
    float angle = kvr::asin(s);
    // The arcsine alone covers only -pi/2 to pi/2, and the sign of the cosine picks the other
    // half. A sine of 0.5 with a negative cosine gives pi - pi/6 = 5pi/6.
    if (c < 0.0f)
        angle = kPi - angle;
    lo -= angle;
    hi -= angle;
    // The range keeps its width: its middle is brought into [-pi, pi], so that a range that
    // comes to straddle the half turn stays the same range.
    const float middle = wrapAngle(0.5f * (lo + hi));
    const float half = 0.5f * (hi - lo);
    // Limits of -2 and 0 with an angle of pi become -5.14 and -3.14. Their middle, -4.14, is
    // wrapped to 2.14, and with a half width of 1 the result is 1.14 to 3.14. Wrapping each end
    // separately could put the lower one above the upper.
    joint.values[0] = middle - half;
    joint.values[1] = middle + half;
}

// Builds one bone with its joint and elements, then its children. Parents come first because a
// child's constructor needs the finished parent bone.
void CharacterFactory::boneIterator::buildBones(CharacterFactory* factory, FactoryBone* record)
{
    Frame frame = record->frame;
    FactoryJoint& joint = record->joint;
    Direction axis = joint.direction1;
    Direction boneVector = joint.direction2;
    if (factory->m_coordinateType == kAbsolute && record->parent) {
        // The parent's record keeps its world frame; only the bone gets the relative one.
        const Frame& parentFrame = record->parent->frame;
        frame = parentFrame.transformToLocal(frame);
        // The joint's directions go into the parent's space together with the frame, so that all
        // three can be compared in shiftHingeLimits.
        axis = parentFrame.transformToLocal(axis);
        boneVector = parentFrame.transformToLocal(boneVector);
    }

    Bone* parentBone = record->parent ? record->parent->bone : nullptr;
    Bone* bone = KVR_NEW Bone(record->name.getArray(), frame, record->mass, parentBone);
    record->bone = bone;
    // If the bone cannot be made, its whole branch is left out, and its elements stay in the
    // record for reset to free.
    if (!bone)
        return;
    bone->setType(record->simulated ? Bone::kSimulated : Bone::kVirtual);

    // The root has nothing above it to be joined to, so a joint described for it is not created.
    if (record->parent) {
        CharacterJoint* made = nullptr;
        switch (joint.type) {
        case FactoryJoint::kBall:
            made = KVR_NEW CharacterJointBall(
                axis, boneVector, joint.values[1], joint.values[3], joint.values[4], joint.values[2]);
            break;
        case FactoryJoint::kHinge:
            if (!boneVector.isZero())
                shiftHingeLimits(joint, frame, axis, boneVector);
            made = KVR_NEW CharacterJointHinge(axis, joint.values[0], joint.values[1], joint.values[2]);
            break;
        default:
            // A bone with no joint described still gets a ball joint to its parent, with zero
            // damping.
            made = KVR_NEW CharacterJointBall(0.0f);
            break;
        }
        if (made)
            bone->setJoint(made);
    }

    for (RBElementInfo* info : record->rbElements) {
        bone->insertRBElement(info->element, info->blockInteractions);
        // Only the info is deleted; the element itself has passed to the bone.
        delete info;
    }
    record->rbElements.clear();

    for (FactoryBone* child : record->children)
        buildBones(factory, child);
}

// Returns a new character, or null when there are no records, no record without a parent, or no
// memory for the root bone or the character.
Character* CharacterFactory::computeCharacter()
{
    if (m_bones.isEmpty())
        return nullptr;
    linkBones();
    FactoryBone* root = nullptr;
    for (FactoryBone* record : m_bones) {
        // Bone pointers from an earlier build are dropped. The first record without a parent
        // becomes the root, and records outside its tree are not built.
        record->bone = nullptr;
        if (!root && !record->parent)
            root = record;
    }
    if (!root)
        return nullptr;
    boneIterator::buildBones(this, root);
    if (!root->bone)
        return nullptr;
    Character* character = KVR_NEW Character(root->bone);
    if (!character) {
        // No character has taken the root bone, so it is freed here.
        delete root->bone;
        return nullptr;
    }

    for (const FactoryElement* record : m_elements) {
        CharacterElement* element = KVR_NEW CharacterElement(character->getMaterial());
        if (!element)
            continue;
        element->setInteractionLayer(record->interactionLayer);
        // The element starts with the character's default material and changes only if its record
        // names one.
        if (record->material)
            element->setMaterial(record->material);
        for (const FactoryGeometry* geometry : m_geometries) {
            if (geometry->element != record->name)
                continue;
            Bone* bone1 = character->getBone(geometry->bone1.getArray());
            Bone* bone2 = character->getBone(geometry->bone2.getArray());
            // A capsule whose bones cannot both be found is skipped, and the rest of the element
            // is still built.
            if (bone1 && bone2)
                element->insertGeometry(bone1, bone2, geometry->radius, geometry->collisionGroupMask);
        }
        character->insertElement(element);
    }
    // Capsules without an element name go through the character's own insertGeometry, which sorts
    // each pair into ancestor and descendant and reports pairs it cannot use.
    for (const FactoryGeometry* geometry : m_geometries)
        if (geometry->element.isEmpty())
            character->insertGeometry(
                geometry->bone1.getArray(), geometry->bone2.getArray(), geometry->radius, geometry->collisionGroupMask);
    return character;
}

} // namespace kvr

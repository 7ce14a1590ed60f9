/*
 * Builds a character from nested tags. The character's reader owns a CharacterFactory and lends
 * its address to the readers of bones, joints, geometries and elements, so it has to outlive them.
 * Those readers gather attributes in their fields and hand them to the factory in onEnd, tying the
 * parts together by name. When the character's own tag ends, the factory computes the character,
 * which is then inserted, and the user data collected from the bones is sent out as events.
 */
#include "character/kvr_charactertagreaders.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "kvr_debug.h"
#include "kvr_eventhandler.h"
#include "kvr_itemcontainer.h"
#include "kvr_userdataevent.h"
#include "reader/kvr_frametagreader.h"
#include "reader/kvr_readermodule.h"
#include "reader/kvr_userdatatagreader.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbmaterial.h"

#include <cstdio>

namespace kvr {

namespace {

/// Vectors are given as lists of at least three numbers; the first three count.
constexpr int kVectorValues = 3;

// Reads three values without a check, so callers compare the count with kVectorValues first.
Direction directionOf(const float* values) { return Direction(values[0], values[1], values[2], false); }

} // namespace

// --- character ---------------------------------------------------------------------------------

CharacterTagReader::CharacterTagReader() = default;

// Copies only the base part. The user data entries must not be shared, because both destructors
// would delete them.
CharacterTagReader::CharacterTagReader(const CharacterTagReader& other)
    : ItemTagReader(other)
{
}

CharacterTagReader::~CharacterTagReader()
{
    // The array holds plain pointers made in registerBoneUserData, and this reader is their owner.
    for (BoneUserData* entry : m_boneUserData)
        delete entry;
}

// Gives a fresh reader, not a copy: attributes already read on this one are not carried over.
TagReader* CharacterTagReader::clone() const { return KVR_NEW CharacterTagReader; }

Item* CharacterTagReader::getItem() { return m_character; }

void CharacterTagReader::onAttribute(String name, bool value)
{
    // Kept in a field because the character does not exist until onEnd, where the value is
    // applied.
    if (name == "active")
        m_active = value;
    ItemTagReader::onAttribute(name, value);
}

void CharacterTagReader::onAttribute(String name, String value)
{
    // Any other value leaves the factory's coordinate type as it was, without a report.
    if (name == "coordinate") {
        if (value == "relative")
            m_factory.setCoordinateType(CharacterFactory::kRelative);
        else if (value == "absolute")
            m_factory.setCoordinateType(CharacterFactory::kAbsolute);
    }
    ItemTagReader::onAttribute(name, value);
}

TagReader* CharacterTagReader::getTagReader(String path)
{
    // A bone directly under the character has no parent, so its parent name is empty; bones nested
    // deeper get theirs from BoneTagReader::getTagReader. The character reader goes along so that
    // bones at any depth can register user data.
    if (path.endsWith("/bone"))
        return KVR_NEW BoneTagReader(&m_factory, String(), this);
    if (path.endsWith("/geometry"))
        return KVR_NEW CharacterGeometryTagReader(&m_factory, String());
    // The name is used up when the tag opens, so that the element's geometries can refer to it
    // before the element itself is inserted.
    if (path.endsWith("/characterelement"))
        return KVR_NEW CharacterElementTagReader(&m_factory, nextElementName());
    return ItemTagReader::getTagReader(path);
}

// Stores the text under the bone's name, since no Bone object exists while the tags are being
// read. The name is looked up in onEnd, once the character has been computed.
void CharacterTagReader::registerBoneUserData(const String& boneName, const String& userData)
{
    BoneUserData* entry = KVR_NEW BoneUserData;
    if (!entry)
        return;
    entry->boneName = boneName;
    entry->userData = userData;
    entry->userData.trim();
    m_boneUserData.add(entry);
}

String CharacterTagReader::nextElementName()
{
    // Numbered per character, so that two elements never share a name, whatever became of
    // the readers of earlier ones.
    char name[24];
    // With a 32-bit count the longest name is "elm4294967295", 13 characters and the terminator,
    // so the buffer is never cut short.
    std::snprintf(name, sizeof(name), "elm%u", m_elementCount++);
    return String(name);
}

void CharacterTagReader::onEnd()
{
    // Has to come after the nested readers have filled the factory. A null result skips
    // activation, insertion and events, but the base class still gets its onEnd.
    m_character = m_factory.computeCharacter();
    if (m_character) {
        m_character->setActive(m_active);
        // Held first, so that without an output container the character dies with the reader.
        holdItem(m_character);
        insertItem(m_character);
        ReaderModule* reader = getReaderModule();
        EventHandler* handler = reader ? reader->getUserDataEventHandler() : nullptr;
        if (handler) {
            // Events go out in the order of registration, after the character has been inserted.
            // An entry whose name matches no bone is skipped.
            for (const BoneUserData* entry : m_boneUserData) {
                Bone* bone = m_character->getBone(entry->boneName.getArray());
                if (!bone)
                    continue;
                // The event lives on the stack for this one turn of the loop, so a handler must
                // not keep its address.
                UserDataEvent event(bone, entry->userData.getArray());
                handler->handleEvent(&event);
            }
        }
    }
    ItemTagReader::onEnd();
}

// --- bone --------------------------------------------------------------------------------------

BoneTagReader::BoneTagReader(CharacterFactory* factory, const String& parentName, CharacterTagReader* character)
    : m_factory(factory)
    , m_character(character)
    , m_parentName(parentName)
{
}

BoneTagReader::~BoneTagReader() = default;

TagReader* BoneTagReader::clone() const { return KVR_NEW BoneTagReader; }

void BoneTagReader::onAttribute(String name, float value)
{
    if (name == "mass")
        m_mass = value;
}

void BoneTagReader::onAttribute(String name, bool value)
{
    if (name == "simulated")
        m_simulated = value;
}

void BoneTagReader::onAttribute(String name, int count, float* values)
{
    // Sets only the origin of the frame. A frame child replaces the whole of m_frame in
    // onChildEnd, including an origin set here.
    if (name == "origin" && count >= kVectorValues)
        m_frame.setOrigin(values[0], values[1], values[2]);
}

void BoneTagReader::onAttribute(String name, String value)
{
    if (name == "name")
        m_name = value;
}

TagReader* BoneTagReader::getTagReader(String path)
{
    // Child readers are given the name as it stands when their tag opens, so this bone's name
    // attribute must have been read by then.
    if (path.endsWith("/bone"))
        return KVR_NEW BoneTagReader(m_factory, m_name, m_character);
    if (path.endsWith("/balljoint"))
        return KVR_NEW BallJointTagReader(m_factory, m_name);
    if (path.endsWith("/hingejoint"))
        return KVR_NEW HingeJointTagReader(m_factory, m_name);
    // This reader and the user data reader get no factory; onChildEnd collects their results
    // instead.
    if (path.endsWith("/characterrbelement"))
        return KVR_NEW CharacterRBElementTagReader;
    if (path.endsWith("/userdata"))
        return KVR_NEW UserDataTagReader;
    return TagReader::getTagReader(path);
}

void BoneTagReader::onChildEnd(String name, TagReader* child)
{
    if (name.endsWith("frame")) {
        if (auto* frame = dynamic_cast<FrameTagReader*>(child))
            m_frame = frame->getFrame();
    } else if (name.endsWith("characterrbelement")) {
        auto* reader = dynamic_cast<CharacterRBElementTagReader*>(child);
        // An element that could not be built has been reported by its reader.
        if (reader && reader->getItem()) {
            // releaseItem takes the element away from its reader. From here it must either go to
            // the factory or be deleted, or it would leak.
            auto* element = static_cast<RBElement*>(reader->releaseItem());
            if (m_factory)
                m_factory->insertRBElement(m_name.getArray(), element, reader->getBlockInteractions());
            else
                delete element;
        }
    } else if (name.endsWith("userdata")) {
        // Several userdata children are joined in order with nothing between them: "ab" and "cd"
        // become "abcd".
        if (auto* userData = dynamic_cast<UserDataTagReader*>(child))
            m_userData += userData->getUserData();
    }
    TagReader::onChildEnd(name, child);
}

void BoneTagReader::onEnd()
{
    if (!m_factory)
        return;
    // Nested tags end first, so the factory hears of child bones, joints and rigid body elements
    // before the bone they name. It has to accept names that it has not met yet.
    m_factory->insertBone(m_name.getArray(), m_parentName.getArray(), m_frame, m_mass, m_simulated);
    if (m_character && !m_userData.isEmpty())
        m_character->registerBoneUserData(m_name, m_userData);
}

// --- balljoint ---------------------------------------------------------------------------------

BallJointTagReader::BallJointTagReader(CharacterFactory* factory, const String& boneName)
    : m_factory(factory)
    , m_boneName(boneName)
{
}

BallJointTagReader::~BallJointTagReader() = default;

TagReader* BallJointTagReader::clone() const { return KVR_NEW BallJointTagReader; }

void BallJointTagReader::onAttribute(String name, float value)
{
    if (name == "coneangle") {
        m_coneAngle = value;
    } else if (name == "twistangle") {
        // Shorthand for a symmetric range: 0.5 gives -0.5 to 0.5. It shares its fields with
        // mintwist and maxtwist, so whichever attribute is read last wins.
        m_minTwist = -value;
        m_maxTwist = value;
    } else if (name == "mintwist") {
        m_minTwist = value;
    } else if (name == "maxtwist") {
        m_maxTwist = value;
    } else if (name == "damping") {
        m_damping = value;
    }
}

void BallJointTagReader::onAttribute(String name, int count, float* values)
{
    // A list that is too short is ignored and the vector keeps its earlier value.
    if (count < kVectorValues)
        return;
    if (name == "axis")
        m_axis = directionOf(values);
    else if (name == "bonevector")
        m_boneVector = directionOf(values);
}

void BallJointTagReader::onEnd()
{
    if (m_factory)
        m_factory->setBallJoint(
            m_boneName.getArray(), m_axis, m_boneVector, m_coneAngle, m_minTwist, m_maxTwist, m_damping);
}

// --- hingejoint --------------------------------------------------------------------------------

HingeJointTagReader::HingeJointTagReader(CharacterFactory* factory, const String& boneName)
    : m_factory(factory)
    , m_boneName(boneName)
{
}

HingeJointTagReader::~HingeJointTagReader() = default;

TagReader* HingeJointTagReader::clone() const { return KVR_NEW HingeJointTagReader; }

void HingeJointTagReader::onAttribute(String name, float value)
{
    if (name == "hingemin")
        m_minAngle = value;
    else if (name == "hingemax")
        m_maxAngle = value;
    else if (name == "damping")
        m_damping = value;
}

void HingeJointTagReader::onAttribute(String name, int count, float* values)
{
    if (count < kVectorValues)
        return;
    if (name == "axis")
        m_axis = directionOf(values);
    else if (name == "bonevector")
        m_boneVector = directionOf(values);
}

void HingeJointTagReader::onEnd()
{
    if (!m_factory)
        return;
    // A zero bone vector, even one given as 0 0 0, counts as not given and selects the overload
    // without it. The ball joint reader passes its vector on unconditionally.
    if (!m_boneVector.isZero())
        m_factory->setHingeJoint(m_boneName.getArray(), m_axis, m_boneVector, m_minAngle, m_maxAngle, m_damping);
    else
        m_factory->setHingeJoint(m_boneName.getArray(), m_axis, m_minAngle, m_maxAngle, m_damping);
}

// --- characterrbelement ------------------------------------------------------------------------

CharacterRBElementTagReader::CharacterRBElementTagReader(const CharacterRBElementTagReader& other)
    : RBElementTagReader(other)
    , m_blockInteractions(other.m_blockInteractions)
{
}

CharacterRBElementTagReader& CharacterRBElementTagReader::operator=(const CharacterRBElementTagReader& other)
{
    // The base assignment covers only its own fields, so a field added to this class has to be
    // copied here and in the copy constructor.
    RBElementTagReader::operator=(other);
    m_blockInteractions = other.m_blockInteractions;
    return *this;
}

CharacterRBElementTagReader::~CharacterRBElementTagReader() = default;

TagReader* CharacterRBElementTagReader::clone() const { return KVR_NEW CharacterRBElementTagReader; }

void CharacterRBElementTagReader::onAttribute(String name, bool value)
{
    // Not used by this reader itself: BoneTagReader::onChildEnd fetches it and passes it to the
    // factory with the element.
    if (name == "blockinteractions")
        m_blockInteractions = value;
    RBElementTagReader::onAttribute(name, value);
}

// --- geometry ----------------------------------------------------------------------------------

CharacterGeometryTagReader::CharacterGeometryTagReader(CharacterFactory* factory, const String& element)
    : m_factory(factory)
    , m_element(element)
{
}

CharacterGeometryTagReader::~CharacterGeometryTagReader() = default;

TagReader* CharacterGeometryTagReader::clone() const { return KVR_NEW CharacterGeometryTagReader; }

void CharacterGeometryTagReader::onAttribute(String name, float value)
{
    if (name == "radius")
        m_radius = value;
}

void CharacterGeometryTagReader::onAttribute(String name, int value)
{
    // The int reading, so that a hexadecimal mask keeps all its bits.
    if (name == "collisiongroupmask")
        m_collisionGroupMask = static_cast<unsigned int>(value);
}

void CharacterGeometryTagReader::onAttribute(String name, String value)
{
    if (name == "bone1")
        m_bone1 = value;
    else if (name == "bone2")
        m_bone2 = value;
}

void CharacterGeometryTagReader::onEnd()
{
    if (!m_factory)
        return;
    // Written as a negation so that "not a number" is reported too; a test for radius <= 0 would
    // let it through.
    if (!(m_radius > 0.0f))
        KVR_ERROR("Radius must be strictly positive.");
    // The element name groups geometries: those inside a characterelement carry its generated
    // name, those directly under the character an empty one.
    m_factory->insertGeometry(
        m_bone1.getArray(), m_bone2.getArray(), m_radius, m_collisionGroupMask, m_element.getArray());
}

// --- characterelement --------------------------------------------------------------------------

CharacterElementTagReader::CharacterElementTagReader(CharacterFactory* factory, const String& name)
    : m_factory(factory)
    , m_name(name)
{
}

CharacterElementTagReader::~CharacterElementTagReader() = default;

TagReader* CharacterElementTagReader::clone() const { return KVR_NEW CharacterElementTagReader; }

void CharacterElementTagReader::onAttribute(String name, int value)
{
    if (name == "layer")
        m_layer = static_cast<unsigned int>(value);
}

void CharacterElementTagReader::onAttribute(String name, String value)
{
    if (name != "material")
        return;
    ReaderModule* reader = getReaderModule();
    ItemContainer* input = reader ? reader->getInputItemContainer() : nullptr;
    // The material is looked up as soon as the attribute is read, so it must already be in the
    // input container under that name.
    Item* item = input && !value.isEmpty() ? input->find(value.getArray()) : nullptr;
    // The capability check is what makes the static_cast valid. An unknown name or an item of
    // another kind gives a null material, which onEnd passes on as it is.
    m_material = item && item->hasCapability(RBMaterial::classID()) ? static_cast<RBMaterial*>(item) : nullptr;
}

TagReader* CharacterElementTagReader::getTagReader(String path)
{
    // Handing over m_name is what makes the geometry part of this element.
    if (path.endsWith("/geometry"))
        return KVR_NEW CharacterGeometryTagReader(m_factory, m_name);
    return TagReader::getTagReader(path);
}

void CharacterElementTagReader::onEnd()
{
    // Runs after the element's geometries have been inserted, so the factory sees the name in them
    // first and the layer and material afterwards.
    if (m_factory)
        m_factory->insertElement(m_name.getArray(), m_layer, m_material);
}

} // namespace kvr

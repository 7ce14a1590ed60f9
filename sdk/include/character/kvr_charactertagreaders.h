#pragma once

#include "character/kvr_characterfactory.h"
#include "kvr_array.h"
#include "kvr_direction.h"
#include "kvr_frame.h"
#include "kvr_mathutil.h"
#include "kvr_string.h"
#include "reader/kvr_itemtagreader.h"
#include "rigidbody/kvr_rbelementtagreader.h"

namespace kvr {

class Character;
class RBMaterial;

/// "character": one articulated figure, built with a `CharacterFactory` when the element ends and
/// put into the output container under its "name". Attributes: "coordinate", "relative" (the
/// default) or "absolute", says how the bones' frames and the joints' directions are given (any
/// other value is ignored); "active" (default true) whether the character is active once read.
/// The enclosing "frame" elements do not move a character: its coordinates are its own.
///
/// Children: "bone" (a root bone and its tree; the first top-level bone is the root),
/// "geometry" (a capsule of the default element) and "characterelement" (an extra element with
/// capsules of its own), besides the "userdata" of every item. A character without bones makes
/// no item. After the character is in the output container, the user data of each bone goes to
/// the reader module's user-data handler as a `UserDataEvent` for that bone, in the order in
/// which the bones ended, then the character's own.
class KVR_API CharacterTagReader : public ItemTagReader {
public:
    CharacterTagReader();
    /// A fresh reader: nothing of the other's reading is copied.
    CharacterTagReader(const CharacterTagReader& other);
    CharacterTagReader& operator=(const CharacterTagReader&) = delete;
    ~CharacterTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, bool value) override;
    void onAttribute(String name, String value) override;
    using ItemTagReader::onAttribute;
    TagReader* getTagReader(String path) override;
    void onEnd() override;
    Item* getItem() override;

    /// For the bone readers: the user data of a bone, trimmed, sent once the character exists.
    void registerBoneUserData(const String& boneName, const String& userData);
    /// For the element readers: a name for the next extra element, unique within the character.
    String nextElementName();

private:
    struct BoneUserData {
        KVR_ALLOCATION_OPERATORS("TagReader")

    public:
        String boneName;
        String userData;
    };

    bool m_active = true;
    Character* m_character = nullptr;
    CharacterFactory m_factory;
    Array<BoneUserData*> m_boneUserData;
    unsigned int m_elementCount = 0;
};

/// "bone", inside "character" or inside another "bone" (its parent). Attributes: "name"; "mass"
/// (kg, default 0, which a simulated bone takes as 1); "simulated" (default true); "origin"
/// (three numbers, default 0 0 0), relative to the parent or in world coordinates as the
/// character says. A "frame" child replaces the whole frame, origin included. Children:
/// "bone", "balljoint", "hingejoint", "characterrbelement", "userdata" and "frame".
class KVR_API BoneTagReader : public TagReader {
public:
    /// A reader that hands nothing on.
    BoneTagReader() = default;
    /// `factory` and `character` are not owned; `parentName` is empty at the top.
    BoneTagReader(CharacterFactory* factory, const String& parentName, CharacterTagReader* character);
    BoneTagReader(const BoneTagReader&) = default;
    BoneTagReader& operator=(const BoneTagReader&) = default;
    ~BoneTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, bool value) override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, String value) override;
    using TagReader::onAttribute;
    TagReader* getTagReader(String path) override;
    void onChildEnd(String name, TagReader* child) override;
    void onEnd() override;

private:
    CharacterFactory* m_factory = nullptr;
    CharacterTagReader* m_character = nullptr;
    String m_parentName;
    String m_name;
    float m_mass = 0.0f;
    bool m_simulated = true;
    Frame m_frame;
    String m_userData;
};

/// "balljoint", inside a "bone": the joint to its parent. Attributes: "axis" and "bonevector"
/// (three numbers each, normalised; default zero), "coneangle" (default pi), "twistangle" (the
/// range [-value, value]), "mintwist" (default -pi), "maxtwist" (default pi), "damping" (default
/// 0). The twist attributes apply in document order.
class KVR_API BallJointTagReader : public TagReader {
public:
    BallJointTagReader() = default;
    BallJointTagReader(CharacterFactory* factory, const String& boneName);
    BallJointTagReader(const BallJointTagReader&) = default;
    BallJointTagReader& operator=(const BallJointTagReader&) = default;
    ~BallJointTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, int count, float* values) override;
    using TagReader::onAttribute;
    void onEnd() override;

private:
    CharacterFactory* m_factory = nullptr;
    String m_boneName;
    Direction m_axis;
    Direction m_boneVector;
    float m_coneAngle = kPi;
    float m_minTwist = -kPi;
    float m_maxTwist = kPi;
    float m_damping = 0.0f;
};

/// "hingejoint", inside a "bone": the joint to its parent. Attributes: "axis" and "bonevector"
/// (three numbers each, normalised; default zero; with a bone vector the limits are measured from
/// it), "hingemin" (default -pi), "hingemax" (default pi), "damping" (default 0).
class KVR_API HingeJointTagReader : public TagReader {
public:
    HingeJointTagReader() = default;
    HingeJointTagReader(CharacterFactory* factory, const String& boneName);
    HingeJointTagReader(const HingeJointTagReader&) = default;
    HingeJointTagReader& operator=(const HingeJointTagReader&) = default;
    ~HingeJointTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, int count, float* values) override;
    using TagReader::onAttribute;
    void onEnd() override;

private:
    CharacterFactory* m_factory = nullptr;
    String m_boneName;
    Direction m_axis;
    Direction m_boneVector;
    float m_minAngle = -kPi;
    float m_maxAngle = kPi;
    float m_damping = 0.0f;
};

/// "characterrbelement", inside a "bone": a rigid-body element hung on the bone, read as
/// "rbelement" is (its "frame" places it relative to the bone), with one more attribute,
/// "blockinteractions" (default true): whether it is kept from colliding with its own character.
class KVR_API CharacterRBElementTagReader : public RBElementTagReader {
public:
    CharacterRBElementTagReader() = default;
    CharacterRBElementTagReader(const CharacterRBElementTagReader& other);
    CharacterRBElementTagReader& operator=(const CharacterRBElementTagReader& other);
    ~CharacterRBElementTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, bool value) override;
    using RBElementTagReader::onAttribute;

    bool getBlockInteractions() const { return m_blockInteractions; }

private:
    bool m_blockInteractions = true;
};

/// "geometry", inside "character" (the default element) or "characterelement": a capsule between
/// two bones. Attributes: "bone1", "bone2" (names, exact), "radius" (m; a value that is not above
/// 0 is reported and used all the same), "collisiongroupmask" (default 0xffffffff).
class KVR_API CharacterGeometryTagReader : public TagReader {
public:
    CharacterGeometryTagReader() = default;
    /// `element` is empty for the default element.
    CharacterGeometryTagReader(CharacterFactory* factory, const String& element);
    CharacterGeometryTagReader(const CharacterGeometryTagReader&) = default;
    CharacterGeometryTagReader& operator=(const CharacterGeometryTagReader&) = default;
    ~CharacterGeometryTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, int value) override;
    void onAttribute(String name, String value) override;
    using TagReader::onAttribute;
    void onEnd() override;

private:
    CharacterFactory* m_factory = nullptr;
    String m_element;
    String m_bone1;
    String m_bone2;
    float m_radius = 0.0f;
    unsigned int m_collisionGroupMask = 0xffffffffu;
};

/// "characterelement", inside "character": an extra character element, whose "geometry" children
/// are its capsules. Attributes: "layer" (default 1), the interaction layer; "material", the name
/// of a material read before (one that names no material leaves the character's).
class KVR_API CharacterElementTagReader : public TagReader {
public:
    CharacterElementTagReader() = default;
    /// `name` links the element's capsules to it in the factory and is seen nowhere else.
    CharacterElementTagReader(CharacterFactory* factory, const String& name);
    CharacterElementTagReader(const CharacterElementTagReader&) = default;
    CharacterElementTagReader& operator=(const CharacterElementTagReader&) = default;
    ~CharacterElementTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, int value) override;
    void onAttribute(String name, String value) override;
    using TagReader::onAttribute;
    TagReader* getTagReader(String path) override;
    void onEnd() override;

private:
    CharacterFactory* m_factory = nullptr;
    String m_name;
    unsigned int m_layer = 1;
    RBMaterial* m_material = nullptr;
};

} // namespace kvr

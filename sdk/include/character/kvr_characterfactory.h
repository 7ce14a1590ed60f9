#pragma once

#include "kvr_array.h"
#include "kvr_direction.h"
#include "kvr_frame.h"
#include "kvr_hashmap.h"
#include "kvr_memorymanager.h"
#include "kvr_string.h"

namespace kvr {

class Bone;
class Character;
class RBElement;
class RBMaterial;

/// Builds a whole `Character` from records that name their bones: bones with the name of their
/// parent, the joint of each bone, rigid-body elements to hang on bones, capsules between two
/// named bones and extra character elements that group capsules. Records may come in any order
/// (a joint or an element may name a bone that comes later); `computeCharacter` links the bones
/// into a tree and builds everything. The character reader of scene files fills one; an
/// application may too.
///
/// Frames, joint axes and bone vectors are relative to the parent bone, or in world coordinates,
/// as the coordinate type says. Bones, joints and elements find their bone by its exact name;
/// parents are found ignoring letter case; capsules find their bones in the built character by
/// exact name and their element record by exact name.
///
/// **Ownership.** The factory owns its records, and the rigid-body elements given to it until
/// they are hung on a bone: `reset` and the destructor delete the records and every element that
/// no bone took. A factory cannot be copied, since two factories would delete the same records.
class KVR_API CharacterFactory {
    KVR_ALLOCATION_OPERATORS("CharacterFactory")

public:
    enum CoordinateType : int {
        kRelative = 0,
        kAbsolute = 1,
    };

    /// The joint of a bone record. The five values mean, for a ball joint: cone angle, cone angle
    /// again, damping, minimum and maximum twist; for a hinge: lower and upper limit, damping,
    /// then two unused zeros. Angles in radians.
    class KVR_API FactoryJoint {
        KVR_ALLOCATION_OPERATORS("FactoryJoint")

    public:
        enum Type : int {
            kNone = 0,
            kBall = 1,
            kHinge = 2,
        };
        enum : unsigned int { kValueCount = 5 };

        Type type = kNone;
        /// The joint axis (a ball's cone axis, a hinge's axis).
        Direction direction1;
        /// The bone vector; zero when not given.
        Direction direction2;
        float values[kValueCount] = {};
    };

    /// An element to hang on a bone, with the flag that keeps it from colliding with its own
    /// character.
    class KVR_API RBElementInfo {
        KVR_ALLOCATION_OPERATORS("\"CharacterFactory::RBElementInfo\"")

    public:
        RBElement* element = nullptr;
        bool blockInteractions = false;
    };

    class KVR_API FactoryBone {
        KVR_ALLOCATION_OPERATORS("FactoryBone")

    public:
        String name;
        /// Empty for a bone without parent.
        String parentName;
        /// The bone built for the record; null until `computeCharacter`.
        Bone* bone = nullptr;
        Frame frame;
        float mass = 0.0f;
        FactoryJoint joint;
        bool simulated = true;
        /// Linked by `computeCharacter`; children in the order in which they were linked.
        FactoryBone* parent = nullptr;
        Array<FactoryBone*> children;
        /// Owned until the bone is built; the elements go to the bone then.
        Array<RBElementInfo*> rbElements;
    };

    class KVR_API FactoryGeometry {
        KVR_ALLOCATION_OPERATORS("FactoryGeometry")

    public:
        String bone1;
        String bone2;
        float radius = 0.0f;
        unsigned int collisionGroupMask = 0;
        /// Empty for the character's default element.
        String element;
    };

    class KVR_API FactoryElement {
        KVR_ALLOCATION_OPERATORS("FactoryElement")

    public:
        String name;
        unsigned int interactionLayer = 1;
        /// Not owned; null to keep the character's material.
        RBMaterial* material = nullptr;
    };

    /// Builds the bone tree below a record.
    class KVR_API boneIterator {
    public:
        static void buildBones(CharacterFactory* factory, FactoryBone* record);
    };

    explicit CharacterFactory(CoordinateType type = kRelative);
    CharacterFactory(const CharacterFactory&) = delete;
    CharacterFactory& operator=(const CharacterFactory&) = delete;
    ~CharacterFactory();

    void setCoordinateType(const CoordinateType& type) { m_coordinateType = type; }
    CoordinateType getCoordinateType() const { return m_coordinateType; }

    /// A bone of `mass` kg at `frame`; `parentName` empty or null for a root. A joint or elements
    /// given earlier for this name are taken over.
    void insertBone(const char* name, const char* parentName, Frame frame, float mass, bool simulated);

    /// A ball joint for the bone: the bone vector, fixed to the child, stays within `coneAngle`
    /// of `axis`, fixed to the parent; the twist stays within [minTwist, maxTwist]. A joint set
    /// before its bone exists waits for it, and a second such joint for the same name is dropped.
    void setBallJoint(const char* bone, const Direction& axis, const Direction& boneVector, float coneAngle,
        float minTwist, float maxTwist, float damping);
    /// The twist range [-twist, twist].
    void setBallJoint(const char* bone, const Direction& axis, const Direction& boneVector, float coneAngle,
        float twist, float damping);
    /// A free ball joint: a cone of pi and the twist range [-pi, pi].
    void setBallJoint(const char* bone, float damping);

    /// A hinge about `axis` bending within [minAngle, maxAngle], measured from `boneVector`: the
    /// limits are turned at build time by the angle from the bone's offset to the bone vector.
    /// Zero vectors are reported and stored all the same.
    void setHingeJoint(const char* bone, const Direction& axis, const Direction& boneVector, float minAngle,
        float maxAngle, float damping);
    /// Limits measured from the pose the bone is built in.
    void setHingeJoint(const char* bone, const Direction& axis, float minAngle, float maxAngle, float damping);
    /// A hinge that bends freely.
    void setHingeJoint(const char* bone, const Direction& axis, float damping);

    /// Hangs `element` on the bone when it is built; the element's local geometry frame is its
    /// frame relative to the bone. The factory owns the element until then. Null is ignored.
    void insertRBElement(const char* bone, RBElement* element, bool blockInteractions);
    /// A capsule of `radius` between two bones, in the named extra element, or in the default
    /// element when `element` is empty or null.
    void insertGeometry(
        const char* bone1, const char* bone2, float radius, unsigned int collisionGroupMask, const char* element);
    /// An extra character element; `material` is not owned and may be null.
    void insertElement(const char* name, unsigned int interactionLayer, RBMaterial* material);

    /// A new character, owned by the caller and in no engine; null without bones or without a
    /// record that has no parent. Bones that cannot be reached from the first parentless record
    /// are not built. Building uses up the hung elements and turns the hinge limits measured
    /// from a bone vector into the bone's own terms, so a second build of the same records gives
    /// bones without elements.
    Character* computeCharacter();

    /// Deletes every record and every element that no bone took; the coordinate type stays.
    void reset();

protected:
    /// The first bone record of exactly that name, or null.
    FactoryBone* getBone(const String& name) const;

private:
    /// The record to write a joint into: that of the bone, or a new pending one (null when a
    /// joint is pending for the name already).
    FactoryJoint* jointRecordFor(const char* bone);
    void storeHinge(const char* bone, const Direction& axis, const Direction& boneVector, float minAngle,
        float maxAngle, float damping);
    void linkBones();
    /// Turns a hinge's limits, measured from the bone vector, into limits measured from the
    /// bone's offset, both in the parent's frame.
    static void shiftHingeLimits(FactoryJoint& joint, const Frame& frame, const Vector& axis, const Vector& boneVector);

    HashMap<String, Array<RBElementInfo*>*> m_pendingElements;
    CoordinateType m_coordinateType = kRelative;
    Array<FactoryBone*> m_bones;
    Array<FactoryGeometry*> m_geometries;
    Array<FactoryElement*> m_elements;
    HashMap<String, FactoryJoint*> m_pendingJoints;
};

} // namespace kvr

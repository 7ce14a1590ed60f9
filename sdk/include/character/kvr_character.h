#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_array.h"
#include "kvr_boundedentity.h"
#include "kvr_direction.h"
#include "kvr_tuple.h"

namespace kvr {

class Bone;
class CharacterElement;
class CharacterGeometry;
class CharacterRigidBody;
class Engine;
class EntityConnection;
class EventHandler;
class RBContactConstraint;
class RBMaterial;
class RigidBodyModule;
class RigidBody;

/// An articulated figure: a tree of bones (see `Bone`) with capsules spanned between them.
///
/// The character owns its bones, a default contact material (static friction 0.95, dynamic 0.9,
/// restitution 0.05) and a default `CharacterElement` that holds the capsules. Its bone array
/// lists every bone once, the root first, in the order in which the bones joined; the actions and
/// the motion events name bones by their index in it.
///
/// In an engine with a `CharacterModule` and a `RigidBodyModule`, each step the character
/// resolves the collisions between its own capsules when that is switched on (before the
/// interaction pass) and, after every entity has updated, synchronises: the bones read their
/// frames from their bodies and from animation, joints and hung elements are put in again where
/// something changed, and the hung elements are placed at their bones. A motion-event handler then
/// receives a `CharacterMotionEvent` at the end of the step. Inserting a character synchronises it
/// at once, so that its joints hold from the first step.
///
/// A character cannot be copied: `clone` makes a deep copy through the serializer.
class KVR_API Character : public BoundedEntity {
    KVR_ITEM(Character, BoundedEntity)
    KVR_SERIALIZED

public:
    /// Takes the tree below `root` (reported when null: the character then has no bones).
    explicit Character(Bone* root);
    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;
    /// Deletes the bones and the material. Remove the character from its engine first. A bone that
    /// is not marked managed is not the character's and is only let go.
    ~Character() override;

    // --- Bones --------------------------------------------------------------------------------

    Bone* getRootBone() const { return m_rootBone; }
    const Array<Bone*>& getBones() const { return m_bones; }
    const Array<Bone*>& getAllBones() const { return m_bones; }
    unsigned int getBoneCount() const { return m_bones.getSize(); }
    /// Null when `index` is not below the count.
    Bone* getBone(unsigned int index) const { return index < m_bones.getSize() ? m_bones[index] : nullptr; }
    /// The first bone of exactly that name (case included), or -1.
    int getBoneIndex(const char* name) const;
    Bone* getBone(const char* name) const;

    // --- Geometries ---------------------------------------------------------------------------

    /// A capsule of `radius` between two bones of one branch with only virtual bones strictly
    /// between them; stored ancestor first. Any other pair is reported and refused.
    void insertGeometry(Bone* bone1, Bone* bone2, float radius, unsigned int collisionGroupMask);
    void insertGeometry(const char* bone1, const char* bone2, float radius, unsigned int collisionGroupMask);
    void insertGeometry(unsigned int bone1, unsigned int bone2, float radius, unsigned int collisionGroupMask);
    /// Removes the capsule between the two bones (either order) from every character element.
    void removeGeometry(Bone* bone1, Bone* bone2);
    void removeGeometry(const char* bone1, const char* bone2);
    void removeGeometry(unsigned int bone1, unsigned int bone2);
    /// Removes every capsule that ends at `bone`.
    void removeBoneGeometries(Bone* bone);
    void removeBoneGeometries(const char* bone);
    void removeBoneGeometries(unsigned int bone);
    /// Capsules of one character collide with each other only when their masks share a bit.
    void setGeometryCollisionGroupMask(Bone* bone1, Bone* bone2, unsigned int mask);
    void setGeometryCollisionGroupMask(const char* bone1, const char* bone2, unsigned int mask);
    void setGeometryCollisionGroupMask(unsigned int bone1, unsigned int bone2, unsigned int mask);
    /// 0 when the default element has no capsule between the two bones.
    unsigned int getGeometryCollisionGroupMask(Bone* bone1, Bone* bone2) const;
    unsigned int getGeometryCollisionGroupMask(const char* bone1, const char* bone2) const;
    unsigned int getGeometryCollisionGroupMask(unsigned int bone1, unsigned int bone2) const;

    /// The default element, or null for a character that has none.
    CharacterElement* getCharacterElement() const { return m_element; }
    /// The default element's material; not owned by the element.
    RBMaterial* getMaterial() const;
    /// Not owned; the character keeps its own default material.
    void setMaterial(RBMaterial* material);

    // --- The whole figure ---------------------------------------------------------------------

    /// Moves the root bone and every rigid body by `v` (world).
    void translate(const Vector& v);
    /// Turns the figure by the rotation vector `r` (world axes, radians) about the root's origin.
    void rotate(const Vector& r);
    /// Turns the figure by `r` about the world point `centre`.
    void rotate(const Vector& r, const Point& centre);
    /// Scales the offsets between bones and the animation targets' offsets by `factor`; with the
    /// flags also the capsule radii, the hung elements (offsets, shapes and mass radii, each
    /// shared shape once), the masses (linearly) and the joint damping and animation strengths
    /// (by the square).
    void scale(float factor, bool scaleGeometries, bool scaleElements, bool scaleMasses, bool scaleStrengths);
    /// Stops every rigid body.
    void resetDynamics();
    /// Puts every rigid body where its bone's frame says.
    void reshape();
    void requestDeactivation() override;

    // --- Switches -----------------------------------------------------------------------------

    /// While on, a simulated bone keeps its offset from its parent and its body is moved back
    /// instead of the bone following the body's drift.
    void setJointErrorCompensation(bool compensate) { m_jointErrorCompensation = compensate; }
    bool hasJointErrorCompensation() const { return m_jointErrorCompensation; }
    /// Off for a new character; not stored.
    void setInternalCollisions(bool on) { m_internalCollisions = on; }
    bool hasInternalCollisions() const { return m_internalCollisions; }
    /// Not owned; not stored.
    void setMotionEventHandler(EventHandler* handler) { m_motionEventHandler = handler; }
    EventHandler* getMotionEventHandler() const { return m_motionEventHandler; }

    /// Brings bones, joints and hung elements in step with the bodies and the animation.
    void synchronize(float dt);

    // --- Copies -------------------------------------------------------------------------------

    /// A deep copy through the serializer, read with the engine's serialize module; the copy is
    /// in no engine and belongs to the caller. Copies of the shapes and materials that its hung
    /// elements refer to are given to `engine`, which deletes them with its other items. Null
    /// without an engine or a serialize module (reported).
    Character* clone(Engine* engine);
    /// `clone(getEngine())`.
    Item* clone() override;

    // --- Bookkeeping of the parts -------------------------------------------------------------

    /// For the bones and the character element: the next synchronisation puts the joints in
    /// again, recomputes their properties, or puts the hung elements in again.
    void invalidateJoints() { m_jointsValid = false; }
    void invalidateJointProperties() { m_jointPropertiesValid = false; }
    void invalidateRBElements() { m_rbElementsValid = false; }
    /// The internal-collision pass rebuilds its list of candidate pairs.
    void invalidateCandidatePairs() { m_candidatePairsValid = false; }
    /// Null while the character is not in an engine with a rigid-body module.
    RigidBodyModule* getRigidBodyModule() const { return m_rigidBodyModule; }

protected:
    friend class Bone;
    friend class CharacterElement;
    friend class CharacterGeometry;
    friend class CharacterModule;
    friend class CharacterRigidBody;

    /// An empty character for reading: no root, no bones, no material, no element.
    Character();

    void onInsert() override;
    void onRemove() override;
    /// Character elements only: the character detectors take the element's entity for a character.
    bool holdsElement(const Element* element) const override;

    /// Once per step from the character module while the character is active.
    virtual void update(float dt);

    /// The internal-collision pass.
    void resolveInternalCollisions();
    void checkCollision(CharacterGeometry* g1, CharacterGeometry* g2);
    void insertContactConstraint(
        CharacterGeometry* g1, CharacterGeometry* g2, const Point& point, const Direction& normal, float error);

    /// Just before the rigid-body solve: the contact rows of the hung elements get the animated
    /// velocity of their bones.
    void postProcessContacts();

    int getBoneIndex(Bone* bone) const { return m_bones.indexOf(bone); }
    /// Appends `bone` unless it is listed.
    void insertBone(Bone* bone);
    /// Takes `bone` out of the list, keeping the order of the others.
    void eraseBone(Bone* bone);

private:
    void announceCharacter();
    /// Turns the root frame and every body by `r` about `centre`, without synchronising first.
    void turn(const Vector& r, const Point& centre);
    /// A bone that leaves the character or is deleted leaves the array and, when it is the root,
    /// the root.
    void forgetBone(Bone* bone);
    /// Tells the character's locks and limb controllers that `body` is deleted or that `bone`
    /// leaves (either may be null), so that none keeps its address.
    void forgetInActions(const Bone* bone, const RigidBody* body);
    /// Connects the character in its engine to its root's body, or to another bone's body when
    /// the root's was deleted (`leaving` is a body on its way out); replaces any connection.
    void connectToBody(const CharacterRigidBody* leaving);
    /// Gives the internal contact rows back to the module's pool.
    void releaseInternalContacts();
    /// Called by the character module as a rigid-body module leaves the engine (`from` is it,
    /// `to` null: the rows taken from its pool go back and it is forgotten) or comes into it
    /// (`from` null: one that holds no module takes `to`).
    void changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to);
    /// Reading: checks that the stored bones form one tree below the root.
    bool checkTree(SerializeInputAdapter* in, Bone* root);

    Array<Bone*> m_bones;
    Bone* m_rootBone = nullptr;
    /// Owned; managed.
    RBMaterial* m_material = nullptr;
    EventHandler* m_motionEventHandler = nullptr;
    /// Owned as an element of the entity.
    CharacterElement* m_element = nullptr;
    bool m_jointsValid = false;
    bool m_jointPropertiesValid = false;
    bool m_rbElementsValid = false;
    bool m_jointErrorCompensation = false;
    /// Made while the character is in an engine and its root has a body; managed.
    EntityConnection* m_connection = nullptr;
    RigidBodyModule* m_rigidBodyModule = nullptr;
    Array<RBContactConstraint*> m_internalContacts;
    bool m_candidatePairsValid = false;
    /// For each capsule of the pass, the indices of its later partners, then -1.
    Array<int> m_candidatePairs;
    bool m_internalCollisions = false;
};

} // namespace kvr

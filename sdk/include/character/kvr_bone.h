#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_array.h"
#include "kvr_frame.h"
#include "kvr_item.h"
#include "kvr_string.h"
#include "kvr_tuple.h"

namespace kvr {

class Character;
class CharacterJoint;
class CharacterRigidBody;
class InteractionBlock;
class RBElement;

/// A node of a character's bone tree.
///
/// A bone is simulated or virtual. A simulated bone owns a `CharacterRigidBody`, which the solver
/// moves and from which the bone reads its frame back every step; that body carries the mass of
/// the bone and of every virtual bone below it down to the next simulated bones. A virtual bone has
/// no body: it rides on its nearest simulated ancestor's body and, while its animation strength is
/// above 0, snaps every step to its animation target. The velocity of that animated motion (the
/// virtual velocity) reaches the contact and joint rows, so virtual limbs push the way they move.
///
/// The root bone's frame is in world coordinates; every other frame is relative to the parent
/// bone. Children keep the order in which they were linked, so that bone indices and stored bytes
/// repeat from run to run.
///
/// **Ownership.** A bone owns its rigid body, its joint and the rigid-body elements hung on it
/// (with their interaction blocks). It does not own its parent, its children or its character,
/// and deleting a bone removes nothing from an engine: its character does that. While it belongs
/// to a character the bone is marked managed, and while that character is in an engine the bone is
/// an item of the engine. A bone cannot be copied; copy its character.
class KVR_API Bone : public Item {
    KVR_ITEM(Bone, Item)
    KVR_SERIALIZED

public:
    enum BoneType : unsigned char {
        kSimulated = 0,
        kVirtual = 1,
    };

    /// An element hung on a bone, with its frame relative to the bone. Owned by the bone.
    class KVR_API RBElementInfo {
        KVR_ALLOCATION_OPERATORS("\"RBElementInfo\"")

    public:
        RBElementInfo() = default;

        Frame frame;
        RBElement* element = nullptr;
        /// Present while the element is blocked from its character and the character is in an
        /// engine.
        InteractionBlock* interactionBlock = nullptr;
        bool interactionsBlocked = false;
        /// Half the diagonal of the element's bounds in its own geometry frame: the radius of its
        /// sphere in the mass distribution.
        float boundingRadius = 0.0f;
    };

    /// Virtual, unnamed, at the identity, without parent.
    Bone();
    /// Virtual and massless; `frame` is relative to `parent` (to the world for a root). The
    /// animation target starts at `frame`.
    Bone(const char* name, const Frame& frame, Bone* parent);
    /// Simulated, with its own rigid body; otherwise as above.
    Bone(const char* name, const Frame& frame, float mass, Bone* parent);
    Bone(const Bone&) = delete;
    Bone& operator=(const Bone&) = delete;
    /// Deletes the joint, the rigid body and the hung elements with their blocks. A body that is
    /// still in an engine is handed to the engine (marked not managed) instead, and a body that
    /// is not marked managed is not the bone's and is only let go.
    ~Bone() override;

    /// A bone cannot be copied on its own: its body, joint and tree belong with its character.
    /// Reports and answers null; clone the character instead.
    Item* clone() override;

    // --- Tree ---------------------------------------------------------------------------------

    /// Links `child` below this bone; it and its subtree join this bone's character (or leave
    /// theirs when this bone has none). A child that is already linked stays in its place.
    /// Answers `child`; null for a null child or this bone itself (reported).
    virtual Bone* addChildBone(Bone* child);
    /// Unlinks `child`, which leaves the character with its subtree and keeps its elements.
    virtual Bone* removeChildBone(Bone* child);
    Bone* getParent() const { return m_parent; }
    /// Null when `index` is out of range (reported).
    Bone* getChildBone(unsigned int index) const;
    unsigned int getChildBoneCount() const { return m_children.getSize(); }
    /// This bone when simulated, else the nearest simulated ancestor; null when there is none.
    Bone* getParentSimulatedBone();
    const Bone* getParentSimulatedBone() const;

    // --- Type and membership ------------------------------------------------------------------

    BoneType getType() const { return m_type; }
    bool isSimulated() const { return m_type == kSimulated; }
    /// Makes or deletes the rigid body; a root cannot become virtual (warned). The body follows
    /// at once; joints and hung elements follow at the character's next synchronisation.
    void setType(BoneType type);
    Character* getCharacter() const { return m_character; }

    // --- Frames and motion --------------------------------------------------------------------

    Frame getFrame() const { return m_frame; }
    /// Relative to the parent. Does not move the rigid body; `Character::reshape` does.
    void setFrame(const Frame& frame);
    /// The frame in world coordinates, cached.
    Frame getAbsoluteFrame();
    /// World velocity at the world point `point` from the animated motion of this bone and its
    /// virtual ancestors; zero for a simulated bone.
    Vector getVirtualVelocity(const Point& point);
    /// Gives the rigid body the velocities that carry it to the body frame of bone frame `frame`
    /// (relative to the parent) in `dt` seconds.
    void setDynamicsFromNextFrame(const Frame& frame, float dt);
    /// Gives the rigid body the velocities with which it came from the body frame of bone frame
    /// `frame` (relative to the parent), `dt` seconds ago, to where it is now, so that it goes on
    /// the same way.
    void setDynamicsFromPreviousFrame(const Frame& frame, float dt);

    // --- Values -------------------------------------------------------------------------------

    const String& getName() const { return m_name; }
    void setName(const char* name);
    /// Relative to the parent bone.
    const Frame& getAnimationTarget() const { return m_animationTarget; }
    void setAnimationTarget(const Frame& target);
    /// The force bound of the joint's drive rows; a virtual bone follows its target while it is
    /// above 0.
    float getAnimationStrength() const { return m_animationStrength; }
    void setAnimationStrength(float strength);
    /// Radians per second; bounds the joint's drive speed.
    float getMaximumAngularVelocity() const { return m_maximumAngularVelocity; }
    void setMaximumAngularVelocity(float velocity) { m_maximumAngularVelocity = velocity; }
    /// The bone's own mass, spread over spheres around its children and elements.
    float getMass() const { return m_mass; }
    /// Recomputes the nearest simulated bone at or above this one at once. An infinite mass or
    /// one that is not a number is reported and not taken.
    void setMass(float mass);
    /// Relative to the bone's frame: the centre of mass of this bone with its virtual
    /// descendants, valid after the next frame update.
    const Vector& getCenterOfMass() const { return m_centerOfMass; }
    /// The next frame update recomputes the mass distribution.
    void invalidateCenterOfMass() { m_centerOfMassValid = false; }

    // --- Joint, rigid body and elements -------------------------------------------------------

    CharacterJoint* getJoint() { return m_joint; }
    const CharacterJoint* getJoint() const { return m_joint; }
    /// Takes ownership of `joint` (null allowed) and answers the previous joint, which belongs to
    /// the caller again. The joint ties this bone's body to its nearest simulated ancestor's from
    /// the character's next synchronisation.
    CharacterJoint* setJoint(CharacterJoint* joint);
    /// Present exactly while the bone is simulated.
    CharacterRigidBody* getRigidBody() const { return m_rigidBody; }

    /// Hangs `element` on the bone; its current local geometry frame is taken as its frame
    /// relative to the bone. The bone owns it from now on. With `blockInteractions` it does not
    /// collide with its own character.
    void insertRBElement(RBElement* element, bool blockInteractions);
    /// Takes `element` off and hands it back to the caller; an element that the bone does not
    /// carry is left alone. The last element moves into the index it leaves.
    void removeRBElement(RBElement* element);
    unsigned int getRBElementCount() const { return m_elements.getSize(); }
    /// Null when out of range (reported).
    RBElement* getRBElement(unsigned int index) const;
    /// Relative to the bone.
    const Frame& getRBElementFrame(unsigned int index) const;
    void setRBElementFrame(unsigned int index, const Frame& frame);
    /// Blocking makes the block at once when the character is in an engine; unblocking destroys
    /// it.
    void setRBElementInteractionsBlocked(unsigned int index, bool blocked);
    bool areRBElementInteractionsBlocked(unsigned int index) const;
    /// The radius with which the element's record enters the mass distribution.
    float getRBElementBoundingRadius(unsigned int index) const;

protected:
    friend class Character;
    friend class CharacterRigidBody;

    virtual void setParent(Bone* parent);
    /// Restores the parent and character links of the subtree after reading.
    void backpatchBone(Character* character, Bone* parent);
    /// Joins the bone and its subtree to `character` (null: leaves its character).
    void setCharacter(Character* character);

    void updateFrame(float dt);
    void updateFrameWithChildren(float dt);
    void reshapeWithChildren(bool keepCachedFrames);
    void requestDeactivation();

    // The mass distribution: the body of a simulated bone carries the mass, centre of mass and
    // inertia of the bone and of its virtual descendants.
    void updateCenterOfMass();
    /// Adds to `weightedSum` the bone's mass times its centre, in `reference` (given in this
    /// bone's coordinates), and to `totalMass` its mass; then the same for its virtual children.
    void computeCenterOfMass(const Frame& reference, Vector& weightedSum, float& totalMass) const;
    /// Adds the principal moments about `reference`'s axes.
    void computeInertia(const Frame& reference, Vector& inertia) const;

    bool isRigidBodyInserted() const;
    bool isJointInserted() const;
    void createRigidBody();
    void insertRigidBody();
    void removeRigidBody();
    void deleteRigidBody();
    void insertJoint();
    void removeJoint();
    void insertJoints();
    void removeJoints();
    void updateJointProperties();
    void insertRBElements();
    void removeRBElements();
    void repositionRBElements();
    /// Gives the contact rows of the subtree's hung elements the animated velocity of their bones.
    void postProcessContacts();

private:
    void announceBone();
    /// The velocity a recomputed body takes at its new centre of mass `centre` (world).
    void handOverVelocity(const Point& centre);
    /// Clears this bone's flag and that of the nearest simulated bone above its parent.
    void invalidateMassAround();
    bool isInCharacterInEngine() const;
    /// The world frame of the body that belongs to bone frame `frame` (relative to the parent).
    Frame bodyFrameOf(const Frame& frame);
    /// Makes and inserts the record's block when it has none and the character is in an engine.
    void createInteractionBlock(RBElementInfo& record);
    void destroyInteractionBlock(RBElementInfo& record);
    /// The bone of this bone's virtual subtree (this bone included) that carries `element`.
    Bone* findCarrier(const RBElement* element);
    /// The animated velocity at `point` of the surface of a contact row's element: that of the
    /// bone that carries the element when it hangs on a character, else zero.
    static Vector surfaceVelocityOf(const RBElement* element, const Point& point);
    /// Reading: checks and takes the stored records of the elements.
    void readRBElements(SerializeInputAdapter* in);

    BoneType m_type = kVirtual;
    String m_name;
    Frame m_frame;
    Bone* m_parent = nullptr;
    Array<Bone*> m_children;
    Character* m_character = nullptr;
    CharacterRigidBody* m_rigidBody = nullptr;
    CharacterJoint* m_joint = nullptr;
    Frame m_animationTarget;
    float m_animationStrength = 0.0f;
    float m_maximumAngularVelocity = 3.40282347e+38f;
    float m_mass = 0.0f;
    Vector m_centerOfMass;
    bool m_centerOfMassValid = false;
    Frame m_absoluteFrame;
    bool m_absoluteFrameValid = false;
    Vector m_animatedAngularVelocity;
    Vector m_animatedLinearVelocity;
    Array<RBElementInfo*> m_elements;
};

} // namespace kvr

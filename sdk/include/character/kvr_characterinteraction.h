#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_array.h"
#include "kvr_direction.h"
#include "kvr_elementinteraction.h"
#include "kvr_tuple.h"

namespace kvr {

class CharacterGeometry;
class RBContactConstraint;
class RigidBodyModule;

/// Makes the capsules of two characters collide: the pair of two character elements of
/// different characters whose bounds come close.
///
/// Each step it gives back last step's rows and makes one contact row for every pair of capsules,
/// one from each element, that are closer than the collision epsilon. Body 1 of a row is the
/// body that carries the capsule of element 1, body 2 that of element 2's capsule; the normal
/// points from element 1's capsule towards element 2's, and the surface velocity is the animated
/// velocity of the first capsule's surface minus that of the second. Every row of a step takes the
/// friction and restitution of the two elements' materials. The rows come from the rigid-body
/// module's pool and go back to it.
///
/// The character module registers the prototype; the engine makes and pools the instances.
/// Not copyable: the rows belong to one interaction.
class KVR_API CharacterInteraction : public ElementInteraction {
    KVR_ITEM(CharacterInteraction, ElementInteraction)

public:
    CharacterInteraction();
    CharacterInteraction(const CharacterInteraction&) = delete;
    CharacterInteraction& operator=(const CharacterInteraction&) = delete;
    ~CharacterInteraction() override;

    /// The rows of the current step, in the order they were made.
    const Array<RBContactConstraint*>& getContacts() const { return m_contacts; }
    /// While the last step made a row.
    bool hasContact() const override { return m_contacts.getSize() > 0; }

protected:
    void onInsert() override;
    void onRemove() override;
    void onDeactivate() override;
    void onInteract(float dt) override;

    /// Gives every row back to the module.
    void clear();
    /// Makes a row when the two capsules are within the collision epsilon of each other.
    void checkCollision(CharacterGeometry* g1, CharacterGeometry* g2);
    /// `normal` points from g1 towards g2; `error` is the signed separation less half the epsilon.
    void insertContactConstraint(
        CharacterGeometry* g1, CharacterGeometry* g2, const Point& point, const Direction& normal, float error);

private:
    friend class CharacterModule;
    /// Called by the character module as a rigid-body module leaves the engine (`from` is it,
    /// `to` null: the rows taken from its pool go back and it is forgotten) or comes into it
    /// (`from` null: one that holds no module takes `to`).
    void changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to);

    Array<RBContactConstraint*> m_contacts;
    /// Not owned; the engine's, while inserted.
    RigidBodyModule* m_rigidBodyModule = nullptr;
};

} // namespace kvr

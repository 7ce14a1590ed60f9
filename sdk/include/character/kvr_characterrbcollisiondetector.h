#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_array.h"
#include "kvr_elementinteraction.h"
#include "rigidbody/kvr_rbgeometry.h"

namespace kvr {

class Character;
class CharacterElement;
class CharacterGeometry;
class Direction;
class Point;
class RBContactConstraint;
class RBElement;
class RBGeometry;
class RigidBody;
class RigidBodyModule;

/// The base of the pair interactions between a character's element and one rigid-body element:
/// each step a detector tests every capsule of the character against the rigid-body shape and
/// hands contact rows to the rigid-body module, which solves them with all other rows.
///
/// Element 1 is always the rigid-body element and element 2 the character's; a detector that
/// the engine made the other way round swaps them on insertion. Every row has body 1 the rigid
/// body, body 2 the body of the capsule's bone (`CharacterGeometry::getRigidBody`), the capsule
/// itself as its second geometry datum, its axis the unit normal from the rigid body towards the
/// character and, as its relative surface velocity, the negated animated velocity of the
/// capsule at the contact point. A capsule whose bones have no simulated body makes no row.
///
/// Rows live for one step: each step destroys those that the previous step made, unless the
/// detector renews them under the same hash code in the new step. A sleeping pair keeps its rows
/// unless the module flushes on deactivation.
class KVR_API CharacterRBCollisionDetector : public ElementInteraction {
    KVR_ITEM(CharacterRBCollisionDetector, ElementInteraction)

public:
    CharacterRBCollisionDetector();
    /// A copy holds no rows: each row has one holder, which gives it back once.
    CharacterRBCollisionDetector(const CharacterRBCollisionDetector& other);
    CharacterRBCollisionDetector& operator=(const CharacterRBCollisionDetector& other);
    /// Gives back any row still held.
    ~CharacterRBCollisionDetector() override;

    RBElement* getRBElement() const;
    CharacterElement* getCharacterElement() const;
    RigidBody* getRigidBody() const;
    Character* getCharacter() const;

    /// Makes or renews one row and hands it to the module for this step. `point` is the world
    /// contact point, `normal` the unit normal from the rigid body towards the character, `error`
    /// the signed separation (m). With a non-zero `hash` a row of that hash, made in this step or
    /// the previous one, is renewed and keeps its impulses, and the contact is dropped when a row
    /// of another hash made in this step for the same body lies within the collision epsilon with
    /// nearly the same normal. `data` becomes the row's first geometry datum.
    void insertContactConstraint(
        const Point& point, const Direction& normal, float error, int hash, int data, CharacterGeometry* geometry);
    /// Gives every row back to the module.
    void clear();

    /// True while the detector holds a row made or renewed in the last step it ran.
    bool hasContact() const override;

protected:
    /// Puts the rigid-body element first and finds the module.
    void onInsert() override;
    void onRemove() override;
    /// Destroys the rows that the previous step did not renew, keeping that step's own for
    /// renewal; every detector calls it before making its rows.
    void onInteract(float dt) override;
    void onDeactivate() override;

    RigidBodyModule* getRigidBodyModule() const { return m_module; }
    /// The module's collision epsilon; 0 without a module.
    float getCollisionEpsilon() const;
    int getStepCounter() const { return m_stepCounter; }
    /// The rigid-body element's geometry when it is of class `G`, else null (an element without
    /// a geometry, or a pair registered for another shape).
    template <class G> G* getRBGeometryAs() const
    {
        RBGeometry* geometry = rbGeometry();
        return geometry && geometry->hasCapability(G::classID()) ? static_cast<G*>(geometry) : nullptr;
    }
    /// True when the detector can make rows: both elements are set, the module is there and the
    /// elements are of their kinds.
    bool isReady() const;

private:
    friend class CharacterModule;
    /// Called by the character module as a rigid-body module leaves the engine (`from` is it,
    /// `to` null: the rows taken from its pool go back and it is forgotten) or comes into it
    /// (`from` null: one that holds no module takes `to`).
    void changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to);

    RBGeometry* rbGeometry() const;
    void destroyRow(unsigned int index);

    Array<RBContactConstraint*> m_contacts {kInitialContactCapacity};
    int m_stepCounter = 0;
    RigidBodyModule* m_module = nullptr;

    static constexpr unsigned int kInitialContactCapacity = 4;
};

} // namespace kvr

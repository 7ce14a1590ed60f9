#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_action.h"
#include "kvr_array.h"
#include "kvr_direction.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

class Bone;
class RigidBody;
class RigidBodyModule;

/// Holds one simulated bone of a character at a height above whatever lies below it. Every step
/// it casts a ray from the bone's body along the down vector, past the character's own bodies;
/// when the ground is nearer than the height it gives the solver a one-sided spring row, which
/// pushes the bone up with at most k times the shortfall, and a one-sided damping row, which
/// takes at most d times the sinking speed, both between the bone's body and the body hit. Above
/// the height it does nothing, so the bone falls freely onto its cushion.
///
/// The rows are handed over after the step's solve and act in the next step. A body that weighs
/// m settles where k (height - distance) = m g. The character's bodies that the ray passes are
/// those it has when the lock is inserted; insert it again after a bone became simulated. A body
/// that is deleted, or whose bone leaves the character, is no longer passed over, so a body made
/// later in its place is seen; a lock whose own bone is deleted or leaves the character does
/// nothing from then on.
class KVR_API CharacterHeightLock : public Action {
    KVR_ITEM(CharacterHeightLock, Action)

public:
    /// No bone, zero gains and height, zero down vector: a lock that does nothing.
    CharacterHeightLock();
    /// An action of the bone's character. `down` in world space; `height` in metres from the
    /// body's origin (its centre of mass); k in N/m, d in N s/m. A null bone or one without a
    /// rigid body is reported, and the lock then leaves it alone. A height that is not a finite
    /// number is reported and not taken, here (the lock keeps 0 and does nothing) and by
    /// `setHeight`.
    CharacterHeightLock(Bone* bone, const Direction& down, float height, float k, float d);
    CharacterHeightLock(const CharacterHeightLock& other);
    CharacterHeightLock& operator=(const CharacterHeightLock& other);
    ~CharacterHeightLock() override;

    Bone* getBone() const { return m_bone; }
    float getHeight() const { return m_height; }
    void setHeight(float height);
    float getK() const { return m_springiness; }
    void setK(float k);
    float getD() const { return m_damping; }
    void setD(float d);
    const Direction& getDownVector() const { return m_downVector; }
    void setDownVector(const Direction& down);

    /// The distance from the bone's body origin to the first body below it, which `ground`
    /// receives; -1 when nothing is hit (or the lock has no module or body), and then `ground`
    /// is left as it was.
    float getDistanceToGround(RigidBody** ground);

protected:
    void onInsert() override;
    /// Takes this step's rows back out of the module, so that none outlives the lock.
    void onRemove() override;
    void onUpdate(float dt) override;

private:
    friend class Character;
    friend class CharacterModule;
    /// Called by the character module as a rigid-body module leaves the engine (`from` is it,
    /// `to` null: it is forgotten, and the action does nothing meanwhile) or comes into it (`from`
    /// null: an action that holds no module takes `to`).
    void changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to);
    /// Called by the lock's character as `body` is deleted or `bone` leaves it (either may be
    /// null): the ray stops passing over the body, and a lock of that bone lets go of it.
    void forget(const Bone* bone, const RigidBody* body);
    void announceParameters();
    /// The bone's body, or null when the lock has no usable bone.
    RigidBody* getBody() const;

    Bone* m_bone = nullptr;
    RigidBodyModule* m_module = nullptr;
    float m_height = 0.0f;
    float m_springiness = 0.0f;
    float m_damping = 0.0f;
    Direction m_downVector;
    Array<RigidBody*> m_characterBodies;
    RBPointConstraint m_springRow;
    RBPointConstraint m_dampingRow;
};

} // namespace kvr

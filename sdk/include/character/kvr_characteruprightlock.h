#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_action.h"
#include "kvr_direction.h"

namespace kvr {

class Bone;
class RBAngularSpringDamper;
class RigidBody;

/// Keeps one simulated bone of a character upright, and lets the application turn it about the
/// up vector.
///
/// - **Soft** mode: while the lock is inserted, two angular spring-dampers tie the bone's body to
///   the world. The up spring pulls the direction of the body whose body coordinates are the up
///   vector (as given at insertion) towards the world up vector; the turn damper, without a
///   spring, damps the body's turning relative to the world about a direction perpendicular to
///   the up vector. Both are ordinary engine items that the lock makes and destroys.
/// - **Hard** mode: the body's inertia tensor is emptied every step, which makes it infinitely
///   hard to turn, so contacts and joints cannot tip it; the lock turns it about the up vector
///   only by setting its angular velocity. Removing the lock gives the body its own inertia back.
///
/// `rotate` and `applyAngularVelocity` act in hard mode only.
class KVR_API CharacterUprightLock : public Action {
    KVR_ITEM(CharacterUprightLock, Action)

public:
    enum Mode : int {
        kHard = 0,
        kSoft = 1,
    };

    /// No bone, hard mode, zero gains, zero up vector.
    CharacterUprightLock();
    /// Hard mode. `up` in world space. A null bone or one without a rigid body is reported, and the
    /// lock then leaves it alone.
    CharacterUprightLock(Bone* bone, const Direction& up);
    /// Soft mode: k in N m/rad and d in N m s/rad for the up spring, rotD in N m s/rad for the
    /// turn damper.
    CharacterUprightLock(Bone* bone, const Direction& up, float k, float d, float rotD);
    /// Copies every value; the copy has no spring-dampers of its own until it is inserted.
    CharacterUprightLock(const CharacterUprightLock& other);
    CharacterUprightLock& operator=(const CharacterUprightLock& other);
    ~CharacterUprightLock() override;

    Bone* getBone() const { return m_bone; }
    Mode getMode() const { return m_mode; }

    /// The gains are stored in either mode and reach the spring-dampers at once when they exist.
    float getK() const { return m_springiness; }
    void setK(float k);
    float getD() const { return m_damping; }
    void setD(float d);
    float getRotD() const { return m_angularDamping; }
    void setRotD(float rotD);

    const Direction& getTargetWorldVector() const { return m_upVector; }
    /// The world up vector; a zero direction is reported and ignored. The body-fixed direction
    /// that the up spring holds along it stays the one taken at insertion.
    void setTargetWorldVector(const Direction& up);

    /// Switch modes; an inserted lock takes down what the old mode built and builds the new one.
    void setSoftMode(const Direction& up, float k, float d, float rotD);
    void setHardMode(const Direction& up);

    /// Hard mode: turns the body by `angle` radians about the up vector in every step, until
    /// `rotate(0)` or `applyAngularVelocity`. A turn wakes a sleeping character, and a character
    /// being turned stays awake.
    void rotate(float angle);
    /// Hard mode: turns the body at `w` radians per second about the up vector for one step;
    /// wakes the character as `rotate` does.
    void applyAngularVelocity(float w);

    /// Soft mode: the angle in radians between the world up vector and the body's held direction.
    /// 0 in hard mode, which keeps the body as it is.
    float getDeviation() const;

protected:
    void onInsert() override;
    void onRemove() override;
    void onUpdate(float dt) override;

private:
    friend class Character;
    /// Called by the lock's character as `bone` is deleted or leaves it: a lock of that bone lets
    /// go of it and does nothing from then on.
    void forgetBone(const Bone* bone);
    void announceParameters();
    RigidBody* getBody() const;
    /// Rebuilds after a change of mode, when the lock is inserted.
    void rebuild();
    void wakeForTurn();
    void destroySpringDampers();

    Bone* m_bone = nullptr;
    float m_springiness = 0.0f;
    float m_damping = 0.0f;
    float m_angularDamping = 0.0f;
    RBAngularSpringDamper* m_upSpring = nullptr;
    RBAngularSpringDamper* m_turnDamper = nullptr;
    Mode m_mode = kHard;
    float m_targetRotation = 0.0f;
    float m_angularVelocity = 0.0f;
    bool m_spinning = false;
    /// Between `onInsert` and `onRemove`.
    bool m_inserted = false;
    Direction m_upVector;
};

} // namespace kvr

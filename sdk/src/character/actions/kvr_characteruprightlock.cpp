/*
 * Keeps a bone's body upright in one of two modes. In soft mode insertion makes two angular
 * spring-dampers between the world anchor and the body, one holding the up axis and one damping
 * turns about it, and the update leaves the body to them. In hard mode the body gets an empty
 * inertia tensor and the update sets its angular velocity directly to carry out requested turns.
 * The lock owns its spring-dampers, which live from insertion to removal, so a change of mode on
 * an inserted lock runs through both.
 */
#include "character/kvr_characteruprightlock.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_rbangularspringdamper.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

namespace {

Character* characterOf(const Bone* bone) { return bone ? bone->getCharacter() : nullptr; }

const char* modeText(CharacterUprightLock::Mode mode) { return mode == CharacterUprightLock::kSoft ? "Soft" : "Hard"; }

/// The axis to turn about: a zero up vector turns nothing (as a direction it would read as x).
Vector turnAxis(const Direction& up) { return up.isZero() ? Vector() : Vector(up); }

/// An angular spring-damper between the world and `body` that holds the body's direction with
/// the body coordinates `axis` along the world direction `axis`.
RBAngularSpringDamper* makeSpringDamper(RigidBody* world, RigidBody* body, const Vector& axis, float k, float d)
{
    RBAngularSpringDamper* spring = KVR_NEW RBAngularSpringDamper(world, axis, body, axis, k, d);
    if (!spring)
        return nullptr;
    // The constructor reads its axes in world space; both are meant in the bodies' own frames.
    spring->setLocalAxis1(axis);
    spring->setLocalAxis2(axis);
    return spring;
}

} // namespace

CharacterUprightLock::CharacterUprightLock() { announceParameters(); }

CharacterUprightLock::CharacterUprightLock(Bone* bone, const Direction& up)
    : Action(characterOf(bone))
    , m_bone(bone)
    , m_upVector(up)
{
    if (!bone)
        KVR_ERROR("Bone cannot be NULL");
    else if (!bone->getRigidBody())
        KVR_ERROR("Bone must be simulated");
    announceParameters();
}

// The constants are only stored here; the spring-dampers that use them are made at insertion, when
// the module and its world anchor can be found.
CharacterUprightLock::CharacterUprightLock(Bone* bone, const Direction& up, float k, float d, float rotD)
    : Action(characterOf(bone))
    , m_bone(bone)
    , m_springiness(k)
    , m_damping(d)
    , m_angularDamping(rotD)
    , m_mode(kSoft)
    , m_upVector(up)
{
    if (!bone)
        KVR_ERROR("Bone cannot be NULL");
    else if (!bone->getRigidBody())
        KVR_ERROR("Bone must be simulated");
    announceParameters();
}

// The spring-dampers belong to the inserted lock that made them; a copy that shared them would
// destroy them a second time.
CharacterUprightLock::CharacterUprightLock(const CharacterUprightLock& other)
    : Action(other)
    , m_bone(other.m_bone)
    , m_springiness(other.m_springiness)
    , m_damping(other.m_damping)
    , m_angularDamping(other.m_angularDamping)
    , m_mode(other.m_mode)
    , m_targetRotation(other.m_targetRotation)
    , m_angularVelocity(other.m_angularVelocity)
    , m_spinning(other.m_spinning)
    , m_upVector(other.m_upVector)
{
    announceParameters();
}

CharacterUprightLock& CharacterUprightLock::operator=(const CharacterUprightLock& other)
{
    // Tested before the inserted state, so assigning an inserted lock to itself is no error.
    if (this == &other)
        return *this;
    // Assigning to an inserted lock would strand the spring-dampers it made.
    if (m_inserted) {
        KVR_ERROR("Cannot assign to an inserted upright lock");
        return *this;
    }
    Action::operator=(other);
    m_bone = other.m_bone;
    m_springiness = other.m_springiness;
    m_damping = other.m_damping;
    m_angularDamping = other.m_angularDamping;
    m_mode = other.m_mode;
    m_targetRotation = other.m_targetRotation;
    m_angularVelocity = other.m_angularVelocity;
    m_spinning = other.m_spinning;
    m_upVector = other.m_upVector;
    return *this;
}

CharacterUprightLock::~CharacterUprightLock() { leaveEngines(); }

void CharacterUprightLock::announceParameters()
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Bone", static_cast<const void*>(m_bone));
    KVR_REMOTE_PUBLISH(this, "Springiness", m_springiness);
    KVR_REMOTE_PUBLISH(this, "Damping", m_damping);
    KVR_REMOTE_PUBLISH(this, "Angular damping", m_angularDamping);
    KVR_REMOTE_PUBLISH(this, "Simulation mode", modeText(m_mode));
    KVR_REMOTE_PUBLISH(this, "Angular velocity", m_angularVelocity);
    KVR_REMOTE_PUBLISH(this, "Target rotation", m_targetRotation);
    KVR_REMOTE_PUBLISH(this, "Up vector", Vector(m_upVector));
}

// Spring-dampers already made are left for the removal to destroy; without a bone the update and
// getDeviation merely stop early.
void CharacterUprightLock::forgetBone(const Bone* bone)
{
    if (m_bone == bone)
        m_bone = nullptr;
}

RigidBody* CharacterUprightLock::getBody() const { return m_bone ? m_bone->getRigidBody() : nullptr; }

// An existing spring takes the new value at once. Otherwise the stored value waits for the
// insertion that makes the spring.
void CharacterUprightLock::setK(float k)
{
    m_springiness = k;
    if (m_upSpring)
        m_upSpring->setK(k);
    KVR_REMOTE_REPUBLISH(this, "Springiness", m_springiness);
}

void CharacterUprightLock::setD(float d)
{
    m_damping = d;
    if (m_upSpring)
        m_upSpring->setD(d);
    KVR_REMOTE_REPUBLISH(this, "Damping", m_damping);
}

// This is the only constant that counts for the turn damper, whose springiness is 0.
void CharacterUprightLock::setRotD(float rotD)
{
    m_angularDamping = rotD;
    if (m_turnDamper)
        m_turnDamper->setD(rotD);
    KVR_REMOTE_REPUBLISH(this, "Angular damping", m_angularDamping);
}

void CharacterUprightLock::setTargetWorldVector(const Direction& up)
{
    if (up.isZero()) {
        KVR_ERROR("Up vector cannot be NULL");
        return;
    }
    // On the spring only the world side changes below. The body side keeps the axis it was given
    // at insertion, so the body has to tilt until that same axis points along the new direction.
    m_upVector = up;
    // The world anchor stands at the identity, so its own coordinates are the world's.
    if (m_upSpring)
        m_upSpring->setLocalAxis1(up);
    KVR_REMOTE_REPUBLISH(this, "Up vector", Vector(m_upVector));
}

// Before insertion there is nothing to replace, and the stored settings are read when it comes.
// Removal has to run first: insertion overwrites the two spring pointers, which would strand the
// objects behind them. On the way out of hard mode it also has the bone work out its inertia
// tensor again.
void CharacterUprightLock::rebuild()
{
    if (!m_inserted)
        return;
    onRemove();
    onInsert();
}

void CharacterUprightLock::setSoftMode(const Direction& up, float k, float d, float rotD)
{
    m_upVector = up;
    m_springiness = k;
    m_damping = d;
    m_angularDamping = rotD;
    m_mode = kSoft;
    // Comes after all the settings are stored, because the insertion within it builds the
    // spring-dampers from them.
    rebuild();
    KVR_REMOTE_REPUBLISH(this, "Springiness", m_springiness);
    KVR_REMOTE_REPUBLISH(this, "Damping", m_damping);
    KVR_REMOTE_REPUBLISH(this, "Angular damping", m_angularDamping);
    KVR_REMOTE_REPUBLISH(this, "Simulation mode", modeText(m_mode));
}

void CharacterUprightLock::setHardMode(const Direction& up)
{
    m_upVector = up;
    m_mode = kHard;
    rebuild();
    KVR_REMOTE_REPUBLISH(this, "Simulation mode", modeText(m_mode));
    KVR_REMOTE_REPUBLISH(this, "Up vector", Vector(m_upVector));
}

void CharacterUprightLock::rotate(float angle)
{
    m_targetRotation = angle;
    m_angularVelocity = 0.0f;
    wakeForTurn();
    KVR_REMOTE_REPUBLISH(this, "Target rotation", m_targetRotation);
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
}

void CharacterUprightLock::applyAngularVelocity(float w)
{
    m_angularVelocity = w;
    // A target rotation and an angular velocity exclude each other. The update looks at the
    // rotation first, so one left standing would keep the velocity from ever being applied.
    m_targetRotation = 0.0f;
    wakeForTurn();
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
    KVR_REMOTE_REPUBLISH(this, "Target rotation", m_targetRotation);
}

void CharacterUprightLock::wakeForTurn()
{
    // The lock turns the body only from its update, which a sleeping character does not run;
    // the body and its character wake together.
    RigidBody* body = getBody();
    // A request of zero wakes nothing, as there is no turn to carry out.
    if (body && (m_targetRotation != 0.0f || m_angularVelocity != 0.0f) && !body->isActive())
        body->requestActivation();
}

// The angle between the wanted up direction and the body axis that the spring holds. The axis is
// read from the spring, not from m_upVector, because a later change of the target moves only the
// world side. Hard mode, a lock without a spring and a missing body all give 0.
float CharacterUprightLock::getDeviation() const
{
    const RigidBody* body = getBody();
    if (m_mode != kSoft || !m_upSpring || !body)
        return 0.0f;
    const Vector held = body->getFrame().transformToParent(m_upSpring->getLocalAxis2());
    return kvr::acos(m_upVector.dot(held));
}

void CharacterUprightLock::onInsert()
{
    // Set even when there is no body or module, so a later change of mode tries the insertion
    // again and an assignment is still refused.
    m_inserted = true;
    RigidBody* body = getBody();
    if (!body)
        return;
    if (m_mode == kHard) {
        body->setInertiaTensor(InertiaTensor());
        return;
    }
    Engine* engine = getEngine();
    RigidBodyModule* module
        = engine ? static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule)) : nullptr;
    if (!module) {
        KVR_ERROR("No rigid body module");
        return;
    }
    RigidBody* world = module->getWorldAnchor();
    if (!world)
        return;
    // Each spring-damper is tested by itself, so if one cannot be made the other is still
    // inserted.
    m_upSpring = makeSpringDamper(world, body, m_upVector, m_springiness, m_damping);
    if (m_upSpring)
        engine->insert(m_upSpring);
    // A turn about the up axis leaves that axis where it is, so the first spring does not notice
    // it. An axis perpendicular to it does move with such a turn, which gives this damper
    // something to resist. With a springiness of 0 it slows the turn but does not pull the body
    // back to a heading.
    m_turnDamper = makeSpringDamper(world, body, m_upVector.getPerpendicular(), 0.0f, m_angularDamping);
    if (m_turnDamper)
        engine->insert(m_turnDamper);
}

void CharacterUprightLock::destroySpringDampers()
{
    // Walks over the addresses of the two members, so that setting a pointer to null clears the
    // member itself and a second call finds nothing to destroy.
    for (RBAngularSpringDamper** spring : {&m_upSpring, &m_turnDamper}) {
        if (!*spring)
            continue;
        // Through the engine that holds it, even when the character has left that engine first.
        if (Engine* engine = (*spring)->getEngine())
            engine->destroy(*spring);
        else
            delete *spring;
        *spring = nullptr;
    }
}

void CharacterUprightLock::onRemove()
{
    m_inserted = false;
    // The pointers decide here, not the mode: the mode setters store the new mode before they
    // rebuild, so m_mode may already name the mode to come.
    if (m_upSpring || m_turnDamper) {
        destroySpringDampers();
        return;
    }
    // Without spring-dampers the lock may have emptied the inertia tensor; the bone works it
    // out again at its next frame update.
    if (m_bone && m_bone->getRigidBody())
        m_bone->invalidateCenterOfMass();
}

void CharacterUprightLock::onUpdate(float dt)
{
    Action::onUpdate(dt);
    RigidBody* body = getBody();
    // In soft mode the spring-dampers do the work, and a zero step would divide the target
    // rotation by zero.
    if (m_mode == kSoft || dt == 0.0f || !body)
        return;
    // Written in every hard step and not only at insertion, so a tensor set on the body in between
    // does not last.
    body->setInertiaTensor(InertiaTensor());
    const Vector axis = turnAxis(m_upVector);
    if (m_targetRotation != 0.0f) {
        // The speed that covers the angle within this step: 0.1 over a step of 0.02 gives 5.0.
        body->setAngularVelocity(axis.scale(m_targetRotation / dt), false);
        m_spinning = true;
    } else if (m_angularVelocity != 0.0f) {
        body->setAngularVelocity(axis.scale(m_angularVelocity), false);
        m_spinning = true;
        // A velocity request lasts for one update. The next update without a new request reaches
        // the branch below and stops the body.
        m_angularVelocity = 0.0f;
    } else if (m_spinning) {
        // Stops the body once after the last turn. Clearing the flag then leaves later angular
        // velocities from elsewhere alone, where a stop in every step would wipe them out.
        body->setAngularVelocity(Vector(), false);
        m_spinning = false;
    }
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
}

} // namespace kvr

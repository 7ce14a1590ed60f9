/*
 * Keeps a bone's body at a minimum distance from whatever lies along a down direction. Each update
 * casts a ray from the body's origin; where the hit is nearer than the set height, a damping row
 * and a spring row between the body and the ground are filled in and handed to the rigid body
 * module. Insertion finds that module and lists the character's own bodies for the ray to pass
 * over, and removal takes the rows back. The bone, the module and the listed bodies are not owned,
 * so they have to be dropped here when they go away.
 */
#include "character/kvr_characterheightlock.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cmath>

namespace kvr {

namespace {

/// The share of the shortfall that the spring row asks to make up within one step; the force
/// bound, not the target, sets how hard it pushes.
constexpr float kSpringCatchUp = 0.1f;

Character* characterOf(const Bone* bone) { return bone ? bone->getCharacter() : nullptr; }

/// An infinite height asks the spring row for an infinite speed, which leaves the bone's body and
/// everything it touches without a number in the next solve.
bool acceptsHeight(float height) { return acceptsFinite(std::isfinite(height), "CharacterHeightLock", "Height"); }

} // namespace

CharacterHeightLock::CharacterHeightLock() { announceParameters(); }

// A height that is not finite is replaced by 0, which no positive distance lies below, so the
// update then sets no rows. A missing bone or body is reported, but the object is still made and
// stays idle while it has no body.
CharacterHeightLock::CharacterHeightLock(Bone* bone, const Direction& down, float height, float k, float d)
    : Action(characterOf(bone))
    , m_bone(bone)
    , m_height(acceptsHeight(height) ? height : 0.0f)
    , m_springiness(k)
    , m_damping(d)
    , m_downVector(down)
{
    if (!bone)
        KVR_ERROR("Bone cannot be NULL");
    else if (!bone->getRigidBody())
        KVR_ERROR("Bone must be simulated");
    announceParameters();
}

CharacterHeightLock::CharacterHeightLock(const CharacterHeightLock& other)
    : Action(other)
    , m_bone(other.m_bone)
    , m_module(other.m_module)
    , m_height(other.m_height)
    , m_springiness(other.m_springiness)
    , m_damping(other.m_damping)
    , m_downVector(other.m_downVector)
    , m_characterBodies(other.m_characterBodies)
    , m_springRow(other.m_springRow)
    , m_dampingRow(other.m_dampingRow)
{
    announceParameters();
}

CharacterHeightLock& CharacterHeightLock::operator=(const CharacterHeightLock& other)
{
    Action::operator=(other);
    m_bone = other.m_bone;
    m_module = other.m_module;
    m_height = other.m_height;
    m_springiness = other.m_springiness;
    m_damping = other.m_damping;
    m_downVector = other.m_downVector;
    m_characterBodies = other.m_characterBodies;
    m_springRow = other.m_springRow;
    m_dampingRow = other.m_dampingRow;
    return *this;
}

CharacterHeightLock::~CharacterHeightLock() { leaveEngines(); }

void CharacterHeightLock::announceParameters()
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Height", m_height);
    KVR_REMOTE_PUBLISH(this, "Springiness", m_springiness);
    KVR_REMOTE_PUBLISH(this, "Damping", m_damping);
    KVR_REMOTE_PUBLISH(this, "Down vector", Vector(m_downVector));
    // Stands in until the first update of an active body publishes a measured distance.
    KVR_REMOTE_PUBLISH(this, "Distance to ground", 0.0f);
}

void CharacterHeightLock::setHeight(float height)
{
    // A refused height leaves the former one in force, both here and in the published value.
    if (!acceptsHeight(height))
        return;
    m_height = height;
    KVR_REMOTE_REPUBLISH(this, "Height", m_height);
}

void CharacterHeightLock::setK(float k)
{
    m_springiness = k;
    KVR_REMOTE_REPUBLISH(this, "Springiness", m_springiness);
}

void CharacterHeightLock::setD(float d)
{
    m_damping = d;
    KVR_REMOTE_REPUBLISH(this, "Damping", m_damping);
}

void CharacterHeightLock::setDownVector(const Direction& down)
{
    m_downVector = down;
    KVR_REMOTE_REPUBLISH(this, "Down vector", Vector(m_downVector));
}

RigidBody* CharacterHeightLock::getBody() const { return m_bone ? m_bone->getRigidBody() : nullptr; }

void CharacterHeightLock::onInsert()
{
    Engine* engine = getEngine();
    m_module = engine ? static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule)) : nullptr;
    if (!m_module)
        KVR_ERROR("No rigid body module");
    // The ray starts at the body's own origin, so without this list it could end on the character
    // itself and take a limb for the ground. Clearing first keeps a second insertion from adding
    // to the former list.
    m_characterBodies.clear();
    const Character* character = characterOf(m_bone);
    if (!character)
        return;
    for (unsigned int i = 0; i < character->getBoneCount(); ++i)
        if (RigidBody* body = character->getBone(i)->getRigidBody())
            m_characterBodies.add(body);
}

void CharacterHeightLock::onRemove()
{
    // A module that left the engine first has already let go of its rows.
    Engine* engine = getEngine();
    // The stored module pointer is only compared here, not followed, until the engine confirms
    // that it still holds that module.
    if (!m_module || !engine || engine->findModule(ClassId::kRigidBodyModule) != m_module) {
        m_module = nullptr;
        return;
    }
    // Both rows are members of this object, so the module has to let go of them before they can go
    // away.
    m_module->removeConstraint(&m_springRow);
    m_module->removeConstraint(&m_dampingRow);
    m_module = nullptr;
}

void CharacterHeightLock::changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to)
{
    // The rows of a module that leaves have gone with it; they are set again in every step.
    if (m_module == from)
        m_module = to;
}

// Either argument may be null and is then passed over. Once the bone is dropped, getBody gives
// null and the update returns before it casts a ray.
void CharacterHeightLock::forget(const Bone* bone, const RigidBody* body)
{
    // The list holds addresses only: one left behind would hide whatever is made there next.
    if (body)
        m_characterBodies.remove(const_cast<RigidBody*>(body));
    if (bone && m_bone == bone)
        m_bone = nullptr;
}

// Returns -1 when there is no module, no body or no hit, and writes the ground body only on a hit.
// The distance runs from the body's origin, not from its surface: an origin 1.0 above the floor
// gives 1.0 whatever the body's size.
float CharacterHeightLock::getDistanceToGround(RigidBody** ground)
{
    RigidBody* body = getBody();
    if (!m_module || !body)
        return -1.0f;
    const Point& origin = body->getOrigin();
    RigidBody* hitBody = nullptr;
    Point hitPoint;
    if (!m_module->raycast(origin, m_downVector, &hitBody, &hitPoint, nullptr, nullptr, nullptr, nullptr,
            &m_characterBodies, nullptr, nullptr, nullptr))
        return -1.0f;
    if (ground)
        *ground = hitBody;
    return origin.getDistanceTo(hitPoint);
}

void CharacterHeightLock::onUpdate(float dt)
{
    Action::onUpdate(dt);
    RigidBody* body = getBody();
    // An inactive body gets no rows, and the published distance keeps its last value.
    if (!body || !body->isActive())
        return;
    RigidBody* ground = nullptr;
    const float distance = getDistanceToGround(&ground);
    // The -1 for no ground fails the first test. At or above the set height no row is inserted, so
    // the lock never draws the body down to that height.
    if (distance > 0.0f && distance < m_height && ground) {
        const Point& origin = body->getOrigin();
        const Vector down(m_downVector);
        const float shortfall = m_height - distance;
        if (m_damping > 0.0f) {
            // Measured against the ground at the same point, so a body riding on a moving platform
            // is damped by its speed relative to the platform. Positive means that the two
            // approach along the down direction.
            const float sinkingSpeed
                = m_downVector.dot(body->getGlobalPointVelocity(origin) - ground->getGlobalPointVelocity(origin));
            m_dampingRow.setBody1(body);
            m_dampingRow.setBody2(ground);
            m_dampingRow.setPoint(origin);
            m_dampingRow.setAxis(down);
            // With a minimum of 0 the row can act in one sense along the axis only.
            m_dampingRow.setMinimumMagnitude(0.0f);
            // The speed is negative while the body rises; the absolute value keeps the maximum
            // from falling below the minimum of 0.
            m_dampingRow.setMaximumMagnitude(std::fabs(sinkingSpeed * m_damping * dt));
            m_module->insertConstraint(&m_dampingRow);
        }
        // The target below divides by the step length, so a zero step must not get that far.
        if (m_springiness > 0.0f && dt > 0.0f) {
            m_springRow.setBody1(body);
            m_springRow.setBody2(ground);
            m_springRow.setAxis(down);
            // With a height of 1.0, a distance of 0.8 and a step of 0.02, the shortfall of 0.2
            // asks for a speed of 0.2 * 0.1 / 0.02 = 1.0.
            m_springRow.setTarget(shortfall * kSpringCatchUp / dt);
            m_springRow.setPoint(origin);
            m_springRow.setMinimumMagnitude(0.0f);
            // The bound grows with the shortfall as a spring's force does: 0.2 at a springiness of
            // 500 over a step of 0.02 allows 2.0.
            m_springRow.setMaximumMagnitude(shortfall * m_springiness * dt);
            m_module->insertConstraint(&m_springRow);
        }
    }
    // Published whether or not rows were set, so a value of -1 shows that no ground was found.
    KVR_REMOTE_REPUBLISH(this, "Distance to ground", distance);
}

} // namespace kvr

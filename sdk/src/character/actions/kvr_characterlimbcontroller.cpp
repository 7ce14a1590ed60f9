/*
 * Pulls a point fixed on a limb bone towards a target point. Three drive rows and three damping
 * rows, one of each per world axis, act between the limb's body and a second body: that of the
 * terminator bone, or the world anchor when there is no terminator. Insertion finds the rigid body
 * module and binds all rows to the two bodies; each update then sets the axes, the point and the
 * bounds and inserts the rows again. The bodies are named only when the rows are bound, so the
 * update first checks that the bones still have them.
 */
#include "character/kvr_characterlimbcontroller.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cmath>

namespace kvr {

namespace {

/// The share of the remaining distance that a drive row asks to cover within one step.
constexpr float kDriveCatchUp = 0.1f;
/// The damping rows' force bound per unit of relative speed, as a share of the strength.
constexpr float kDampingShare = 0.5f;

// Entry i is the axis of drive row i and of damping row i.
const Vector kWorldAxes[] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};

Character* characterOf(const Bone* bone) { return bone ? bone->getCharacter() : nullptr; }

} // namespace

CharacterLimbController::CharacterLimbController() { announceParameters("Bone"); }

// The limb may be null: the action then has no character and its update does nothing. A null
// terminator is a valid choice and ties the limb to the world.
CharacterLimbController::CharacterLimbController(Bone* limb, Bone* terminator, const Point& limbPoint,
    const Point& targetPoint, float strength, float maximumVelocity)
    : Action(characterOf(limb))
    , m_limb(limb)
    , m_terminator(terminator)
    , m_strength(strength)
    , m_maximumVelocity(maximumVelocity)
    , m_limbPoint(limbPoint)
    , m_targetPoint(targetPoint)
{
    announceParameters("Controlled limb");
}

CharacterLimbController::CharacterLimbController(const CharacterLimbController& other)
    : Action(other)
    , m_limb(other.m_limb)
    , m_terminator(other.m_terminator)
    , m_strength(other.m_strength)
    , m_maximumVelocity(other.m_maximumVelocity)
    , m_module(other.m_module)
    , m_limbPoint(other.m_limbPoint)
    , m_targetPoint(other.m_targetPoint)
{
    for (unsigned int i = 0; i < kAxes; ++i) {
        m_driveRows[i] = other.m_driveRows[i];
        m_dampingRows[i] = other.m_dampingRows[i];
    }
    announceParameters("Controlled limb");
}

CharacterLimbController& CharacterLimbController::operator=(const CharacterLimbController& other)
{
    Action::operator=(other);
    m_limb = other.m_limb;
    m_terminator = other.m_terminator;
    m_strength = other.m_strength;
    m_maximumVelocity = other.m_maximumVelocity;
    m_module = other.m_module;
    m_limbPoint = other.m_limbPoint;
    m_targetPoint = other.m_targetPoint;
    for (unsigned int i = 0; i < kAxes; ++i) {
        m_driveRows[i] = other.m_driveRows[i];
        m_dampingRows[i] = other.m_dampingRows[i];
    }
    return *this;
}

CharacterLimbController::~CharacterLimbController() { leaveEngines(); }

// The default constructor publishes the limb under another label than the other two constructors,
// hence the parameter.
void CharacterLimbController::announceParameters(const char* limbLabel)
{
    announce(RemoteDebug::kPlainObject, className());
    for (unsigned int i = 0; i < kAxes; ++i) {
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_driveRows[i], RemoteDebug::kObjectMask));
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_dampingRows[i], RemoteDebug::kObjectMask));
    }
    KVR_REMOTE_PUBLISH(this, limbLabel, static_cast<const void*>(m_limb));
    KVR_REMOTE_PUBLISH(this, "Terminator", static_cast<const void*>(m_terminator));
    KVR_REMOTE_PUBLISH(this, "Strength", m_strength);
    KVR_REMOTE_PUBLISH(this, "Maximum angular velocity", m_maximumVelocity);
    KVR_REMOTE_PUBLISH(this, "Limb attachment", m_limbPoint);
    KVR_REMOTE_PUBLISH(this, "Target point", m_targetPoint);
}

void CharacterLimbController::setStrength(float strength)
{
    m_strength = strength;
    KVR_REMOTE_REPUBLISH(this, "Strength", m_strength);
}

// The cap applies to the linear speed asked for along each world axis separately, not to the
// length of the whole velocity.
void CharacterLimbController::setMaximumVelocity(float velocity)
{
    m_maximumVelocity = velocity;
    KVR_REMOTE_REPUBLISH(this, "Maximum angular velocity", m_maximumVelocity);
}

void CharacterLimbController::setLimbPoint(const Point& point)
{
    m_limbPoint = point;
    KVR_REMOTE_REPUBLISH(this, "Limb attachment", m_limbPoint);
}

void CharacterLimbController::setTargetPoint(const Point& point)
{
    m_targetPoint = point;
    KVR_REMOTE_REPUBLISH(this, "Target point", m_targetPoint);
}

// The limb point is in the bone's own coordinates and the target point in those of the absolute
// frame, so the first is transformed before they are compared. Without a limb the result is 0,
// which therefore does not prove that the target was reached.
float CharacterLimbController::getDeviation() const
{
    if (!m_limb)
        return 0.0f;
    return m_limb->getAbsoluteFrame().transformToParent(m_limbPoint).getDistanceTo(m_targetPoint);
}

void CharacterLimbController::onInsert()
{
    Engine* engine = getEngine();
    m_module = engine ? static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule)) : nullptr;
    if (!m_module) {
        KVR_ERROR("Found no rigid body module");
        return;
    }
    bindRows();
}

// Needs a module, as the world anchor comes from it; both callers test for one first. A terminator
// or limb without a body leaves a null body in the rows, which the update takes as a reason to do
// nothing.
void CharacterLimbController::bindRows()
{
    RigidBody* body1 = m_terminator ? m_terminator->getRigidBody() : m_module->getWorldAnchor();
    RigidBody* body2 = m_limb ? m_limb->getRigidBody() : nullptr;
    for (unsigned int i = 0; i < kAxes; ++i) {
        m_driveRows[i].setBody1(body1);
        m_driveRows[i].setBody2(body2);
        m_dampingRows[i].setBody1(body1);
        m_dampingRows[i].setBody2(body2);
    }
}

void CharacterLimbController::onRemove()
{
    // A module that left the engine first has already let go of its rows.
    Engine* engine = getEngine();
    if (!m_module || !engine || engine->findModule(ClassId::kRigidBodyModule) != m_module) {
        m_module = nullptr;
        return;
    }
    for (unsigned int i = 0; i < kAxes; ++i) {
        m_module->removeConstraint(&m_driveRows[i]);
        m_module->removeConstraint(&m_dampingRows[i]);
    }
    m_module = nullptr;
}

// Both links go when either bone does. If only the terminator were cleared, the next binding would
// read its absence as a wish for the world anchor and tie the limb to the world.
void CharacterLimbController::forgetBone(const Bone* bone)
{
    if (m_limb == bone || m_terminator == bone) {
        m_limb = nullptr;
        m_terminator = nullptr;
    }
}

void CharacterLimbController::changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to)
{
    // The rows of a module that leaves have gone with it; the world anchor may have gone too.
    if (m_module != from)
        return;
    // Body 1 may be the old module's world anchor, so the rows are bound afresh to the new
    // module's. With no new module they keep their old pointers, which the update does not follow
    // because it returns when the module is null.
    m_module = to;
    if (m_module)
        bindRows();
}

void CharacterLimbController::onUpdate(float dt)
{
    Action::onUpdate(dt);
    // All six rows are bound to the same two bodies, so the first drive row answers for the rest.
    RigidBody* body1 = m_driveRows[0].getBody1();
    RigidBody* body2 = m_driveRows[0].getBody2();
    if (!m_module || !m_limb || !body1 || !body2)
        return;
    // A bone that turned virtual since insertion has lost the body that the rows name.
    if (m_limb->getRigidBody() != body2 || (m_terminator && m_terminator->getRigidBody() != body1))
        return;
    const Point attachment = m_limb->getAbsoluteFrame().transformToParent(m_limbPoint);
    const Vector error = attachment.getVectorTo(m_targetPoint);
    // Nothing is left to cover when the error is exactly zero, and the drive target divides by the
    // step length. No damping row is inserted in this case either.
    if (error.getLengthSquared() == 0.0f || dt <= 0.0f)
        return;
    // Both velocities are taken at the attachment point, so the spin of each body counts as well
    // as its travel.
    const Vector relativeVelocity
        = body1->getGlobalPointVelocity(attachment) - body2->getGlobalPointVelocity(attachment);
    // A bound for each axis, not for the whole pull: a strength of 200 over a step of 0.01 allows
    // 2.0 along each axis, and so up to about 3.5 along a diagonal.
    const float driveBound = std::fabs(dt * m_strength);
    for (unsigned int i = 0; i < kAxes; ++i) {
        const Vector& axis = kWorldAxes[i];

        RBPointConstraint& damping = m_dampingRows[i];
        damping.setAxis(axis);
        damping.setPoint(attachment);
        // The bound follows the relative speed along this axis: at a strength of 200, a speed of 3
        // and a step of 0.01 it is 0.5 * 200 * 3 * 0.01 = 3.0. Without relative motion it is 0 and
        // the row can do nothing.
        const float dampingBound = std::fabs(kDampingShare * m_strength * axis.dot(relativeVelocity) * dt);
        // Bounds of either sign let the row act both ways along the axis, since the limb may be
        // moving towards the target or away from it.
        damping.setMinimumMagnitude(-dampingBound);
        damping.setMaximumMagnitude(dampingBound);
        m_module->insertConstraint(&damping);

        RBPointConstraint& drive = m_driveRows[i];
        drive.setAxis(axis);
        drive.setPoint(attachment);
        // An error of 0.5 along the axis and a step of 0.01 ask for 0.5 * 0.1 / 0.01 = 5.0, which
        // a maximum velocity of 2 cuts to 2. The maximum must not be negative, or the lower limit
        // would lie above the upper one. Clamping each axis by itself can turn the direction of
        // the pull when only some axes reach the limit.
        drive.setTarget(kvr::clamp(axis.dot(error) * kDriveCatchUp / dt, -m_maximumVelocity, m_maximumVelocity));
        drive.setMinimumMagnitude(-driveBound);
        drive.setMaximumMagnitude(driveBound);
        m_module->insertConstraint(&drive);
    }
}

} // namespace kvr

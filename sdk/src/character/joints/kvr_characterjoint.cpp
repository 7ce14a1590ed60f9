/*
 * Ties a child bone's rigid body to the body of the nearest simulated bone above its parent, using
 * point, drive, cone and damping rows. setChildBone or linkBones names the bones, updateProperties
 * binds the bodies and computes the anchors, and reposition refreshes what depends on the parent
 * bone's pose. In each step onInteract fills the rows that apply and records the optional ones in
 * m_rowFlags, which collectConstraints then reads. The parent bone need not be simulated itself,
 * so values given in its frame are carried over to body 1's frame.
 */
#include "character/kvr_characterjoint.h"

#include "character/kvr_bone.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_matrix.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

/// A full turn: the default cone limit angle, which leaves the cone open.
constexpr float kFullTurn = 2.0f * kPi;
/// The drive rows ask for this share of the turn that would reach the target in one step, so
/// that the bone settles on its target rather than overshooting it.
constexpr float kDriveGain = 0.4f;
/// Anchors closer than this (squared, m^2) have no direction to build the point rows on.
constexpr float kCoincidentAnchors = kFloatEpsilon;

// Unit vector along world axis i, for i from 0 to 2; any other index gives the zero vector.
Vector worldAxis(unsigned int i) { return Vector(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f); }

} // namespace

CharacterJoint::CharacterJoint(float damping)
    : m_damping(damping)
    , m_coneLimitAngle(kFullTurn)
{
    m_blockInteractions = true;
    announce(RemoteDebug::kJoint, className());
    for (const RBPointConstraint& row : m_pointRows)
        announceRow(row);
    for (const RBAngularConstraint& row : m_driveRows)
        announceRow(row);
    announceRow(m_coneRow);
    announceRow(m_dampingRow);
    KVR_REMOTE_PUBLISH(this, "Damping", m_damping);
    KVR_REMOTE_PUBLISH(this, "Cone angle", m_coneLimitAngle);
    KVR_REMOTE_PUBLISH(this, "Cone axis", storedVector(m_coneLimitDirection));
}

CharacterJoint::~CharacterJoint()
{
    // Comes first, while the rows are still alive: they are members and are gone once this
    // destructor has finished.
    leaveEngines();
    // Deleted apart from its bone, the bone would go on repositioning it in every step.
    if (m_childBone && m_childBone->getJoint() == this)
        m_childBone->setJoint(nullptr);
}

void CharacterJoint::setDamping(float damping)
{
    // Read afresh by onInteract, so a change counts from the next step. Zero or less switches the
    // damping row off.
    m_damping = damping;
    KVR_REMOTE_REPUBLISH(this, "Damping", m_damping);
}

void CharacterJoint::setConeLimitAngle(float angle)
{
    m_coneLimitAngle = angle;
    KVR_REMOTE_REPUBLISH(this, "Cone angle", m_coneLimitAngle);
}

Vector CharacterJoint::storedVector(const Direction& direction)
{
    // Gives a zero direction as a plain zero vector, so that an unset axis can be stored and
    // published like any other and reads back as zero.
    return direction.isZero() ? Vector() : Vector(direction);
}

// The angle between two directions never exceeds pi, so a limit at or beyond pi cannot be reached
// and is treated as none. The default of a full turn gives pi - 2 pi < 0, hence no limit; pi / 2
// is active; negative angles switch the limit off.
bool CharacterJoint::limitIsActive(float angle) { return angle >= 0.0f && kPi - angle > kFloatEpsilon; }

void CharacterJoint::setChildBone(Bone* child)
{
    m_childBone = child;
    if (child) {
        m_parentBone = child->getParent();
        // The child's frame is relative to its parent, so its origin is the joint point in the
        // parent bone's coordinates. The bodies are not touched here; updateProperties must follow
        // to bind them.
        m_jointPoint = child->getFrame().getOrigin();
    } else {
        m_parentBone = nullptr;
        m_jointPoint = Point();
    }
}

void CharacterJoint::linkBones(Bone* parent, Bone* child)
{
    // Sets the bones only and, unlike setChildBone, leaves m_jointPoint as it is, so a joint point
    // read from storage is kept.
    m_parentBone = parent;
    m_childBone = child;
}

Bone* CharacterJoint::findSimulatedAncestor() const
{
    return m_parentBone ? m_parentBone->getParentSimulatedBone() : nullptr;
}

Direction CharacterJoint::parentToBody1(const Direction& direction) const
{
    // Goes by way of world space, because the parent bone can be turned relative to body 1. Both
    // m_parentBone and body 1 must be set; callers check this first.
    const Direction world = m_parentBone->getAbsoluteFrame().transformToParent(direction);
    return getRigidBody1()->getFrame().transformToLocal(world);
}

void CharacterJoint::updateProperties()
{
    // Cleared up front and set again only at the end, so that an early return leaves it false and
    // a derived class knows not to use the bodies.
    m_bodiesBound = false;
    Bone* ancestor = findSimulatedAncestor();
    if (!ancestor || !ancestor->getRigidBody()) {
        KVR_ERROR("No simulated bone found above parent");
        return;
    }
    RigidBody* body1 = ancestor->getRigidBody();
    if (!body1->getEngine())
        KVR_ERROR("Parent RigidBody not inserted into engine");
    RigidBody* body2 = m_childBone ? m_childBone->getRigidBody() : nullptr;
    if (!body2) {
        KVR_ERROR("Child has no rigid body");
        return;
    }

    // The engine keeps an inserted joint in the lists of both its bodies, so a joint that moves
    // to other bodies leaves the engine for the change.
    Engine* engine = m_inserted ? getEngine() : nullptr;
    // Compared before the entities are overwritten below; afterwards they would match in every
    // case. The engine is kept in a local so that the joint can be inserted again into the one it
    // left.
    const bool rebind = engine && (getEntity1() != body1 || getEntity2() != body2);
    if (rebind)
        engine->remove(this);
    setEntity1(body1);
    setEntity2(body2);
    bindRows();
    // One loop serves both arrays, so they must have the same length. The drive rows keep these
    // world axes, while onInteract gives the point rows new ones in each step.
    for (unsigned int i = 0; i < kPointRowCount; ++i) {
        m_pointRows[i].setAxis(worldAxis(i));
        m_driveRows[i].setAxis1(worldAxis(i));
        m_driveRows[i].setAxis2(worldAxis(i));
    }
    // The joint seen from each side: the joint point carried from the parent bone through world
    // space to body 1, and the child bone's origin in body 2. onInteract works to bring the two
    // together.
    m_anchor1 = body1->getFrame().transformToLocal(m_parentBone->getAbsoluteFrame().transformToParent(m_jointPoint));
    m_anchor2 = body2->getFrame().transformToLocal(m_childBone->getAbsoluteFrame().getOrigin());
    m_bodiesBound = true;
    if (rebind)
        engine->insert(this);
}

void CharacterJoint::reposition()
{
    // Can be called before the bodies are bound, in which case there is no frame to convert into.
    if (!m_parentBone || !getRigidBody1() || !getEntity1()->hasCapability(ClassId::kRigidBody))
        return;
    const Point world = m_parentBone->getAbsoluteFrame().transformToParent(m_jointPoint);
    // An animated parent bone can move relative to body 1, so the anchor and cone axis on that
    // side go stale. The child's anchor is fixed in its own body and needs no refresh.
    m_anchor1 = getRigidBody1()->getFrame().transformToLocal(world);
    m_coneAxis1 = parentToBody1(m_coneLimitDirection);
}

void CharacterJoint::onInsert()
{
    bindRows();
    RBJoint::onInsert();
    m_inserted = true;
}

void CharacterJoint::onRemove()
{
    RBJoint::onRemove();
    // Rows filled in an earlier step must not be reported by collectConstraints once the joint is
    // out of the engine.
    m_rowFlags = 0;
    m_inserted = false;
}

bool CharacterJoint::fillLimitRow(
    RBAngularConstraint& row, const Direction& side1, const Direction& side2, float limit, float dt)
{
    if (side1.isZero() || side2.isZero())
        return false;
    // The unsigned angle between the sides; the direction in which it opens is carried by the axis
    // below.
    const float angle = side1.getAngleTo(side2);
    // Negated before it becomes a direction, so that parallel sides give the zero direction.
    const Direction axis(-side1.cross(side2), false);
    // Parallel sides leave no axis to turn about, so no row is made in that step.
    if (axis.isZero())
        return false;
    const Vector relativeSpin = getRigidBody2()->getAngularVelocity() - getRigidBody1()->getAngularVelocity();
    // How much the angle will open in this step at the present relative spin; negative when the
    // sides are closing.
    const float predictedChange = -relativeSpin.dot(axis) * dt;
    // The row comes in before the limit is reached, so that one step cannot carry the bone
    // past it.
    if (angle + predictedChange + m_rigidBodyModule->getCollisionEpsilon() < limit)
        return false;
    // At angle 0.9, opening by 0.1 in the step, with a limit of 1.0, the row goes in with an error
    // of 0.1, the room still left. Past the limit the error turns negative.
    row.setAxis1(axis);
    row.setAxis2(axis);
    row.setConstraintError(limit - angle);
    // A magnitude that cannot fall below zero makes the row one-sided: it resists opening beyond
    // the limit but does not hold the bone there when it turns back.
    row.setMinimumMagnitude(0.0f);
    row.setMaximumMagnitude(kFloatMax);
    insertRow(row);
    return true;
}

void CharacterJoint::onInteract(float dt)
{
    // Cleared before any return, so that a step that fills nothing does not leave flags from the
    // last one.
    m_rowFlags = 0;
    // A joint without its bones (one read on its own, without a character) holds nothing.
    if (!canHandOverRows() || !m_childBone)
        return;
    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    const Frame& frame1 = body1->getFrame();
    const Frame& frame2 = body2->getFrame();

    // Point rows: both anchors meet halfway; a virtual parent carries its anchor along with its
    // animated motion.
    const Point p1 = frame1.transformToParent(m_anchor1);
    const Point p2 = frame2.transformToParent(m_anchor2);
    const Vector half = p1.getVectorTo(p2).scale(0.5f);
    const Point mid = p1 + half;
    const Vector parentVelocity = m_parentBone ? m_parentBone->getVirtualVelocity(p1) : Vector();
    // With the anchors apart, the basis is built on the gap. Anchors 0.02 apart give a half gap of
    // 0.01, and the row along it takes that as its error while the other two get 0.
    const Matrix basis = half.getLengthSquared() > kCoincidentAnchors ? Matrix::createONBase(half) : Matrix();
    for (unsigned int i = 0; i < kPointRowCount; ++i) {
        const Vector axis = basis.getColumnVector(i);
        RBPointConstraint& row = m_pointRows[i];
        row.setAxis(axis);
        row.setPoint(mid);
        row.setTarget(axis.dot(parentVelocity));
        row.setConstraintError(axis.dot(half));
        insertRow(row);
    }

    // Drive rows: turn the child's body towards its animation target.
    const float strength = m_childBone->getAnimationStrength();
    // The test of dt also guards the division below. A strength of zero leaves the bone to the
    // other rows.
    if (strength > 0.0f && dt > 0.0f) {
        Frame target = m_childBone->getAnimationTarget();
        // The animation target is relative to the parent bone, whereas the turn is measured
        // between world orientations.
        if (m_parentBone)
            target = m_parentBone->getAbsoluteFrame().transformToParent(target);
        const Vector turnRate = frame2.getBase().getRotationVectorTo(target.getBase()).scale(1.0f / dt);
        const float maximumRate = m_childBone->getMaximumAngularVelocity();
        for (RBAngularConstraint& row : m_driveRows) {
            // A component of 0.1 rad with dt 0.02 asks for 5 rad/s, of which 0.4 is 2; a maximum
            // of 1.5 then cuts it to 1.5. The clamp works on each axis separately, not on the
            // length of the whole turn rate.
            const float rate = kvr::clamp(kDriveGain * row.getAxis1().dot(turnRate), -maximumRate, maximumRate);
            row.setTarget(-rate);
            // The animation strength bounds the row both ways, so a load that needs more than this
            // can hold the bone off its target.
            row.setMinimumMagnitude(-strength);
            row.setMaximumMagnitude(strength);
            insertRow(row);
        }
        m_rowFlags |= kDriveRows;
    }

    if (limitIsActive(m_coneLimitAngle)
        && fillLimitRow(m_coneRow, frame1.transformToParent(m_coneAxis1), frame2.transformToParent(m_boneVector),
            m_coneLimitAngle, dt))
        m_rowFlags |= kConeRow;

    if (m_damping > 0.0f) {
        const Vector relativeSpin = body2->getAngularVelocity() - body1->getAngularVelocity();
        const Direction axis(relativeSpin, false);
        if (!axis.isZero()) {
            // The row works along the relative spin, and its bound grows with that spin: 10 rad/s
            // with damping 2 and dt 0.01 gives 0.2. Bodies that turn together give a zero axis and
            // no row.
            const float bound = std::fabs(axis.getOriginalLength() * m_damping * dt);
            m_dampingRow.setAxis1(axis);
            m_dampingRow.setAxis2(axis);
            m_dampingRow.setConstraintError(0.0f);
            m_dampingRow.setMinimumMagnitude(-bound);
            m_dampingRow.setMaximumMagnitude(bound);
            insertRow(m_dampingRow);
            m_rowFlags |= kDampingRow;
        }
    }
}

void CharacterJoint::collectConstraints(Array<RBConstraint*>* rows)
{
    RBJoint::collectConstraints(rows);
    for (RBPointConstraint& row : m_pointRows)
        rows->add(&row);
    // Optional rows are listed only if the last onInteract filled them; the others may hold values
    // from an earlier step.
    if (m_rowFlags & kDriveRows)
        for (RBAngularConstraint& row : m_driveRows)
            rows->add(&row);
    if (m_rowFlags & kConeRow)
        rows->add(&m_coneRow);
    if (m_rowFlags & kDampingRow)
        rows->add(&m_dampingRow);
}

void CharacterJoint::collectOwnRows(Array<RBConstraint*>* rows)
{
    // Lists every row whatever m_rowFlags says, in contrast to collectConstraints.
    for (RBPointConstraint& row : m_pointRows)
        rows->add(&row);
    for (RBAngularConstraint& row : m_driveRows)
        rows->add(&row);
    rows->add(&m_coneRow);
    rows->add(&m_dampingRow);
}

void CharacterJoint::serialize(SerializeOutputAdapter* out)
{
    // Field order is the stored format and must match the reading overload. Bones and row contents
    // are not written here: the bones are linked separately and the rows are refilled in each
    // step.
    RBJoint::serialize(out);
    out->writePoint(m_jointPoint);
    out->writePoint(m_anchor1);
    out->writePoint(m_anchor2);
    out->writePoint(m_sparePoint);
    out->writeReal(m_damping);
    out->writeVector(storedVector(m_coneLimitDirection));
    out->writeVector(storedVector(m_coneAxis1));
    out->writeVector(storedVector(m_boneVector));
    out->writeReal(m_coneLimitAngle);
}

void CharacterJoint::serialize(SerializeInputAdapter* in)
{
    RBJoint::serialize(in);
    m_jointPoint = in->readPoint();
    m_anchor1 = in->readPoint();
    m_anchor2 = in->readPoint();
    m_sparePoint = in->readPoint();
    m_damping = in->readReal();
    m_coneLimitDirection.set(in->readVector(), false);
    m_coneAxis1.set(in->readVector(), false);
    m_boneVector.set(in->readVector(), false);
    m_coneLimitAngle = in->readReal();
    // The constructor published its default values, so the loaded ones have to be sent again.
    KVR_REMOTE_REPUBLISH(this, "Damping", m_damping);
    KVR_REMOTE_REPUBLISH(this, "Cone angle", m_coneLimitAngle);
    KVR_REMOTE_REPUBLISH(this, "Cone axis", storedVector(m_coneLimitDirection));
}

} // namespace kvr

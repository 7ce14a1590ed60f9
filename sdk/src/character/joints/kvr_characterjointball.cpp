/*
 * Extends the base joint with a twist limit about the bone, on top of the cone that limits its
 * swing. A twist range is held as a half range plus a reference direction turned to the middle of
 * the range, so one symmetric limit row can enforce it. setChildBone derives the references from
 * the cone axis and bone vector, updateProperties and reposition carry them into body 1's frame,
 * and onInteract removes the swing before it measures the twist. Each override calls its base
 * version first and builds on its results.
 */
#include "character/kvr_characterjointball.h"

#include "character/kvr_bone.h"
#include "kvr_matrix.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rigidbody.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

/// A cross product shorter than this leaves the cone axis and the bone vector parallel, with
/// no plane of their own to take the twist reference from.
constexpr float kParallelCross = 1.1754944e-38f;

} // namespace

// A half range of pi counts as no limit in limitIsActive, so a joint made this way twists freely.
CharacterJointBall::CharacterJointBall(float damping)
    : CharacterJoint(damping)
    , m_twistLimitAngle(kPi)
    , m_minTwist(-kPi)
    , m_maxTwist(kPi)
{
    construct();
}

CharacterJointBall::CharacterJointBall(
    const Direction& coneAxis, const Direction& boneVector, float coneAngle, float twistAngle, float damping)
    : CharacterJointBall(coneAxis, boneVector, coneAngle, -twistAngle, twistAngle, damping)
{
}

// Both directions are given in the parent bone's frame. A range from -0.2 to 0.6 is stored as a
// half range of 0.4; its middle, 0.2, is worked into the twist reference by setChildBone.
CharacterJointBall::CharacterJointBall(const Direction& coneAxis, const Direction& boneVector, float coneAngle,
    float twistMin, float twistMax, float damping)
    : CharacterJoint(damping)
    , m_twistLimitAngle((twistMax - twistMin) * 0.5f)
    , m_minTwist(twistMin)
    , m_maxTwist(twistMax)
    , m_parentBoneVector(boneVector)
{
    m_coneLimitDirection = coneAxis;
    setConeLimitAngle(coneAngle);
    construct();
    // The base constructor published this value before the axis was assigned.
    KVR_REMOTE_PUBLISH(this, "Cone axis", storedVector(m_coneLimitDirection));
}

// Leaves the engines here, while m_twistRow and this class's overrides still exist; in the base
// destructor both are gone.
CharacterJointBall::~CharacterJointBall() { leaveEngines(); }

void CharacterJointBall::construct()
{
    // While the base constructor ran, className() could not yet resolve to this class, so the
    // joint is announced again under its own name.
    announce(RemoteDebug::kJoint, className());
    announceRow(m_twistRow);
    KVR_REMOTE_PUBLISH(this, "Twist angle", m_twistLimitAngle);
    KVR_REMOTE_PUBLISH(this, "Twist min", m_minTwist);
    KVR_REMOTE_PUBLISH(this, "Twist max", m_maxTwist);
    KVR_REMOTE_PUBLISH(this, "Bone vector", storedVector(m_boneVector));
}

void CharacterJointBall::setChildBone(Bone* child)
{
    CharacterJoint::setChildBone(child);
    // The base has cleared its bones by now; the directions computed for an earlier child are left
    // as they were.
    if (!child)
        return;
    const Frame childFrame = child->getFrame();
    const Direction& coneAxis = m_coneLimitDirection;
    // The same bone vector seen from the child, so that it turns with the child's body and can be
    // compared with the cone axis.
    m_boneVector = childFrame.transformToLocal(m_parentBoneVector);

    // The twist reference lies at right angles to both the cone axis and the bone vector; when
    // they are parallel any direction at right angles to the axis serves.
    const Vector cross = coneAxis.cross(m_parentBoneVector);
    const float length = cross.getLength();
    const Direction reference = length < kParallelCross
        ? Direction(Matrix::createONBase(coneAxis).getColumnVector(1), false)
        : Direction(cross.scale(1.0f / length), true);
    // The child keeps the reference unturned, while the parent's copy is turned about the cone
    // axis by the middle of the range. For -0.2 to 0.6 that is a turn of 0.2, after which the
    // allowed twist is 0.4 to either side.
    m_childTwistReference = childFrame.transformToLocal(reference);
    const float middle = (m_minTwist + m_maxTwist) * 0.5f;
    m_twistReference = coneAxis.isZero() ? reference : reference.rotate(coneAxis.scale(middle));
    KVR_REMOTE_REPUBLISH(this, "Bone vector", storedVector(m_boneVector));
}

void CharacterJointBall::updateProperties()
{
    CharacterJoint::updateProperties();
    // Without bound bodies parentToBody1 would have no frame of body 1 to convert into.
    if (!m_bodiesBound)
        return;
    m_twistRow.setBody1(getRigidBody1());
    m_twistRow.setBody2(getRigidBody2());
    m_coneAxis1 = parentToBody1(m_coneLimitDirection);
    m_twistReference1 = parentToBody1(m_twistReference);
}

void CharacterJointBall::reposition()
{
    CharacterJoint::reposition();
    // The twist reference is tied to the parent bone like the cone axis, which the base has just
    // refreshed, and both must describe the same pose.
    if (m_parentBone && getRigidBody1())
        m_twistReference1 = parentToBody1(m_twistReference);
}

void CharacterJointBall::onInteract(float dt)
{
    // Has to come first: it resets m_rowFlags, and would wipe the twist flag if it ran later. Its
    // early returns are not visible here, so the conditions are tested again.
    CharacterJoint::onInteract(dt);
    if (!canHandOverRows() || !m_childBone || !limitIsActive(m_twistLimitAngle))
        return;
    const Frame& frame1 = getRigidBody1()->getFrame();
    const Frame& frame2 = getRigidBody2()->getFrame();
    Direction reference1 = frame1.transformToParent(m_twistReference1);
    const Direction reference2 = frame2.transformToParent(m_childTwistReference);
    const Direction coneAxis = frame1.transformToParent(m_coneAxis1);
    const Direction boneVector = frame2.transformToParent(m_boneVector);
    if (reference1.isZero() || coneAxis.isZero() || boneVector.isZero())
        return;

    // Take the swing out: turn the parent's reference with the bone vector's swing away from the
    // cone axis, so that what is left between the references is twist alone.
    const Direction swingAxis(coneAxis.cross(boneVector), false);
    // With the cone axis along x and the bone swung to y, the swing is a quarter turn about z and
    // takes a reference along y to -x. An untwisted child's reference has made the same turn, so
    // the angle left is 0. Parallel directions mean no swing and nothing to turn.
    if (!swingAxis.isZero())
        reference1 = reference1.rotate(swingAxis.scale(coneAxis.getAngleTo(boneVector)));

    // The angle is unsigned and the row's axis flips with the side of the twist, so this one row
    // limits both ends of the range.
    if (fillLimitRow(m_twistRow, reference1, reference2, m_twistLimitAngle, dt))
        m_rowFlags |= kTwistRow;
}

void CharacterJointBall::collectConstraints(Array<RBConstraint*>* rows)
{
    CharacterJoint::collectConstraints(rows);
    if (m_rowFlags & kTwistRow)
        rows->add(&m_twistRow);
}

void CharacterJointBall::collectOwnRows(Array<RBConstraint*>* rows)
{
    CharacterJoint::collectOwnRows(rows);
    // Added without regard to the flag, as the base does with its own rows.
    rows->add(&m_twistRow);
}

void CharacterJointBall::serialize(SerializeOutputAdapter* out)
{
    // The twist fields follow the base's, which already include the bone vector in the child's
    // frame; the reading overload relies on this order.
    CharacterJoint::serialize(out);
    out->writeVector(storedVector(m_twistReference));
    out->writeVector(storedVector(m_twistReference1));
    out->writeVector(storedVector(m_childTwistReference));
    out->writeVector(storedVector(m_parentBoneVector));
    out->writeReal(m_twistLimitAngle);
    out->writeReal(m_minTwist);
    out->writeReal(m_maxTwist);
}

void CharacterJointBall::serialize(SerializeInputAdapter* in)
{
    CharacterJoint::serialize(in);
    m_twistReference.set(in->readVector(), false);
    m_twistReference1.set(in->readVector(), false);
    m_childTwistReference.set(in->readVector(), false);
    m_parentBoneVector.set(in->readVector(), false);
    m_twistLimitAngle = in->readReal();
    m_minTwist = in->readReal();
    m_maxTwist = in->readReal();
    // Replaces the values published during construction, including the bone vector that the base
    // has read.
    KVR_REMOTE_REPUBLISH(this, "Twist angle", m_twistLimitAngle);
    KVR_REMOTE_REPUBLISH(this, "Twist min", m_minTwist);
    KVR_REMOTE_REPUBLISH(this, "Twist max", m_maxTwist);
    KVR_REMOTE_REPUBLISH(this, "Bone vector", storedVector(m_boneVector));
}

} // namespace kvr

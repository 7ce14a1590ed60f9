/*
 * Holds two bodies of a character together so that they turn against each other about one axis,
 * within a bend range. Setting the child bone fixes the zero pose and turns the range into the
 * base joint's cone limit. Binding the bodies then converts the parent-side axes to body 1's
 * coordinates. Each interaction step compares the axis as carried by both bodies and hands over
 * two angular rows that remove the tilt, leaving rotation about the axis itself free.
 */
#include "character/kvr_characterjointhinge.h"

#include "character/kvr_bone.h"
#include "kvr_debug.h"
#include "kvr_matrix.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rigidbody.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

/// The world axis least aligned with `axis`; ties keep the earlier of x, y, z.
Vector leastAlignedWorldAxis(const Vector& axis)
{
    Vector chosen(1.0f, 0.0f, 0.0f);
    // Strict comparisons decide ties: for (0, 0, 1), x and y both give 0, so x stays chosen.
    if (std::fabs(axis.dot(chosen)) > std::fabs(axis.getY()))
        chosen = Vector(0.0f, 1.0f, 0.0f);
    if (std::fabs(axis.dot(chosen)) > std::fabs(axis.getZ()))
        chosen = Vector(0.0f, 0.0f, 1.0f);
    return chosen;
}

} // namespace

CharacterJointHinge::CharacterJointHinge()
    : CharacterJoint(0.0f)
    , m_minBend(-kPi)
    , m_maxBend(kPi)
{
    construct();
}

CharacterJointHinge::CharacterJointHinge(const Direction& axis, float damping)
    : CharacterJointHinge(axis, -kPi, kPi, damping)
{
}

CharacterJointHinge::CharacterJointHinge(const Direction& axis, float minBend, float maxBend, float damping)
    : CharacterJoint(damping)
    , m_axis(axis)
    , m_minBend(minBend)
    , m_maxBend(maxBend)
{
    construct();
}

// The alignment rows are members, destroyed once this body ends, so the joint leaves its engines
// here and not later in the base destructor.
CharacterJointHinge::~CharacterJointHinge() { leaveEngines(); }

void CharacterJointHinge::construct()
{
    announce(RemoteDebug::kJoint, className());
    for (const RBAngularConstraint& row : m_alignmentRows)
        announceRow(row);
    KVR_REMOTE_PUBLISH(this, "Hinge axis", storedVector(m_axis));
    KVR_REMOTE_PUBLISH(this, "Bend min", m_minBend);
    KVR_REMOTE_PUBLISH(this, "Bend max", m_maxBend);
    KVR_REMOTE_PUBLISH(this, "Bone vector", storedVector(m_boneVector));
}

// Stores the value alone; the cone limit is computed from it in setChildBone().
void CharacterJointHinge::setMinBend(float bend)
{
    m_minBend = bend;
    KVR_REMOTE_REPUBLISH(this, "Bend min", m_minBend);
}

void CharacterJointHinge::setMaxBend(float bend)
{
    m_maxBend = bend;
    KVR_REMOTE_REPUBLISH(this, "Bend max", m_maxBend);
}

void CharacterJointHinge::setChildBone(Bone* child)
{
    CharacterJoint::setChildBone(child);
    // A bone that loses its parent passes null here; the hinge references then keep their last
    // values.
    if (!child)
        return;
    // The bend range becomes a cone about a direction at right angles to the hinge axis, turned
    // to the middle of the range, with half the range as its angle: the base joint's cone row then
    // stops the bend at both ends.
    const Vector axis = storedVector(m_axis);
    // The least aligned world axis cannot be parallel to a nonzero hinge axis, so this cross
    // product does not vanish.
    const Direction reference(leastAlignedWorldAxis(axis).cross(axis), false);
    const Frame childFrame = child->getFrame();
    // The child's frame at this moment defines bend zero.
    m_childAxis = childFrame.transformToLocal(m_axis);
    // For a range of -0.5 to 1.5 the cone angle is 1.0 and its direction is turned by 0.5. The
    // bone vector starts at the unturned reference, so it reaches the cone's edge at exactly those
    // two bends.
    setConeLimitAngle((m_maxBend - m_minBend) * 0.5f);
    m_coneLimitDirection = reference.rotate(axis.scale((m_maxBend + m_minBend) * 0.5f));
    m_boneVector = childFrame.transformToLocal(reference);
    KVR_REMOTE_REPUBLISH(this, "Cone axis", storedVector(m_coneLimitDirection));
    KVR_REMOTE_REPUBLISH(this, "Bone vector", storedVector(m_boneVector));
}

void CharacterJointHinge::updateProperties()
{
    CharacterJoint::updateProperties();
    if (!m_bodiesBound)
        return;
    for (RBAngularConstraint* row : {&m_alignmentRows[0], &m_alignmentRows[1], &m_coneRow}) {
        row->setBody1(getRigidBody1());
        row->setBody2(getRigidBody2());
    }
    // onInteract() carries this axis to the world with body 1's frame, so it must be in that
    // body's coordinates, not the parent bone's.
    m_axis1 = parentToBody1(m_axis);
    m_coneAxis1 = parentToBody1(m_coneLimitDirection);
}

// Bones call this after moving their body or frame, which can change how the parent bone lies
// relative to body 1.
void CharacterJointHinge::reposition()
{
    CharacterJoint::reposition();
    if (m_parentBone && getRigidBody1())
        m_axis1 = parentToBody1(m_axis);
}

bool CharacterJointHinge::checkBodiesInserted() const
{
    const RigidBody* body1 = getRigidBody1();
    const RigidBody* body2 = getRigidBody2();
    if (body1 && body2 && body1->getEngine() && body2->getEngine())
        return true;
    KVR_ERROR("both RigidBodies must be inserted into an engine");
    return false;
}

void CharacterJointHinge::onInsert()
{
    // The result is ignored: a missing engine is reported, but insertion goes on.
    checkBodiesInserted();
    CharacterJoint::onInsert();
}

void CharacterJointHinge::onInteract(float dt)
{
    // A body outside the engine is not simulated, so the joint holds nothing against it.
    if (!checkBodiesInserted())
        return;
    CharacterJoint::onInteract(dt);
    if (!canHandOverRows() || !m_childBone)
        return;
    const Direction axis1 = getRigidBody1()->getFrame().transformToParent(m_axis1);
    const Direction axis2 = getRigidBody2()->getFrame().transformToParent(m_childAxis);
    if (axis1.isZero() || axis2.isZero())
        return;
    const Matrix basis = Matrix::createONBase(axis1);
    // The cross product's length is the sine of the tilt, and its part along each basis column is
    // that row's share. A tilt of 0.1 rad about the first column used gives 0.0998, which asin
    // turns back into an error of 0.1; the other row gets 0.
    const Vector misalignment = axis1.cross(axis2);
    for (unsigned int i = 0; i < 2; ++i) {
        const Vector about = basis.getColumnVector(i + 1);
        RBAngularConstraint& row = m_alignmentRows[i];
        row.setAxis1(about);
        row.setAxis2(about);
        row.setConstraintError(kvr::asin(about.dot(misalignment)));
        insertRow(row);
    }
    // collectConstraints() lists the alignment rows only while this flag is set.
    m_rowFlags |= kAlignmentRows;
}

void CharacterJointHinge::collectConstraints(Array<RBConstraint*>* rows)
{
    CharacterJoint::collectConstraints(rows);
    if (m_rowFlags & kAlignmentRows)
        for (RBAngularConstraint& row : m_alignmentRows)
            rows->add(&row);
}

void CharacterJointHinge::collectOwnRows(Array<RBConstraint*>* rows)
{
    CharacterJoint::collectOwnRows(rows);
    for (RBAngularConstraint& row : m_alignmentRows)
        rows->add(&row);
}

void CharacterJointHinge::serialize(SerializeOutputAdapter* out)
{
    CharacterJoint::serialize(out);
    // The reading overload must take these values in the same order. The child axis is stored
    // because a joint read from a file is relinked without setChildBone(), which would take the
    // current pose as zero.
    out->writeVector(storedVector(m_axis));
    out->writeVector(storedVector(m_axis1));
    out->writeVector(storedVector(m_childAxis));
    out->writeReal(m_minBend);
    out->writeReal(m_maxBend);
}

void CharacterJointHinge::serialize(SerializeInputAdapter* in)
{
    CharacterJoint::serialize(in);
    m_axis.set(in->readVector(), false);
    m_axis1.set(in->readVector(), false);
    m_childAxis.set(in->readVector(), false);
    m_minBend = in->readReal();
    m_maxBend = in->readReal();
    KVR_REMOTE_REPUBLISH(this, "Hinge axis", storedVector(m_axis));
    KVR_REMOTE_REPUBLISH(this, "Bend min", m_minBend);
    KVR_REMOTE_REPUBLISH(this, "Bend max", m_maxBend);
    KVR_REMOTE_REPUBLISH(this, "Bone vector", storedVector(m_boneVector));
}

} // namespace kvr

/*
 * Builds the constraints on the angle at particle 0 between the arms to particles 1 and 2. The
 * angle comes from an arc cosine, so it has no sign and lies between 0 and pi; limits are folded
 * into the same range to be comparable with it. The derived constructors measure the current angle
 * once the base has stored the particles, which must already be in place.
 */
#include "verlet/kvr_vltsimpleangularconstraint.h"

#include "kvr_debug.h"
#include "verlet/kvr_vltangles.h"

namespace kvr {

VLTSimpleAngularConstraint::VLTSimpleAngularConstraint(
    ConstraintType type, VLTObject* object, unsigned int particle0, unsigned int particle1, unsigned int particle2)
    : VLTConstraint(type, object)
    , m_particles {particle0, particle1, particle2}
{
}

Vector VLTSimpleAngularConstraint::getVector1() const
{
    return getPosition(m_particles[1]) - getPosition(m_particles[0]);
}
Vector VLTSimpleAngularConstraint::getVector2() const
{
    return getPosition(m_particles[2]) - getPosition(m_particles[0]);
}

float VLTSimpleAngularConstraint::getAngle() const
{
    const Vector arm1 = getVector1();
    const Vector arm2 = getVector2();
    // kvr::acos clamps, and answers pi for the 0 / 0 of an arm with no length.
    return kvr::acos(arm1.dot(arm2) / (arm2.getLength() * arm1.getLength()));
}

// Folds an angle onto the range of getAngle(): one that wraps to 1.5 pi becomes 2 pi - 1.5 pi =
// 0.5 pi, while 0.5 pi stays as it is.
float VLTSimpleAngularConstraint::validateAngle(float angle)
{
    const float turn = vlt::wrapToTurn(angle);
    return turn < kPi ? turn : vlt::kTwoPi - turn;
}

void VLTSimpleAngularConstraint::reportBadSlot() { KVR_ERROR("index out of bounds"); }

VLTStiffSimpleAngularConstraint::VLTStiffSimpleAngularConstraint(
    VLTObject* object, unsigned int particle0, unsigned int particle1, unsigned int particle2)
    : VLTSimpleAngularConstraint(kStiff, object, particle0, particle1, particle2)
    , m_restAngle(getAngle())
{
}

VLTMinMaxSimpleAngularConstraint::VLTMinMaxSimpleAngularConstraint(VLTObject* object, unsigned int particle0,
    unsigned int particle1, unsigned int particle2, float minAngle, float maxAngle, float damping)
    : VLTSimpleAngularConstraint(kMinMax, object, particle0, particle1, particle2)
    , m_minAngle(validateAngle(minAngle))
    , m_maxAngle(validateAngle(maxAngle))
    , m_damping(damping)
    , m_previousAngle(getAngle())
{
}

} // namespace kvr

/*
 * Measures the angle between two wings, running from particle 0 to particles 1 and 2, about the
 * axis from particle 0 to particle 3, and keeps the rest angles and limits that the iterative
 * solver compares it with. Stiff and soft constraints take their rest angle from the pose at
 * construction, so the particles must already be in place. Limits are stored as a range whose
 * minimum may be negative.
 */
#include "verlet/kvr_vltangularconstraint.h"

#include "kvr_debug.h"
#include "verlet/kvr_vltangles.h"

namespace kvr {

VLTAngularConstraint::VLTAngularConstraint(ConstraintType type, VLTObject* object, unsigned int particle0,
    unsigned int particle1, unsigned int particle2, unsigned int particle3)
    : VLTConstraint(type, object)
    , m_particles {particle0, particle1, particle2, particle3}
{
}

Vector VLTAngularConstraint::getVector1() const { return getPosition(m_particles[1]) - getPosition(m_particles[0]); }
Vector VLTAngularConstraint::getVector2() const { return getPosition(m_particles[2]) - getPosition(m_particles[0]); }
Vector VLTAngularConstraint::getAxisVector() const { return getPosition(m_particles[3]) - getPosition(m_particles[0]); }

// The projections drop each wing's part along the axis, since angleAbout needs both vectors at
// right angles to it. The result lies in [0, 2 pi).
float VLTAngularConstraint::getAngle() const
{
    const Direction axis(getAxisVector(), false);
    return vlt::angleAbout(
        axis.getPerpendicularProjection(getVector1()), axis.getPerpendicularProjection(getVector2()), axis);
}

float VLTAngularConstraint::validateAngle(float angle) { return vlt::wrapToTurn(angle); }

void VLTAngularConstraint::reportBadSlot() { KVR_ERROR("index out of bounds"); }

VLTStiffAngularConstraint::VLTStiffAngularConstraint(
    VLTObject* object, unsigned int particle0, unsigned int particle1, unsigned int particle2, unsigned int particle3)
    : VLTAngularConstraint(kStiff, object, particle0, particle1, particle2, particle3)
    , m_restAngle(getAngle())
{
}

VLTSoftAngularConstraint::VLTSoftAngularConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1,
    unsigned int particle2, unsigned int particle3, float stiffness)
    : VLTAngularConstraint(kSoft, object, particle0, particle1, particle2, particle3)
    , m_restAngle(getAngle())
    , m_stiffness(stiffness)
{
}

// The previous angle starts at the present one, so damping sees no change until the wings move.
VLTMinMaxAngularConstraint::VLTMinMaxAngularConstraint(VLTObject* object, unsigned int particle0,
    unsigned int particle1, unsigned int particle2, unsigned int particle3, float minAngle, float maxAngle,
    float damping)
    : VLTAngularConstraint(kMinMax, object, particle0, particle1, particle2, particle3)
    , m_minAngle(validateAngle(minAngle))
    , m_maxAngle(0.0f)
    , m_damping(damping)
    , m_previousAngle(getAngle())
{
    // Needs the wrapped minimum already stored, because the setter compares the two.
    setMaxAngle(maxAngle);
}

void VLTMinMaxAngularConstraint::setMinAngle(float angle)
{
    m_minAngle = validateAngle(angle);
    keepMinimumBelowMaximum();
}

void VLTMinMaxAngularConstraint::setMaxAngle(float angle)
{
    m_maxAngle = validateAngle(angle);
    keepMinimumBelowMaximum();
}

// With a minimum of 6.0 and a maximum of 0.5 the minimum becomes about -0.28, and the range runs
// through 0 to 0.5.
void VLTMinMaxAngularConstraint::keepMinimumBelowMaximum()
{
    // A minimum past the maximum means a range through 0: start it a turn earlier.
    if (m_minAngle > m_maxAngle)
        m_minAngle -= vlt::kTwoPi;
}

} // namespace kvr

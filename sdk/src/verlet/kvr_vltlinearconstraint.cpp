/*
 * Builds the constraints that tie two particles of one object together by distance. The base
 * constructor stores the object and both particle numbers before any derived member is set, so
 * each derived constructor can call getLength() in its initialiser list. The particles must
 * therefore already stand where they should when a constraint is made.
 */
#include "verlet/kvr_vltlinearconstraint.h"

namespace kvr {

VLTLinearConstraint::VLTLinearConstraint(
    ConstraintType type, VLTObject* object, unsigned int particle0, unsigned int particle1)
    : VLTConstraint(type, object)
    , m_particles {particle0, particle1}
{
}

// Runs from particle 0 to particle 1; swapping the two numbers reverses it.
Vector VLTLinearConstraint::getLengthVector() const
{
    return getPosition(m_particles[1]) - getPosition(m_particles[0]);
}

VLTStiffLinearConstraint::VLTStiffLinearConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1)
    : VLTLinearConstraint(kStiff, object, particle0, particle1)
    , m_restLength(getLength())
{
}

VLTSoftLinearConstraint::VLTSoftLinearConstraint(
    VLTObject* object, unsigned int particle0, unsigned int particle1, float stiffness)
    : VLTLinearConstraint(kSoft, object, particle0, particle1)
    , m_restLength(getLength())
    , m_stiffness(stiffness)
{
}

VLTMinMaxLinearConstraint::VLTMinMaxLinearConstraint(
    VLTObject* object, unsigned int particle0, unsigned int particle1, float minLength, float maxLength, float damping)
    : VLTLinearConstraint(kMinMax, object, particle0, particle1)
    , m_minLength(minLength)
    , m_maxLength(maxLength)
    , m_damping(damping)
    , m_previousLength(getLength())
{
}

} // namespace kvr

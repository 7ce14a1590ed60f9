/*
 * Holds what the Verlet constraints share: their type, the object whose particles they name by
 * index, and guarded access to those particles.
 */
#include "verlet/kvr_vltconstraint.h"

#include "kvr_debug.h"
#include "verlet/kvr_vltobject.h"

namespace kvr {

VLTConstraint::VLTConstraint(ConstraintType type, VLTObject* object)
    : m_type(type)
    , m_object(object)
{
}

VLTConstraint::~VLTConstraint() = default;

bool VLTConstraint::checkParticles(const unsigned int* particles, unsigned int count) const
{
    if (KVR_UNLIKELY(!m_object)) {
        KVR_ERROR("Verlet constraint has no object");
        return false;
    }
    // Stops at the first bad index, so one call reports at most one particle.
    for (unsigned int i = 0; i < count; ++i) {
        if (KVR_UNLIKELY(!m_object->isParticle(particles[i]))) {
            KVR_ERROR("Verlet constraint names particle " << particles[i] << " of an object with "
                                                          << m_object->getNumParticles() << " particles");
            return false;
        }
    }
    return true;
}

// Tests the object but not the index; checkParticles covers both. Without an object it reports the
// error and returns a default point.
Point VLTConstraint::getPosition(unsigned int particle) const
{
    if (KVR_UNLIKELY(!m_object)) {
        KVR_ERROR("Verlet constraint has no object");
        return Point();
    }
    return m_object->getParticlePosition(particle);
}

} // namespace kvr

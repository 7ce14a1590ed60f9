#pragma once

#include "kvr_tuple.h"
#include "verlet/kvr_vltconstraint.h"

namespace kvr {

/// Keeps the angle at a vertex: particle 0 is the vertex, particles 1 and 2 the ends of its arms.
/// The angle is in radians, in [0, pi], and has no sense of rotation.
class KVR_API VLTSimpleAngularConstraint : public VLTConstraint {
    KVR_ALLOCATION_OPERATORS("VLTSimpleAngularConstraint")

public:
    /// Slot 0 to 2; another slot is reported and answers `kNoParticle`.
    unsigned int getParticle(unsigned int i) const
    {
        if (KVR_UNLIKELY(i >= kParticleCount)) {
            reportBadSlot();
            return kNoParticle;
        }
        return m_particles[i];
    }

    /// Particle 1 minus particle 0.
    Vector getVector1() const;
    /// Particle 2 minus particle 0.
    Vector getVector2() const;
    /// Undefined (but finite) when an arm has no length.
    float getAngle() const;
    /// `angle` folded into [0, pi]: whole turns taken off, and an angle past a half turn measured
    /// the other way round.
    static float validateAngle(float angle);

    /// True when all three particles exist in the constraint's object; otherwise reports the fault.
    bool validateParticles() const { return checkParticles(m_particles, kParticleCount); }

protected:
    VLTSimpleAngularConstraint(
        ConstraintType type, VLTObject* object, unsigned int particle0, unsigned int particle1, unsigned int particle2);

private:
    static constexpr unsigned int kParticleCount = 3;

    KVR_COLD static void reportBadSlot();

    unsigned int m_particles[kParticleCount];
};

/// Keeps the angle that the arms had when the constraint was made.
class KVR_API VLTStiffSimpleAngularConstraint : public VLTSimpleAngularConstraint {
    KVR_ALLOCATION_OPERATORS("VLTStiffSimpleAngularConstraint")

public:
    VLTStiffSimpleAngularConstraint(
        VLTObject* object, unsigned int particle0, unsigned int particle1, unsigned int particle2);

    float getRestAngle() const { return m_restAngle; }
    /// Stored as `validateAngle(angle)`.
    void setRestAngle(float angle) { m_restAngle = validateAngle(angle); }

private:
    float m_restAngle;
};

/// Keeps the angle in a range of [0, pi]; both ends are stored as `validateAngle` of the value
/// and are not reordered. Inside the range each correction takes back `damping` times the change
/// of angle since the last one.
class KVR_API VLTMinMaxSimpleAngularConstraint : public VLTSimpleAngularConstraint {
    KVR_ALLOCATION_OPERATORS("VLTMinMaxSimpleAngularConstraint")

public:
    VLTMinMaxSimpleAngularConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1,
        unsigned int particle2, float minAngle, float maxAngle, float damping);

    float getMinAngle() const { return m_minAngle; }
    void setMinAngle(float angle) { m_minAngle = validateAngle(angle); }
    float getMaxAngle() const { return m_maxAngle; }
    void setMaxAngle(float angle) { m_maxAngle = validateAngle(angle); }
    float getDamping() const { return m_damping; }
    void setDamping(float damping) { m_damping = damping; }
    /// The angle at the last correction (at first, at construction); stored as given.
    float getPreviousAngle() const { return m_previousAngle; }
    void setPreviousAngle(float angle) { m_previousAngle = angle; }

private:
    float m_minAngle;
    float m_maxAngle;
    float m_damping;
    float m_previousAngle;
};

} // namespace kvr

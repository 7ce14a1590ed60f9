#pragma once

#include "kvr_tuple.h"
#include "verlet/kvr_vltconstraint.h"

namespace kvr {

/// Keeps the distance between two particles of an object. Lengths are in the object's units.
class KVR_API VLTLinearConstraint : public VLTConstraint {
    KVR_ALLOCATION_OPERATORS("VLTLinearConstraint")

public:
    unsigned int getParticle0() const { return m_particles[0]; }
    unsigned int getParticle1() const { return m_particles[1]; }
    void setParticle0(unsigned int particle) { m_particles[0] = particle; }
    void setParticle1(unsigned int particle) { m_particles[1] = particle; }

    /// Position of particle 1 minus position of particle 0.
    Vector getLengthVector() const;
    float getLength() const { return getLengthVector().getLength(); }

    /// True when both particles exist in the constraint's object; otherwise reports the fault.
    bool validateParticles() const { return checkParticles(m_particles, kParticleCount); }

protected:
    VLTLinearConstraint(ConstraintType type, VLTObject* object, unsigned int particle0, unsigned int particle1);

private:
    static constexpr unsigned int kParticleCount = 2;

    unsigned int m_particles[kParticleCount];
};

/// Keeps the distance that the two particles had when the constraint was made.
class KVR_API VLTStiffLinearConstraint : public VLTLinearConstraint {
    KVR_ALLOCATION_OPERATORS("VLTStiffLinearConstraint")

public:
    VLTStiffLinearConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1);

    float getRestLength() const { return m_restLength; }
    void setRestLength(float length) { m_restLength = length; }

private:
    float m_restLength;
};

/// A rest length (the distance at construction) and a stiffness, for solvers that pull towards
/// it gradually. The library's iterative solver leaves soft constraints alone.
class KVR_API VLTSoftLinearConstraint : public VLTLinearConstraint {
    KVR_ALLOCATION_OPERATORS("VLTSoftLinearConstraint")

public:
    VLTSoftLinearConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1, float stiffness);

    float getRestLength() const { return m_restLength; }
    void setRestLength(float length) { m_restLength = length; }
    float getStiffness() const { return m_stiffness; }
    void setStiffness(float stiffness) { m_stiffness = stiffness; }

private:
    float m_restLength;
    float m_stiffness;
};

/// Keeps the distance between a minimum and a maximum. Inside the range each correction takes
/// back `damping` times the change since the last one, scaled by the current distance (so the
/// damping is per unit of length).
class KVR_API VLTMinMaxLinearConstraint : public VLTLinearConstraint {
    KVR_ALLOCATION_OPERATORS("VLTMinMaxLinearConstraint")

public:
    VLTMinMaxLinearConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1, float minLength,
        float maxLength, float damping);

    float getMinLength() const { return m_minLength; }
    void setMinLength(float length) { m_minLength = length; }
    float getMaxLength() const { return m_maxLength; }
    void setMaxLength(float length) { m_maxLength = length; }
    float getDamping() const { return m_damping; }
    void setDamping(float damping) { m_damping = damping; }
    /// The distance at the last correction (at first, at construction).
    float getPreviousLength() const { return m_previousLength; }
    void setPreviousLength(float length) { m_previousLength = length; }

private:
    float m_minLength;
    float m_maxLength;
    float m_damping;
    float m_previousLength;
};

} // namespace kvr

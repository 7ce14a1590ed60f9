#pragma once

#include "kvr_tuple.h"
#include "verlet/kvr_vltconstraint.h"

namespace kvr {

/// Keeps the angle of two particles about an axis: particles 0 and 3 lie on the axis, 1 and 2 are
/// the wings. The angle runs in radians from wing 1 to wing 2, right-handed about the axis from
/// particle 0 towards particle 3, in [0, 2 pi).
class KVR_API VLTAngularConstraint : public VLTConstraint {
    KVR_ALLOCATION_OPERATORS("VLTAngularConstraint")

public:
    /// Slot 0 to 3; another slot is reported and answers `kNoParticle`.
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
    /// Particle 3 minus particle 0.
    Vector getAxisVector() const;
    /// Undefined (but finite) when a wing lies on the axis line or the axis has no length.
    float getAngle() const;
    /// `angle` brought into [0, 2 pi) by whole turns.
    static float validateAngle(float angle);

    /// True when all four particles exist in the constraint's object; otherwise reports the fault.
    bool validateParticles() const { return checkParticles(m_particles, kParticleCount); }

protected:
    VLTAngularConstraint(ConstraintType type, VLTObject* object, unsigned int particle0, unsigned int particle1,
        unsigned int particle2, unsigned int particle3);

private:
    static constexpr unsigned int kParticleCount = 4;

    KVR_COLD static void reportBadSlot();

    unsigned int m_particles[kParticleCount];
};

/// Keeps the angle that the wings had when the constraint was made.
class KVR_API VLTStiffAngularConstraint : public VLTAngularConstraint {
    KVR_ALLOCATION_OPERATORS("VLTStiffAngularConstraint")

public:
    VLTStiffAngularConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1, unsigned int particle2,
        unsigned int particle3);

    float getRestAngle() const { return m_restAngle; }
    /// Stored as `validateAngle(angle)`.
    void setRestAngle(float angle) { m_restAngle = validateAngle(angle); }

private:
    float m_restAngle;
};

/// A rest angle (the angle at construction) and a stiffness, for solvers that pull towards it
/// gradually. The library's iterative solver leaves soft constraints alone.
class KVR_API VLTSoftAngularConstraint : public VLTAngularConstraint {
    KVR_ALLOCATION_OPERATORS("VLTSoftAngularConstraint")

public:
    VLTSoftAngularConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1, unsigned int particle2,
        unsigned int particle3, float stiffness);

    float getRestAngle() const { return m_restAngle; }
    /// Stored as `validateAngle(angle)`.
    void setRestAngle(float angle) { m_restAngle = validateAngle(angle); }
    float getStiffness() const { return m_stiffness; }
    void setStiffness(float stiffness) { m_stiffness = stiffness; }

private:
    float m_restAngle;
    float m_stiffness;
};

/// Keeps the angle in a range. Both ends are stored in [0, 2 pi) by whole turns, and whenever the
/// minimum would exceed the maximum it is lowered by a turn, so the range may pass through 0
/// (minimum 5.5, maximum 0.5 is stored as minimum 5.5 - 2 pi). Inside the range each correction
/// takes back `damping` times the change of angle since the last one.
class KVR_API VLTMinMaxAngularConstraint : public VLTAngularConstraint {
    KVR_ALLOCATION_OPERATORS("VLTMinMaxAngularConstraint")

public:
    VLTMinMaxAngularConstraint(VLTObject* object, unsigned int particle0, unsigned int particle1,
        unsigned int particle2, unsigned int particle3, float minAngle, float maxAngle, float damping);

    float getMinAngle() const { return m_minAngle; }
    void setMinAngle(float angle);
    float getMaxAngle() const { return m_maxAngle; }
    void setMaxAngle(float angle);
    float getDamping() const { return m_damping; }
    void setDamping(float damping) { m_damping = damping; }
    /// The angle at the last correction (at first, at construction); stored as given.
    float getPreviousAngle() const { return m_previousAngle; }
    void setPreviousAngle(float angle) { m_previousAngle = angle; }

private:
    void keepMinimumBelowMaximum();

    float m_minAngle;
    float m_maxAngle;
    float m_damping;
    float m_previousAngle;
};

} // namespace kvr

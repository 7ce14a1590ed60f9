#pragma once

#include "kvr_array.h"
#include "kvr_boundedentity.h"
#include "kvr_tuple.h"
#include "verlet/kvr_vltclassids.h"

namespace kvr {

class VLTAngularConstraint;
class VLTLinearConstraint;
class VLTModule;
class VLTSimpleAngularConstraint;

/// A system of point masses, integrated each step by the position verlet method under the
/// engine's gravity, and the constraints between them that the verlet solver makes hold after
/// each integration. A particle is an index into the object's arrays; constraints name particles
/// by index. Insert the object into an engine that holds a `VLTModule`: the module integrates and
/// solves it while it is active.
///
/// The object never falls asleep on its own, since it has no measure of rest; deactivate it by
/// request. It has no elements of its own, and only its entity part is stored or cloned: the
/// particles and constraints are not.
///
/// Every particle access is bounds-checked: a bad index is reported and touches no particle.
class KVR_API VLTObject : public BoundedEntity {
    KVR_ITEM(VLTObject, BoundedEntity)

public:
    /// No particles, no constraints.
    VLTObject();
    /// Copies the particles and makes a copy of every constraint, as the library's class of its
    /// kind, which names the copy's particles. The copy is in no engine (see `Entity`'s copy).
    VLTObject(const VLTObject& other);
    VLTObject& operator=(const VLTObject& other);
    /// Deletes every constraint.
    ~VLTObject() override;

    unsigned int getNumParticles() const { return positions().getSize(); }
    unsigned int getNumLinearConstraints() const { return m_linearConstraints.getSize(); }
    unsigned int getNumAngularConstraints() const { return m_angularConstraints.getSize(); }
    unsigned int getNumSimpleAngularConstraints() const { return m_simpleAngularConstraints.getSize(); }
    bool isParticle(unsigned int i) const { return i < getNumParticles(); }

    /// Appends an active particle with no extra acceleration and returns its index. Its velocity
    /// over the first step is (position - prevPosition) / dt. A mass of infinity makes a particle
    /// that no constraint moves.
    unsigned int insertParticle(const Point& position, const Point& prevPosition, float mass);
    /// A particle at rest.
    unsigned int insertParticle(const Point& position, float mass) { return insertParticle(position, position, mass); }
    unsigned int insertParticle(float x, float y, float z, float mass) { return insertParticle(Point(x, y, z), mass); }
    unsigned int insertParticle(float x, float y, float z, float px, float py, float pz, float mass)
    {
        return insertParticle(Point(x, y, z), Point(px, py, pz), mass);
    }
    /// Moves the last particle into slot i. Constraints are not changed: one that named i now
    /// names the moved particle, one that named the last particle names an index past the end.
    void removeParticle(unsigned int i);

    const Point& getParticlePosition(unsigned int i) const { return positions()[i]; }
    Point& getParticlePosition(unsigned int i) { return positions()[i]; }
    const Point& getParticlePrevPosition(unsigned int i) const { return prevPositions()[i]; }
    Point& getParticlePrevPosition(unsigned int i) { return prevPositions()[i]; }
    /// The extra acceleration for the coming integration only, besides gravity.
    const Vector& getParticleAcceleration(unsigned int i) const { return m_accelerations[i]; }
    Vector& getParticleAcceleration(unsigned int i) { return m_accelerations[i]; }
    void setParticlePosition(unsigned int i, const Point& position) { positions()[i] = position; }
    void setParticlePrevPosition(unsigned int i, const Point& position) { prevPositions()[i] = position; }
    void setParticleAcceleration(unsigned int i, const Vector& acceleration) { m_accelerations[i] = acceleration; }
    void addToParticlePosition(unsigned int i, const Vector& v) { positions()[i] += v; }
    void addToParticlePrevPosition(unsigned int i, const Vector& v) { prevPositions()[i] += v; }
    void addToParticleAcceleration(unsigned int i, const Vector& v) { m_accelerations[i] += v; }

    /// (position - previous position) / dt.
    Vector getParticleVelocity(unsigned int i, float dt) const;
    /// Sets the previous position to position - v dt.
    void setParticleVelocity(unsigned int i, const Vector& v, float dt);

    float getParticleMass(unsigned int i) const { return 1.0f / m_inverseMasses[i]; }
    float getParticleMassInverted(unsigned int i) const { return m_inverseMasses[i]; }
    void setParticleMass(unsigned int i, float mass) { m_inverseMasses[i] = 1.0f / mass; }

    /// An inactive particle keeps its place during integration; constraints still move it.
    bool getParticleIsActive(unsigned int i) const { return m_activeFlags[i]; }
    void setParticleIsActive(unsigned int i, bool active) { m_activeFlags[i] = active; }
    void toggleParticleIsActive(unsigned int i) { setParticleIsActive(i, !getParticleIsActive(i)); }

    /// When set, integration moves every particle whatever its flag (the flags stay as they are).
    bool getAllParticlesAsActive() const { return m_allParticlesActive; }
    void setAllParticlesAsActive(bool active) { m_allParticlesActive = active; }
    /// When set, the solver corrects every constraint whatever its flag.
    bool getAllConstraintsAsActive() const { return m_allConstraintsActive; }
    void setAllConstraintsAsActive(bool active) { m_allConstraintsActive = active; }

    /// Each takes ownership of a constraint made for this object and returns its index. Null is
    /// reported and answers the count, an index that names no constraint.
    unsigned int insertLinearConstraint(VLTLinearConstraint* constraint);
    unsigned int insertAngularConstraint(VLTAngularConstraint* constraint);
    unsigned int insertSimpleAngularConstraint(VLTSimpleAngularConstraint* constraint);
    VLTLinearConstraint* getLinearConstraint(unsigned int i) const { return m_linearConstraints[i]; }
    VLTAngularConstraint* getAngularConstraint(unsigned int i) const { return m_angularConstraints[i]; }
    VLTSimpleAngularConstraint* getSimpleAngularConstraint(unsigned int i) const
    {
        return m_simpleAngularConstraints[i];
    }
    /// Each moves the last constraint of its list into slot i and gives the removed one back to
    /// the caller, who owns it again (null for a bad index).
    VLTLinearConstraint* removeLinearConstraint(unsigned int i) { return m_linearConstraints.removeIndex(i); }
    VLTAngularConstraint* removeAngularConstraint(unsigned int i) { return m_angularConstraints.removeIndex(i); }
    VLTSimpleAngularConstraint* removeSimpleAngularConstraint(unsigned int i)
    {
        return m_simpleAngularConstraints.removeIndex(i);
    }

    /// One verlet step of every active particle: x' = x + (x - xp) k + (a + g) dt^2, with
    /// k = (1 - damping)^dt dt / prevDt, so the velocity of the last step, (x - xp) / prevDt, goes
    /// on scaled by (1 - damping) per second. g is the engine's gravity (none outside an engine);
    /// a `prevDt` of 0 is taken as `dt`. Every extra acceleration is cleared afterwards. The
    /// verlet module calls it once per step.
    void integrate(float dt, float prevDt, float damping);

protected:
    bool canDeactivate() const override;
    /// None: a particle object has no elements, and another kind's interactions would take it
    /// for their own kind of entity.
    bool holdsElement(const Element* element) const override;

private:
    friend class VLTModule;

    /// The two position arrays exchange roles after every integration.
    Array<Point>& positions() { return m_positionBuffers[m_current]; }
    const Array<Point>& positions() const { return m_positionBuffers[m_current]; }
    Array<Point>& prevPositions() { return m_positionBuffers[1 - m_current]; }
    const Array<Point>& prevPositions() const { return m_positionBuffers[1 - m_current]; }

    void copyParticlesAndConstraints(const VLTObject& other);
    void deleteConstraints();
    KVR_COLD void reportBadParticle(unsigned int i) const;
    KVR_COLD static void reportNullConstraint();

    Array<Point> m_positionBuffers[2];
    unsigned int m_current = 0;
    Array<Vector> m_accelerations;
    Array<float> m_inverseMasses;
    Array<bool> m_activeFlags;
    Array<VLTAngularConstraint*> m_angularConstraints;
    Array<VLTLinearConstraint*> m_linearConstraints;
    Array<VLTSimpleAngularConstraint*> m_simpleAngularConstraints;
    bool m_allParticlesActive = false;
    bool m_allConstraintsActive = false;
    /// Where the verlet module that integrates the object keeps it in its list, so that it
    /// finds it there without searching.
    static constexpr unsigned int kNotListed = 0xFFFFFFFFu;
    unsigned int m_moduleSlot = kNotListed;
};

} // namespace kvr

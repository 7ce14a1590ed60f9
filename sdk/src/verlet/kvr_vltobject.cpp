/*
 * Holds the particles of a verlet object and the three lists of constraints between them, and
 * moves the particles by one step at a time. Velocity is not stored: it is the difference between
 * two position buffers, whose roles integrate() exchanges through m_current. Positions,
 * accelerations, inverse masses and active flags are parallel arrays that share one particle
 * index. The object owns its constraints: it deletes them on destruction and assignment, and
 * copying makes new ones that point to the copy.
 */
#include "verlet/kvr_vltobject.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "verlet/kvr_vltangularconstraint.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltsimpleangularconstraint.h"

#include <cmath>

namespace kvr {

namespace {

// A constraint is copied as the library's class of its kind.
template <typename Concrete, typename Family> Family* copyAs(const Family* constraint)
{
    // The cast is unchecked: the type tag that chose Concrete must match the class the constraint
    // was made as.
    return KVR_NEW Concrete(*static_cast<const Concrete*>(constraint));
}

VLTLinearConstraint* copyConstraint(const VLTLinearConstraint* c)
{
    switch (c->getType()) {
    case VLTConstraint::kStiff:
        return copyAs<VLTStiffLinearConstraint>(c);
    case VLTConstraint::kSoft:
        return copyAs<VLTSoftLinearConstraint>(c);
    case VLTConstraint::kMinMax:
        return copyAs<VLTMinMaxLinearConstraint>(c);
    }
    return nullptr;
}

VLTAngularConstraint* copyConstraint(const VLTAngularConstraint* c)
{
    switch (c->getType()) {
    case VLTConstraint::kStiff:
        return copyAs<VLTStiffAngularConstraint>(c);
    case VLTConstraint::kSoft:
        return copyAs<VLTSoftAngularConstraint>(c);
    case VLTConstraint::kMinMax:
        return copyAs<VLTMinMaxAngularConstraint>(c);
    }
    return nullptr;
}

// There is no soft class in this family, so kSoft yields null and copyConstraints leaves that
// entry out.
VLTSimpleAngularConstraint* copyConstraint(const VLTSimpleAngularConstraint* c)
{
    switch (c->getType()) {
    case VLTConstraint::kStiff:
        return copyAs<VLTStiffSimpleAngularConstraint>(c);
    case VLTConstraint::kMinMax:
        return copyAs<VLTMinMaxSimpleAngularConstraint>(c);
    case VLTConstraint::kSoft:
        break;
    }
    return nullptr;
}

/// Appends a copy of every constraint of `from`; a copy that named `source` names `target`.
template <typename T>
void copyConstraints(Array<T*>& to, const Array<T*>& from, const VLTObject* source, VLTObject* target)
{
    for (const T* constraint : from) {
        T* copy = constraint ? copyConstraint(constraint) : nullptr;
        // Null entries and kinds without a copy are skipped, so later constraints may get a lower
        // index in the copy than in the source.
        if (!copy)
            continue;
        // A constraint that names some third object keeps that object.
        if (copy->getVLTObject() == source)
            copy->setVLTObject(target);
        to.add(copy);
    }
}

template <typename T> void deleteAll(Array<T*>& constraints)
{
    for (T* constraint : constraints)
        delete constraint;
    constraints.clear();
}

} // namespace

VLTObject::VLTObject() = default;

VLTObject::VLTObject(const VLTObject& other)
    : BoundedEntity(other)
{
    copyParticlesAndConstraints(other);
}

VLTObject& VLTObject::operator=(const VLTObject& other)
{
    // Without this test, self-assignment would delete the very constraints that are copied next.
    if (this == &other)
        return *this;
    BoundedEntity::operator=(other);
    // Must come before the copy, which appends to the lists: the old constraints would otherwise
    // stay beside the new ones.
    deleteConstraints();
    copyParticlesAndConstraints(other);
    return *this;
}

VLTObject::~VLTObject()
{
    // Comes first, while the constraints and the module slot still exist for a module that handles
    // the leaving.
    leaveEngines();
    deleteConstraints();
}

void VLTObject::copyParticlesAndConstraints(const VLTObject& other)
{
    m_positionBuffers[0] = other.m_positionBuffers[0];
    m_positionBuffers[1] = other.m_positionBuffers[1];
    // Goes with the two buffers: with another value here, current and previous positions would
    // change roles and the velocities would reverse.
    m_current = other.m_current;
    m_accelerations = other.m_accelerations;
    m_inverseMasses = other.m_inverseMasses;
    m_activeFlags = other.m_activeFlags;
    m_allParticlesActive = other.m_allParticlesActive;
    m_allConstraintsActive = other.m_allConstraintsActive;
    copyConstraints(m_angularConstraints, other.m_angularConstraints, &other, this);
    copyConstraints(m_linearConstraints, other.m_linearConstraints, &other, this);
    copyConstraints(m_simpleAngularConstraints, other.m_simpleAngularConstraints, &other, this);
}

void VLTObject::deleteConstraints()
{
    deleteAll(m_angularConstraints);
    deleteAll(m_linearConstraints);
    deleteAll(m_simpleAngularConstraints);
}

// Adds one entry to each parallel array, so the new particle has the same index in all of them. It
// starts active and with no acceleration; position minus prevPosition is its movement over the
// previous step.
unsigned int VLTObject::insertParticle(const Point& position, const Point& prevPosition, float mass)
{
    positions().add(position);
    prevPositions().add(prevPosition);
    m_accelerations.add(Vector());
    m_inverseMasses.add(1.0f / mass);
    m_activeFlags.add(true);
    return getNumParticles() - 1;
}

// Removes the same index from each array, which keeps the arrays in step; an index out of range is
// reported and changes nothing.
void VLTObject::removeParticle(unsigned int i)
{
    if (KVR_UNLIKELY(!isParticle(i))) {
        reportBadParticle(i);
        return;
    }
    positions().removeIndex(i);
    prevPositions().removeIndex(i);
    m_accelerations.removeIndex(i);
    m_inverseMasses.removeIndex(i);
    m_activeFlags.removeIndex(i);
}

Vector VLTObject::getParticleVelocity(unsigned int i, float dt) const
{
    if (KVR_UNLIKELY(!isParticle(i))) {
        reportBadParticle(i);
        return Vector();
    }
    return (positions()[i] - prevPositions()[i]) / dt;
}

void VLTObject::setParticleVelocity(unsigned int i, const Vector& v, float dt)
{
    if (KVR_UNLIKELY(!isParticle(i))) {
        reportBadParticle(i);
        return;
    }
    prevPositions()[i] = positions()[i] - v * dt;
}

unsigned int VLTObject::insertLinearConstraint(VLTLinearConstraint* constraint)
{
    if (KVR_UNLIKELY(!constraint)) {
        reportNullConstraint();
        // The count is one past the last valid index, so a caller can tell it from the index of an
        // inserted constraint.
        return getNumLinearConstraints();
    }
    unsigned int index;
    m_linearConstraints.add(constraint, &index);
    return index;
}

unsigned int VLTObject::insertAngularConstraint(VLTAngularConstraint* constraint)
{
    if (KVR_UNLIKELY(!constraint)) {
        reportNullConstraint();
        return getNumAngularConstraints();
    }
    unsigned int index;
    m_angularConstraints.add(constraint, &index);
    return index;
}

unsigned int VLTObject::insertSimpleAngularConstraint(VLTSimpleAngularConstraint* constraint)
{
    if (KVR_UNLIKELY(!constraint)) {
        reportNullConstraint();
        return getNumSimpleAngularConstraints();
    }
    unsigned int index;
    m_simpleAngularConstraints.add(constraint, &index);
    return index;
}

// Takes one verlet step for all particles. For example, dt 0.5, prevDt 0.25 and damping 0.75 give
// keep = 0.25^0.5 * (0.5 / 0.25) = 1; a particle at 3 that was at 2, under a total acceleration of
// 4, goes to 3 + 1 * 1 + 4 * 0.25 = 5.
void VLTObject::integrate(float dt, float prevDt, float damping)
{
    // The factor carries the velocity of the last step, (x - xp) / prevDt, over this step's dt.
    const float stepRatio = prevDt != 0.0f ? dt / prevDt : 1.0f;
    // A share of velocity kept per second outside [0, 1] has no real power (below 0) or grows
    // without bound (above 1): it is held to that range.
    const float keptPerSecond = 1.0f - damping;
    const float keep = std::pow(keptPerSecond >= 0.0f ? min(keptPerSecond, 1.0f) : 0.0f, dt) * stepRatio;
    const float dtSquared = dt * dt;
    const Engine* engine = getEngine();
    // Outside an engine only the particles' own accelerations act.
    const Vector gravity = engine ? engine->getGravity() : Vector();

    const Point* position = positions().getData();
    // Each new position overwrites the previous one, read just before; then the arrays swap.
    Point* next = prevPositions().getData();
    Vector* acceleration = m_accelerations.getData();
    const bool* active = m_activeFlags.getData();
    const unsigned int count = getNumParticles();
    for (unsigned int i = 0; i < count; ++i) {
        if (m_allParticlesActive || active[i]) {
            const Vector velocityStep = position[i] - next[i];
            next[i] = (position[i] + velocityStep * keep) + (acceleration[i] + gravity) * dtSquared;
        } else {
            // Both buffers now hold the same position, so an inactive particle has no velocity and
            // starts from rest when it is activated again.
            next[i] = position[i];
        }
        // An acceleration lasts for one step and is cleared for inactive particles too, so it has
        // to be set again before the next step.
        acceleration[i] = Vector();
    }
    // The buffer just written becomes the current one and the old positions become the previous
    // ones, without copying.
    m_current = 1 - m_current;
}

bool VLTObject::canDeactivate() const { return false; }

void VLTObject::reportBadParticle(unsigned int i) const
{
    KVR_ERROR("Particle " << i << " out of range (" << getNumParticles() << " particles)");
}

void VLTObject::reportNullConstraint() { KVR_ERROR("Cannot insert a null constraint"); }

bool VLTObject::holdsElement(const Element*) const { return false; }

} // namespace kvr

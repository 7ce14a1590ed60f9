#include "verlet/kvr_vltiterativesolver.h"

#include "kvr_direction.h"
#include "verlet/kvr_vltangles.h"
#include "verlet/kvr_vltangularconstraint.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltobject.h"
#include "verlet/kvr_vltsimpleangularconstraint.h"

#include <cmath>

namespace kvr {

namespace {

/// An angular correction turns the wings by at most this many radians.
constexpr float kLargestAngularError = 1.5f;
constexpr float kOneThird = 0.3333333f;

/// How much of a correction between two bodies the first takes, when their resistances (masses,
/// or masses times levers) are a and b: b / (a + b). An infinite resistance takes none. With two
/// infinite or two zero resistances the split is undefined and the answer false.
bool shareOfFirst(float a, float b, float& share)
{
    // Dividing by the larger keeps the sum from overflowing and makes an infinite resistance give
    // a ratio of 0; two infinite or two zero resistances give 0 / 0 or infinity / infinity.
    if (a >= b) {
        const float ratio = b / a;
        share = ratio / (1.0f + ratio);
    } else {
        const float ratio = a / b;
        share = 1.0f / (1.0f + ratio);
    }
    return std::isfinite(share);
}

float limitAngularError(float error) { return clamp(error, -kLargestAngularError, kLargestAngularError); }

} // namespace

void VLTIterativeSolver::solveInterlaced(Array<VLTObject*>* objects)
{
    const float dt = getTimeStep();
    m_angularError = -1.0f;
    m_linearError = -1.0f;
    if (!objects)
        return;
    // 64 bits, so that the largest iteration count still doubles.
    const unsigned long long passes = 2ull * m_maximumIterations;
    for (VLTObject* object : *objects) {
        if (!object)
            continue;
        unsigned long long pass = 0;
        while (pass < passes) {
            relax(*object, static_cast<unsigned int>(pass % 2), 2, dt);
            ++pass;
            // Only a whole pair of passes has visited every constraint.
            if (pass % 2 == 0 && isWithinMaxima())
                break;
        }
        m_numberOfIterations = static_cast<unsigned int>(min(pass, 0xFFFFFFFFull));
    }
}

void VLTIterativeSolver::solveProgressive(Array<VLTObject*>* objects)
{
    const float dt = getTimeStep();
    m_angularError = -1.0f;
    m_linearError = -1.0f;
    if (!objects)
        return;
    for (VLTObject* object : *objects) {
        if (!object)
            continue;
        unsigned int pass = 0;
        while (pass < m_maximumIterations) {
            relax(*object, 0, 1, dt);
            ++pass;
            if (isWithinMaxima())
                break;
        }
        m_numberOfIterations = pass;
    }
}

void VLTIterativeSolver::relax(VLTObject& object, unsigned int first, unsigned int stride, float dt)
{
    const bool all = object.getAllConstraintsAsActive();
    for (unsigned int i = first; i < object.getNumLinearConstraints(); i += stride) {
        VLTLinearConstraint* constraint = object.getLinearConstraint(i);
        if (constraint && (all || constraint->isActive()))
            m_linearError = max(m_linearError, std::fabs(satisfyLinearConstraint(constraint, dt)));
    }
    for (unsigned int i = first; i < object.getNumAngularConstraints(); i += stride) {
        VLTAngularConstraint* constraint = object.getAngularConstraint(i);
        if (constraint && (all || constraint->isActive()))
            m_angularError = max(m_angularError, std::fabs(satisfyAngularConstraint(constraint, dt)));
    }
    for (unsigned int i = first; i < object.getNumSimpleAngularConstraints(); i += stride) {
        VLTSimpleAngularConstraint* constraint = object.getSimpleAngularConstraint(i);
        if (constraint && (all || constraint->isActive()))
            m_angularError = max(m_angularError, std::fabs(satisfySimpleAngularConstraint(constraint, dt)));
    }
}

float VLTIterativeSolver::satisfyLinearConstraint(VLTLinearConstraint* constraint, float)
{
    if (!constraint)
        return 0.0f;
    // The common case tested inline; the constraint's own test reports the fault.
    VLTObject* owner = constraint->getVLTObject();
    const unsigned int particle0 = constraint->getParticle0();
    const unsigned int particle1 = constraint->getParticle1();
    if (KVR_UNLIKELY(!owner || !owner->isParticle(particle0) || !owner->isParticle(particle1))) {
        constraint->validateParticles();
        return 0.0f;
    }
    VLTObject& object = *owner;
    Point& end0 = object.getParticlePosition(particle0);
    Point& end1 = object.getParticlePosition(particle1);
    const Vector span = end1 - end0;
    const float length = span.getLength();
    if (length == 0.0f)
        return 0.0f;
    // Each end moves by the other's share of the mass, m1 / (m0 + m1) = 1/m0 / (1/m1 + 1/m0):
    // the inverse masses spare two divisions.
    float share0;
    if (!shareOfFirst(object.getParticleMassInverted(particle1), object.getParticleMassInverted(particle0), share0))
        return 0.0f;
    const float share1 = 1.0f - share0;

    // The correction as a fraction of the span: positive pulls the ends together.
    float fraction = 0.0f;
    switch (constraint->getType()) {
    case VLTConstraint::kStiff:
        fraction = (length - static_cast<VLTStiffLinearConstraint*>(constraint)->getRestLength()) / length;
        break;
    case VLTConstraint::kMinMax: {
        auto* range = static_cast<VLTMinMaxLinearConstraint*>(constraint);
        if (range->getMaxLength() < length) {
            fraction = (length - range->getMaxLength()) / length;
            range->setPreviousLength(range->getMaxLength());
        } else if (range->getMinLength() <= length) {
            fraction = (length - range->getPreviousLength()) * range->getDamping();
            range->setPreviousLength(length);
        } else {
            fraction = (length - range->getMinLength()) / length;
            range->setPreviousLength(range->getMinLength());
        }
        break;
    }
    case VLTConstraint::kSoft:
        break;
    }
    end0 += span * (fraction * share0);
    end1 -= span * (fraction * share1);
    return fraction * length;
}

float VLTIterativeSolver::satisfyAngularConstraint(VLTAngularConstraint* constraint, float)
{
    if (!constraint || !constraint->validateParticles())
        return 0.0f;
    VLTObject& object = *constraint->getVLTObject();
    const unsigned int particles[4] = {
        constraint->getParticle(0), constraint->getParticle(1), constraint->getParticle(2), constraint->getParticle(3)};

    const Direction axis(constraint->getAxisVector(), false);
    if (axis.isZero())
        return 0.0f;
    // The wings as seen along the axis, and the ways they turn about it.
    const Vector wing1 = axis.getPerpendicularProjection(constraint->getVector1());
    const Vector wing2 = axis.getPerpendicularProjection(constraint->getVector2());
    const float reach1 = wing1.getLength();
    const float reach2 = wing2.getLength();
    if (reach1 * reach2 == 0.0f)
        return 0.0f;
    const Direction normal1(wing1.cross(axis), false);
    const Direction normal2(wing2.cross(axis), false);
    if (normal1.isZero() || normal2.isZero())
        return 0.0f;
    const float angle = vlt::angleAbout(wing1, wing2, axis);

    float error = 0.0f;
    switch (constraint->getType()) {
    case VLTConstraint::kStiff:
        error = vlt::wrapToHalfTurn(angle - static_cast<VLTStiffAngularConstraint*>(constraint)->getRestAngle());
        break;
    case VLTConstraint::kMinMax: {
        // Turned so that the middle of the range lies at pi, where the range cannot wrap.
        auto* range = static_cast<VLTMinMaxAngularConstraint*>(constraint);
        const float shift = kPi - (range->getMinAngle() + range->getMaxAngle()) * 0.5f;
        const float low = range->getMinAngle() + shift;
        const float high = range->getMaxAngle() + shift;
        const float shifted = vlt::wrapToTurn(angle + shift);
        if (shifted < low) {
            error = shifted - low;
            range->setPreviousAngle(low - shift);
        } else if (shifted > high) {
            error = shifted - high;
            range->setPreviousAngle(high - shift);
        } else {
            // The change since the last correction, the short way round: the previous angle may
            // have been measured a turn apart.
            error = vlt::wrapToHalfTurn(shifted - shift - range->getPreviousAngle()) * range->getDamping();
            range->setPreviousAngle(shifted - shift);
        }
        break;
    }
    case VLTConstraint::kSoft:
        return 0.0f;
    }
    error = limitAngularError(error);

    // Each wing turns by the other's share of mass times reach.
    float share1;
    if (!shareOfFirst(
            reach1 * object.getParticleMass(particles[1]), reach2 * object.getParticleMass(particles[2]), share1))
        return 0.0f;
    const float turn1 = error * share1;
    const float turn2 = error - turn1;
    const Point centreBefore = getCM(&object, particles, 3);

    // Tangential offsets of tan(turn) times the reach, the tangent to third order; the wing is
    // then brought back to its reach, so it turns by the arc tangent of the offset over the reach.
    const float offset1 = (turn1 * turn1 * turn1 * kOneThird + turn1) * reach1;
    const float offset2 = (turn2 * turn2 * turn2 * kOneThird + turn2) * reach2;
    const Vector moved1 = (wing1 + normal1 * -offset1).normalize() * reach1;
    const Vector moved2 = (wing2 + normal2 * offset2).normalize() * reach2;
    object.addToParticlePosition(particles[1], moved1 - wing1);
    object.addToParticlePosition(particles[2], moved2 - wing2);

    // Turning the wings moved the centre of mass; shifting the three back keeps it.
    const Vector drift = centreBefore - getCM(&object, particles, 3);
    for (unsigned int i = 0; i < 3; ++i)
        object.addToParticlePosition(particles[i], drift);
    return error;
}

float VLTIterativeSolver::satisfySimpleAngularConstraint(VLTSimpleAngularConstraint* constraint, float)
{
    if (!constraint || !constraint->validateParticles())
        return 0.0f;
    VLTObject& object = *constraint->getVLTObject();
    const unsigned int particles[3]
        = {constraint->getParticle(0), constraint->getParticle(1), constraint->getParticle(2)};

    const Vector arm1 = constraint->getVector1();
    const Vector arm2 = constraint->getVector2();
    const Vector normal = arm1.cross(arm2);
    // Arms in one line span no plane to turn in.
    if (normal.getLengthSquared() < kFloatEpsilon)
        return 0.0f;
    const float angle = constraint->getAngle();
    const Vector axis = normal.normalize();

    float error = 0.0f;
    switch (constraint->getType()) {
    case VLTConstraint::kStiff:
        error = angle - static_cast<VLTStiffSimpleAngularConstraint*>(constraint)->getRestAngle();
        break;
    case VLTConstraint::kMinMax: {
        auto* range = static_cast<VLTMinMaxSimpleAngularConstraint*>(constraint);
        if (range->getMinAngle() > angle) {
            error = angle - range->getMinAngle();
            range->setPreviousAngle(range->getMinAngle());
        } else if (range->getMaxAngle() < angle) {
            error = angle - range->getMaxAngle();
            range->setPreviousAngle(range->getMaxAngle());
        } else {
            error = (angle - range->getPreviousAngle()) * range->getDamping();
            range->setPreviousAngle(angle);
        }
        break;
    }
    case VLTConstraint::kSoft:
        return 0.0f;
    }
    error = limitAngularError(error);

    // Each arm turns by the other's share of mass times length.
    float share1;
    if (!shareOfFirst(arm1.getLength() * object.getParticleMass(particles[1]),
            arm2.getLength() * object.getParticleMass(particles[2]), share1))
        return 0.0f;
    const float turn1 = error * share1;
    const float turn2 = error - turn1;
    const Point centreBefore = getCM(&object, particles, 3);

    // About arm1 x arm2 a positive turn takes arm 1 towards arm 2, closing the angle.
    const Point vertex = object.getParticlePosition(particles[0]);
    const Point end1 = object.getParticlePosition(particles[1]);
    const Point end2 = object.getParticlePosition(particles[2]);
    object.setParticlePosition(particles[1], rotatePoint(end1, axis, vertex, turn1));
    object.setParticlePosition(particles[2], rotatePoint(end2, axis, vertex, -turn2));

    const Vector drift = centreBefore - getCM(&object, particles, 3);
    for (unsigned int i = 0; i < 3; ++i)
        object.addToParticlePosition(particles[i], drift);
    return error;
}

Point VLTIterativeSolver::rotatePoint(const Point& point, const Vector& axis, const Point& centre, float angle)
{
    // Rodrigues: v cos + (k x v) sin + k (k . v) (1 - cos).
    const Vector arm = point - centre;
    const float cosine = kvr::cos(angle);
    const float sine = kvr::sin(angle);
    return centre + (arm * cosine + axis.cross(arm) * sine + axis * (axis.dot(arm) * (1.0f - cosine)));
}

Point VLTIterativeSolver::getCM(const VLTObject* object, const unsigned int* particles, unsigned int count)
{
    if (!object || !particles || count == 0)
        return Point();
    Vector weighted;
    float totalMass = 0.0f;
    Vector fixedSum;
    unsigned int fixedCount = 0;
    Vector plainSum;
    for (unsigned int i = 0; i < count; ++i) {
        const Vector position = object->getParticlePosition(particles[i]);
        const float mass = object->getParticleMass(particles[i]);
        plainSum += position;
        if (std::isinf(mass)) {
            fixedSum += position;
            ++fixedCount;
        } else {
            weighted += position * mass;
            totalMass += mass;
        }
    }
    if (fixedCount > 0)
        return Point(fixedSum / static_cast<float>(fixedCount));
    if (!(totalMass > 0.0f))
        return Point(plainSum / static_cast<float>(count));
    return Point(weighted / totalMass);
}

} // namespace kvr

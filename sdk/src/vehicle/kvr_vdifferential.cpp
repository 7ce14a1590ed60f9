// The differential: the row that holds the input at the weighted mean of the outputs, the lock
// that holds the outputs together, and its stored form.

#include "vehicle/kvr_vdifferential.h"

#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vehicle.h"

#include <cmath>

namespace kvr {

namespace {

float speedOf(const VAxle* axle) { return axle ? axle->getAngularVelocity() : 0.0f; }

float inverseInertiaOf(const VAxle* axle) { return 1.0f / axle->getMomentOfInertia(); }

bool outsideBand(float error, float tolerance) { return error < -tolerance || error > tolerance; }

/// A share that is not a finite number would reach every shaft of the differential in the next
/// solve, through its warm start, so it is reported and not taken.
bool acceptsShare(float value, const char* label)
{
    return acceptsFinite(std::isfinite(value), "VDifferential", label);
}

} // namespace

VDifferential::VDifferential() { announceDifferential(); }

VDifferential::VDifferential(float ratio, float lock)
    : m_ratio(acceptsShare(ratio, "Ratio") ? ratio : 0.5f)
    , m_lock(acceptsShare(lock, "Lock") ? lock : 0.0f)
{
    announceDifferential();
}

VDifferential::~VDifferential() = default;

void VDifferential::announceDifferential() const
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "VDifferential");
    KVR_REMOTE_PUBLISH(this, "Ratio", m_ratio);
    KVR_REMOTE_PUBLISH(this, "Lock", m_lock);
    KVR_REMOTE_PUBLISH(this, "Differential magnitude", m_differentialMagnitude);
    KVR_REMOTE_PUBLISH(this, "Lock magnitude", m_lockMagnitude);
}

void VDifferential::setRatio(float ratio)
{
    if (!acceptsShare(ratio, "Ratio"))
        return;
    m_ratio = clamp(ratio, 0.0f, 1.0f);
    KVR_REMOTE_REPUBLISH(this, "Ratio", m_ratio);
}

void VDifferential::setLock(float lock)
{
    if (!acceptsShare(lock, "Lock"))
        return;
    m_lock = clamp(lock, 0.0f, 1.0f);
    KVR_REMOTE_REPUBLISH(this, "Lock", m_lock);
}

bool VDifferential::lockRuns() const { return m_lock > 0.0f && m_outAxle1 && m_outAxle2; }

void VDifferential::outputWeights(float& weight1, float& weight2) const
{
    weight1 = weight2 = 0.0f;
    if (m_outAxle1 && m_outAxle2) {
        weight1 = m_ratio;
        weight2 = 1.0f - m_ratio;
    } else if (m_outAxle1) {
        weight1 = 1.0f;
    } else if (m_outAxle2) {
        weight2 = 1.0f;
    }
}

void VDifferential::beforeSolve(float)
{
    m_differentialSolved = m_lockSolved = false;
    float weight1;
    float weight2;
    outputWeights(weight1, weight2);
    // An impulse j turns the input by 2 j / I(in) and output i by -2 w_i j / I(i), so the
    // row's error w_1 w(out 1) + w_2 w(out 2) - w(in) falls by j Kd, with
    // Kd = 2 (1 / I(in) + w_1^2 / I(out 1) + w_2^2 / I(out 2)).
    m_outputFactor1 = 2.0f * weight1;
    m_outputFactor2 = 2.0f * weight2;
    m_differentialInverseInertia = 0.0f;
    m_lockInverseInertia = 0.0f;
    if (m_inAxle)
        m_differentialInverseInertia += 2.0f * inverseInertiaOf(m_inAxle);
    if (m_outAxle1) {
        const float inverse = inverseInertiaOf(m_outAxle1);
        m_differentialInverseInertia += m_outputFactor1 * weight1 * inverse;
        m_lockInverseInertia += inverse;
        m_outputFactor1 *= inverse;
    }
    if (m_outAxle2) {
        const float inverse = inverseInertiaOf(m_outAxle2);
        m_differentialInverseInertia += m_outputFactor2 * weight2 * inverse;
        m_lockInverseInertia += inverse;
        m_outputFactor2 *= inverse;
    }
    // A lock that cannot act this step carries nothing over: its last impulse would otherwise
    // be applied again in every step to come.
    if (!lockRuns())
        m_lockMagnitude = 0.0f;

    if (m_inAxle)
        m_inAxle->addAngularVelocity(2.0f * m_differentialMagnitude / m_inAxle->getMomentOfInertia());
    if (m_outAxle1)
        m_outAxle1->addAngularVelocity(
            m_lockMagnitude / m_outAxle1->getMomentOfInertia() - m_differentialMagnitude * m_outputFactor1);
    if (m_outAxle2)
        m_outAxle2->addAngularVelocity(
            -m_lockMagnitude / m_outAxle2->getMomentOfInertia() - m_differentialMagnitude * m_outputFactor2);
}

float VDifferential::meanError() const
{
    float weight1;
    float weight2;
    outputWeights(weight1, weight2);
    return weight1 * speedOf(m_outAxle1) + weight2 * speedOf(m_outAxle2) - speedOf(m_inAxle);
}

float VDifferential::lockError() const { return (speedOf(m_outAxle2) - speedOf(m_outAxle1)) * m_lock; }

bool VDifferential::differentialActs(float tolerance) const
{
    return m_differentialInverseInertia != 0.0f && outsideBand(meanError(), tolerance);
}

bool VDifferential::lockActs(float tolerance) const { return lockRuns() && outsideBand(lockError(), tolerance); }

void VDifferential::onSolve(float)
{
    m_differentialSolved = m_lockSolved = true;
    const float tolerance = getVehicle() ? getVehicle()->getAngularTolerance() : 0.0f;

    // The input runs at the outputs' mean, weighted by their shares of the drive. It takes
    // twice the row's impulse and the outputs share that by the same weights, so the row's
    // power, 2 j (w(in) - w_1 w(out 1) - w_2 w(out 2)), is zero once it holds: it passes the
    // drive on and neither makes nor takes energy.
    if (differentialActs(tolerance)) {
        const float impulse = meanError() / m_differentialInverseInertia;
        m_differentialMagnitude += impulse;
        if (m_inAxle)
            m_inAxle->addAngularVelocity(2.0f * impulse / m_inAxle->getMomentOfInertia());
        if (m_outAxle1)
            m_outAxle1->addAngularVelocity(-m_outputFactor1 * impulse);
        if (m_outAxle2)
            m_outAxle2->addAngularVelocity(-m_outputFactor2 * impulse);
        m_differentialSolved = false;
    }

    // Each correction removes the fraction `lock` of the outputs' speed difference.
    if (lockActs(tolerance)) {
        const float impulse = lockError() / m_lockInverseInertia;
        m_lockMagnitude += impulse;
        m_outAxle1->addAngularVelocity(impulse / m_outAxle1->getMomentOfInertia());
        m_outAxle2->addAngularVelocity(-impulse / m_outAxle2->getMomentOfInertia());
        m_lockSolved = false;
    }
    KVR_REMOTE_REPUBLISH(this, "Differential magnitude", m_differentialMagnitude);
    KVR_REMOTE_REPUBLISH(this, "Lock magnitude", m_lockMagnitude);
}

void VDifferential::onComponentRemoved(VComponent* component)
{
    if (m_inAxle == component)
        m_inAxle = nullptr;
    if (m_outAxle1 == component)
        m_outAxle1 = nullptr;
    if (m_outAxle2 == component)
        m_outAxle2 = nullptr;
}

void VDifferential::serialize(SerializeOutputAdapter* out)
{
    VComponent::serialize(out);
    out->writeReal(m_ratio);
    out->writeReal(m_lock);
}

void VDifferential::serialize(SerializeInputAdapter* in)
{
    VComponent::serialize(in);
    takeFinite(m_ratio, in->readReal(), "VDifferential", "Ratio");
    takeFinite(m_lock, in->readReal(), "VDifferential", "Lock");
    KVR_REMOTE_REPUBLISH(this, "Ratio", m_ratio);
    KVR_REMOTE_REPUBLISH(this, "Lock", m_lock);
}

} // namespace kvr

// The differential: the row that holds the input at the sum of the outputs, the lock that holds
// the outputs together, and its stored form.

#include "vehicle/kvr_vdifferential.h"

#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vehicle.h"

namespace kvr {

namespace {

float speedOf(const VAxle* axle) { return axle ? axle->getAngularVelocity() : 0.0f; }

float inverseInertiaOf(const VAxle* axle) { return 1.0f / axle->getMomentOfInertia(); }

bool outsideBand(float error, float tolerance) { return error < -tolerance || error > tolerance; }

} // namespace

VDifferential::VDifferential() { announceDifferential(); }

VDifferential::VDifferential(float ratio, float lock)
    : m_ratio(ratio)
    , m_lock(lock)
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
    m_ratio = clamp(ratio, 0.0f, 1.0f);
    KVR_REMOTE_REPUBLISH(this, "Ratio", m_ratio);
}

void VDifferential::setLock(float lock)
{
    m_lock = clamp(lock, 0.0f, 1.0f);
    KVR_REMOTE_REPUBLISH(this, "Lock", m_lock);
}

bool VDifferential::lockRuns() const { return m_lock > 0.0f && m_outAxle1 && m_outAxle2; }

void VDifferential::beforeSolve(float)
{
    m_differentialSolved = m_lockSolved = false;
    if (m_outAxle1 && m_outAxle2) {
        m_outputFactor1 = 2.0f * m_ratio;
        m_outputFactor2 = 2.0f * (1.0f - m_ratio);
    } else {
        m_outputFactor1 = m_outputFactor2 = 1.0f;
    }
    m_differentialInverseInertia = 0.0f;
    m_lockInverseInertia = 0.0f;
    if (m_inAxle)
        m_differentialInverseInertia += 2.0f * inverseInertiaOf(m_inAxle);
    if (m_outAxle1) {
        const float inverse = inverseInertiaOf(m_outAxle1);
        m_differentialInverseInertia += inverse;
        m_lockInverseInertia += inverse;
        m_outputFactor1 *= inverse;
    }
    if (m_outAxle2) {
        const float inverse = inverseInertiaOf(m_outAxle2);
        m_differentialInverseInertia += inverse;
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

void VDifferential::onSolve(float)
{
    m_differentialSolved = m_lockSolved = true;
    const float tolerance = getVehicle() ? getVehicle()->getAngularTolerance() : 0.0f;

    // The input runs at the sum of the outputs; it takes twice the impulse, the outputs share it.
    const float sumError = speedOf(m_outAxle1) + speedOf(m_outAxle2) - speedOf(m_inAxle);
    if (outsideBand(sumError, tolerance) && m_differentialInverseInertia != 0.0f) {
        const float impulse = sumError / m_differentialInverseInertia;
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
    if (lockRuns()) {
        const float lockError = (speedOf(m_outAxle2) - speedOf(m_outAxle1)) * m_lock;
        if (outsideBand(lockError, tolerance)) {
            const float impulse = lockError / m_lockInverseInertia;
            m_lockMagnitude += impulse;
            m_outAxle1->addAngularVelocity(impulse / m_outAxle1->getMomentOfInertia());
            m_outAxle2->addAngularVelocity(-impulse / m_outAxle2->getMomentOfInertia());
            m_lockSolved = false;
        }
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
    m_ratio = in->readReal();
    m_lock = in->readReal();
    KVR_REMOTE_REPUBLISH(this, "Ratio", m_ratio);
    KVR_REMOTE_REPUBLISH(this, "Lock", m_lock);
}

} // namespace kvr

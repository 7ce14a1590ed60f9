// The gearbox: its gears, its clutch-bounded row and its stored form.

#include "vehicle/kvr_vgearbox.h"

#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vimpulserow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kvr {

namespace {

/// A ratio this small transmits nothing: the output's share of the impulse, which is divided
/// by the ratio, would not be finite.
constexpr float kSmallestRatio = std::numeric_limits<float>::epsilon();

/// Stored per gear: one Real.
constexpr unsigned int kStoredBytesPerGear = 4;

/// A gear ratio that is not a finite number would leave the row's error without a number once
/// that gear is in, so it is reported and not taken.
bool acceptsRatio(float ratio) { return acceptsFinite(std::isfinite(ratio), "VGearbox", "Gear ratio"); }

} // namespace

VGearbox::VGearbox() { announceGearbox(); }

VGearbox::VGearbox(unsigned int numberOfGears)
{
    allocateRatios(numberOfGears);
    announceGearbox();
}

VGearbox::VGearbox(unsigned int numberOfGears, const float* ratios)
{
    if (allocateRatios(numberOfGears) && ratios)
        for (unsigned int gear = 0; gear < m_numberOfGears; ++gear)
            if (acceptsRatio(ratios[gear]))
                m_ratios[gear] = ratios[gear];
    announceGearbox();
}

VGearbox::VGearbox(const Array<float>& ratios)
    : VGearbox(ratios.getSize(), ratios.getData())
{
}

VGearbox::VGearbox(const VGearbox& other)
    : VComponent(other)
{
    *this = other;
}

VGearbox& VGearbox::operator=(const VGearbox& other)
{
    if (this == &other)
        return *this;
    VComponent::operator=(other);
    if (allocateRatios(other.m_numberOfGears) && m_numberOfGears > 0)
        std::memcpy(m_ratios, other.m_ratios, sizeof(float) * m_numberOfGears);
    m_gear = other.m_gear;
    m_clutch = other.m_clutch;
    m_maximumClutchTorque = other.m_maximumClutchTorque;
    m_axle1 = other.m_axle1;
    m_axle2 = other.m_axle2;
    m_upperBound = other.m_upperBound;
    m_lowerBound = other.m_lowerBound;
    m_magnitude = other.m_magnitude;
    m_inverseInertia = other.m_inverseInertia;
    m_solved = other.m_solved;
    return *this;
}

VGearbox::~VGearbox() { releaseRatios(); }

bool VGearbox::allocateRatios(unsigned int count)
{
    releaseRatios();
    if (count == 0)
        return true;
    const unsigned long long bytes = static_cast<unsigned long long>(count) * sizeof(float);
    if (bytes > std::numeric_limits<unsigned int>::max())
        return false;
    m_ratios = static_cast<float*>(MemoryManager::allocate(static_cast<unsigned int>(bytes), "Gearbox Data"));
    if (!m_ratios)
        return false;
    std::memset(m_ratios, 0, static_cast<std::size_t>(bytes));
    m_numberOfGears = count;
    return true;
}

void VGearbox::releaseRatios()
{
    if (m_ratios)
        MemoryManager::deallocate(m_ratios);
    m_ratios = nullptr;
    m_numberOfGears = 0;
}

void VGearbox::announceGearbox() const
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "VGearbox");
    publishRatios(true);
    KVR_REMOTE_PUBLISH(this, "Gear", m_gear);
    KVR_REMOTE_PUBLISH(this, "Clutch", m_clutch);
    KVR_REMOTE_PUBLISH(this, "Magnitude", m_magnitude);
    KVR_REMOTE_PUBLISH(this, "Maximum clutch torque", m_maximumClutchTorque);
}

void VGearbox::publishRatios(bool sendLabels) const
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    for (unsigned int gear = 0; gear < m_numberOfGears; ++gear)
        publishRatio(gear, sendLabels);
}

void VGearbox::publishRatio(unsigned int gear, bool sendLabel) const
{
    // The label is formatted only while a viewer listens; a gear count fits an int.
    char label[32];
    std::snprintf(label, sizeof(label), "Gear ratio %d", static_cast<int>(gear));
    RemoteDebug::writeParameter(m_ratios[gear], this, sendLabel, label, RemoteDebug::kObjectMask);
}

bool VGearbox::setRatio(unsigned int gear, float ratio)
{
    if (gear >= m_numberOfGears || !acceptsRatio(ratio))
        return false;
    m_ratios[gear] = ratio;
    if (RemoteDebug::wants(RemoteDebug::kObjectMask))
        publishRatio(gear, false);
    return true;
}

bool VGearbox::setGear(unsigned int gear)
{
    if (gear >= m_numberOfGears)
        return false;
    if (gear != m_gear)
        wakeVehicle();
    m_gear = gear;
    KVR_REMOTE_REPUBLISH(this, "Gear", m_gear);
    return true;
}

void VGearbox::setClutch(float clutch)
{
    // The clamp would make "not a number" an open clutch without a word.
    if (!acceptsNumber(clutch, "VGearbox", "Clutch"))
        return;
    const float previous = m_clutch;
    m_clutch = clamp(clutch, 0.0f, 1.0f);
    if (m_clutch != previous)
        wakeVehicle();
    KVR_REMOTE_REPUBLISH(this, "Clutch", m_clutch);
}

void VGearbox::setMaximumClutchTorque(float torque)
{
    // It bounds the clutch's impulse in every solve.
    if (!acceptsFinite(std::isfinite(torque), "VGearbox", "Maximum clutch torque"))
        return;
    m_maximumClutchTorque = torque;
    KVR_REMOTE_REPUBLISH(this, "Maximum clutch torque", m_maximumClutchTorque);
}

void VGearbox::beforeSolve(float dt)
{
    m_solved = false;
    const float ratio = getRatio();
    // K = r / I1 + 1 / (I2 r): the input turns by j / I1, the output by -j / (I2 r), and the
    // row's error is w2 - r w1.
    m_inverseInertia = 0.0f;
    if (std::fabs(ratio) >= kSmallestRatio) {
        if (m_axle1)
            m_inverseInertia += ratio / m_axle1->getMomentOfInertia();
        if (m_axle2)
            m_inverseInertia += 1.0f / (m_axle2->getMomentOfInertia() * ratio);
    }
    if (m_inverseInertia == 0.0f || !std::isfinite(m_inverseInertia)) {
        // Neutral: nothing passes, and nothing of the last step is carried over. Applying the
        // last impulse and taking it back again, as the sweeps would, comes to the same.
        m_inverseInertia = 0.0f;
        m_upperBound = m_lowerBound = 0.0f;
        m_magnitude = 0.0f;
        return;
    }
    const float torque = m_clutch * m_maximumClutchTorque * dt;
    m_upperBound = torque;
    m_lowerBound = -torque;
    applyImpulse(m_magnitude, ratio);
}

void VGearbox::onSolve(float)
{
    m_solved = true;
    const float ratio = getRatio();
    const float inputSpeed = m_axle1 ? m_axle1->getAngularVelocity() : 0.0f;
    const float outputSpeed = m_axle2 ? m_axle2->getAngularVelocity() : 0.0f;
    const float error = outputSpeed - ratio * inputSpeed;
    const float tolerance = getVehicle() ? getVehicle()->getAngularTolerance() : 0.0f;
    float impulse = 0.0f;
    if (solveBoundedImpulse(error, m_inverseInertia, m_lowerBound, m_upperBound, tolerance, m_magnitude, impulse)) {
        applyImpulse(impulse, ratio);
        m_solved = false;
    }
    KVR_REMOTE_REPUBLISH(this, "Magnitude", m_magnitude);
}

void VGearbox::applyImpulse(float impulse, float ratio)
{
    if (m_axle1)
        m_axle1->addAngularVelocity(impulse / m_axle1->getMomentOfInertia());
    if (m_axle2)
        m_axle2->addAngularVelocity(-impulse / (m_axle2->getMomentOfInertia() * ratio));
}

void VGearbox::onComponentRemoved(VComponent* component)
{
    if (m_axle1 == component)
        m_axle1 = nullptr;
    if (m_axle2 == component)
        m_axle2 = nullptr;
}

void VGearbox::serialize(SerializeOutputAdapter* out)
{
    VComponent::serialize(out);
    out->writeReal(m_maximumClutchTorque);
    out->writeReal(m_clutch);
    out->writeInt32(static_cast<int>(m_gear));
    out->writeInt32(static_cast<int>(m_numberOfGears));
    for (unsigned int gear = 0; gear < m_numberOfGears; ++gear)
        out->writeReal(m_ratios[gear]);
}

void VGearbox::serialize(SerializeInputAdapter* in)
{
    VComponent::serialize(in);
    takeFinite(m_maximumClutchTorque, in->readReal(), "VGearbox", "Maximum clutch torque");
    // The setter clamps the engagement; a stored one that is not a number is refused instead.
    takeFinite(m_clutch, in->readReal(), "VGearbox", "Clutch");
    m_gear = static_cast<unsigned int>(in->readInt32());
    const int storedGears = in->readInt32();
    // A count the stored data cannot hold fails the adapter and leaves no gears.
    const unsigned int gears
        = storedGears > 0 && in->checkCount(static_cast<unsigned long long>(storedGears), kStoredBytesPerGear)
        ? static_cast<unsigned int>(storedGears)
        : 0u;
    if (storedGears < 0)
        in->fail("a negative number of gears");
    if (!allocateRatios(gears))
        in->fail("no memory for the gear ratios");
    for (unsigned int gear = 0; gear < m_numberOfGears; ++gear)
        takeFinite(m_ratios[gear], in->readReal(), "VGearbox", "Gear ratio");
    publishRatios(false);
    KVR_REMOTE_REPUBLISH(this, "Gear", m_gear);
    KVR_REMOTE_REPUBLISH(this, "Clutch", m_clutch);
}

} // namespace kvr

// The motor: its drive and friction rows, its driving and driven events, and its stored form.

#include "vehicle/kvr_vmotor.h"

#include "kvr_engine.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vimpulserow.h"

#include <cmath>

namespace kvr {

namespace {

/// Half the seconds of a minute: rpm = w 60 / (2 pi) = w 30 / pi.
constexpr float kHalfMinute = 30.0f;

} // namespace

namespace {

/// A constant of the drive or friction curve that is not a finite number makes the torque of
/// every step one, so it is reported and not taken.
bool acceptsConstant(float value, const char* label) { return acceptsFinite(std::isfinite(value), "VMotor", label); }

} // namespace

VMotor::VMotor() { announceMotor(); }

VMotor::VMotor(float momentOfInertia)
    : VAxle(momentOfInertia)
{
    announceMotor();
}

// Leaving here, while the object is still a VMotor, lets virtual calls made on the way out reach
// the motor's own overrides. From a base destructor they would no longer do so.
VMotor::~VMotor() { leaveVehicle(); }

void VMotor::announceMotor() const
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "VMotor");
    KVR_REMOTE_PUBLISH(this, "Input", m_input);
    KVR_REMOTE_PUBLISH(this, "Drive const 0", m_driveConstant[0]);
    KVR_REMOTE_PUBLISH(this, "Drive const 1", m_driveConstant[1]);
    KVR_REMOTE_PUBLISH(this, "Drive const 2", m_driveConstant[2]);
    KVR_REMOTE_PUBLISH(this, "Brake const 0", m_brakeConstant[0]);
    KVR_REMOTE_PUBLISH(this, "Brake const 1", m_brakeConstant[1]);
    KVR_REMOTE_PUBLISH(this, "Brake const 2", m_brakeConstant[2]);
    KVR_REMOTE_PUBLISH(this, "Brake magnitude", m_brakeMagnitude);
    KVR_REMOTE_PUBLISH(this, "Drive magnitude", m_driveMagnitude);
}

// Sends the loaded parameters again under the labels that announceMotor introduced, so the two
// lists must keep the same names. The two magnitudes are left out because loading does not change
// them and onSolve sends them after each sweep.
void VMotor::publishValues() const
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    KVR_REMOTE_REPUBLISH(this, "Input", m_input);
    KVR_REMOTE_REPUBLISH(this, "Drive const 0", m_driveConstant[0]);
    KVR_REMOTE_REPUBLISH(this, "Drive const 1", m_driveConstant[1]);
    KVR_REMOTE_REPUBLISH(this, "Drive const 2", m_driveConstant[2]);
    KVR_REMOTE_REPUBLISH(this, "Brake const 0", m_brakeConstant[0]);
    KVR_REMOTE_REPUBLISH(this, "Brake const 1", m_brakeConstant[1]);
    KVR_REMOTE_REPUBLISH(this, "Brake const 2", m_brakeConstant[2]);
}

void VMotor::setInput(float input)
{
    // The clamp would make "not a number" a closed throttle without a word.
    if (!acceptsNumber(input, "VMotor", "Input"))
        return;
    const float previous = m_input;
    m_input = clamp(input, 0.0f, 1.0f);
    // The clamped values are compared, so raising the input from 1 to 1.5 changes nothing and
    // wakes nobody.
    if (m_input != previous)
        wakeVehicle();
    KVR_REMOTE_REPUBLISH(this, "Input", m_input);
}

// A refused value leaves the old constant in place. An accepted one is first used by the next
// beforeSolve, which fixes the drive's bound for the whole step.
void VMotor::setDriveConstant0(float value)
{
    if (!acceptsConstant(value, "Drive constant 0"))
        return;
    m_driveConstant[0] = value;
    KVR_REMOTE_REPUBLISH(this, "Drive const 0", value);
}

void VMotor::setDriveConstant1(float value)
{
    if (!acceptsConstant(value, "Drive constant 1"))
        return;
    m_driveConstant[1] = value;
    KVR_REMOTE_REPUBLISH(this, "Drive const 1", value);
}

void VMotor::setDriveConstant2(float value)
{
    if (!acceptsConstant(value, "Drive constant 2"))
        return;
    m_driveConstant[2] = value;
    KVR_REMOTE_REPUBLISH(this, "Drive const 2", value);
}

// Unlike the drive constants, the brake constants are read again in every sweep, through
// getBrakeTorque.
void VMotor::setBrakeConstant0(float value)
{
    if (!acceptsConstant(value, "Brake constant 0"))
        return;
    m_brakeConstant[0] = value;
    KVR_REMOTE_REPUBLISH(this, "Brake const 0", value);
}

void VMotor::setBrakeConstant1(float value)
{
    if (!acceptsConstant(value, "Brake constant 1"))
        return;
    m_brakeConstant[1] = value;
    KVR_REMOTE_REPUBLISH(this, "Brake const 1", value);
}

void VMotor::setBrakeConstant2(float value)
{
    if (!acceptsConstant(value, "Brake constant 2"))
        return;
    m_brakeConstant[2] = value;
    KVR_REMOTE_REPUBLISH(this, "Brake const 2", value);
}

// 10 rad/s gives 10 * 30 / pi, about 95.5 rpm. RPMToSI is the exact inverse apart from rounding.
float VMotor::SIToRPM(float angularVelocity) { return angularVelocity * kHalfMinute / kPi; }

float VMotor::RPMToSI(float rpm) { return rpm * kPi / kHalfMinute; }

// The input scales the whole quadratic. With input 0.5, constants 100, 2 and -0.01 and a speed of
// 50, it is 0.5 * (100 + 100 - 25) = 87.5. Turning backwards, the motor gets just the input times
// constant 0. The result can be negative, which beforeSolve cuts off.
float VMotor::getDriveTorque()
{
    // Only a forward speed feeds the curve.
    const float s = max(0.0f, getAngularVelocity());
    return m_input * (m_driveConstant[0] + m_driveConstant[1] * s + m_driveConstant[2] * s * s);
}

// The magnitude of the friction, the same for both directions of turning and independent of the
// input. With constants 5, 0.1 and 0.001 and a speed of -20, it is 5 + 2 + 0.4 = 7.4. The sign of
// the push comes from the row in onSolve.
float VMotor::getBrakeTorque()
{
    const float w = getAngularVelocity();
    return m_brakeConstant[0] + m_brakeConstant[1] * std::fabs(w) + m_brakeConstant[2] * w * w;
}

// Prepares both rows for the step's sweeps. With an inertia of 2, a drive torque of 100 and a step
// of 0.02, the drive may give at most 2 and the target lies 2 * 0.5 = 1 above the present speed.
void VMotor::beforeSolve(float dt)
{
    m_driveSolved = m_brakeSolved = false;
    m_inverseInertia = 1.0f / getMomentOfInertia();
    // With a lower bound of 0 and an upper one never below it, the drive row can speed the motor
    // up but not hold it back.
    m_driveUpperBound = max(0.0f, getDriveTorque() * dt);
    m_driveLowerBound = 0.0f;
    // The speed the full drive alone would reach in this step, from the speed the components
    // listed before the motor have already left it with.
    m_targetVelocity = getAngularVelocity() + m_driveUpperBound * m_inverseInertia;
    // Starts from the impulses of the last step, so that the stored magnitudes match what the
    // speed already contains. This must follow the target, which would otherwise rise by those
    // impulses. A magnitude outside the new bounds is brought back by the first sweep.
    addAngularVelocity((m_driveMagnitude + m_brakeMagnitude) * m_inverseInertia);
}

// One sweep over both rows, the drive first, so that the friction answers the speed the drive has
// just left. A row's solved flag stays true only if the sweep had nothing to correct.
void VMotor::onSolve(float dt)
{
    const float tolerance = getVehicle() ? getVehicle()->getAngularTolerance() : 0.0f;
    float impulse = 0.0f;

    m_driveSolved = true;
    // At speed 10 with target 11, inverse inertia 0.5, upper bound 2 and nothing accumulated, the
    // impulse is 1 / 0.5 = 2 and the speed becomes 11. If friction then slows the motor, the drive
    // cannot push further, as its magnitude already sits on the bound.
    if (solveBoundedImpulse(m_targetVelocity - getAngularVelocity(), m_inverseInertia, m_driveLowerBound,
            m_driveUpperBound, tolerance, m_driveMagnitude, impulse)) {
        addAngularVelocity(impulse * m_inverseInertia);
        m_driveSolved = false;
    }

    // The friction, taken at the current speed, drives the motor towards standstill.
    m_brakeSolved = true;
    // The absolute value keeps the lower bound below the upper one even where the curve gives a
    // negative torque.
    const float brakeBound = std::fabs(getBrakeTorque() * dt);
    if (solveBoundedImpulse(
            -getAngularVelocity(), m_inverseInertia, -brakeBound, brakeBound, tolerance, m_brakeMagnitude, impulse)) {
        addAngularVelocity(impulse * m_inverseInertia);
        m_brakeSolved = false;
    }
    KVR_REMOTE_REPUBLISH(this, "Brake magnitude", m_brakeMagnitude);
    KVR_REMOTE_REPUBLISH(this, "Drive magnitude", m_driveMagnitude);
}

// Compares the final speed with the one full drive alone would have reached: above it, something
// else is turning the motor. An event is queued only when the state changes, and an equal speed
// counts as driving.
void VMotor::afterSolve(float dt)
{
    VAxle::afterSolve(dt);
    const float speed = getAngularVelocity();
    // The flag turns whether or not anybody listens.
    if (speed > m_targetVelocity && m_driving) {
        m_driving = false;
        if (Engine* engine = listeningEngine())
            engine->queueEvent(KVR_NEW VMotorDrivenEvent(this), m_eventHandler);
    } else if (speed <= m_targetVelocity && !m_driving) {
        m_driving = true;
        if (Engine* engine = listeningEngine())
            engine->queueEvent(KVR_NEW VMotorDrivingEvent(this), m_eventHandler);
    }
}

// Null without a handler, a vehicle or an engine, so afterSolve creates no event that could not be
// queued.
Engine* VMotor::listeningEngine() const
{
    const Vehicle* vehicle = getVehicle();
    return m_eventHandler && vehicle ? vehicle->getEngine() : nullptr;
}

void VMotor::onRemove()
{
    // The queue is found through the vehicle, so this comes before the base class's part of the
    // removal.
    discardQueuedEvents();
    VAxle::onRemove();
}

// Queued events keep a plain pointer to their motor, so those naming this one are taken out before
// it leaves.
void VMotor::discardQueuedEvents()
{
    Vehicle* vehicle = getVehicle();
    Engine* engine = vehicle ? vehicle->getEngine() : nullptr;
    if (!engine)
        return;
    Array<EventQueueItem>& queue = engine->getEventQueue();
    unsigned int i = 0;
    while (i < queue.getSize()) {
        Event* event = queue[i].getEvent();
        // The capability tests come first because the cast is valid only for the two motor events.
        const bool mine = event
            && (event->hasCapability(ClassId::kVMotorDrivingEvent) || event->hasCapability(ClassId::kVMotorDrivenEvent))
            && static_cast<VMotorEvent*>(event)->getSource() == this;
        if (mine) {
            delete event;
            // The index stays put, since another item may now stand at this place.
            queue.removeIndex(i);
        } else {
            ++i;
        }
    }
}

// The reading overload must follow this order exactly. The accumulated impulses and the driving
// state are not stored.
void VMotor::serialize(SerializeOutputAdapter* out)
{
    VAxle::serialize(out);
    out->writeReal(m_input);
    for (float value : m_driveConstant)
        out->writeReal(value);
    for (float value : m_brakeConstant)
        out->writeReal(value);
    const bool storesHandler = out->storesEventHandlers();
    // Written even when no handler follows, so that the reader knows whether to expect one.
    out->writeBool(storesHandler);
    if (storesHandler)
        out->writeEventHandler(m_eventHandler);
}

void VMotor::serialize(SerializeInputAdapter* in)
{
    VAxle::serialize(in);
    // The setter clamps the throttle; a stored one that is not a number is refused instead.
    takeFinite(m_input, in->readReal(), "VMotor", "Input");
    takeFinite(m_driveConstant[0], in->readReal(), "VMotor", "Drive constant 0");
    takeFinite(m_driveConstant[1], in->readReal(), "VMotor", "Drive constant 1");
    takeFinite(m_driveConstant[2], in->readReal(), "VMotor", "Drive constant 2");
    takeFinite(m_brakeConstant[0], in->readReal(), "VMotor", "Brake constant 0");
    takeFinite(m_brakeConstant[1], in->readReal(), "VMotor", "Brake constant 1");
    takeFinite(m_brakeConstant[2], in->readReal(), "VMotor", "Brake constant 2");
    // A stored handler word is always consumed, whether or not this reader keeps handlers.
    m_eventHandler = nullptr;
    if (in->readBool())
        in->readEventHandler(m_eventHandler);
    publishValues();
}

// --- Events ----------------------------------------------------------------------------------

VMotorEvent::VMotorEvent(VMotor* source)
    : m_source(source)
    , m_vehicle(source ? source->getVehicle() : nullptr)
{
}

VMotorEvent::~VMotorEvent() = default;

// The source item is the vehicle noted when the event was made, not the motor, and is null if the
// motor had none.
Item* VMotorEvent::getSourceItem() const { return m_vehicle; }

VMotorDrivingEvent::VMotorDrivingEvent(VMotor* source)
    : VMotorEvent(source)
{
}

VMotorDrivingEvent::~VMotorDrivingEvent() = default;

VMotorDrivenEvent::VMotorDrivenEvent(VMotor* source)
    : VMotorEvent(source)
{
}

VMotorDrivenEvent::~VMotorDrivenEvent() = default;

} // namespace kvr

#include "rigidbody/kvr_rigidbody.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "math/kvr_finite.h"
#include "math/kvr_valuecheck.h"
#include "rigidbody/kvr_rbmotionevent.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvr {

namespace {

/// The damping scale never falls below this, however long the body has been calm: a calm body
/// whose timer has run out keeps (0.01^2)^dt of its velocity per step on top of the damping.
constexpr float kMinimumDampingScale = 0.01f;
/// Below the threshold, a body whose energy rose since its last update still counts as moving
/// while its energy stays above this share of the threshold.
constexpr float kRisingEnergyShare = 0.05f;

/// Whether `v` holds the bits of the zero vector, which a body without attachments reads.
bool isPositiveZero(const Vector& v)
{
    const float components[3] = {v.getX(), v.getY(), v.getZ()};
    std::uint32_t bits[3];
    std::memcpy(bits, components, sizeof bits);
    return (bits[0] | bits[1] | bits[2]) == 0;
}

// The sleep rule's min and max, which keep the first argument when the two are equal.
float minimumOf(float a, float b) { return a - b < 0.0f ? a : b; }
float maximumOf(float a, float b) { return a - b < 0.0f ? b : a; }

} // namespace

// In a world of many bodies the next block of the allocator would double what they take.
static_assert(sizeof(void*) != 8 || sizeof(RigidBody) + 4 <= 256, "a body must fit the allocator's 256-byte blocks");

const Vector RigidBody::kNoAcceleration;

RigidBody::RigidBody() { construct(); }

RigidBody::RigidBody(const Frame& frame)
{
    m_frame = acceptsValue(isFinite(frame), "Frame") ? frame : Frame();
    construct();
}

RigidBody::RigidBody(const Frame& frame, float mass)
    : m_dynamic(true)
{
    m_frame = acceptsValue(isFinite(frame), "Frame") ? frame : Frame();
    m_mass = dynamicMassOf(mass);
    construct();
}

RigidBody::RigidBody(const Frame& frame, float mass, const InertiaTensor& tensor)
    : m_dynamic(true)
{
    m_frame = acceptsValue(isFinite(frame), "Frame") ? frame : Frame();
    m_mass = dynamicMassOf(mass);
    if (acceptsValue(isFinite(tensor.getMatrix()), "Inertia tensor"))
        m_inertiaTensor = tensor;
    construct();
}

float RigidBody::dynamicMassOf(float mass)
{
    if (!acceptsValue(isFinite(mass), "Mass"))
        return kStandInMass;
    // A dynamic body of mass 0 would divide by it in every solve.
    if (!(mass > 0.0f)) {
        KVR_ERROR("Setting empty mass on RigidBody");
        return kStandInMass;
    }
    return mass;
}

bool RigidBody::acceptsValue(bool finite, const char* label) { return acceptsFinite(finite, "RigidBody", label); }

RigidBody::RigidBody(const RigidBody& other) = default;
RigidBody& RigidBody::operator=(const RigidBody& other) = default;
RigidBody::~RigidBody()
{
    leaveEngines();
    RigidBodyModule::forgetDeletedAnchor(this);
}

Entity::Extension* RigidBody::Attachments::copy() const { return KVR_NEW Attachments(*this); }

RigidBody::Attachments* RigidBody::attach()
{
    if (Attachments* attached = static_cast<Attachments*>(getExtension()))
        return attached;
    auto* attached = KVR_NEW Attachments;
    if (!attached) {
        KVR_ERROR("Out of memory for the handlers and angular acceleration of a RigidBody");
        return nullptr;
    }
    setExtension(attached);
    return static_cast<Attachments*>(getExtension());
}

void RigidBody::setContactEventHandler(EventHandler* handler)
{
    if (handler || attachments())
        if (Attachments* attached = attach())
            attached->contactEventHandler = handler;
}

void RigidBody::setConstraintEventHandler(EventHandler* handler)
{
    if (handler || attachments())
        if (Attachments* attached = attach())
            attached->constraintEventHandler = handler;
}

void RigidBody::setMotionEventHandler(EventHandler* handler)
{
    if (handler || attachments())
        if (Attachments* attached = attach())
            attached->motionEventHandler = handler;
}

void RigidBody::construct()
{
    // A static body is never woken, so it starts asleep; a dynamic one starts awake, as every
    // new entity does.
    if (!m_dynamic)
        setActive(false);
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Frame", m_frame);
    KVR_REMOTE_PUBLISH(this, "Mass", m_mass);
    KVR_REMOTE_PUBLISH(this, "Velocity", m_velocity);
    KVR_REMOTE_PUBLISH(this, "Angular velocity", m_angularVelocity);
    KVR_REMOTE_PUBLISH(this, "Acceleration", m_acceleration);
    KVR_REMOTE_PUBLISH(this, "Angular acceleration", getAngularAcceleration());
    KVR_REMOTE_PUBLISH(this, "Deactivation timer", m_deactivationTimer);
    KVR_REMOTE_PUBLISH(this, "Deactivation threshold", m_deactivationThreshold);
    KVR_REMOTE_PUBLISH(this, "Dynamic", m_dynamic);
    KVR_REMOTE_PUBLISH(this, "Inertia tensor", m_inertiaTensor.getMatrix());
}

// --- Energy ----------------------------------------------------------------------------------

float RigidBody::getKineticEnergy() const
{
    const float rotational = m_angularVelocity.dot(m_inertiaTensor.transform(m_angularVelocity, m_frame));
    return 0.5f * (m_mass * m_velocity.getLengthSquared() + rotational);
}

float RigidBody::getNormalizedKineticEnergy() const
{
    const float rotational = m_angularVelocity.dot(m_inertiaTensor.transform(m_angularVelocity, m_frame));
    return 0.5f * (m_velocity.getLengthSquared() + rotational / getMovingMass());
}

// --- Placing ---------------------------------------------------------------------------------

void RigidBody::frameChanged()
{
    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
    invalidateBounds();
    changeVersion();
}

void RigidBody::setFrame(const Frame& frame)
{
    if (!acceptsValue(isFinite(frame), "Frame"))
        return;
    m_frame = frame;
    frameChanged();
}

void RigidBody::setOrigin(float x, float y, float z)
{
    Frame moved = m_frame;
    moved.setOrigin(x, y, z);
    setFrame(moved);
}

void RigidBody::setBase(const Matrix& base)
{
    Frame turned = m_frame;
    turned.setBase(base);
    setFrame(turned);
}

void RigidBody::translate(float x, float y, float z)
{
    Frame moved = m_frame;
    moved.translate(x, y, z);
    setFrame(moved);
}

void RigidBody::rotate(float x, float y, float z)
{
    // The turn itself is checked first: its angle is a square root of it.
    if (!acceptsValue(isFinite(Vector(x, y, z)), "Frame"))
        return;
    Frame turned = m_frame;
    turned.rotate(x, y, z);
    setFrame(turned);
}

void RigidBody::rotate(const Vector& rotation, const Point& centre)
{
    if (!acceptsValue(isFinite(rotation) && isFinite(centre), "Frame"))
        return;
    Frame turned = m_frame;
    turned.rotate(rotation, centre);
    setFrame(turned);
}

void RigidBody::setFrameInternal(const Frame& frame)
{
    m_frame = frame;
    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
    invalidateBounds();
}

void RigidBody::setTargetFrame(const Frame& target, float dt, bool wake)
{
    if (dt < 0.0f)
        dt = getEngine() ? getEngine()->getTimeStep() : 0.0f;
    if (!(dt > 0.0f))
        return;
    const float perSecond = 1.0f / dt;
    setVelocity(m_frame.getOrigin().getVectorTo(target.getOrigin()).scale(perSecond), wake);
    setAngularVelocity(m_frame.getBase().getRotationVectorTo(target.getBase()).scale(perSecond), wake);
}

void RigidBody::setFrameWithDynamics(const Frame& frame, float dt, bool wake)
{
    setTargetFrame(frame, dt, wake);
    setFrame(frame);
}

// --- Velocities and accelerations ------------------------------------------------------------

void RigidBody::velocityChanged(bool wake, const char* label, const Vector& value)
{
    // A static body's velocity moves nothing of its own, so its bounds stay.
    if (m_dynamic)
        invalidateBounds();
    wakeForChange(wake);
    KVR_REMOTE_REPUBLISH(this, label, value);
}

void RigidBody::accelerationChanged(bool wake, const char* label, const Vector& value)
{
    wakeForChange(wake);
    KVR_REMOTE_REPUBLISH(this, label, value);
}

void RigidBody::wakeForChange(bool wake)
{
    // A static body never agrees to sleep, so waking it would keep it and all that rests on it
    // awake for good; its velocity is what a surface moving in place hands to its contacts.
    if (wake && m_dynamic && !isActive())
        requestActivation();
}

void RigidBody::setVelocity(float x, float y, float z, bool wake)
{
    if (acceptsValue(isFinite(Vector(x, y, z)), "Velocity")) {
        m_velocity.set(x, y, z);
        velocityChanged(wake, "Velocity", m_velocity);
    }
}

void RigidBody::addVelocity(float x, float y, float z, bool wake) { setVelocity(m_velocity + Vector(x, y, z), wake); }

void RigidBody::setAngularVelocity(float x, float y, float z, bool wake)
{
    if (acceptsValue(isFinite(Vector(x, y, z)), "Angular velocity")) {
        m_angularVelocity.set(x, y, z);
        velocityChanged(wake, "Angular velocity", m_angularVelocity);
    }
}

void RigidBody::addAngularVelocity(float x, float y, float z, bool wake)
{
    setAngularVelocity(m_angularVelocity + Vector(x, y, z), wake);
}

void RigidBody::setAcceleration(float x, float y, float z, bool wake)
{
    if (acceptsValue(isFinite(Vector(x, y, z)), "Acceleration")) {
        m_acceleration.set(x, y, z);
        accelerationChanged(wake, "Acceleration", m_acceleration);
    }
}

void RigidBody::addAcceleration(float x, float y, float z, bool wake)
{
    setAcceleration(m_acceleration + Vector(x, y, z), wake);
}

void RigidBody::setAngularAcceleration(float x, float y, float z, bool wake)
{
    const Vector acceleration(x, y, z);
    if (!acceptsValue(isFinite(acceleration), "Angular acceleration"))
        return;
    keepAngularAcceleration(acceleration);
    accelerationChanged(wake, "Angular acceleration", acceleration);
}

void RigidBody::keepAngularAcceleration(const Vector& acceleration)
{
    // The solve clears every body's acceleration; a body that never turned keeps no room for it.
    if (!isPositiveZero(acceleration) || attachments())
        if (Attachments* attached = attach())
            attached->angularAcceleration = acceleration;
}

void RigidBody::addAngularAcceleration(float x, float y, float z, bool wake)
{
    setAngularAcceleration(getAngularAcceleration() + Vector(x, y, z), wake);
}

// --- Forces and impulses ---------------------------------------------------------------------

void RigidBody::applyImpulse(const Point& p, const Vector& impulse, bool wake)
{
    // One report for a bad impulse, not one for each velocity it would reach.
    if (!m_dynamic || !acceptsValue(isFinite(p) && isFinite(impulse), "Impulse"))
        return;
    const Vector arm = m_frame.getOrigin().getVectorTo(p);
    addVelocity(impulse.scale(1.0f / getMovingMass()), wake);
    addAngularVelocity(m_inertiaTensor.transformInverted(arm.cross(impulse), m_frame), wake);
}

void RigidBody::addLinearMomentum(const Vector& momentum, bool wake)
{
    if (m_dynamic)
        addVelocity(momentum.scale(1.0f / getMovingMass()), wake);
}

void RigidBody::addAngularMomentum(const Vector& momentum, bool wake)
{
    if (m_dynamic)
        addAngularVelocity(m_inertiaTensor.transformInverted(momentum, m_frame), wake);
}

void RigidBody::applyForce(const Vector& force, bool wake)
{
    if (m_dynamic)
        addAcceleration(force.scale(1.0f / getMovingMass()), wake);
}

void RigidBody::applyForce(const Point& p, const Vector& force, bool wake)
{
    if (!m_dynamic || !acceptsValue(isFinite(p) && isFinite(force), "Force"))
        return;
    const Vector arm = m_frame.getOrigin().getVectorTo(p);
    addAcceleration(force.scale(1.0f / getMovingMass()), wake);
    addAngularAcceleration(m_inertiaTensor.transformInverted(arm.cross(force), m_frame), wake);
}

void RigidBody::applyTorque(const Vector& torque, bool wake)
{
    if (m_dynamic)
        addAngularAcceleration(m_inertiaTensor.transformInverted(torque, m_frame), wake);
}

// --- Other settings --------------------------------------------------------------------------

void RigidBody::setMass(float mass)
{
    if (!acceptsValue(isFinite(mass), "Mass"))
        return;
    if (m_dynamic ? !(mass > 0.0f) : !(mass >= 0.0f))
        KVR_ERROR("Setting empty mass on RigidBody");
    m_mass = mass;
    KVR_REMOTE_REPUBLISH(this, "Mass", m_mass);
}

void RigidBody::setInertiaTensor(const InertiaTensor& tensor)
{
    if (!acceptsValue(isFinite(tensor.getMatrix()), "Inertia tensor"))
        return;
    if (tensor.isZero())
        KVR_ERROR("Trying to set an empty InertiaTensor");
    m_inertiaTensor = tensor;
    KVR_REMOTE_REPUBLISH(this, "Inertia tensor", m_inertiaTensor.getMatrix());
}

void RigidBody::setDynamic(bool dynamic)
{
    m_dynamic = dynamic;
    KVR_REMOTE_REPUBLISH(this, "Dynamic", m_dynamic);
}

void RigidBody::setDeactivationThreshold(float threshold)
{
    if (!acceptsValue(isFinite(threshold), "Deactivation threshold"))
        return;
    m_deactivationThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Deactivation threshold", m_deactivationThreshold);
}

// --- The step --------------------------------------------------------------------------------

void RigidBody::onUpdate(float dt)
{
    if (!m_dynamic)
        return;
    invalidateBounds();

    Engine* engine = getEngine();
    if (EventHandler* handler = getMotionEventHandler())
        engine->queueEvent(KVR_NEW RBMotionEvent(this), handler);
    if (m_module && m_module->getMotionEventHandler())
        engine->queueEvent(KVR_NEW RBMotionEvent(this), m_module->getMotionEventHandler());

    m_frame.orthonormalize();
    const float energy = getNormalizedKineticEnergy();
    const float scale = countDown(energy, engine->getTimeStep());
    m_previousEnergy = energy;
    damp(scale, dt);

    // Gravity is an acceleration, whatever the mass; the next step's solve integrates it.
    addAcceleration(engine->getGravity(), true);

    KVR_REMOTE_REPUBLISH(this, "Velocity", m_velocity);
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
    KVR_REMOTE_REPUBLISH(this, "Deactivation timer", m_deactivationTimer);
}

float RigidBody::countDown(float energy, float timeStep)
{
    const float fullTimer = m_module ? m_module->getDeactivationTimer() : RigidBodyModule::kDefaultDeactivationTimer;
    float threshold = m_deactivationThreshold;
    if (threshold < 0.0f)
        threshold = m_module ? m_module->getDeactivationThreshold() : RigidBodyModule::kDefaultDeactivationThreshold;

    const bool rising = energy > kRisingEnergyShare * threshold && energy > m_previousEnergy;
    if (energy >= threshold || rising || isTurnedByHand()) {
        m_deactivationTimer = minimumOf(m_deactivationTimer + timeStep, fullTimer);
        return 1.0f;
    }
    m_deactivationTimer = maximumOf(m_deactivationTimer - timeStep, 0.0f);
    // The damping grows as the timer runs out. Neither a full timer of 0 nor a timer left
    // above a full timer that was lowered since may divide by zero or amplify the velocity.
    if (!(fullTimer > 0.0f))
        return kMinimumDampingScale;
    return clamp(m_deactivationTimer / fullTimer, kMinimumDampingScale, 1.0f);
}

bool RigidBody::isTurnedByHand() const
{
    // Nothing turns a body with the zero tensor but a spin set on it, and its energy leaves the
    // spin out: such a body counts as moving while it spins, at whatever rate.
    return m_inertiaTensor.getType() == InertiaTensor::ZERO && !(m_angularVelocity == Vector());
}

void RigidBody::damp(float scale, float dt)
{
    float linear;
    float angular;
    if (scale == 1.0f && m_module) {
        m_module->getMovingDampingPowers(dt, &linear, &angular);
    } else {
        const float linearDamping = m_module ? m_module->getLinearDamping() : RigidBodyModule::kDefaultLinearDamping;
        const float angularDamping = m_module ? m_module->getAngularDamping() : RigidBodyModule::kDefaultAngularDamping;
        const float squared = scale * scale;
        linear = RigidBodyModule::dampingPower((1.0f - linearDamping) * squared, dt);
        angular = RigidBodyModule::dampingPower((1.0f - angularDamping) * squared, dt);
    }
    m_velocity = m_velocity.scale(linear);
    m_angularVelocity = m_angularVelocity.scale(angular);
}

void RigidBody::onActivate()
{
    // A woken body gets a full timer.
    m_deactivationTimer = m_module ? m_module->getDeactivationTimer() : RigidBodyModule::kDefaultDeactivationTimer;
    KVR_REMOTE_REPUBLISH(this, "Deactivation timer", m_deactivationTimer);
}

void RigidBody::onDeactivate()
{
    // A body put to sleep by the engine has run its timer out and stops; one deactivated by
    // request while its timer runs keeps its velocities for when it wakes.
    if (m_deactivationTimer <= 0.0f) {
        setVelocity(Vector(), false);
        setAcceleration(Vector(), false);
        setAngularVelocity(Vector(), false);
        setAngularAcceleration(Vector(), false);
    }
    invalidateBounds();
}

void RigidBody::onInsert()
{
    m_module = static_cast<RigidBodyModule*>(getEngine()->findModule(ClassId::kRigidBodyModule));
}

void RigidBody::onRemove()
{
    // The module drops the body's rows and the engine its queued events. The module pointer
    // stays: the body's detectors give their rows back through it as they leave.
}

bool RigidBody::canActivate() const { return m_dynamic && Entity::canActivate(); }

bool RigidBody::canDeactivate() const { return m_dynamic && m_deactivationTimer <= 0.0f && Entity::canDeactivate(); }

// --- Motion event ----------------------------------------------------------------------------

Item* RBMotionEvent::getSourceItem() const { return m_source; }

} // namespace kvr

// The stored forms of the rigid-body dynamics items: the one place where they reach up to the
// serialization adapters.

#include "rigidbody/kvr_rbcontactevent.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbmotionevent.h"
#include "rigidbody/kvr_rigidbody.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include "kvr_remotedebug.h"
#include "math/kvr_finite.h"

namespace kvr {

// --- Rigid body ------------------------------------------------------------------------------

// Handlers are stored only where they mean something: in a copy made inside this process, or
// when the application asks for them. Each is a four-byte token that only this process can
// resolve, so a file keeps the same layout on every platform.

void RigidBody::serialize(SerializeOutputAdapter* out)
{
    BoundedEntity::serialize(out);
    out->writeFrame(m_frame);
    out->writeReal(m_mass);
    out->writeMatrix(m_inertiaTensor.getMatrix());
    out->writeBool(m_dynamic);
    out->writeVector(m_velocity);
    out->writeVector(m_angularVelocity);
    out->writeVector(m_acceleration);
    out->writeVector(getAngularAcceleration());
    out->writeReal(m_deactivationTimer);
    out->writeReal(m_deactivationThreshold);
    const bool handlers = out->storesEventHandlers();
    out->writeBool(handlers);
    if (handlers) {
        out->writeEventHandler(getContactEventHandler());
        out->writeEventHandler(getMotionEventHandler());
    }
}

void RigidBody::serialize(SerializeInputAdapter* in)
{
    BoundedEntity::serialize(in);
    // Every value is read from its place; one that is not a finite number is reported and the
    // body keeps what it had.
    auto take = [](auto& field, const auto& value, const char* label) {
        if (acceptsValue(isFinite(value), label))
            field = value;
    };
    take(m_frame, in->readFrame(), "Frame");
    take(m_mass, in->readReal(), "Mass");
    const Matrix tensor = in->readMatrix();
    if (acceptsValue(isFinite(tensor), "Inertia tensor"))
        m_inertiaTensor = InertiaTensor(tensor);
    m_dynamic = in->readBool();
    take(m_velocity, in->readVector(), "Velocity");
    take(m_angularVelocity, in->readVector(), "Angular velocity");
    take(m_acceleration, in->readVector(), "Acceleration");
    const Vector turning = in->readVector();
    if (acceptsValue(isFinite(turning), "Angular acceleration"))
        keepAngularAcceleration(turning);
    take(m_deactivationTimer, in->readReal(), "Deactivation timer");
    take(m_deactivationThreshold, in->readReal(), "Deactivation threshold");

    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
    KVR_REMOTE_REPUBLISH(this, "Mass", m_mass);
    KVR_REMOTE_REPUBLISH(this, "Velocity", m_velocity);
    KVR_REMOTE_REPUBLISH(this, "Angular velocity", m_angularVelocity);
    KVR_REMOTE_REPUBLISH(this, "Acceleration", m_acceleration);
    KVR_REMOTE_REPUBLISH(this, "Angular acceleration", getAngularAcceleration());
    KVR_REMOTE_REPUBLISH(this, "Deactivation timer", m_deactivationTimer);
    KVR_REMOTE_REPUBLISH(this, "Deactivation threshold", m_deactivationThreshold);
    KVR_REMOTE_REPUBLISH(this, "Dynamic", m_dynamic);
    KVR_REMOTE_REPUBLISH(this, "Inertia tensor", m_inertiaTensor.getMatrix());

    EventHandler* contactHandler = nullptr;
    EventHandler* motionHandler = nullptr;
    if (in->readBool()) {
        // The words are read in any case, so that what follows them is read from its place; they
        // become handlers only when this adapter keeps handlers too.
        in->readEventHandler(contactHandler);
        in->readEventHandler(motionHandler);
    }
    setContactEventHandler(contactHandler);
    RigidBody::setMotionEventHandler(motionHandler);
}

bool RigidBody::holdsElement(const Element* element) const { return element->hasCapability(ClassId::kRBElement); }

// --- Material --------------------------------------------------------------------------------

void RBMaterial::serialize(SerializeOutputAdapter* out)
{
    Item::serialize(out);
    out->writeReal(m_dynamicFriction);
    out->writeReal(m_staticFriction);
    out->writeReal(m_restitution);
}

void RBMaterial::serialize(SerializeInputAdapter* in)
{
    Item::serialize(in);
    m_dynamicFriction = in->readReal();
    m_staticFriction = in->readReal();
    m_restitution = in->readReal();
    KVR_REMOTE_REPUBLISH(this, "Nominal static friction", m_staticFriction);
    KVR_REMOTE_REPUBLISH(this, "Nominal dynamic friction", m_dynamicFriction);
    KVR_REMOTE_REPUBLISH(this, "Nominal restitution", m_restitution);
}

// --- Events: they live within one step and store nothing, not even their bases' values -------

void RBMotionEvent::serialize(SerializeOutputAdapter*) { }
void RBMotionEvent::serialize(SerializeInputAdapter*) { }
void RBContactEvent::serialize(SerializeOutputAdapter*) { }
void RBContactEvent::serialize(SerializeInputAdapter*) { }

} // namespace kvr

// The drivetrain component's base: its membership in a vehicle and its place among the
// vehicle's children on the remote viewer.

#include "vehicle/kvr_vcomponent.h"

#include "kvr_remotedebug.h"
#include "vehicle/kvr_vehicle.h"

namespace kvr {

VComponent::VComponent() { KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "VComponent"); }

VComponent::VComponent(const VComponent&) { }

VComponent& VComponent::operator=(const VComponent&) { return *this; }

VComponent::~VComponent()
{
    leaveVehicle();
    RemoteDebug::removeObject(this, RemoteDebug::kObjectMask);
}

void VComponent::leaveVehicle()
{
    // Deleted while its vehicle still lists it, it would be solved, and deleted, once more.
    if (m_vehicle)
        m_vehicle->removeComponent(this);
}

bool VComponent::hasCapability(unsigned int) const { return false; }

void VComponent::serialize(SerializeOutputAdapter*) { }

void VComponent::serialize(SerializeInputAdapter*) { }

void VComponent::beforeSolve(float) { }

void VComponent::afterSolve(float) { }

void VComponent::onSolve(float) { }

bool VComponent::isSolved() const { return true; }

void VComponent::onInsert() { }

void VComponent::onRemove() { }

void VComponent::onComponentInserted(VComponent*) { }

void VComponent::onComponentRemoved(VComponent*) { }

void VComponent::wakeVehicle() const
{
    if (m_vehicle && !m_vehicle->isActive())
        m_vehicle->requestActivation();
}

void VComponent::setVehicle(Vehicle* vehicle)
{
    if (m_vehicle)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(m_vehicle, this, RemoteDebug::kObjectMask));
    m_vehicle = vehicle;
    if (m_vehicle)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(m_vehicle, this, RemoteDebug::kObjectMask));
}

} // namespace kvr

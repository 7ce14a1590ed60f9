// The vehicle module: the vehicle step, the classes it makes by class id, the wheel-ground
// pairs it registers and the tags it gives the scene reader, the one place where the vehicles
// reach the reader.

#include "vehicle/kvr_vehiclemodule.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "reader/kvr_readermodule.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"

namespace kvr {

VehicleModule::VehicleModule() { announce(RemoteDebug::kPlainObject, className()); }

VehicleModule::~VehicleModule() = default;

Item* VehicleModule::createInstanceOf(unsigned int classId)
{
    switch (classId) {
    case ClassId::kVehicle:
        KVR_ERROR("Tried to create abstract class Vehicle");
        return nullptr;
    default:
        return nullptr;
    }
}

VComponent* VehicleModule::createComponent(unsigned int classId)
{
    switch (classId) {
    case ClassId::kVAxle:
        return KVR_NEW VAxle;
    case ClassId::kVMotor:
        return KVR_NEW VMotor;
    case ClassId::kVGearbox:
        return KVR_NEW VGearbox;
    case ClassId::kVDifferential:
        return KVR_NEW VDifferential;
    default:
        return nullptr;
    }
}

void VehicleModule::onInsert()
{
    registerPairs();
    registerTagReaders();
}

void VehicleModule::onRemove()
{
    unregisterPairs();
    unregisterTagReaders();
}

void VehicleModule::beforeInteract(float dt)
{
    // A vehicle's solve touches only its own body and components, so the set of active
    // entities does not change under the loop.
    for (Entity* entity : getEngine()->getActiveEntities()) {
        if (entity->hasCapability(ClassId::kVehicle))
            static_cast<Vehicle*>(entity)->step(dt);
    }
}

void VehicleModule::onItemInserted(Item* item)
{
    // A reader module drops what it was given while inserted when it leaves, so nothing is
    // taken back on its removal.
    if (item && item != this && item->hasCapability(ClassId::kReaderModule))
        registerTagReaders(static_cast<ReaderModule*>(item));
}

void VehicleModule::registerTagReaders()
{
    registerTagReaders(static_cast<ReaderModule*>(getEngine()->findModule(ClassId::kReaderModule)));
}

void VehicleModule::unregisterTagReaders()
{
    unregisterTagReaders(static_cast<ReaderModule*>(getEngine()->findModule(ClassId::kReaderModule)));
}

void VehicleModule::registerPairs() { }

void VehicleModule::unregisterPairs() { }

void VehicleModule::registerTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
}

void VehicleModule::unregisterTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
}

} // namespace kvr

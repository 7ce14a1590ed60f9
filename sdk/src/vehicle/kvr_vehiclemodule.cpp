// The vehicle module: the vehicle step, the classes it makes by class id, the wheel-ground
// pairs it registers and the tags it gives the scene reader, the one place where the vehicles
// reach the reader.

#include "vehicle/kvr_vehiclemodule.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "reader/kvr_readermodule.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vehicletagreaders.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "vehicle/kvr_vwheel.h"
#include "vehicle/kvr_vwheelmaterial.h"
#include "vehicle/kvr_vwheelrbinteraction.h"

namespace kvr {

namespace {

template <class Pair> ElementInteraction* makePair() { return KVR_NEW Pair; }

struct PairRegistration {
    unsigned int groundElementId;
    ElementInteraction* (*make)();
};

/// The wheel against every rigid-body element; triangle sources take the pair that reads their
/// triangles' materials.
const PairRegistration kWheelPairs[] = {
    {ElementId::kConvexPolyhedron, &makePair<VWheelRBInteraction>},
    {ElementId::kSphere, &makePair<VWheelRBInteraction>},
    {ElementId::kHeightField, &makePair<VWheelRBInteraction>},
    {ElementId::kCapsule, &makePair<VWheelRBInteraction>},
    {ElementId::kBox, &makePair<VWheelRBInteraction>},
    {ElementId::kCustomTriangleMesh, &makePair<VWheelRBCustomTriangleMeshInteraction>},
    {ElementId::kTriangleMesh, &makePair<VWheelRBCustomTriangleMeshInteraction>},
};

/// Each path with a prototype of its reader.
struct TagRegistration {
    const char* path;
    TagReader* (*make)();
};

template <class Reader> TagReader* makeReader() { return KVR_NEW Reader; }

const TagRegistration kTags[] = {
    {"/vwheelmaterial", &makeReader<VWheelMaterialTagReader>},
    {"/vbrushwheelmaterial", &makeReader<VBrushWheelMaterialTagReader>},
    {"/vwheel", &makeReader<VWheelTagReader>},
    {"/vcar", &makeReader<VCarTagReader>},
    {"/vcar/motor", &makeReader<VMotorTagReader>},
    {"/vcar/gearbox", &makeReader<VGearboxTagReader>},
    {"/vcar/leftfrontwheel", &makeReader<VWheelTagReader>},
    {"/vcar/rightfrontwheel", &makeReader<VWheelTagReader>},
    {"/vcar/leftrearwheel", &makeReader<VWheelTagReader>},
    {"/vcar/rightrearwheel", &makeReader<VWheelTagReader>},
    {"/vcar/frontdifferential", &makeReader<VDifferentialTagReader>},
    {"/vcar/middledifferential", &makeReader<VDifferentialTagReader>},
    {"/vcar/reardifferential", &makeReader<VDifferentialTagReader>},
    {"/vcar/driveshaft", &makeReader<VAxleTagReader>},
    {"/vcar/frontshaft", &makeReader<VAxleTagReader>},
    {"/vcar/rearshaft", &makeReader<VAxleTagReader>},
};

} // namespace

VehicleModule::VehicleModule() { announce(RemoteDebug::kPlainObject, className()); }

VehicleModule::~VehicleModule() { leaveEngines(); }

Item* VehicleModule::createInstanceOf(unsigned int classId)
{
    switch (classId) {
    case ClassId::kVehicle:
        KVR_ERROR("Tried to create abstract class Vehicle");
        return nullptr;
    case ClassId::kVCar:
        return KVR_NEW VCar;
    case ClassId::kVWheelElement:
        return KVR_NEW VWheelElement;
    case ClassId::kVWheelRBInteraction:
        return KVR_NEW VWheelRBInteraction;
    case ClassId::kVWheelMaterial:
        return KVR_NEW VWheelMaterial;
    case ClassId::kVBrushWheelMaterial:
        return KVR_NEW VBrushWheelMaterial;
    case ClassId::kVWheelRBCustomTriangleMeshInteraction:
        return KVR_NEW VWheelRBCustomTriangleMeshInteraction;
    default:
        return nullptr;
    }
}

VComponent* VehicleModule::createComponent(unsigned int classId)
{
    switch (classId) {
    case ClassId::kVWheel:
        return KVR_NEW VWheel(nullptr);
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
    // Either order of insertion works: a reader module that comes second gets the tags now.
    if (item && item != this && item->hasCapability(ClassId::kReaderModule))
        registerTagReaders(static_cast<ReaderModule*>(item));
}

void VehicleModule::onItemRemoved(Item* item)
{
    // The reader module keeps what the application registered; what modules gave, they take back.
    if (item && item->hasCapability(ClassId::kReaderModule))
        unregisterTagReaders(static_cast<ReaderModule*>(item));
}

void VehicleModule::registerTagReaders()
{
    registerTagReaders(static_cast<ReaderModule*>(getEngine()->findModule(ClassId::kReaderModule)));
}

void VehicleModule::unregisterTagReaders()
{
    unregisterTagReaders(static_cast<ReaderModule*>(getEngine()->findModule(ClassId::kReaderModule)));
}

void VehicleModule::registerPairs()
{
    Engine* engine = getEngine();
    for (const PairRegistration& registration : kWheelPairs) {
        // The engine makes its own instances; the prototype is only the pattern.
        ElementInteraction* prototype = registration.make();
        if (!prototype)
            continue;
        engine->registerVolatileInteraction(ElementId::kWheel, registration.groundElementId, *prototype);
        delete prototype;
    }
}

void VehicleModule::unregisterPairs()
{
    Engine* engine = getEngine();
    for (const PairRegistration& registration : kWheelPairs)
        engine->unregisterVolatileInteraction(ElementId::kWheel, registration.groundElementId);
}

void VehicleModule::registerTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
    for (const TagRegistration& tag : kTags) {
        // The reader module keeps a clone; the prototype is only the pattern.
        TagReader* prototype = tag.make();
        if (!prototype)
            continue;
        reader->registerTagReader(tag.path, *prototype);
        delete prototype;
    }
}

void VehicleModule::unregisterTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
    for (const TagRegistration& tag : kTags)
        reader->unregisterTagReader(tag.path);
}

} // namespace kvr

// The sensor module: the list of the sensor pairs, the classes it makes by class id and the tags
// it gives the scene reader, the one place where the sensors reach the reader.

#include "sensor/kvr_sensormodule.h"

#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "reader/kvr_readermodule.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_sensorpairinteractions.h"
#include "sensor/kvr_sensortagreaders.h"
#include "sensor/kvr_spheresensor.h"

namespace kvr {

namespace {

// Gives every pair class a plain function of the same type, so that the table below can hold them
// side by side.
template <class Pair> ElementInteraction* makePair() { return KVR_NEW Pair; }

// One row of the pair table: the body's element id, the sensor's element id, and the function that
// makes the matching interaction. onInsert and onRemove pass the ids to the engine in this same
// order.
struct PairRegistration {
    unsigned int bodyElementId;
    unsigned int sensorElementId;
    ElementInteraction* (*make)();
};

// A combination without a row is not registered by this module. Sphere and line sensors use one
// interaction class for all four body shapes, while the box sensor has a class for each shape. A
// new combination needs only a new row, as registering and withdrawing both walk this table.
const PairRegistration kPairs[] = {
    {ElementId::kBox, ElementId::kSphereSensor, &makePair<SphereSensorRBInteraction>},
    {ElementId::kSphere, ElementId::kSphereSensor, &makePair<SphereSensorRBInteraction>},
    {ElementId::kCapsule, ElementId::kSphereSensor, &makePair<SphereSensorRBInteraction>},
    {ElementId::kConvexPolyhedron, ElementId::kSphereSensor, &makePair<SphereSensorRBInteraction>},
    {ElementId::kSphere, ElementId::kBoxSensor, &makePair<BoxSensorRBSphereInteraction>},
    {ElementId::kBox, ElementId::kBoxSensor, &makePair<BoxSensorRBBoxInteraction>},
    {ElementId::kCapsule, ElementId::kBoxSensor, &makePair<BoxSensorRBCapsuleInteraction>},
    {ElementId::kConvexPolyhedron, ElementId::kBoxSensor, &makePair<BoxSensorRBConvexPolyhedronInteraction>},
    {ElementId::kBox, ElementId::kLineSensor, &makePair<LineSensorRBInteraction>},
    {ElementId::kSphere, ElementId::kLineSensor, &makePair<LineSensorRBInteraction>},
    {ElementId::kCapsule, ElementId::kLineSensor, &makePair<LineSensorRBInteraction>},
    {ElementId::kConvexPolyhedron, ElementId::kLineSensor, &makePair<LineSensorRBInteraction>},
};

// Registering and withdrawing share these paths, so a tag is always taken back under the name it
// was given.
const char* const kBoxSensorPath = "/boxsensor";
const char* const kLineSensorPath = "/linesensor";
const char* const kSphereSensorPath = "/spheresensor";

} // namespace

SensorModule::SensorModule() { announce(RemoteDebug::kPlainObject, className()); }

// Leaves the engines while the object is still a SensorModule; once this body is done, calls no
// longer reach the overrides below.
SensorModule::~SensorModule() { leaveEngines(); }

// Makes a new object for the ids of this module's sensors and sensor elements, and returns null
// for any other id.
Item* SensorModule::createInstanceOf(unsigned int classId)
{
    switch (classId) {
    case ClassId::kSphereSensor:
        return KVR_NEW SphereSensor;
    case ClassId::kSphereSensorElement:
        return KVR_NEW SphereSensorElement;
    case ClassId::kLineSensor:
        return KVR_NEW LineSensor;
    case ClassId::kLineSensorElement:
        return KVR_NEW LineSensorElement;
    case ClassId::kBoxSensor:
        return KVR_NEW BoxSensor;
    case ClassId::kBoxSensorElement:
        return KVR_NEW BoxSensorElement;
    default:
        return nullptr;
    }
}

// Registers the pairs first and then the tags. If the engine has no reader module yet, the tags
// wait until onItemInserted sees one arrive.
void SensorModule::onInsert()
{
    Engine* engine = getEngine();
    for (const PairRegistration& registration : kPairs) {
        // The engine makes its own instances; the prototype is only the pattern.
        ElementInteraction* prototype = registration.make();
        // If memory is refused, only this pair is left out, and the loop goes on with the rest.
        if (!prototype)
            continue;
        engine->registerVolatileInteraction(registration.bodyElementId, registration.sensorElementId, *prototype);
        delete prototype;
    }
    registerTagReaders(static_cast<ReaderModule*>(engine->findModule(ClassId::kReaderModule)));
}

// Undoes onInsert row by row. It needs the engine, so getEngine must still return it when this is
// called.
void SensorModule::onRemove()
{
    Engine* engine = getEngine();
    for (const PairRegistration& registration : kPairs)
        engine->unregisterVolatileInteraction(registration.bodyElementId, registration.sensorElementId);
    unregisterTagReaders(static_cast<ReaderModule*>(engine->findModule(ClassId::kReaderModule)));
}

// Inserting this module itself is left to onInsert, hence the test against this.
void SensorModule::onItemInserted(Item* item)
{
    // Either order of insertion works: a reader module that comes second gets the tags now.
    if (item && item != this && item->hasCapability(ClassId::kReaderModule))
        registerTagReaders(static_cast<ReaderModule*>(item));
}

// Covers a reader module that leaves while this module stays. When this module leaves, onRemove
// withdraws the tags instead.
void SensorModule::onItemRemoved(Item* item)
{
    // The reader module keeps what the application registered; what modules gave, they take back.
    if (item && item->hasCapability(ClassId::kReaderModule))
        unregisterTagReaders(static_cast<ReaderModule*>(item));
}

// Accepts null, because onInsert passes on the result of findModule directly, and an engine may
// have no reader module.
void SensorModule::registerTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
    // The readers passed here are temporaries that end with each statement and serve only as
    // prototypes.
    reader->registerTagReader(kBoxSensorPath, BoxSensorTagReader());
    reader->registerTagReader(kLineSensorPath, LineSensorTagReader());
    reader->registerTagReader(kSphereSensorPath, SphereSensorTagReader());
}

// Accepts null for the same reason as registerTagReaders. A tag added there must be withdrawn here
// as well, since the two lists are written out separately.
void SensorModule::unregisterTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
    reader->unregisterTagReader(kBoxSensorPath);
    reader->unregisterTagReader(kLineSensorPath);
    reader->unregisterTagReader(kSphereSensorPath);
}

} // namespace kvr

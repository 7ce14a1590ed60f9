#pragma once

#include "kvr_module.h"
#include "sensor/kvr_sensorclassids.h"

namespace kvr {

class ReaderModule;

/// The plug-in point of the sensors. Inserted into an engine, it registers the sensor pairs for
/// the twelve pairs of a sensor element (sphere, line, box) and a rigid-body element (box,
/// sphere, capsule, convex polyhedron); triangle meshes and height fields are not sensed. It
/// registers the tags "boxsensor", "linesensor" and "spheresensor" with the scene reader, whichever
/// of the two modules was inserted first, and makes the sensors and their elements by class id.
/// It has no work of its own in the step.
class KVR_API SensorModule : public Module {
    KVR_ITEM(SensorModule, Module)

public:
    SensorModule();
    SensorModule(const SensorModule&) = delete;
    SensorModule& operator=(const SensorModule&) = delete;
    ~SensorModule() override;

    /// The three sensors and their elements; null for every other id.
    Item* createInstanceOf(unsigned int classId) override;

protected:
    void onInsert() override;
    void onRemove() override;
    /// A reader module that arrives gets the tags.
    void onItemInserted(Item* item) override;
    /// A reader module that leaves gives them back.
    void onItemRemoved(Item* item) override;

private:
    static void registerTagReaders(ReaderModule* reader);
    static void unregisterTagReaders(ReaderModule* reader);
};

} // namespace kvr

#pragma once

#include "kvr_module.h"
#include "shapecast/kvr_shapecastclassids.h"

namespace kvr {

class ReaderModule;

/// The plug-in point of the shape casts. Inserted into an engine, it registers the pair cast for
/// every pair of a shape-cast element (point, sphere, capsule, box) and a rigid-body element of a
/// shape it can meet: spheres, capsules, boxes, convex polyhedra, triangle meshes, custom
/// triangle sources and characters. Height fields, wheels, sensors and other shape casts are never met. It
/// registers the tags "shapecast" and the four element tags with the scene reader, whichever of
/// the two modules was inserted first, and makes the shape-cast classes by class id. It has no
/// work of its own in the step: shape casts cast in their own update.
class KVR_API ShapeCastModule : public Module {
    KVR_ITEM(ShapeCastModule, Module)

public:
    ShapeCastModule();
    ShapeCastModule(const ShapeCastModule&) = delete;
    ShapeCastModule& operator=(const ShapeCastModule&) = delete;
    ~ShapeCastModule() override;

    /// The cast, its event, its elements and its pair casts; the two abstract classes are
    /// reported; null for every other id.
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

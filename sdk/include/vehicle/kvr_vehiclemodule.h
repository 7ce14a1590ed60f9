#pragma once

#include "kvr_module.h"
#include "vehicle/kvr_vclassids.h"

namespace kvr {

class ReaderModule;
class VComponent;

/// The plug-in point of the vehicles. Inserted into an engine it registers the wheel-ground
/// pairs (the wheel element with every rigid-body element kind), gives the scene reader the
/// vehicle tags, whichever of the two modules was inserted first, solves every active vehicle
/// once per step before the engine's interactions run, and makes the vehicle items by class id.
/// Only active vehicles are solved: a sleeping vehicle's drivetrain stands still.
class KVR_API VehicleModule : public Module {
    KVR_ITEM(VehicleModule, Module)

public:
    VehicleModule();
    VehicleModule(const VehicleModule&) = delete;
    VehicleModule& operator=(const VehicleModule&) = delete;
    ~VehicleModule() override;

    /// A new drivetrain component of a class that a stored vehicle may hold (wheel, shaft,
    /// motor, gearbox without gears, differential), owned by the caller; null for every other
    /// id, couplings and clutches among them.
    static VComponent* createComponent(unsigned int classId);

    /// The vehicle items: the car, the wheel element, the wheel-ground pairs and the wheel
    /// materials. Null for every other id; a plain `Vehicle` cannot be made and is reported.
    Item* createInstanceOf(unsigned int classId) override;

protected:
    void onInsert() override;
    void onRemove() override;
    /// Solves every active vehicle.
    void beforeInteract(float dt) override;
    /// A reader module that arrives gets the tags.
    void onItemInserted(Item* item) override;
    /// A reader module that leaves gives them back.
    void onItemRemoved(Item* item) override;

    void registerTagReaders();
    void unregisterTagReaders();

private:
    static void registerTagReaders(ReaderModule* reader);
    static void unregisterTagReaders(ReaderModule* reader);
    void registerPairs();
    void unregisterPairs();
};

} // namespace kvr

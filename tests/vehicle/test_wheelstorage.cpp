// Wheels in stored vehicles: their values, tyres, elements and handlers, in content files and
// clones, and stored data that cannot be trusted.

#include "kvr_eventhandler.h"
#include "kvr_remotedebug.h"
#include "kvr_testsupport.h"
#include "serialize/kvr_serializemodule.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvr::test {
namespace {

class Ignore : public EventHandler {
public:
    void handleEvent(Event*) override { }
};

/// A car whose wheels differ from the defaults, its right front wheel on a brush tyre and with a
/// handler, standing on a box.
struct StoredCarWorld {
    StoredCarWorld()
    {
        world.engine.insert(new SerializeModule);
        world.boxGround();
        car = world.car();
        world.engine.insertNamedItem(tyre, "tyre");
        world.wheels[0]->setMaterial(tyre);
        world.wheels[0]->setGroundContactEventHandler(&handler);
        world.wheels[1]->setBrakeTorque(123.25f);
        world.wheels[2]->setSteeringAngle(0.25f);
        world.wheels[3]->setMinimumSpringLength(0.02f);
        world.run(1.0f);
    }
    ~StoredCarWorld() { RemoteDebug::removeObject(&handler, RemoteDebug::kObjectMask); }

    WheelWorld world;
    VBrushWheelMaterial* tyre = new VBrushWheelMaterial;
    Vehicle* car = nullptr;
    Ignore handler;
};

void expectSameWheels(const std::vector<VWheel*>& original, const std::vector<VWheel*>& read)
{
    ASSERT_EQ(read.size(), original.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i]->getBrakeTorque(), original[i]->getBrakeTorque());
        EXPECT_EQ(read[i]->getSteeringAngle(), original[i]->getSteeringAngle());
        EXPECT_EQ(read[i]->getMinimumSpringLength(), original[i]->getMinimumSpringLength());
        EXPECT_EQ(read[i]->getSpringLength(), original[i]->getSpringLength());
        EXPECT_EQ(read[i]->getLocalAttachmentFrame(), original[i]->getLocalAttachmentFrame());
        ASSERT_NE(read[i]->getWheelElement(), nullptr);
        EXPECT_EQ(read[i]->getWheelElement()->getWheel(), read[i]);
        EXPECT_EQ(read[i]->getWheelElement()->getBoundedEntity(), read[i]->getVehicle());
    }
}

TEST(WheelStorage, ACloneDrivesOnItsOwnWithTheSameTyresAndHandler)
{
    StoredCarWorld original;
    std::unique_ptr<Item> item(original.car->clone());
    ASSERT_NE(item, nullptr);
    Vehicle* clone = static_cast<Vehicle*>(item.release());
    clone->translate(Vector(10, 0, 0));
    original.world.engine.insert(clone);
    std::vector<VWheel*> wheels;
    for (VComponent* component : *clone->getComponents())
        wheels.push_back(static_cast<VWheel*>(component));
    expectSameWheels(original.world.wheels, wheels);
    EXPECT_EQ(wheels[0]->getMaterial(), original.tyre);
    EXPECT_EQ(wheels[0]->getGroundContactEventHandler(), &original.handler);
    EXPECT_NE(wheels[0]->getWheelElement(), original.world.wheels[0]->getWheelElement());
    original.world.run(1.0f);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(wheels[i]->getSpringLength(), original.world.wheels[i]->getSpringLength(), 1e-3f);
}

} // namespace
} // namespace kvr::test

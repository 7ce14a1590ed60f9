// Wheels in stored vehicles: their values, tyres, elements and handlers, in content files and
// clones, and stored data that cannot be trusted.

#include "kvr_eventhandler.h"
#include "kvr_remotedebug.h"
#include "kvr_testsupport.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"
#include "vehicle/kvr_vcar.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kvr::test {
namespace {

// Checks that wheels keep their state through cloning and through a binary write and read, and
// that an altered element place is reported. The clone test takes the settled car of the fixture,
// compares the wheels pair by pair before anything moves again, then runs both cars together. The
// storage test writes a car into a buffer that outlives the writing world, overwrites one byte of
// one wheel's element place, and reads the result into a fresh world in each round. The handler
// does nothing, since the clone is compared by the handler's address.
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
        // Different wheels get different settings, so a value that lands on the wrong wheel shows
        // in the comparison.
        world.wheels[1]->setBrakeTorque(123.25f);
        world.wheels[2]->setSteeringAngle(0.25f);
        world.wheels[3]->setMinimumSpringLength(0.02f);
        // Settling under the weight moves the springs off their initial 0.1, so comparing lengths
        // tests carried state and not a default.
        world.run(1.0f);
    }
    // This body runs before the members are destroyed, so the handler still exists while it is
    // removed.
    ~StoredCarWorld() { RemoteDebug::removeObject(&handler, RemoteDebug::kObjectMask); }

    WheelWorld world;
    VBrushWheelMaterial* tyre = new VBrushWheelMaterial;
    Vehicle* car = nullptr;
    Ignore handler;
};

void expectSameWheels(const std::vector<VWheel*>& original, const std::vector<VWheel*>& read)
{
    // Guards the indexing below. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(read.size(), original.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i]->getBrakeTorque(), original[i]->getBrakeTorque());
        EXPECT_EQ(read[i]->getSteeringAngle(), original[i]->getSteeringAngle());
        EXPECT_EQ(read[i]->getMinimumSpringLength(), original[i]->getMinimumSpringLength());
        // Exact, so the comparison must come before the next step; after it the test allows a
        // tolerance.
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
    // Moves the clone aside, as it would otherwise stand inside the original in the same world.
    clone->translate(Vector(10, 0, 0));
    original.world.engine.insert(clone);
    std::vector<VWheel*> wheels;
    // Wheels are paired by index later, so the components must come in the order of world.wheels.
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

TEST(WheelStorage, AStoredElementPlaceThatNamesNoWheelElementIsReported)
{
    GrowableMemoryBuffer buffer(GrowableMemoryBuffer::kDefaultCapacity);
    unsigned int id = 0;
    {
        WheelWorld world;
        const Matrix inertia(kCarMass, 0, 0, 0, kCarMass, 0, 0, 0, kCarMass);
        VCar* car = new VCar(Frame(Point(0, kTouchHeight, 0)), kCarMass, inertia);
        car->getWheel(1)->setBrakeTorque(123.25f);
        world.engine.insert(car);
        world.run(kWheelStep);
        MemoryOutputStream stream(&buffer);
        SerializeModule serializer;
        BinarySerializeOutputAdapter out(&stream, &serializer);
        id = out.writeItem(car, true, String("car"));
        out.close();
        ASSERT_FALSE(out.hasFailed());
    }
    // The left front wheel's brake torque (123.25) comes before its null tyre reference (an
    // identifier and an empty name, 8 bytes) and the place of its element, 1.
    unsigned char* data = buffer.getData();
    const std::vector<unsigned char> brake = {0x42, 0xF6, 0x80, 0x00};
    // 123.25 is 1.92578125 * 2^6, big-endian 42 F6 80 00. The search takes the first match.
    unsigned char* at = std::search(data, data + buffer.getSize(), brake.begin(), brake.end());
    ASSERT_NE(at, data + buffer.getSize());
    // Skips 4 bytes of torque and 8 of tyre reference.
    unsigned char* place = at + 12;
    ASSERT_EQ(std::vector<unsigned char>(place, place + 4), (std::vector<unsigned char> {0, 0, 0, 1}));

    for (const unsigned char wrong : {0x07, 0x00}) {
        // Place 7 lies beyond the car's four elements and fails the read; place 0 belongs to the
        // right front wheel, and the left one goes without.
        SCOPED_TRACE(int(wrong));
        // The lowest byte of the big-endian place: 1 becomes 7, then 0 in the second round, with
        // nothing to restore between.
        place[3] = wrong;
        WheelWorld world;
        SerializeModule* serializer = new SerializeModule;
        world.engine.insert(serializer);
        buffer.seek(0);
        MemoryInputStream stream(&buffer);
        BinarySerializeInputAdapter in(&stream, serializer);
        // Must exist before the read, and lasts through the step at the end of the round.
        ExpectedErrors expected(wrong == 0x07
                ? std::vector<std::string> {"which its vehicle does not have", "damaged content"}
                : std::vector<std::string> {"element of another wheel", "Element should not be null"});
        Item* item = in.readItem(id, &world.engine);
        EXPECT_EQ(in.hasFailed(), wrong == 0x07);
        if (wrong == 0x00) {
            ASSERT_TRUE(item && item->hasCapability(ClassId::kVCar));
            VCar* car = static_cast<VCar*>(item);
            EXPECT_EQ(car->getWheel(1)->getWheelElement(), nullptr);
            EXPECT_EQ(car->getWheel(0)->getWheelElement()->getWheel(), car->getWheel(0));
            // Solving the left wheel without its element raises the second expected message.
            world.run(kWheelStep);
        }
    }
}

} // namespace
} // namespace kvr::test

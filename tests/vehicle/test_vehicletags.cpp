// The vehicle tags: tyre materials, cars with their parts and axes, and a car read from a scene
// that drives, stored and read again or cloned, the same.

#include "kvr_eventhandler.h"
#include "kvr_remotedebug.h"
#include "kvr_testsupport.h"
#include "reader/kvr_readermodule.h"
#include "reader/kvr_tagreader.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kvr::test {
namespace {

/// The wheel world with a scene reader, inserted before or after the vehicle module.
class SceneCarWorld : public WheelWorld {
public:
    explicit SceneCarWorld(bool readerFirst = false)
    {
        // The base class already has the vehicle module in the engine, so a plain insert makes the
        // reader the later of the two.
        if (readerFirst) {
            // Insert the reader first by taking the vehicle module out and back in.
            engine.remove(vehicles);
            engine.insert(reader);
            engine.insert(vehicles);
        } else {
            engine.insert(reader);
        }
    }
    // Adds the root element, so that callers can pass several sibling elements in one string.
    // Returns what the reader reports.
    bool load(const std::string& elements)
    {
        return reader->loadXMLFromString(("<kvr>" + elements + "</kvr>").c_str());
    }
    // The cast is unchecked: the caller must know that the named item is a T. A name that finds
    // nothing gives null.
    template <class T> T* find(const char* name) const { return static_cast<T*>(engine.find(name)); }
    /// The one car of the engine.
    VCar* car() const
    {
        // Takes the first car in the engine's list, or null if there is none. With a clone
        // inserted as well, the result would depend on the item order, so fetch the car before
        // that.
        for (Item* item : engine.getItems())
            if (item->hasCapability(ClassId::kVCar))
                return static_cast<VCar*>(item);
        return nullptr;
    }

    // Initialised before the constructor body runs, so both branches there can insert it.
    ReaderModule* reader = new ReaderModule;
};

TEST(VehicleTags, AreRegisteredWhicheverModuleComesFirst)
{
    for (bool readerFirst : {false, true}) {
        SceneCarWorld world(readerFirst);
        for (const char* path : {"/vwheelmaterial", "/vbrushwheelmaterial", "/vwheel", "/vcar", "/vcar/motor",
                 "/vcar/gearbox", "/vcar/leftfrontwheel", "/vcar/rightfrontwheel", "/vcar/leftrearwheel",
                 "/vcar/rightrearwheel", "/vcar/frontdifferential", "/vcar/middledifferential",
                 "/vcar/reardifferential", "/vcar/driveshaft", "/vcar/frontshaft", "/vcar/rearshaft"}) {
            std::unique_ptr<TagReader> reader(world.reader->getTagReader(path));
            EXPECT_NE(reader, nullptr) << path;
        }
        // Taking the module out must withdraw its tags from a reader that stays in the engine. The
        // module is put back afterwards, so the world ends as it began.
        world.engine.remove(world.vehicles);
        EXPECT_EQ(std::unique_ptr<TagReader>(world.reader->getTagReader("/vcar")), nullptr);
        world.engine.insert(world.vehicles);
    }
}

TEST(VehicleTags, TyreMaterialsBecomeNamedItems)
{
    SceneCarWorld world;
    ASSERT_TRUE(world.load("<vwheelmaterial name='plain' nominalstaticfriction='1' rollingfriction='0.01'/>"
                           "<vbrushwheelmaterial name='brush' nominalrestitution='0.25' lateralstiffness='50'/>"
                           "<vwheelmaterial/>"));
    auto* plain = world.find<VWheelMaterial>("plain");
    // Compares the exact class, since hasCapability would also accept the brush material, which
    // derives from this one.
    ASSERT_TRUE(plain && plain->getClassID() == ClassId::kVWheelMaterial);
    EXPECT_FLOAT_EQ(plain->getNominalStaticFriction(), 1.0f);
    // The scene gives only the static friction; the dynamic one keeps its default of 1.2 and does
    // not follow the 1.0 set beside it.
    EXPECT_FLOAT_EQ(plain->getNominalDynamicFriction(), 1.2f);
    EXPECT_FLOAT_EQ(plain->getRollingFriction(), 0.01f);
    auto* brush = world.find<VBrushWheelMaterial>("brush");
    ASSERT_TRUE(brush && brush->hasCapability(ClassId::kVBrushWheelMaterial));
    EXPECT_FLOAT_EQ(brush->getNominalRestitution(), 0.25f);
    EXPECT_FLOAT_EQ(brush->getNominalStaticFriction(), 1.4f);
    EXPECT_FLOAT_EQ(brush->getLateralStiffness(), 50.0f);
    EXPECT_FLOAT_EQ(brush->getLongitudinalStiffness(), 10.0f);
    // Counts by capability, so the brush material is included: plain, brush and the one without a
    // name make 3. The shared default tyre is not an item of the engine.
    int materials = 0;
    for (Item* item : world.engine.getItems())
        materials += item->hasCapability(ClassId::kVWheelMaterial) ? 1 : 0;
    EXPECT_EQ(materials, 3);
}

TEST(VehicleTags, AnEmptyCarIsAFrontDrivenBodyWithoutParts)
{
    SceneCarWorld world;
    {
        // The inertia is worked out from the rigid-body elements, of which it has none.
        ExpectedErrors expected("without elements");
        ASSERT_TRUE(world.load("<vcar/>"));
    }
    VCar* car = world.car();
    ASSERT_NE(car, nullptr);
    // 1 stands for front drive, as the table of drive forms in the next test shows.
    EXPECT_EQ(car->getDrive(), 1u);
    EXPECT_FLOAT_EQ(car->getMass(), 1000.0f);
    EXPECT_TRUE(car->isDynamic());
    EXPECT_TRUE(car->isActive());
    EXPECT_EQ(car->getComponents()->getSize(), 0u);
    // The wheel slots are fixed, and an empty one gives null: 0 is right front, 1 left front, 2
    // left rear, 3 right rear.
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(car->getWheel(i), nullptr);
}

TEST(VehicleTags, DriveAndInertiaTakeTheirForms)
{
    // One inertia number fills the diagonal, three give it entry by entry, and six add the
    // off-diagonal terms. Two numbers match no form, so the tensor is worked out as for "auto".
    // Likewise drive='2' is not a known word and leaves the default 1, although '4wd' is stored as
    // 2.
    struct Case {
        const char* attributes;
        unsigned int drive;
        Vector diagonal;
    };
    // "auto" over no elements gives the zero tensor.
    const Case cases[] = {
        {"drive='rear'", 0, Vector()},
        {"drive='front'", 1, Vector()},
        {"drive='4wd'", 2, Vector()},
        {"drive='2'", 1, Vector()},
        {"inertia='2'", 1, Vector(2, 2, 2)},
        {"inertia='1 2 3'", 1, Vector(1, 2, 3)},
        {"inertia='1 2 3 0.1 0.2 0.3'", 1, Vector(1, 2, 3)},
        {"inertia='1 2'", 1, Vector()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        SceneCarWorld world;
        // The table marks a computed tensor by a zero diagonal. A new case that gives an explicit
        // tensor with a zero first entry would wrongly be taken for a computed one.
        const bool computed = c.diagonal.getX() == 0.0f;
        std::unique_ptr<ExpectedErrors> expected;
        // Held by pointer so that it exists only for the computed cases, yet lasts until the end
        // of the pass.
        if (computed)
            expected = std::make_unique<ExpectedErrors>("without elements");
        ASSERT_TRUE(world.load(std::string("<vcar ") + c.attributes + "/>"));
        VCar* car = world.car();
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->getDrive(), c.drive);
        // Transforming the unit axes reads the tensor entry by entry: the x component of the first
        // result is xx, its y component xy.
        const Vector x = car->getInertiaTensor().transform(Vector(1, 0, 0));
        const Vector y = car->getInertiaTensor().transform(Vector(0, 1, 0));
        const Vector z = car->getInertiaTensor().transform(Vector(0, 0, 1));
        EXPECT_NEAR(x.getX(), c.diagonal.getX(), 1e-6f);
        EXPECT_NEAR(y.getY(), c.diagonal.getY(), 1e-6f);
        EXPECT_NEAR(z.getZ(), c.diagonal.getZ(), 1e-6f);
        // Only the case with six numbers contains this text. Its last three values must land in
        // xy, xz and yz, in that order.
        if (std::string(c.attributes).find("0.1") != std::string::npos) {
            EXPECT_NEAR(x.getY(), 0.1f, 1e-6f);
            EXPECT_NEAR(x.getZ(), 0.2f, 1e-6f);
            EXPECT_NEAR(y.getZ(), 0.3f, 1e-6f);
        }
    }
}

TEST(VehicleTags, ACarWithWheelsButNoShapeIsToldItGetsNoInertia)
{
    const std::string wheels = "<rightfrontwheel/><leftfrontwheel/><leftrearwheel/><rightrearwheel/>";
    {
        SceneCarWorld world;
        ExpectedErrors expected("without rbelement");
        ASSERT_TRUE(world.load("<vcar>" + wheels + "</vcar>"));
        // The four wheels must not cause one message each; the car reports once.
        EXPECT_EQ(expected.seen().size(), 1u);
    }
    // With a shape the inertia is worked out from it, and nothing is said.
    SceneCarWorld world;
    ASSERT_TRUE(world.load(
        "<rbboxgeometry name='body' corner='0.8 0.4 2'/><vcar><rbelement geometry='body'/>" + wheels + "</vcar>"));
    const Vector x = world.car()->getInertiaTensor().transform(Vector(1, 0, 0));
    // A car without elements has the zero tensor, so any positive entry shows that the box was
    // used.
    EXPECT_GT(x.getX(), 0.0f);
}

/// A front-driven car of mass 1000 and inertia 1000 with its wheels at (+-0.8, 0, +-1.25), on
/// the default tyre except the right front one.
const char* const kCarScene
    = "<vwheelmaterial name='tyre' rollingfriction='0.0002'/>"
      "<rbboxgeometry name='slab' corner='50 1 50'/>"
      "<rbmaterial name='road' nominalstaticfriction='1' nominaldynamicfriction='1'/>"
      "<rigidbody name='ground'><frame origin='0 -1 0'/><rbelement geometry='slab' material='road'/>"
      "</rigidbody>"
      "<vcar name='car' mass='1000' inertia='1000' ackerman='0.1'>"
      "  <frame origin='0 0.28 0'/>"
      "  <rightfrontwheel material='tyre' minimumspringlength='0.02'><frame origin='5 5 5'/>"
      "  </rightfrontwheel>"
      "  <leftfrontwheel material='nothing'/>"
      "  <leftrearwheel material='ground'/>"
      "  <rightrearwheel nominalspringlength='0.1'/>"
      "  <motor brakeconstant1='0'/><motor driveconstant0='1000' brakeconstant1='0'/>"
      "  <gearbox maxclutchtorque='1e9'>-1 1 2.5</gearbox>"
      "  <frontdifferential ratio='2' lock='-1'/>"
      "  <frontaxis center='0 0 1.25' extent='0.8 0 0'/>"
      "  <rearaxis center='0 0 -1.25' extent='0.8 0 0'/>"
      "</vcar>";

TEST(VehicleTags, ACarTakesItsPartsAndPlacesItsWheelsOnItsAxes)
{
    SceneCarWorld world;
    // Declared outside the block so that errors are expected during the load alone and the result
    // is still checked afterwards.
    bool loaded = false;
    {
        // A material name that finds an item of another class is reported; the wheel takes the
        // shared tyre, as it does for a name that finds nothing.
        ExpectedErrors expected("is no wheel material");
        loaded = world.load(kCarScene);
    }
    ASSERT_TRUE(loaded);
    VCar* car = world.car();
    ASSERT_TRUE(car && car == world.find<VCar>("car"));
    EXPECT_EQ(car->getWheel(0)->getMaterial(), world.find<VWheelMaterial>("tyre"));
    // This wheel names 'nothing', which finds no item, and the next names 'ground', which finds a
    // rigid body. Both end on the same shared tyre, but only the second is reported.
    EXPECT_EQ(car->getWheel(1)->getMaterial(), &VWheel::defaultMaterial);
    EXPECT_EQ(car->getWheel(2)->getMaterial(), &VWheel::defaultMaterial);
    EXPECT_FLOAT_EQ(car->getWheel(0)->getMinimumSpringLength(), 0.02f);
    // The axes replace the wheels' own frames.
    EXPECT_EQ(car->getWheel(0)->getLocalAttachmentFrame().getOrigin(), Point(0.8f, 0, 1.25f));
    // Left wheels stand at the centre minus the extent, right wheels at the centre plus it: (0, 0,
    // 1.25) - (0.8, 0, 0) gives x = -0.8.
    EXPECT_EQ(car->getWheel(1)->getLocalAttachmentFrame().getOrigin(), Point(-0.8f, 0, 1.25f));
    EXPECT_EQ(car->getWheel(2)->getLocalAttachmentFrame().getOrigin(), Point(-0.8f, 0, -1.25f));
    EXPECT_EQ(car->getWheel(3)->getLocalAttachmentFrame().getOrigin(), Point(0.8f, 0, -1.25f));
    EXPECT_EQ(car->getGearbox()->getNumberOfGears(), 3u);
    // The element's text lists the ratios from gear 0 on, so "-1 1 2.5" puts 2.5 at index 2.
    EXPECT_FLOAT_EQ(car->getGearbox()->getRatio(2), 2.5f);
    // The scene gives ratio 2 and lock -1, and neither arrives: the ratio is 1 and the lock 0.
    EXPECT_FLOAT_EQ(car->getFrontDifferential()->getRatio(), 1.0f);
    EXPECT_FLOAT_EQ(car->getFrontDifferential()->getLock(), 0.0f);
    EXPECT_FLOAT_EQ(car->getAckermanRatio(), 0.1f);
    EXPECT_EQ(car->getDrive(), 1u);
    EXPECT_NEAR(car->getOrigin().getY(), 0.28f, 1e-6f);
}

TEST(VehicleTags, AWheelThatNoCarTakesIsNotKept)
{
    SceneCarWorld world;
    // A wheel outside a car is no error: the load succeeds and the wheel is dropped.
    ASSERT_TRUE(world.load("<vwheel radius='0.3'/>"));
    EXPECT_EQ(world.car(), nullptr);
}

class Ignore : public EventHandler {
public:
    // Does nothing, because the test only compares which handler each copy of the car holds.
    void handleEvent(Event*) override { }
};

/// Engages the clutch in the forward gear and opens the throttle.
void drive(VCar* car)
{
    // Needs a car with both a gearbox and a motor, as neither pointer is checked. The scene below
    // names no gearbox, so the car must have one without the tag.
    car->getGearbox()->setGear(1);
    car->getGearbox()->setClutch(1.0f);
    car->getMotor()->setInput(0.4f);
}

TEST(VehicleTags, ACarFromASceneDrivesTheSameStoredOrCloned)
{
    const char* const scene
        = "<rbboxgeometry name='slab' corner='50 1 50'/>"
          "<rbmaterial name='road' nominalstaticfriction='1' nominaldynamicfriction='1'/>"
          "<rigidbody name='ground'><frame origin='0 -1 0'/><rbelement geometry='slab' material='road'/>"
          "</rigidbody>"
          "<vcar name='car' mass='1000' inertia='1000'><frame origin='0 0.28 0'/>"
          "  <rightfrontwheel/><leftfrontwheel/><leftrearwheel/><rightrearwheel/>"
          "  <motor brakeconstant1='0'/>"
          "  <frontaxis center='0 0 1.25' extent='0.8 0 0'/>"
          "  <rearaxis center='0 0 -1.25' extent='0.8 0 0'/></vcar>";
    SceneCarWorld original;
    ASSERT_TRUE(original.load(scene));
    VCar* car = original.car();
    // One step is taken before the car is stored and cloned. All three cars therefore start from
    // the same state, and each then runs for the same 3 seconds.
    original.run(kWheelStep);
    Ignore handler;
    car->getMotor()->setMotorEventHandler(&handler);
    for (unsigned int i = 0; i < 4; ++i)
        car->getWheel(i)->setGroundContactEventHandler(&handler);

    // Stored with its handlers, read by a reader that keeps none.
    GrowableMemoryBuffer buffer(GrowableMemoryBuffer::kDefaultCapacity);
    // Outlives the block because the reader asks for the car by this id.
    unsigned int id = 0;
    {
        MemoryOutputStream stream(&buffer);
        SerializeModule serializer;
        BinarySerializeOutputAdapter out(&stream, &serializer);
        out.setEventHandlerMode(SerializeAdapter::kEventHandlersStored);
        id = out.writeItem(car, true, String("car"));
        // Closed before the failure check, so that an error while finishing the output is seen as
        // well.
        out.close();
        ASSERT_FALSE(out.hasFailed());
    }
    SceneCarWorld stored;
    // Only the car was stored, so this world needs a ground of its own to drive on.
    stored.boxGround();
    SerializeModule* serializer = new SerializeModule;
    stored.engine.insert(serializer);
    // Writing left the position at the end of the data; reading has to start from the beginning.
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    BinarySerializeInputAdapter in(&stream, serializer);
    in.setEventHandlerMode(SerializeAdapter::kEventHandlersOmitted);
    // Given the engine, this also puts the car into it; the clone below has to be inserted by
    // hand.
    Item* read = in.readItem(id, &stored.engine);
    ASSERT_FALSE(in.hasFailed()) << in.getFailure();
    ASSERT_TRUE(read && read->hasCapability(ClassId::kVCar));
    VCar* readCar = static_cast<VCar*>(read);
    for (unsigned int i = 0; i < 4; ++i) {
        ASSERT_NE(readCar->getWheel(i), nullptr);
        // The handlers are in the data, but this reader was told to omit them, so no wheel may
        // have one.
        EXPECT_EQ(readCar->getWheel(i)->getGroundContactEventHandler(), nullptr);
        EXPECT_NE(readCar->getWheel(i)->getWheelElement(), nullptr);
    }

    VCar* clone = static_cast<VCar*>(car->clone());
    ASSERT_NE(clone, nullptr);
    // Moved before it is inserted, so that it never overlaps the first car. At x = 10 it is still
    // on the slab, whose corner lies at x = 50.
    clone->translate(Vector(10, 0, 0));
    original.engine.insert(clone);
    // Unlike the stored copy, a clone shares the handlers of its source.
    EXPECT_EQ(clone->getWheel(0)->getGroundContactEventHandler(), &handler);

    for (VCar* each : {car, readCar, clone})
        drive(each);
    original.run(3.0f);
    stored.run(3.0f);
    // Front-wheel driven, like the cars of VCarDriving: 400 N m at the wheels of radius 0.2,
    // against the body's 1000 kg and 70 kg more from the wheels, the motor and the drive shaft.
    const float speed = 400.0f / 0.2f / 1070.0f * 3.0f;
    EXPECT_NEAR(car->getVelocity().getZ(), speed, 0.03f * speed);
    // The copies are compared with the first car instead of the estimate, and much more tightly,
    // because they should repeat its motion and not just come near the theory.
    EXPECT_NEAR(readCar->getVelocity().getZ(), car->getVelocity().getZ(), 0.01f);
    EXPECT_NEAR(clone->getVelocity().getZ(), car->getVelocity().getZ(), 0.01f);
    // The handler is a local variable, so RemoteDebug has to forget its address before another
    // object can take it.
    RemoteDebug::removeObject(&handler, RemoteDebug::kObjectMask);
}

} // namespace
} // namespace kvr::test

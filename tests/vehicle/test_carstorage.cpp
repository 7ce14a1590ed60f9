// Cars in content files and clones: their parts in and outside the list, how they drive once
// read, and stored parts that cannot be trusted.

#include "kvr_storedform.h"
#include "kvr_testsupport.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kvr;
using test::WheelWorld;

namespace {

const Matrix kCarInertia(test::kCarMass, 0, 0, 0, test::kCarMass, 0, 0, 0, test::kCarMass);

/// A front-wheel-driven car that has been four-wheel driven, so that its rear differential and
/// shafts wait outside the list; driving off in first gear.
VCar* frontDrivenCar(WheelWorld& world)
{
    VCar* car = new VCar(Frame(Point(0, test::kTouchHeight - 0.02f, 0)), test::kCarMass, kCarInertia);
    car->setFrontAxis(Point(0, 0, test::kHalfWheelBase), Vector(test::kHalfTrack, 0, 0), Vector(0, 1, 0));
    car->setRearAxis(Point(0, 0, -test::kHalfWheelBase), Vector(test::kHalfTrack, 0, 0), Vector(0, 1, 0));
    car->updateConnections();
    car->getRearDifferential()->setLock(0.75f);
    car->setDrive(VCar::kFrontWheelDrive);
    car->getGearbox()->setGear(1);
    car->getGearbox()->setClutch(1.0f);
    car->getMotor()->setInput(0.4f);
    car->getMotor()->setBrakeConstant1(0.0f);
    car->setSteeringAngle(0.05f);
    car->setAckermanRatio(0.02f);
    world.engine.insert(car);
    return car;
}

/// A world that can store and read items.
struct StoringWorld : WheelWorld {
    StoringWorld()
    {
        engine.insert(serializer);
        boxGround();
    }
    SerializeModule* serializer = new SerializeModule;
};

void expectSameCar(const VCar& original, const VCar& read)
{
    EXPECT_EQ(read.getDrive(), original.getDrive());
    EXPECT_EQ(read.getSteeringAngle(), original.getSteeringAngle());
    EXPECT_EQ(read.getAckermanRatio(), original.getAckermanRatio());
    EXPECT_EQ(read.getComponents()->getSize(), original.getComponents()->getSize());
    ASSERT_NE(read.getRearDifferential(), nullptr);
    EXPECT_EQ(read.getRearDifferential()->getVehicle(), nullptr);
    EXPECT_EQ(read.getRearDifferential()->getLock(), 0.75f);
    ASSERT_NE(read.getFrontShaft(), nullptr);
    EXPECT_EQ(read.getFrontShaft()->getVehicle(), nullptr);
    EXPECT_EQ(read.getGearbox()->getGear(), 1u);
    EXPECT_EQ(read.getGearbox()->getAxle1(), read.getMotor());
    EXPECT_EQ(read.getFrontDifferential()->getInAxle(), read.getDriveShaft());
    EXPECT_EQ(read.getFrontDifferential()->getOutAxle2(), read.getWheel(0));
    for (unsigned int i = 0; i < 4; ++i) {
        ASSERT_NE(read.getWheel(i), nullptr);
        EXPECT_EQ(read.getWheel(i)->getVehicle(), &read);
        EXPECT_EQ(read.getWheel(i)->getLocalAttachmentFrame(), original.getWheel(i)->getLocalAttachmentFrame());
    }
}

/// The stored form leaves out the rows' impulses of the last step, so the copy's drivetrain
/// starts its first solve cold: it may lag by a little, never by more than a per cent.
void expectDrivesAlike(WheelWorld& world, const VCar& original, const VCar& copy, const Vector& offset)
{
    world.run(1.0f);
    const float speed = original.getVelocity().getLength();
    EXPECT_GT(speed, 1.0f);
    const Vector gap = original.getOrigin().getVectorTo(copy.getOrigin()) - offset;
    EXPECT_LT(gap.getLength(), 0.01f * speed);
    EXPECT_LT((original.getVelocity() - copy.getVelocity()).getLength(), 0.01f * speed);
    EXPECT_NEAR(copy.getAngularVelocity().getY(), original.getAngularVelocity().getY(), 1e-3f);
}

} // namespace

TEST(VCarStorage, AReadCarKeepsItsUnusedPartsOutsideTheListAndDrivesAlike)
{
    StoringWorld world;
    VCar* original = frontDrivenCar(world);
    world.run(1.0f);

    GrowableMemoryBuffer buffer(GrowableMemoryBuffer::kDefaultCapacity);
    unsigned int id = 0;
    {
        MemoryOutputStream stream(&buffer);
        BinarySerializeOutputAdapter out(&stream, world.serializer);
        id = out.writeItem(original, true, String("car"));
        out.close();
        ASSERT_FALSE(out.hasFailed());
    }
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    BinarySerializeInputAdapter in(&stream, world.serializer);
    Item* item = in.readItem(id, nullptr);
    ASSERT_FALSE(in.hasFailed()) << in.getFailure();
    ASSERT_TRUE(item && item->hasCapability(ClassId::kVCar));
    VCar* copy = static_cast<VCar*>(item);
    expectSameCar(*original, *copy);

    const Vector offset(10, 0, 0);
    copy->translate(offset);
    copy->setActive(true);
    world.engine.insert(copy);
    expectDrivesAlike(world, *original, *copy, offset);
}

TEST(VCarStorage, ACloneHasPartsOfItsOwnAndDrivesAlike)
{
    StoringWorld world;
    VCar* original = frontDrivenCar(world);
    world.run(1.0f);
    std::unique_ptr<Item> item(original->clone());
    ASSERT_TRUE(item && item->hasCapability(ClassId::kVCar));
    VCar* copy = static_cast<VCar*>(item.release());
    expectSameCar(*original, *copy);
    EXPECT_NE(copy->getMotor(), original->getMotor());
    EXPECT_NE(copy->getRearDifferential(), original->getRearDifferential());

    const Vector offset(-10, 0, 0);
    copy->translate(offset);
    world.engine.insert(copy);
    expectDrivesAlike(world, *original, *copy, offset);
}

namespace {

/// A car without parts, stored with hand-written part references in place of its own.
class BareCar : public VCar {
public:
    using VCar::VCar;
    BareCar() = default;
};

constexpr unsigned int kPartReferences = 12;
/// A reference outside the list to no part: Int32 -1, Int32 5020.
const test::Bytes kNoPart = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x13, 0x9C};

test::Bytes int32(int value)
{
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

} // namespace

TEST(VCarStorage, DistrustsStoredPartsOfTheWrongClassOrOwnedTwice)
{
    BareCar original;
    original.insertComponent(KVR_NEW VAxle(3.0f));
    test::Bytes stored = test::StoredForm().write([&](SerializeOutputAdapter& out) { original.serialize(&out); });
    // The car's own tail: twelve references, each -1 and 5020 in a car without parts.
    stored.resize(stored.size() - kPartReferences * kNoPart.size());

    // A shaft where a wheel belongs, made anew outside the list: dropped, not used as a wheel.
    test::Bytes wrongClass = stored;
    test::Bytes axle = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x13, 0x9D, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    wrongClass.insert(wrongClass.end(), axle.begin(), axle.end());
    // The shaft of the list both as the drive shaft and as the front shaft.
    test::Bytes twice = stored;
    for (unsigned int i = 0; i < kPartReferences; ++i) {
        if (i > 0)
            wrongClass.insert(wrongClass.end(), kNoPart.begin(), kNoPart.end());
        // References in order: wheels 0 to 3, gearbox, motor, rear, front and drive shaft, ...
        const test::Bytes part = i == 7 || i == 8 ? int32(0) : kNoPart;
        twice.insert(twice.end(), part.begin(), part.end());
    }
    for (const test::Bytes& bytes : {wrongClass, twice}) {
        test::StoredForm form;
        form.put(bytes);
        BareCar read;
        std::string failure;
        EXPECT_FALSE(form.read([&](SerializeInputAdapter& in) {
            read.serialize(&in);
            failure = in.getFailure() ? in.getFailure() : "";
        }));
        EXPECT_EQ(failure, "a car part of the wrong class");
        EXPECT_EQ(read.getWheel(0), nullptr);
        EXPECT_TRUE(read.getFrontShaft() == nullptr || read.getFrontShaft() != read.getDriveShaft());
    }
}

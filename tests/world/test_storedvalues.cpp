// Values of a content file that the setters refuse: a radius, a size, a mass or a steering value
// that is not a finite number is reported as the setter reports it, and the item read keeps its
// own value, while the rest of the file reads as written.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_charactermodule.h"
#include "kvr_contentfile.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_sensormodule.h"
#include "sensor/kvr_spheresensor.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"
#include "shapecast/kvr_shapecastmodule.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vehiclemodule.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "vehicle/kvr_vwheel.h"
#include "vehicle/kvr_vwheelmaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace kvr;

namespace {

/// The big-endian word of a float, as a content file holds it.
unsigned int wordOf(float value)
{
    unsigned int word = 0;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

/// Where the one word `word` stands in `file`; fails the test when it is not there exactly once.
std::size_t placeOf(const test::FileBytes& file, unsigned int word)
{
    std::size_t found = file.size();
    for (std::size_t at = 0; at + 4 <= file.size(); ++at)
        if (test::wordIn(file, at) == word) {
            EXPECT_EQ(found, file.size()) << "the word stands twice";
            found = at;
        }
    EXPECT_NE(found, file.size());
    return found;
}

template <class T> T* firstOf(ItemContainer& container)
{
    for (Item* item : container.getItems())
        if (item->hasCapability(T::classID()))
            return static_cast<T*>(item);
    return nullptr;
}

struct World {
    World()
        : engine(nullptr)
    {
        engine.insert(serializer);
        engine.insert(new RigidBodyModule);
        engine.insert(new CharacterModule);
        engine.insert(new VehicleModule);
        engine.insert(new SensorModule);
        engine.insert(new ShapeCastModule);
    }
    ~World() { engine.destroyAll(); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Engine engine;
    SerializeModule* serializer = new SerializeModule;
};

/// A stored value: the error that refuses it, the value written, how it reads back, and the
/// value a new item of its class keeps.
struct StoredCase {
    const char* error;
    float written;
    std::function<float(ItemContainer&)> read;
    float kept;
};

/// Every case reads back as written from `file`; with its word made not a number or infinite it
/// is reported with its error, the file still loads, and the item keeps its own value.
template <std::size_t N>
void expectEachReadBackOrRefused(const test::FileBytes& file, const StoredCase (&cases)[N], World& world)
{
    {
        ItemContainer back;
        ASSERT_TRUE(test::loadItems(file, back, world.serializer));
        for (const StoredCase& c : cases)
            EXPECT_EQ(c.read(back), c.written) << c.error;
        test::deleteUnmanaged(back);
    }
    for (const StoredCase& c : cases) {
        for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(testing::Message() << c.error << " " << bad);
            test::FileBytes damaged = file;
            test::putWordIn(damaged, placeOf(file, wordOf(c.written)), wordOf(bad));
            ItemContainer back;
            {
                test::ExpectedErrors expected(
                    {std::string(c.error) + " is not a finite number: the value is not taken"});
                EXPECT_TRUE(test::loadItems(damaged, back, world.serializer));
            }
            EXPECT_EQ(c.read(back), c.kept);
            test::deleteUnmanaged(back);
        }
    }
}

} // namespace

TEST(StoredValues, AValueThatIsNotAFiniteNumberIsReportedAndTheItemKeepsItsOwn)
{
    // Each of these took the value as it stood: a sphere or a sensor of no size, a shape cast of no
    // sweep, a bone or a wheel whose mass made every step's numbers none.
    const StoredCase cases[] = {
        {"Radius of RBSphereGeometry", 1.3125f,
            [](ItemContainer& c) { return firstOf<RBSphereGeometry>(c)->getRadius(); }, 0.0f},
        {"Radius of RBCapsuleGeometry", 1.40625f,
            [](ItemContainer& c) { return firstOf<RBCapsuleGeometry>(c)->getRadius(); }, 0.0f},
        {"Radius of SphereSensor", 1.46875f, [](ItemContainer& c) { return firstOf<SphereSensor>(c)->getRadius(); },
            0.0f},
        {"Frame of Sensor", 1.84375f,
            [](ItemContainer& c) { return firstOf<SphereSensor>(c)->getFrame().getOrigin().getY(); }, 0.0f},
        {"Length of LineSensor", 1.53125f, [](ItemContainer& c) { return firstOf<LineSensor>(c)->getLength(); }, 0.0f},
        {"Corner of BoxSensor", 1.59375f, [](ItemContainer& c) { return firstOf<BoxSensor>(c)->getCorner().getY(); },
            0.0f},
        {"Mass of Bone", 1.65625f, [](ItemContainer& c) { return firstOf<Bone>(c)->getMass(); }, 0.0f},
        {"Maximum length of ShapeCast", 1.71875f,
            [](ItemContainer& c) { return firstOf<ShapeCast>(c)->getMaximumLength(); }, kFloatMax},
        {"Radius of SphereShapeCastElement", 1.78125f,
            [](ItemContainer& c) {
                return static_cast<SphereShapeCastElement*>(firstOf<ShapeCast>(c)->getElements().getFirst())
                    ->getRadius();
            },
            0.0f},
        {"Ackermann ratio of VCar", 0.84375f, [](ItemContainer& c) { return firstOf<VCar>(c)->getAckermanRatio(); },
            0.0f},
        {"Steering angle of VCar", 0.90625f, [](ItemContainer& c) { return firstOf<VCar>(c)->getSteeringAngle(); },
            0.0f},
        {"Mass of VWheel", 13.0625f, [](ItemContainer& c) { return firstOf<VCar>(c)->getWheel(2)->getMass(); },
            VWheel().getMass()},
    };

    World world;
    world.engine.insert(new RBSphereGeometry(1.3125f));
    world.engine.insert(new RBCapsuleGeometry(Vector(0, 1, 0), 1.40625f));
    world.engine.insert(new SphereSensor(1.46875f, Frame(Point(0, 1.84375f, 0))));
    world.engine.insert(new LineSensor(1.53125f));
    world.engine.insert(new BoxSensor(Point(0.25f, 1.59375f, 0.75f)));
    world.engine.insert(new Bone("bone", Frame(), 1.65625f, nullptr));
    auto* cast = new ShapeCast(Frame(), Direction(1, 0, 0, true), 1.71875f, ShapeCast::kClosestHit);
    cast->insertElement(new SphereShapeCastElement(1.78125f));
    world.engine.insert(cast);
    auto* car = new VCar(Frame(), 1000.0f, Matrix(1000, 0, 0, 0, 1000, 0, 0, 0, 1000));
    car->setAckermanRatio(0.84375f);
    car->setSteeringAngle(0.90625f);
    car->getWheel(2)->setMass(13.0625f);
    world.engine.insert(car);
    const test::FileBytes file = test::saveEngine(world.engine, world.serializer);

    expectEachReadBackOrRefused(file, cases, world);
}

TEST(StoredValues, AVehicleOrTyreValueThatIsNotAFiniteNumberIsReportedAndTheItemKeepsItsOwn)
{
    // A car read with such a shaft value, motor constant, clutch torque or tolerance, or a tyre
    // with such a friction or stiffness, drove its drivetrain or its tyre rows by no number.
    const auto motor = [](ItemContainer& c) { return firstOf<VCar>(c)->getMotor(); };
    const auto gearbox = [](ItemContainer& c) { return firstOf<VCar>(c)->getGearbox(); };
    const auto tyre = [](ItemContainer& c) { return firstOf<VBrushWheelMaterial>(c); };
    const StoredCase cases[] = {
        {"Moment of inertia of VAxle", 2.15625f, [&](ItemContainer& c) { return motor(c)->getMomentOfInertia(); },
            1.0f},
        {"Angular velocity of VAxle", 21.53125f, [&](ItemContainer& c) { return motor(c)->getAngularVelocity(); },
            0.0f},
        {"Drive constant 1 of VMotor", 2.28125f, [&](ItemContainer& c) { return motor(c)->getDriveConstant1(); }, 0.0f},
        {"Brake constant 2 of VMotor", 0.03515625f, [&](ItemContainer& c) { return motor(c)->getBrakeConstant2(); },
            0.0f},
        {"Maximum clutch torque of VGearbox", 2531.25f,
            [&](ItemContainer& c) { return gearbox(c)->getMaximumClutchTorque(); }, 1.0e9f},
        {"Linear tolerance of Vehicle", 0.0234375f,
            [](ItemContainer& c) { return firstOf<VCar>(c)->getLinearTolerance(); }, 0.001f},
        {"Angular tolerance of Vehicle", 0.0263671875f,
            [](ItemContainer& c) { return firstOf<VCar>(c)->getAngularTolerance(); }, 0.001f},
        {"Rolling friction of VWheelMaterial", 0.0380859375f,
            [&](ItemContainer& c) { return tyre(c)->getRollingFriction(); },
            VBrushWheelMaterial().getRollingFriction()},
        {"Lateral stiffness of VBrushWheelMaterial", 123.5625f,
            [&](ItemContainer& c) { return tyre(c)->getLateralStiffness(); },
            VBrushWheelMaterial().getLateralStiffness()},
        {"Longitudinal stiffness of VBrushWheelMaterial", 12.65625f,
            [&](ItemContainer& c) { return tyre(c)->getLongitudinalStiffness(); },
            VBrushWheelMaterial().getLongitudinalStiffness()},
    };

    World world;
    auto* car = new VCar(Frame(), 1000.0f, Matrix(1000, 0, 0, 0, 1000, 0, 0, 0, 1000));
    car->updateConnections();
    car->getMotor()->setMomentOfInertia(2.15625f);
    car->getMotor()->setAngularVelocity(21.53125f);
    car->getMotor()->setDriveConstant1(2.28125f);
    car->getMotor()->setBrakeConstant2(0.03515625f);
    car->getGearbox()->setMaximumClutchTorque(2531.25f);
    car->setLinearTolerance(0.0234375f);
    car->setAngularTolerance(0.0263671875f);
    world.engine.insert(car);
    world.engine.insert(new VBrushWheelMaterial(1.4f, 1.2f, 0.5f, 0.0380859375f, 123.5625f, 12.65625f));
    const test::FileBytes file = test::saveEngine(world.engine, world.serializer);

    expectEachReadBackOrRefused(file, cases, world);
}

// The vehicle module and the vehicle step in an engine: what the module makes by class id,
// which bodies it solves, the motor's events, and cars that leave the world while they move.

#include "kvr_eventhandler.h"
#include "kvr_testsupport.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kvr;
using test::WheelWorld;

namespace {

const Matrix kCarInertia(test::kCarMass, 0, 0, 0, test::kCarMass, 0, 0, 0, test::kCarMass);

/// Writes down the motor events it is given, and may act on each.
class MotorLog : public EventHandler {
public:
    void handleEvent(Event* event) override
    {
        if (event->hasCapability(ClassId::kVMotorDrivingEvent))
            kinds.push_back("driving");
        else if (event->hasCapability(ClassId::kVMotorDrivenEvent))
            kinds.push_back("driven");
        else
            kinds.push_back("other");
        if (event->hasCapability(ClassId::kVMotorDrivingEvent) || event->hasCapability(ClassId::kVMotorDrivenEvent)) {
            // Reading the source shows a motor that was freed to the sanitizers.
            VMotor* source = static_cast<VMotorEvent*>(event)->getSource();
            inputs.push_back(source->getInput());
        }
        if (onEvent)
            onEvent(event);
    }
    std::vector<std::string> kinds;
    std::vector<float> inputs;
    std::function<void(Event*)> onEvent;
};

} // namespace

TEST(VehicleModule, MakesTheVehicleItemsButNotComponentsOrAPlainVehicle)
{
    VehicleModule module;
    {
        test::ExpectedErrors expected("Tried to create abstract class Vehicle");
        EXPECT_EQ(module.createInstanceOf(ClassId::kVehicle), nullptr);
    }
    std::unique_ptr<Item> car(module.createInstanceOf(ClassId::kVCar));
    ASSERT_TRUE(car && car->hasCapability(ClassId::kVCar));
    EXPECT_EQ(static_cast<VCar*>(car.get())->getComponents()->getSize(), 0u);
    EXPECT_EQ(static_cast<VCar*>(car.get())->getDrive(), unsigned(VCar::kFourWheelDrive));
    for (unsigned int id : {4000u, 6000u, 5000u, 5002u, 5009u, 5021u})
        EXPECT_EQ(module.createInstanceOf(id), nullptr) << id;

    std::unique_ptr<VComponent> wheel(VehicleModule::createComponent(ClassId::kVWheel));
    ASSERT_TRUE(wheel && wheel->hasCapability(ClassId::kVWheel));
    EXPECT_EQ(static_cast<VWheel*>(wheel.get())->getMaterial(), &VWheel::defaultMaterial);
    std::unique_ptr<VComponent> gearbox(VehicleModule::createComponent(ClassId::kVGearbox));
    ASSERT_TRUE(gearbox && gearbox->hasCapability(ClassId::kVGearbox));
    EXPECT_EQ(static_cast<VGearbox*>(gearbox.get())->getNumberOfGears(), 0u);
    for (unsigned int id : {ClassId::kVClutch, ClassId::kVConnection, ClassId::kVNoComponent, ClassId::kVCar})
        EXPECT_EQ(VehicleModule::createComponent(id), nullptr) << id;
}

TEST(VehicleModule, SolvesOnlyActiveVehicles)
{
    WheelWorld world;
    world.engine.setGravity(0, 0, 0);
    Vehicle* vehicle = new Vehicle(Frame(), test::kCarMass, kCarInertia);
    VAxle* axle = KVR_NEW VAxle;
    axle->setAngularVelocity(1.0f);
    vehicle->insertComponent(axle);
    world.engine.insert(vehicle);
    world.run(0.5f);
    EXPECT_NEAR(axle->getAngle(), 0.5f, 1e-4f);

    vehicle->setActive(false);
    world.run(0.1f);
    const float sleeping = axle->getAngle();
    world.run(0.5f);
    EXPECT_EQ(axle->getAngle(), sleeping);
}

TEST(VehicleModule, TheMotorSaysWhenItDrivesAndWhenItIsDriven)
{
    WheelWorld world;
    world.engine.setGravity(0, 0, 0);
    Vehicle* vehicle = new Vehicle(Frame(), test::kCarMass, kCarInertia);
    VMotor* motor = KVR_NEW VMotor;
    MotorLog log;
    motor->setMotorEventHandler(&log);
    vehicle->insertComponent(motor);
    world.engine.insert(vehicle);

    world.run(0.01f); // at rest, not overrun: driving
    world.run(0.01f); // nothing changes
    motor->applyTorque(100.0f);
    world.run(0.01f); // turned faster than its drive would: driven
    world.run(0.01f); // its friction holds it below its target again: driving
    EXPECT_EQ(log.kinds, (std::vector<std::string> {"driving", "driven", "driving"}));
}

TEST(VehicleModule, AMotorReplacedByAHandlerTakesItsEventsAlong)
{
    WheelWorld world;
    world.boxGround();
    VCar* car = new VCar(Frame(Point(0, test::kTouchHeight - 0.02f, 0)), test::kCarMass, kCarInertia);
    car->updateConnections();
    MotorLog log;
    car->getMotor()->setMotorEventHandler(&log);
    car->getMotor()->setInput(0.5f);
    // The wheels' ground contact events come before the motor's in the queue; the first one
    // swaps the motor, whose queued event must go with it.
    MotorLog contacts;
    contacts.onEvent = [&](Event*) {
        if (VMotor* old = car->setMotor(KVR_NEW VMotor))
            delete old;
    };
    for (unsigned int i = 0; i < 4; ++i)
        car->getWheel(i)->setGroundContactEventHandler(&contacts);
    world.engine.insert(car);
    world.run(0.01f);
    EXPECT_FALSE(contacts.kinds.empty());
    EXPECT_TRUE(log.kinds.empty());
}

TEST(VehicleModule, ACarDestroyedByAHandlerWhileItDrivesLeavesNothingBehind)
{
    WheelWorld world;
    world.boxGround();
    VCar* car = new VCar(Frame(Point(0, test::kTouchHeight - 0.02f, 0)), test::kCarMass, kCarInertia);
    car->setFrontAxis(Point(0, 0, test::kHalfWheelBase), Vector(test::kHalfTrack, 0, 0), Vector(0, 1, 0));
    car->setRearAxis(Point(0, 0, -test::kHalfWheelBase), Vector(test::kHalfTrack, 0, 0), Vector(0, 1, 0));
    car->updateConnections();
    car->getGearbox()->setGear(1);
    car->getGearbox()->setClutch(1.0f);
    car->getMotor()->setInput(1.0f);
    MotorLog log;
    car->getMotor()->setMotorEventHandler(&log);
    MotorLog contacts;
    for (unsigned int i = 0; i < 4; ++i)
        car->getWheel(i)->setGroundContactEventHandler(&contacts);
    world.engine.insert(car);
    world.run(1.0f);
    ASSERT_GT(car->getVelocity().getLength(), 1.0f);

    // Jump: the wheels leave the ground and the motor overruns; the first event destroys the
    // car, and the events queued with it are never delivered.
    car->setVelocity(Vector(0, 5, car->getVelocity().getZ()), true);
    car->getGearbox()->setClutch(0.0f);
    car->getMotor()->setInput(0.0f);
    const std::size_t before = log.kinds.size() + contacts.kinds.size();
    bool destroyed = false;
    auto destroy = [&](Event*) {
        if (!destroyed) {
            destroyed = true;
            world.engine.destroy(car);
        }
    };
    log.onEvent = destroy;
    contacts.onEvent = destroy;
    world.run(0.2f);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(log.kinds.size() + contacts.kinds.size(), before + 1);
    world.run(0.5f);
}

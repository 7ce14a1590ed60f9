// A whole car on its wheels taken out of the world while it drives.

#include "kvr_eventhandler.h"
#include "kvr_testsupport.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

namespace kvr::test {
namespace {

constexpr unsigned int kFourWheelDrive = 2;
constexpr unsigned int kForward = 1;

/// A car of the world's size, its wheels on two axes, standing on a box, with its drivetrain
/// made by a first step.
VCar* makeCar(WheelWorld& world, unsigned int drive, VWheelMaterial* tyre = nullptr)
{
    world.boxGround();
    const Matrix inertia(kCarMass, 0, 0, 0, kCarMass, 0, 0, 0, kCarMass);
    VCar* car = new VCar(Frame(Point(0, kTouchHeight - 0.02f, 0)), kCarMass, inertia);
    car->setFrontAxis(Point(0, 0, kHalfWheelBase), Vector(kHalfTrack, 0, 0), Vector(0, 1, 0));
    car->setRearAxis(Point(0, 0, -kHalfWheelBase), Vector(kHalfTrack, 0, 0), Vector(0, 1, 0));
    car->setDrive(drive);
    for (unsigned int i = 0; i < 4; ++i) {
        car->getWheel(i)->setMaterial(tyre);
        world.wheels.push_back(car->getWheel(i));
    }
    world.engine.insert(car);
    world.run(kWheelStep);
    return car;
}

/// Throttle 0.4 in the given gear with the clutch engaged and no motor brake.
void drive(VCar* car, unsigned int gear)
{
    car->getGearbox()->setClutch(1.0f);
    car->getGearbox()->setGear(gear);
    car->getMotor()->setInput(0.4f);
    car->getMotor()->setBrakeConstant1(0.0f);
}

TEST(CarRemoval, ACarInMotionLeavesNothingBehind)
{
    // Its wheels report their contacts, and the car goes between a step's events and the next.
    class Count : public EventHandler {
    public:
        void handleEvent(Event*) override { ++events; }
        int events = 0;
    } count;
    WheelWorld world;
    VCar* car = makeCar(world, kFourWheelDrive);
    drive(car, kForward);
    for (VWheel* wheel : world.wheels)
        wheel->setGroundContactEventHandler(&count);
    car->getMotor()->setMotorEventHandler(&count);
    world.run(1.0f);
    world.engine.remove(car);
    world.run(0.1f);
    delete car;
    world.run(0.1f);
    EXPECT_GT(count.events, 0);
}

} // namespace
} // namespace kvr::test

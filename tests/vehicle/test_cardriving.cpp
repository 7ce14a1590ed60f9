// A whole car on its wheels: driven, braked and steered on a box ground of friction 1.

#include "kvr_testsupport.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvr::test {
namespace {

constexpr unsigned int kRearDrive = 0;
constexpr unsigned int kFrontDrive = 1;
constexpr unsigned int kFourWheelDrive = 2;
constexpr unsigned int kReverse = 0;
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

TEST(CarDriving, ThrottleBringsItToTheSpeedOfItsDrivetrain)
{
    struct Case {
        unsigned int drive;
        float speed;
    };
    // After 3 s: 5.32 m/s with two driven wheels, 4.51 with four.
    for (const Case& c : {Case {kRearDrive, 5.32f}, Case {kFrontDrive, 5.32f}, Case {kFourWheelDrive, 4.51f}}) {
        for (unsigned int gear : {kForward, kReverse}) {
            SCOPED_TRACE(testing::Message() << "drive " << c.drive << " gear " << gear);
            WheelWorld world;
            VCar* car = makeCar(world, c.drive);
            drive(car, gear);
            world.run(3.0f);
            // The reverse gear mirrors the forward one.
            const float expected = gear == kForward ? c.speed : -c.speed;
            EXPECT_NEAR(car->getVelocity().getZ(), expected, 0.03f * c.speed);
            EXPECT_NEAR(car->getVelocity().getX(), 0.0f, 0.01f);
            EXPECT_NEAR(car->getVelocity().getY(), 0.0f, 0.01f);
        }
    }
}

TEST(CarDriving, BrakesStopItAndAnAckermannSteerTurnsItOnItsCircle)
{
    for (bool brush : {false, true}) {
        SCOPED_TRACE(brush ? "brush" : "plain");
        {
            VBrushWheelMaterial tyre;
            WheelWorld world;
            VCar* car = makeCar(world, kRearDrive, brush ? &tyre : nullptr);
            drive(car, kForward);
            world.run(2.0f);
            car->getMotor()->setInput(0.0f);
            car->getGearbox()->setClutch(0.0f);
            for (VWheel* wheel : world.wheels)
                wheel->setBrakeTorque(2000.0f);
            world.run(3.0f);
            EXPECT_NEAR(car->getVelocity().getLength(), 0.0f, 0.01f);
            for (VWheel* wheel : world.wheels)
                EXPECT_NEAR(wheel->getAngularVelocity(), 0.0f, 0.01f);
        }
        {
            // Steering angle s with Ackermann ratio a turns the inner (right) front wheel by
            // (1 + a) s and the outer by (1 - a) s: atan(L / (R - t)) and atan(L / (R + t)) put
            // both on the circle of radius R about a centre on the rear axle's line.
            const float rearRadius = 25.0f;
            const float wheelBase = 2 * kHalfWheelBase;
            const float inner = std::atan(wheelBase / (rearRadius - kHalfTrack));
            const float outer = std::atan(wheelBase / (rearRadius + kHalfTrack));
            VBrushWheelMaterial tyre;
            WheelWorld world;
            VCar* car = makeCar(world, kRearDrive, brush ? &tyre : nullptr);
            // Up to speed, then coasting through the turn, so that no tyre spends grip on driving.
            drive(car, kForward);
            world.run(2.0f);
            car->getMotor()->setInput(0.0f);
            car->getGearbox()->setClutch(0.0f);
            car->setSteeringAngle(0.5f * (inner + outer));
            car->setAckermanRatio((inner - outer) / (inner + outer));
            world.run(3.0f);
            const float radius = std::sqrt(rearRadius * rearRadius + kHalfWheelBase * kHalfWheelBase);
            const float yawRate = car->getAngularVelocity().getY();
            ASSERT_GT(yawRate, 0.0f);
            EXPECT_NEAR(car->getVelocity().getLength() / yawRate, radius, 0.03f * radius);
        }
    }
}

TEST(CarDriving, RemovingACarInMotionLeavesNothingBehind)
{
    WheelWorld world;
    VCar* car = makeCar(world, kFourWheelDrive);
    drive(car, kForward);
    world.run(1.0f);
    world.engine.remove(car);
    world.run(0.1f);
    delete car;
    world.run(0.1f);
}

} // namespace
} // namespace kvr::test

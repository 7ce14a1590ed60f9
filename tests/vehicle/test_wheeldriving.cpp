// The tyres at work: brakes stopping a rolling car and steered front wheels turning it on the
// circle its geometry gives, with plain and with brush tyres.

#include "kvr_testsupport.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kvr::test {
namespace {

struct TyreCase {
    const char* name;
    bool brush;
};

class RollingCar : public ::testing::TestWithParam<TyreCase> {
protected:
    /// A car on a box ground, settled, then rolling towards +z at `speed` with matching spins.
    /// Tyre and ground combine by products: plain tyres grip with 1.4, brush tyres slide
    /// with 1.2.
    Vehicle* roll(float speed)
    {
        world.rigidBodies->setFrictionOperation(RigidBodyModule::PRODUCT);
        world.boxGround();
        Vehicle* car = world.car(kTouchHeight - 0.02f, GetParam().brush ? &brush : nullptr);
        world.run(1.0f);
        car->setVelocity(Vector(0, 0, speed), true);
        for (VWheel* wheel : world.wheels)
            wheel->setAngularVelocity(speed / wheel->getRadius());
        return car;
    }

    VBrushWheelMaterial brush;
    WheelWorld world;
};

TEST_P(RollingCar, BrakesStopItWithinTheDistanceThatTheirTorqueOrTheGripAllows)
{
    const float speed = 5.0f;
    struct Braking {
        float torque;
        float deceleration;
    };
    // 500 N m on each wheel of radius 0.2 is 2500 N, 10 m/s^2 for the car; a locked wheel
    // slides with the pair's friction.
    const float lockedDeceleration = (GetParam().brush ? 1.2f : 1.4f) * kGravity;
    for (const Braking& braking : {Braking {500.0f, 10.0f}, Braking {50000.0f, lockedDeceleration}}) {
        SCOPED_TRACE(braking.torque);
        Vehicle* car = roll(speed);
        const float start = car->getOrigin().getZ();
        for (VWheel* wheel : world.wheels)
            wheel->setBrakeTorque(braking.torque);
        world.run(2.0f);
        EXPECT_NEAR(car->getVelocity().getLength(), 0.0f, 0.01f);
        const float distance = speed * speed / (2 * braking.deceleration);
        EXPECT_NEAR(car->getOrigin().getZ() - start, distance, 0.08f * distance);
        for (VWheel* wheel : world.wheels)
            EXPECT_NEAR(wheel->getAngularVelocity(), 0.0f, 0.01f);
        world.engine.destroy(car);
        world.wheels.clear();
    }
}

TEST_P(RollingCar, SteeringTurnsItOnTheCircleOfItsGeometry)
{
    // Front wheels steered towards +x so that both point along the circle of radius 25 about a
    // centre on the rear axle's line: the right (inner) one by atan(L / (R - t)), the left one
    // by atan(L / (R + t)), with L the wheel base and t half the track.
    const float speed = 5.0f;
    const float rearRadius = 25.0f;
    const float wheelBase = 2 * kHalfWheelBase;
    Vehicle* car = roll(speed);
    world.wheels[0]->setSteeringAngle(std::atan(wheelBase / (rearRadius - kHalfTrack)));
    world.wheels[1]->setSteeringAngle(std::atan(wheelBase / (rearRadius + kHalfTrack)));
    world.run(4.0f);
    // The body's origin is half the wheel base ahead of the rear axle.
    const float radius = std::sqrt(rearRadius * rearRadius + kHalfWheelBase * kHalfWheelBase);
    const float yawRate = car->getAngularVelocity().getY();
    EXPECT_GT(yawRate, 0.0f);
    EXPECT_NEAR(car->getVelocity().getLength() / yawRate, radius, 0.03f * radius);
    EXPECT_NEAR(car->getVelocity().getLength(), speed, 0.02f * speed);
}

INSTANTIATE_TEST_SUITE_P(Tyres, RollingCar, ::testing::Values(TyreCase {"Plain", false}, TyreCase {"Brush", true}),
    [](const ::testing::TestParamInfo<TyreCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kvr::test

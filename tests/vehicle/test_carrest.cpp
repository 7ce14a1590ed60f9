// A car left alone against closed forms: standing on flat ground it neither creeps nor drifts,
// awake or asleep, on springs that carry its weight; coasting it rolls to a stop where its
// rolling friction says; on a slope it rolls down or holds on its brakes; braked it stops where
// its brakes or its grip say.

#include "kvr_testsupport.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kvr::test {
namespace {

constexpr float kStiffness = 90000.0f;
constexpr float kDamping = 4000.0f;
constexpr float kRadius = 0.2f;
/// The body and everything that turns with the wheels: four wheels of inertia 0.2 at radius 0.2.
constexpr float kRollingMass = kCarMass + 4 * 0.2f / (kRadius * kRadius);

/// A car on a box ground, settled for a second, then rolling towards +z at `speed` with its
/// wheels spinning to match.
Vehicle* rollingCar(WheelWorld& world, float speed, VWheelMaterial* tyre = nullptr)
{
    world.boxGround();
    Vehicle* car = world.car(kTouchHeight - 0.02f, tyre);
    world.run(1.0f);
    car->setVelocity(Vector(0, 0, speed), true);
    for (VWheel* wheel : world.wheels)
        wheel->setAngularVelocity(speed / wheel->getRadius());
    return car;
}

/// Steps taken one after the other advance by the speed at the end of each step, so a stop
/// from v at a constant deceleration a covers v^2 / (2 a) less v dt / 2 (to first order in dt).
float stoppingDistance(float speed, float deceleration)
{
    return speed * speed / (2 * deceleration) - speed * kWheelStep / 2;
}

} // namespace

TEST(CarAtRest, StandsStillOnSpringsThatCarryItsWeightAwakeOrAsleep)
{
    for (const bool sleeps : {false, true}) {
        SCOPED_TRACE(sleeps ? "sleeps" : "awake");
        WheelWorld world;
        if (sleeps)
            world.rigidBodies->setDeactivationThreshold(RigidBodyModule::kDefaultDeactivationThreshold);
        world.boxGround();
        Vehicle* car = world.car();
        world.run(3.0f);
        const Point settled = car->getOrigin();
        world.run(20.0f);
        EXPECT_EQ(car->isActive(), !sleeps);
        // Asleep it does not move at all. Awake, the rows leave speeds inside their tolerance of
        // 1e-3 m/s uncorrected, and the car wanders by 0.3 mm in the 20 s.
        const float creep = sleeps ? 0.0f : 1e-3f;
        EXPECT_LE(std::fabs(car->getOrigin().getX() - settled.getX()), creep);
        EXPECT_LE(std::fabs(car->getOrigin().getZ() - settled.getZ()), creep);
        EXPECT_LE(std::fabs(car->getOrigin().getY() - settled.getY()), creep);
        // A spring carrying a quarter of the weight alone would be m g / (4 k) = 0.0278 short.
        // The damper shares the load: its bound comes from the strut's speed with the step's
        // gravity added, g dt, so it may hold up to g dt d dt of the quarter's m g dt / 4 and the
        // spring then settles anywhere from (m g / 4 - g d dt) / k = 0.0233 to 0.0278 short.
        const float quarter = kCarMass * kGravity / 4;
        float carried = 0.0f;
        for (VWheel* wheel : world.wheels) {
            const float compression = wheel->getNominalSpringLength() - wheel->getSpringLength();
            EXPECT_LE(compression, quarter / kStiffness + 1e-4f);
            EXPECT_GE(compression, (quarter - kGravity * kDamping * kWheelStep) / kStiffness - 1e-4f);
            carried += wheel->getSpringMagnitude() + wheel->getDamperMagnitude();
        }
        // Together the struts give the body, each step, what gravity takes from it.
        EXPECT_NEAR(carried, kCarMass * kGravity * kWheelStep, 0.002f * kCarMass * kGravity * kWheelStep);
    }
}

TEST(CarAtRest, ACoastingCarRollsToAStopWhereItsRollingFrictionSays)
{
    // A rolling friction rho holds the spin back by rho N: a force rho m g / r on the car and
    // the wheels turning with it, a deceleration of rho g m / (r M) with M the rolling mass.
    for (const float rolling : {0.01f, 0.002f}) {
        SCOPED_TRACE(rolling);
        WheelWorld world;
        VWheelMaterial tyre(1.4f, 1.2f, 0.5f, rolling);
        const float speed = 2.0f;
        Vehicle* car = rollingCar(world, speed, &tyre);
        const float start = car->getOrigin().getZ();
        const float deceleration = rolling * kGravity / kRadius * kCarMass / kRollingMass;
        world.run(1.2f * speed / deceleration);
        EXPECT_NEAR(car->getVelocity().getLength(), 0.0f, 0.001f);
        const float distance = stoppingDistance(speed, deceleration);
        EXPECT_NEAR(car->getOrigin().getZ() - start, distance, 0.002f * distance);
        EXPECT_NEAR(car->getOrigin().getX(), 0.0f, 0.001f);
    }
}

TEST(CarAtRest, OnASlopeItRollsDownAtGSinThetaOrHoldsOnItsBrakes)
{
    // Down a slope of angle theta the car and its turning wheels gain g sin(theta) m / M, less
    // what the rolling friction of 1e-4 holds back, rho g cos(theta) m / (r M).
    const float time = 2.0f;
    for (const float brake : {0.0f, 1000.0f}) {
        for (const float slope : {0.1f, 0.3f}) {
            SCOPED_TRACE(std::to_string(slope) + (brake > 0.0f ? ", braked" : ""));
            WheelWorld world;
            Frame tilted;
            tilted.rotate(Vector(slope, 0, 0)); // downhill towards +z
            const Vector up = tilted.transformToParent(Vector(0, 1, 0));
            const Vector downhill = tilted.transformToParent(Vector(0, 0, 1));
            world.body(world.boxElement(Vector(50, 1, 50)), Frame(tilted.getBase(), Point(-up)));
            Matrix inertia(kCarMass, 0, 0, 0, kCarMass, 0, 0, 0, kCarMass);
            Vehicle* car = new Vehicle(Frame(tilted.getBase(), Point(up * (kTouchHeight - 0.02f))), kCarMass, inertia);
            for (const float x : {kHalfTrack, -kHalfTrack}) {
                for (const float z : {kHalfWheelBase, -kHalfWheelBase}) {
                    auto* wheel = new VWheel(nullptr, Frame(Point(x, 0, z)));
                    wheel->setBrakeTorque(brake);
                    car->insertComponent(wheel);
                }
            }
            world.engine.insert(car);
            world.run(0.5f);
            const Vector settled = car->getVelocity();
            const Point from = car->getOrigin();
            world.run(time);
            const float gained = (car->getVelocity() - settled).dot(downhill);
            if (brake > 0.0f) {
                // 0.15 mm in the 2 s on the steeper slope.
                EXPECT_LT(car->getOrigin().getDistanceTo(from), 1e-3f);
                continue;
            }
            const float rolling = 1e-4f * kGravity * std::cos(slope) / kRadius;
            const float acceleration = (kGravity * std::sin(slope) - rolling) * kCarMass / kRollingMass;
            EXPECT_NEAR(gained, acceleration * time, 0.001f * acceleration * time);
            EXPECT_NEAR((car->getVelocity() - settled).getX(), 0.0f, 0.002f);
        }
    }
}

TEST(CarAtRest, ABrakedCarStopsWhereItsBrakesOrItsGripSay)
{
    // Plain tyres on a ground of friction 1 grip with 1.4 whatever the slip. Brakes of 500 N m
    // on each wheel of radius 0.2 slow the rolling mass by 4 x 2500 N; brakes that lock the
    // wheels leave the grip, 1.4 g.
    const struct {
        const char* name;
        float torque;
        float deceleration;
        float tolerance;
    } kBrakings[] = {
        {"by the brakes", 500.0f, 4 * 500.0f / kRadius / kRollingMass, 0.005f},
        // Locked, the car stops 0.8435 along against 0.8679: as it dips onto its front wheels
        // the rear dampers pull, and a pulling damper adds nothing to the normal impulse that
        // bounds the tyres, while the pushing front ones count in full. The grip of the first
        // tenths of a second thus exceeds 1.4 m g by up to 8 %.
        {"by the grip", 50000.0f, 1.4f * kGravity, 0.04f},
    };
    for (const auto& braking : kBrakings) {
        SCOPED_TRACE(braking.name);
        WheelWorld world;
        world.rigidBodies->setFrictionOperation(RigidBodyModule::PRODUCT);
        const float speed = 5.0f;
        Vehicle* car = rollingCar(world, speed);
        const float start = car->getOrigin().getZ();
        for (VWheel* wheel : world.wheels)
            wheel->setBrakeTorque(braking.torque);
        world.run(2.0f);
        EXPECT_NEAR(car->getVelocity().getLength(), 0.0f, 0.01f);
        const float distance = stoppingDistance(speed, braking.deceleration);
        EXPECT_NEAR(car->getOrigin().getZ() - start, distance, braking.tolerance * distance);
        EXPECT_LE(car->getOrigin().getZ() - start, distance);
    }
}

} // namespace kvr::test

// The suspension: a car standing on every kind of ground, the ray against every shape, a
// bottomed-out strut, and a dynamic ground that takes the wheels' forces.

#include "kvr_testsupport.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace kvr::test {
namespace {

/// The spring of a wheel carrying a quarter of the car: the nominal length less m g / (4 k).
constexpr float kRestSpringLength = 0.1f - kCarMass * kGravity / (4 * 90000.0f);

struct GroundCase {
    const char* name;
    std::function<RigidBody*(WheelWorld&)> make;
};

class StandingCar : public ::testing::TestWithParam<GroundCase> { };

TEST_P(StandingCar, SpringsCompressUntilTheStrutsCarryTheWeight)
{
    WheelWorld world;
    GetParam().make(world);
    Vehicle* car = world.car();
    world.run(3.0f);

    float normalImpulse = 0.0f;
    for (VWheel* wheel : world.wheels) {
        EXPECT_TRUE(wheel->hasContact());
        EXPECT_NEAR(wheel->getSpringLength(), kRestSpringLength, 0.004f);
        normalImpulse += wheel->getSpringMagnitude() + wheel->getDamperMagnitude();
    }
    // Per step the struts hand the body the impulse that gravity takes from it.
    EXPECT_NEAR(normalImpulse, kCarMass * kGravity * kWheelStep, 0.02f * kCarMass * kGravity * kWheelStep);
    EXPECT_NEAR(car->getVelocity().getLength(), 0.0f, 0.01f);
    EXPECT_NEAR(car->getOrigin().getY(), kRestSpringLength + 0.2f, 0.005f);
}

TEST(WheelSuspension, OnAFreePlankTheStrutsCarryTheWeightOnce)
{
    // The plank takes from the struts what they give the car, once: the springs settle where
    // they do on a fixed ground (where each one carries a quarter of the car).
    WheelWorld world;
    world.boxGround();
    const float plankMass = 500.0f;
    RigidBody* plank = world.body(world.boxElement(Vector(3, 0.1f, 20)), Frame(Point(0, 0.1f, 0)), plankMass);
    Vehicle* car = world.car(0.2f + kTouchHeight - 0.02f);
    // Parked: the brakes keep it from rolling as the plank settles into the floor.
    for (VWheel* wheel : world.wheels)
        wheel->setBrakeTorque(1000.0f);
    world.run(3.0f);
    // The heavy plank still trembles on the floor under the car, a few centimetres a second
    // now and then: the car's rest is judged by its mean vertical speed over a second.
    float meanRise = 0.0f;
    const int sampleSteps = int(1.0f / kWheelStep + 0.5f);
    for (int i = 0; i < sampleSteps; ++i) {
        world.run(kWheelStep);
        meanRise += car->getVelocity().getY() / static_cast<float>(sampleSteps);
    }
    // Together the four struts carry the car: each one's share depends on how the plank, under
    // three times its own weight, sits in the floor.
    float meanLength = 0.0f;
    for (VWheel* wheel : world.wheels)
        meanLength += wheel->getSpringLength() / static_cast<float>(world.wheels.size());
    EXPECT_NEAR(meanLength, kRestSpringLength, 0.004f);
    EXPECT_NEAR(meanRise, 0.0f, 0.01f);
    EXPECT_NEAR(car->getOrigin().getY() - plank->getOrigin().getY(), 0.1f + kRestSpringLength + 0.2f, 0.005f);
}

INSTANTIATE_TEST_SUITE_P(Grounds, StandingCar,
    ::testing::Values(GroundCase {"Box", [](WheelWorld& w) { return w.boxGround(); }},
        GroundCase {"Mesh", [](WheelWorld& w) { return w.meshGround(); }},
        GroundCase {"HeightField", [](WheelWorld& w) { return w.heightFieldGround(); }}),
    [](const ::testing::TestParamInfo<GroundCase>& info) { return std::string(info.param.name); });

TEST(WheelRay, FindsTheTopOfEveryConvexShape)
{
    // Each shape's top lies 0.25 below the struts' tops, so the springs read 0.05.
    struct Shape {
        const char* name;
        std::function<RBElement*(WheelWorld&)> make;
        float topAboveCentre;
    };
    const Shape shapes[] = {
        {"sphere", [](WheelWorld& w) { return w.sphereElement(0.5f); }, 0.5f},
        {"capsule", [](WheelWorld& w) { return w.capsuleElement(Vector(1, 0, 0), 0.3f); }, 0.3f},
        {"box", [](WheelWorld& w) { return w.boxElement(Vector(0.4f, 0.4f, 0.4f)); }, 0.4f},
        {"polyhedron", [](WheelWorld& w) { return w.cubeElement(0.4f); }, 0.4f},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        WheelWorld world;
        const float top = 1.0f;
        world.body(shape.make(world), Frame(Point(kHalfTrack, top - shape.topAboveCentre, kHalfWheelBase)));
        world.car(top + 0.25f);
        world.run(kWheelStep);
        VWheel* rightFront = world.wheels[0];
        ASSERT_TRUE(rightFront->hasContact());
        EXPECT_NEAR(rightFront->getSpringLength(), 0.05f, 1e-3f);
        EXPECT_NEAR(rightFront->getContactNormal().getY(), 1.0f, 1e-3f);
        EXPECT_NEAR(rightFront->getContactPoint().getY(), top, 1e-3f);
        // The other three wheels stand over nothing.
        for (int i = 1; i < 4; ++i) {
            EXPECT_FALSE(world.wheels[i]->hasContact());
            EXPECT_EQ(world.wheels[i]->getSpringLength(), 0.1f);
        }
    }
}

TEST(WheelRay, ChoosesTheNearerOfTwoGrounds)
{
    WheelWorld world;
    world.boxGround();
    // A plate 0.02 thick under the right front wheel: both it and the ground are within reach.
    RigidBody* plate
        = world.body(world.boxElement(Vector(0.3f, 0.01f, 0.3f)), Frame(Point(kHalfTrack, 0.01f, kHalfWheelBase)));
    world.car(0.28f);
    world.run(kWheelStep);
    EXPECT_EQ(world.wheels[0]->getGroundElement()->getRigidBody(), plate);
    EXPECT_NEAR(world.wheels[0]->getSpringLength(), 0.28f - 0.02f - 0.2f, 1e-3f);
    EXPECT_NEAR(world.wheels[1]->getSpringLength(), 0.28f - 0.2f, 1e-3f);
}

TEST(WheelSuspension, BottomsOutAtTheMinimumLength)
{
    WheelWorld world;
    world.boxGround();
    Vehicle* car = world.car();
    // Soft springs: the weight alone would press them 0.25, beyond their length.
    for (VWheel* wheel : world.wheels) {
        wheel->setSpringStiffness(10000.0f);
        wheel->setMinimumSpringLength(0.05f);
    }
    world.run(3.0f);
    for (VWheel* wheel : world.wheels)
        EXPECT_NEAR(wheel->getSpringLength(), 0.05f, 0.01f);
    EXPECT_NEAR(car->getOrigin().getY(), 0.25f, 0.01f);
    EXPECT_NEAR(car->getVelocity().getY(), 0.0f, 0.02f);
}

TEST(WheelSuspension, InTheAirOnlyTheBrakeActs)
{
    WheelWorld world;
    world.car(5.0f);
    VWheel* wheel = world.wheels[0];
    wheel->setAngularVelocity(10.0f);
    wheel->setBrakeTorque(20.0f);
    world.run(kWheelStep);
    EXPECT_FALSE(wheel->hasContact());
    EXPECT_EQ(wheel->getSpringLength(), wheel->getNominalSpringLength());
    // The brake takes at most dt T_b of angular impulse: 0.2 / I = 1 rad/s per step.
    EXPECT_NEAR(wheel->getAngularVelocity(), 9.0f, 1e-4f);
    EXPECT_NEAR(wheel->getBrakeMagnitude(), -0.2f, 1e-6f);
    EXPECT_EQ(wheel->getSpringMagnitude(), 0.0f);
}

TEST(WheelSuspension, ADynamicGroundFeelsTheWheels)
{
    // A plank on ice under a car: braking the car sets the plank moving, until the two go on
    // together, the plank carrying the car. Nothing holds the pair back along the ice, so the
    // momentum the car loses is what the plank gains: each impulse between them acts once.
    WheelWorld world;
    RBMaterial ice(0.0f, 0.0f, 0.0f);
    world.rigidBodies->setFrictionOperation(RigidBodyModule::PRODUCT);
    RigidBody* floor = world.boxGround();
    static_cast<RBElement*>(floor->getElements().getFirst())->setMaterial(&ice);
    const float plankMass = 500.0f;
    RigidBody* plank = world.body(world.boxElement(Vector(3, 0.1f, 20)), Frame(Point(0, 0.1f, 0)), plankMass);
    Vehicle* car = world.car(0.2f + kTouchHeight - 0.03f);
    // The heavy car set down on the plank makes it ring on the floor for a few seconds.
    world.run(4.0f);

    const float speed = 3.0f;
    car->setVelocity(Vector(0, 0, speed), true);
    for (VWheel* wheel : world.wheels) {
        wheel->setAngularVelocity(speed / wheel->getRadius());
        wheel->setBrakeTorque(600.0f);
    }
    const auto momentumNow
        = [&] { return kCarMass * car->getVelocity().getZ() + plankMass * plank->getVelocity().getZ(); };
    const float momentum = momentumNow();
    ASSERT_NEAR(momentum, kCarMass * speed, 0.02f * kCarMass * speed);
    // The car rides on the plank at the end, neither sinking nor lifting off: its mean vertical
    // speed over the last second is judged, since the car can still bob on its springs over a
    // plank that rings on the floor.
    constexpr int kSteps = 200;
    const int lastSecond = int(1.0f / kWheelStep + 0.5f);
    float meanRise = 0.0f;
    for (int step = 0; step < kSteps; ++step) {
        world.engine.simulate(kWheelStep);
        ASSERT_NEAR(momentumNow(), momentum, 0.002f * momentum) << step;
        if (step >= kSteps - lastSecond)
            meanRise += car->getVelocity().getY() / static_cast<float>(lastSecond);
    }
    EXPECT_NEAR(plank->getVelocity().getZ(), momentum / (kCarMass + plankMass), 0.01f);
    EXPECT_NEAR(car->getVelocity().getZ(), plank->getVelocity().getZ(), 0.01f);
    EXPECT_NEAR(meanRise, 0.0f, 0.01f);
    for (VWheel* wheel : world.wheels)
        EXPECT_NEAR(wheel->getAngularVelocity(), 0.0f, 1e-3f);
}

TEST(WheelRay, AGroundWithoutMaterialIsReportedOnceForEachWheel)
{
    WheelWorld world;
    RigidBody* ground = world.boxGround();
    static_cast<RBElement*>(ground->getElements().getFirst())->setMaterial(nullptr);
    world.car();
    ExpectedErrors expected("material may not be null");
    world.run(1.0f);
    EXPECT_EQ(expected.seen().size(), world.wheels.size());
}

} // namespace
} // namespace kvr::test

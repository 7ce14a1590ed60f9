// What one engine or one body does must not reach the others: two engines stepped in turn, a
// step of no time, one body given values that are not numbers, and a ground asked to wake.

#include "kvr_testsupport.h"
#include "soak_world.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kvr;
using test::ModularEngine;
using test::SoakWorld;

namespace {

constexpr float kRestHeight = 0.5f; // m: a cube of 1 m on a ground whose top is at y = 0
constexpr float kRestTolerance = 0.02f;
constexpr int kSettleSteps = 180;

/// A static slab with its top at y = 0 and unit cubes dropped onto it in a row, `spacing` apart
/// centre to centre (1 m: face to face).
struct CubeWorld : ModularEngine {
    explicit CubeWorld(int cubes, float spacing = 2.0f)
    {
        auto* ground = new RigidBody(Frame(Point(0, -0.5f, 0)));
        ground->insertElement(new RBBoxElement(slabShape, nullptr));
        engine.insert(ground);
        for (int i = 0; i < cubes; ++i) {
            auto* cube = new RigidBody(Frame(Point(spacing * i, 1.5f, 0)), 1.0f, InertiaTensor(1.0f / 6.0f));
            cube->insertElement(new RBBoxElement(cubeShape, nullptr));
            engine.insert(cube);
            this->cubes.push_back(cube);
        }
    }
    void run(int steps, float dt = test::kWorldStep)
    {
        for (int i = 0; i < steps; ++i)
            engine.simulate(dt);
    }

    RBBoxGeometry* slabShape = own(new RBBoxGeometry(Point(20, 0.5f, 20)));
    RBBoxGeometry* cubeShape = own(new RBBoxGeometry(Point(0.5f, 0.5f, 0.5f)));
    std::vector<RigidBody*> cubes;

private:
    template <class T> T* own(T* item)
    {
        engine.insert(item);
        return item;
    }
};

void expectResting(const RigidBody* cube)
{
    EXPECT_TRUE(test::isFinite(cube->getOrigin()));
    EXPECT_NEAR(cube->getOrigin().getY(), kRestHeight, kRestTolerance);
}

} // namespace

TEST(World, TwoEnginesSteppedInTurnGoTheirOwnWays)
{
    // Alone, a cube falls and rests on the ground.
    CubeWorld alone(1);
    alone.run(kSettleSteps);
    const Point restingAlone = alone.cubes[0]->getOrigin();

    // The same beside a busy world stepped in between, whose gravity points the other way half
    // the time and whose churn makes and destroys items while the cube falls.
    CubeWorld quiet(1);
    SoakWorld busy(7);
    for (int step = 0; step < kSettleSteps; ++step) {
        busy.engine.setGravity(step % 2 ? test::kWorldGravity : -test::kWorldGravity);
        busy.step();
        quiet.run(1);
    }
    EXPECT_LT(quiet.cubes[0]->getOrigin().getVectorTo(restingAlone).getLength(), 1e-3f);
    EXPECT_TRUE(busy.isSound());

    // Destroying everything in one leaves the other running.
    busy.destroyAll();
    quiet.run(kSettleSteps);
    expectResting(quiet.cubes[0]);
}

TEST(World, AStepOfNoTimeChangesNothingAndBreaksNothing)
{
    SoakWorld world(11);
    for (int step = 0; step < kSettleSteps; ++step)
        world.step();
    const Point car = world.car()->getOrigin();
    const Point pelvis = world.ragdoll()->getRootBone()->getAbsoluteFrame().getOrigin();
    for (int step = 0; step < 10; ++step)
        world.engine.simulate(0.0f);
    EXPECT_TRUE(world.isSound());
    EXPECT_LT(world.car()->getOrigin().getVectorTo(car).getLength(), 1e-4f);
    EXPECT_LT(world.ragdoll()->getRootBone()->getAbsoluteFrame().getOrigin().getVectorTo(pelvis).getLength(), 1e-4f);
    // And the world carries on from there.
    for (int step = 0; step < kSettleSteps; ++step)
        world.step();
    EXPECT_TRUE(world.isSound());
}

TEST(World, AVelocityThatIsNotANumberIsRefusedWhereItIsSetAndNothingIsPoisoned)
{
    // The middle one of three cubes that touch face to face.
    CubeWorld world(3, 1.0f);
    world.run(kSettleSteps);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        // One line for each refused value, and none from the steps that follow.
        test::ExpectedErrors expected("is not a finite number");
        world.cubes[1]->setVelocity(nan, nan, nan, true);
        world.cubes[1]->addAngularVelocity(Vector(0, inf, 0), true);
        world.cubes[1]->setOrigin(Point(0, nan, 0));
        world.cubes[1]->setMass(inf);
        world.run(kSettleSteps);
        EXPECT_EQ(expected.seen().size(), 4u);
    }
    for (RigidBody* cube : world.cubes)
        expectResting(cube);
    EXPECT_EQ(world.cubes[1]->getMass(), 1.0f);
    // A cube dropped onto the ground afterwards still lands there.
    auto* late = new RigidBody(Frame(Point(-3, 1.5f, 0)), 1.0f, InertiaTensor(1.0f / 6.0f));
    late->insertElement(new RBBoxElement(world.cubeShape, nullptr));
    world.engine.insert(late);
    world.run(kSettleSteps);
    expectResting(late);
}

TEST(World, AGroundAskedToWakeLetsWhatRestsOnItSleep)
{
    CubeWorld world(2);
    world.run(kSettleSteps);
    RigidBody* ground = world.itemsOf<RigidBody>(ClassId::kRigidBody).front();
    ASSERT_FALSE(ground->isDynamic());
    for (RigidBody* cube : world.cubes)
        ASSERT_FALSE(cube->isActive());

    // Waking the cubes through the ground's velocity setter, as an application that moves a
    // platform in place would: they wake from their own velocity and fall asleep again.
    ground->setVelocity(Vector(), true);
    for (RigidBody* cube : world.cubes)
        cube->setVelocity(Vector(0, 0.5f, 0), true);
    world.run(kSettleSteps);
    EXPECT_FALSE(ground->isActive());
    for (RigidBody* cube : world.cubes) {
        EXPECT_FALSE(cube->isActive());
        expectResting(cube);
    }
}

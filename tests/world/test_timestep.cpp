// The time step an application hands to the engine: one that is not a finite number of 0 or
// more is refused with one error line and moves nothing; a very long one is cut to the
// longest step, and what rests stays at rest.

#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbangularmotor.h"
#include "soak_world.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kvr;
using test::ModularEngine;

namespace {

constexpr float kCubeRestHeight = 0.5f; // m: unit cubes on a ground whose top is at y = 0
constexpr float kMotorSpeed = 2.0f; // rad/s

/// Cubes resting on a slab, a wheel turned by a motor on a hinge about a post, and a cloth of
/// particles hung by its top row: one of each kind that a bad step used to throw away.
struct MixedWorld : ModularEngine {
    MixedWorld()
    {
        auto* ground = new RigidBody(Frame(Point(0, -0.5f, 0)));
        ground->insertElement(new RBBoxElement(slab, nullptr));
        engine.insert(ground);
        for (int i = 0; i < 13; ++i) {
            auto* cube = new RigidBody(Frame(Point(2.0f * i, kCubeRestHeight, 0)), 1.0f, InertiaTensor(1.0f / 6.0f));
            cube->insertElement(new RBBoxElement(cubeShape, nullptr));
            engine.insert(cube);
            cubes.push_back(cube);
        }

        // A post and a wheel of equal mass above the cubes, hinged about y, no contact between them.
        const Direction up(0, 1, 0, true);
        post = new RigidBody(Frame(Point(0, 10, -10)), 1.0f, InertiaTensor(1.0f / 6.0f));
        wheel = new RigidBody(Frame(Point(0, 12, -10)), 1.0f, InertiaTensor(1.0f / 6.0f));
        engine.insert(post);
        engine.insert(wheel);
        engine.insert(new RBHingeJoint(post, wheel, Point(0, 11, -10), up, true));
        auto* motor = new RBAngularMotor(post, wheel, up, kMotorSpeed);
        motor->setMaximumTorque(50.0f);
        engine.insert(motor);

        cloth = new VLTObject;
        for (unsigned int i = 0; i < 4; ++i) {
            const unsigned int top = cloth->insertParticle(Point(0.2f * i, 6, 10), 1e9f);
            cloth->setParticleIsActive(top, false);
            const unsigned int below = cloth->insertParticle(Point(0.2f * i, 5.8f, 10), 0.05f);
            cloth->insertLinearConstraint(new VLTStiffLinearConstraint(cloth, top, below));
        }
        engine.insert(cloth);
    }
    void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            engine.simulate(test::kWorldStep);
    }
    /// Turn rate of the post relative to the wheel, which the motor sets, rad/s.
    float wheelSpin() const { return post->getAngularVelocity().getY() - wheel->getAngularVelocity().getY(); }

    RBBoxGeometry* slab = own(new RBBoxGeometry(Point(40, 0.5f, 40)));
    RBBoxGeometry* cubeShape = own(new RBBoxGeometry(Point(0.5f, 0.5f, 0.5f)));
    std::vector<RigidBody*> cubes;
    RigidBody* post = nullptr;
    RigidBody* wheel = nullptr;
    VLTObject* cloth = nullptr;

private:
    template <class T> T* own(T* item)
    {
        engine.insert(item);
        return item;
    }
};

/// Everything a step could move, as numbers.
std::vector<float> stateOf(const MixedWorld& world)
{
    std::vector<float> state;
    auto add = [&state](const Tuple& t) { state.insert(state.end(), {t.getX(), t.getY(), t.getZ()}); };
    for (RigidBody* body : world.itemsOf<RigidBody>(ClassId::kRigidBody)) {
        add(body->getOrigin());
        add(body->getVelocity());
        add(body->getAngularVelocity());
    }
    for (unsigned int i = 0; i < world.cloth->getNumParticles(); ++i)
        add(world.cloth->getParticlePosition(i));
    return state;
}

} // namespace

TEST(TimeStep, AStepThatIsNotAFiniteNumberOfZeroOrMoreIsReportedOnceAndNotTaken)
{
    MixedWorld world;
    world.run(120);
    ASSERT_NEAR(world.wheelSpin(), kMotorSpeed, 0.05f);
    const std::vector<float> before = stateOf(world);

    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {-1.0f, -1e-6f, std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        SCOPED_TRACE(bad);
        test::ExpectedErrors expected("Time step must be a finite number");
        for (int i = 0; i < 3; ++i)
            world.engine.simulate(bad);
        EXPECT_EQ(expected.seen().size(), 3u); // one line for each refused step, no more
        EXPECT_EQ(stateOf(world), before);
        EXPECT_EQ(world.engine.getTimeStep(), test::kWorldStep);
    }

    // The world carries on from where it was: the cubes rest, the wheel turns, the cloth hangs.
    world.run(120);
    EXPECT_TRUE(world.isSound());
    for (RigidBody* cube : world.cubes)
        EXPECT_NEAR(cube->getOrigin().getY(), kCubeRestHeight, 0.02f);
    EXPECT_NEAR(world.wheelSpin(), kMotorSpeed, 0.05f);
    for (unsigned int i = 1; i < world.cloth->getNumParticles(); i += 2)
        EXPECT_NEAR(world.cloth->getParticlePosition(i).getY(), 5.8f, 0.02f);
}

TEST(TimeStep, AVeryLongStepIsTakenAsTheLongestStepAndRestingBodiesStayAtRest)
{
    MixedWorld world;
    world.run(120);
    for (float tooLong : {1e6f, 3.0e38f}) {
        world.engine.simulate(tooLong);
        EXPECT_EQ(world.engine.getTimeStep(), 1.0f);
        EXPECT_TRUE(test::contains(test::warnings(), "is longer than"));
    }
    EXPECT_TRUE(world.isSound());
    for (RigidBody* cube : world.cubes)
        EXPECT_NEAR(cube->getOrigin().getY(), kCubeRestHeight, 0.05f);

    // A step of exactly the longest is taken without a word.
    const std::size_t warned = test::warnings().lines.size();
    world.engine.simulate(1.0f);
    EXPECT_EQ(test::warnings().lines.size(), warned);

    world.run(120);
    EXPECT_TRUE(world.isSound());
    for (RigidBody* cube : world.cubes)
        EXPECT_NEAR(cube->getOrigin().getY(), kCubeRestHeight, 0.02f);
    EXPECT_NEAR(world.wheelSpin(), kMotorSpeed, 0.05f);
}

TEST(TimeStep, AGravityThatIsNotAFiniteNumberIsReportedAndTheOldOneKept)
{
    MixedWorld world;
    world.engine.setGravity(9.81f);
    {
        test::ExpectedErrors expected("Gravity is not a finite number");
        world.engine.setGravity(std::numeric_limits<float>::quiet_NaN());
        world.engine.setGravity(0, std::numeric_limits<float>::infinity(), 0);
    }
    EXPECT_EQ(world.engine.getGravity(), Vector(0, -9.81f, 0));
    world.run(60);
    EXPECT_TRUE(world.isSound());
}

// Bodies in free flight, moved by the library's solver: a throw under gravity and spins without
// torque, against what the solver's integration gives and what it keeps of mechanics.

#include "kvr_testsupport.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "rigidbody_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kvr;
using test::kStep;

namespace {

constexpr float kGravity = 10.0f;

/// A world of free bodies without damping or sleep.
struct FlightWorld : test::World {
    explicit FlightWorld(float gravity = kGravity)
    {
        engine.setGravity(gravity);
        module = add(new RigidBodyModule(new KestrionSolver));
        module->setLinearDamping(0.0f);
        module->setAngularDamping(0.0f);
        module->setDeactivationThreshold(-1.0f);
    }
    /// A solid box of 1 kg with half sizes 0.5, 0.3 and 0.1: its three principal moments differ.
    RigidBody* brick(const Frame& frame = Frame())
    {
        return add(new RigidBody(
            frame, 1.0f, InertiaTensor((0.36f + 0.04f) / 12.0f, (1.0f + 0.04f) / 12.0f, (1.0f + 0.36f) / 12.0f)));
    }

    RigidBodyModule* module = nullptr;
};

Vector angularMomentum(const RigidBody* body)
{
    return body->getInertiaTensor().transform(body->getAngularVelocity(), body->getFrame());
}

} // namespace

TEST(FreeMotion, AThrownBodyFollowsTheParabolaOfGravityFromItsSecondStep)
{
    // Gravity is added to a body's acceleration after each solve, so a body thrown at v0 moves
    // unpulled in its first step: after n steps its velocity is v0 + g (n - 1) dt and its place
    // p0 + v0 n dt + g dt^2 n (n - 1) / 2. The energy drifts by g^2 dt^2 / 2 per unit mass a step,
    // from g . v0 dt gained in the first: 0.07 % over this throw's 1.5 s.
    FlightWorld world;
    const Point start(0.0f, 10.0f, 0.0f);
    const Vector throwVelocity(3.0f, 8.0f, -2.0f);
    RigidBody* body = world.add(new RigidBody(Frame(start), 2.0f, InertiaTensor(0.1f)));
    body->setVelocity(throwVelocity, true);
    const float startEnergy = body->getKineticEnergy() + body->getMass() * kGravity * start.getY();
    constexpr int kSteps = 90;
    world.step(kSteps);
    const float n = static_cast<float>(kSteps);
    const float fall = -kGravity * kStep * kStep * n * (n - 1.0f) / 2.0f;
    const Point expected = start + throwVelocity * (n * kStep) + Vector(0.0f, fall, 0.0f);
    // Gravity enters in twenty shares a step, each sum rounded toward zero as the step's
    // arithmetic is: over 89 steps the fall is short by a few tenths of a millimetre.
    EXPECT_NEAR(body->getOrigin().getX(), expected.getX(), 1e-4f);
    EXPECT_NEAR(body->getOrigin().getY(), expected.getY(), 5e-4f);
    EXPECT_NEAR(body->getOrigin().getZ(), expected.getZ(), 1e-4f);
    EXPECT_NEAR(body->getVelocity().getY(), throwVelocity.getY() - kGravity * (n - 1.0f) * kStep, 3e-4f);
    const float energy = body->getKineticEnergy() + body->getMass() * kGravity * body->getOrigin().getY();
    const float drift = body->getMass()
        * (kGravity * throwVelocity.getY() * kStep - 0.5f * kGravity * kGravity * kStep * kStep * (n - 1.0f));
    EXPECT_NEAR(energy - startEnergy, drift, 1e-3f * startEnergy);
    EXPECT_LT(std::fabs(energy / startEnergy - 1.0f), 0.001f);
}

TEST(FreeMotion, ABodySpinningFreelyAboutAPrincipalAxisKeepsItsSpin)
{
    // Without torque a body keeps its angular momentum; spinning about a principal axis, it keeps
    // its angular velocity with it. The solver turns a body by its angular velocity, which only
    // torques change, so it keeps the spin about the middle axis too, which a real brick's least
    // wobble turns over.
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(testing::Message() << "axis " << axis);
        FlightWorld world(0.0f);
        RigidBody* brick = world.brick(Frame(Matrix::createRotation(Vector(0.3f, -0.2f, 0.5f)), Point()));
        const Vector spin = brick->getFrame().transformToParent(Vector(axis == 0, axis == 1, axis == 2)) * 5.0f;
        brick->setAngularVelocity(spin, true);
        const Vector momentum = angularMomentum(brick);
        const float energy = brick->getKineticEnergy();
        for (int i = 0; i < 600; ++i) {
            world.step();
            ASSERT_LT((angularMomentum(brick) - momentum).getLength(), 1e-4f * momentum.getLength()) << "step " << i;
        }
        EXPECT_LT((brick->getAngularVelocity() - spin).getLength(), 1e-4f);
        EXPECT_NEAR(brick->getKineticEnergy(), energy, 1e-4f * energy);
    }
}

TEST(FreeMotion, ABodyTumblingFreelyKeepsItsSpinEnergyAndTheSizeOfItsMomentum)
{
    // About no principal axis, a body without torque keeps its angular momentum L and its
    // angular velocity w wanders. The solver keeps w instead, and the body turns about w at |w|:
    // its energy w . L / 2 and the length of L stay, but L turns about w at the angle between
    // them, here by up to 2 |L| sin of that angle (67 % of |L| in ten seconds), where mechanics
    // keeps it still.
    FlightWorld world(0.0f);
    RigidBody* brick = world.brick();
    const Vector spin(2.0f, 3.0f, 1.0f);
    brick->setAngularVelocity(spin, true);
    const Vector momentum = angularMomentum(brick);
    const float energy = brick->getKineticEnergy();
    const float angle = std::acos(momentum.dot(spin) / (momentum.getLength() * spin.getLength()));
    float largestTurn = 0.0f;
    for (int i = 0; i < 600; ++i) {
        world.step();
        const Vector now = angularMomentum(brick);
        ASSERT_NEAR(now.getLength(), momentum.getLength(), 1e-4f * momentum.getLength()) << "step " << i;
        ASSERT_NEAR(std::acos(std::min(1.0f, now.dot(spin) / (now.getLength() * spin.getLength()))), angle, 1e-3f)
            << "step " << i;
        largestTurn = std::max(largestTurn, (now - momentum).getLength());
    }
    EXPECT_LT((brick->getAngularVelocity() - spin).getLength(), 1e-4f);
    EXPECT_NEAR(brick->getKineticEnergy(), energy, 1e-4f * energy);
    EXPECT_LT(largestTurn, 2.0f * momentum.getLength() * std::sin(angle) * 1.001f);
    EXPECT_GT(largestTurn, 0.5f * momentum.getLength());
}

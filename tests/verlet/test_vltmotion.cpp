// Verlet objects in the engine against closed forms: a thrown particle and a thrown dumbbell
// follow the verlet parabola, a pendulum swings with its natural period and a hanging rope stays
// where it hangs.

#include "kvr_testsupport.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "vlt_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvr;
using kvr::test::insertPin;
using kvr::test::kStep;
using kvr::test::VerletWorld;

namespace {

/// Where the verlet form puts a body thrown from `start` with displacement `v dt` in its first
/// step, after n steps under g: x_n = x_0 + n v dt + g dt^2 n (n + 1) / 2.
Point verletParabola(const Point& start, const Vector& velocity, const Vector& gravity, int n)
{
    return start + velocity * (n * kStep) + gravity * (kStep * kStep * n * (n + 1) / 2.0f);
}

} // namespace

TEST(VerletMotion, AThrownParticleAndTheCentreOfAThrownDumbbellFollowTheVerletParabola)
{
    VerletWorld world(4);
    const Vector gravity = world.engine.getGravity();
    const Vector velocity(3, 4, -1);
    // The particle's previous position lies v dt behind it: it was moving at v before the step.
    auto* particle = world.add(new VLTObject);
    particle->insertParticle(Point(0, 0, 0), Point(-velocity * kStep), 1.0f);
    // A spinning dumbbell of masses 1 and 3 a unit apart, its centre of mass at the origin:
    // the link's corrections are split by mass and never move that centre.
    auto* dumbbell = world.add(new VLTObject);
    const unsigned int light = dumbbell->insertParticle(Point(-0.75f, 0, 0), 1.0f);
    const unsigned int heavy = dumbbell->insertParticle(Point(0.25f, 0, 0), 3.0f);
    dumbbell->setParticleVelocity(light, velocity + Vector(0, 6, 0), kStep);
    dumbbell->setParticleVelocity(heavy, velocity + Vector(0, -2, 0), kStep);
    dumbbell->insertLinearConstraint(new VLTStiffLinearConstraint(dumbbell, light, heavy));

    constexpr int kSteps = 100;
    float worstLink = 0.0f;
    for (int step = 0; step < kSteps; ++step) {
        world.run(1);
        worstLink = std::fmax(worstLink, std::fabs(dumbbell->getLinearConstraint(0)->getLength() - 1.0f));
    }
    const Point expected = verletParabola(Point(), velocity, gravity, kSteps);
    // The step rounds toward zero, which shortens each step's displacement by up to an ulp: the
    // shortfall grows with the square of the steps, to about 3e-4 here.
    const Point centre(
        (Vector(dumbbell->getParticlePosition(light)) + Vector(dumbbell->getParticlePosition(heavy)) * 3.0f) / 4.0f);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(particle->getParticlePosition(0).get(axis), expected.get(axis), 1e-3f) << axis;
        EXPECT_NEAR(centre.get(axis), expected.get(axis), 1e-3f) << axis;
    }
    EXPECT_LT(worstLink, 1e-4f);
}

TEST(VerletMotion, APendulumSwingsWithItsNaturalPeriod)
{
    // Released from rest at 0.1 rad on a rod of length 1: T = 2 pi sqrt(L / g) (1 + a^2 / 16)
    // to second order in the amplitude a.
    const struct {
        float length;
        float amplitude;
    } kPendulums[] = {{1.0f, 0.1f}, {0.5f, 0.05f}};
    for (const auto& pendulum : kPendulums) {
        SCOPED_TRACE(pendulum.length);
        VerletWorld world(4);
        const float g = world.engine.getGravity().getLength();
        auto* object = world.add(new VLTObject);
        const unsigned int pin = insertPin(*object, Point());
        const unsigned int bob = object->insertParticle(
            Point(pendulum.length * std::sin(pendulum.amplitude), -pendulum.length * std::cos(pendulum.amplitude), 0),
            1.0f);
        object->insertLinearConstraint(new VLTStiffLinearConstraint(object, pin, bob));

        // Times at which the bob crosses x = 0 going the same way, interpolated within the step.
        std::vector<float> crossings;
        float lastX = object->getParticlePosition(bob).getX();
        for (int step = 1; step <= 800; ++step) {
            world.run(1);
            const float x = object->getParticlePosition(bob).getX();
            if (lastX > 0 && x <= 0)
                crossings.push_back(kStep * (step - 1 + lastX / (lastX - x)));
            lastX = x;
        }
        ASSERT_GE(crossings.size(), 3u);
        const float measured = (crossings.back() - crossings.front()) / (crossings.size() - 1);
        const float expected
            = 2 * kPi * std::sqrt(pendulum.length / g) * (1 + pendulum.amplitude * pendulum.amplitude / 16);
        EXPECT_NEAR(measured, expected, 0.005f);
        EXPECT_NEAR(object->getLinearConstraint(0)->getLength(), pendulum.length, 1e-4f);
    }
}

TEST(VerletMotion, ARopeHangingStraightStaysWhereItHangs)
{
    // Ten links of 0.1 from a pin, straight down and at rest: every step gravity pulls each
    // particle g dt^2 down and the links pull it back.
    constexpr unsigned int kLinks = 10;
    constexpr float kLink = 0.1f;
    VerletWorld world(20);
    auto* rope = world.add(new VLTObject);
    insertPin(*rope, Point());
    for (unsigned int i = 1; i <= kLinks; ++i) {
        rope->insertParticle(Point(0, -kLink * i, 0), 1.0f);
        rope->insertLinearConstraint(new VLTStiffLinearConstraint(rope, i - 1, i));
    }
    world.run(500);
    for (unsigned int i = 1; i <= kLinks; ++i) {
        SCOPED_TRACE(i);
        const Point at = rope->getParticlePosition(i);
        EXPECT_NEAR(at.getX(), 0.0f, 1e-6f);
        EXPECT_NEAR(at.getZ(), 0.0f, 1e-6f);
        // Each step's pull leaves the links stretched by a few parts in ten thousand, the odd
        // ones (corrected before the even ones) most: 0.2 % at the free end.
        EXPECT_NEAR(at.getY(), -kLink * i, 0.005f * kLink * i);
        EXPECT_LT(rope->getParticleVelocity(i, kStep).getLength(), 1e-3f);
    }
}

// Bounces against the closed forms: a drop from h rebounds to e² h, and two equal bodies
// meeting head-on at restitution 1 swap their velocities.

#include "kvr_testsupport.h"
#include "rbboxdetector_world.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kvr::test {
namespace {

class Restitution : public ::testing::TestWithParam<float> {
protected:
    Restitution() { world.module->setLinearDamping(0.0f); }
    void meetHeadOn(float e);
    // Declared first so that it outlives the elements that use it.
    RBMaterial material;
    BoxWorld world {true};
};

TEST_P(Restitution, ADroppedSphereOrFlatBoxReboundsToRestitutionSquaredTimesItsHeight)
{
    const float e = GetParam();
    const float radius = 0.5f;
    world.ground();
    // The floor has no material, so the contact's restitution is the ball's own.
    material.setNominalRestitution(e);
    // Drops of different heights meet the floor at different points of a step; the last body is
    // a cube dropped flat, which meets it at its four corners at once.
    constexpr int kBodies = 4;
    const float drops[kBodies] = {2.0f, 1.37f, 0.61f, 2.0f};
    RigidBody* balls[kBodies];
    for (int k = 0; k < 3; ++k)
        balls[k] = world.sphere(Frame(Point(3.0f * float(k - 1), drops[k] + radius, 0.0f)), radius, true, &material);
    balls[3] = world.box(Frame(Point(0.0f, drops[3] + radius, 3.0f)), Vector(radius, radius, radius), true, &material);

    // Fall, meet the floor, and follow the first flight up to its top.
    bool bounced[kBodies] = {};
    bool done[kBodies] = {};
    float apex[kBodies] = {};
    for (int i = 0; i < 240; ++i) {
        world.step();
        for (int k = 0; k < kBodies; ++k) {
            const float height = balls[k]->getFrame().getOrigin().getY() - radius;
            const bool rising = balls[k]->getVelocity().getY() > 0.0f;
            if (bounced[k] && !rising)
                done[k] = true;
            if (done[k])
                continue;
            bounced[k] = bounced[k] || rising;
            if (bounced[k])
                apex[k] = std::max(apex[k], height);
        }
    }
    // Heights count from where the ball rests, half the collision epsilon above the floor.
    const float rest = 0.5f * world.module->getCollisionEpsilon();
    for (int k = 0; k < kBodies; ++k) {
        ASSERT_TRUE(done[k]) << "drop " << drops[k];
        EXPECT_NEAR(apex[k] - rest, e * e * (drops[k] - rest), 0.05f * e * e * drops[k]) << "drop " << drops[k];
    }
}

void Restitution::meetHeadOn(float e)
{
    world.engine.setGravity(0.0f, 0.0f, 0.0f);
    // Half the restitution each: the module adds the two materials' values.
    material.setNominalRestitution(0.5f * e);
    RigidBody* left = world.sphere(Frame(Point(-1.5f, 0.0f, 0.0f)), 0.5f, true, &material);
    RigidBody* right = world.sphere(Frame(Point(1.5f, 0.0f, 0.0f)), 0.5f, true, &material);
    left->setVelocity(Vector(2.0f, 0.0f, 0.0f), true);
    right->setVelocity(Vector(-2.0f, 0.0f, 0.0f), true);

    // They meet after half a second and are measured well apart, before they may sleep.
    world.step(45);
    // Momentum is kept, and the closing speed of 4 comes back as e times 4.
    EXPECT_NEAR(left->getVelocity().getX(), -2.0f * e, 0.02f * 2.0f);
    EXPECT_NEAR(right->getVelocity().getX(), 2.0f * e, 0.02f * 2.0f);
}

// Down to rebounds of 6 mm, which a ball too slow to rise back to where the contact found it
// makes only after it has landed, in the next step. Below that the top of a flight, sampled at
// the ends of the steps, is off by up to g dt^2 / 8 = 0.2 mm, too much to judge 5 % by.
INSTANTIATE_TEST_SUITE_P(Bounces, Restitution, ::testing::Values(0.1f, 0.15f, 0.2f, 0.3f, 0.5f, 0.8f, 1.0f));

class HeadOn : public Restitution { };

TEST_P(HeadOn, EqualSpheresMeetingHeadOnLeaveWithTheRestitutionOfTheirClosingSpeed) { meetHeadOn(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Bounces, HeadOn, ::testing::Values(0.1f, 0.3f, 0.5f, 0.8f, 1.0f));

} // namespace
} // namespace kvr::test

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

TEST_P(Restitution, ADroppedSphereReboundsToRestitutionSquaredTimesItsHeight)
{
    const float e = GetParam();
    const float radius = 0.5f, drop = 2.0f;
    world.ground();
    // The floor has no material, so the contact's restitution is the ball's own.
    material.setNominalRestitution(e);
    RigidBody* ball = world.sphere(Frame(Point(0.0f, drop + radius, 0.0f)), radius, true, &material);

    // Fall, meet the floor, and follow the first flight up to its top.
    bool bounced = false;
    float apex = 0.0f;
    for (int i = 0; i < 240; ++i) {
        world.step();
        const float height = ball->getFrame().getOrigin().getY() - radius;
        const bool rising = ball->getVelocity().getY() > 0.0f;
        if (bounced && !rising)
            break;
        bounced = bounced || rising;
        if (bounced)
            apex = std::max(apex, height);
    }
    ASSERT_TRUE(bounced);
    // Heights count from where the ball rests, half the collision epsilon above the floor.
    const float rest = 0.5f * world.module->getCollisionEpsilon();
    EXPECT_NEAR(apex - rest, e * e * (drop - rest), 0.05f * e * e * drop);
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

// A restitution of 0.1 would rebound 2 cm from 2 m, less than the ball can rise from where the
// contact finds it in the step before it meets the floor; such a ball lands instead of stopping
// in the air, and so loses that hop, and its apex is not measured. From 0.15 on (4.5 cm) the
// rebound is whole.
INSTANTIATE_TEST_SUITE_P(Bounces, Restitution, ::testing::Values(0.15f, 0.2f, 0.3f, 0.5f, 0.8f, 1.0f));

class HeadOn : public Restitution { };

TEST_P(HeadOn, EqualSpheresMeetingHeadOnLeaveWithTheRestitutionOfTheirClosingSpeed) { meetHeadOn(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Bounces, HeadOn, ::testing::Values(0.1f, 0.3f, 0.5f, 0.8f, 1.0f));

} // namespace
} // namespace kvr::test

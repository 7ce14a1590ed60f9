/*
 * Exercises a verlet object on its own, with no solver or engine: how it stores particles, moves
 * them and owns constraints. Velocity is derived from the current position, the previous position
 * and a step length, so a test gives a particle motion by choosing its previous position.
 * Integration turns that difference and the acceleration into the next position. Expected values
 * are worked out by hand from those few numbers.
 */
#include "kvr_testsupport.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltobject.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvr;

namespace {

constexpr float kStep = 0.01f;

TEST(VerletObject, InsertedParticlesStartActiveAtRestWithTheirMass)
{
    VLTObject object;
    EXPECT_EQ(object.insertParticle(1.0f, 2.0f, 3.0f, 4.0f), 0u);
    EXPECT_EQ(object.insertParticle(Point(1, 1, 1), Point(0, 1, 1), 2.0f), 1u);
    EXPECT_EQ(object.getNumParticles(), 2u);
    EXPECT_EQ(object.getParticlePrevPosition(0), Point(1, 2, 3));
    EXPECT_FLOAT_EQ(object.getParticleMass(0), 4.0f);
    EXPECT_FLOAT_EQ(object.getParticleMassInverted(0), 0.25f);
    EXPECT_TRUE(object.getParticleIsActive(1));
    EXPECT_EQ(object.getParticleAcceleration(1), Vector());
    // The second particle was given the previous position x = 0 and stands at x = 1, so over a
    // step of 0.5 it reads (1 - 0) / 0.5 = 2.
    EXPECT_FLOAT_EQ(object.getParticleVelocity(1, 0.5f).getX(), 2.0f);

    object.toggleParticleIsActive(1);
    EXPECT_FALSE(object.getParticleIsActive(1));
    // The velocity must be read back with the step it was set with. Dividing a small difference of
    // positions by 0.01 magnifies rounding a hundredfold, hence the tolerance of 1e-4.
    object.setParticleVelocity(0, Vector(0.3f, -2.0f, 7.0f), kStep);
    const Vector back = object.getParticleVelocity(0, kStep);
    EXPECT_NEAR(back.getX(), 0.3f, 1e-4f);
    EXPECT_NEAR(back.getY(), -2.0f, 1e-4f);
    EXPECT_NEAR(back.getZ(), 7.0f, 1e-4f);
}

TEST(VerletObject, RemovingAParticleMovesTheLastIntoItsSlot)
{
    VLTObject object;
    for (int i = 0; i < 3; ++i)
        object.insertParticle(static_cast<float>(i), 0.0f, 0.0f, static_cast<float>(i + 1));
    // Marks the last particle, so that the test can see its flag travel with its position and
    // mass.
    object.setParticleIsActive(2, false);
    // The last particle (x = 2, mass 3, inactive) fills slot 0, so an index kept for it is stale
    // afterwards. Particle 1 keeps its index.
    object.removeParticle(0);
    EXPECT_EQ(object.getNumParticles(), 2u);
    EXPECT_EQ(object.getParticlePosition(0), Point(2, 0, 0));
    EXPECT_EQ(object.getParticlePrevPosition(0), Point(2, 0, 0));
    EXPECT_FLOAT_EQ(object.getParticleMass(0), 3.0f);
    EXPECT_FALSE(object.getParticleIsActive(0));

    // One message for each of the two bad calls below; neither call may change the particles.
    test::ExpectedErrors expected({"Particle 5 out of range", "out of bounds"});
    object.removeParticle(5);
    object.setParticlePosition(9, Point(1, 1, 1));
    EXPECT_EQ(object.getNumParticles(), 2u);
    EXPECT_EQ(object.getParticlePosition(1), Point(1, 0, 0));
}

TEST(VerletObject, IntegrationIsPlainVerletWithoutDamping)
{
    // Outside an engine there is no gravity: an extra acceleration stands for it.
    VLTObject object;
    const Vector fall(0.0f, -10.0f, 0.0f);
    object.insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
    object.insertParticle(Point(0.0f, 0.0f, 0.0f), Point(-0.01f, 0.0f, 0.0f), 1.0f);
    for (unsigned int i = 0; i < 2; ++i)
        object.setParticleAcceleration(i, fall);
    // The arguments are this step, the step before it and the damping.
    object.integrate(kStep, kStep, 0.0f);
    // At rest, a particle falls by a dt^2 in its first step.
    EXPECT_NEAR(object.getParticlePosition(0).getY(), -10.0f * kStep * kStep, 1e-7f);
    EXPECT_EQ(object.getParticlePrevPosition(0), Point(0, 0, 0));
    EXPECT_NEAR(object.getParticlePosition(1).getX(), 0.01f, 1e-7f);
    // The acceleration acted once: the second step only carries the velocity on.
    EXPECT_EQ(object.getParticleAcceleration(0), Vector());
    // The first step left a displacement of -0.001. With the acceleration cleared, the second
    // repeats it and ends at -0.002.
    object.integrate(kStep, kStep, 0.0f);
    EXPECT_NEAR(object.getParticlePosition(0).getY(), -2.0f * 10.0f * kStep * kStep, 1e-7f);
}

TEST(VerletObject, DampingScalesTheCarriedVelocityPerSecond)
{
    VLTObject object;
    object.insertParticle(Point(0.0f, 0.0f, 0.0f), Point(-0.01f, 0.0f, 0.0f), 1.0f);
    // A step twice as long as the last carries twice the displacement, damped over its length.
    object.integrate(0.02f, 0.01f, 0.5f);
    // 0.01 scaled by 0.02 / 0.01 gives 0.02, and 0.5 to the power 0.02 is about 0.986, so x ends
    // near 0.0197.
    EXPECT_NEAR(object.getParticlePosition(0).getX(), 0.02f * std::pow(0.5f, 0.02f), 1e-7f);
    // With no previous step the last one stands in for it, rather than dividing by 0.
    object.integrate(0.02f, 0.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(object.getParticlePosition(0).getX()));
}

TEST(VerletObject, AnInactiveParticleStaysUnlessAllAreTreatedAsActive)
{
    VLTObject object;
    object.insertParticle(Point(1.0f, 0.0f, 0.0f), Point(0.9f, 0.0f, 0.0f), 1.0f);
    object.setParticleIsActive(0, false);
    object.setParticleAcceleration(0, Vector(5.0f, 0.0f, 0.0f));
    // Holding a particle also wipes its motion: the previous position is brought to the current
    // one and the acceleration is cleared, so nothing stored up is released later.
    object.integrate(kStep, kStep, 0.0f);
    EXPECT_EQ(object.getParticlePosition(0), Point(1, 0, 0));
    EXPECT_EQ(object.getParticleVelocity(0, kStep), Vector());
    EXPECT_EQ(object.getParticleAcceleration(0), Vector());

    // The held step wiped the velocity, so it is given again: 1.0 - 0.9 carries the particle on to
    // 1.1. The flag for the whole object overrides the particle's own without changing it.
    object.setParticlePrevPosition(0, Point(0.9f, 0.0f, 0.0f));
    object.setAllParticlesAsActive(true);
    object.integrate(kStep, kStep, 0.0f);
    EXPECT_NEAR(object.getParticlePosition(0).getX(), 1.1f, 1e-6f);
    EXPECT_FALSE(object.getParticleIsActive(0));
}

TEST(VerletObject, OwnsItsConstraintsAndCopiesThemForACopy)
{
    // On the heap, so that the original can be deleted before the copy is examined; constraints
    // shared between the two would then dangle.
    auto* object = new VLTObject;
    object->insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
    object->insertParticle(0.0f, 2.0f, 0.0f, 1.0f);
    auto* stiff = new VLTStiffLinearConstraint(object, 0, 1);
    auto* range = new VLTMinMaxLinearConstraint(object, 0, 1, 1.0f, 3.0f, 0.2f);
    EXPECT_EQ(object->insertLinearConstraint(stiff), 0u);
    EXPECT_EQ(object->insertLinearConstraint(range), 1u);

    VLTObject copy(*object);
    delete object;
    ASSERT_EQ(copy.getNumLinearConstraints(), 2u);
    // A copied constraint must refer to the copy's particles, not to those of the deleted
    // original.
    EXPECT_EQ(copy.getLinearConstraint(0)->getVLTObject(), &copy);
    EXPECT_FLOAT_EQ(static_cast<VLTStiffLinearConstraint*>(copy.getLinearConstraint(0))->getRestLength(), 2.0f);
    EXPECT_FLOAT_EQ(static_cast<VLTMinMaxLinearConstraint*>(copy.getLinearConstraint(1))->getDamping(), 0.2f);
    EXPECT_FLOAT_EQ(copy.getLinearConstraint(1)->getLength(), 2.0f);

    // Removal hands the constraint to the caller, who must delete it. The one behind it moves down
    // to index 0.
    VLTLinearConstraint* taken = copy.removeLinearConstraint(0);
    EXPECT_EQ(copy.getNumLinearConstraints(), 1u);
    EXPECT_EQ(copy.getLinearConstraint(0)->getType(), VLTConstraint::kMinMax);
    delete taken;

    test::ExpectedErrors expected("Cannot insert a null constraint");
    // The result is the present count, 1, which is no valid index; nothing was inserted.
    EXPECT_EQ(copy.insertLinearConstraint(nullptr), 1u);
}

} // namespace

/*
 * Steps whole Verlet worlds and compares the particles with closed-form motion or with the lengths
 * and angles their constraints must keep. Typically a test builds an object, adds it to a
 * VerletWorld, runs a number of steps and reads positions back; the free-fall drop serves as the
 * yardstick for integration, activation, removal and solver changes. The small structs further
 * down fix the particle order that their constraints' indices rely on and measure their angle or
 * length from positions, independently of the constraint under test. The last test counts
 * allocations instead of checking motion.
 */
#include "kvr_testsupport.h"
#include "verlet/kvr_vltangularconstraint.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltsimpleangularconstraint.h"
#include "vlt_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvr;
using kvr::test::insertPin;
using kvr::test::kStep;
using kvr::test::VerletWorld;

namespace {

// Free fall from rest under g = 10 in steps of dt: the n-th step adds g dt^2 n to the drop, so
// 100 steps of 0.01 s drop it by 10 * 1e-4 * 5050 = 5.05.
constexpr float kDropIn100Steps = 5.05f;

VLTObject* singleParticle()
{
    auto* object = new VLTObject;
    object->insertParticle(0.0f, 0.0f, 0.0f, 1.0f);
    return object;
}

float drop(const VLTObject& object) { return -object.getParticlePosition(0).getY(); }

TEST(VerletModule, AParticleFallsFreelyAndTheObjectStaysAwake)
{
    VerletWorld world;
    VLTObject* object = world.add(singleParticle());
    world.run(100);
    EXPECT_NEAR(drop(*object), kDropIn100Steps, 0.01f);
    EXPECT_TRUE(object->isActive());
    EXPECT_EQ(world.module->getNumberOfActiveObjects(), 1u);
}

TEST(VerletModule, AFirstStepOfZeroLeavesTheNextStepsWhole)
{
    VerletWorld world;
    VLTObject* object = world.add(singleParticle());
    // A zero step must not spoil the step length that later steps scale velocity by; the drop
    // after it has to equal that of 100 plain steps.
    world.engine.simulate(0.0f);
    world.run(100);
    EXPECT_NEAR(drop(*object), kDropIn100Steps, 0.01f);
    EXPECT_TRUE(object->isActive());
}

TEST(VerletModule, AReinsertedModuleIntegratesEachObjectOnce)
{
    VerletWorld world;
    VLTObject* object = world.add(singleParticle());
    world.engine.remove(world.module);
    // If inserting registered the object a second time, it would be listed twice and fall twice a
    // step, missing both the count and the drop.
    world.engine.insert(world.module);
    EXPECT_EQ(world.module->getNumberOfActiveObjects(), 1u);
    world.run(100);
    EXPECT_NEAR(drop(*object), kDropIn100Steps, 0.01f);
    EXPECT_TRUE(object->isActive());
}

TEST(VerletModule, ForgetsObjectsDeletedWhileItWasOut)
{
    VerletWorld world;
    VLTObject* gone = world.add(singleParticle());
    world.engine.remove(world.module);
    world.engine.destroy(gone);
    VLTObject* kept = world.add(singleParticle());
    world.engine.insert(world.module);
    ASSERT_EQ(world.module->getNumberOfActiveObjects(), 1u);
    EXPECT_EQ(world.module->getActiveObject(0), kept);
    world.run(1);
}

TEST(VerletModule, ADeactivatedObjectIsNeitherIntegratedNorSolved)
{
    VerletWorld world;
    VLTObject* first = world.add(singleParticle());
    VLTObject* second = world.add(singleParticle());
    VLTObject* third = world.add(singleParticle());
    first->requestDeactivation();
    world.run(10);
    EXPECT_FALSE(first->isActive());
    EXPECT_EQ(drop(*first), 0.0f);
    EXPECT_GT(drop(*second), 0.0f);
    // The last object took the place of the one that left.
    ASSERT_EQ(world.module->getNumberOfActiveObjects(), 2u);
    EXPECT_EQ(world.module->getActiveObject(0), third);

    first->requestActivation();
    world.run(1);
    EXPECT_GT(drop(*first), 0.0f);
    EXPECT_EQ(world.module->getNumberOfActiveObjects(), 3u);
}

TEST(VerletModule, WithoutASolverObjectsFallAndNothingIsSolved)
{
    VerletWorld world;
    VLTObject* object = world.add(singleParticle());
    const unsigned int pin = insertPin(*object, Point(0.0f, 0.0f, 0.0f));
    // Both ends sit at the origin, so the rest length is 0 and a solved constraint would hold the
    // particle at the pin. Particle 0 falling the full 5.05 therefore shows that nothing was
    // solved.
    object->insertLinearConstraint(new VLTStiffLinearConstraint(object, pin, 0));
    VLTSolver* solver = world.module->getSolver();
    world.module->setSolver(nullptr);
    EXPECT_EQ(solver->getVLTModule(), nullptr);
    world.run(100);
    EXPECT_NEAR(drop(*object), kDropIn100Steps, 0.01f);

    world.module->setSolver(solver);
    EXPECT_EQ(solver->getVLTModule(), world.module);
}

TEST(VerletModule, ALongerStepCarriesTheVelocityOverItsLength)
{
    VerletWorld world;
    world.engine.setGravity(0.0f);
    world.module->setDamping(0.5f);
    auto* object = new VLTObject;
    // The previous position 0.01 behind makes the particle move +0.01 a step; with gravity off,
    // only damping and the step length change that.
    object->insertParticle(Point(0.0f, 0.0f, 0.0f), Point(-0.01f, 0.0f, 0.0f), 1.0f);
    world.add(object);
    world.run(3);
    const float before = object->getParticlePosition(0).getX();
    const float lastStep = before - object->getParticlePrevPosition(0).getX();
    world.run(1, 0.02f);
    const float thisStep = object->getParticlePosition(0).getX() - before;
    // Damping 0.5 is the share of velocity kept over a second, so a step of 0.02 s keeps 0.5^0.02
    // = 0.986. Displacement also doubles with the step, giving 1.972 times the last one.
    EXPECT_NEAR(thisStep, lastStep * std::pow(0.5f, 0.02f) * 2.0f, 1e-7f);
}

TEST(VerletModule, ADampingOutsideItsRangeIsRefusedAndNoParticleBecomesNaN)
{
    VerletWorld world;
    world.module->setDamping(0.5f);
    // NaN is in the list because it compares false with both bounds, so a check that only looks
    // for values below 0 or above 1 would let it in.
    for (const float damping : {1.5f, -0.5f, std::nanf(""), INFINITY}) {
        test::ExpectedErrors expected("Verlet damping must lie between 0 and 1");
        world.module->setDamping(damping);
        EXPECT_EQ(world.module->getDamping(), 0.5f);
    }
    VLTObject* object = world.add(singleParticle());
    object->setParticleVelocity(0, Vector(1.0f, 0.0f, 0.0f), kStep);
    world.run(10);
    EXPECT_TRUE(std::isfinite(object->getParticlePosition(0).getX()));
}

TEST(VerletObject, AnIntegrationWithADampingAbove1CarriesNoVelocity)
{
    VLTObject object;
    object.insertParticle(Point(0.0f, 0.0f, 0.0f), Point(-0.01f, 0.0f, 0.0f), 1.0f);
    object.integrate(kStep, kStep, 3.0f);
    EXPECT_EQ(object.getParticlePosition(0).getX(), 0.0f);
    // Zero times NaN is still NaN, so even a particle at rest shows whether the factor was used;
    // NaN would fail the comparison.
    object.integrate(kStep, kStep, std::nanf(""));
    EXPECT_EQ(object.getParticlePosition(0).getX(), 0.0f);
}

TEST(VerletModule, ASolverThatAnotherModuleUsesIsNotTaken)
{
    VerletWorld world;
    VLTIterativeSolver* spare = new VLTIterativeSolver;
    {
        test::ExpectedErrors expected("Verlet solver already belongs to another module");
        VLTModule other(world.solver);
        EXPECT_EQ(other.getSolver(), nullptr);
        other.setSolver(spare);
        other.setSolver(world.solver);
        EXPECT_EQ(other.getSolver(), spare);
    }
    EXPECT_EQ(world.solver->getVLTModule(), world.module);
    // A solver given back by its module may go to another.
    VLTModule other;
    world.module->setSolver(nullptr);
    other.setSolver(world.solver);
    EXPECT_EQ(other.getSolver(), world.solver);
    // A solver belongs to one module at a time, so the borrower must let go before the world's
    // module can take it back.
    other.setSolver(nullptr);
    world.module->setSolver(world.solver);
}

// A pin at the origin and ten links of 0.1 held level along +x.
VLTObject* rope(unsigned int links, float linkLength)
{
    auto* object = new VLTObject;
    insertPin(*object, Point(0.0f, 0.0f, 0.0f));
    // The pin is particle 0, so link i ends at particle i. The particle goes in before its link,
    // which measures its rest length from the positions as it is built.
    for (unsigned int i = 1; i <= links; ++i) {
        object->insertParticle(linkLength * static_cast<float>(i), 0.0f, 0.0f, 1.0f);
        object->insertLinearConstraint(new VLTStiffLinearConstraint(object, i - 1, i));
    }
    return object;
}

TEST(VerletModule, ARopeReleasedLevelKeepsItsLinksWhileItSwings)
{
    constexpr float kLink = 0.1f;
    VerletWorld world(20);
    VLTObject* object = world.add(rope(10, kLink));
    float worst = 0.0f;
    for (int step = 0; step < 500; ++step) {
        world.run(1);
        for (unsigned int i = 0; i < object->getNumLinearConstraints(); ++i)
            worst = std::fmax(worst, std::fabs(object->getLinearConstraint(i)->getLength() - kLink) / kLink);
    }
    EXPECT_LT(worst, 0.03f);
    EXPECT_LT(object->getParticlePosition(0).getDistanceTo(Point()), 1e-6f);
    // It swung down: the free end is below the pin, within the rope's reach.
    const Point end = object->getParticlePosition(10);
    EXPECT_LT(end.getY(), -0.3f);
    EXPECT_LT(end.getDistanceTo(Point()), 10 * kLink * 1.03f);
}

// A pendulum: a pin at the origin and a bob that gravity pulls round.
struct Pendulum {
    // Declared first because members initialise in declaration order and the other two insert
    // their particles into it.
    VLTObject* object;
    unsigned int pin;
    unsigned int bob;
    Pendulum(VerletWorld& world, const Point& bobAt)
        : object(world.add(new VLTObject))
        , pin(insertPin(*object, Point(0.0f, 0.0f, 0.0f)))
        , bob(object->insertParticle(bobAt, 1.0f))
    {
    }
    float length() const { return object->getParticlePosition(bob).getDistanceTo(Point()); }
};

TEST(VerletModule, LinearConstraintsHoldTheirLengthOrRange)
{
    VerletWorld world(4);
    Pendulum stiff(world, Point(1.0f, 0.0f, 0.0f));
    stiff.object->insertLinearConstraint(new VLTStiffLinearConstraint(stiff.object, stiff.pin, stiff.bob));
    // Starts slack inside its range and falls until the range's end catches it.
    Pendulum range(world, Point(0.5f, 0.0f, 0.0f));
    // The bob starts 0.5 from the pin, inside 0.25 to 0.8, and falls straight down until
    // sqrt(0.5^2 + y^2) = 0.8, at y = -0.62.
    range.object->insertLinearConstraint(
        new VLTMinMaxLinearConstraint(range.object, range.pin, range.bob, 0.25f, 0.8f, 0.0f));
    Pendulum soft(world, Point(1.0f, 0.0f, 0.0f));
    soft.object->insertLinearConstraint(new VLTSoftLinearConstraint(soft.object, soft.pin, soft.bob, 1.0f));

    float stiffWorst = 0.0f;
    float rangeLongest = 0.0f;
    for (int step = 0; step < 100; ++step) {
        world.run(1);
        stiffWorst = std::fmax(stiffWorst, std::fabs(stiff.length() - 1.0f));
        rangeLongest = std::fmax(rangeLongest, range.length());
    }
    EXPECT_LT(stiffWorst, 1e-3f);
    EXPECT_NEAR(rangeLongest, 0.8f, 1e-3f);
    // The soft constraint is left to solvers of its own kind: the bob falls freely.
    EXPECT_NEAR(-soft.object->getParticlePosition(soft.bob).getY(), kDropIn100Steps, 0.01f);
}

// About the z axis through the origin: a pinned wing on +x and a free wing on a rod of length 1,
// which gravity turns.
struct Hinge {
    VLTObject* object;
    Hinge(VerletWorld& world, float wingAngle)
        : object(world.add(new VLTObject))
    {
        // Particles 0 and 3 are the axis, 1 the fixed wing and 2 the free one, the order the
        // angular constraints name them in. The rod from 0 to 2 keeps the free wing at radius 1.
        insertPin(*object, Point(0.0f, 0.0f, 0.0f));
        insertPin(*object, Point(1.0f, 0.0f, 0.0f));
        object->insertParticle(std::cos(wingAngle), std::sin(wingAngle), 0.0f, 1.0f);
        insertPin(*object, Point(0.0f, 0.0f, 1.0f));
        object->insertLinearConstraint(new VLTStiffLinearConstraint(object, 0, 2));
    }
    float angle() const
    {
        const Point wing = object->getParticlePosition(2);
        // atan2 gives -pi to pi; adding a turn to negative results puts the angle in 0 to 2 pi,
        // the scale of the expected values. A wing at -0.783 reads 5.5.
        const float turn = std::atan2(wing.getY(), wing.getX());
        return turn < 0.0f ? turn + 2 * kPi : turn;
    }
};

TEST(VerletModule, AngularConstraintsHoldTheirAngleOrRange)
{
    VerletWorld world;
    Hinge stiff(world, 0.5f);
    stiff.object->insertAngularConstraint(new VLTStiffAngularConstraint(stiff.object, 0, 1, 2, 3));
    // The range runs through 0; the wing falls through 0 and is held at its lower end.
    Hinge range(world, 0.3f);
    // The wing starts at 0.3, inside the range from 5.5 through 0 to 0.5, and so may turn 0.3 +
    // 0.783 before the lower end stops it.
    range.object->insertAngularConstraint(new VLTMinMaxAngularConstraint(range.object, 0, 1, 2, 3, 5.5f, 0.5f, 0.0f));

    float stiffWorst = 0.0f;
    float rangeLowest = 2 * kPi;
    for (int step = 0; step < 100; ++step) {
        world.run(1);
        stiffWorst = std::fmax(stiffWorst, std::fabs(stiff.angle() - 0.5f));
        const float angle = range.angle();
        // Angles just past 0 would look lower than 5.5, so they are lifted a turn: 0.3 counts as
        // 6.58 and 5.5 stays.
        rangeLowest = std::fmin(rangeLowest, angle > kPi ? angle : angle + 2 * kPi);
    }
    EXPECT_LT(stiffWorst, 1e-3f);
    EXPECT_NEAR(rangeLowest, 5.5f, 2e-3f);
    EXPECT_NEAR(range.angle(), 5.5f, 2e-3f);
}

// A vertex pinned at the origin, one arm pinned along -x, the other free on a rod of length 1.
struct Elbow {
    VLTObject* object;
    Elbow(VerletWorld& world, float armAngle)
        : object(world.add(new VLTObject))
    {
        insertPin(*object, Point(0.0f, 0.0f, 0.0f));
        insertPin(*object, Point(-1.0f, 0.0f, 0.0f));
        // The angle is measured from the arm on -x: 2.0 puts the free arm at (0.416, 0.909), above
        // and beyond the vertex, where its weight opens the elbow.
        object->insertParticle(-std::cos(armAngle), std::sin(armAngle), 0.0f, 1.0f);
        object->insertLinearConstraint(new VLTStiffLinearConstraint(object, 0, 2));
    }
    float angle() const
    {
        const Vector arm = object->getParticlePosition(2) - Point();
        // The cosine is the arm's unit vector dotted with (-1, 0, 0). It cannot tell above from
        // below the x axis, which is enough while the arm stays short of straight.
        return std::acos(-arm.getX() / arm.getLength());
    }
};

TEST(VerletModule, SimpleAngularConstraintsHoldTheirAngleOrRange)
{
    // Gravity opens both elbows towards a straight arm.
    VerletWorld world(2);
    Elbow stiff(world, 2.0f);
    stiff.object->insertSimpleAngularConstraint(new VLTStiffSimpleAngularConstraint(stiff.object, 0, 1, 2));
    Elbow range(world, 1.8f);
    range.object->insertSimpleAngularConstraint(
        new VLTMinMaxSimpleAngularConstraint(range.object, 0, 1, 2, 1.0f, 2.2f, 0.0f));

    float stiffWorst = 0.0f;
    float rangeWidest = 0.0f;
    for (int step = 0; step < 100; ++step) {
        world.run(1);
        stiffWorst = std::fmax(stiffWorst, std::fabs(stiff.angle() - 2.0f));
        rangeWidest = std::fmax(rangeWidest, range.angle());
    }
    EXPECT_LT(stiffWorst, 1e-3f);
    EXPECT_NEAR(rangeWidest, 2.2f, 2e-3f);
}

TEST(VerletModule, InactiveParticlesAreStillMovedByConstraints)
{
    VerletWorld world;
    VLTObject* object = world.add(rope(1, 1.0f));
    // Gives the pin a mass, so that it takes a share of the link's correction; being inactive only
    // keeps it out of the integration.
    object->setParticleMass(0, 1.0f);
    world.run(50);
    // Both ends share the pull, so the inactive pin is dragged down too.
    EXPECT_LT(object->getParticlePosition(0).getY(), -0.01f);
    EXPECT_FALSE(object->getParticleIsActive(0));
}

TEST(VerletModule, ABadParticleIndexIsReportedEveryStepAndTouchesNothing)
{
    VerletWorld world;
    VLTObject* object = world.add(rope(1, 1.0f));
    // The object has particles 0 and 1 only, so 5 names none; the link must then be skipped,
    // leaving the pin in place and the other end in free fall.
    object->getLinearConstraint(0)->setParticle1(5);
    test::ExpectedErrors expected("Verlet constraint names particle 5 of an object with 2 particles");
    world.run(3);
    EXPECT_EQ(object->getParticlePosition(0), Point(0, 0, 0));
    EXPECT_NEAR(-object->getParticlePosition(1).getY(), 10 * kStep * kStep * 6, 1e-6f);
    // One line for each of the step's two passes that visit the constraint.
    EXPECT_EQ(expected.seen().size(), 3u);
}

// Counts what reaches the fixture's allocator.
class CountingAllocator : public Allocator {
public:
    int requests = 0;
    // Requests are passed on to the fixture's allocator, so blocks it handed out before the swap
    // can be resized or freed here, and the other way round.
    void* allocate(unsigned int size, const char* file, int line, const char* tag) override
    {
        ++requests;
        return test::allocator().allocate(size, file, line, tag);
    }
    void* reallocate(void* p, unsigned int size) override
    {
        ++requests;
        return test::allocator().reallocate(p, size);
    }
    void deallocate(void* p) override { test::allocator().deallocate(p); }
};

TEST(VerletModule, ASteadyClothStepAllocatesNothing)
{
    constexpr unsigned int kSide = 32;
    constexpr float kSpacing = 0.05f;
    VerletWorld world(4);
    auto* cloth = new VLTObject;
    for (unsigned int row = 0; row < kSide; ++row)
        for (unsigned int column = 0; column < kSide; ++column)
            cloth->insertParticle(
                kSpacing * static_cast<float>(column), 0.0f, kSpacing * static_cast<float>(row), 1.0f);
    // The stride of 31 visits columns 0 and 31 of row 0, so just the two corners of that row are
    // left out of the integration.
    for (unsigned int column = 0; column < kSide; column += kSide - 1)
        cloth->setParticleIsActive(column, false);
    for (unsigned int row = 0; row < kSide; ++row) {
        for (unsigned int column = 0; column < kSide; ++column) {
            // Particles are numbered row by row. The edge checks keep a link from joining the last
            // of a row to the first of the next, such as 31 to 32.
            const unsigned int i = row * kSide + column;
            if (column + 1 < kSide)
                cloth->insertLinearConstraint(new VLTStiffLinearConstraint(cloth, i, i + 1));
            if (row + 1 < kSide)
                cloth->insertLinearConstraint(new VLTStiffLinearConstraint(cloth, i, i + kSide));
        }
    }
    world.add(cloth);
    // Lets buffers that grow on first use reach their size before counting begins.
    world.run(10);

    CountingAllocator counting;
    MemoryManager::setAllocator(&counting);
    world.run(20);
    // Restored before the scope ends: counting is destroyed before world, whose teardown would
    // otherwise go through a dead allocator.
    MemoryManager::setAllocator(&test::allocator());
    EXPECT_EQ(counting.requests, 0);
}

} // namespace

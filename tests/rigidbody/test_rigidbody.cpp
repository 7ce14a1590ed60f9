/*
 * Exercises rigid bodies in two settings. Bodies built on the stack belong to no engine and show
 * what a call does at once, such as an impulse changing velocity or a force adding to
 * acceleration. Bodies added to a World show what a step does with those values: gravity, damping,
 * the countdown to sleep, waking and motion events. Many calls end in a flag that asks to wake the
 * body, and the tests read the sleeping state after the next step. The last tests cover what
 * copying and assignment carry over.
 */
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbmotionevent.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace kvr;
using test::EventRecorder;
using test::kStep;
using test::unitBody;
using test::World;

namespace {

constexpr float kTolerance = 1e-5f;

// Compares component by component with an absolute tolerance, so callers checking large values,
// such as a velocity of 1 / kStep, pass a wider one.
void expectNear(const Vector& actual, const Vector& expected, float tolerance = kTolerance)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), tolerance);
}

} // namespace

TEST(RigidBody, BodiesWithAMassAreDynamicAndAwakeOthersStaticAndAsleep)
{
    RigidBody plain;
    RigidBody placed(Frame(Point(1, 2, 3)));
    RigidBody massive(Frame(), 2.0f);
    RigidBody full(Frame(), 2.0f, InertiaTensor(1, 2, 3));
    EXPECT_FALSE(plain.isDynamic());
    EXPECT_FALSE(plain.isActive());
    EXPECT_FALSE(placed.isActive());
    EXPECT_EQ(placed.getOrigin(), Point(1, 2, 3));
    EXPECT_TRUE(massive.isDynamic());
    EXPECT_TRUE(massive.isActive());
    // A mass given without a tensor makes the body dynamic but leaves the tensor type at ZERO, so
    // mass alone decides whether a body is dynamic.
    EXPECT_EQ(massive.getInertiaTensor().getType(), InertiaTensor::ZERO);
    EXPECT_EQ(full.getInertiaTensor().getType(), InertiaTensor::DIAGONAL);
    // The negative default means that no threshold of its own was chosen for this body.
    EXPECT_EQ(plain.getDeactivationThreshold(), -1.0f);
    EXPECT_TRUE(full.hasCapability(ClassId::kRigidBody));
    EXPECT_TRUE(full.hasCapability(ClassId::kBoundedEntity));
}

TEST(RigidBody, ImpulseOffTheOriginPushesAndTurns)
{
    // Mass 2 and moment 0.5: an impulse of 1 along z at one metre along x gives v = 1/2 along z
    // and w = (x cross z) / 0.5 = -2 about y.
    RigidBody body(Frame(Point(1, 0, 0)), 2.0f, InertiaTensor(0.5f));
    // The point is in world space: with the body at x = 1, the lever arm is (2,0,0) - (1,0,0) =
    // (1,0,0).
    body.applyImpulse(Point(2, 0, 0), Vector(0, 0, 1), false);
    expectNear(body.getVelocity(), Vector(0, 0, 0.5f));
    expectNear(body.getAngularVelocity(), Vector(0, -2, 0));
    // Velocity at a point is v + w x r: (0,-2,0) x (1,0,0) = (0,0,2), and adding 0.5 along z gives
    // 2.5.
    expectNear(body.getGlobalPointVelocity(Point(2, 0, 0)), Vector(0, 0, 2.5f));
    // The frame is not rotated, so local (1,0,0) is the same spot as world (2,0,0) and must give
    // the same answer.
    expectNear(body.getLocalPointVelocity(Point(1, 0, 0)), Vector(0, 0, 2.5f));
    // 1/2 (2 (1/2)^2 + 0.5 * 2^2) = 1.25
    EXPECT_NEAR(body.getKineticEnergy(), 1.25f, kTolerance);
}

TEST(RigidBody, ForcesAccumulateAsAccelerations)
{
    RigidBody body(Frame(), 4.0f, InertiaTensor(2.0f));
    // Each force is divided by the mass as it is added: 8/4 = 2 here and 4/4 = 1 from the next
    // call make the 3 expected below.
    body.applyForce(Vector(8, 0, 0), false);
    body.applyForce(Point(0, 1, 0), Vector(4, 0, 0), false);
    body.applyTorque(Vector(0, 0, 2), false);
    // Momentum changes velocity directly instead of acceleration: 4/4 = 1 along y, and the angular
    // call gives 2/2 = 1 about x.
    body.addLinearMomentum(Vector(0, 4, 0), false);
    body.addAngularMomentum(Vector(2, 0, 0), false);
    expectNear(body.getAcceleration(), Vector(3, 0, 0));
    // (0,1,0) x (4,0,0) = (0,0,-4), over 2, plus the torque's 1.
    expectNear(body.getAngularAcceleration(), Vector(0, 0, -1));
    // No step has run, so the accelerations have not reached the velocities, which hold the
    // momentum shares alone.
    expectNear(body.getVelocity(), Vector(0, 1, 0));
    expectNear(body.getAngularVelocity(), Vector(1, 0, 0));
}

// All three calls ask to wake the body, yet without a mass nothing is accumulated and it stays
// asleep.
TEST(RigidBody, StaticBodyIgnoresForcesAndImpulses)
{
    RigidBody ground;
    ground.applyForce(Vector(1, 0, 0), true);
    ground.applyImpulse(Point(1, 0, 0), Vector(0, 1, 0), true);
    ground.applyTorque(Vector(0, 1, 0), true);
    EXPECT_EQ(ground.getAcceleration(), Vector());
    EXPECT_EQ(ground.getVelocity(), Vector());
    EXPECT_EQ(ground.getAngularAcceleration(), Vector());
    EXPECT_FALSE(ground.isActive());
}

TEST(RigidBody, MassAndTensorThatCannotServeAreReportedAndStored)
{
    RigidBody ground;
    // Set ahead of the scope that expects messages: a zero mass on a body that is already static,
    // and a default-built tensor, are not among the cases expected to report.
    ground.setMass(0.0f);
    RigidBody body(Frame(), 1.0f);
    body.setInertiaTensor(InertiaTensor());
    {
        test::ExpectedErrors expected({"Setting empty mass on RigidBody", "Trying to set an empty InertiaTensor"});
        body.setMass(0.0f);
        body.setInertiaTensor(InertiaTensor(0.0f));
        ground.setMass(-1.0f);
    }
    EXPECT_EQ(body.getMass(), 0.0f);
    EXPECT_EQ(ground.getMass(), -1.0f);
    // The type follows how the tensor was built, not its value: one made from 0.0f reads back as
    // UNIFORM, not ZERO.
    EXPECT_EQ(body.getInertiaTensor().getType(), InertiaTensor::UNIFORM);
}

// Bad values are refused, unlike the empty mass and tensor of the previous test, which are
// reported but stored. Every row must leave the body exactly as it was set up here.
TEST(RigidBody, ValuesThatAreNotFiniteNumbersAreReportedWhereTheyAreSetAndTheOldOnesKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    World world;
    RigidBody* body = world.add(new RigidBody(Frame(Point(1, 2, 3)), 2.0f, InertiaTensor(1.0f)));
    body->setVelocity(Vector(1, 0, 0), false);
    body->setAngularVelocity(Vector(0, 1, 0), false);
    const Frame frame = body->getFrame();

    // Each row makes one call with a bad argument. The lambdas capture locals by reference, so the
    // list must not be used beyond this test.
    const std::vector<std::function<void()>> bad = {
        [&] { body->setMass(inf); },
        [&] { body->setMass(nan); },
        [&] { body->setOrigin(Point(0, nan, 0)); },
        [&] { body->translate(Vector(inf, 0, 0)); },
        [&] { body->rotate(Vector(0, nan, 0)); },
        [&] { body->setFrame(Frame(Point(0, 0, -inf))); },
        [&] { body->setVelocity(Vector(nan, 0, 0), true); },
        [&] { body->addVelocity(Vector(0, inf, 0), true); },
        [&] { body->setAngularVelocity(Vector(0, 0, nan), true); },
        [&] { body->applyImpulse(Point(), Vector(nan, 0, 0), true); },
        [&] { body->applyForce(Vector(0, -inf, 0), true); },
        [&] { body->setAcceleration(Vector(nan, nan, nan), true); },
        [&] { body->setInertiaTensor(InertiaTensor(inf)); },
        [&] { body->setDeactivationThreshold(nan); },
    };
    // The error scope is made anew in each pass, so its count covers one call alone. The traced
    // index names the failing row, 0 being setMass(inf).
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        test::ExpectedErrors expected("of RigidBody is not a finite number");
        bad[i]();
        // One message per call, not per component: the acceleration with three NaNs also counts
        // once.
        EXPECT_EQ(expected.seen().size(), 1u);
        EXPECT_EQ(body->getMass(), 2.0f);
        EXPECT_EQ(body->getFrame(), frame);
        EXPECT_EQ(body->getVelocity(), Vector(1, 0, 0));
        EXPECT_EQ(body->getAngularVelocity(), Vector(0, 1, 0));
        EXPECT_EQ(body->getAcceleration(), Vector());
        EXPECT_EQ(body->getInertiaTensor().getMatrix(), InertiaTensor(1.0f).getMatrix());
        // Still the negative default. A stored NaN would fail here too, since comparing NaN with
        // anything is false.
        EXPECT_LT(body->getDeactivationThreshold(), 0.0f);
    }

    // A constructor takes the defaults in place of what it cannot carry.
    test::ExpectedErrors expected("of RigidBody is not a finite number");
    // All three arguments are bad, hence three messages. The mass falls back to 1, not 0, while
    // the origin and tensor fall back to their empty values.
    RigidBody made(Frame(Point(nan, 0, 0)), inf, InertiaTensor(nan));
    EXPECT_EQ(expected.seen().size(), 3u);
    EXPECT_EQ(made.getOrigin(), Point());
    EXPECT_EQ(made.getMass(), 1.0f);
    EXPECT_EQ(made.getInertiaTensor().getType(), InertiaTensor::ZERO);
}

TEST(RigidBody, TargetFrameGivesTheVelocitiesThatReachItInTheStep)
{
    World world;
    RigidBody* body = world.add(unitBody(Point(1, 1, 1)));
    world.step();
    const Frame target(Matrix::createRotation(Vector(0, 0.3f, 0)), Point(1, 2, 1));
    // Velocity is the way to go divided by the time given: 1 up in 0.5 s is 2, and a turn of 0.3
    // in 0.5 s is 0.6.
    body->setTargetFrame(target, 0.5f, false);
    expectNear(body->getVelocity(), Vector(0, 2, 0));
    expectNear(body->getAngularVelocity(), Vector(0, 0.6f, 0));
    // Only the velocities were set; the body has not been moved towards the target yet.
    EXPECT_EQ(body->getOrigin(), Point(1, 1, 1));

    body->setTargetFrame(target, -1.0f, false); // the engine's step
    expectNear(body->getVelocity(), Vector(0, 1.0f / kStep, 0), 1e-3f);
    // With a time of 0 the body is placed at once and the velocity from the previous call is kept,
    // although the jump is far longer than that velocity would cover.
    body->setFrameWithDynamics(Frame(Point(5, 5, 5)), 0.0f, false);
    EXPECT_EQ(body->getOrigin(), Point(5, 5, 5));
    expectNear(body->getVelocity(), Vector(0, 1.0f / kStep, 0), 1e-3f);
}

TEST(RigidBody, GravityArrivesAsAnAccelerationAfterTheFirstUpdate)
{
    World world;
    world.engine.setGravity(10.0f);
    RigidBody* body = world.add(unitBody(Point(0, 100, 0)));
    // The first step ends with the acceleration set but not yet integrated. Otherwise the velocity
    // would already be -10 * kStep along y and the exact comparisons below would fail.
    world.step();
    EXPECT_EQ(body->getOrigin(), Point(0, 100, 0));
    EXPECT_EQ(body->getVelocity(), Vector());
    expectNear(body->getAcceleration(), Vector(0, -10, 0));
}

TEST(RigidBody, MovingBodyLosesItsDampingShareEverySecond)
{
    World world;
    RigidBody* body = world.add(unitBody());
    body->setVelocity(Vector(2, 0, 0), false);
    body->setAngularVelocity(Vector(0, 0, 3), false);
    // The loss must not depend on the number of steps: taking 0.1/60 off at each of 60 steps would
    // leave about 1.8095 of the 2, outside the tolerance around 1.8.
    world.step(60);
    // A tenth per second, by default.
    EXPECT_NEAR(body->getVelocity().getX(), 2.0f * 0.9f, 1e-4f);
    EXPECT_NEAR(body->getAngularVelocity().getZ(), 3.0f * 0.9f, 1e-4f);
}

TEST(RigidBody, StillBodySleepsWhenItsTimerRunsOutAndWakesOnAnImpulse)
{
    World world;
    RigidBody* body = world.add(unitBody());
    // Zero stands for "has not slept". It ends the loop at the first sleep, and if 40 steps pass
    // without one it fails the lower bound below.
    int sleptInStep = 0;
    for (int step = 1; step <= 40 && sleptInStep == 0; ++step) {
        world.step();
        if (!body->isActive())
            sleptInStep = step;
    }
    // Half a second of calm at 1/60 s.
    EXPECT_GE(sleptInStep, 30);
    // Thirty steps of 1/60 s make 0.5 s; one more is allowed because the timer is a sum of rounded
    // floats.
    EXPECT_LE(sleptInStep, 31);
    EXPECT_EQ(body->getVelocity(), Vector());

    body->applyImpulse(Point(), Vector(1, 0, 0), true);
    world.step();
    EXPECT_TRUE(body->isActive());
    // The timer is full again after a step in motion. Had the step counted it down, it would read
    // about 0.483.
    EXPECT_NEAR(body->getDeactivationTimer(), 0.5f, 1e-6f);
}

TEST(RigidBody, ThresholdZeroNeverSleepsAndNegativeSelectsTheDefault)
{
    World world;
    RigidBody* restless = world.add(unitBody());
    restless->setDeactivationThreshold(0.0f);
    RigidBody* ordinary = world.add(unitBody());
    ordinary->setDeactivationThreshold(-5.0f);
    // Forty steps are more than the 31 within which a body with the default threshold falls
    // asleep, so -5 is shown to act as the default and not as a limit of its own.
    world.step(40);
    EXPECT_TRUE(restless->isActive());
    EXPECT_FALSE(ordinary->isActive());
}

TEST(RigidBody, BodyStoppedByRequestWhileItsTimerRunsKeepsItsVelocity)
{
    World world;
    RigidBody* body = world.add(unitBody());
    body->setVelocity(Vector(0, 0, 1), false);
    world.step();
    // The request takes effect in the next step, well before the half second of calm is over and
    // although the body is moving.
    body->requestDeactivation();
    world.step();
    EXPECT_FALSE(body->isActive());
    // The velocity is not cleared by this kind of sleep. The margin down to 0.9 leaves room for
    // the damping of two steps.
    EXPECT_GT(body->getVelocity().getZ(), 0.9f);

    // Without the wake flag the new velocity leaves the body asleep; the same call with the flag
    // wakes it by the end of the next step.
    body->setVelocity(Vector(0, 0, 2), false);
    world.step();
    EXPECT_FALSE(body->isActive());
    body->setVelocity(Vector(0, 0, 2), true);
    world.step();
    EXPECT_TRUE(body->isActive());
}

TEST(RigidBody, StaticBodyKeepsItsVelocityAndIsNeverMovedNorWoken)
{
    World world;
    RigidBody* ground = world.add(new RigidBody(Frame()));
    ground->setVelocity(Vector(1, 0, 0), false);
    // Exact comparisons show that nothing touched the body: damping would have lowered the 1, and
    // integration would have moved it by 3 * kStep along x.
    world.step(3);
    EXPECT_EQ(ground->getVelocity(), Vector(1, 0, 0));
    EXPECT_EQ(ground->getOrigin(), Point());
    EXPECT_EQ(ground->getAcceleration(), Vector());
    // Asking to wake it changes the values and nothing else: a static body never sleeps again
    // once awake, so it stays asleep.
    ground->setVelocity(Vector(2, 0, 0), true);
    ground->setAngularVelocity(Vector(0, 1, 0), true);
    ground->addAcceleration(Vector(0, 1, 0), true);
    world.step(2);
    EXPECT_FALSE(ground->isActive());
    EXPECT_EQ(ground->getVelocity(), Vector(2, 0, 0));
    EXPECT_EQ(ground->getOrigin(), Point());
}

TEST(RigidBody, AwakeBodyQueuesAMotionEventForItsHandlerEveryStep)
{
    World world;
    EventRecorder recorder;
    RigidBody* body = world.add(unitBody());
    body->setMotionEventHandler(&recorder);
    // Three steps are too few for the still body to fall asleep, so it is awake in each of them
    // and the first step already counts.
    world.step(3);
    ASSERT_EQ(recorder.entries.size(), 3u);
    for (const EventRecorder::Entry& entry : recorder.entries) {
        EXPECT_EQ(entry.classId, ClassId::kRBMotionEvent);
        EXPECT_EQ(entry.source, body);
    }
}

TEST(RigidBody, CopyKeepsEveryValueButIsInNoEngine)
{
    World world;
    EventRecorder recorder;
    RigidBody* body = world.add(new RigidBody(Frame(Point(1, 2, 3)), 3.0f, InertiaTensor(1, 2, 3)));
    body->setVelocity(Vector(4, 5, 6), false);
    body->setContactEventHandler(&recorder);
    body->setDeactivationThreshold(0.25f);
    // The source sits in an engine and the copy does not. The handler is shared, not duplicated:
    // both bodies point to the same recorder.
    RigidBody copy(*body);
    EXPECT_EQ(copy.getEngine(), nullptr);
    EXPECT_EQ(copy.getOrigin(), Point(1, 2, 3));
    EXPECT_EQ(copy.getMass(), 3.0f);
    EXPECT_EQ(copy.getVelocity(), Vector(4, 5, 6));
    EXPECT_EQ(copy.getInertiaTensor().getType(), InertiaTensor::DIAGONAL);
    EXPECT_EQ(copy.getContactEventHandler(), &recorder);
    EXPECT_EQ(copy.getDeactivationThreshold(), 0.25f);
}

TEST(RigidBody, CopiesHoldTheirOwnHandlersTurningAndType)
{
    EventRecorder recorder;
    RigidBody body(Frame(), 1.0f, InertiaTensor(1.0f));
    body.setContactEventHandler(&recorder);
    body.setMotionEventHandler(&recorder);
    body.setAngularAcceleration(Vector(1, 2, 3), false);
    body.setType(7);

    RigidBody copy(body);
    // Clearing values on the copy must not reach the source, which would happen if the two shared
    // storage for them. The motion handler is left alone to show that it came across by itself.
    copy.setContactEventHandler(nullptr);
    copy.setAngularAcceleration(Vector(), false);
    EXPECT_EQ(body.getContactEventHandler(), &recorder);
    EXPECT_EQ(body.getAngularAcceleration(), Vector(1, 2, 3));
    EXPECT_EQ(copy.getMotionEventHandler(), &recorder);
    EXPECT_EQ(copy.getType(), 7u);

    // Assigning a plain body takes every one of them away, and assigning back restores them.
    RigidBody plain(Frame(), 1.0f);
    // The target already holds handlers, a turning acceleration and a type, so assignment must
    // reset what the plain source lacks and not merely copy what it has.
    copy = plain;
    EXPECT_EQ(copy.getMotionEventHandler(), nullptr);
    EXPECT_EQ(copy.getAngularAcceleration(), Vector());
    EXPECT_EQ(copy.getType(), 0u);
    // The opposite direction: a body that never had these values must gain all of them.
    plain = body;
    EXPECT_EQ(plain.getContactEventHandler(), &recorder);
    EXPECT_EQ(plain.getAngularAcceleration(), Vector(1, 2, 3));
    EXPECT_EQ(plain.getType(), 7u);
}

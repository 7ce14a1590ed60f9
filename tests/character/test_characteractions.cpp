// The actions that drive a character's bones: the animator, the height and upright locks and
// the limb controller.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characteranimator.h"
#include "character/kvr_characterheightlock.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterlimbcontroller.h"
#include "character/kvr_charactermodule.h"
#include "character/kvr_characterrigidbody.h"
#include "character/kvr_characteruprightlock.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_matrix.h"
#include "kvr_memorymanager.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbangularspringdamper.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kvr {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kGravity = 10.0f;

/// An engine with the rigid-body and character modules, and characters made of a single
/// simulated bone (a body without volume, which takes the unit inertia tensor).
class ActionWorld {
public:
    explicit ActionWorld(bool gravity)
        : engine(new DefaultProximityDetector)
        , rigidBodies(new RigidBodyModule(new KestrionSolver))
    {
        engine.setGravity(0.0f, gravity ? -kGravity : 0.0f, 0.0f);
        engine.insert(rigidBodies);
        engine.insert(new CharacterModule);
    }
    ~ActionWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    ActionWorld(const ActionWorld&) = delete;
    ActionWorld& operator=(const ActionWorld&) = delete;

    Character* insert(Character* character)
    {
        engine.insert(character);
        return character;
    }
    /// One simulated bone of mass `mass` at `frame`.
    Character* lump(const Frame& frame, float mass)
    {
        return insert(new Character(new Bone("lump", frame, mass, nullptr)));
    }

    /// A static slab whose top face is y = `top`.
    RigidBody* floor(float top)
    {
        m_floorShape = std::make_unique<RBBoxGeometry>(Point(5.0f, 0.5f, 5.0f));
        auto* body = new RigidBody(Frame(Point(0.0f, top - 0.5f, 0.0f)));
        body->insertElement(new RBBoxElement(m_floorShape.get(), nullptr));
        engine.insert(body);
        return body;
    }
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kStep);
    }
    /// The rows waiting in the module for the next solve.
    bool isWaiting(const RBConstraint* row)
    {
        return rigidBodies->getConstraints().indexOf(const_cast<RBConstraint*>(row)) >= 0;
    }
    unsigned int springDamperCount() const
    {
        return static_cast<unsigned int>(std::count_if(engine.getItems().begin(), engine.getItems().end(),
            [](const Item* item) { return item->hasCapability(RBAngularSpringDamper::classID()); }));
    }

    Engine engine;
    RigidBodyModule* rigidBodies;

private:
    std::unique_ptr<RBBoxGeometry> m_floorShape;
};

/// The zero inertia tensor: nothing but a set angular velocity turns the body.
bool cannotTurn(const RigidBody* body) { return body->getInertiaTensor().getType() == InertiaTensor::ZERO; }

Frame turnedAboutZ(float angle, const Point& origin = Point())
{
    return Frame(Matrix::createRotation(Vector(0.0f, 0.0f, angle)), origin);
}

// --- Animator ----------------------------------------------------------------------------------

TEST(CharacterAnimator, StartsFromThePoseAndScalesTheStrengthsByTheMasterStrength)
{
    ActionWorld world(false);
    auto* root = new Bone("root", Frame(), 1.0f, nullptr);
    auto* arm = new Bone("arm", Frame(Point(0.0f, 1.0f, 0.0f)), root);
    arm->setAnimationStrength(3.0f);
    arm->setMaximumAngularVelocity(7.0f);
    Character* character = world.insert(new Character(root));
    auto* animator = new CharacterAnimator(character);
    world.engine.insert(animator);

    // Left alone, the animator hands each bone its own values back.
    world.step();
    EXPECT_EQ(arm->getAnimationTarget(), arm->getFrame());
    EXPECT_FLOAT_EQ(arm->getAnimationStrength(), 3.0f);
    EXPECT_FLOAT_EQ(arm->getMaximumAngularVelocity(), 7.0f);
    EXPECT_FLOAT_EQ(animator->getDeviation(1), 0.0f);

    // A rotation target keeps the target's origin.
    const Matrix turn = Matrix::createRotation(Vector(0.0f, 0.0f, 0.3f));
    animator->setTarget(1, turn);
    EXPECT_EQ(animator->getTarget(1), Frame(turn, Point(0.0f, 1.0f, 0.0f)));
    EXPECT_NEAR(animator->getDeviation(1), 0.3f, 1e-5f);

    for (const float master : {0.0f, 0.5f, 1.0f}) {
        animator->setMasterStrength(master);
        world.step();
        EXPECT_FLOAT_EQ(arm->getAnimationStrength(), 3.0f * master) << master;
    }

    // A bone that joins later has no values until the animator is inserted again.
    auto* hand = new Bone("hand", Frame(Point(0.0f, 0.5f, 0.0f)), arm);
    ASSERT_EQ(character->getBoneCount(), 3u);
    {
        test::ExpectedErrors expected("out of bounds");
        animator->getStrength(2);
    }
    world.engine.remove(animator);
    world.engine.insert(animator);
    animator->setStrength(2, 4.0f);
    world.step();
    EXPECT_FLOAT_EQ(hand->getAnimationStrength(), 4.0f);
}

TEST(CharacterAnimator, TurnsALimbToItsTarget)
{
    ActionWorld world(false);
    // A limb of 1 m and 1 kg on a fixed root, free to turn.
    auto* root = new Bone("root", Frame(), 1.0f, nullptr);
    auto* limb = new Bone("limb", Frame(), 1.0f, root);
    new Bone("tip", Frame(Point(1.0f, 0.0f, 0.0f)), limb);
    limb->setJoint(new CharacterJointBall(0.0f));
    Character* character = world.insert(new Character(root));
    root->getRigidBody()->setDynamic(false);
    auto* animator = new CharacterAnimator(character);
    world.engine.insert(animator);
    const int limbIndex = character->getBoneIndex("limb");
    animator->setStrength(limbIndex, 100.0f);
    animator->setTarget(limbIndex, Matrix::createRotation(Vector(0.0f, 0.0f, 0.5f)));
    EXPECT_NEAR(animator->getDeviation(limbIndex), 0.5f, 1e-5f);

    world.step(30);
    EXPECT_LT(animator->getDeviation(limbIndex), 0.01f);
}

// --- Height lock -------------------------------------------------------------------------------

TEST(CharacterHeightLock, HoversWhereTheSpringCarriesTheWeight)
{
    ActionWorld world(true);
    world.floor(0.0f);
    Character* lump = world.lump(Frame(Point(0.0f, 1.5f, 0.0f)), 10.0f);
    Bone* bone = lump->getRootBone();
    world.engine.insert(new CharacterHeightLock(bone, Direction(0.0f, -1.0f, 0.0f, true), 1.0f, 1000.0f, 200.0f));

    // k (height - distance) = m g: 1000 (1 - y) = 10 * 10.
    world.step(300);
    EXPECT_NEAR(bone->getRigidBody()->getOrigin().getY(), 0.90f, 0.01f);
}

TEST(CharacterHeightLock, HoldsTheHeightWhereTheCappedSpringOrItsTargetSpeedCarriesTheWeight)
{
    // A spring row bounded by k (h - y) dt carries m g dt when y = h - m g / k. Its target speed,
    // 0.1 (h - y) / dt, must also outrun the last of the solver's 20 shares of gravity, g dt / 20;
    // a stiff spring therefore rests where 0.1 (h - y) / dt = g dt / 20, y = h - 10 g dt^2 / 20.
    const float targetFloor = 10 * kGravity * kStep * kStep / KestrionSolver::kDefaultMaximumIterations;
    const struct {
        float mass, k, d, height;
    } kLocks[] = {{10, 1000, 200, 1}, {5, 2000, 100, 0.5f}, {40, 1000, 200, 1.2f}, {10, 100000, 2000, 1}};
    for (const auto& lock : kLocks) {
        SCOPED_TRACE(lock.k);
        ActionWorld world(true);
        world.rigidBodies->setDeactivationThreshold(0.0f); // held awake, so that it holds on
        world.floor(0.0f);
        Bone* bone = world.lump(Frame(Point(0.0f, lock.height + 0.5f, 0.0f)), lock.mass)->getRootBone();
        world.engine.insert(
            new CharacterHeightLock(bone, Direction(0.0f, -1.0f, 0.0f, true), lock.height, lock.k, lock.d));
        world.step(600);
        // The damping row acts only against a fall and a step late: the bone keeps bobbing by up
        // to 1.4 mm about its height.
        float lowest = std::numeric_limits<float>::max(), highest = -lowest, mean = 0.0f;
        constexpr int kSamples = 120;
        for (int i = 0; i < kSamples; ++i) {
            world.step();
            const float y = bone->getRigidBody()->getOrigin().getY();
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
            mean += y / kSamples;
        }
        const float expected = lock.height - std::max(lock.mass * kGravity / lock.k, targetFloor);
        EXPECT_NEAR(mean, expected, 5e-4f);
        EXPECT_NEAR(lowest, expected, 2e-3f);
        EXPECT_NEAR(highest, expected, 2e-3f);
    }
}

TEST(CharacterHeightLock, PushesOnlyWhileTheGroundIsWithinTheHeight)
{
    ActionWorld world(false);
    RigidBody* ground = world.floor(0.0f);
    Character* lump = world.lump(Frame(Point(0.0f, 0.5f, 0.0f)), 1.0f);
    RigidBody* body = lump->getRootBone()->getRigidBody();
    const float height = 1.0f, k = 300.0f;
    auto* lock = new CharacterHeightLock(lump->getRootBone(), Direction(0.0f, -1.0f, 0.0f, true), height, k, 0.0f);
    world.engine.insert(lock);

    RigidBody* hit = nullptr;
    EXPECT_FLOAT_EQ(lock->getDistanceToGround(&hit), 0.5f);
    EXPECT_EQ(hit, ground);

    // Ground at half the height: a spring row only (no damping), up to 0.5 h k dt.
    world.step();
    const Array<RBConstraint*>& rows = world.rigidBodies->getConstraints();
    ASSERT_EQ(rows.getSize(), 1u);
    const RBConstraint* spring = rows[0];
    EXPECT_EQ(spring->getBody1(), body);
    EXPECT_EQ(spring->getBody2(), ground);
    EXPECT_NEAR(spring->getTarget(), 0.05f * height / kStep, 1e-3f);
    EXPECT_FLOAT_EQ(spring->getMinimumMagnitude(), 0.0f);
    EXPECT_NEAR(spring->getMaximumMagnitude(), 0.5f * height * k * kStep, 1e-3f);

    // Higher than the height, or with nothing below: no rows.
    for (const Point& place : {Point(0.0f, 2.0f, 0.0f), Point(20.0f, 0.5f, 0.0f)}) {
        body->setFrame(Frame(place));
        body->setVelocity(Vector(), true);
        world.step();
        EXPECT_EQ(world.rigidBodies->getConstraints().getSize(), 0u);
    }
    EXPECT_FLOAT_EQ(lock->getDistanceToGround(&hit), -1.0f);
    EXPECT_EQ(hit, ground);
}

TEST(CharacterHeightLock, SkipsItsOwnCharacterAndTakesItsRowsAlongWhenDeleted)
{
    ActionWorld world(true);
    RigidBody* ground = world.floor(0.0f);
    // A second simulated bone right below the locked one lies on the ray.
    auto* top = new Bone("top", Frame(Point(0.0f, 0.8f, 0.0f)), 5.0f, nullptr);
    new Bone("below", Frame(Point(0.0f, -0.3f, 0.0f)), 5.0f, top);
    world.insert(new Character(top));
    auto* lock = new CharacterHeightLock(top, Direction(0.0f, -1.0f, 0.0f, true), 1.0f, 1000.0f, 200.0f);
    world.engine.insert(lock);
    world.step();

    RigidBody* hit = nullptr;
    EXPECT_GT(lock->getDistanceToGround(&hit), 0.0f);
    EXPECT_EQ(hit, ground);
    const Array<RBConstraint*>& rows = world.rigidBodies->getConstraints();
    ASSERT_EQ(rows.getSize(), 2u);
    const RBConstraint* waiting[] = {rows[0], rows[1]};

    // Deleting the lock between steps leaves none of its rows for the next solve.
    world.engine.destroy(lock);
    for (const RBConstraint* row : waiting)
        EXPECT_FALSE(world.isWaiting(row));
    world.step(2);
}

TEST(CharacterHeightLock, DoesNotPassOverABodyMadeWhereADeletedBoneBodyWas)
{
    // The ray passed over every body at an address the character's bodies had when the lock was
    // inserted; a crate made later where a deleted bone body had been was never seen.
    ActionWorld world(false);
    world.floor(0.0f);
    auto* top = new Bone("top", Frame(Point(0.0f, 0.8f, 0.0f)), 5.0f, nullptr);
    auto* below = new Bone("below", Frame(Point(0.0f, -0.3f, 0.0f)), 5.0f, top);
    world.insert(new Character(top));
    auto* lock = new CharacterHeightLock(top, Direction(0.0f, -1.0f, 0.0f, true), 1.0f, 1000.0f, 0.0f);
    world.engine.insert(lock);
    const void* freed = below->getRigidBody();
    below->setType(Bone::kVirtual);

    // Bodies of the same size until one lands where the deleted one was.
    RBBoxGeometry crateShape(Point(0.2f, 0.1f, 0.2f));
    std::vector<std::unique_ptr<CharacterRigidBody>> misses;
    std::unique_ptr<CharacterRigidBody> crate;
    for (int tries = 0; tries < 64 && !crate; ++tries) {
        std::unique_ptr<CharacterRigidBody> body(new CharacterRigidBody(nullptr, Frame(Point(0.0f, 0.3f, 0.0f)), 1.0f));
        if (body.get() == freed)
            crate = std::move(body);
        else
            misses.push_back(std::move(body));
    }
    misses.clear();
    if (!crate)
        GTEST_SKIP() << "the allocator does not hand a freed block out again";
    crate->setDynamic(false);
    crate->insertElement(new RBBoxElement(&crateShape, nullptr));
    world.engine.insert(crate.get());

    RigidBody* hit = nullptr;
    // The crate's top face is y = 0.4.
    EXPECT_NEAR(lock->getDistanceToGround(&hit), top->getRigidBody()->getOrigin().getY() - 0.4f, 1e-5f);
    EXPECT_EQ(hit, crate.get());
    world.engine.remove(crate.get());

    // A lock that outlives its character reaches for neither its bone nor its bodies.
    world.engine.destroy(top->getCharacter());
    EXPECT_FLOAT_EQ(lock->getDistanceToGround(&hit), -1.0f);
    world.step();
}

TEST(CharacterHeightLock, AHeightThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // An infinite height made a spring row with an infinite target, and the bone's body left for
    // infinity in the next solve.
    ActionWorld world(true);
    world.floor(0.0f);
    Character* lump = world.lump(Frame(Point(0.0f, 0.5f, 0.0f)), 1.0f);
    const Direction down(0.0f, -1.0f, 0.0f, true);
    auto* lock = new CharacterHeightLock(lump->getRootBone(), down, 1.0f, 300.0f, 10.0f);
    world.engine.insert(lock);
    {
        test::ExpectedErrors expected("Height of CharacterHeightLock is not a finite number: the value is not taken");
        lock->setHeight(std::numeric_limits<float>::infinity());
        lock->setHeight(std::nanf(""));
        CharacterHeightLock made(lump->getRootBone(), down, std::numeric_limits<float>::infinity(), 300.0f, 10.0f);
        EXPECT_FLOAT_EQ(made.getHeight(), 0.0f);
    }
    EXPECT_FLOAT_EQ(lock->getHeight(), 1.0f);
    // The lock holds the height it had: k (height - distance) = m g, 300 (1 - y) = 1 * 10.
    world.step(300);
    EXPECT_NEAR(lump->getRootBone()->getRigidBody()->getOrigin().getY(), 1.0f - 10.0f / 300.0f, 0.01f);
}

// --- Upright lock ------------------------------------------------------------------------------

TEST(CharacterUprightLock, SoftModeRightsATiltedBody)
{
    ActionWorld world(false);
    Character* lump = world.lump(turnedAboutZ(0.5f), 1.0f);
    auto* lock = new CharacterUprightLock(lump->getRootBone(), Direction(0.0f, 1.0f, 0.0f, true), 50.0f, 14.0f, 1.0f);
    world.engine.insert(lock);
    EXPECT_EQ(world.springDamperCount(), 2u);
    EXPECT_NEAR(lock->getDeviation(), 0.5f, 1e-4f);

    world.step(180);
    EXPECT_LT(lock->getDeviation(), 0.02f);
    const Vector up = lump->getRootBone()->getRigidBody()->getFrame().getYAxis();
    EXPECT_GT(up.getY(), 0.9998f);

    world.engine.destroy(lock);
    EXPECT_EQ(world.springDamperCount(), 0u);
    world.step();

    // A lock still inserted when the world is destroyed takes its spring-dampers along.
    world.engine.insert(
        new CharacterUprightLock(lump->getRootBone(), Direction(0.0f, 1.0f, 0.0f, true), 50.0f, 14.0f, 1.0f));
    world.step();
}

TEST(CharacterUprightLock, HardModeTurnsTheBodyOnlyAsAsked)
{
    ActionWorld world(false);
    Character* lump = world.lump(Frame(), 1.0f);
    RigidBody* body = lump->getRootBone()->getRigidBody();
    auto* lock = new CharacterUprightLock(lump->getRootBone(), Direction(0.0f, 1.0f, 0.0f, true));
    world.engine.insert(lock);
    EXPECT_TRUE(cannotTurn(body));

    // The turn rate is set before the bodies update, whose damping takes a little off it.
    const float damped = 0.02f;
    world.step();
    EXPECT_EQ(body->getAngularVelocity(), Vector());

    lock->applyAngularVelocity(2.0f);
    world.step();
    EXPECT_NEAR(body->getAngularVelocity().getY(), 2.0f, 2.0f * damped);
    world.step();
    EXPECT_EQ(body->getAngularVelocity(), Vector());

    lock->rotate(0.1f);
    for (int i = 0; i < 3; ++i) {
        world.step();
        EXPECT_NEAR(body->getAngularVelocity().getY(), 0.1f / kStep, 0.1f / kStep * damped);
        EXPECT_NEAR(body->getAngularVelocity().getX(), 0.0f, 1e-6f);
    }
    lock->rotate(0.0f);
    world.step();
    EXPECT_EQ(body->getAngularVelocity(), Vector());

    // Removal gives the body its own inertia back at the bone's next update.
    world.engine.destroy(lock);
    world.step();
    EXPECT_FALSE(cannotTurn(body));
}

TEST(CharacterUprightLock, ATurnWakesASleepingCharacterAndKeepsItAwakeWhileItTurns)
{
    ActionWorld world(false);
    Character* lump = world.lump(Frame(), 1.0f);
    RigidBody* body = lump->getRootBone()->getRigidBody();
    auto* lock = new CharacterUprightLock(lump->getRootBone(), Direction(0.0f, 1.0f, 0.0f, true));
    world.engine.insert(lock);
    world.step(60);
    ASSERT_FALSE(body->isActive());
    ASSERT_FALSE(lump->isActive());

    // The lock sets the turn after each solve, and the body's update damps it by the module's
    // angular damping before the next solve integrates it: the first step does not turn, each
    // later one turns 0.01 (1 - 0.1)^(1/60).
    constexpr float kTurn = 0.01f;
    constexpr int kSteps = 600;
    lock->rotate(kTurn);
    double turned = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const Vector before = body->getFrame().getBase().getColumnVector(0);
        world.step();
        const Vector after = body->getFrame().getBase().getColumnVector(0);
        turned += std::atan2(before.cross(after).getY(), before.dot(after));
        ASSERT_TRUE(body->isActive()) << "asleep after " << i + 1 << " steps";
    }
    EXPECT_TRUE(lump->isActive());
    EXPECT_NEAR(turned, (kSteps - 1) * kTurn * std::pow(0.9, 1.0 / 60.0), 1e-3);

    // Stopped, it falls asleep again; a spin for one step wakes it too.
    lock->rotate(0.0f);
    world.step(60);
    EXPECT_FALSE(body->isActive());
    lock->applyAngularVelocity(1.0f);
    world.step();
    EXPECT_TRUE(body->isActive());
    EXPECT_TRUE(lump->isActive());
}

TEST(CharacterUprightLock, BuildsItsSpringDampersOnceAndOnlyWhileInserted)
{
    ActionWorld world(false);
    Character* lump = world.lump(Frame(), 1.0f);
    const Direction up(0.0f, 1.0f, 0.0f, true);
    auto* lock = new CharacterUprightLock(lump->getRootBone(), up);

    // The character is in an engine but the lock is not: switching builds nothing yet.
    lock->setSoftMode(up, 10.0f, 1.0f, 1.0f);
    EXPECT_EQ(world.springDamperCount(), 0u);
    world.engine.insert(lock);
    EXPECT_EQ(world.springDamperCount(), 2u);

    lock->setHardMode(up);
    EXPECT_EQ(world.springDamperCount(), 0u);
    world.step();
    EXPECT_TRUE(cannotTurn(lump->getRootBone()->getRigidBody()));
    lock->setSoftMode(up, 10.0f, 1.0f, 1.0f);
    EXPECT_EQ(world.springDamperCount(), 2u);
    world.step();
    EXPECT_FALSE(cannotTurn(lump->getRootBone()->getRigidBody()));

    {
        test::ExpectedErrors expected("Up vector cannot be NULL");
        lock->setTargetWorldVector(Direction());
    }
    EXPECT_EQ(Vector(lock->getTargetWorldVector()), Vector(up));
    world.engine.destroy(lock);
    EXPECT_EQ(world.springDamperCount(), 0u);
    world.step();
}

TEST(CharacterUprightLock, ReportsABoneItCannotLock)
{
    ActionWorld world(false);
    auto* root = new Bone("root", Frame(), 1.0f, nullptr);
    auto* arm = new Bone("arm", Frame(Point(1.0f, 0.0f, 0.0f)), root);
    world.insert(new Character(root));
    test::ExpectedErrors expected({"Bone cannot be NULL", "Bone must be simulated"});
    CharacterUprightLock none(nullptr, Direction(0.0f, 1.0f, 0.0f, true));
    auto* virtualBone = new CharacterUprightLock(arm, Direction(0.0f, 1.0f, 0.0f, true), 1.0f, 1.0f, 1.0f);
    world.engine.insert(virtualBone);
    world.step();
    EXPECT_EQ(world.springDamperCount(), 0u);
    EXPECT_FLOAT_EQ(virtualBone->getDeviation(), 0.0f);
}

// --- Limb controller ---------------------------------------------------------------------------

TEST(CharacterLimbController, ReachesItsTargetWithinItsSpeedLimit)
{
    ActionWorld world(false);
    Character* lump = world.lump(Frame(), 1.0f);
    RigidBody* body = lump->getRootBone()->getRigidBody();
    const Point target(1.0f, -0.5f, 0.25f);
    const float speedLimit = 0.5f;
    auto* controller = new CharacterLimbController(lump->getRootBone(), nullptr, Point(), target, 100.0f, speedLimit);
    world.engine.insert(controller);

    float fastest = 0.0f;
    for (int i = 0; i < 300; ++i) {
        world.step();
        const Vector v = body->getVelocity();
        fastest = std::max({fastest, std::fabs(v.getX()), std::fabs(v.getY()), std::fabs(v.getZ())});
    }
    EXPECT_LT(controller->getDeviation(), 0.01f);
    EXPECT_LE(fastest, speedLimit * 1.001f);
    EXPECT_GT(fastest, speedLimit * 0.95f);
}

TEST(CharacterLimbController, PullsAgainstItsTerminatorAndLeavesNoRowsBehind)
{
    ActionWorld world(false);
    auto* root = new Bone("root", Frame(), 1.0f, nullptr);
    auto* hand = new Bone("hand", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, root);
    world.insert(new Character(root));
    const float strength = 30.0f;
    auto* controller = new CharacterLimbController(hand, root, Point(), Point(1.0f, 1.0f, 0.0f), strength, 2.0f);
    world.engine.insert(controller);
    world.step();

    // Damping row and drive row per axis, between the terminator's body and the limb's.
    const Array<RBConstraint*>& rows = world.rigidBodies->getConstraints();
    ASSERT_EQ(rows.getSize(), 6u);
    for (const RBConstraint* row : rows) {
        EXPECT_EQ(row->getBody1(), root->getRigidBody());
        EXPECT_EQ(row->getBody2(), hand->getRigidBody());
        EXPECT_LE(row->getMaximumMagnitude(), strength * kStep * 1.0001f);
    }
    const RBConstraint* waiting[] = {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]};

    // The pull is taken up inside the character: the hand comes up, the root goes down.
    world.step(5);
    EXPECT_GT(hand->getRigidBody()->getVelocity().getY(), 0.0f);
    EXPECT_LT(root->getRigidBody()->getVelocity().getY(), 0.0f);

    world.engine.destroy(controller);
    for (const RBConstraint* row : waiting)
        EXPECT_FALSE(world.isWaiting(row));
    world.step();
}

TEST(CharacterLimbController, MakesNoRowsAtTheTargetOrWithoutTime)
{
    ActionWorld world(false);
    Character* lump = world.lump(Frame(Point(0.0f, 2.0f, 0.0f)), 1.0f);
    auto* controller
        = new CharacterLimbController(lump->getRootBone(), nullptr, Point(), Point(0.0f, 2.0f, 0.0f), 10.0f, 1.0f);
    world.engine.insert(controller);
    world.step();
    EXPECT_EQ(world.rigidBodies->getConstraints().getSize(), 0u);

    controller->setTargetPoint(Point(0.0f, 3.0f, 0.0f));
    world.engine.simulate(0.0f);
    EXPECT_EQ(world.rigidBodies->getConstraints().getSize(), 0u);
}

// --- Actions that outlive their character ------------------------------------------------------

TEST(CharacterActions, ALockOrControllerLeftInTheEngineReachesForNoBoneOfADeletedCharacter)
{
    // They kept their bones' addresses: reading their deviation, turning the lock, or removing
    // them from the engine afterwards reached into the deleted bones.
    ActionWorld world(false);
    auto* root = new Bone("root", Frame(), 1.0f, nullptr);
    auto* hand = new Bone("hand", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, root);
    world.insert(new Character(root));
    auto* upright = new CharacterUprightLock(root, Direction(0.0f, 1.0f, 0.0f, true));
    auto* controller = new CharacterLimbController(hand, root, Point(), Point(1.0f, 1.0f, 0.0f), 30.0f, 2.0f);
    world.engine.insert(upright);
    world.engine.insert(controller);
    world.step();
    ASSERT_GT(controller->getDeviation(), 0.0f);

    world.engine.destroy(root->getCharacter());
    EXPECT_EQ(upright->getBone(), nullptr);
    EXPECT_EQ(controller->getLimb(), nullptr);
    EXPECT_EQ(controller->getTerminator(), nullptr);
    EXPECT_FLOAT_EQ(upright->getDeviation(), 0.0f);
    EXPECT_FLOAT_EQ(controller->getDeviation(), 0.0f);
    upright->rotate(0.3f);
    world.step();
    EXPECT_EQ(world.rigidBodies->getConstraints().getSize(), 0u);
    world.engine.destroy(upright);
    world.engine.destroy(controller);
}

} // namespace
} // namespace kvr

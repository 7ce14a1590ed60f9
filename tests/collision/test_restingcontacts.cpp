// Boxes that rest, stack and slide, solved by the library's solver with its default settings
// unless a case says otherwise, against the figures of statics and of sliding friction.

#include "kvr_testsupport.h"
#include "rbboxdetector_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace kvr;
using test::BoxWorld;

namespace {

constexpr float kDegree = 3.14159265f / 180.0f;
constexpr float kGravity = test::kBoxWorldGravity;
constexpr float kStep = test::kBoxWorldStep;
constexpr int kStepsPerSecond = 60;

/// Blocks of assorted sizes kept between the making of a scene's bodies. The engine's sets are
/// ordered by address, so the order in which the sweeps meet a scene's rows follows where the
/// allocator put its bodies and contacts: each layout gives them other places.
class Layouts {
public:
    /// What to call before each body of layout `layout` is made.
    std::function<void()> between(unsigned int layout)
    {
        m_made = 0;
        return [this, layout] { m_blocks.emplace_back(24 + 88 * ((3 * layout + 5 * m_made++) % 7)); };
    }

private:
    std::vector<std::vector<char>> m_blocks;
    unsigned int m_made = 0;
};

/// A box world whose contacts all have friction `mu` and that never sleeps, so that a body that
/// creeps is seen creeping rather than put to sleep.
struct FrictionWorld : BoxWorld {
    explicit FrictionWorld(float mu, KestrionSolver::FrictionModel model = KestrionSolver::kDefaultFrictionModel)
        : BoxWorld(true)
    {
        module->setMaterialProperties(&material, &material, mu, mu, 0.0f);
        module->setDeactivationThreshold(-1.0f);
        static_cast<KestrionSolver*>(module->getSolver())->setFrictionModel(model);
    }
    RigidBody* cube(const Frame& frame, float mass = 1.0f)
    {
        return box(frame, Vector(0.5f, 0.5f, 0.5f), true, &material, mass);
    }
    RigidBody* floor(const Frame& frame, float half) { return box(frame, Vector(half, 1.0f, half), false, &material); }

    RBMaterial material;
};

/// How a unit cube fares on a slope of `angle` whose downhill direction lies `heading` about the
/// vertical: how far it has gone downhill after two seconds, and its acceleration downhill over
/// the last one and a half, read from its velocity.
struct Slide {
    float distance;
    float acceleration;
};

/// A slope of `angle` whose downhill direction lies `heading` about the vertical, with no damping:
/// the ground turned about a horizontal axis.
struct SlopeWorld : FrictionWorld {
    SlopeWorld(KestrionSolver::FrictionModel model, float mu, float angle, float heading)
        : FrictionWorld(mu, model)
        , tilt(Matrix::createRotation(Vector(std::cos(heading), 0.0f, -std::sin(heading)) * angle))
    {
        module->setLinearDamping(0.0f);
        module->setAngularDamping(0.0f);
        floor(Frame(tilt, Point(tilt.transform(Vector(0, -1, 0)))), 20.0f);
    }
    /// A unit cube turned as the slope is, `clearance` clear of it and `drop` above that.
    RigidBody* cubeOnSlope(float clearance, float drop = 0.0f)
    {
        return cube(Frame(tilt, Point(tilt.transform(Vector(0, 0.5f + clearance, 0)) + Vector(0, drop, 0))));
    }
    Vector downhill() const
    {
        const Vector normal = tilt.transform(Vector(0, 1, 0));
        const Vector down(0.0f, -1.0f, 0.0f);
        return (down - normal * normal.dot(down)).normalize();
    }

    Matrix tilt;
};

/// Where the cube is set down on the slope: touching it, or where contacts come to rest, half an
/// epsilon clear of it.
enum class Placed { kTouching, kAtRest };

Slide slideDownSlope(
    KestrionSolver::FrictionModel model, float mu, float angle, float heading, Placed placed = Placed::kAtRest)
{
    // Contacts hold shapes half an epsilon apart, so a cube set down touching is first pushed out
    // to that gap while the slope pulls it down.
    SlopeWorld world(model, mu, angle, heading);
    RigidBody* cube = world.cubeOnSlope(placed == Placed::kAtRest ? 0.5f * world.module->getCollisionEpsilon() : 0.0f);
    const Vector downhill = world.downhill();

    const Point start = cube->getOrigin();
    world.step(kStepsPerSecond / 2);
    const float earlySpeed = cube->getVelocity().dot(downhill);
    world.step(3 * kStepsPerSecond / 2);
    const float lateSpeed = cube->getVelocity().dot(downhill);
    return {start.getVectorTo(cube->getOrigin()).dot(downhill), (lateSpeed - earlySpeed) / 1.5f};
}

/// How a unit cube dropped 0.3 m onto a slope of `angle` fares: how far it goes in the two seconds
/// after it first touches, and how far it moves over the two seconds after that.
struct Landing {
    float afterTouching;
    float later;
};

Landing dropOntoSlope(KestrionSolver::FrictionModel model, float mu, float angle, float heading)
{
    SlopeWorld world(model, mu, angle, heading);
    RigidBody* cube = world.cubeOnSlope(0.0f, 0.3f);
    const auto touching = [&] {
        for (const RBContactConstraint* row : world.rows())
            if (row->getMagnitude() > 0.0f)
                return true;
        return false;
    };
    for (int i = 0; i < kStepsPerSecond && !touching(); ++i)
        world.step();
    const Point touched = cube->getOrigin();
    world.step(2 * kStepsPerSecond);
    const Point settled = cube->getOrigin();
    world.step(2 * kStepsPerSecond);
    return {touched.getDistanceTo(settled), settled.getDistanceTo(cube->getOrigin())};
}

/// A tower of ten unit cubes on the ground at `base`: how far its top cube moves from where it has
/// settled, over ten seconds.
float towerDrift(const Point& base)
{
    FrictionWorld world(0.5f);
    world.floor(Frame(base + Vector(0, -1, 0)), 5.0f);
    RigidBody* top = nullptr;
    for (int level = 0; level < 10; ++level)
        top = world.cube(Frame(base + Vector(0, 0.5f + level, 0)));
    world.step(kStepsPerSecond);
    const Point place = top->getOrigin();
    world.step(10 * kStepsPerSecond);
    return place.getDistanceTo(top->getOrigin());
}

} // namespace

/// Frictions up to 0.8: at 1, a cube on a slope steep enough to slide is steep enough to tip as
/// it slides, and rolls over rather than gaining g (sin a - mu cos a).
constexpr float kSlidingFrictions[] = {0.3f, 0.5f, 0.8f};
constexpr float kHoldingFrictions[] = {0.3f, 0.5f, 0.8f, 1.0f};
constexpr float kHeadings[] = {0.0f, 30.0f * kDegree, 45.0f * kDegree, 70.0f * kDegree};

TEST(RestingContacts, ACubeSlidesDownASlopeAboveItsFrictionAngleAtItsRateWhicheverWayItFaces)
{
    // At atan(mu) + 5 degrees it gains g (sin a - mu cos a) per second, under either friction
    // model that bounds a contact's friction by its cone: two fixed tangents each bounded alone
    // would give more friction at 45 degrees to them, and hold the cube.
    const KestrionSolver::FrictionModel models[] = {KestrionSolver::FRICTION_FAST, KestrionSolver::FRICTION_TANGENTS};
    for (KestrionSolver::FrictionModel model : models)
        for (float mu : kSlidingFrictions)
            for (float heading : kHeadings) {
                SCOPED_TRACE(testing::Message() << "model " << model << ", mu " << mu << ", heading " << heading);
                const float steep = std::atan(mu) + 5.0f * kDegree;
                const Slide slid = slideDownSlope(model, mu, steep, heading);
                const float expected = kGravity * (std::sin(steep) - mu * std::cos(steep));
                EXPECT_NEAR(slid.acceleration, expected, 0.05f * expected);
            }
}

TEST(RestingContacts, ACubeHoldsOnASlopeBelowItsFrictionAngleWhicheverWayItFaces)
{
    // At atan(mu) - 5 degrees it creeps less than a centimetre in two seconds, whichever way the
    // slope faces, under either model, and whether it is set down touching the slope or at rest
    // on it: the fast friction comes a step late, so the cube slides in the step that gravity
    // first pulls it and then brakes, a few millimetres in all, and holds from then on. A
    // friction that holds each corner's share alone lets the cube creep as its load moves between
    // the corners: centimetres at a friction of 0.8. One bounded by the load alone while the
    // cube is pushed out to its resting gap lets it slide 2 to 3 cm as it rises, though only that
    // correction lifts it.
    const KestrionSolver::FrictionModel models[] = {KestrionSolver::FRICTION_FAST, KestrionSolver::FRICTION_TANGENTS};
    for (Placed placed : {Placed::kTouching, Placed::kAtRest})
        for (KestrionSolver::FrictionModel model : models)
            for (float mu : kHoldingFrictions)
                for (float heading : kHeadings) {
                    SCOPED_TRACE(testing::Message() << (placed == Placed::kTouching ? "touching" : "at rest")
                                                    << ", model " << model << ", mu " << mu << ", heading " << heading);
                    const Slide held = slideDownSlope(model, mu, std::atan(mu) - 5.0f * kDegree, heading, placed);
                    EXPECT_LT(std::fabs(held.distance), 0.01f);
                }
}

TEST(RestingContacts, ACubeDroppedOntoASlopeBelowItsFrictionAngleStopsWhereItLands)
{
    // It lands at v = sqrt(2 g 0.3) without bouncing. Below the friction angle the friction of the
    // landing's impulse, mu times v cos a, exceeds what stops the sliding, v sin a, so the cube
    // stops in the step it lands, having gone v sin a dt = 1.4 to 2.6 cm at most, and then holds
    // as a cube set down on the slope does: under a centimetre in two seconds. A landing whose
    // load held no friction until the next step slid 2 to 26 cm, and at a friction of 1 the stop
    // then given at its base tumbled it down the slope.
    const KestrionSolver::FrictionModel models[] = {KestrionSolver::FRICTION_FAST, KestrionSolver::FRICTION_TANGENTS};
    for (KestrionSolver::FrictionModel model : models)
        for (float mu : kHoldingFrictions)
            for (float heading : kHeadings) {
                SCOPED_TRACE(testing::Message() << "model " << model << ", mu " << mu << ", heading " << heading);
                const float angle = std::atan(mu) - 5.0f * kDegree;
                const float landingSlide = std::sqrt(2.0f * kGravity * 0.3f) * std::sin(angle) * kStep;
                const Landing landing = dropOntoSlope(model, mu, angle, heading);
                EXPECT_LT(landing.afterTouching, landingSlide);
                EXPECT_LT(landing.later, 0.01f);
            }
}

TEST(RestingContacts, ACubeSpinningOnTheFloorSlowsAsTheFrictionAtItsCornersTurnsIt)
{
    // A unit cube rests on its four corners, each sqrt(2) / 2 from its axis: spinning about the
    // vertical, it loses mu g (sqrt(2) / 2) / (1 / 6) of its spin per second until it stops, and does
    // not turn back.
    constexpr float kMu = 0.5f;
    FrictionWorld world(kMu);
    world.module->setLinearDamping(0.0f);
    world.module->setAngularDamping(0.0f);
    world.floor(Frame(Point(0, -1, 0)), 5.0f);
    const float clearance = 0.5f * world.module->getCollisionEpsilon();
    RigidBody* cube = world.cube(Frame(Point(0.0f, 0.5f + clearance, 0.0f)));
    world.step(kStepsPerSecond / 2);
    cube->setAngularVelocity(Vector(0.0f, 5.0f, 0.0f), true);
    world.step(3);
    const float early = cube->getAngularVelocity().getY();
    world.step(6);
    const float late = cube->getAngularVelocity().getY();
    const float expected = kMu * kGravity * std::sqrt(0.5f) * 6.0f;
    EXPECT_NEAR((early - late) * kStepsPerSecond / 6.0f, expected, 0.05f * expected);
    world.step(kStepsPerSecond / 2);
    EXPECT_LT(std::fabs(cube->getAngularVelocity().getY()), 0.01f);
}

TEST(RestingContacts, ATowerOfTenCubesStandsAnywhereWithinAKilometreOfTheOrigin)
{
    // Standing, its top moves a few centimetres at most; a tower whose friction fails to hold
    // falls within ten seconds, its top metres away.
    const Point bases[] = {Point(), Point(700.0f, 0.0f, -700.0f), Point(-1000.0f, 0.0f, 0.0f)};
    for (const Point& base : bases) {
        SCOPED_TRACE(testing::Message() << "base x " << base.getX() << " z " << base.getZ());
        EXPECT_LT(towerDrift(base), 0.05f);
    }
}

namespace {

/// How far above where it stands `top` rises at most over the world's next second.
float highestRiseInOneSecond(FrictionWorld& world, const RigidBody* top)
{
    const float start = top->getOrigin().getY();
    float highest = start;
    for (int i = 0; i < kStepsPerSecond; ++i) {
        world.step();
        highest = std::max(highest, top->getOrigin().getY());
    }
    return highest - start;
}

} // namespace

TEST(RestingContacts, TheTopOfAPyramidOfFifteenLevelsStaysNearItsPlace)
{
    // A wall of 120 cubes, a gap of 0.05 between neighbours, each resting on two below. Its top
    // wanders under 2 cm in ten seconds, as the cubes rock on their corners; a friction that
    // fails to hold lets it drift half a metre.
    FrictionWorld world(0.5f);
    world.floor(Frame(Point(0, -1, 0)), 20.0f);
    constexpr int kLevels = 15;
    constexpr float kSpacing = 1.05f;
    RigidBody* top = nullptr;
    for (int level = 0; level < kLevels; ++level) {
        const int count = kLevels - level;
        for (int i = 0; i < count; ++i)
            top = world.cube(Frame(Point(kSpacing * (i - 0.5f * (count - 1)), 0.5f + level, 0.0f)));
    }
    // Set down touching, it rises to the gaps at which contacts rest, half an epsilon at each of
    // its fifteen levels, and no higher: pushed out of its overlaps by speeds that it kept, it
    // leapt 38 cm and swayed for seconds after it landed.
    const float restingRise = 15.0f * 0.5f * world.module->getCollisionEpsilon();
    // Its place is where it has settled once the wall has come to rest on its contacts.
    EXPECT_LT(highestRiseInOneSecond(world, top), restingRise + 0.02f);
    const Point place = top->getOrigin();
    world.step(10 * kStepsPerSecond);
    EXPECT_LT(place.getDistanceTo(top->getOrigin()), 0.02f);
}

TEST(RestingContacts, ATowerSetDownTouchingRisesToItsRestingGapsWithoutLeaping)
{
    // Ten cubes, each touching the one below: the top rises by the ten resting gaps, and the
    // cubes part no faster than one contact's push. Kept as speed, the pushes of the ten
    // contacts added up the column and threw the top 2.6 to 3.8 cm above its resting place.
    FrictionWorld world(0.5f);
    world.floor(Frame(Point(0, -1, 0)), 5.0f);
    RigidBody* top = nullptr;
    for (int level = 0; level < 10; ++level)
        top = world.cube(Frame(Point(0.0f, 0.5f + level, 0.0f)));
    const float start = top->getOrigin().getY();
    const float restingRise = 10.0f * 0.5f * world.module->getCollisionEpsilon();
    EXPECT_LT(highestRiseInOneSecond(world, top), restingRise + 0.005f);
    EXPECT_GT(top->getOrigin().getY() - start, restingRise - 0.01f);
}

TEST(RestingContacts, TowersSetDownTouchingInALargeWorldRiseAsALoneOneDoes)
{
    // Two hundred towers of ten make a world of more than eight thousand bodies and rows, whose
    // push-out sweeps tower by tower. In its first step the push-out lifts each top as it lifts
    // a lone tower's in one of its layouts, and in the first second no top rises past its ten
    // resting gaps.
    const auto buildTower = [](FrictionWorld& world, float x, float z, const std::function<void()>& between) {
        RigidBody* top = nullptr;
        for (int level = 0; level < 10; ++level) {
            between();
            top = world.cube(Frame(Point(x, 0.5f + float(level), z)));
        }
        return top;
    };
    // A lone tower's first rise follows the order in which the sweeps meet its rows, which follows
    // where the allocator put its records (14.9 to 16.0 mm): it is taken over several layouts,
    // given by blocks of assorted sizes kept between the cubes' making.
    float loneLowest = FLT_MAX;
    float loneHighest = -FLT_MAX;
    float start = 0.0f;
    Layouts layouts;
    for (unsigned int layout = 0; layout < 8; ++layout) {
        FrictionWorld lone(0.5f);
        lone.floor(Frame(Point(0, -1, 0)), 5.0f);
        const std::function<void()> between = layouts.between(layout);
        RigidBody* loneTop = buildTower(lone, 0.0f, 0.0f, between);
        start = loneTop->getOrigin().getY();
        lone.step();
        loneLowest = std::min(loneLowest, loneTop->getOrigin().getY() - start);
        loneHighest = std::max(loneHighest, loneTop->getOrigin().getY() - start);
    }

    FrictionWorld world(0.5f);
    world.floor(Frame(Point(0, -1, 0)), 40.0f);
    std::vector<RigidBody*> tops;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 10; ++j)
            tops.push_back(buildTower(world, 3.0f * float(i) - 30.0f, 3.0f * float(j) - 15.0f, [] {}));
    world.step();
    std::vector<float> firstRise;
    for (const RigidBody* top : tops)
        firstRise.push_back(top->getOrigin().getY() - start);
    std::vector<float> highest(firstRise);
    for (int step = 1; step < kStepsPerSecond; ++step) {
        world.step();
        for (std::size_t k = 0; k < tops.size(); ++k)
            highest[k] = std::max(highest[k], tops[k]->getOrigin().getY() - start);
    }
    const float restingRise = 10.0f * 0.5f * world.module->getCollisionEpsilon();
    for (std::size_t k = 0; k < tops.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "tower " << k);
        EXPECT_GT(firstRise[k], loneLowest - 0.001f);
        EXPECT_LT(firstRise[k], loneHighest + 0.001f);
        EXPECT_LT(highest[k], restingRise + 0.005f);
    }
}

TEST(RestingContacts, CubesSetDownOverlappingInALargeWorldRiseAsALoneOneDoes)
{
    // A field of more than eight thousand cubes, each alone on the ground, turned about the
    // vertical and sunk into the ground by amounts that differ from cube to cube, and every
    // thirteenth tilted onto an edge, so that its push-out has two pushes where the others have
    // four. The large world sweeps the cubes' pushes many at a time; each cube must come out of
    // its first step as a lone cube set down the same way does.
    struct Placing {
        float yaw;
        float depth;
        bool onEdge;
    };
    const float epsilon = RigidBodyModule::kDefaultCollisionEpsilon;
    const auto placingOf = [epsilon](int k) {
        const float yaws[] = {0.0f, 10.0f, 25.0f, 40.0f, 60.0f};
        const float depths[] = {0.0f, 0.3f * epsilon, 0.6f * epsilon};
        return Placing {yaws[k % 5] * kDegree, depths[(k / 5) % 3], k % 13 == 0};
    };
    const auto frameOf = [](const Placing& placing, float x, float z) {
        constexpr float kTilt = 8.0f * kDegree;
        Frame frame(Matrix::createRotation(Vector(0.0f, placing.yaw, 0.0f)), Point(x, 0.0f, z));
        float lowest = 0.5f;
        if (placing.onEdge) {
            frame.rotate(Vector(kTilt, 0.0f, 0.0f));
            lowest = 0.5f * (std::cos(kTilt) + std::sin(kTilt));
        }
        frame.setOrigin(Point(x, lowest - placing.depth, z));
        return frame;
    };
    // How a cube's frame changed in the first step: its move and the change of its axes.
    const auto change = [](const Frame& before, const Frame& after) {
        std::vector<float> values {after.getOrigin().getX() - before.getOrigin().getX(),
            after.getOrigin().getY() - before.getOrigin().getY(), after.getOrigin().getZ() - before.getOrigin().getZ()};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                values.push_back(after.getBase().get(r, c) - before.getBase().get(r, c));
        return values;
    };

    constexpr int kSide = 95;
    FrictionWorld world(0.5f);
    world.floor(Frame(Point(0, -1, 0)), float(kSide) + 2.0f);
    std::vector<RigidBody*> cubes;
    std::vector<Frame> starts;
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            const int k = i * kSide + j;
            starts.push_back(frameOf(placingOf(k), float(2 * i - kSide), float(2 * j - kSide)));
            cubes.push_back(world.cube(starts.back()));
        }
    }
    world.step();

    int compared = 0;
    for (int k = 0; k < kSide * kSide; k += 7) {
        FrictionWorld lone(0.5f);
        lone.floor(Frame(Point(0, -1, 0)), 5.0f);
        const Frame start = frameOf(placingOf(k), 0.0f, 0.0f);
        RigidBody* cube = lone.cube(start);
        lone.step();
        const std::vector<float> expected = change(start, cube->getFrame());
        const std::vector<float> actual = change(starts[k], cubes[k]->getFrame());
        SCOPED_TRACE(testing::Message() << "cube " << k);
        for (std::size_t v = 0; v < expected.size(); ++v)
            EXPECT_NEAR(actual[v], expected[v], 2e-6f) << "value " << v;
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

TEST(RestingContacts, ACubeAtRestOnAFloorStaysStillOnItsFourCorners)
{
    // Sleep is off, so nothing hides a rock. The cube is held at its four corners, each contact
    // at its own corner with a steady share of the weight: a cube whose corners trade the load
    // between its two diagonals from step to step rocks on them.
    FrictionWorld world(0.5f);
    world.floor(Frame(Point(0, -1, 0)), 5.0f);
    RigidBody* cube = world.cube(Frame(Point(0, 0.5f, 0)));
    world.step(kStepsPerSecond);
    // The share of each corner, by the signs of its x and z.
    float last[2][2] = {};
    bool first = true;
    float fastestTurn = 0.0f;
    float largestChange = 0.0f;
    for (int step = 0; step < 10 * kStepsPerSecond; ++step) {
        world.step();
        fastestTurn = std::max(fastestTurn, cube->getAngularVelocity().getLength());
        const std::vector<RBContactConstraint*> rows = world.rows();
        ASSERT_EQ(rows.size(), 4u);
        for (const RBContactConstraint* row : rows) {
            float& share = last[row->getPoint().getX() > 0.0f][row->getPoint().getZ() > 0.0f];
            if (!first)
                largestChange = std::max(largestChange, std::fabs(row->getMagnitude() - share));
            share = row->getMagnitude();
        }
        first = false;
    }
    const float weightImpulse = kGravity * kStep;
    EXPECT_LT(fastestTurn, 0.01f);
    EXPECT_LT(largestChange, 0.1f * weightImpulse);
}

TEST(RestingContacts, ACubeAtRestStaysWhereItIsNearAndFarFromTheOrigin)
{
    // Sleep is off. A body at rest moves by less than the spacing of floats at its place in a
    // step, and its velocity wavers about zero: rounded toward zero, as the step's arithmetic is,
    // such a move went nowhere or a whole float toward the origin, and the cube crept toward it
    // by half a float a step, 2 cm in ten seconds a kilometre out and 20 cm at ten kilometres.
    // Under two tangent rows, visited each right after its own normal, the other corners'
    // normals left the cube sliding at the end of every step: 1.5 cm in ten seconds anywhere.
    const KestrionSolver::FrictionModel models[] = {KestrionSolver::FRICTION_FAST, KestrionSolver::FRICTION_TANGENTS};
    const Point bases[]
        = {Point(), Point(-1000.0f, 0.0f, 0.0f), Point(700.0f, 0.0f, -700.0f), Point(0.0f, 0.0f, 10000.0f)};
    for (KestrionSolver::FrictionModel model : models)
        for (const Point& base : bases) {
            SCOPED_TRACE(testing::Message() << "model " << model << ", base x " << base.getX() << " z " << base.getZ());
            FrictionWorld world(0.5f, model);
            world.floor(Frame(base + Vector(0, -1, 0)), 5.0f);
            const float clearance = 0.5f * world.module->getCollisionEpsilon();
            RigidBody* cube = world.cube(Frame(base + Vector(0, 0.5f + clearance, 0)));
            const Point place = cube->getOrigin();
            world.step(10 * kStepsPerSecond);
            EXPECT_LT(place.getDistanceTo(cube->getOrigin()), 0.002f);
        }
}

namespace {

/// The worst move of either cube over 10 s of a cube of 100 kg on one of 1 kg on the ground at
/// `base`, with friction 0.5 and sleep off, at the library's twenty sweeps. `between` runs before
/// each body is made.
float worstMoveOfAHeavyCubeOnALightOne(
    const Point& base, const std::function<void()>& between = [] {})
{
    between();
    FrictionWorld world(0.5f);
    world.floor(Frame(base + Vector(0, -1, 0)), 5.0f);
    const float clearance = 0.5f * world.module->getCollisionEpsilon();
    between();
    RigidBody* light = world.cube(Frame(base + Vector(0, 0.5f + clearance, 0)));
    between();
    RigidBody* heavy = world.cube(Frame(base + Vector(0, 1.5f + 2.0f * clearance, 0)), 100.0f);
    const Point lightPlace = light->getOrigin();
    const Point heavyPlace = heavy->getOrigin();
    float worst = 0.0f;
    for (int step = 0; step < 10 * kStepsPerSecond; ++step) {
        world.step();
        worst = std::max(
            {worst, lightPlace.getDistanceTo(light->getOrigin()), heavyPlace.getDistanceTo(heavy->getOrigin())});
    }
    return worst;
}

} // namespace

// Between the floor and a body a hundred times its mass, a plain sweep takes out only 1 / 101 of
// what the heavy cube's support lacks, since the rows above and below the light cube both act
// through it: twenty sweeps catch a fifth of a step's weight, and the light cube was squeezed out
// within two seconds, 1.9 to 3.7 m away. The sweeps now hold the light cube on its contacts with
// the floor while they solve the contact above it.
TEST(RestingContacts, AHeavyCubeStandsOnALightOne)
{
    // At the origin and up to a kilometre from it. It settles by 0.4 to 1 cm as the light cube
    // takes the load; squeezed out, it moves metres. Five centimetres is what the tower of ten is
    // held to.
    const Point bases[]
        = {Point(), Point(-1000.0f, 0.0f, 0.0f), Point(700.0f, 0.0f, -700.0f), Point(-700.0f, 0.0f, 700.0f)};
    for (const Point& base : bases) {
        SCOPED_TRACE(testing::Message() << "base x " << base.getX() << " z " << base.getZ());
        EXPECT_LT(worstMoveOfAHeavyCubeOnALightOne(base), 0.05f);
    }
}

TEST(RestingContacts, AHeavyCubeStandsOnALightOneWhereverItsRecordsLie)
{
    // The engine's sets are ordered by address, so the order in which the sweeps meet the pair's
    // rows follows where the allocator put the bodies and their contacts. Blocks of assorted sizes
    // kept between the bodies' making give them other places; in some of them the ground's rows
    // under the light cube came before the contact over it, and the pair rocked on a diagonal and
    // fell (21 cm).
    Layouts layouts;
    for (unsigned int layout = 0; layout < 8; ++layout) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        const std::function<void()> between = layouts.between(layout);
        EXPECT_LT(worstMoveOfAHeavyCubeOnALightOne(Point(), between), 0.05f);
    }
}

namespace {

/// How a slab of 20 kg on two levels of a 1 kg plank over nine 1 kg cubes, set down touching on
/// the ground, fares over 10 s: its lowest and last heights against where it was set down, and the
/// lowest of the cubes' and planks' centres, which must stay above a bottom cube's centre resting
/// one clearance into the ground. `between` runs before each body is made; with `fromTheTop` each
/// level's cubes are made in the opposite order.
struct SlabRun {
    float sunk;
    float risen;
    float lowestBody;
    float lowestAllowed;
};

SlabRun slabOnTwoLevelsOfCubesAndPlanks(
    const std::function<void()>& between = [] {}, bool fromTheTop = false)
{
    between();
    FrictionWorld world(0.5f);
    world.floor(Frame(Point(0, -1, 0)), 5.0f);
    const float clearance = 0.5f * world.module->getCollisionEpsilon();
    constexpr float kHalf = 0.3f;
    constexpr float kPlankHalfHeight = 0.25f;
    std::vector<RigidBody*> bodies;
    float y = 0.0f;
    for (int level = 0; level < 2; ++level) {
        for (int n = 0; n < 9; ++n) {
            const int index = fromTheTop ? 8 - n : n;
            between();
            bodies.push_back(
                world.box(Frame(Point(1.1f * float(index / 3 - 1), y + kHalf + clearance, 1.1f * float(index % 3 - 1))),
                    Vector(kHalf, kHalf, kHalf), true, &world.material, 1.0f));
        }
        y += 2.0f * kHalf + clearance;
        between();
        bodies.push_back(world.box(Frame(Point(0, y + kPlankHalfHeight + clearance, 0)),
            Vector(1.7f, kPlankHalfHeight, 1.7f), true, &world.material, 1.0f));
        y += 2.0f * kPlankHalfHeight + clearance;
    }
    between();
    RigidBody* slab
        = world.box(Frame(Point(0, y + 0.5f + clearance, 0)), Vector(1.6f, 0.5f, 1.6f), true, &world.material, 20.0f);
    const float height = slab->getOrigin().getY();
    float lowest = height;
    float lowestBody = y;
    for (int step = 0; step < 10 * kStepsPerSecond; ++step) {
        world.step();
        lowest = std::min(lowest, slab->getOrigin().getY());
        for (RigidBody* body : bodies)
            lowestBody = std::min(lowestBody, body->getOrigin().getY());
    }
    return {height - lowest, slab->getOrigin().getY() - height, lowestBody, kHalf - clearance};
}

} // namespace

// A slab of 20 kg on two levels of a 1 kg plank over nine 1 kg cubes. The contact under the slab
// holds the plank on the cubes, the cubes on the plank below, and that on the cubes under it:
// more bodies than one held contact moves, so it is solved as a plain contact, and the slab must
// still stand at its height, nothing sinking or coming apart. It may settle by what a stack at
// rest settles, 2 cm.
TEST(RestingContacts, ASlabOnTwoLevelsOfCubesAndPlanksStands)
{
    const SlabRun run = slabOnTwoLevelsOfCubesAndPlanks();
    EXPECT_LT(run.sunk, 0.02f);
    EXPECT_LT(run.risen, 0.02f);
    EXPECT_GT(run.lowestBody, run.lowestAllowed);
}

TEST(RestingContacts, ASlabOnTwoLevelsOfCubesAndPlanksStandsWhereverItsRecordsLie)
{
    // As with the heavy cube on a light one, blocks of assorted sizes kept between the bodies'
    // making, and the cubes made in either order, give the rows other orders in the sweeps. The
    // contact under the slab was held on the plank's first eight loaded contacts in the records'
    // order, on a few of its nine cubes, whichever the allocator had put first: in about one
    // layout in six the plank rocked on them, and the slab sank up to 9 cm or was thrown up 20 cm.
    Layouts layouts;
    for (unsigned int layout = 0; layout < 24; ++layout) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        const std::function<void()> between = layouts.between(layout);
        const SlabRun run = slabOnTwoLevelsOfCubesAndPlanks(between, layout % 2 == 1);
        EXPECT_LT(run.sunk, 0.02f);
        EXPECT_LT(run.risen, 0.02f);
        EXPECT_GT(run.lowestBody, run.lowestAllowed);
    }
}

TEST(RestingContacts, CubesUnderAStackOnTheirCornersDoNotTurnAboutTheVertical)
{
    // Three levels of cubes 1.25 apart, 3 x 3, 2 x 2 and one, each cube above the bottom resting on
    // the corners of four below. The friction at those corners twists each cube below about the
    // vertical by a steady load, well within what its own face below can hold, so statics says
    // none turns. A patch that holds still creeps no faster than the speed below which the fast
    // friction leaves it alone, 0.1 mm/s, 1 mm in ten seconds: at the corners' 0.71 m from the
    // axis, a turn of 1.4 mrad. A twist that is only stopped, never held, lets the bottom cubes
    // walk round by tenths of a radian.
    FrictionWorld world(0.5f);
    world.floor(Frame(Point(0, -1, 0)), 5.0f);
    constexpr int kLevels = 3;
    constexpr float kPitch = 1.25f;
    std::vector<RigidBody*> lower;
    for (int level = 0; level < kLevels; ++level) {
        const int side = kLevels - level;
        const float middle = 0.5f * static_cast<float>(side - 1);
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                RigidBody* cube = world.cube(Frame(Point(kPitch * (static_cast<float>(i) - middle),
                    0.5f + static_cast<float>(level), kPitch * (static_cast<float>(j) - middle))));
                if (level + 1 < kLevels)
                    lower.push_back(cube);
            }
    }
    float turn = 0.0f;
    float spin = 0.0f;
    for (int second = 0; second < 10; ++second) {
        world.step(kStepsPerSecond);
        for (const RigidBody* cube : lower) {
            const Vector across = cube->getFrame().transformToParent(Vector(1.0f, 0.0f, 0.0f));
            turn = std::max(turn, std::fabs(std::atan2(across.getZ(), across.getX())));
            spin = std::max(spin, std::fabs(cube->getAngularVelocity().getY()));
        }
    }
    EXPECT_LT(turn, 0.005f);
    EXPECT_LT(spin, 0.01f);
}

TEST(RestingContacts, ADynamicCubeWithoutAMassAboveZeroIsReportedAndLandsAsOneOfTheStandInMass)
{
    // Built with mass 0, given mass 0, or a static body of mass 0 made dynamic: each divided by
    // its mass in the solve and ended "not a number" on touching the floor. It is moved as one
    // of the stand-in mass instead, lands a cube of that mass on it, and comes to rest.
    const struct {
        const char* way;
        bool reported;
        std::function<RigidBody*(FrictionWorld&)> make;
    } ways[] = {
        {"built with 0", true, [](FrictionWorld& world) { return world.cube(Frame(Point(0, 2, 0)), 0.0f); }},
        {"given 0", true,
            [](FrictionWorld& world) {
                RigidBody* cube = world.cube(Frame(Point(0, 2, 0)));
                cube->setMass(0.0f);
                return cube;
            }},
        {"made dynamic", false,
            [](FrictionWorld& world) {
                RigidBody* cube = world.box(Frame(Point(0, 2, 0)), Vector(0.5f, 0.5f, 0.5f), false, &world.material);
                cube->setDynamic(true);
                cube->setInertiaTensor(InertiaTensor(1.0f / 6.0f));
                cube->requestActivation();
                return cube;
            }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        FrictionWorld world(0.5f);
        world.floor(Frame(Point(0, -1, 0)), 5.0f);
        RigidBody* cube = nullptr;
        {
            test::ExpectedErrors expected(way.reported ? std::vector<std::string> {"Setting empty mass on RigidBody"}
                                                       : std::vector<std::string> {});
            cube = way.make(world);
        }
        RigidBody* above = world.cube(Frame(Point(0, 3.2f, 0)), RigidBody::kStandInMass);
        world.step(3 * kStepsPerSecond);
        const float clearance = 0.5f * world.module->getCollisionEpsilon();
        EXPECT_NEAR(cube->getOrigin().getY(), 0.5f + clearance, 0.01f);
        EXPECT_NEAR(above->getOrigin().getY(), 1.5f + 2.0f * clearance, 0.02f);
        EXPECT_LT(cube->getVelocity().getLength(), 0.01f);
        // An impulse of 2 N s gives it the speed it gives a cube of the stand-in mass.
        cube->applyImpulse(cube->getOrigin(), Vector(2.0f, 0, 0), true);
        EXPECT_NEAR(cube->getVelocity().getX(), 2.0f / RigidBody::kStandInMass, 0.01f);
    }
}

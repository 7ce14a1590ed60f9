/*
 * Checks the contacts made between spheres and capsules: how many rows a pair gets, which way the
 * axis points, where the contact lies, and the error, which is the surface gap less half the
 * collision epsilon. Most tests run a world without a solver, so the bodies stay where they are
 * placed and the expected figures follow from geometry alone. The last two hand the world a
 * KestrionSolver and judge the contacts by where the bodies end up. Two tests also compare the
 * allocator's live blocks, to show that rows go back to the module's pool instead of being lost.
 */
#include "detector_fixtures.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_kestrionsolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kvr;
using test::DetectorWorld;

namespace {

enum class Shape { Sphere, Capsule };

constexpr float kSphereRadius = 0.5f;
constexpr float kCapsuleRadius = 0.3f;
// Runs from the capsule's centre to one end of its axis, so the axis is 0.8 long. It lies along x,
// which leaves the capsule's reach along y equal to its radius; the tests that stack shapes along
// y depend on that.
const Vector kCapsuleExtent(0.4f, 0.0f, 0.0f);

float radiusOf(Shape shape) { return shape == Shape::Sphere ? kSphereRadius : kCapsuleRadius; }

RigidBody* make(DetectorWorld& world, Shape shape, const Point& at, bool dynamic = true)
{
    return shape == Shape::Sphere ? world.sphere(at, kSphereRadius, dynamic)
                                  : world.capsule(at, kCapsuleExtent, kCapsuleRadius, dynamic);
}

const char* nameOf(Shape shape) { return shape == Shape::Sphere ? "sphere" : "capsule"; }

// Parallel capsules give two rows, so the gap of a pair is judged by its closest row. With no rows
// the result stays kFloatMax, which is why the caller first asserts that the list is not empty.
float leastError(const std::vector<RBContactConstraint*>& rows)
{
    float least = kFloatMax;
    for (const RBContactConstraint* row : rows)
        least = std::min(least, row->getConstraintError());
    return least;
}

} // namespace

// Half the epsilon is the resting gap: a gap of 0.015 is 0.005 more than that. Each pair is
// built lower shape first and upper shape first, so that the engine meets it in both orders.
TEST(RoundDetectors, EveryPairInEitherOrderReportsItsGapAlongTheNormal)
{
    const Shape pairs[][2] = {{Shape::Sphere, Shape::Sphere}, {Shape::Sphere, Shape::Capsule},
        {Shape::Capsule, Shape::Sphere}, {Shape::Capsule, Shape::Capsule}};
    for (const auto& pair : pairs) {
        // The order in which the two bodies are made is the only thing that changes here; the
        // places and sizes are the same, so both runs must report the same gap.
        for (const bool upperFirst : {false, true}) {
            for (const float gap : {0.015f, 0.03f, 0.05f}) {
                SCOPED_TRACE(std::string(nameOf(pair[0])) + " below " + nameOf(pair[1])
                    + (upperFirst ? ", upper first" : "") + ", gap " + std::to_string(gap));
                DetectorWorld world;
                // For a sphere below a capsule at a gap of 0.015 the upper centre is at 0.5 + 0.3
                // + 0.015 = 0.815.
                const Point above(0, radiusOf(pair[0]) + radiusOf(pair[1]) + gap, 0);
                RigidBody* upper = upperFirst ? make(world, pair[1], above) : nullptr;
                RigidBody* lower = make(world, pair[0], Point(0, 0, 0));
                if (!upperFirst)
                    upper = make(world, pair[1], above);
                world.step();
                const std::vector<RBContactConstraint*> rows = world.rows();
                // The epsilon is 0.02, so the gaps 0.03 and 0.05 must give no row at all. Only
                // 0.015 goes on to the checks below, which is why the error expected there is a
                // constant.
                if (gap > RigidBodyModule::kDefaultCollisionEpsilon) {
                    EXPECT_TRUE(rows.empty());
                    continue;
                }
                ASSERT_FALSE(rows.empty());
                for (const RBContactConstraint* row : rows) {
                    EXPECT_NEAR(row->getAxis().getLength(), 1.0f, 1e-5f);
                    // From element 1's shape towards element 2's, whichever order the pair took.
                    const Vector up = row->getBody1() == lower ? Vector(0, 1, 0) : Vector(0, -1, 0);
                    EXPECT_EQ(row->getBody2(), row->getBody1() == lower ? upper : lower);
                    EXPECT_NEAR(row->getAxis().dot(up), 1.0f, 1e-5f);
                }
                // 0.015 less the resting gap of 0.01.
                EXPECT_NEAR(leastError(rows), 0.005f, 0.001f);
            }
        }
    }
}

TEST(RoundDetectors, OverlappingSpheresMeetMidwayOnTheLineOfCentres)
{
    DetectorWorld world;
    RigidBody* first = world.sphere(Point(0, 0, 0), 1.0f);
    RigidBody* second = world.sphere(Point(1.9f, 0, 0), 1.0f);
    world.step();
    const auto rows = world.rows();
    ASSERT_EQ(rows.size(), 1u);
    // The centres are 1.9 apart and the radii add up to 2, a gap of -0.1; taking off the resting
    // gap of 0.01 gives -0.11.
    EXPECT_NEAR(rows[0]->getConstraintError(), -0.11f, 1e-5f);
    const Point& c1 = rows[0]->getBody1()->getOrigin();
    EXPECT_NEAR(c1.getDistanceTo(rows[0]->getPoint()), 0.95f, 1e-5f);
    // The centres are 1.9 apart, so a unit axis reaches this product only if it runs exactly along
    // the line from body 1 to body 2. Written this way, the check holds whichever sphere became
    // body 1.
    EXPECT_NEAR(rows[0]->getAxis().dot(c1.getVectorTo(rows[0]->getBody2()->getOrigin())), 1.9f, 1e-5f);
    EXPECT_TRUE(rows[0]->getBody1() == first || rows[0]->getBody1() == second);
}

TEST(RoundDetectors, SpheresApproachingWithinTheStepTouchEarly)
{
    // 0.03 apart: beyond the epsilon, but closing at 2 m/s covers 0.033 in the step.
    for (const float speed : {0.0f, 2.0f}) {
        DetectorWorld world;
        RigidBody* left = world.sphere(Point(0, 0, 0), 1.0f);
        world.sphere(Point(2.03f, 0, 0), 1.0f);
        left->setVelocity(Vector(speed, 0, 0), true);
        world.step();
        // The run at speed 0 is the control: the same gap without any approach must stay without a
        // row, so the row at 2 m/s can only come from the motion.
        EXPECT_EQ(world.rows().size(), speed > 0.0f ? 1u : 0u) << "speed " << speed;
    }
}

// In all three worlds the closest points of the two centres or axes coincide. Their difference has
// no length, so it gives no direction for a normal, and the pair must be left without a row rather
// than get an axis that is not a number.
TEST(RoundDetectors, ShapesWithoutALineBetweenThemMakeNoContact)
{
    DetectorWorld concentric;
    concentric.sphere(Point(1, 2, 3), 1.0f);
    concentric.sphere(Point(1, 2, 3), 0.5f);
    concentric.step();
    EXPECT_TRUE(concentric.rows().empty());

    DetectorWorld crossingAxes;
    crossingAxes.capsule(Point(0, 0, 0), Vector(1, 0, 0), 0.5f);
    crossingAxes.capsule(Point(0, 0, 0), Vector(0, 0, 1), 0.5f);
    crossingAxes.step();
    EXPECT_TRUE(crossingAxes.rows().empty());

    DetectorWorld centreOnAxis;
    centreOnAxis.capsule(Point(0, 0, 0), Vector(1, 0, 0), 0.5f);
    // The capsule's axis runs from x = -1 to x = 1, so a centre at x = 0.5 lies on it.
    centreOnAxis.sphere(Point(0.5f, 0, 0), 0.2f);
    centreOnAxis.step();
    EXPECT_TRUE(centreOnAxis.rows().empty());
}

// The sphere sits at x = 0.3, between the ends of the capsule's axis, so the nearest axis point is
// straight below it and the normal is vertical. The depth must keep growing as the centre sinks
// past the surface, without the normal turning over.
TEST(RoundDetectors, ASphereWhoseCentreIsInsideACapsuleIsPushedOutThroughTheNearerSide)
{
    struct Case {
        const char* what;
        float height; // of the sphere's centre above the capsule's axis
    };
    const Case cases[] = {{"deep inside", 0.1f}, {"on the surface", 0.5f}, {"just outside", 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetectorWorld world;
        // The capsule is made first, yet the sphere is expected as body 1 below: for this mixed
        // pair the order does not follow the order of making.
        RigidBody* capsule = world.capsule(Point(0, 0, 0), Vector(1, 0, 0), 0.5f);
        RigidBody* sphere = world.sphere(Point(0.3f, c.height, 0), 0.2f);
        world.step();
        const auto rows = world.rows();
        ASSERT_EQ(rows.size(), 1u);
        // The sphere is element 1; the normal points from it towards the capsule, so the solver
        // moves the sphere up, away from the axis.
        EXPECT_EQ(rows[0]->getBody1(), sphere);
        EXPECT_EQ(rows[0]->getBody2(), capsule);
        EXPECT_NEAR(rows[0]->getAxis().getY(), -1.0f, 1e-5f);
        // At height 0.1 the centre is 0.4 below the surface, so the error is -0.4 - 0.2 - 0.01 =
        // -0.61; at height 0.6 it is 0.1 - 0.2 - 0.01 = -0.11.
        EXPECT_NEAR(rows[0]->getConstraintError(), (c.height - 0.5f) - 0.2f - 0.01f, 1e-5f);
        // Midway between the sphere's lowest point and the capsule's top.
        EXPECT_NEAR(rows[0]->getPoint().getY(), (c.height - 0.2f + 0.5f) / 2.0f, 1e-5f);
    }
}

TEST(RoundDetectors, CrossingCapsulesTouchOnceAndParallelOnesAtBothEnds)
{
    DetectorWorld crossing;
    RigidBody* lower = crossing.capsule(Point(0, 0, 0), Vector(1, 0, 0), 0.5f);
    crossing.capsule(Point(0, 0.9f, 0), Vector(0, 0, 1), 0.5f);
    crossing.step();
    auto rows = crossing.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0]->getConstraintError(), -0.11f, 1e-5f);
    // The lower capsule's top is at 0.5 and the upper one's bottom at 0.9 - 0.5 = 0.4; the contact
    // lies midway.
    EXPECT_NEAR(rows[0]->getPoint().getY(), 0.45f, 1e-5f);
    EXPECT_NEAR(rows[0]->getAxis().getY(), rows[0]->getBody1() == lower ? 1.0f : -1.0f, 1e-5f);
    // A second step refreshes the same row.
    RBContactConstraint* first = rows[0];
    crossing.step();
    ASSERT_EQ(crossing.rows().size(), 1u);
    // The pointer itself must be the same: a row released and made anew would also leave one row,
    // but not the one the pair has kept.
    EXPECT_EQ(crossing.rows()[0], first);

    DetectorWorld parallel;
    parallel.capsule(Point(0, 0, 0), Vector(1, 0, 0), 0.5f);
    parallel.capsule(Point(0, 0.99f, 0), Vector(1, 0, 0), 0.5f);
    parallel.step();
    rows = parallel.rows();
    ASSERT_EQ(rows.size(), 2u);
    // One contact at each end of the shared axis, x = -1 and x = 1. Only the distance is compared,
    // so the rows may come in either order.
    EXPECT_NEAR(std::fabs(rows[0]->getPoint().getX() - rows[1]->getPoint().getX()), 2.0f, 1e-5f);
    for (const RBContactConstraint* row : rows)
        EXPECT_NEAR(row->getConstraintError(), -0.02f, 1e-5f);
}

TEST(RoundDetectors, CapsuleRowsGoBackOnceNeitherBodyMoves)
{
    DetectorWorld world;
    RigidBody* lower = world.capsule(Point(0, 0, 0), Vector(1, 0, 0), 0.5f);
    RigidBody* upper = world.capsule(Point(0, 0.99f, 0), Vector(1, 0, 0), 0.5f);
    world.step();
    ASSERT_EQ(world.rows().size(), 2u);
    lower->setDynamic(false);
    upper->setDynamic(false);
    // Counted while the pair still holds its two rows, so the same count at the end shows that the
    // second contact was served from existing blocks.
    const std::size_t blocksWithRows = test::allocator().liveBlocks();
    world.step(2);
    EXPECT_TRUE(world.rows().empty());
    // The rows are back in the pool, not lost: another pair takes them without new blocks.
    upper->setDynamic(true);
    world.step();
    EXPECT_EQ(world.rows().size(), 2u);
    EXPECT_EQ(test::allocator().liveBlocks(), blocksWithRows);
}

TEST(RoundDetectors, PairsThatMeetSleepAndPartAThousandTimesGiveBackEveryRow)
{
    // Placed by hand, since nothing moves without a solver: each cycle the pairs meet, lie
    // still until they sleep, and are pulled apart.
    for (const bool flushing : {true, false}) {
        SCOPED_TRACE(flushing ? "flushing" : "keeping rows while asleep");
        DetectorWorld world;
        world.module->setDeactivationFlushing(flushing);
        // The columns stand 5 apart and a capsule reaches 1.5 along x, so bodies of different
        // columns never meet and the row count is the sum over three pairs.
        std::vector<RigidBody*> lower
            = {world.sphere(Point(0, 0, 0), 0.5f), world.capsule(Point(5, 0, 0), Vector(1, 0, 0), 0.5f),
                world.capsule(Point(10, 0, 0), Vector(1, 0, 0), 0.5f)};
        std::vector<RigidBody*> upper = {world.sphere(Point(0, 50, 0), 0.5f),
            world.capsule(Point(5, 50, 0), Vector(1, 0, 0), 0.5f), world.sphere(Point(10, 50, 0), 0.5f)};
        std::size_t blocksApart = 0;
        for (int cycle = 0; cycle < 1000; ++cycle) {
            for (std::size_t i = 0; i < upper.size(); ++i) {
                // The radii of each pair add up to 1, so 0.995 leaves an overlap of 0.005, enough
                // for a contact in the next step.
                upper[i]->setFrame(Frame(lower[i]->getOrigin() + Vector(0, 0.995f, 0)));
                upper[i]->setActive(true);
            }
            world.step();
            // Sphere-sphere, two ends of the parallel capsules, sphere on capsule.
            ASSERT_EQ(world.rows().size(), 4u) << "cycle " << cycle;
            int steps = 0;
            while (lower[0]->isActive() || upper[0]->isActive() || upper[2]->isActive()) {
                world.step();
                // Bounds the wait: if a pair stayed awake, the loop would otherwise never end.
                ASSERT_LT(++steps, 120) << "cycle " << cycle << ": the pairs never fell asleep";
            }
            for (RigidBody* body : upper) {
                body->setFrame(Frame(body->getOrigin() + Vector(0, 50, 0)));
                body->setActive(true);
            }
            world.step();
            ASSERT_TRUE(world.rows().empty());
            // The first cycle may still enlarge the pool, so the reference is taken once its pairs
            // have parted. From then on a single lost row would show up as a new block sooner or
            // later within the thousand cycles.
            if (cycle == 0)
                blocksApart = test::allocator().liveBlocks();
            ASSERT_EQ(test::allocator().liveBlocks(), blocksApart) << "cycle " << cycle;
            // The capsules' two rows are back in the pool: taking two makes nothing new.
            RBContactConstraint* taken[]
                = {world.module->createContactConstraint(), world.module->createContactConstraint()};
            ASSERT_EQ(test::allocator().liveBlocks(), blocksApart) << "cycle " << cycle;
            for (RBContactConstraint* row : taken)
                world.module->destroyContactConstraint(row);
        }
    }
}

namespace {

/// The gap between a dynamic shape and the shape below it, along y, both centred on one vertical.
float verticalGap(const RigidBody* upper, float upperReach, const RigidBody* lower, float lowerReach)
{
    // Negative when the shapes overlap: with both reaches 0.5 and the centres 0.8 apart it is 0.3
    // - 0.5 = -0.2.
    return (upper->getOrigin().getY() - upperReach) - (lower->getOrigin().getY() + lowerReach);
}

} // namespace

TEST(RoundDetectors, DroppedShapesComeToRestHalfAnEpsilonApartAndSleep)
{
    struct Case {
        const char* what;
        Shape lower, upper;
        bool upperAcross; // a capsule turned about y by a right angle
    };
    const Case cases[] = {
        {"sphere on sphere", Shape::Sphere, Shape::Sphere, false},
        {"sphere on capsule", Shape::Capsule, Shape::Sphere, false},
        {"capsule on sphere", Shape::Sphere, Shape::Capsule, false},
        {"capsule along capsule", Shape::Capsule, Shape::Capsule, false},
        {"capsule across capsule", Shape::Capsule, Shape::Capsule, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetectorWorld world(new KestrionSolver);
        world.engine.setGravity(10.0f);
        RigidBody* lower = make(world, c.lower, Point(0, 0, 0), false);
        const float drop = 0.5f;
        // Not built through make(), because a capsule may have to lie along z here. Turned or not
        // it stays horizontal, so its reach along y is still its radius.
        RigidBody* upper = c.upper == Shape::Sphere
            ? world.sphere(Point(0, radiusOf(c.lower) + kSphereRadius + drop, 0), kSphereRadius)
            : world.capsule(Point(0, radiusOf(c.lower) + kCapsuleRadius + drop, 0),
                c.upperAcross ? Vector(0, 0, kCapsuleExtent.getX()) : kCapsuleExtent, kCapsuleRadius);
        int steps = 0;
        // Ends when the body falls asleep or after 600 steps; the check that follows tells the two
        // apart.
        while (upper->isActive() && steps < 600) {
            world.step();
            ++steps;
        }
        EXPECT_FALSE(upper->isActive()) << "still awake after 10 s";
        EXPECT_NEAR(verticalGap(upper, radiusOf(c.upper), lower, radiusOf(c.lower)),
            0.5f * RigidBodyModule::kDefaultCollisionEpsilon, 0.005f);
        EXPECT_NEAR(upper->getOrigin().getX(), 0.0f, 0.01f);
        EXPECT_NEAR(upper->getOrigin().getZ(), 0.0f, 0.01f);
    }
}

TEST(RoundDetectors, OverlappingShapesArePushedApart)
{
    // Weightless and 0.2 into each other: within a second they stand apart.
    const Shape pairs[][2] = {{Shape::Sphere, Shape::Sphere}, {Shape::Capsule, Shape::Sphere},
        {Shape::Sphere, Shape::Capsule}, {Shape::Capsule, Shape::Capsule}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(nameOf(pair[0])) + " into " + nameOf(pair[1]));
        DetectorWorld world(new KestrionSolver);
        RigidBody* lower = make(world, pair[0], Point(0, 0, 0));
        // Two spheres start with their centres 0.5 + 0.5 - 0.2 = 0.8 apart, two capsules 0.4.
        RigidBody* upper = make(world, pair[1], Point(0, radiusOf(pair[0]) + radiusOf(pair[1]) - 0.2f, 0));
        world.step(60);
        EXPECT_GT(verticalGap(upper, radiusOf(pair[1]), lower, radiusOf(pair[0])), 0.0f);
        // Pushed straight out along the line between them.
        EXPECT_NEAR(upper->getOrigin().getX(), 0.0f, 1e-4f);
        // Both bodies are dynamic and pushed in opposite directions, so it is their relative speed
        // that shows them still parting.
        EXPECT_GT(upper->getVelocity().getY() - lower->getVelocity().getY(), 0.0f);
    }
}

#include "detector_fixtures.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbcontactmanager.h"
#include "rigidbody/kvr_rbmaterial.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvr;
using test::DetectorWorld;

namespace {

const Direction kUp(0, 1, 0, true);

/// Two bodies far apart, so that no detector interferes, and a manager for them.
struct ManagerWorld : DetectorWorld {
    ManagerWorld() { manager.begin(test::kStep); }

    /// A closest-point pair at (x, 0, z) on body 1 and `separation` above it on body 2.
    void insert(float x, float z, float separation, const Direction& normal = kUp, RBMaterial* m1 = nullptr,
        RBMaterial* m2 = nullptr)
    {
        const Point onFirst(x, 0, z);
        manager.insertContact(onFirst, onFirst + normal * separation, normal, 0, 0, first, second, m1, m2, 0, 0);
    }

    RigidBody* first = sphere(Point(0, -10, 0), 0.1f);
    RigidBody* second = sphere(Point(0, 10, 0), 0.1f);
    RBContactManager manager;
};

} // namespace

TEST(ContactManager, APairWithinTheEpsilonMakesARowWithThePairsMaterialValues)
{
    ManagerWorld world;
    world.module->setCollisionEpsilon(0.03f);
    RBMaterial rubber;
    rubber.setNominalDynamicFriction(0.8f);
    rubber.setNominalStaticFriction(0.9f);
    rubber.setNominalRestitution(0.25f);
    RBMaterial steel;
    steel.setNominalDynamicFriction(0.5f);
    steel.setNominalStaticFriction(0.5f);
    steel.setNominalRestitution(0.25f);
    world.insert(1, 2, 0.01f, kUp, &rubber, &steel);
    ASSERT_EQ(world.manager.getContactCount(), 1u);
    const RBContactConstraint* row = world.manager.getContact(0);
    // The module's defaults: frictions multiply, restitutions add.
    EXPECT_FLOAT_EQ(row->getDynamicFriction(), 0.4f);
    EXPECT_FLOAT_EQ(row->getStaticFriction(), 0.45f);
    EXPECT_FLOAT_EQ(row->getRestitution(), 0.5f);
    EXPECT_EQ(row->getBody1(), world.first);
    EXPECT_EQ(row->getElement1(), nullptr);
    EXPECT_FLOAT_EQ(row->getConstraintError(), 0.01f);
    EXPECT_FLOAT_EQ(row->getPoint().getY(), 0.005f);
    EXPECT_FLOAT_EQ(world.manager.getEpsilon(), 0.03f);
}

TEST(ContactManager, APairBeyondTheEpsilonCountsOnlyWhenTheBodiesCloseTheGapInTheStep)
{
    struct Case {
        const char* what;
        float closingSpeed;
        float velocityScaling;
        float separation;
        bool kept;
    };
    // Epsilon 0.02 and a step of 0.01 s: closing at 10 m/s covers 0.1.
    const Case cases[] = {
        {"at rest", 0.0f, 1.0f, 0.05f, false},
        {"closing", 10.0f, 1.0f, 0.05f, true},
        {"closing, speed not counted", 10.0f, 0.0f, 0.05f, false},
        {"speed not counted, within the epsilon", 10.0f, 0.0f, 0.015f, true},
        {"parting", -10.0f, 1.0f, 0.05f, false},
        {"exactly the epsilon", 0.0f, 1.0f, 0.02f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagerWorld world;
        world.manager.setVelocityScaling(c.velocityScaling);
        world.manager.begin(0.01f);
        world.first->setVelocity(Vector(0, c.closingSpeed, 0), false);
        world.insert(0, 0, c.separation);
        EXPECT_EQ(world.manager.getContactCount(), c.kept ? 1u : 0u);
    }
}

TEST(ContactManager, NearbyPointsMergeAndAFullDirectionReusesItsNearestRow)
{
    ManagerWorld world;
    world.insert(0, 0, 0.01f);
    RBContactConstraint* row = world.manager.getContact(0);
    row->setMagnitude(3.0f);
    world.insert(0.01f, 0, 0.005f);
    ASSERT_EQ(world.manager.getContactCount(), 1u);
    EXPECT_FLOAT_EQ(row->getConstraintError(), 0.005f);
    EXPECT_FLOAT_EQ(row->getPoint().getX(), 0.01f);
    EXPECT_FLOAT_EQ(row->getMagnitude(), 3.0f) << "a merged row keeps its warm start";

    world.insert(1, 0, 0.01f);
    world.insert(0, 1, 0.01f);
    ASSERT_EQ(world.manager.getContactCount(), 3u);
    // A fourth point of the same direction replaces the nearest (the first), afresh.
    world.insert(0.2f, -0.2f, 0.01f);
    ASSERT_EQ(world.manager.getContactCount(), 3u);
    EXPECT_FLOAT_EQ(row->getPoint().getX(), 0.2f);
    EXPECT_FLOAT_EQ(row->getMagnitude(), 0.0f);
    // One whose normal is 0.99 or less off that direction is a direction of its own.
    const Direction tilted(0.0f, 0.99f, std::sqrt(1.0f - 0.99f * 0.99f), true);
    world.insert(5, 5, 0.01f, tilted);
    EXPECT_EQ(world.manager.getContactCount(), 4u);
}

TEST(ContactManager, AKeptRowTakesTheValuesOfTheSurfaceItNowStandsFor)
{
    ManagerWorld world;
    RBMaterial ice;
    RBMaterial rubber;
    rubber.setNominalDynamicFriction(1.0f);
    rubber.setNominalStaticFriction(1.0f);
    world.module->setFrictionOperation(RigidBodyModule::SUM);
    world.insert(0, 0, 0.01f, kUp, &ice, nullptr);
    const RBContactConstraint* row = world.manager.getContact(0);
    EXPECT_FLOAT_EQ(row->getDynamicFriction(), 0.0f);
    // The next triangle of a mesh, with another material, meets the same point.
    world.insert(0.005f, 0, 0.01f, kUp, &rubber, nullptr);
    ASSERT_EQ(world.manager.getContactCount(), 1u);
    EXPECT_FLOAT_EQ(row->getDynamicFriction(), 1.0f);
    EXPECT_FLOAT_EQ(row->getStaticFriction(), 1.0f);
}

TEST(ContactManager, RowsFollowTheirBodiesUntilTheySlideOrSeparate)
{
    ManagerWorld world;
    world.insert(0, 0, 0.01f);
    world.insert(1, 0, 0.01f);
    const std::size_t withRows = test::allocator().liveBlocks();

    // Both bodies move together: the rows follow, unchanged relative to them.
    for (RigidBody* body : {world.first, world.second})
        body->setFrame(Frame(body->getOrigin() + Vector(3, 0, 0)));
    world.manager.begin(test::kStep);
    ASSERT_EQ(world.manager.getContactCount(), 2u);
    EXPECT_NEAR(world.manager.getContact(0)->getPoint().getX(), 3.0f, 1e-5f);
    EXPECT_NEAR(world.manager.getContact(0)->getConstraintError(), 0.01f, 1e-5f);

    // Body 2 slides 0.03 sideways, more than the epsilon: both points are dropped.
    world.second->setFrame(Frame(world.second->getOrigin() + Vector(0, 0, 0.03f)));
    world.manager.begin(test::kStep);
    EXPECT_EQ(world.manager.getContactCount(), 0u);
    // Back in the pool: the next rows need no new block.
    world.insert(0, 0, 0.01f);
    world.insert(1, 0, 0.01f);
    EXPECT_EQ(test::allocator().liveBlocks(), withRows);

    // Body 2 lifts 0.02: the gap of 0.03 fails the keep test.
    world.second->setFrame(Frame(world.second->getOrigin() + Vector(0, 0.02f, 0)));
    world.manager.begin(test::kStep);
    EXPECT_EQ(world.manager.getContactCount(), 0u);
}

TEST(ContactManager, AMaximumOfNoPointsIsReportedAndKeepsNothing)
{
    ManagerWorld world;
    world.manager.setMaximumContactCount(0);
    test::ExpectedErrors expected("logical error");
    world.insert(0, 0, 0.01f);
    EXPECT_EQ(world.manager.getContactCount(), 0u);
}

TEST(ContactManager, ACopyTakesTheSettingsButNoRows)
{
    ManagerWorld world;
    world.manager.setMaximumContactCount(5);
    world.manager.setVelocityScaling(0.0f);
    world.insert(0, 0, 0.01f);
    RBContactManager copy(world.manager);
    EXPECT_EQ(copy.getContactCount(), 0u);
    EXPECT_EQ(copy.getMaximumContactCount(), 5u);
    EXPECT_EQ(copy.getVelocityScaling(), 0.0f);
    copy = world.manager;
    EXPECT_EQ(copy.getContactCount(), 0u);
    // Each row has one holder; the sanitizers see a row given back twice.
}

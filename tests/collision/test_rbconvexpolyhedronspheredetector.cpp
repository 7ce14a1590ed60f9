#include "kvr_testsupport.h"
#include "rbconvexpolyhedrondetector_world.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvr;
using test::PolyhedronWorld;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;
constexpr float kRadius = 0.3f;

} // namespace

// Over a face the contact lies on the centre's projection with the face's normal; beside an
// edge the normal runs from the edge towards the centre. The hexagonal prism has a corner on
// +x, so its side face between the corners at 0 and 60 degrees faces 30 degrees.
TEST(ConvexPolyhedronSphereDetector, TheContactFacesTheCentreFromTheNearestFeature)
{
    const float apothem = PolyhedronWorld::kHullRadius * std::cos(kPi / 6.0f);
    const Vector sideNormal(std::cos(kPi / 6.0f), 0, std::sin(kPi / 6.0f));
    const float gap = 0.005f;
    struct Case {
        const char* what;
        Point centre;
        Vector normal;
        Point point;
    };
    const float top = PolyhedronWorld::kHullHalfHeight;
    const Point corner(PolyhedronWorld::kHullRadius, top, 0);
    const Vector outward = Vector(1, 1, 0).normalize();
    const Case cases[] = {
        {"over the top face", Point(0.1f, top + kRadius + gap, 0.2f), Vector(0, 1, 0), Point(0.1f, top, 0.2f)},
        {"beside a side face", Point(0, 0.1f, 0) + sideNormal * (apothem + kRadius + gap), sideNormal,
            Point(0, 0.1f, 0) + sideNormal * apothem},
        {"off the corner's top edge", corner + outward * (kRadius + gap), outward, corner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolyhedronWorld world(false);
        RigidBody* hull = world.hull(Frame(Point(0, 0, 0)), false);
        world.sphere(Frame(c.centre), kRadius);
        world.step();
        const std::vector<RBContactConstraint*> rows = world.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->getBody1(), hull);
        EXPECT_NEAR(rows[0]->getAxis().dot(c.normal), 1.0f, 1e-4f);
        EXPECT_NEAR(rows[0]->getConstraintError(), gap - 0.5f * kEpsilon, 1e-4f);
        EXPECT_NEAR(rows[0]->getPoint().getDistanceTo(c.point), 0.0f, 1e-4f);
    }
}

// A centre that has entered leaves through the face nearest to it; its separation counts the
// centre's depth and the radius, and no half epsilon.
TEST(ConvexPolyhedronSphereDetector, ACentreInsideIsPushedOutThroughTheNearestFace)
{
    for (const float depth : {0.05f, 0.2f}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        PolyhedronWorld world(false);
        world.sphere(Frame(Point(0.1f, PolyhedronWorld::kHullHalfHeight - depth, 0)), kRadius);
        RigidBody* hull = world.hull(Frame(Point(0, 0, 0)), false);
        world.step();
        const std::vector<RBContactConstraint*> rows = world.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->getBody1(), hull);
        EXPECT_NEAR(rows[0]->getAxis().getY(), 1.0f, 1e-5f);
        EXPECT_NEAR(rows[0]->getConstraintError(), -depth - kRadius, 1e-5f);
    }
}

TEST(ConvexPolyhedronSphereDetector, ASphereApproachingWithinTheStepTouchesEarly)
{
    // 0.05 above the face: beyond the epsilon, but falling at 3 m/s covers 0.05 within the step.
    for (const float speed : {0.0f, 3.0f}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        PolyhedronWorld world(false);
        world.hull(Frame(Point(0, 0, 0)), false);
        RigidBody* sphere
            = world.sphere(Frame(Point(0, PolyhedronWorld::kHullHalfHeight + kRadius + 0.05f, 0)), kRadius);
        sphere->setVelocity(Vector(0, -speed, 0), true);
        world.step();
        EXPECT_EQ(world.rows().size(), speed > 0.0f ? 1u : 0u);
    }
}

TEST(ConvexPolyhedronSphereDetector, AStaticPairGetsNoContact)
{
    PolyhedronWorld world(false);
    world.hull(Frame(Point(0, 0, 0)), false);
    world.sphere(Frame(Point(0, PolyhedronWorld::kHullHalfHeight + kRadius, 0)), kRadius, false);
    world.step();
    EXPECT_TRUE(world.rows().empty());
}

// The hull under a resting sphere is rebuilt with other records between steps; the search
// starts afresh on the new ones and the contact follows the new top.
TEST(ConvexPolyhedronSphereDetector, ARebuiltPolyhedronIsSearchedAfresh)
{
    PolyhedronWorld world(false);
    world.hull(Frame(Point(0, 0, 0)), false);
    world.sphere(Frame(Point(0, 0.4f + kRadius + 0.005f, 0)), kRadius);
    world.step();
    ASSERT_EQ(world.rows().size(), 1u);
    *world.polyhedra[0] = *test::makePrism(5, 0.6f, 0.39f);
    world.step();
    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0]->getConstraintError(), 0.015f - 0.5f * kEpsilon, 1e-4f);
}

#include "kvr_testsupport.h"
#include "rbboxdetector_world.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvr;
using test::BoxWorld;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;
constexpr float kRadius = 0.5f;

} // namespace

// A centre that has sunk into the box, or lies on its face, is pushed back out through that
// face: the separation counts the centre's depth and the whole radius.
TEST(BoxSphereDetector, ACentreInsideTheBoxIsPushedOutThroughTheNearestFace)
{
    for (const float depth : {0.0f, 0.1f, 0.4f}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        BoxWorld world(false);
        RigidBody* box = world.box(Frame(Point(0, 0, 0)), Vector(1.0f, 1.0f, 2.0f), false);
        world.sphere(Frame(Point(0.2f, 1.0f - depth, 0.3f)), kRadius);
        world.step();
        const std::vector<RBContactConstraint*> rows = world.rows();
        ASSERT_EQ(rows.size(), 1u);
        const RBContactConstraint* row = rows[0];
        EXPECT_EQ(row->getBody1(), box);
        EXPECT_NEAR(row->getAxis().dot(Vector(0, 1, 0)), 1.0f, 1e-6f);
        EXPECT_NEAR(row->getConstraintError(), -(depth + kRadius) - 0.5f * kEpsilon, 1e-5f);
        EXPECT_NEAR(row->getPoint().getDistanceTo(Point(0.2f, 1.0f, 0.3f)), 0.0f, 1e-5f);
    }
}

// Beyond the epsilon, the approach within the step makes the contact, and its error is the
// true gap less half the epsilon; a sphere moving off gets none.
TEST(BoxSphereDetector, AFastApproachMakesAContactWithItsWholeGap)
{
    const float gap = 10.0f * kEpsilon;
    for (const float speed : {-15.0f, 15.0f}) {
        SCOPED_TRACE("vertical speed " + std::to_string(speed));
        BoxWorld world(false);
        world.box(Frame(Point(0, 0, 0)), Vector(0.5f, 0.5f, 0.5f), false);
        RigidBody* sphere = world.sphere(Frame(Point(0, 0.5f + kRadius + gap, 0)), kRadius);
        sphere->setVelocity(Vector(0, speed, 0), true);
        world.step();
        const std::vector<RBContactConstraint*> rows = world.rows();
        if (speed > 0.0f) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NEAR(rows[0]->getConstraintError(), gap - 0.5f * kEpsilon, 1e-5f);
    }
}

// A capsule against a height field's grid, one step, without a solver.

#include "heightfield_world.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

using namespace kvr;
using namespace kvr::test;

TEST(CapsuleHeightFieldDetector, ACapsuleLyingOnTheFieldTouchesItUnderBothEndsOnly)
{
    // Its axis runs along x from −0.6 to 0.6, its surface 0.01 above a level field: each end
    // sphere touches once, straight under its centre.
    FieldWorld world(false);
    world.flatGround();
    const Point centre(0.3f, FieldWorld::kCapsuleRadius + 0.01f, 0.2f);
    world.shape(Shape::Capsule, centre);
    world.step();
    const auto rows = world.rows();
    ASSERT_EQ(rows.size(), 2u);
    const float ends[2]
        = {centre.getX() + FieldWorld::kCapsuleExtent.getX(), centre.getX() - FieldWorld::kCapsuleExtent.getX()};
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(rows[k]->getPoint().getX(), ends[k], 1e-5f);
        EXPECT_NEAR(rows[k]->getPoint().getY(), 0.0f, 1e-5f);
        EXPECT_NEAR(rows[k]->getPoint().getZ(), centre.getZ(), 1e-5f);
        EXPECT_NEAR(rows[k]->getAxis().getY(), -1.0f, 1e-6f);
        EXPECT_NEAR(rows[k]->getConstraintError(), 0.01f - 0.5f * RigidBodyModule::kDefaultCollisionEpsilon, 1e-5f);
    }
}

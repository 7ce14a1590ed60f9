// A box's corners against a height field's grid, one step, without a solver.

#include "heightfield_world.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvr;
using namespace kvr::test;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;

Frame turnedField()
{
    Frame frame(Point(0.5f, 1.0f, 0.0f));
    frame.rotate(Vector(1.5707963f, 0.0f, 0.0f)); // up along world z
    return frame;
}

void expectAxis(const RBContactConstraint* row, const Vector& expected)
{
    const Vector axis = row->getAxis();
    EXPECT_NEAR(axis.getX(), expected.getX(), 1e-5f);
    EXPECT_NEAR(axis.getY(), expected.getY(), 1e-5f);
    EXPECT_NEAR(axis.getZ(), expected.getZ(), 1e-5f);
}

} // namespace

TEST(BoxHeightFieldDetector, TheBottomCornersOfABoxJustAboveTheFieldTouchItAlongItsDownAxis)
{
    // A unit box with its bottom 0.01 above a level field: within the epsilon of 0.02, so its
    // four bottom corners touch, each with a gap of 0.01, less half the epsilon. A turned
    // field measures the gap along its own up axis just the same.
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned field" : "level field");
        FieldWorld world(false, turned ? turnedField() : Frame());
        world.flatGround();
        world.shape(Shape::Box, Point(0.3f, 0.51f, 0.2f));
        world.step();
        const auto rows = world.rows();
        ASSERT_EQ(rows.size(), 4u);
        for (const RBContactConstraint* row : rows) {
            EXPECT_NEAR(row->getConstraintError(), 0.01f - 0.5f * kEpsilon, 1e-5f);
            expectAxis(row, -world.up());
        }
    }
}

TEST(BoxHeightFieldDetector, ASunkenBoxIsPushedOutByItsWholeDepth)
{
    // No floor on the error: corners 0.1 under the surface stand for a separation of −0.1,
    // without the half epsilon that touching corners keep, so the box rises no faster than the
    // error reduction times its depth.
    FieldWorld world(false);
    world.flatGround();
    world.shape(Shape::Box, Point(0.3f, 0.4f, 0.2f));
    world.step();
    const auto rows = world.rows();
    ASSERT_EQ(rows.size(), 4u);
    for (const RBContactConstraint* row : rows)
        EXPECT_NEAR(row->getConstraintError(), -0.1f, 1e-5f);
}

TEST(BoxHeightFieldDetector, ACornerOverAnUpperTriangleTakesItsHeightAndNormal)
{
    // One cell of 1 by 1 whose far sample stands at 1: its upper triangle rises as fx + fz − 1
    // with the unit normal (−1, 1, −1)/√3, its lower one is level. A box of half size 0.1
    // lies over the upper triangle; only its corner at fx = fz = 0.8, 0.005 above the surface,
    // comes within the epsilon, and its gap across the surface is 0.005/√3.
    FieldWorld world(false);
    world.ground({0.0f, 0.0f, 0.0f, 1.0f}, 2, 2, 1.0f, 1.0f);
    world.boxHalf = Vector(0.1f, 0.1f, 0.1f);
    world.shape(Shape::Box, Point(-0.5f + 0.7f, 0.6f + 0.005f + 0.1f, -0.5f + 0.7f));
    world.step();
    const auto rows = world.rows();
    ASSERT_EQ(rows.size(), 1u);
    const float rootThree = std::sqrt(3.0f);
    expectAxis(rows[0], Vector(1.0f, -1.0f, 1.0f) * (1.0f / rootThree));
    EXPECT_NEAR(rows[0]->getConstraintError(), 0.005f / rootThree - 0.5f * kEpsilon, 1e-5f);
    EXPECT_NEAR(rows[0]->getPoint().getX(), -0.5f + 0.8f, 1e-5f);
    EXPECT_NEAR(rows[0]->getPoint().getZ(), -0.5f + 0.8f, 1e-5f);
}

TEST(BoxHeightFieldDetector, CornersOnTheFarEdgeAreTestedAndCornersBeyondItAreNot)
{
    // The level field spans x from −5 to 5; a unit box resting on it with its centre at x.
    struct Case {
        float x;
        size_t contacts;
    };
    const Case cases[] = {
        {4.5f, 4}, // the far corners exactly on the edge
        {5.5f, 2}, // the near corners on the edge, the far ones beyond it
        {5.6f, 0}, // all beyond
        {-5.6f, 0}, // all before the near edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        FieldWorld world(false);
        world.flatGround();
        world.shape(Shape::Box, Point(c.x, 0.5f, 0.0f));
        world.step();
        EXPECT_EQ(world.rows().size(), c.contacts);
    }
}

TEST(BoxHeightFieldDetector, TheEdgeWalkTouchesARidgeAlongItsFlankAndPassesOverLevelGround)
{
    // Every row of the field's three columns reads 0.5, 1, 0.5: a ridge along x = 1, falling
    // 0.5 per cell on either side. An edge falling 2 per unit of x crosses the ridge 0.005
    // below its top; the normal of edge and ridge, (2, 1, 0), leans past the ridge's flank and
    // is bent onto it, (0.5, 1, 0). Across level ground there is no ridge and no contact.
    const float ridge[] = {0.5f, 1.0f, 0.5f};
    const float level[] = {0.0f, 0.0f, 0.0f};
    for (const float* columns : {ridge, level}) {
        SCOPED_TRACE(columns == ridge ? "ridge" : "level");
        FieldWorld world(false);
        using Probe = EdgeProbe<RBBoxHeightFieldDetector>;
        world.engine.registerVolatileInteraction(ElementId::kBox, ElementId::kHeightField, Probe());
        std::vector<float> heights;
        for (int j = 0; j < 3; ++j)
            heights.insert(heights.end(), columns, columns + 3);
        world.ground(heights, 3, 3, 2.0f, 2.0f);
        // Near enough to pair, too high to touch.
        world.shape(Shape::Box, Point(0.0f, columns[1] + 0.54f, 0.0f));
        world.step();
        ASSERT_NE(Probe::last(), nullptr);
        ASSERT_TRUE(Probe::last()->getContacts().getSize() == 0);

        // From grid (0.25, y0, 0.25) to (1.25, y0 − 2, 0.75): over x = 1 at z = 0.625, height y0 − 1.5.
        const float y0 = columns[1] - 0.005f + 1.5f;
        Probe::last()->handleEdge(Point(0.25f, y0, 0.25f), Point(1.25f, y0 - 2.0f, 0.75f), kEpsilon);
        const List<RBContactConstraint>& contacts = Probe::last()->getContacts();
        if (columns == level) {
            EXPECT_EQ(contacts.getSize(), 0u);
            continue;
        }
        ASSERT_EQ(contacts.getSize(), 1u);
        const RBContactConstraint* row = contacts.get(0);
        const Vector flank = Vector(0.5f, 1.0f, 0.0f) * (1.0f / std::sqrt(1.25f));
        expectAxis(row, -flank);
        // Less than half the epsilon deep across the flank: the half epsilon of a touching corner.
        EXPECT_NEAR(row->getConstraintError(), -0.5f * kEpsilon, 1e-5f);
        // Grid (1, ·, 0.625) lies at local (0, ·, −0.375).
        EXPECT_NEAR(row->getPoint().getX(), 0.0f, 1e-5f);
        EXPECT_NEAR(row->getPoint().getZ(), -0.375f, 1e-5f);
    }
}

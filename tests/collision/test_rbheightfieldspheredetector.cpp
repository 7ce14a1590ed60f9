// A sphere against a height field's grid, one step, without a solver.

#include "heightfield_world.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kvr;
using namespace kvr::test;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;
constexpr float kRadius = FieldWorld::kRadius;

Frame turnedField()
{
    Frame frame(Point(0.0f, -1.0f, 3.0f));
    frame.rotate(Vector(2.0f, 0.0f, 0.0f)); // up tilted past the horizontal
    return frame;
}

void expectNear(const Vector& actual, const Vector& expected, float tolerance)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), tolerance);
}

} // namespace

TEST(HeightFieldSphereDetector, ACellAnswersForItsTrianglesItsNearCornerAndItsNearEdges)
{
    // One cell of 1 by 1 with its near corner at the origin; heights h00, h10, h01, h11.
    struct Case {
        const char* what;
        float heights[4];
        Point query;
        std::vector<Point> expected;
    };
    const float third = 1.0f / 3.0f;
    const Case cases[] = {
        {"over the lower triangle", {0, 0, 0, 0}, Point(0.5f, 1.0f, 0.5f), {Point(0.5f, 0.0f, 0.5f)}},
        {"over the upper triangle", {0, 0, 0, 0}, Point(0.75f, 1.0f, 0.75f), {Point(0.75f, 0.0f, 0.75f)}},
        {"in a hollow", {1, 0, 0, 1}, Point(0.5f, 0.5f, 0.5f),
            {Point(third, third, third), Point(2 * third, third, 2 * third)}},
        {"over a ridge", {0, 1, 1, 0}, Point(0.5f, 1.5f, 0.5f), {Point(0.5f, 1.0f, 0.5f)}},
        {"beside the near x edge", {0, 0, 0, 0}, Point(-0.5f, 1.0f, 0.25f), {Point(0.0f, 0.0f, 0.25f)}},
        {"beside the near corner", {0, 0, 0, 0}, Point(-0.5f, 1.0f, -0.5f), {Point(0.0f, 0.0f, 0.0f)}},
        {"beyond the far x edge", {0, 0, 0, 0}, Point(1.5f, 1.0f, 0.5f), {}},
        {"beyond the far z edge", {0, 0, 0, 0}, Point(0.5f, 1.0f, 1.5f), {}},
    };
    FieldWorld world(false);
    using Probe = DetectorProbe<RBHeightFieldSphereDetector>;
    world.engine.registerVolatileInteraction(ElementId::kSphere, ElementId::kHeightField, Probe());
    world.ground({0.0f, 0.0f, 0.0f, 0.0f}, 2, 2, 1.0f, 1.0f);
    world.shape(Shape::Sphere, Point(0.0f, 0.5f, 0.0f));
    world.step();
    ASSERT_NE(Probe::last(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int count
            = Probe::last()->closestPoints(c.heights, 0.0f, 0.0f, c.query.getX(), c.query.getY(), c.query.getZ());
        ASSERT_EQ(count, int(c.expected.size()));
        for (int k = 0; k < count; ++k)
            expectNear(Probe::last()->getClosest()[k] - Point(), c.expected[k] - Point(), 1e-5f);
    }
}

TEST(HeightFieldSphereDetector, ASphereOnOrUnderTheSurfaceIsPushedOutAlongTheFieldsUpAxis)
{
    // Centre height above a level field, and the one contact it makes: its error the gap
    // between sphere and surface less half the epsilon, or, sunk, the depth (the centre's
    // distance to the surface, negative under it, less the radius). A centre exactly on the
    // surface, here on a sample, has no closest-point direction but still gets the field's
    // normal.
    struct Case {
        const char* what;
        Point centre;
        float error;
    };
    const Case cases[] = {
        {"resting", Point(0.3f, kRadius + 0.01f, 0.2f), 0.01f - 0.5f * kEpsilon},
        {"centre on a sample", Point(0.0f, 0.0f, 0.0f), -kRadius},
        {"centre under the surface", Point(0.3f, -0.1f, 0.2f), -0.1f - kRadius},
    };
    for (const bool turned : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (turned ? ", turned field" : ", level field"));
            FieldWorld world(false, turned ? turnedField() : Frame());
            world.flatGround();
            world.shape(Shape::Sphere, c.centre);
            world.step();
            const auto rows = world.rows();
            ASSERT_EQ(rows.size(), 1u);
            expectNear(rows[0]->getAxis(), -world.up(), 1e-5f);
            EXPECT_NEAR(rows[0]->getConstraintError(), c.error, 1e-5f);
        }
    }
}

TEST(HeightFieldSphereDetector, ASphereInAHollowTouchesBothItsSlopesAndOnARidgeOnlyItsTop)
{
    // One cell of 1 by 1 centred on the origin. The hollow's triangles are the planes
    // x + y + z = 1 and −x + y − z = 1 (cell coordinates from its near corner); a centre over
    // the cell's middle at 0.51√3 lies 0.51 from each. The ridge's top line runs at height 1.
    struct Case {
        const char* what;
        std::vector<float> heights;
        float centreHeight;
        std::vector<Vector> axes;
    };
    const float rootThird = 1.0f / std::sqrt(3.0f);
    const Case cases[] = {
        {"hollow", {1, 0, 0, 1}, 0.51f * std::sqrt(3.0f),
            {Vector(-1, -1, -1) * rootThird, Vector(1, -1, 1) * rootThird}},
        {"ridge", {0, 1, 1, 0}, 1.51f, {Vector(0, -1, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldWorld world(false);
        world.ground(c.heights, 2, 2, 1.0f, 1.0f);
        world.shape(Shape::Sphere, Point(0.0f, c.centreHeight, 0.0f));
        world.step();
        const auto rows = world.rows();
        ASSERT_EQ(rows.size(), c.axes.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            expectNear(rows[k]->getAxis(), c.axes[k], 1e-5f);
            EXPECT_NEAR(rows[k]->getConstraintError(), 0.01f - 0.5f * kEpsilon, 1e-5f);
        }
    }
}

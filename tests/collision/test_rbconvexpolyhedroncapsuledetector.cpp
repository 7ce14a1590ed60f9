#include "kvr_testsupport.h"
#include "rbconvexpolyhedrondetector_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kvr;
using test::PolyhedronWorld;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;
constexpr float kRadius = 0.2f;

/// The rows ordered by x.
std::vector<RBContactConstraint*> byX(std::vector<RBContactConstraint*> rows)
{
    std::sort(rows.begin(), rows.end(), [](const RBContactConstraint* a, const RBContactConstraint* b) {
        return a->getPoint().getX() < b->getPoint().getX();
    });
    return rows;
}

} // namespace

// Lying along the top face of a box, within the epsilon or closing on it within the step, the
// capsule rests on both ends, halfway between the face and its surface.
TEST(ConvexPolyhedronCapsuleDetector, ACapsuleLyingOnAFaceTouchesAtBothEnds)
{
    struct Case {
        float gap, speed;
        bool touches;
    };
    const Case cases[] = {{0.01f, 0.0f, true}, {0.05f, 0.0f, false}, {0.05f, 3.0f, true}, {0.05f, -3.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("gap " + std::to_string(c.gap) + ", speed " + std::to_string(c.speed));
        PolyhedronWorld world(false);
        RigidBody* capsule = world.capsule(Frame(Point(0, 0.5f + kRadius + c.gap, 0)), Vector(0.4f, 0, 0), kRadius);
        RigidBody* hull = world.polyhedron(Frame(Point(0, 0, 0)), test::makePrism(4, 1.0f, 0.5f), false);
        capsule->setVelocity(Vector(0, -c.speed, 0), true);
        world.step();
        const std::vector<RBContactConstraint*> rows = byX(world.rows());
        if (!c.touches) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rows[i]->getBody1(), hull);
            EXPECT_NEAR(rows[i]->getAxis().getY(), 1.0f, 1e-5f);
            EXPECT_NEAR(rows[i]->getConstraintError(), c.gap - 0.5f * kEpsilon, 1e-5f);
            EXPECT_NEAR(
                rows[i]->getPoint().getDistanceTo(Point(i == 0 ? -0.4f : 0.4f, 0.5f + 0.5f * c.gap, 0)), 0.0f, 1e-5f);
        }
    }
}

// A capsule longer than the ridge it lies across has its ends out of reach: the ridge's edge
// holds it, straight under the axis.
TEST(ConvexPolyhedronCapsuleDetector, ACapsuleAcrossARidgeRestsOnTheEdge)
{
    PolyhedronWorld world(false);
    // A square prism laid on its side: its top edge runs along z at y = 0.5, its faces fall
    // away at 45 degrees.
    world.polyhedron(
        Frame(Matrix::createRotation(Vector(kPi / 2.0f, 0, 0)), Point(0, 0, 0)), test::makePrism(4, 0.5f, 1.0f), false);
    const float gap = 0.01f;
    world.capsule(Frame(Point(0, 0.5f + kRadius + gap, 0.3f)), Vector(1.0f, 0, 0), kRadius);
    world.step();
    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0]->getAxis().getY(), 1.0f, 1e-4f);
    EXPECT_NEAR(rows[0]->getConstraintError(), gap - 0.5f * kEpsilon, 1e-4f);
    EXPECT_NEAR(rows[0]->getPoint().getDistanceTo(Point(0, 0.5f + 0.5f * gap, 0.3f)), 0.0f, 1e-4f);
}

// Cube of half size 0.5. An axis wholly inside gets its depths under the nearest faces, along
// the normal of the shallower end's face; an axis through the cube is cut at both faces.
TEST(ConvexPolyhedronCapsuleDetector, AnAxisInsideIsPushedOutAlongOneFace)
{
    struct Case {
        const char* what;
        Point lower, upper; // the axis ends, -extent first
        Vector normal;
        float lowerError, upperError;
    };
    const Case cases[] = {
        {"both ends inside, the upper shallower", Point(0, 0.1f, 0), Point(0, 0.4f, 0), Vector(0, 1, 0),
            -0.4f - kRadius, -0.1f - kRadius},
        {"both ends inside, the lower shallower", Point(-0.45f, 0, 0), Point(0, 0, 0), Vector(-1, 0, 0),
            -0.05f - kRadius, -0.5f - kRadius},
        {"through two opposite faces", Point(0, -0.8f, 0.1f), Point(0, 0.8f, 0.1f), Vector(0, 1, 0), -1.0f - kRadius,
            -kRadius},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolyhedronWorld world(false);
        // A square prism turned by 45 degrees about its axis: faces on the coordinate planes.
        RigidBody* cube = world.polyhedron(Frame(Matrix::createRotation(Vector(0, kPi / 4.0f, 0)), Point(0, 0, 0)),
            test::makePrism(4, std::sqrt(0.5f), 0.5f), false);
        const Point centre = c.lower.getMidpointTo(c.upper);
        world.capsule(Frame(centre), centre.getVectorTo(c.upper), kRadius);
        world.step();
        const std::vector<RBContactConstraint*> rows = world.rows();
        ASSERT_EQ(rows.size(), 2u);
        for (const RBContactConstraint* row : rows) {
            EXPECT_EQ(row->getBody1(), cube);
            EXPECT_NEAR(row->getAxis().dot(c.normal), 1.0f, 1e-4f);
        }
        // Told apart by which end they lie nearer.
        const bool firstIsLower
            = rows[0]->getPoint().getDistanceTo(c.lower) < rows[1]->getPoint().getDistanceTo(c.lower);
        EXPECT_NEAR(rows[firstIsLower ? 0 : 1]->getConstraintError(), c.lowerError, 1e-4f);
        EXPECT_NEAR(rows[firstIsLower ? 1 : 0]->getConstraintError(), c.upperError, 1e-4f);
    }
}

TEST(ConvexPolyhedronCapsuleDetector, AStaticPairGetsNoContact)
{
    PolyhedronWorld world(false);
    world.hull(Frame(Point(0, 0, 0)), false);
    world.capsule(Frame(Point(0, PolyhedronWorld::kHullHalfHeight + kRadius, 0)), Vector(0.3f, 0, 0), kRadius, false);
    world.step();
    EXPECT_TRUE(world.rows().empty());
}

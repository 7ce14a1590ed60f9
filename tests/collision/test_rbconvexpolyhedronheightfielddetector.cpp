// A convex polyhedron's vertices against a height field's grid, one step, without a solver.

#include "heightfield_world.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

using namespace kvr;
using namespace kvr::test;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;

Frame turnedField()
{
    Frame frame(Point(-1.0f, 0.5f, 2.0f));
    frame.rotate(Vector(0.0f, 0.0f, -1.5707963f)); // up along world x
    return frame;
}

} // namespace

TEST(ConvexPolyhedronHeightFieldDetector, AVertexTouchesWithinTheEpsilonAndSunkenOnesReportTheirDepth)
{
    // The block's four bottom vertices at `gap` above a level field, with no approach: the
    // margin is the epsilon, and the error the gap less half the epsilon; sunk, the depth.
    struct Case {
        float gap;
        size_t contacts;
        float error;
    };
    const Case cases[] = {{0.05f, 0, 0.0f}, {0.015f, 4, 0.005f}, {-0.1f, 4, -0.1f}};
    for (const bool turned : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(turned ? "turned, gap " : "level, gap ") + std::to_string(c.gap));
            FieldWorld world(false, turned ? turnedField() : Frame());
            world.flatGround();
            world.shape(Shape::Polyhedron, Point(0.3f, FieldWorld::kBlockHalf.getY() + c.gap, 0.2f));
            world.step();
            const auto rows = world.rows();
            ASSERT_EQ(rows.size(), c.contacts);
            for (const RBContactConstraint* row : rows) {
                EXPECT_NEAR(row->getConstraintError(), c.error, 1e-5f);
                const Vector down = -world.up();
                EXPECT_NEAR(Vector(row->getAxis()).dot(down), 1.0f, 1e-6f);
            }
        }
    }
}

TEST(ConvexPolyhedronHeightFieldDetector, TheEdgeWalkVisitsEveryCrossingOfTheGridOnce)
{
    // An edge 1 under a level field of 1 by 1 cells touches at each line x = i, line z = j and
    // cell diagonal x + z = i + j + 1 that it crosses between its ends, counted by hand; an
    // edge along x, along z or along the diagonals crosses none. The crossing tests of this
    // detector take any crossing, ridge or not, with the field's normal here.
    struct Case {
        const char* what;
        Point start, end;
        size_t crossings;
    };
    const Case cases[] = {
        // x = 3, 4, 5; z = 3, 4; x + z = 6, 7, 8, 9.
        {"rising", Point(2.5f, -1.0f, 2.5f), Point(5.5f, -1.0f, 4.5f), 9},
        {"rising, z major", Point(2.5f, -1.0f, 2.5f), Point(4.5f, -1.0f, 5.5f), 9},
        {"rising, given backwards", Point(5.5f, -1.0f, 4.5f), Point(2.5f, -1.0f, 2.5f), 9},
        // x = 3, 4, 5; z = 4, 3; x + z = 7.
        {"falling", Point(2.2f, -1.0f, 4.6f), Point(5.2f, -1.0f, 2.6f), 6},
        {"along x", Point(2.5f, -1.0f, 2.5f), Point(5.5f, -1.0f, 2.5f), 0},
        {"along z", Point(2.5f, -1.0f, 2.5f), Point(2.5f, -1.0f, 5.5f), 0},
        {"along the diagonals", Point(2.5f, -1.0f, 5.5f), Point(5.5f, -1.0f, 2.5f), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldWorld world(false);
        using Probe = EdgeProbe<RBConvexPolyhedronHeightFieldDetector>;
        world.engine.registerVolatileInteraction(ElementId::kConvexPolyhedron, ElementId::kHeightField, Probe());
        world.flatGround();
        // Near enough to pair, too high to touch.
        world.shape(Shape::Polyhedron, Point(0.0f, FieldWorld::kBlockHalf.getY() + 0.04f, 0.0f));
        world.step();
        ASSERT_NE(Probe::last(), nullptr);
        ASSERT_EQ(Probe::last()->getContacts().getSize(), 0u);
        Probe::last()->handleEdge(c.start, c.end, kEpsilon);
        const List<RBContactConstraint>& contacts = Probe::last()->getContacts();
        EXPECT_EQ(contacts.getSize(), c.crossings);
        for (unsigned int k = 0; k < contacts.getSize(); ++k) {
            EXPECT_NEAR(contacts.get(k)->getConstraintError(), -1.0f, 1e-5f);
            EXPECT_NEAR(contacts.get(k)->getAxis().getY(), -1.0f, 1e-6f);
        }
    }
}

TEST(ConvexPolyhedronHeightFieldDetector, TheEdgeWalkKeepsToTheGrid)
{
    // An edge reaching far beyond the field is trimmed to it: the lines x = 9 and x = 10 (the
    // far edge, kept as a major line) and the diagonals x + z = 14 and 15, nothing beyond; an
    // edge wholly beside the field finds nothing.
    FieldWorld world(false);
    using Probe = EdgeProbe<RBConvexPolyhedronHeightFieldDetector>;
    world.engine.registerVolatileInteraction(ElementId::kConvexPolyhedron, ElementId::kHeightField, Probe());
    world.flatGround();
    world.shape(Shape::Polyhedron, Point(0.0f, FieldWorld::kBlockHalf.getY() + 0.04f, 0.0f));
    world.step();
    ASSERT_NE(Probe::last(), nullptr);
    Probe::last()->handleEdge(Point(8.5f, -1.0f, 5.0f), Point(1000.5f, -1.0f, 5.5f), kEpsilon);
    EXPECT_EQ(Probe::last()->getContacts().getSize(), 4u);
    Probe::last()->handleEdge(Point(-3.0f, -1.0f, 5.0f), Point(-1.0f, -1.0f, 6.5f), kEpsilon);
    EXPECT_EQ(Probe::last()->getContacts().getSize(), 4u);
}

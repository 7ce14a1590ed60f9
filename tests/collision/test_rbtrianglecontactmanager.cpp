/*
 * Drives a triangle contact manager over a single grid cell, the way a detector would: begin()
 * with a box and a motion, getNextTriangle() until it returns null, a report of the closest
 * feature for the triangle in hand, then finish(). The tests check how a reported point is
 * classified, when a measured triangle may be skipped, and that an unsuitable element is refused.
 */
#include "rigidbody/kvr_rbtrianglecontactmanager.h"

#include "kvr_testsupport.h"
#include "rbtrianglemesh_world.h"
#include "rigidbody/kvr_rbtrianglecache.h"

#include <gtest/gtest.h>

using namespace kvr;
using test::GridSource;
using Feature = RBTriangleContactManager::Feature;

namespace {

class TriangleContactManager : public ::testing::Test {
protected:
    void TearDown() override { MemoryManager::flush(0); }
};

/// One cell of size 2: the box in its middle reaches both of its triangles and nothing else.
struct OneCell {
    GridSource source {1, 2.0f};
    // Holds a pointer to the source, so it is declared after it and destroyed before it.
    RBCustomTriangleMeshElement element {&source, nullptr};
    RBTriangleContactManager manager;
    const AABB box {Point(0.0f, 0.2f, 0.0f), Vector(0.3f, 0.3f, 0.3f)};

    OneCell() { manager.setElement(&element); }
    // Runs before the members are destroyed, while the source whose triangles the manager holds
    // still exists.
    ~OneCell() { manager.clear(); }
};

} // namespace

TEST_F(TriangleContactManager, ClassifiesTheClosestPointByItsBarycentricParameters)
{
    struct Case {
        float s, t;
        Feature feature;
        int number;
    };
    // Small parameters count as zero: t near 0 is edge 0, s near 0 is edge 1, and s + t of 1 or
    // more is edge 2, as 0.6 + 0.6 = 1.2. Two such conditions together make a vertex: with t = 0,
    // s = 0.999 is still on the edge but 0.9991 is vertex 1.
    const Case cases[] = {
        {0.0005f, 0.0005f, Feature::VERTEX, 0},
        {0.5f, 0.0005f, Feature::EDGE, 0},
        {0.999f, 0.0f, Feature::EDGE, 0},
        {0.9991f, 0.0f, Feature::VERTEX, 1},
        {0.0f, 0.5f, Feature::EDGE, 1},
        {0.0f, 0.9995f, Feature::VERTEX, 2},
        {0.6f, 0.6f, Feature::EDGE, 2},
        {0.3f, 0.3f, Feature::FACE, 0},
    };
    OneCell cell;
    for (const Case& c : cases) {
        cell.manager.begin(cell.box, 0.1f);
        const RBCachedTriangle* triangle = cell.manager.getNextTriangle();
        ASSERT_NE(triangle, nullptr);
        // A distance of 0 can be closed by any motion, so the next case is handed a triangle again
        // instead of having it skipped.
        cell.manager.reportClosestFeature(c.s, c.t, 0.0f);
        EXPECT_EQ(RBTriangleContactManager::getCurrentClosestFeature(), c.feature) << c.s << " " << c.t;
        // The table numbers a feature within its triangle, 0 to 2; the manager reports the
        // triangle's own edge or vertex key, and 0 for a face.
        const unsigned int key = c.feature == Feature::EDGE ? triangle->getEdge(c.number)
            : c.feature == Feature::VERTEX                  ? triangle->getVertex(c.number)
                                                            : 0u;
        EXPECT_EQ(RBTriangleContactManager::getCurrentClosestFeatureNumber(), key) << c.s << " " << c.t;
        cell.manager.finish(test::kMeshStep);
    }
}

TEST_F(TriangleContactManager, SkipsATriangleUntilTheMotionSinceItsMeasurementCouldCloseTheGap)
{
    OneCell cell;
    cell.manager.begin(cell.box, 0.1f);
    int handed = 0;
    while (cell.manager.getNextTriangle()) {
        cell.manager.reportClosestFeature(Feature::FACE, 0, 0.25f);
        ++handed;
    }
    cell.manager.finish(test::kMeshStep);
    EXPECT_EQ(handed, 2);

    // 0.2 of motion since cannot have closed 0.25; 0.3 can.
    cell.manager.begin(cell.box, 0.1f);
    EXPECT_EQ(cell.manager.getNextTriangle(), nullptr);
    cell.manager.finish(test::kMeshStep);
    cell.manager.begin(cell.box, 0.1f);
    EXPECT_NE(cell.manager.getNextTriangle(), nullptr);
    cell.manager.finish(test::kMeshStep);

    // Forgotten distances are measured at once.
    cell.manager.voidTriangleDistances();
    cell.manager.begin(cell.box, 0.1f);
    handed = 0;
    while (cell.manager.getNextTriangle())
        ++handed;
    cell.manager.finish(test::kMeshStep);
    EXPECT_EQ(handed, 2);
}

TEST_F(TriangleContactManager, RefusesAnElementThatIsNoTriangleSource)
{
    RBSphereGeometry sphere(1.0f);
    RBSphereElement element(&sphere, nullptr);
    RBTriangleContactManager manager;
    // Must exist before setElement(), which raises the error it waits for.
    test::ExpectedErrors expected("needs a triangle source");
    manager.setElement(&element);
    EXPECT_EQ(manager.getElement(), nullptr);
    EXPECT_EQ(manager.getTriangleManager()->getGeometry(), nullptr);
}

#include "rigidbody/kvr_rbcustomtrianglemeshcollisiondetector.h"

#include "kvr_testsupport.h"
#include "rbtrianglemesh_world.h"
#include "rigidbody/kvr_rbtrianglecache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace kvr;
using test::GridSource;
using test::MeshWorld;

namespace {

constexpr float kRadius = 0.5f;
const Vector kUpright(0.0f, 0.4f, 0.0f);
const Vector kLying(0.4f, 0.0f, 0.0f);

enum class Ground { kMesh, kCustom, kHeightField };
constexpr float kPrismHalfHeight = 0.4f;
constexpr float kCubeHalf = 0.5f;
constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;

enum class Shape { kSphere, kUprightCapsule, kLyingCapsule, kPrism, kCube };

std::string nameOf(Ground ground, Shape shape)
{
    const char* shapes[] = {"sphere", "upright capsule", "lying capsule", "prism", "cube"};
    const char* grounds[] = {" on a mesh", " on a custom source", " on a height field"};
    return std::string(shapes[int(shape)]) + grounds[int(ground)];
}

/// A world with a flat source of `cells` unit cells at y = 0 and one shape whose lowest point
/// lies `gap` above it, at (x, z).
struct Scene {
    std::unique_ptr<RBCustomTriangleMeshGeometry> source;
    MeshWorld world;
    RigidBody* body = nullptr;
    Shape shape;

    Scene(Ground ground, Shape shapeKind, float gap, bool solved = true, int cells = 8, float x = 0.3f, float z = 0.3f,
        RBMaterial* material = nullptr, float cellSize = 1.0f)
        : world(solved)
        , shape(shapeKind)
    {
        if (ground == Ground::kMesh)
            source = test::gridMesh(cells, cellSize);
        else if (ground == Ground::kHeightField)
            source = test::gridField(cells, cellSize);
        else
            source = std::make_unique<GridSource>(cells, cellSize);
        world.ground(source.get(), material);
        const float height = shape == Shape::kUprightCapsule ? kRadius + kUpright.getY()
            : shape == Shape::kPrism                         ? kPrismHalfHeight
            : shape == Shape::kCube                          ? kCubeHalf
                                                             : kRadius;
        const Frame at(Point(x, height + gap, z));
        if (shape == Shape::kSphere)
            body = world.sphere(at, kRadius, material);
        else if (shape == Shape::kPrism)
            body = world.prism(at, kRadius, kPrismHalfHeight, material);
        else if (shape == Shape::kCube)
            body = world.cube(at, kCubeHalf, material);
        else
            body = world.capsule(at, shape == Shape::kUprightCapsule ? kUpright : kLying, kRadius, material);
    }

    /// From the source up to the shape's lowest point, however the shape is turned.
    float gap() const
    {
        const Frame& frame = body->getFrame();
        if (shape == Shape::kCube) {
            float lowest = kFloatMax;
            for (int k = 0; k < 8; ++k) {
                const Point corner(
                    k & 1 ? kCubeHalf : -kCubeHalf, k & 2 ? kCubeHalf : -kCubeHalf, k & 4 ? kCubeHalf : -kCubeHalf);
                lowest = std::fmin(lowest, frame.transformToParent(corner).getY());
            }
            return lowest;
        }
        if (shape == Shape::kPrism) {
            // The lowest corner.
            float lowest = kFloatMax;
            for (float y : {-kPrismHalfHeight, kPrismHalfHeight})
                for (int i = 0; i < 6; ++i) {
                    const float angle = float(i) * 1.04719755f;
                    const Point corner(kRadius * std::cos(angle), y, kRadius * std::sin(angle));
                    lowest = std::fmin(lowest, frame.transformToParent(corner).getY());
                }
            return lowest;
        }
        float reach = kRadius;
        if (shape != Shape::kSphere)
            reach += std::fabs(frame.transformToParent(shape == Shape::kUprightCapsule ? kUpright : kLying).getY());
        return frame.getOrigin().getY() - reach;
    }
};

const Ground kGrounds[] = {Ground::kMesh, Ground::kCustom, Ground::kHeightField};
const Shape kRoundShapes[] = {Shape::kSphere, Shape::kUprightCapsule, Shape::kLyingCapsule};
const Shape kShapes[] = {Shape::kSphere, Shape::kUprightCapsule, Shape::kLyingCapsule, Shape::kPrism, Shape::kCube};

} // namespace

class MeshDetector : public ::testing::Test {
protected:
    void TearDown() override { MemoryManager::flush(0); }
};

TEST_F(MeshDetector, ANearGapGivesRowsUpFromTheSourceWithThatErrorAndAFarOneNone)
{
    for (Ground ground : kGrounds)
        for (Shape shape : kRoundShapes) {
            SCOPED_TRACE(nameOf(ground, shape));
            Scene near(ground, shape, 0.015f, false);
            near.world.step();
            const auto rows = near.world.rows();
            ASSERT_FALSE(rows.empty());
            float least = kFloatMax;
            for (RBContactConstraint* row : rows) {
                EXPECT_EQ(row->getBody2(), near.body);
                EXPECT_NEAR(row->getAxis().getY(), 1.0f, 1e-5f);
                least = std::fmin(least, row->getConstraintError());
            }
            EXPECT_NEAR(least, 0.015f, 0.001f);

            Scene far(ground, shape, 0.05f, false);
            far.world.step();
            EXPECT_TRUE(far.world.rows().empty());
        }
}

TEST_F(MeshDetector, DroppedShapesComeToRestOnTheSourceAndSleep)
{
    for (Ground ground : kGrounds)
        for (Shape shape : kShapes) {
            SCOPED_TRACE(nameOf(ground, shape));
            Scene scene(ground, shape, 0.5f);
            int steps = 0;
            while (scene.body->isActive() && steps < 300) {
                scene.world.step();
                ++steps;
            }
            EXPECT_FALSE(scene.body->isActive());
            EXPECT_GT(scene.gap(), -0.005f);
            EXPECT_LT(scene.gap(), 0.04f);
        }
}

TEST_F(MeshDetector, OverlappingShapesArePushedOut)
{
    // Sunk by 0.3, and sunk until the round shapes' centre or core lies on the triangles (the
    // prism, as thin as 0.8, most of the way to its middle, since a prism halved by the surface
    // has no side to leave by; the cube 0.4 of its half edge 0.5).
    for (bool deep : {false, true})
        for (Ground ground : kGrounds)
            for (Shape shape : kShapes) {
                const float sunk = !deep     ? 0.3f
                    : shape == Shape::kPrism ? 0.35f
                    : shape == Shape::kCube  ? 0.4f
                                             : kRadius;
                SCOPED_TRACE(nameOf(ground, shape) + " sunk " + std::to_string(sunk));
                Scene scene(ground, shape, -sunk);
                scene.world.step(300);
                EXPECT_GT(scene.gap(), -0.005f);
                EXPECT_LT(scene.gap(), 0.04f);
            }
}

TEST_F(MeshDetector, AFrictionlessSphereCrossesTenCellBordersLikeOneOnAFlatBox)
{
    struct Way {
        float vx, vz;
    };
    const Way ways[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.7071068f, 0.7071068f}, {-0.7071068f, 0.7071068f}};
    for (Ground ground : kGrounds)
        for (const Way& way : ways) {
            SCOPED_TRACE(nameOf(ground, Shape::kSphere) + " " + std::to_string(way.vx) + " " + std::to_string(way.vz));
            RBMaterial slippery(0.0f, 0.0f, 0.0f);
            // The module's damping leaves it about 6 m to go: cells of 0.5 give it more than ten
            // borders on each axis, and the diagonals between.
            Scene scene(ground, Shape::kSphere, 0.0f, true, 32, -2.65f * way.vx + 0.1f, -2.65f * way.vz + 0.1f,
                &slippery, 0.5f);
            // The same sphere on a box far off loses speed only as the module damps it.
            scene.world.slab(100.0f, 0.0f, 20.0f, &slippery);
            RigidBody* reference = scene.world.sphere(Frame(Point(100.0f, kRadius, 0.0f)), kRadius, &slippery);
            scene.world.step(30);
            scene.body->setVelocity(Vector(way.vx, 0.0f, way.vz), true);
            reference->setVelocity(Vector(way.vx, 0.0f, way.vz), true);
            for (int i = 0; i < 600; ++i) {
                scene.world.step();
                const Vector v = scene.body->getVelocity();
                const float expected = reference->getVelocity().getLength();
                ASSERT_NEAR(std::sqrt(v.getX() * v.getX() + v.getZ() * v.getZ()), expected, 0.02f * expected)
                    << "step " << i;
                ASSERT_NEAR(scene.gap(), 0.0f, 0.005f) << "step " << i;
            }
        }
}

TEST_F(MeshDetector, MeetingSleepingAndPartingGiveBackEveryRowAndTriangle)
{
    for (bool flushing : {true, false}) {
        SCOPED_TRACE(flushing ? "flushing" : "keeping rows");
        Scene scene(Ground::kMesh, Shape::kSphere, 0.0f);
        scene.world.module->setDeactivationFlushing(flushing);
        const RBTriangleCache* cache = scene.source->getTriangleCache();
        std::size_t blocks = 0;
        for (int cycle = 0; cycle < 1000; ++cycle) {
            scene.body->setFrame(Frame(Point(0.3f, kRadius, 0.3f)));
            scene.body->setVelocity(Vector(), true);
            scene.world.step(2);
            ASSERT_FALSE(scene.world.rows().empty());
            scene.body->requestDeactivation();
            scene.world.step();
            ASSERT_FALSE(scene.body->isActive());
            scene.body->setFrame(Frame(Point(0.3f, 20.0f, 0.3f)));
            scene.body->requestActivation();
            scene.world.step();
            ASSERT_TRUE(scene.world.rows().empty());
            EXPECT_EQ(cache->getQueuedCount(), cache->getSize());
            if (cycle == 0)
                blocks = test::allocator().liveBlocks();
        }
        EXPECT_EQ(test::allocator().liveBlocks(), blocks);
    }
}

TEST_F(MeshDetector, ACapsuleLeaningOnALedgeIsPushedAwayFromTheEdgeNotUpFromAnEnd)
{
    // The grid ends at x = 4. The capsule leans at 45 degrees beside that edge, its core's
    // middle 0.4 from it, so its side sinks 0.1 into the edge while both ends lie off the top.
    GridSource source(8, 1.0f);
    MeshWorld world(false);
    world.ground(&source);
    const Vector away(0.7071068f, -0.7071068f, 0.0f);
    const Point edge(4.0f, 0.0f, 0.3f);
    world.capsule(Frame(edge + away * 0.4f), Vector(0.2828427f, 0.2828427f, 0.0f), kRadius);
    world.step();
    const auto rows = world.rows();
    ASSERT_FALSE(rows.empty());
    for (RBContactConstraint* row : rows) {
        EXPECT_GT(row->getAxis().dot(away), 0.999f);
        EXPECT_NEAR(row->getConstraintError(), -0.1f, 0.002f);
    }
}

namespace {

// A source of one triangle, by default under the origin, whose corners may lie on a line.
class OneTriangle : public RBCustomTriangleMeshGeometry {
public:
    explicit OneTriangle(const Point& third)
        : OneTriangle(Point(-2, 0, -2), third, Point(2, 0, -2))
    {
    }
    OneTriangle(const Point& a, const Point& b, const Point& c)
        : m_corners {a, b, c}
    {
        float low[3];
        float high[3];
        for (int i = 0; i < 3; ++i) {
            low[i] = std::fmin(std::fmin(a.get(i), b.get(i)), c.get(i));
            high[i] = std::fmax(std::fmax(a.get(i), b.get(i)), c.get(i));
        }
        setExtent(low[0], high[0], low[1], high[1], low[2], high[2]);
    }
    void collectTriangles(const AABB&, Array<RBTriangle>* triangles, int*, ElementInteraction*) const override
    {
        triangles->add(RBTriangle(m_corners[0], m_corners[1], m_corners[2], 0, 0, nullptr));
    }

private:
    Point m_corners[3];
};

} // namespace

TEST_F(MeshDetector, ADegenerateTriangleGivesNoContactAndATrueOneDoes)
{
    for (bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "corners on a line" : "a true triangle");
        OneTriangle source(flat ? Point(0, 0, -2) : Point(0, 0, 2));
        MeshWorld world(false);
        world.ground(&source);
        world.sphere(Frame(Point(0.0f, kRadius + 0.01f, -1.9f)), kRadius);
        world.step();
        EXPECT_EQ(world.rows().empty(), flat);
        for (RBContactConstraint* row : world.rows())
            EXPECT_NEAR(row->getAxis().getY(), 1.0f, 1e-5f);
    }
}

TEST_F(MeshDetector, ACapsuleSunkBesideASteepTriangleOverlapsItByItsNearestPairOnly)
{
    // A face sloping at 60 degrees whose top corner is the origin. The upright capsule's lower
    // end lies beside that corner, over none of the face, 0.32 from it: 0.18 of the radius
    // overlaps the triangle, while the face's plane lies 0.26 into the cap.
    const float rise = std::sqrt(3.0f) / 3.0f;
    OneTriangle source(Point(rise, -1, -1), Point(0, 0, 0), Point(rise, -1, 1));
    MeshWorld world(false);
    world.ground(&source);
    const Point end(0.1f, 0.3f, 0.0f);
    world.capsule(Frame(end + kUpright), kUpright, kRadius);
    world.step();
    const auto rows = world.rows();
    ASSERT_EQ(rows.size(), 1u);
    const Vector towardsEnd = Vector(end) / Vector(end).getLength();
    EXPECT_GT(rows[0]->getAxis().dot(towardsEnd), 0.999f);
    EXPECT_NEAR(rows[0]->getConstraintError(), Vector(end).getLength() - kRadius, 0.002f);
}

TEST_F(MeshDetector, APrismRestsHalfAnEpsilonAboveTheSourceAndIsPushedOutOfItAlongTheNormal)
{
    struct Case {
        float gap;
        float error;
    };
    // Apart, the rows carry the gap less half the epsilon; sunk, the depth itself, so that the
    // prism rises no faster than the error reduction times its depth; sunk less than half the
    // epsilon, that half epsilon, as when it touches.
    const Case cases[] = {{0.01f, 0.0f}, {-0.1f, -0.1f}, {-0.004f, -0.5f * kEpsilon}};
    for (Ground ground : kGrounds)
        for (const Case& c : cases) {
            SCOPED_TRACE(nameOf(ground, Shape::kPrism) + " at " + std::to_string(c.gap));
            Scene scene(ground, Shape::kPrism, c.gap, false);
            scene.world.step();
            const auto rows = scene.world.rows();
            ASSERT_FALSE(rows.empty());
            float least = kFloatMax;
            for (RBContactConstraint* row : rows) {
                EXPECT_NEAR(row->getAxis().getY(), 1.0f, 1e-5f);
                least = std::fmin(least, row->getConstraintError());
            }
            EXPECT_NEAR(least, c.error, 0.002f);
        }
}

TEST_F(MeshDetector, ACubeRestsOnALargeTriangleAndIsPushedOutFromItsFootprint)
{
    struct Case {
        float gap;
        float error;
    };
    // Lying flat, apart or sunk, a row at each corner of its footprint that the triangle holds
    // (its border x + z = 0 runs along the footprint's diagonal, so three), at most one more
    // where the distance query ends: apart with the gap less half the epsilon, sunk with the
    // depth, and sunk less than half the epsilon with that half epsilon.
    const Case cases[] = {{0.015f, 0.005f}, {-0.1f, -0.1f}, {-0.004f, -0.5f * kEpsilon}};
    const float held[3][2] = {{-kCubeHalf, -kCubeHalf}, {kCubeHalf, -kCubeHalf}, {-kCubeHalf, kCubeHalf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        OneTriangle source(Point(-50, 0, 50));
        MeshWorld world(false);
        world.ground(&source);
        world.cube(Frame(Point(0.0f, kCubeHalf + c.gap, 0.0f)), kCubeHalf);
        world.step();
        const auto rows = world.rows();
        EXPECT_GE(rows.size(), 3u);
        EXPECT_LE(rows.size(), 4u);
        for (RBContactConstraint* row : rows) {
            EXPECT_NEAR(row->getAxis().getY(), 1.0f, 1e-5f);
            EXPECT_NEAR(row->getConstraintError(), c.error, 0.002f);
        }
        for (const auto& corner : held) {
            // The side slabs clip a thousandth wide.
            bool found = false;
            for (RBContactConstraint* row : rows)
                found = found
                    || (std::fabs(row->getPoint().getX() - corner[0]) < 0.0015f
                        && std::fabs(row->getPoint().getZ() - corner[1]) < 0.0015f);
            EXPECT_TRUE(found) << corner[0] << " " << corner[1];
        }
    }
}

TEST_F(MeshDetector, ShapesDestroyedBetweenStepsLeaveTheOthersRestingAndANewWorldRunning)
{
    // Each pass of a mesh detector asks the caches for what the next one read in the step
    // before, and tells the one before it what it reads: the detectors destroyed with their
    // shapes, the last to run among them, must take no part in that afterwards.
    for (int world = 0; world < 2; ++world) {
        SCOPED_TRACE(world);
        GridSource source(16, 1.0f);
        MeshWorld scene;
        scene.ground(&source);
        std::vector<RigidBody*> bodies;
        for (int i = 0; i < 6; ++i) {
            // Set down resting, two metres apart.
            const float x = -5.0f + 2.0f * float(i);
            if (i % 3 == 0)
                bodies.push_back(scene.sphere(Frame(Point(x, kRadius, 0.3f)), kRadius));
            else if (i % 3 == 1)
                bodies.push_back(scene.cube(Frame(Point(x, kCubeHalf, 0.3f)), kCubeHalf));
            else
                bodies.push_back(scene.prism(Frame(Point(x, kPrismHalfHeight, 0.3f)), kRadius, kPrismHalfHeight));
        }
        // Awake throughout, so that every step runs every pass.
        for (RigidBody* body : bodies)
            body->setDeactivationThreshold(0.0f);
        scene.step(30);
        for (int i : {5, 0, 3}) {
            ASSERT_TRUE(scene.engine.destroy(bodies[std::size_t(i)]));
            bodies[std::size_t(i)] = nullptr;
            scene.step(10);
        }
        for (RigidBody* body : bodies) {
            if (!body)
                continue;
            EXPECT_LT(body->getVelocity().getLength(), 0.05f);
            EXPECT_GT(body->getFrame().getOrigin().getY(), 0.0f);
        }
        EXPECT_FALSE(scene.rows().empty());
    }
}

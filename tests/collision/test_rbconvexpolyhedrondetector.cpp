#include "kvr_testsupport.h"
#include "rbconvexpolyhedrondetector_world.h"
#include "rigidbody/kvr_rbconvexpolyhedrondetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kvr;
using test::PolyhedronWorld;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;

enum class Shape { Hull, Box, Sphere, Capsule };

const char* nameOf(Shape shape)
{
    switch (shape) {
    case Shape::Hull:
        return "hull";
    case Shape::Box:
        return "box";
    case Shape::Sphere:
        return "sphere";
    case Shape::Capsule:
        return "capsule";
    }
    return "";
}

const Vector kBoxHalf(0.5f, 0.3f, 0.5f);
constexpr float kSphereRadius = 0.5f;
const Vector kCapsuleExtent(0.4f, 0.0f, 0.0f);
constexpr float kCapsuleRadius = 0.3f;

/// How far the shape reaches above and below its body's origin, lying as made.
float halfHeightOf(Shape shape)
{
    switch (shape) {
    case Shape::Hull:
        return PolyhedronWorld::kHullHalfHeight;
    case Shape::Box:
        return kBoxHalf.getY();
    case Shape::Sphere:
        return kSphereRadius;
    case Shape::Capsule:
        return kCapsuleRadius;
    }
    return 0.0f;
}

RigidBody* make(PolyhedronWorld& world, Shape shape, const Frame& frame, bool dynamic = true)
{
    switch (shape) {
    case Shape::Hull:
        return world.hull(frame, dynamic);
    case Shape::Box:
        return world.box(frame, kBoxHalf, dynamic);
    case Shape::Sphere:
        return world.sphere(frame, kSphereRadius, dynamic);
    case Shape::Capsule:
        return world.capsule(frame, kCapsuleExtent, kCapsuleRadius, dynamic);
    }
    return nullptr;
}

/// The height of the shape's lowest point, wherever it has turned.
float lowestPoint(const PolyhedronWorld& world, Shape shape, const RigidBody* body)
{
    const Frame& frame = body->getFrame();
    switch (shape) {
    case Shape::Sphere:
        return frame.getOrigin().getY() - kSphereRadius;
    case Shape::Capsule: {
        const Vector half = frame.transformToParent(kCapsuleExtent);
        return frame.getOrigin().getY() - std::fabs(half.getY()) - kCapsuleRadius;
    }
    case Shape::Hull:
    case Shape::Box: {
        const RBConvexPolyhedronGeometry* polyhedron = shape == Shape::Hull
            ? static_cast<const RBConvexPolyhedronGeometry*>(world.polyhedra.back().get())
            : world.boxes.back().get();
        float lowest = kFloatMax;
        for (unsigned int i = 0; i < polyhedron->getVertexCount(); ++i)
            lowest = std::min(lowest, polyhedron->getVertex(i)->getPoint(frame).getY());
        return lowest;
    }
    }
    return 0.0f;
}

float leastError(const std::vector<RBContactConstraint*>& rows)
{
    float least = kFloatMax;
    for (const RBContactConstraint* row : rows)
        least = std::min(least, row->getConstraintError());
    return least;
}

/// Exposes the edge clipping.
struct Clipper : RBConvexPolyhedronDetector {
    using RBConvexPolyhedronDetector::clipGeometry;
};

} // namespace

// A gap of 0.015 is 0.005 more than the resting gap of half the epsilon; 0.05 is out of reach.
// Each pair is built with either shape below and either shape first, so that the engine meets
// every detector in both orders.
TEST(ConvexPolyhedronDetectors, EveryPairInEitherOrderReportsItsGapAlongTheNormal)
{
    const Shape pairs[][2] = {{Shape::Hull, Shape::Hull}, {Shape::Hull, Shape::Box}, {Shape::Box, Shape::Hull},
        {Shape::Hull, Shape::Sphere}, {Shape::Sphere, Shape::Hull}, {Shape::Hull, Shape::Capsule},
        {Shape::Capsule, Shape::Hull}};
    for (const auto& pair : pairs) {
        for (const bool upperFirst : {false, true}) {
            for (const float gap : {0.015f, 0.05f}) {
                SCOPED_TRACE(std::string(nameOf(pair[1])) + " on " + nameOf(pair[0])
                    + (upperFirst ? ", upper first" : "") + ", gap " + std::to_string(gap));
                PolyhedronWorld world(false);
                const Frame above(Point(0, halfHeightOf(pair[0]) + halfHeightOf(pair[1]) + gap, 0));
                RigidBody* upper = upperFirst ? make(world, pair[1], above) : nullptr;
                RigidBody* lower = make(world, pair[0], Frame(Point(0, 0, 0)));
                if (!upperFirst)
                    upper = make(world, pair[1], above);
                world.step();
                const std::vector<RBContactConstraint*> rows = world.rows();
                if (gap > kEpsilon) {
                    EXPECT_TRUE(rows.empty());
                    continue;
                }
                ASSERT_FALSE(rows.empty());
                for (const RBContactConstraint* row : rows) {
                    EXPECT_NEAR(row->getAxis().getLength(), 1.0f, 1e-5f);
                    // From element 1's shape towards element 2's, whichever order the pair took.
                    const Vector up = row->getBody1() == lower ? Vector(0, 1, 0) : Vector(0, -1, 0);
                    EXPECT_EQ(row->getBody2(), row->getBody1() == lower ? upper : lower);
                    EXPECT_NEAR(row->getAxis().dot(up), 1.0f, 1e-5f);
                }
                EXPECT_NEAR(leastError(rows), 0.005f, 0.001f);
            }
        }
    }
}

TEST(ConvexPolyhedronDetectors, DroppedShapesSleepResting)
{
    struct Case {
        Shape shape;
        bool onBox; // else on a hull
    };
    const Case cases[] = {{Shape::Hull, false}, {Shape::Box, false}, {Shape::Sphere, false}, {Shape::Capsule, false},
        {Shape::Hull, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.shape)) + (c.onBox ? " on a box" : " on a hull"));
        PolyhedronWorld world(true);
        if (c.onBox)
            world.boxGround();
        else
            world.hullGround();
        RigidBody* body = make(world, c.shape, Frame(Point(0, halfHeightOf(c.shape) + 0.5f, 0)));
        int steps = 0;
        while (body->isActive() && steps < 300) {
            world.step();
            ++steps;
        }
        EXPECT_FALSE(body->isActive()) << "still awake after 5 s";
        const float gap = lowestPoint(world, c.shape, body);
        EXPECT_GT(gap, -0.005f);
        EXPECT_LT(gap, 0.04f);
    }
}

// Each shape starts 0.1 deep in the ground and is pushed out, also when a polyhedron's frame
// origin lies outside it: the ground's far above the shape, or the dropped hull's deep below
// the ground.
TEST(ConvexPolyhedronDetectors, ShapesStartedInTheGroundArePushedOut)
{
    struct Case {
        const char* what;
        Shape shape;
        float groundOrigin; // height of the ground's frame origin; its top stays at y = 0
        float hullOffset; // of the dropped hull's vertices from its origin, along y
    };
    const Case cases[] = {
        {"hull", Shape::Hull, -1.0f, 0.0f},
        {"box", Shape::Box, -1.0f, 0.0f},
        {"sphere", Shape::Sphere, -1.0f, 0.0f},
        {"capsule", Shape::Capsule, -1.0f, 0.0f},
        {"box under a ground origin above it", Shape::Box, 2.0f, 0.0f},
        {"hull whose origin lies under the ground", Shape::Hull, -1.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolyhedronWorld world(true);
        world.polyhedron(Frame(Point(0, c.groundOrigin, 0)),
            test::makePrism(8, 6.0f, 1.0f, Vector(0, -1.0f - c.groundOrigin, 0)), false);
        const float height = halfHeightOf(c.shape) - 0.1f;
        RigidBody* body = c.hullOffset != 0.0f ? world.polyhedron(Frame(Point(0, height - c.hullOffset, 0)),
                              test::makePrism(6, PolyhedronWorld::kHullRadius, PolyhedronWorld::kHullHalfHeight,
                                  Vector(0, c.hullOffset, 0)))
                                               : make(world, c.shape, Frame(Point(0, height, 0)));
        world.step(60);
        const float gap = lowestPoint(world, c.shape, body);
        EXPECT_GT(gap, -0.005f);
        EXPECT_LT(gap, 0.04f);
    }
}

TEST(ConvexPolyhedronDetectors, APolyhedronWhollyInsideAnotherGetsNoContact)
{
    PolyhedronWorld world(false);
    world.box(Frame(Point(0, 0, 0)), Vector(2, 2, 2));
    world.hull(Frame(Point(0.3f, 0.2f, 0)));
    world.step();
    EXPECT_TRUE(world.rows().empty());
}

// Two polyhedra sunk 0.1 into each other, face to face: every contact lies where they overlap
// and pushes them apart by at least the epsilon.
TEST(ConvexPolyhedronDetectors, OverlappingPolyhedraGetContactsAcrossTheOverlap)
{
    PolyhedronWorld world(false);
    RigidBody* lower = world.box(Frame(Point(0, 0, 0)), Vector(1, 0.5f, 1));
    RigidBody* upper = world.hull(Frame(Point(0, 0.5f + PolyhedronWorld::kHullHalfHeight - 0.1f, 0)));
    world.step();
    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.size(), RBConvexPolyhedronDetector::kContactsPerNormal);
    for (const RBContactConstraint* row : rows) {
        const float up = row->getBody1() == lower ? 1.0f : -1.0f;
        EXPECT_EQ(row->getBody2(), row->getBody1() == lower ? upper : lower);
        EXPECT_NEAR(row->getAxis().getY(), up, 1e-4f);
        EXPECT_LE(row->getConstraintError(), -kEpsilon + 1e-5f);
        EXPECT_GE(row->getConstraintError(), -0.1f - 1.5f * kEpsilon - 1e-4f);
        EXPECT_NEAR(row->getPoint().getY(), 0.45f, 0.05f + kEpsilon);
    }
}

// Two square prisms turned diagonally, so that their bounds overlap while they stand 0.42
// apart. The lower one is then rebuilt larger, to within 0.01 of the other: the next step
// measures it as it now is.
TEST(ConvexPolyhedronDetectors, AReloadedGeometryIsMeasuredAsItNowIs)
{
    PolyhedronWorld world(false);
    world.polyhedron(Frame(Point(0, 0, 0)), test::makePrism(4, 0.5f, 0.4f), false);
    world.polyhedron(Frame(Point(0.8f, 0, 0.8f)), test::makePrism(4, 0.5f, 0.4f));
    world.step(3);
    EXPECT_TRUE(world.rows().empty());
    // Facing edges on x + z = R and x + z = 1.6 - 0.5: a gap of 0.01 for this R.
    const float grown = 1.1f - 0.01f * std::sqrt(2.0f);
    *world.polyhedra[0] = *test::makePrism(4, grown, 0.4f);
    world.step();
    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0]->getConstraintError(), 0.01f - 0.5f * kEpsilon, 1e-4f);
}

TEST(ConvexPolyhedronDetectors, APairOfStaticPolyhedraGetsNoContact)
{
    PolyhedronWorld world(false);
    world.hull(Frame(Point(0, 0, 0)), false);
    world.box(Frame(Point(0, 0.7f, 0)), kBoxHalf, false);
    world.step();
    EXPECT_TRUE(world.rows().empty());
}

// The edges of the cube of half size 0.5 against hand-picked planes, counted by hand: 12
// edges, 8 vertices.
TEST(ConvexPolyhedronDetectors, EdgeClippingKeepsWhatLiesInsideEveryPlane)
{
    struct Case {
        const char* what;
        std::vector<Plane> planes;
        float offset;
        unsigned int points, vertices;
        float crossingX; // of every point appended
    };
    const float e = kEpsilon;
    const Case cases[] = {
        {"no planes", {}, 0.0f, 0, 8, 0.0f},
        {"x <= 0: four edges cross once", {Plane(1, 0, 0, 0)}, 0.0f, 4, 4, 0.0f},
        {"|x| <= 0.2: four edges cross twice", {Plane(1, 0, 0, -0.2f), Plane(-1, 0, 0, -0.2f)}, 0.0f, 8, 0, 0.2f},
        {"one plane leaves nothing, whatever the others", {Plane(0, 1, 0, 0), Plane(1, 0, 0, 1)}, 0.0f, 0, 0, 0.0f},
        {"a vertex half the offset out is in", {Plane(1, 0, 0, -0.5f + 0.5f * e)}, e, 0, 8, 0.0f},
        {"a vertex twice the offset out is out", {Plane(1, 0, 0, -0.5f + 2.0f * e)}, e, 4, 4, 0.5f - e},
    };
    RBBoxGeometry cube(Point(0.5f, 0.5f, 0.5f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Array<Plane> planes;
        for (const Plane& plane : c.planes)
            planes.add(plane);
        Array<Point> points;
        Set<const Point*> vertices;
        Clipper::clipGeometry(&cube, planes, points, vertices, c.offset);
        EXPECT_EQ(points.getSize(), c.points);
        EXPECT_EQ(vertices.getSize(), c.vertices);
        for (const Point& point : points)
            EXPECT_NEAR(std::fabs(point.getX()), c.crossingX, 1e-6f);
        // The vertex set names the cube's own positions.
        for (const Point* vertex : vertices) {
            bool found = false;
            for (unsigned int i = 0; i < cube.getVertexCount(); ++i)
                found = found || vertex == &cube.getVertex(i)->point;
            EXPECT_TRUE(found);
        }
    }
}

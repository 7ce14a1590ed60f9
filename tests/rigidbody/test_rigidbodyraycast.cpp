// The world ray cast finds the nearest element of any rigid body: it agrees with rays worked out
// by hand against every sphere and box, whenever the bodies were placed, and honours its filters.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using namespace kvr;

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kGrazingTolerance = 0.01f;

class World {
public:
    World()
        : engine(new DefaultProximityDetector())
        , module(new RigidBodyModule())
    {
        engine.insert(module);
        engine.setGravity(10.0f);
    }
    ~World()
    {
        engine.destroyAll();
        for (RBGeometry* shape : shapes)
            delete shape;
        MemoryManager::flush(0);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// A body with one sphere of `radius` (a box of half sizes `half` when radius is 0), placed
    /// at `local` in the body.
    RigidBody* add(RigidBody* body, float radius, const Vector& half, const Frame& local = Frame())
    {
        if (radius > 0.0f) {
            auto* sphere = new RBSphereGeometry(radius);
            shapes.push_back(sphere);
            body->insertElement(new RBSphereElement(sphere, nullptr, local));
        } else {
            auto* box = new RBBoxGeometry(2 * half.getX(), 2 * half.getY(), 2 * half.getZ());
            shapes.push_back(box);
            body->insertElement(new RBBoxElement(box, nullptr, local));
        }
        engine.insert(body);
        return body;
    }
    void step(int count)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kStep);
    }

    Engine engine;
    RigidBodyModule* module;
    std::vector<RBGeometry*> shapes;
};

/// The nearest entry of the ray o + t d, t >= 0, into a sphere or box placed at `frame`, worked
/// out in closed form; FLT_MAX when it misses. Rays start outside every shape.
float entry(const Point& o, const Vector& d, const Frame& frame, float radius, const Vector& half)
{
    const Point p = frame.transformToLocal(o);
    const Vector v = frame.transformToLocal(d);
    if (radius > 0.0f) {
        // |p + t v|^2 = r^2 with |v| = 1, in double precision.
        const double b = -(double(p.getX()) * v.getX() + double(p.getY()) * v.getY() + double(p.getZ()) * v.getZ());
        const double c = double(p.getX()) * p.getX() + double(p.getY()) * p.getY() + double(p.getZ()) * p.getZ()
            - double(radius) * radius;
        const double discriminant = b * b - c;
        if (discriminant < 0.0)
            return FLT_MAX;
        const double t = b - std::sqrt(discriminant);
        return t >= 0.0 ? float(t) : FLT_MAX;
    }
    // Slabs: the latest entry before the earliest exit.
    float enter = 0.0f, leave = FLT_MAX;
    for (int i = 0; i < 3; ++i) {
        if (v.get(i) == 0.0f) {
            if (std::fabs(p.get(i)) > half.get(i))
                return FLT_MAX;
            continue;
        }
        float t0 = (-half.get(i) - p.get(i)) / v.get(i), t1 = (half.get(i) - p.get(i)) / v.get(i);
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    return enter <= leave ? enter : FLT_MAX;
}

struct Shape {
    RigidBody* body;
    Frame local;
    float radius;
    Vector half;
};

struct RandomScene {
    explicit RandomScene(World& world, unsigned int seed)
        : random(seed)
    {
        std::uniform_real_distribution<float> across(-8.0f, 8.0f), size(0.2f, 1.2f), turn(-3.0f, 3.0f);
        for (int i = 0; i < 60; ++i) {
            Frame at(Point(across(random), across(random), across(random)));
            at.rotate(turn(random), turn(random), turn(random));
            // Every third element sits off its body's origin, turned.
            Frame local;
            if (i % 3 == 0) {
                local = Frame(Point(size(random), -size(random), size(random)));
                local.rotate(turn(random), 0.0f, turn(random));
            }
            const float radius = i % 2 ? size(random) : 0.0f;
            const Vector half(size(random), size(random), size(random));
            // Most bodies are static, so that their stored bounds stay valid across steps.
            RigidBody* body = i % 4 ? new RigidBody(at) : new RigidBody(at, 1.0f, InertiaTensor(1.0f));
            shapes.push_back({world.add(body, radius, half, local), local, radius, half});
        }
    }

    /// The body hit first, by hand; null for a miss.
    RigidBody* nearest(const Point& o, const Direction& d, float* distance) const
    {
        RigidBody* hit = nullptr;
        float best = FLT_MAX;
        for (const Shape& shape : shapes) {
            const Frame global = shape.body->getFrame().transformToParent(shape.local);
            const float t = entry(o, Vector(d), global, shape.radius, shape.half);
            if (t < best) {
                best = t;
                hit = shape.body;
            }
        }
        *distance = best;
        return hit;
    }

    /// A ray from a sphere of radius 30 around the scene towards a point inside it.
    void ray(Point* origin, Direction* direction)
    {
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), inner(-6.0f, 6.0f);
        Vector from(unit(random), unit(random), unit(random));
        if (from.getLengthSquared() < 0.01f)
            from = Vector(1, 0, 0);
        *origin = Point(from.normalize().scale(30.0f));
        *direction = Direction(origin->getVectorTo(Point(inner(random), inner(random), inner(random))), false);
    }

    /// Casts `count` rays and counts the hits, checking each against the hand-worked answer.
    int agreeOn(RigidBodyModule* module, int count)
    {
        int hits = 0;
        for (int i = 0; i < count; ++i) {
            Point origin;
            Direction direction;
            ray(&origin, &direction);
            float expected = 0.0f;
            RigidBody* expectedBody = nearest(origin, direction, &expected);
            RigidBody* body = nullptr;
            Point point;
            bool hit = module->raycast(origin, direction, &body, &point, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr);
            EXPECT_EQ(hit, expectedBody != nullptr) << i;
            if (!hit || !expectedBody)
                continue;
            ++hits;
            EXPECT_EQ(body, expectedBody) << i;
            // A ray that grazes a sphere meets it where a single-precision root loses half its
            // digits, so hits some 30 away agree to within a centimetre.
            EXPECT_NEAR(origin.getDistanceTo(point), expected, kGrazingTolerance) << i;
        }
        return hits;
    }

    std::mt19937 random;
    std::vector<Shape> shapes;
};

RigidBody* castDown(RigidBodyModule* module, const Point& from, Point* point = nullptr, Direction* normal = nullptr,
    Array<int>* onlyTypes = nullptr, Array<int>* exceptTypes = nullptr, Array<RigidBody*>* onlyBodies = nullptr,
    Array<RigidBody*>* exceptBodies = nullptr)
{
    RigidBody* body = nullptr;
    module->raycast(from, Direction(0, -1, 0, true), &body, point, normal, onlyTypes, exceptTypes, onlyBodies,
        exceptBodies, nullptr, nullptr, nullptr);
    return body;
}

} // namespace

TEST(RigidBodyRaycast, AgreesWithHandWorkedRaysBeforeTheFirstStepAfterStepsAndAfterMovingBodies)
{
    World world;
    RandomScene scene(world, 7);
    constexpr int kRays = 400;
    // Before the first step no bounds have been worked out.
    const int before = scene.agreeOn(world.module, kRays);
    world.step(20);
    const int stepped = scene.agreeOn(world.module, kRays);
    // Moved by hand, far from where their bounds were last brought up to date.
    std::uniform_real_distribution<float> across(-8.0f, 8.0f);
    for (const Shape& shape : scene.shapes)
        shape.body->setFrame(Frame(Point(across(scene.random), across(scene.random), across(scene.random))));
    const int moved = scene.agreeOn(world.module, kRays);
    // Enough rays hit, and enough miss, for the agreement to mean something.
    for (int hits : {before, stepped, moved}) {
        EXPECT_GT(hits, kRays / 4);
        EXPECT_LT(hits, kRays);
    }
}

TEST(RigidBodyRaycast, HitReportsPointNormalElementAndLeavesOutputsAloneOnAMiss)
{
    World world;
    RigidBody* box = world.add(new RigidBody(), 0.0f, Vector(1, 1, 1));
    world.step(1);

    RigidBody* body = nullptr;
    Point point;
    Direction normal;
    RBElement* element = nullptr;
    int triangle = -1, extra = -1;
    ASSERT_TRUE(world.module->raycast(Point(0, 10, 0), Direction(0, -1, 0, true), &body, &point, &normal, nullptr,
        nullptr, nullptr, nullptr, &element, &triangle, &extra));
    EXPECT_EQ(body, box);
    EXPECT_EQ(element, box->getElements().getFirst());
    EXPECT_NEAR(point.getDistanceTo(Point(0, 1, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(normal.dot(Vector(0, 1, 0)), 1.0f, 1e-5f);
    EXPECT_EQ(triangle, 0);
    EXPECT_EQ(extra, 0);

    // Beside the box, and pointing away from it: nothing is hit and nothing is written.
    const Point untouched(7, 7, 7);
    point = untouched;
    body = nullptr;
    EXPECT_FALSE(world.module->raycast(Point(3, 10, 0), Direction(0, -1, 0, true), &body, &point, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(world.module->raycast(Point(0, 10, 0), Direction(0, 1, 0, true), &body, &point, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(point, untouched);
}

TEST(RigidBodyRaycast, AnElementBehindAStartInsideItsBoundsIsStillTested)
{
    World world;
    // A long flat slab whose centre lies behind the start, which lies inside its bounds' sphere.
    RigidBody* slab = world.add(new RigidBody(Frame(Point(-4, 0, 0))), 0.0f, Vector(5, 0.5f, 1));
    world.step(1);
    Point point;
    EXPECT_EQ(castDown(world.module, Point(0, 2, 0), &point), slab);
    EXPECT_NEAR(point.getY(), 0.5f, 1e-5f);
}

TEST(RigidBodyRaycast, FiltersByTypeAndByBodyMustAllPass)
{
    World world;
    // A stack of static boxes below the ray, types 1, 2, 3 from the top down.
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < 3; ++i) {
        RigidBody* box = world.add(new RigidBody(Frame(Point(0, -3.0f * i, 0))), 0.0f, Vector(1, 1, 1));
        box->setType(unsigned(i + 1));
        boxes.push_back(box);
    }
    world.step(1);
    Array<int> typeTwoAndThree;
    typeTwoAndThree.add(2);
    typeTwoAndThree.add(3);
    Array<int> typeTwo;
    typeTwo.add(2);
    Array<RigidBody*> top;
    top.add(boxes[0]);
    Array<RigidBody*> topAndBottom;
    topAndBottom.add(boxes[0]);
    topAndBottom.add(boxes[2]);

    const Point from(0, 10, 0);
    EXPECT_EQ(castDown(world.module, from), boxes[0]);
    EXPECT_EQ(castDown(world.module, from, nullptr, nullptr, &typeTwoAndThree), boxes[1]);
    EXPECT_EQ(castDown(world.module, from, nullptr, nullptr, nullptr, &typeTwo), boxes[0]);
    EXPECT_EQ(castDown(world.module, from, nullptr, nullptr, nullptr, nullptr, &topAndBottom), boxes[0]);
    EXPECT_EQ(castDown(world.module, from, nullptr, nullptr, nullptr, nullptr, nullptr, &top), boxes[1]);
    // Type 2 or 3, and one of the top and the bottom: only the bottom passes both.
    EXPECT_EQ(castDown(world.module, from, nullptr, nullptr, &typeTwoAndThree, nullptr, &topAndBottom), boxes[2]);
    EXPECT_EQ(castDown(world.module, from, nullptr, nullptr, &typeTwo, nullptr, &topAndBottom), nullptr);
}

TEST(RigidBodyRaycast, WorldAnchorDestroyedByTheApplicationIsMadeAgain)
{
    World world;
    RigidBody* anchor = world.module->getWorldAnchor();
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(world.module->getWorldAnchor(), anchor);
    world.engine.destroy(anchor);
    RigidBody* again = world.module->getWorldAnchor();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(world.engine.getItems().indexOf(again), -1);
    EXPECT_FALSE(again->isDynamic());
    // Removing the module destroys the anchor it holds, once.
    world.engine.remove(world.module);
    EXPECT_EQ(world.engine.getItems().indexOf(again), -1);
    world.engine.insert(world.module);
}

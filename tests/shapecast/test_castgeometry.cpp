// Shape casts against the answers of plane geometry: casts that meet a face, a tilted face, an
// edge or a cap off-centre, casts turned by their frames, hits and misses by a hair, and the list
// of every hit along a row of bodies.

#include "kvr_testsupport.h"
#include "shapecast_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace kvr;
using test::ShapeCastWorld;

namespace {

constexpr float kPointTolerance = 0.001f;
/// Convex casts stop once within the ray cast's touching distance of the target.
constexpr float kShapeTolerance = 0.01f;

constexpr float kSin30 = 0.5f;
const float kCos30 = std::sqrt(3.0f) / 2;
const float kSqrt2 = std::sqrt(2.0f);

/// A frame at `origin` turned by `angle` about z, its x axis at (cos, sin, 0).
Frame turned(float angle, const Point& origin = Point())
{
    Frame frame(origin);
    frame.rotate(Vector(0, 0, angle));
    return frame;
}

/// A frame at `origin` turned by `angle` about x, its y axis at (0, cos, sin).
Frame turnedAboutX(float angle, const Point& origin = Point())
{
    Frame frame(origin);
    frame.rotate(Vector(angle, 0, 0));
    return frame;
}

/// A frame at `origin` turned by `angle` about y, its x axis at (cos, 0, -sin).
Frame turnedAboutY(float angle, const Point& origin = Point())
{
    Frame frame(origin);
    frame.rotate(Vector(0, angle, 0));
    return frame;
}

/// A coordinate of a contact that may lie anywhere along an edge or a line of the shapes.
const float kAnywhere = std::nanf("");

struct Scene {
    const char* name;
    /// Builds the target and returns the cast.
    std::function<ShapeCast*(ShapeCastWorld&)> make;
    float length;
    Point point;
    Vector normal;
};

} // namespace

TEST(CastGeometry, CastsStopWhereTheGeometryOfTheirPathSaysAndFaceTheSurfaceMet)
{
    const float kPi6 = 0.52359878f;
    const float kPi4 = 0.78539816f;
    const Vector up(0, 1, 0);
    const Vector down(0, -1, 0);
    const Scene scenes[] = {
        // A sphere of radius 0.5 from y = 5 onto the top of a unit box: the gap less the radius.
        {"sphere onto a box top",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.box(Vector(1, 1, 1)));
                return w.cast(new SphereShapeCastElement(0.5f), Point(0.3f, 5, 0.2f), down);
            },
            3.5f, Point(0.3f, 1, 0.2f), up},
        // The box turned 30 degrees about z: its top face has the normal n = (-sin, cos, 0) and
        // n.p = 1, so the centre stops where n.c = 1.5, at y = 1.5 / cos 30.
        {"sphere onto a tilted box face",
            [&](ShapeCastWorld& w) {
                w.body(turned(kPi6), w.box(Vector(1, 1, 1)));
                return w.cast(new SphereShapeCastElement(0.5f), Point(0, 5, 0), down);
            },
            5 - 1.5f / kCos30, Point(0.5f * kSin30, 1.5f / kCos30 - 0.5f * kCos30, 0), Vector(-kSin30, kCos30, 0)},
        {"sphere onto a tilted polyhedron face",
            [&](ShapeCastWorld& w) {
                w.body(turned(kPi6), w.cube(1.0f));
                return w.cast(new SphereShapeCastElement(0.5f), Point(0, 5, 0), down);
            },
            5 - 1.5f / kCos30, Point(0.5f * kSin30, 1.5f / kCos30 - 0.5f * kCos30, 0), Vector(-kSin30, kCos30, 0)},
        // Turned 45 degrees the box shows an edge at y = sqrt 2.
        {"sphere onto a box edge",
            [&](ShapeCastWorld& w) {
                w.body(turned(kPi4), w.box(Vector(1, 1, 1)));
                return w.cast(new SphereShapeCastElement(0.5f), Point(0, 5, 0.4f), down);
            },
            5 - kSqrt2 - 0.5f, Point(0, kSqrt2, 0.4f), up},
        // Off-centre against a sphere of radius 1: the centres meet at distance 1.5, with the
        // centre at (-1.2, 0.9), and the contact lies at 1/1.5 of that.
        {"sphere passing off-centre onto a sphere",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.sphere(1.0f));
                return w.cast(new SphereShapeCastElement(0.5f), Point(-10, 0.9f, 0));
            },
            8.8f, Point(-0.8f, 0.6f, 0), Vector(-0.8f, 0.6f, 0)},
        // A capsule along y from -2 to 2 of radius 1, met on its upper cap: the centre stops
        // 1.5 from the cap's centre (0, 2), at x = -sqrt(1.5^2 - 0.6^2).
        {"sphere onto a capsule's cap",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.capsule(Vector(0, 2, 0), 1.0f));
                return w.cast(new SphereShapeCastElement(0.5f), Point(-10, 2.6f, 0));
            },
            10 - std::sqrt(2.25f - 0.36f), Point(-std::sqrt(2.25f - 0.36f) / 1.5f, 2 + 0.6f / 1.5f, 0),
            Vector(-std::sqrt(2.25f - 0.36f) / 1.5f, 0.6f / 1.5f, 0)},
        // The wall turned 30 degrees about y faces n = (-cos, 0, sin): the centre stops where
        // n.c = 0.5, at x = -0.5 / cos 30.
        {"sphere onto a tilted mesh",
            [&](ShapeCastWorld& w) {
                w.body(turnedAboutY(kPi6, Point(0, 2, 0)), w.wall(4.0f));
                return w.cast(new SphereShapeCastElement(0.5f), Point(-10, 0, 0));
            },
            10 - 0.5f / kCos30, Point(-0.5f / kCos30 + 0.5f * kCos30, 0, -0.5f * kSin30), Vector(-kCos30, 0, kSin30)},
        // A capsule lying along x falls flat onto the box; standing upright it falls on its cap.
        {"lying capsule onto a box top",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.box(Vector(2, 1, 2)));
                return w.cast(new CapsuleShapeCastElement(0.5f, 2.0f), Point(0, 5, 0), down);
            },
            3.5f, Point(kAnywhere, 1, 0), up},
        {"standing capsule onto a box top",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.box(Vector(2, 1, 2)));
                return w.cast(new CapsuleShapeCastElement(turned(2 * kPi4), 0.5f, 2.0f), Point(0.5f, 5, 0), down);
            },
            // The cap's lowest point is found only to within sqrt(2 r d) sideways, d the touching
            // distance of the ray cast.
            2.5f, Point(kAnywhere, 1, 0), up},
        // A cube of half size 0.5 turned 45 degrees by the cast's frame hangs an edge sqrt 0.5
        // below its centre; the direction stays that of the world.
        {"turned box onto a box top",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.box(Vector(2, 1, 2)));
                auto* cast = new ShapeCast(
                    turned(kPi4, Point(0, 5, 0)), Direction(down, false), kFloatMax, ShapeCast::kClosestHit);
                cast->insertElement(new BoxShapeCastElement(1, 1, 1));
                w.engine.insert(cast);
                return cast;
            },
            4 - 0.5f * kSqrt2, Point(0, 1, kAnywhere), up},
        {"box turned by its own frame onto a sphere",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.sphere(1.0f));
                return w.cast(new BoxShapeCastElement(turned(kPi4), 1, 1, 1), Point(0, 5, 0), down);
            },
            4 - 0.5f * kSqrt2, Point(0, 1, 0), up},
        // Two unit boxes turned 45 degrees about crossing axes meet edge on edge: the cast's lowest
        // edge hangs sqrt 0.5 below its centre, the target's highest stands sqrt 2 above its own.
        {"box edge across a box edge",
            [&](ShapeCastWorld& w) {
                w.body(turnedAboutX(kPi4), w.box(Vector(1, 1, 1)));
                auto* cast = new ShapeCast(
                    turned(kPi4, Point(0, 5, 0)), Direction(down, false), kFloatMax, ShapeCast::kClosestHit);
                cast->insertElement(new BoxShapeCastElement(1, 1, 1));
                w.engine.insert(cast);
                return cast;
            },
            5 - 0.5f * kSqrt2 - kSqrt2, Point(0, kSqrt2, 0), up},
        {"capsule across a capsule",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.capsule(Vector(0, 0, 2), 0.5f));
                return w.cast(new CapsuleShapeCastElement(0.3f, 2.0f), Point(0, 5, 0), down);
            },
            5 - 0.5f - 0.3f, Point(0, 0.5f, 0), up},
        // A capsule of radius 0.5 along (cos 30, sin 30, 0): a sphere of radius 0.25 falling onto
        // its axis stops where its centre is 0.75 from it, 0.75 / cos 30 above the axis.
        {"sphere onto a tilted capsule",
            [&](ShapeCastWorld& w) {
                w.body(turned(kPi6), w.capsule(Vector(2, 0, 0), 0.5f));
                return w.cast(new SphereShapeCastElement(0.25f), Point(0, 5, 0), down);
            },
            5 - 0.75f / kCos30, Point(0.25f * kSin30, 0.75f / kCos30 - 0.25f * kCos30, 0), Vector(-kSin30, kCos30, 0)},
        // A character's capsule of radius 0.5 along (1, 1, 0) / sqrt 2 through the origin.
        {"sphere onto a tilted character",
            [&](ShapeCastWorld& w) {
                w.character(Point(-1, -1, 0), Point(1, 1, 0), 0.5f);
                return w.cast(new SphereShapeCastElement(0.25f), Point(0, 5, 0), down);
            },
            5 - 0.75f * kSqrt2, Point(0.25f / kSqrt2, 0.75f * kSqrt2 - 0.25f / kSqrt2, 0), Vector(-1, 1, 0)},
        // The box's corner edge (0.25, -0.25) from its centre meets the capsule first: its
        // distance from the axis, (y - 0.5) / sqrt 2, is the radius.
        {"box onto a tilted character",
            [&](ShapeCastWorld& w) {
                w.character(Point(-1, -1, 0), Point(1, 1, 0), 0.5f);
                return w.cast(new BoxShapeCastElement(0.5f, 0.5f, 0.5f), Point(0, 5, 0), down);
            },
            5 - 0.5f - 0.5f * kSqrt2, Point(0.25f, 0.25f + 0.5f * kSqrt2, kAnywhere), Vector(-1, 1, 0)},
        {"point onto a tilted character",
            [&](ShapeCastWorld& w) {
                w.character(Point(-1, -1, 0), Point(1, 1, 0), 0.5f);
                return w.cast(new PointShapeCastElement, Point(0, 5, 0), down);
            },
            5 - 0.5f * kSqrt2, Point(0, 0.5f * kSqrt2, 0), Vector(-1, 1, 0)},
        // Off the axis by 0.2 in z, the ray meets the tilted capsule where (y cos 30)^2 + 0.2^2
        // is its radius squared.
        {"point onto a tilted capsule off its axis",
            [&](ShapeCastWorld& w) {
                w.body(turned(kPi6), w.capsule(Vector(2, 0, 0), 0.5f));
                return w.cast(new PointShapeCastElement, Point(0, 5, 0.2f), down);
            },
            5 - std::sqrt(0.21f) / kCos30, Point(0, std::sqrt(0.21f) / kCos30, 0.2f),
            Vector(-kSin30 * std::sqrt(0.21f), kCos30 * std::sqrt(0.21f), 0.2f)},
        // Points: off-centre onto a sphere, straight down onto a tilted face (y = 1 / cos 30 at
        // x = 0), and slantwise onto a box top.
        {"point off-centre onto a sphere",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.sphere(1.0f));
                return w.cast(new PointShapeCastElement, Point(-10, 0.6f, 0));
            },
            9.2f, Point(-0.8f, 0.6f, 0), Vector(-0.8f, 0.6f, 0)},
        {"point onto a tilted box face",
            [&](ShapeCastWorld& w) {
                w.body(turned(kPi6), w.box(Vector(1, 1, 1)));
                return w.cast(new PointShapeCastElement, Point(0, 5, 0), down);
            },
            5 - 1 / kCos30, Point(0, 1 / kCos30, 0), Vector(-kSin30, kCos30, 0)},
        {"point onto a tilted polyhedron face",
            [&](ShapeCastWorld& w) {
                w.body(turned(kPi6), w.cube(1.0f));
                return w.cast(new PointShapeCastElement, Point(0, 5, 0), down);
            },
            5 - 1 / kCos30, Point(0, 1 / kCos30, 0), Vector(-kSin30, kCos30, 0)},
        {"point slantwise onto a box top",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.box(Vector(1, 1, 1)));
                return w.cast(new PointShapeCastElement, Point(-4, 5, 0), Vector(1, -1, 0));
            },
            4 * kSqrt2, Point(0, 1, 0), up},
        {"point onto a tilted mesh",
            [&](ShapeCastWorld& w) {
                w.body(turnedAboutY(kPi6, Point(0, 2, 0.5f)), w.wall(4.0f));
                return w.cast(new PointShapeCastElement, Point(-10, 0, 0));
            },
            10 - 0.5f * kSin30 / kCos30, Point(-0.5f * kSin30 / kCos30, 0, 0), Vector(-kCos30, 0, kSin30)},
        {"point onto a capsule's cap",
            [&](ShapeCastWorld& w) {
                w.body(Frame(), w.capsule(Vector(0, 2, 0), 1.0f));
                return w.cast(new PointShapeCastElement, Point(-10, 2.6f, 0));
            },
            9.2f, Point(-0.8f, 2.6f, 0), Vector(-0.8f, 0.6f, 0)},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        ShapeCastWorld world;
        ShapeCast* cast = scene.make(world);
        world.step();
        cast->forceUpdate(ShapeCast::kSynchronize);
        ASSERT_TRUE(cast->hasContact());
        const bool point = cast->getLocalElement()->hasCapability(ClassId::kPointShapeCastElement);
        const float tolerance = point ? kPointTolerance : kShapeTolerance;
        EXPECT_NEAR(cast->getLength(), scene.length, tolerance);
        for (int axis = 0; axis < 3; ++axis) {
            if (!std::isnan(scene.point.get(axis))) {
                EXPECT_NEAR(cast->getPoint().get(axis), scene.point.get(axis), tolerance) << "axis " << axis;
            }
        }
        // A convex cast's normal is the closest vector of its last advance, which leans a degree
        // or two from the surface normal of a curved target; 0.999 allows 2.6 degrees.
        EXPECT_GT(cast->getNormal().dot(Direction(scene.normal, false)), 0.999f)
            << cast->getNormal().getX() << " " << cast->getNormal().getY() << " " << cast->getNormal().getZ();
    }
}

TEST(CastGeometry, AHairBesideAnEdgeMissesAndAHairOverItHits)
{
    // The box's edge runs along z at (x, y) = (-1, 1). A sphere of radius 0.5 whose centre passes
    // 0.01 below y = 1.5 meets the edge with its centre sqrt(0.5^2 - 0.49^2) before x = -1; 0.01
    // above it passes clear. A point 0.001 below or above the top face hits the face or misses.
    // The sphere's exact answer for 0.001 above is a miss; see its row.
    const struct {
        const char* name;
        bool sphere;
        float y;
        bool hits;
        float length;
        float tolerance;
    } kPaths[] = {
        {"sphere over the edge", true, 1.49f, true, 9 - std::sqrt(0.25f - 0.49f * 0.49f), kShapeTolerance},
        {"sphere past the edge", true, 1.51f, false, 0, 0},
        // 0.001 clear lies within the ray cast's touching distance, sqrt(100 eps) = 0.0035: the
        // miss counts as a hit near the closest approach, 9 along, where it may stop up to
        // sqrt(2 r 0.0035) = 0.06 short (8.979 here).
        {"sphere a hair past the edge", true, 1.501f, true, 9.0f - 0.03f, 0.03f},
        {"point under the top", false, 0.999f, true, 9, kPointTolerance},
        {"point over the top", false, 1.001f, false, 0, 0},
    };
    for (const auto& path : kPaths) {
        SCOPED_TRACE(path.name);
        ShapeCastWorld world;
        world.body(Frame(), world.box(Vector(1, 1, 1)));
        ShapeCastElement* element = path.sphere ? static_cast<ShapeCastElement*>(new SphereShapeCastElement(0.5f))
                                                : new PointShapeCastElement;
        ShapeCast* cast = world.cast(element, Point(-10, path.y, 0));
        world.step();
        cast->forceUpdate(ShapeCast::kSynchronize);
        ASSERT_EQ(cast->hasContact(), path.hits);
        if (path.hits) {
            EXPECT_NEAR(cast->getLength(), path.length, path.tolerance);
        }
    }
}

TEST(CastGeometry, EveryBodyCrossedIsListedOnceAtItsOwnDistance)
{
    // A row of targets along x whose near surfaces stand at x = -1, 4, 9, 14 and 19; a sphere of
    // radius 0.5 from x = -10 meets them 8.5, 13.5, 18.5, 23.5 and 28.5 along.
    ShapeCastWorld world;
    const BoundedEntity* targets[] = {
        world.body(Frame(), world.sphere(1.0f)),
        world.body(Frame(Point(5, 0, 0)), world.box(Vector(1, 1, 1))),
        world.body(Frame(Point(10, 0, 0)), world.capsule(Vector(0, 2, 0), 1.0f)),
        world.body(Frame(Point(15, 0, 0)), world.cube(1.0f)),
        world.body(Frame(Point(19, 2, 0)), world.wall(3.0f)),
    };
    ShapeCast* all = world.cast(
        new SphereShapeCastElement(0.5f), Point(-10, 0, 0), Vector(1, 0, 0), kFloatMax, ShapeCast::kAllHits);
    ShapeCast* closest = world.cast(new SphereShapeCastElement(0.5f), Point(-10, 0, 0));
    world.step();
    all->forceUpdate(ShapeCast::kSynchronize);
    closest->forceUpdate(ShapeCast::kSynchronize);
    ASSERT_TRUE(closest->hasContact());
    EXPECT_NEAR(closest->getLength(), 8.5f, kShapeTolerance);
    EXPECT_EQ(closest->getRemoteElement()->getBoundedEntity(), targets[0]);
    ASSERT_TRUE(all->hasContact());
    EXPECT_NEAR(all->getLength(), 8.5f, kShapeTolerance);
    const Array<ShapeCast::ShapeCastContact>* hits = all->getAllContacts();
    ASSERT_NE(hits, nullptr);
    ASSERT_EQ(hits->getSize(), 5u);
    for (unsigned int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const ShapeCast::ShapeCastContact* found = nullptr;
        for (const ShapeCast::ShapeCastContact& hit : *hits) {
            if (hit.remoteElement->getBoundedEntity() == targets[i]) {
                EXPECT_EQ(found, nullptr);
                found = &hit;
            }
        }
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->length, 8.5f + 5 * i, kShapeTolerance);
        EXPECT_NEAR(found->point.getX(), -1.0f + 5 * i, kShapeTolerance);
        EXPECT_GT(found->normal.dot(Vector(-1, 0, 0)), 0.999f);
    }
}

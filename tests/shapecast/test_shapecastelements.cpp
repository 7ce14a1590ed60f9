// The swept shapes on their own: sizes, bounds, support points and normals.

#include "kvr_testsupport.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kvr;

namespace {

// Checks the swept shapes by plain geometry, with no engine and no bodies: each test builds its
// elements directly and compares what they answer with values worked out by hand. Frames are moved
// and turned so that local and world results differ. Only the sweep test puts an element into a
// cast, because swept bounds need a direction and a length.
constexpr float kTolerance = 1e-5f;

void expectNear(const Tuple& actual, const Tuple& expected)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), kTolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), kTolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), kTolerance);
}

} // namespace

TEST(ShapeCastElements, BareBoundsFollowTheShapeAndItsFrame)
{
    Frame turned(Point(1, 2, 3));
    turned.rotate(Vector(0, 0, 0.78539816f)); // an eighth turn about z
    const float diagonal = 0.70710678f;
    const struct {
        const char* name;
        ShapeCastElement* element;
        // Half sizes along the world axes. The capsule's half segment of 1 turns to 0.707 in x and
        // y, and its radius adds 0.5 on each axis; the box's half sides of 1 and 1 give 0.707 +
        // 0.707.
        Vector extent;
    } kCases[] = {
        {"point", new PointShapeCastElement, Vector(kFloatEpsilon, kFloatEpsilon, kFloatEpsilon)},
        {"sphere", new SphereShapeCastElement(0.5f), Vector(0.5f, 0.5f, 0.5f)},
        {"capsule", new CapsuleShapeCastElement(0.5f, 2.0f), Vector(diagonal + 0.5f, diagonal + 0.5f, 0.5f)},
        {"box", new BoxShapeCastElement(2, 2, 4), Vector(2 * diagonal, 2 * diagonal, 2)},
    };
    for (const auto& shape : kCases) {
        SCOPED_TRACE(shape.name);
        AABB bounds;
        shape.element->computeBounds(bounds, turned);
        expectNear(bounds.getExtent(), shape.extent);
        // The point's box stands at its own place, whatever the frame asked for.
        const bool point = shape.element->hasCapability(ClassId::kPointShapeCastElement);
        expectNear(bounds.getOrigin(), point ? Point() : Point(1, 2, 3));
        // The elements belong to no cast, so the loop frees them; the checks above are non-fatal,
        // so a failed one still gets here.
        delete shape.element;
    }
}

TEST(ShapeCastElements, SweptBoundsCoverTheStartAndTheEnd)
{
    ShapeCast cast(Frame(Point(1, 0, 0)), Direction(0, 0, -1, true), 10.0f, ShapeCast::kClosestHit);
    auto* sphere = new SphereShapeCastElement(Frame(Point(0, 1, 0)), 0.5f);
    cast.insertElement(sphere);
    expectNear(sphere->getGlobalFrame().getOrigin(), Point(1, 1, 0));
    // The ball travels from z = 0 to z = -10, which puts the centre at -5 and the half depth at 5
    // + 0.5.
    const AABB swept = sphere->computeSweptBounds();
    EXPECT_NEAR(swept.getOrigin().getZ(), -5.0f, 1e-4f);
    // Bounds a little too large are harmless, but bounds too small could lose a contact at either
    // end, so the lower limit has no tolerance.
    EXPECT_GE(swept.getExtent().getZ(), 5.5f);
    EXPECT_NEAR(swept.getExtent().getZ(), 5.5f, 1e-4f);
    EXPECT_NEAR(swept.getExtent().getX(), 0.5f, 1e-4f);
}

TEST(ShapeCastElements, SupportPointsLieFarthestAlongTheDirection)
{
    const SphereShapeCastElement sphere(2.0f);
    const CapsuleShapeCastElement capsule(0.5f, 2.0f);
    const BoxShapeCastElement box(Point(1, 2, 3));
    // The direction need not be a unit vector: (0, 3, 4) has length 5, and 2 / 5 of it is (0, 1.2,
    // 1.6).
    expectNear(sphere.support(Vector(0, 3, 4), Point()), Point(0, 1.2f, 1.6f));
    // A zero direction has no farthest point, yet the answer must still lie on the surface: +x is
    // the fallback.
    expectNear(sphere.support(Vector(), Point()), Point(2, 0, 0));
    // Both ends of the segment are equally far along -y; the tie goes to the +x end.
    expectNear(capsule.support(Vector(0, -2, 0), Point()), Point(1, -0.5f, 0));
    expectNear(capsule.support(Vector(-1, 0, 0), Point()), Point(-1.5f, 0, 0));
    expectNear(capsule.support(Vector(), Point()), Point(1.5f, 0, 0));
    expectNear(box.support(Vector(-1, 0, 2), Point()), Point(-1, 2, 3));
    expectNear(box.support(Vector(), Point()), Point(1, 2, 3));
    // A capsule of no length is a sphere.
    const CapsuleShapeCastElement ball(0.5f, 0.0f);
    expectNear(ball.support(Vector(0, 0, -3), Point()), Point(0, 0, -0.5f));
}

TEST(ShapeCastElements, NormalsPointOutOfTheShape)
{
    const CapsuleShapeCastElement capsule(0.5f, 2.0f);
    const BoxShapeCastElement box(Point(1, 2, 3));
    const BoxShapeCastElement flat(Point(0, 0, 0));
    expectNear(SphereShapeCastElement(1.0f).getNormalAtLocalPoint(Point(0, -2, 0)), Vector(0, -1, 0));
    expectNear(capsule.getNormalAtLocalPoint(Point(0.5f, 0, 0.5f)), Vector(0, 0, 1));
    // Past the end of the segment the normal runs from the cap's centre (1, 0, 0), here along
    // (0.5, 0.5, 0).
    expectNear(capsule.getNormalAtLocalPoint(Point(1.5f, 0.5f, 0)), Vector(0.70710678f, 0.70710678f, 0));
    // The point is 0.1 short of the face at y = -2, but 0.5 and 2 short of the nearest x and z
    // faces, so y decides.
    expectNear(box.getNormalAtLocalPoint(Point(0.5f, -1.9f, 1)), Vector(0, -1, 0));
    // At a corner every axis is as far out: x wins, with its sign.
    expectNear(box.getNormalAtLocalPoint(Point(-1, 2, 3)), Vector(-1, 0, 0));
    expectNear(flat.getNormalAtLocalPoint(Point(0, 0, 0)), Vector(1, 0, 0));
    EXPECT_TRUE(PointShapeCastElement().getNormalAtLocalPoint(Point()).isZero());

    // The world form turns with the frame: a capsule laid along world y.
    Frame turned(Point(5, 0, 0));
    turned.rotate(Vector(0, 0, 1.57079633f));
    const CapsuleShapeCastElement placed(turned, 0.5f, 2.0f);
    // The quarter turn lays the segment from (5, -1, 0) to (5, 1, 0), so this point is beside it
    // and the next one beyond its end.
    expectNear(placed.getNormalAtGlobalPoint(Point(5.3f, 0.5f, 0)), Vector(1, 0, 0));
    expectNear(placed.getNormalAtGlobalPoint(Point(5, 2.2f, 0)), Vector(0, 1, 0));
}

TEST(ShapeCastElements, BoxSizesAreTwiceTheCorner)
{
    const BoxShapeCastElement box(2, 4, 6);
    expectNear(box.getCorner(), Point(1, 2, 3));
    EXPECT_EQ(box.getXSize(), 2.0f);
    EXPECT_EQ(box.getYSize(), 4.0f);
    EXPECT_EQ(box.getZSize(), 6.0f);
}

TEST(ShapeCastElements, ASizeThatIsNotAFiniteNumberOfAtLeastZeroIsReported)
{
    // Such a shape met nothing, without a word. Sizes of 0 make a point, a segment or a flat box.
    const float notANumber = std::nanf("");
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float size : {-1.0f, notANumber, infinity}) {
        SCOPED_TRACE(size);
        test::ExpectedErrors expected({"SphereShapeCastElement: a radius of", "CapsuleShapeCastElement: a radius of",
            "CapsuleShapeCastElement: a length of", "BoxShapeCastElement: a half size of"});
        const SphereShapeCastElement sphere(size);
        const CapsuleShapeCastElement capsule(size, size);
        const BoxShapeCastElement box(1.0f, size, 1.0f);
        // One report for each bad value: the capsule gives two, for its radius and its length.
        EXPECT_EQ(expected.seen().size(), 4u);
    }
    const SphereShapeCastElement point(0.0f);
    const CapsuleShapeCastElement segment(0.0f, 0.0f);
    const BoxShapeCastElement flat(Point(1, 0, 1));
}

// The pair casts as a caller sees them through a shape cast: every shape swept against every
// target shape (rigid bodies and characters), the three modes, the cache of misses and what makes
// a pair look again, starts inside or touching a target, and the targets a cast never meets.

#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "shapecast/kvr_shapecastinteraction.h"
#include "shapecast_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kvr;
using test::ShapeCastWorld;

namespace {

// Ten times tighter than the tolerance of the swept shapes, as a point cast is checked against an
// exact crossing of the ray and the surface.
constexpr float kPointTolerance = 0.001f;
/// Convex casts stop once within the ray cast's touching distance of the target.
constexpr float kShapeTolerance = 0.01f;

// Ten units before the origin: a surface at x = -1 is 9 away for a point, and 8.5 for a shape that
// reaches 0.5 ahead of its centre.
const Point kStart(-10, 0, 0);

/// A quarter turn about z: the frame's x axis along world y.
Frame upright(const Point& origin = Point())
{
    Frame frame(origin);
    // Turned this way the capsule travels side first, so its radius of 0.5 alone decides where it
    // stops.
    frame.rotate(Vector(0, 0, 1.57079633f));
    return frame;
}

struct CastShape {
    const char* name;
    // A factory, because every pairing of shape and target needs a new element for its own world.
    std::function<ShapeCastElement*()> make;
    // The length of the sweep at contact, measured from kStart: 9 less the shape's reach along x.
    float expected;
};

struct Target {
    const char* name;
    // Builds the target inside the given world; the return type is the common base, so that rigid
    // bodies and characters fit one table.
    std::function<BoundedEntity*(ShapeCastWorld&)> make;
};

} // namespace

TEST(PairCasts, EveryShapeMeetsEveryTargetWhereItsSurfaceStands)
{
    // Every target's surface faces the cast at x = -1; the casts of half size 0.5 stop half a
    // unit before it.
    const CastShape shapes[] = {
        {"point", [] { return new PointShapeCastElement; }, 9.0f},
        {"sphere", [] { return new SphereShapeCastElement(0.5f); }, 8.5f},
        {"capsule", [] { return new CapsuleShapeCastElement(upright(), 0.5f, 1.0f); }, 8.5f},
        {"box", [] { return new BoxShapeCastElement(1.0f, 1.0f, 1.0f); }, 8.5f},
    };
    const Target targets[] = {
        {"sphere", [](ShapeCastWorld& w) { return w.body(Frame(), w.sphere(1.0f)); }},
        {"capsule", [](ShapeCastWorld& w) { return w.body(Frame(), w.capsule(Vector(0, 2, 0), 1.0f)); }},
        {"box", [](ShapeCastWorld& w) { return w.body(Frame(), w.box(Vector(1, 1, 1))); }},
        {"polyhedron", [](ShapeCastWorld& w) { return w.body(Frame(), w.cube(1.0f)); }},
        // Off-centre, so that every cast meets the inside of triangle 1, clear of the diagonal.
        {"mesh", [](ShapeCastWorld& w) { return w.body(Frame(Point(-1, 2, 0)), w.wall(3.0f)); }},
        {"character", [](ShapeCastWorld& w) { return w.character(Point(0, -2, 0), Point(0, 2, 0), 1.0f); }},
    };
    for (const CastShape& shape : shapes) {
        for (const Target& target : targets) {
            SCOPED_TRACE(std::string(shape.name) + " against " + target.name);
            // A new world for each pair, or the targets of earlier rounds would still stand in the
            // path.
            ShapeCastWorld world;
            BoundedEntity* body = target.make(world);
            ShapeCastElement* element = shape.make();
            ShapeCast* cast = world.cast(element, kStart);
            world.step();
            cast->forceUpdate(ShapeCast::kSynchronize);
            ASSERT_TRUE(cast->hasContact());
            // Picks the tolerance by asking the element what it is, so the table needs no extra
            // column.
            const bool point = element->hasCapability(ClassId::kPointShapeCastElement);
            EXPECT_NEAR(cast->getLength(), shape.expected, point ? kPointTolerance : kShapeTolerance);
            // The normal points back against the sweep; 0.999 allows a lean of about 2.6 degrees.
            EXPECT_GT(cast->getNormal().dot(Vector(-1, 0, 0)), 0.999f);
            // The contact point lies on the target's surface, so x is -1 for every shape, even
            // where the shape's own centre stopped at -1.5.
            EXPECT_NEAR(cast->getPoint().getX(), -1.0f, point ? kPointTolerance : kShapeTolerance);
            EXPECT_EQ(cast->getLocalElement(), element);
            EXPECT_EQ(cast->getRemoteElement(), body->getElements().getFirst());
            EXPECT_EQ(cast->getRemoteElement()->getBoundedEntity(), body);
            // The triangle of the mesh, the capsule of the character; 0 for the others.
            EXPECT_EQ(cast->getRemoteData(), std::string(target.name) == "mesh" ? 1 : 0);
        }
    }
}

TEST(PairCasts, AMeshNormalLeansOnlyAtTheMeshsOuterEdge)
{
    ShapeCastWorld world;
    // The box's face lies across the diagonal that the wall's two triangles share.
    world.body(Frame(Point(-1, 1, 0)), world.wall(3.0f));
    // The front face covers parts of both triangles at once. The shared inner edge must not tilt
    // the normal or shorten the sweep, so the result is that of a plain plane: 8.5 and straight
    // back.
    ShapeCast* flat = world.cast(new BoxShapeCastElement(1, 1, 1), kStart);
    // A sphere 0.3 above the wall's top edge meets the edge, 0.4 before the wall's plane.
    world.body(Frame(Point(0, 20, 0)), world.wall(1.0f));
    // The centre passes at y = 21.3 and the top edge lies at y = 21. With radius 0.5 and height
    // 0.3 the contact comes sqrt(0.25 - 0.09) = 0.4 before the plane x = 0, hence 9.6.
    ShapeCast* over = world.cast(new SphereShapeCastElement(0.5f), Point(-10, 21.3f, 0));
    world.step();
    flat->forceUpdate(ShapeCast::kRecompute);
    over->forceUpdate(ShapeCast::kRecompute);
    ASSERT_TRUE(flat->hasContact() && over->hasContact());
    EXPECT_NEAR(flat->getLength(), 8.5f, kShapeTolerance);
    EXPECT_GT(flat->getNormal().dot(Vector(-1, 0, 0)), 0.999f);
    EXPECT_NEAR(over->getLength(), 9.6f, kShapeTolerance);
    // From the edge to the sphere's centre is (-0.4, 0.3), which divided by the radius 0.5 gives
    // (-0.8, 0.6). At an outer edge the normal follows this line and not the triangle's own
    // normal.
    EXPECT_GT(over->getNormal().dot(Vector(-0.8f, 0.6f, 0)), 0.99f);
}

TEST(PairCasts, ModesKeepTheClosestTheFarthestOrEveryHit)
{
    // The three spheres below have their near surfaces at x = -1, 4 and 9, so the hits lie at 9,
    // 14 and 19. With kAllHits the plain getters still report the closest one.
    const struct {
        ShapeCast::ShapeCastMode mode;
        float expected;
    } kModes[] = {{ShapeCast::kClosestHit, 9.0f}, {ShapeCast::kFarthestHit, 19.0f}, {ShapeCast::kAllHits, 9.0f}};
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.mode);
        ShapeCastWorld world;
        for (const float x : {0.0f, 5.0f, 10.0f})
            world.body(Frame(Point(x, 0, 0)), world.sphere(1.0f));
        ShapeCast* cast = world.cast(new PointShapeCastElement, kStart, Vector(1, 0, 0), kFloatMax, mode.mode);
        world.step();
        cast->forceUpdate(ShapeCast::kSynchronize);
        ASSERT_TRUE(cast->hasContact());
        EXPECT_NEAR(cast->getLength(), mode.expected, kPointTolerance);
        const Array<ShapeCast::ShapeCastContact>* all = cast->getAllContacts();
        // Only kAllHits has a list; the other modes return null, so callers must check before they
        // read it.
        if (mode.mode != ShapeCast::kAllHits) {
            EXPECT_EQ(all, nullptr);
            continue;
        }
        ASSERT_NE(all, nullptr);
        std::vector<float> lengths;
        for (const ShapeCast::ShapeCastContact& hit : *all)
            lengths.push_back(hit.length);
        // Sorted first, so the test does not depend on the order in which the hits were stored.
        std::sort(lengths.begin(), lengths.end());
        ASSERT_EQ(lengths.size(), 3u);
        EXPECT_NEAR(lengths[0], 9.0f, kPointTolerance);
        EXPECT_NEAR(lengths[1], 14.0f, kPointTolerance);
        EXPECT_NEAR(lengths[2], 19.0f, kPointTolerance);

        // Leaving mode 2 drops the list.
        cast->setShapeCastMode(ShapeCast::kClosestHit);
        EXPECT_EQ(cast->getAllContacts(), nullptr);
    }
}

TEST(PairCasts, AGrazingMissIsCastAgainWhenEitherSideMoves)
{
    // A sphere of radius 0.5 sweeps past the box's edge at (y, z) = (1, 1), 0.02 clear of it;
    // each change then brings the path 0.1 onto the box.
    const float clear = (0.5f + 0.02f) / std::sqrt(2.0f);
    // The path's distance from the edge is the diagonal of equal offsets in y and z, hence the
    // division by the root of 2. The offsets are about 0.368 when clear and 0.283 when onto, which
    // makes the distances 0.52 and 0.4 against a radius of 0.5.
    const float onto = (0.5f - 0.1f) / std::sqrt(2.0f);
    const Vector shift(0, onto - clear, onto - clear);
    const struct {
        const char* name;
        // Each change moves one side by the same relative amount: the cast or its element by
        // shift, or the box by the opposite.
        std::function<void(ShapeCast*, RigidBody*)> change;
    } kChanges[] = {
        {"cast frame",
            [&](ShapeCast* cast, RigidBody*) { cast->setFrame(Frame(cast->getFrame().getOrigin() + shift)); }},
        {"element frame",
            [&](ShapeCast* cast, RigidBody*) {
                static_cast<ShapeCastElement*>(cast->getElements().getFirst())->setLocalFrame(Frame(Point(shift)));
            }},
        {"static target", [&](ShapeCast*, RigidBody* box) { box->setFrame(Frame(Point(-shift))); }},
    };
    for (const auto& change : kChanges) {
        SCOPED_TRACE(change.name);
        ShapeCastWorld world;
        RigidBody* box = world.body(Frame(), world.box(Vector(1, 1, 1)));
        ShapeCast* cast = world.cast(new SphereShapeCastElement(0.5f), Point(-10, 1 + clear, 1 + clear));
        world.step();
        // Makes the first miss, which the pair may then remember.
        cast->forceUpdate(ShapeCast::kRecompute);
        EXPECT_FALSE(cast->hasContact());
        change.change(cast, box);
        // The cached mode may reuse that miss, so a hit here shows that the change made the pair
        // cast again.
        cast->forceUpdate(ShapeCast::kCached);
        EXPECT_TRUE(cast->hasContact());
        // The sphere meets the box's corner at x = -1 with its centre 0.4 off the edge, so it
        // stops 0.3 before it, at a length of about 8.7.
        EXPECT_LT(cast->getLength(), 9.0f);
    }
}

TEST(PairCasts, AMissThatNothingChangedIsNotCastAgain)
{
    ShapeCastWorld world;
    // Passes 0.1 below the box, close enough for the two to be paired.
    world.body(Frame(Point(0, 1.6f, 0)), world.box(Vector(1, 1, 1)));
    ShapeCast* cast = world.cast(new SphereShapeCastElement(0.5f), kStart);
    world.step();
    cast->forceUpdate(ShapeCast::kRecompute);
    // Without a pair the miss would come from the bounds alone and the checks below would prove
    // nothing.
    ASSERT_EQ(cast->getElements().getFirst()->getVolatileInteractions().getSize(), 1u);
    auto* pair = static_cast<ShapeCastInteraction*>(cast->getElements().getFirst()->getVolatileInteractions()[0]);
    EXPECT_FALSE(pair->hasPotentialContact());
    // An arbitrary value that must survive: a pair that skips its cast returns false and leaves
    // the output as it was.
    float length = 42.0f;
    EXPECT_FALSE(pair->cast(cast->getMaximumLength(), &length, nullptr, nullptr, nullptr, nullptr, nullptr, false));
    EXPECT_EQ(length, 42.0f);
}

TEST(PairCasts, APointInsideABodyLooksBackAndAnOverlappingShapeStopsAtOnce)
{
    ShapeCastWorld world;
    RigidBody* box = world.body(Frame(), world.box(Vector(1, 1, 1)));
    // The start is 1.5 past the face at x = -1, so the length comes out negative. Code that reads
    // a contact must not assume a length of zero or more.
    ShapeCast* point = world.cast(new PointShapeCastElement, Point(0.5f, 0, 0));
    ShapeCast* sphere = world.cast(new SphereShapeCastElement(0.5f), Point(1.2f, 0, 0));
    world.step();
    point->forceUpdate(ShapeCast::kRecompute);
    ASSERT_TRUE(point->hasContact());
    // The ray entered the box at x = -1, behind the start.
    EXPECT_NEAR(point->getLength(), -1.5f, kPointTolerance);
    EXPECT_NEAR(point->getPoint().getX(), -1.0f, kPointTolerance);
    EXPECT_EQ(point->getRemoteElement(), box->getElements().getFirst());

    sphere->forceUpdate(ShapeCast::kRecompute);
    ASSERT_TRUE(sphere->hasContact());
    // The sphere spans x = 0.7 to 1.7 and the box ends at 1, so they overlap before any movement.
    // The length is exactly 0 and the normal is the zero vector, which gives no direction to push
    // along.
    EXPECT_EQ(sphere->getLength(), 0.0f);
    EXPECT_TRUE(sphere->getNormal().isZero());
}

TEST(PairCasts, APointInsideACharacterCapsuleLooksBackAndATangentBehindTheStartIsNoHit)
{
    ShapeCastWorld world;
    world.character(Point(0, -2, 0), Point(0, 2, 0), 1.0f);
    // Along z, touching the line y = 0 at x = -20 only, half a unit behind the grazing start.
    world.character(Point(-20, 1, -1), Point(-20, 1, 1), 1.0f);
    ShapeCast* inside = world.cast(new PointShapeCastElement, Point(0.5f, 0, 0));
    // The length of 5 ends the sweep at x = -14.5, well short of the first character, so only the
    // capsule behind the start could give a hit.
    ShapeCast* grazing = world.cast(new PointShapeCastElement, Point(-19.5f, 0, 0), Vector(1, 0, 0), 5.0f);
    world.step();
    inside->forceUpdate(ShapeCast::kRecompute);
    ASSERT_TRUE(inside->hasContact());
    EXPECT_NEAR(inside->getLength(), -1.5f, kPointTolerance);
    EXPECT_NEAR(inside->getPoint().getX(), -1.0f, kPointTolerance);
    grazing->forceUpdate(ShapeCast::kRecompute);
    // The two are paired, so the missing contact is the decision of the pair's cast and not of the
    // bounds.
    ASSERT_EQ(grazing->getElements().getFirst()->getVolatileInteractions().getSize(), 1u);
    EXPECT_FALSE(grazing->hasContact());
}

TEST(PairCasts, BodiesBehindTheStartAndHeightFieldsAreNeverHit)
{
    ShapeCastWorld world;
    world.body(Frame(Point(-20, 0, 0)), world.sphere(1.0f));
    const float heights[4] = {0, 0, 0, 0};
    RBHeightFieldGeometry field(heights, 2, 2, 40.0f, 40.0f);
    world.body(Frame(Point(0, -5, 0)), new RBHeightFieldElement(&field, nullptr));
    // The casts to the base class give both entries one type, which the braced list of a range
    // loop needs.
    for (ShapeCastElement* element : {static_cast<ShapeCastElement*>(new PointShapeCastElement),
             static_cast<ShapeCastElement*>(new SphereShapeCastElement(0.5f))}) {
        ShapeCast* forward = world.cast(element, kStart);
        world.step();
        forward->forceUpdate(ShapeCast::kSynchronize);
        EXPECT_FALSE(forward->hasContact());
    }
    // Starts ten units above the height field's origin and is aimed straight down, yet no contact
    // is expected.
    ShapeCast* down = world.cast(new BoxShapeCastElement(1, 1, 1), Point(5, 5, 5), Vector(0, -1, 0));
    world.step();
    down->forceUpdate(ShapeCast::kSynchronize);
    EXPECT_FALSE(down->hasContact());
}

TEST(PairCasts, TheDefaultLengthReachesFarWithFiniteBoundsThatHoldTheStart)
{
    ShapeCastWorld world;
    // The two targets are 20 apart in y, so the wall, much the nearer of the two, does not block
    // the point cast to the box.
    world.body(Frame(Point(1.0e5f, 20, 0)), world.box(Vector(1, 1, 1)));
    world.body(Frame(Point(2.0e4f, 0, 0)), world.wall(10.0f));
    ShapeCast* point = world.cast(new PointShapeCastElement, Point(-10, 20, 0));
    ShapeCast* sphere = world.cast(new SphereShapeCastElement(0.5f), Point(-10, 0, 0.3f));
    world.step();
    for (ShapeCast* cast : {point, sphere}) {
        const AABB& bounds = cast->getElements().getFirst()->getBounds();
        const Point start = cast->getFrame().getOrigin();
        for (int axis = 0; axis < 3; ++axis) {
            // The bounds are a centre and a half size. With a maximum length of kFloatMax their
            // sum could overflow to infinity, so the far side is checked as a sum.
            EXPECT_TRUE(std::isfinite(bounds.getOrigin().get(axis) + bounds.getExtent().get(axis)));
            // At such sizes a float cannot resolve a start of -10, and rounding in centre minus
            // half size could leave the start outside the bounds.
            EXPECT_LE(bounds.getOrigin().get(axis) - bounds.getExtent().get(axis), start.get(axis));
            EXPECT_GE(bounds.getOrigin().get(axis) + bounds.getExtent().get(axis), start.get(axis));
        }
        cast->forceUpdate(ShapeCast::kRecompute);
        EXPECT_TRUE(cast->hasContact());
        // Whatever keeps the bounds finite must not change the length the caller set.
        EXPECT_EQ(cast->getMaximumLength(), kFloatMax);
    }
    // Near 1.0e5 neighbouring floats are about 0.008 apart, so a tolerance of 0.01 leaves room for
    // little more than one rounding step.
    EXPECT_NEAR(point->getLength(), 1.0e5f - 1 + 10, 0.01f);
    EXPECT_NEAR(sphere->getLength(), 2.0e4f - 0.5f + 10, 0.01f);
}

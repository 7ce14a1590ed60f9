#include "kvr_obb.h"
#include "kvr_testsupport.h"
#include "rbboxdetector_world.h"
#include "rigidbody/kvr_rbboxdetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

using namespace kvr;
using test::BoxWorld;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;
constexpr float kQuarterTurn = 0.785398163f; // 45 degrees
const float kHalfDiagonal = 0.5f * std::sqrt(2.0f); // a unit cube's centre to its edge

Frame turned(const Point& at, const Vector& rotation)
{
    Frame frame(at);
    frame.rotate(rotation);
    return frame;
}

/// Whether the row's axis points from its body 1 towards its body 2, given the unit direction
/// `up` from the body `lower` towards the other as the test set them up.
bool pointsFromBody1To2(const RBContactConstraint* row, RigidBody* lower, const Vector& up)
{
    const Vector expected = row->getBody1() == lower ? up : -up;
    return row->getAxis().dot(expected) > 1.0f - 1e-5f;
}

float leastError(const std::vector<RBContactConstraint*>& rows)
{
    float least = kFloatMax;
    for (const RBContactConstraint* row : rows)
        least = std::min(least, row->getConstraintError());
    return least;
}

/// Exposes the separating-axis test and the line helpers of the detector.
class AxisProbe : public RBBoxDetector {
public:
    using RBBoxDetector::findSeparatingAxis;
    using RBBoxDetector::intersect;
    using RBBoxDetector::minDistSqr;
};

} // namespace

// The table of every box pair in both insertion orders: a gap of 0.015 lies 0.005 beyond the
// resting gap of half the epsilon; 0.05 lies beyond the epsilon, and nothing moves.
TEST(BoxDetectors, EveryBoxPairInEitherOrderReportsItsGapAlongTheNormal)
{
    enum class Shape { Box, Sphere, Capsule };
    const struct {
        Shape lower, upper;
        const char* name;
    } pairs[] = {{Shape::Box, Shape::Box, "box below box"}, {Shape::Box, Shape::Sphere, "box below sphere"},
        {Shape::Sphere, Shape::Box, "sphere below box"}, {Shape::Box, Shape::Capsule, "box below capsule"},
        {Shape::Capsule, Shape::Box, "capsule below box"}};
    const auto make = [](BoxWorld& world, Shape shape, float centreY) {
        const Frame at(Point(0.0f, centreY, 0.0f));
        switch (shape) {
        case Shape::Box:
            return world.box(at, Vector(0.5f, 0.5f, 0.5f));
        case Shape::Sphere:
            return world.sphere(at, 0.5f);
        default:
            return world.capsule(at, Vector(0.4f, 0.0f, 0.0f), 0.5f);
        }
    };
    for (const auto& pair : pairs) {
        for (const float gap : {0.015f, 0.05f}) {
            SCOPED_TRACE(std::string(pair.name) + ", gap " + std::to_string(gap));
            BoxWorld world(false);
            RigidBody* lower = make(world, pair.lower, 0.0f);
            make(world, pair.upper, 1.0f + gap); // every shape reaches 0.5 up and down
            world.step();
            const std::vector<RBContactConstraint*> rows = world.rows();
            if (gap > kEpsilon) {
                EXPECT_TRUE(rows.empty());
                continue;
            }
            ASSERT_FALSE(rows.empty());
            for (const RBContactConstraint* row : rows) {
                EXPECT_NEAR(row->getAxis().getLength(), 1.0f, 1e-5f);
                EXPECT_TRUE(pointsFromBody1To2(row, lower, Vector(0, 1, 0)));
            }
            EXPECT_NEAR(leastError(rows), 0.005f, 0.001f);
        }
    }
}

TEST(BoxDetector, StackedFacesTouchAtTheCornersOfTheirOverlap)
{
    BoxWorld world(false);
    world.box(Frame(Point(0, 0, 0)), Vector(1.0f, 0.5f, 1.0f), false);
    world.box(Frame(Point(0.8f, 1.0f + 0.5f * kEpsilon, 0.7f)), Vector(0.5f, 0.5f, 0.5f));
    world.step();
    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_EQ(rows.size(), 4u);

    // Whichever box holds the reference face, the points span x 0.3 to 1 and z 0.2 to 1, each
    // face clipped with a tolerance of 0.001.
    std::set<std::intptr_t> hashCodes;
    std::set<std::pair<int, int>> corners;
    for (const RBContactConstraint* row : rows) {
        const Point& p = row->getPoint();
        const bool nearX = std::fabs(p.getX() - 0.3f) < 0.0015f, farX = std::fabs(p.getX() - 1.0f) < 0.0015f;
        const bool nearZ = std::fabs(p.getZ() - 0.2f) < 0.0015f, farZ = std::fabs(p.getZ() - 1.0f) < 0.0015f;
        EXPECT_TRUE((nearX || farX) && (nearZ || farZ)) << p.getX() << ", " << p.getZ();
        corners.insert({farX ? 1 : 0, farZ ? 1 : 0});
        EXPECT_NEAR(row->getConstraintError(), 0.0f, 1e-5f);
        hashCodes.insert(row->getDetectorHashCode());
    }
    EXPECT_EQ(corners.size(), 4u);
    EXPECT_EQ(hashCodes.size(), 4u);
}

// A resting box leans by a hair one way and the other from step to step. Each contact row is
// the same point of the pair throughout, so that what it carried is carried on where it was
// found: on a wide floor, four corners whichever way the cube leans; on a cube of its own size,
// which a hair's shift or turn cuts into up to eight points, each row within that hair of
// where it was.
TEST(BoxDetector, EachRowOfAFaceContactStaysAtItsPointAsTheBoxLeans)
{
    const float hair = 0.0005f;
    const struct {
        const char* name;
        Vector floorHalf;
        Vector lean;
        Vector shift;
    } cases[] = {
        {"wide floor, leaning about x", Vector(5.0f, 0.5f, 5.0f), Vector(hair, 0, 0), Vector()},
        {"wide floor, leaning about x and z", Vector(5.0f, 0.5f, 5.0f), Vector(hair, 0, hair), Vector()},
        {"cube of its size, shifted", Vector(0.5f, 0.5f, 0.5f), Vector(hair, 0, 0), Vector(hair, 0, hair)},
        {"cube of its size, turned", Vector(0.5f, 0.5f, 0.5f), Vector(hair, hair, 0), Vector(hair, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxWorld world(false);
        world.box(Frame(Point(0, -0.5f, 0)), c.floorHalf, false);
        const Point resting(0, 0.5f + 0.5f * kEpsilon, 0);
        RigidBody* cube = world.box(Frame(resting), Vector(0.5f, 0.5f, 0.5f));
        std::vector<std::pair<RBContactConstraint*, Point>> seen;
        for (int step = 0; step < 6; ++step) {
            const float sign = step % 2 == 0 ? 1.0f : -1.0f;
            cube->setFrame(turned(resting + c.shift * sign, c.lean * sign));
            world.step();
            for (RBContactConstraint* row : world.rows()) {
                const auto known
                    = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) { return entry.first == row; });
                if (known == seen.end())
                    seen.emplace_back(row, row->getPoint());
                else
                    EXPECT_LT(known->second.getDistanceTo(row->getPoint()), 4.0f * hair) << "step " << step;
            }
        }
        EXPECT_GE(seen.size(), 4u);
    }
}

// A cube sunk into one of its own size, as a heavy one sinks into a light one under it before its
// rows have found all of its weight: the edges crossed in the two faces have the faces' normal
// for their axis, and overlap along it a hair less than the faces do when the cube leans and
// turns by a hair. The face is held across its overlap, at three points or more, along the
// normal; taken for an edge contact, the whole cube stood on one point of one edge.
TEST(BoxDetector, ACubeSunkIntoOneOfItsSizeIsHeldAcrossItsFace)
{
    const float hair = 0.001f;
    for (const float depth : {0.01f, 0.025f, 0.04f})
        for (const float sign : {1.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", sign " << sign);
            BoxWorld world(false);
            world.box(Frame(Point(0, -0.5f, 0)), Vector(0.5f, 0.5f, 0.5f));
            world.box(turned(Point(0.0005f * sign, 0.5f - depth, -0.0005f * sign), Vector(hair, 0.01f, hair) * sign),
                Vector(0.5f, 0.5f, 0.5f));
            world.step();
            const std::vector<RBContactConstraint*> rows = world.rows();
            EXPECT_GE(rows.size(), 3u);
            for (const RBContactConstraint* row : rows)
                EXPECT_GT(std::fabs(row->getAxis().getY()), 0.999f);
        }
}

// The upper cube stands on an edge that runs along z across a face only 0.6 deep.
TEST(BoxDetector, AnEdgeIsClippedToTheFaceItRestsOn)
{
    BoxWorld world(false);
    world.box(Frame(Point(0, 0, 0)), Vector(2.0f, 0.5f, 0.3f), false);
    world.box(turned(Point(0, 0.5f + kHalfDiagonal + 0.5f * kEpsilon, 0), Vector(0, 0, kQuarterTurn)),
        Vector(0.5f, 0.5f, 0.5f));
    world.step();
    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const RBContactConstraint* row : rows) {
        EXPECT_NEAR(row->getPoint().getX(), 0.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(row->getPoint().getZ()), 0.301f, 1e-4f);
        EXPECT_NEAR(row->getConstraintError(), 0.0f, 1e-4f);
    }
}

// One box turned 45 degrees about x holds an edge up along x; the other, turned about z, holds
// one down along z; half the epsilon apart, they meet over the origin.
TEST(BoxDetector, CrossedEdgesTouchInOnePointMidwayBetweenThem)
{
    BoxWorld world(false);
    RigidBody* lower = world.box(turned(Point(0, 0, 0), Vector(kQuarterTurn, 0, 0)), Vector(0.5f, 0.5f, 0.5f), false);
    world.box(turned(Point(0, 2.0f * kHalfDiagonal + 0.5f * kEpsilon, 0), Vector(0, 0, kQuarterTurn)),
        Vector(0.5f, 0.5f, 0.5f));
    world.step();
    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_EQ(rows.size(), 1u);
    const RBContactConstraint* row = rows[0];
    EXPECT_TRUE(pointsFromBody1To2(row, lower, Vector(0, 1, 0)));
    EXPECT_NEAR(row->getConstraintError(), 0.0f, 1e-5f);
    EXPECT_NEAR(row->getPoint().getDistanceTo(Point(0, kHalfDiagonal + 0.25f * kEpsilon, 0)), 0.0f, 1e-4f);
    EXPECT_GE(row->getDetectorHashCode(), RBBoxDetector::kFirstEdgeAxis);
    EXPECT_LE(row->getDetectorHashCode(), RBBoxDetector::kLastAxis);
}

// When the other box's face takes over as the reference, the elements change places; rows
// from before the change must not be refreshed with their bodies the wrong way round.
TEST(BoxDetector, RowsFollowTheElementsWhenTheReferenceFaceChangesSides)
{
    BoxWorld world(false);
    RigidBody* lower = world.box(Frame(Point(0, 0, 0)), Vector(0.5f, 0.5f, 0.5f), false);
    world.box(Frame(Point(0, 1.0f + 0.5f * kEpsilon, 0)), Vector(0.5f, 0.5f, 0.5f));
    world.step();
    ASSERT_FALSE(world.rows().empty());
    // The first step's reference face is element 1's. Turn that box 0.3 rad about z and move it
    // off so that its highest corner keeps the gap: now only the other box's face separates.
    RigidBody* reference = world.rows()[0]->getBody1();
    const float turn = 0.3f;
    const float rise = 0.5f * (std::cos(turn) + std::sin(turn)) - 0.5f;
    const float away = reference == lower ? -rise : rise;
    reference->setFrame(turned(reference->getOrigin() + Vector(0, away, 0), Vector(0, 0, turn)));
    world.step();

    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_FALSE(rows.empty());
    for (const RBContactConstraint* row : rows) {
        EXPECT_NE(row->getBody1(), reference);
        EXPECT_TRUE(pointsFromBody1To2(row, lower, Vector(0, 1, 0)));
        EXPECT_NEAR(row->getConstraintError(), 0.0f, 1e-4f);
    }
}

TEST(BoxDetector, SeparatingAxisIsTheFirstThatSeparatesOrElseTheLeastOverlap)
{
    const Vector unit(0.5f, 0.5f, 0.5f);
    const OBB a(Matrix(), Point(), unit);
    const Matrix turnedAboutZ = Matrix::createRotation(Vector(0, 0, 0.3f));
    const struct {
        const char* name;
        OBB b;
        int axis;
    } cases[] = {
        {"apart along x", OBB(Matrix(), Point(1.2f, 0, 0), unit), 1},
        {"apart along y and z: y comes first", OBB(Matrix(), Point(0, 1.2f, 1.2f), unit), 2},
        // A's faces all overlap the turned box's corners; B's own x face separates.
        {"apart along B's face", OBB(turnedAboutZ, Point(1.1f, 0.9f, 0), unit), 4},
        // Aligned boxes overlapping least along y: the parallel edges' axes, of zero length,
        // would show no overlap at all and are left out.
        {"overlapping least along y", OBB(Matrix(), Point(0.3f, 0.9f, 0.2f), unit), 2},
        {"overlapping least along z", OBB(Matrix(), Point(0.2f, 0.3f, -0.95f), unit), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AxisProbe probe;
        EXPECT_EQ(probe.findSeparatingAxis(a, c.b), c.axis);
    }
}

TEST(BoxDetector, LineHelpersFindTheNearestPointsOfTwoLines)
{
    // Lines along x through the origin and along z through (0, 1, 0): nearest at s = 0, t = 0.
    const Point meeting = AxisProbe::intersect(Point(-2, 0, 0), Vector(1, 0, 0), Point(0, 1, 3), Vector(0, 0, 1));
    EXPECT_NEAR(meeting.getDistanceTo(Point(0, 0.5f, 0)), 0.0f, 1e-6f);
    EXPECT_EQ(AxisProbe::intersect(Point(1, 2, 3), Vector(1, 0, 0), Point(0, 1, 0), Vector(-1, 0, 0)), Point(1, 2, 3));

    float s = 0.0f, t = 0.0f;
    EXPECT_NEAR(
        AxisProbe::minDistSqr(Point(-2, 0, 0), Vector(1, 0, 0), Point(0, 1, 3), Vector(0, 0, 1), 3.0f, 4.0f, &s, &t),
        1.0f, 1e-5f);
    EXPECT_NEAR(s, 2.0f, 1e-6f);
    EXPECT_NEAR(t, -3.0f, 1e-6f);
    // The nearest point of the first line lies beyond its extent of 1.
    EXPECT_EQ(
        AxisProbe::minDistSqr(Point(-2, 0, 0), Vector(1, 0, 0), Point(0, 1, 3), Vector(0, 0, 1), 1.0f, 4.0f, &s, &t),
        kFloatMax);
}

// A cube on the ground settles half the epsilon up, on a row at each corner of its face.
// Pushed, it slides against friction 0.5 on both sides, which combine to mu = 0.25, and the
// module's linear damping: dv/dt = -mu g - k v with k = -ln(1 - damping), so that it stops
// after T = ln(1 + k v0 / (mu g)) / k, having slid (v0 - mu g T) / k.
TEST(BoxDetector, ACubeRestsHalfTheEpsilonUpAndSlidesToAStopUnderFriction)
{
    BoxWorld world(true);
    RBMaterial material(0.5f, 0.5f, 0.0f);
    world.ground(50.0f, &material);
    RigidBody* cube = world.box(Frame(Point(0, 0.5f + 0.1f, 0)), Vector(0.5f, 0.5f, 0.5f), true, &material);
    // Settled but still awake, so that the step solves its rows.
    world.step(30);
    ASSERT_TRUE(cube->isActive());
    EXPECT_NEAR(cube->getOrigin().getY(), 0.5f + 0.5f * kEpsilon, 0.003f);
    const std::vector<RBContactConstraint*> rows = world.rows();
    ASSERT_EQ(rows.size(), 4u);
    for (const RBContactConstraint* row : rows) {
        EXPECT_NEAR(std::fabs(row->getPoint().getX()), 0.5f, 0.002f);
        EXPECT_NEAR(std::fabs(row->getPoint().getZ()), 0.5f, 0.002f);
        EXPECT_GT(row->getMagnitude(), 0.0f);
    }

    const float push = 3.0f;
    const float deceleration = 0.5f * 0.5f * test::kBoxWorldGravity;
    const float k = -std::log(1.0f - world.module->getLinearDamping());
    const float stopTime = std::log(1.0f + k * push / deceleration) / k;
    const float start = cube->getOrigin().getX();
    cube->setVelocity(Vector(push, 0, 0), true);
    for (int i = 0; i < 300 && cube->getVelocity().getLength() > 0.01f; ++i)
        world.step();
    EXPECT_NEAR(cube->getOrigin().getX() - start, (push - deceleration * stopTime) / k, 0.08f);
}

// At rest the four corner rows together carry the cube's weight for one step, however they
// share it out among themselves.
TEST(BoxDetector, TheNormalImpulsesOfARestingCubeSumToItsWeightTimesTheStep)
{
    BoxWorld world(true);
    RBMaterial material(0.5f, 0.5f, 0.0f);
    world.ground(50.0f, &material);
    RigidBody* cube = world.box(Frame(Point(0, 0.5f + 0.5f * kEpsilon, 0)), Vector(0.5f, 0.5f, 0.5f), true, &material);
    cube->setDeactivationThreshold(0.0f); // never sleeps, so every step solves its rows
    world.step(100);
    for (int i = 0; i < 10; ++i) {
        world.step();
        float sum = 0.0f;
        for (const RBContactConstraint* row : world.rows())
            sum += row->getMagnitude();
        EXPECT_NEAR(sum, 1.0f * test::kBoxWorldGravity * test::kBoxWorldStep, 1e-4f);
    }
}

// Dropped from 5 m, every shape comes to rest on a box and sleeps within 5 s, neither sunk in
// nor hovering; started 0.1 deep in the ground, it is pushed out.
TEST(BoxDetectors, EveryShapeFallsOntoABoxComesToRestAndSleeps)
{
    enum class Shape { Box, Sphere, StandingCapsule, LyingCapsule };
    const struct {
        Shape shape;
        const char* name;
        float below; // from the centre to the lowest point
    } shapes[] = {{Shape::Box, "box", 0.5f}, {Shape::Sphere, "sphere", 0.5f},
        {Shape::StandingCapsule, "standing capsule", 0.7f}, {Shape::LyingCapsule, "lying capsule", 0.3f}};
    for (const auto& s : shapes) {
        for (const float startGap : {4.5f, -0.1f}) {
            SCOPED_TRACE(std::string(s.name) + " starting " + std::to_string(startGap) + " above");
            BoxWorld world(true);
            world.ground();
            const Frame at(Point(0.3f, s.below + startGap, -0.2f));
            RigidBody* body = nullptr;
            switch (s.shape) {
            case Shape::Box:
                body = world.box(at, Vector(0.5f, 0.5f, 0.5f));
                break;
            case Shape::Sphere:
                body = world.sphere(at, 0.5f);
                break;
            case Shape::StandingCapsule:
                body = world.capsule(at, Vector(0, 0.4f, 0), 0.3f);
                break;
            case Shape::LyingCapsule:
                body = world.capsule(at, Vector(0.4f, 0, 0), 0.3f);
                break;
            }
            int steps = 0;
            while (body->isActive() && steps < 300) {
                world.step();
                ++steps;
            }
            EXPECT_FALSE(body->isActive());
            const float gap = body->getOrigin().getY() - s.below;
            EXPECT_GT(gap, -0.005f);
            EXPECT_LT(gap, 0.04f);
        }
    }
}

// An element made without a geometry has no shape: overlapping anything, it touches nothing.
TEST(BoxDetectors, AnElementWithoutGeometryTouchesNothing)
{
    for (int other = 0; other < 3; ++other) {
        SCOPED_TRACE("other shape " + std::to_string(other));
        BoxWorld world(false);
        RigidBody* empty = new RigidBody(Frame(Point(0, 0, 0)), 1.0f);
        empty->insertElement(new RBBoxElement);
        world.engine.insert(empty);
        const Frame at(Point(0.1f, 0, 0));
        if (other == 0)
            world.box(at, Vector(0.5f, 0.5f, 0.5f));
        else if (other == 1)
            world.sphere(at, 0.5f);
        else
            world.capsule(at, Vector(0.4f, 0, 0), 0.3f);
        world.step(2);
        EXPECT_TRUE(world.rows().empty());
    }
}

TEST(BoxDetector, TheRigidBodyModuleDeletedUnderARestingBoxTakesItsRowsAndTheNextMakesThemAgain)
{
    // The box's detector held contact rows from the deleted module's pool and went on making
    // them through it: the next step read the freed module. Its detectors now leave with it, and
    // a module inserted later gets the pair's detector again.
    test::BoxWorld world(true);
    world.box(Frame(Point(0, -1, 0)), Vector(5, 1, 5), false);
    const float clearance = 0.5f * world.module->getCollisionEpsilon();
    RigidBody* box = world.box(Frame(Point(0, 0.5f + clearance, 0)), Vector(0.5f, 0.5f, 0.5f));
    const Element* element = box->getElements().getFirst();
    world.step(30);
    ASSERT_EQ(element->getVolatileInteractions().getSize(), 1u);
    world.engine.destroy(world.module);
    world.module = nullptr;
    world.step(10);
    EXPECT_EQ(element->getVolatileInteractions().getSize(), 0u);

    world.module = new RigidBodyModule(new KestrionSolver);
    world.engine.insert(world.module);
    world.step(60);
    EXPECT_EQ(element->getVolatileInteractions().getSize(), 1u);
    EXPECT_NEAR(box->getOrigin().getY(), 0.5f + clearance, 0.01f);
}

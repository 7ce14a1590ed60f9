// The four grid detectors under the solver: shapes dropped on a height-field ground, level or
// turned on its side, come to rest half an epsilon above it and sleep; shapes started inside
// it are pushed out.

#include "heightfield_world.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvr;
using namespace kvr::test;

namespace {

constexpr Shape kShapes[] = {Shape::Box, Shape::Sphere, Shape::Capsule, Shape::Polyhedron};

/// The level field's frame, and one turned a quarter turn about z (its up axis along world −x)
/// and then a little about the world's y, so that no axis of it is a world axis.
Frame turnedField()
{
    Frame frame(Point(1.0f, 2.0f, -0.5f));
    frame.rotate(Vector(0.0f, 0.0f, 1.5707963f));
    frame.rotate(Vector(0.0f, 0.3f, 0.0f));
    return frame;
}

/// Resting shapes settle half an epsilon apart; the band allows for the solver's give.
constexpr float kLowestRestingGap = -0.005f;
constexpr float kHighestRestingGap = 0.04f;
/// Bodies must fall asleep within 5 s.
constexpr int kSleepSteps = 300;

} // namespace

/// How far the shape reaches below its centre when it stands untilted.
float reachOf(Shape kind)
{
    switch (kind) {
    case Shape::Box:
        return FieldWorld::kBoxHalf.getY();
    case Shape::Sphere:
        return FieldWorld::kRadius;
    case Shape::Capsule:
        return FieldWorld::kCapsuleRadius;
    case Shape::Polyhedron:
        return FieldWorld::kBlockHalf.getY();
    }
    return 0.0f;
}

/// Off the cell lines and turned a little about the up axis, so that corners fall inside cells.
const Point kDropSpot(0.3f, 0.0f, 0.2f);
const Vector kYaw(0.0f, 0.4f, 0.0f);

TEST(HeightFieldDetectors, DroppedShapesRestHalfAnEpsilonAboveTheFieldAndSleep)
{
    for (const bool turned : {false, true}) {
        for (const Shape kind : kShapes) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (turned ? " on a turned field" : " on a level field"));
            FieldWorld world(true, turned ? turnedField() : Frame());
            world.flatGround();
            RigidBody* body = world.shape(kind, kDropSpot + Vector(0.0f, reachOf(kind) + 0.3f, 0.0f), kYaw);
            world.stepUntilAsleep(body, kSleepSteps);
            EXPECT_FALSE(body->isActive()) << "still awake after 5 s";
            const float gap = world.gap(body);
            EXPECT_GE(gap, kLowestRestingGap);
            EXPECT_LE(gap, kHighestRestingGap);
        }
    }
}

TEST(HeightFieldDetectors, ShapesStartedInsideTheFieldArePushedOut)
{
    for (const bool turned : {false, true}) {
        for (const Shape kind : kShapes) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (turned ? " in a turned field" : " in a level field"));
            FieldWorld world(true, turned ? turnedField() : Frame());
            world.flatGround();
            // The centre 0.2 under the surface, the lowest point deeper by the shape's reach.
            RigidBody* body = world.shape(kind, kDropSpot + Vector(0.0f, -0.2f, 0.0f), kYaw);
            world.stepUntilAsleep(body, kSleepSteps);
            EXPECT_FALSE(body->isActive()) << "still awake after 5 s";
            const float gap = world.gap(body);
            EXPECT_GE(gap, kLowestRestingGap);
            EXPECT_LE(gap, kHighestRestingGap);
        }
    }
}

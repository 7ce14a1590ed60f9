#include "detector_fixtures.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbcontactevent.h"

#include <gtest/gtest.h>

using namespace kvr;
using test::DetectorWorld;

namespace {

const Vector kUp(0, 1, 0);

RigidBody* body(DetectorWorld& world, const Point& at, bool dynamic) { return world.sphere(at, 0.1f, dynamic); }

} // namespace

TEST(ContactEvent, RelativeVelocitiesSplitIntoNormalAndTangentialParts)
{
    DetectorWorld world;
    RigidBody* ground = body(world, Point(0, -10, 0), false);
    RigidBody* ball = body(world, Point(0, 10, 0), true);
    ball->setVelocity(Vector(3, 2, 0), false);
    const RBContactEvent event(
        ground, ball, Point(0, 10, 0), kUp, 1.0f, Vector(1, 0, 0), 0.0f, nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(event.getRelativeNormalVelocityAfter(), 2.0f);
    const Vector tangential = event.getRelativeTangentialVelocityAfter();
    EXPECT_FLOAT_EQ(tangential.getX(), 3.0f);
    EXPECT_FLOAT_EQ(tangential.getY(), 0.0f);
}

TEST(ContactEvent, VelocityBeforeTakesTheImpulseBackOutOfTheDynamicBodiesOnly)
{
    // Impulses (N s) at the bodies' centres, so no turning: a body of mass 1 that received
    // +2 along the normal moved 2 m/s slower before it.
    struct Case {
        const char* what;
        bool firstDynamic;
        float firstAfter, secondAfter; // along the normal, after the impulse
        float expectedBefore;
    };
    const Case cases[] = {
        {"static below", false, 0.0f, 1.0f, 1.0f - 2.0f},
        {"both dynamic", true, -2.0f, 1.0f, (1.0f - 2.0f) - (-2.0f + 2.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetectorWorld world;
        RigidBody* first = body(world, Point(0, 0, 0), c.firstDynamic);
        RigidBody* second = body(world, Point(0, 0, 0), true);
        first->setVelocity(kUp * c.firstAfter, false);
        second->setVelocity(kUp * c.secondAfter, false);
        const RBContactEvent event(
            first, second, Point(0, 0, 0), kUp, 2.0f, Vector(1, 0, 0), 0.0f, nullptr, nullptr, 0, 0, 0, 0);
        EXPECT_FLOAT_EQ(event.getRelativeNormalVelocityAfter(), c.secondAfter - c.firstAfter);
        EXPECT_FLOAT_EQ(event.getRelativeNormalVelocityBefore(), c.expectedBefore);
    }
}

TEST(ContactEvent, VelocityBeforeUndoesTheTurnOfAnOffCentreImpulse)
{
    // A friction impulse of 1 N s along x, 1 m above the centre of a body of mass 1 and inertia
    // 0.004 kg m^2, left it moving at 1 m/s and turning at -250 rad/s about z: before, it was at rest.
    DetectorWorld world;
    RigidBody* ground = body(world, Point(0, -10, 0), false);
    RigidBody* ball = body(world, Point(0, 0, 0), true);
    const float inertia = 0.4f * 0.1f * 0.1f;
    ball->setVelocity(Vector(1, 0, 0), false);
    ball->setAngularVelocity(Vector(0, 0, -1.0f / inertia), false);
    const Point point(0, 1, 0);
    const RBContactEvent event(ground, ball, point, kUp, 0.0f, Vector(1, 0, 0), 1.0f, nullptr, nullptr, 0, 0, 0, 0);
    const Vector before = event.getRelativeVelocityBefore();
    EXPECT_NEAR(before.getX(), 0.0f, 1e-3f);
    EXPECT_NEAR(before.getY(), 0.0f, 1e-3f);
}

// Fast bodies against floors, walls, meshes and height fields, and rows of balls struck at one
// end, solved by the library's solver against what the impacts must give.

#include "kvr_testsupport.h"
#include "motion_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace kvr;
using test::Ground;
using test::MotionWorld;

namespace {

constexpr int kStepsPerSecond = 60;

/// What a fast body is thrown at: grounds whose top is y = 0, or a static plate 0.1 thick.
enum class Target { Floor, ThinPlate, Mesh, Field };

const char* nameOf(Target target)
{
    switch (target) {
    case Target::Floor:
        return "box floor";
    case Target::ThinPlate:
        return "plate 0.1 thick";
    case Target::Mesh:
        return "mesh";
    case Target::Field:
        return "height field";
    }
    return "?";
}

void makeTarget(MotionWorld& world, Target target)
{
    switch (target) {
    case Target::Floor:
        world.ground(Ground::Box);
        break;
    case Target::ThinPlate:
        world.staticBox(Frame(Point(0.0f, -0.05f, 0.0f)), Vector(20.0f, 0.05f, 20.0f));
        break;
    case Target::Mesh:
        world.ground(Ground::Mesh);
        break;
    case Target::Field:
        world.ground(Ground::Field);
        break;
    }
}

/// How a body fares thrown at the target: the lowest its centre came over `steps` steps, and at
/// their end its height, vertical speed, speed and spin.
struct Throw {
    float lowest;
    float height;
    float verticalSpeed;
    float speed;
    float spin;
};

Throw throwAt(Target target, const std::function<RigidBody*(MotionWorld&)>& make, const Vector& velocity, int steps)
{
    MotionWorld world(0.5f, 0.5f);
    makeTarget(world, target);
    RigidBody* body = make(world);
    body->setVelocity(velocity, true);
    float lowest = body->getOrigin().getY();
    for (int i = 0; i < steps; ++i) {
        world.step();
        lowest = std::min(lowest, body->getOrigin().getY());
    }
    return {lowest, body->getOrigin().getY(), body->getVelocity().getY(), body->getVelocity().getLength(),
        body->getAngularVelocity().getLength()};
}

} // namespace

TEST(Impacts, AFastSmallBodyStopsOnAFloorAPlateAMeshOrAFieldWithoutPassingThrough)
{
    // A ball of radius 0.1 and a plate 4 cm thick falling flat, at 20 to 100 m/s, straight down
    // or at 45 degrees: a step's travel of 0.33 to 1.7 m, many times their own size and the
    // thickness of the static plate. Bounds swept over the step find the pair, and a contact ahead of them by as much
    // as the step's approach closes its gap within the step and no faster, so nothing passes. Without restitution each
    // stops its fall where it lands, and one thrown straight down stays there. The plate, held at four corners after
    // its landing, started the next step from the impulse that had stopped it, which its corners could not quite take
    // back: slanted at 50 m/s it was thrown up again at 1.1 m/s, and onto a mesh at 100 m/s it was left turning at 0.5
    // rad/s (without gravity, at 20 to 100 m/s, it left the ground at 0.5 to 2.6 m/s, spinning at 2 to 6 rad/s).
    const struct {
        const char* shape;
        float rest; // the height of its centre resting on the target
        std::function<RigidBody*(MotionWorld&)> make;
    } shapes[] = {
        {"ball", 0.1f, [](MotionWorld& world) { return world.sphere(Frame(Point(-2.0f, 3.0f, 0.2f)), 0.1f); }},
        {"plate", 0.02f,
            [](MotionWorld& world) { return world.box(Frame(Point(-2.0f, 3.0f, 0.2f)), Vector(0.3f, 0.02f, 0.3f)); }},
    };
    for (const auto& shape : shapes)
        for (Target target : {Target::Floor, Target::ThinPlate, Target::Mesh, Target::Field})
            for (float speed : {20.0f, 50.0f, 100.0f})
                for (bool slanted : {false, true}) {
                    SCOPED_TRACE(testing::Message() << shape.shape << " onto a " << nameOf(target) << " at " << speed
                                                    << " m/s" << (slanted ? ", slanted" : ""));
                    const Vector velocity = slanted ? Vector(speed * std::sqrt(0.5f), -speed * std::sqrt(0.5f), 0.0f)
                                                    : Vector(0.0f, -speed, 0.0f);
                    // Slanted, it slides on along the ground, watched while it is still over it.
                    const Throw thrown = throwAt(target, shape.make, velocity, slanted ? 15 : kStepsPerSecond);
                    EXPECT_GT(thrown.lowest, shape.rest - 0.005f);
                    EXPECT_NEAR(thrown.height, shape.rest, 0.015f);
                    EXPECT_LT(std::fabs(thrown.verticalSpeed), 0.01f);
                    if (!slanted) {
                        EXPECT_LT(thrown.speed, 0.01f);
                        EXPECT_LT(thrown.spin, 0.05f);
                    }
                }
}

TEST(Impacts, ARowOfBallsStruckAtOneEndPassesTheBlowOnAsItsGapsAllow)
{
    // Five balls of 1 kg in a row along x and a sixth striking the first at 3 m/s, restitution 1,
    // no friction, no gravity. Set apart by more than the collision epsilon, the balls meet one
    // pair at a time, and each elastic meeting of equal balls swaps their velocities: the striker
    // and the first four stop and the last leaves at 3 m/s. Touching, at the gap at which contacts
    // rest, the row's contacts are all solved together with the striker's, whose closing speed
    // alone gives a bounce: the row takes the blow as one body of five times the mass, the
    // striker going back at (1 - 5) / (1 + 5) x 3 = -2 m/s and the row on at 2 / 6 x 3 = 1 m/s,
    // energy kept; not the cradle's hand-on of the blow from ball to ball.
    constexpr float kRadius = 0.25f;
    constexpr float kStrike = 3.0f;
    const struct {
        const char* row;
        float gap; // beyond the resting gap
        float striker;
        float balls[5];
    } rows[] = {
        {"set apart", 0.02f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f, kStrike}},
        {"touching", 0.0f, -2.0f / 3.0f * kStrike,
            {kStrike / 3.0f, kStrike / 3.0f, kStrike / 3.0f, kStrike / 3.0f, kStrike / 3.0f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        MotionWorld world(0.0f, 0.0f, 1.0f);
        world.engine.setGravity(0.0f, 0.0f, 0.0f);
        std::vector<RigidBody*> balls;
        for (int i = 0; i < 5; ++i)
            balls.push_back(world.sphere(
                Frame(Point(static_cast<float>(i) * (2.0f * kRadius + world.restingGap() + row.gap), 0.0f, 0.0f)),
                kRadius));
        RigidBody* striker = world.sphere(Frame(Point(-2.0f, 0.0f, 0.0f)), kRadius);
        striker->setVelocity(Vector(kStrike, 0.0f, 0.0f), true);
        world.step(2 * kStepsPerSecond);
        EXPECT_NEAR(striker->getVelocity().getX(), row.striker, 0.01f * kStrike);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(balls[i]->getVelocity().getX(), row.balls[i], 0.01f * kStrike) << "ball " << i;
    }
}

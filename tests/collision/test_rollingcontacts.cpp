// Round bodies that roll and slide, and a box pushed along the ground, solved by the library's
// solver, against the figures of rolling without slipping and of Coulomb friction.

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

constexpr float kDegree = 3.14159265f / 180.0f;
constexpr float kGravity = test::kMotionGravity;
constexpr float kStep = test::kMotionStep;
constexpr int kStepsPerSecond = 60;

/// A ground tilted by `angle` about z, so that downhill is +x turned down by the angle.
Matrix slopeOf(float angle) { return Matrix::createRotation(Vector(0.0f, 0.0f, -angle)); }

/// How far below a round body's centre its contact with the ground acts: the lever of its
/// rolling. The box detector puts the point on the box, and shapes rest half the collision
/// epsilon clear of it; the mesh and field detectors report the true depth, and shapes rest on
/// them touching.
float leverOf(const MotionWorld& world, Ground ground, float radius)
{
    return ground == Ground::Box ? radius + world.restingGap() : radius;
}

/// The acceleration of a body rolling without slipping down a slope of `angle` on a lever
/// `lever`, with inertia `inertia` about its axis: g sin a / (1 + I / (m R^2)).
float rollingAcceleration(float angle, float inertia, float mass, float lever)
{
    return kGravity * std::sin(angle) / (1.0f + inertia / (mass * lever * lever));
}

void setFrictionModel(MotionWorld& world, KestrionSolver::FrictionModel model)
{
    static_cast<KestrionSolver*>(world.module->getSolver())->setFrictionModel(model);
}

/// Its acceleration downhill over 1.5 s, from 0.25 s after it was set down at rest, read from its
/// velocity.
float accelerationDownhill(MotionWorld& world, const RigidBody* body, const Vector& downhill)
{
    world.step(kStepsPerSecond / 4);
    const float early = body->getVelocity().dot(downhill);
    world.step(3 * kStepsPerSecond / 2);
    return (body->getVelocity().dot(downhill) - early) / 1.5f;
}

constexpr KestrionSolver::FrictionModel kModels[] = {KestrionSolver::FRICTION_FAST, KestrionSolver::FRICTION_TANGENTS};

} // namespace

TEST(RollingContacts, ABallOrACapsuleRollsDownASlopeAtTheRateOfItsInertia)
{
    // Friction 0.5 holds a ball on slopes up to atan(7 / 2 * 0.5) = 60 degrees and the capsule,
    // whose I / (m r^2) is 0.475, up to 51 degrees. They gain g sin a / (1 + I / (m R^2)) per
    // second, R the lever at which the ground holds them: on a box, which puts the point on its
    // face half an epsilon below them, 5/7 g sin a is 1.1 % too slow for a ball of radius 0.5 and
    // 5 % for one of 0.1.
    // Measured within 0.1 % of that rate under the tangent rows, and from 0.2 % below to 0.5 %
    // above it under the fast friction, which stops each step's slide in the next.
    constexpr float kBallRadius = 0.5f;
    constexpr float kSmallRadius = 0.1f;
    constexpr float kCapsuleRadius = 0.3f;
    constexpr float kCapsuleHalfLength = 0.6f;
    const struct {
        const char* shape;
        float radius;
        float inertia; // about the rolling axis, of a body of mass 1
        std::function<RigidBody*(MotionWorld&, const Frame&)> make;
    } shapes[] = {
        {"ball", kBallRadius, 0.4f * kBallRadius * kBallRadius,
            [](MotionWorld& world, const Frame& frame) { return world.sphere(frame, kBallRadius); }},
        {"small ball", kSmallRadius, 0.4f * kSmallRadius * kSmallRadius,
            [](MotionWorld& world, const Frame& frame) { return world.sphere(frame, kSmallRadius); }},
        {"capsule", kCapsuleRadius,
            MotionWorld::capsuleInertia(kCapsuleHalfLength, kCapsuleRadius, 1.0f).getMatrix().get(0, 0),
            [](MotionWorld& world, const Frame& frame) {
                // Lying across the slope: its axis, x of its own frame, along z.
                Frame across(
                    Matrix::createRotation(Vector(0.0f, 0.5f * kPi, 0.0f)) * frame.getBase(), frame.getOrigin());
                return world.capsule(across, kCapsuleHalfLength, kCapsuleRadius);
            }},
    };
    for (const auto& shape : shapes)
        for (Ground ground : {Ground::Box, Ground::Mesh, Ground::Field})
            for (KestrionSolver::FrictionModel model : kModels)
                for (float degrees : {10.0f, 25.0f}) {
                    SCOPED_TRACE(testing::Message() << shape.shape << " on a " << test::nameOf(ground) << ", model "
                                                    << model << ", " << degrees << " degrees");
                    const float angle = degrees * kDegree;
                    MotionWorld world(0.5f, 0.5f);
                    setFrictionModel(world, model);
                    const Matrix tilt = slopeOf(angle);
                    // The mesh and the field are grids of 1 m cells: the body starts off their lines.
                    const Frame slope(tilt, Point(tilt.transform(Vector(-15.0f, 0.0f, 0.3f))));
                    world.ground(ground, slope);
                    const float lever = leverOf(world, ground, shape.radius);
                    RigidBody* body = shape.make(world, slope.transformToParent(Frame(Point(0.0f, lever, 0.0f))));
                    const float measured = accelerationDownhill(world, body, tilt.transform(Vector(1.0f, 0.0f, 0.0f)));
                    const float expected = rollingAcceleration(angle, shape.inertia, 1.0f, lever);
                    EXPECT_GT(measured, 0.997f * expected);
                    EXPECT_LT(measured, 1.006f * expected);
                }
}

TEST(RollingContacts, ABallRollingOverAFlatMeshOrFieldKeepsItsSpeedAcrossTheirEdges)
{
    // Rolling at 4 m/s for four seconds, it crosses some 16 cells of a mesh or a field, their
    // edges and diagonals at all angles: with no damping it keeps its speed, its height and its
    // heading, as on a box, and no edge kicks it up.
    constexpr float kSpeed = 4.0f;
    for (Ground ground : {Ground::Box, Ground::Mesh, Ground::Field})
        for (float radius : {0.5f, 0.1f})
            for (float heading : {0.0f, 0.3f, 0.25f * kPi}) {
                SCOPED_TRACE(
                    testing::Message() << test::nameOf(ground) << ", radius " << radius << ", heading " << heading);
                MotionWorld world(0.5f, 0.5f);
                world.ground(ground);
                const float lever = leverOf(world, ground, radius);
                RigidBody* ball = world.sphere(Frame(Point(-8.0f, lever, 0.27f)), radius);
                world.step(10);
                const Vector along(std::cos(heading), 0.0f, std::sin(heading));
                ball->setVelocity(along * kSpeed, true);
                ball->setAngularVelocity(Vector(0.0f, 1.0f, 0.0f).cross(along) * (kSpeed / lever), true);
                const float height = ball->getOrigin().getY();
                float speedChange = 0.0f;
                float heightChange = 0.0f;
                float rise = 0.0f;
                float dip = 0.0f;
                for (int i = 0; i < 4 * kStepsPerSecond; ++i) {
                    world.step();
                    const Vector velocity = ball->getVelocity();
                    speedChange = std::max(speedChange, std::fabs(velocity.dot(along) - kSpeed));
                    heightChange = std::max(heightChange, std::fabs(ball->getOrigin().getY() - height));
                    rise = std::max(rise, velocity.getY());
                    dip = std::max(dip, -velocity.getY());
                }
                EXPECT_LT(speedChange, 0.002f * kSpeed);
                // Crossing the edge of a mesh's or a field's cell it dips by under a millimetre, at up
                // to 3.3 cm/s, and is set back at 1 cm/s: no edge throws it up.
                EXPECT_LT(heightChange, 0.001f);
                EXPECT_LT(dip, 0.04f);
                EXPECT_LT(rise, 0.015f);
                EXPECT_LT(std::fabs(ball->getVelocity().cross(along).getY()), 1e-3f);
            }
}

TEST(RollingContacts, ABallThrownSlidingOntoTheGroundRollsOnAtFiveSeventhsOfItsSpeed)
{
    // Thrown at v0 without spin, it slides while friction mu g slows it and spins it up, and
    // rolls from then on at v0 / (1 + k), k = I / (m R^2) = 2/5 for a lever of its radius, having
    // slid v0^2 k (2 + k) / (2 (1 + k)^2 mu g), 12 v0^2 / (49 mu g) for k = 2/5, and kept
    // 1 / (1 + k) of its energy. On a box the lever is half an epsilon longer than the radius.
    // The sliding distance is read where the speed stops falling, to a step's travel.
    constexpr float kRadius = 0.5f;
    constexpr float kThrow = 5.0f;
    for (Ground ground : {Ground::Box, Ground::Mesh, Ground::Field})
        for (KestrionSolver::FrictionModel model : kModels)
            for (float mu : {0.2f, 0.5f}) {
                SCOPED_TRACE(testing::Message() << test::nameOf(ground) << ", model " << model << ", mu " << mu);
                MotionWorld world(mu, mu);
                setFrictionModel(world, model);
                world.ground(ground);
                const float lever = leverOf(world, ground, kRadius);
                RigidBody* ball = world.sphere(Frame(Point(-15.0f, lever, 0.27f)), kRadius);
                world.step(10);
                ball->setVelocity(Vector(kThrow, 0.0f, 0.0f), true);
                const float start = ball->getOrigin().getX();
                const float startEnergy = ball->getKineticEnergy();
                float slid = -1.0f;
                for (int i = 0; i < 3 * kStepsPerSecond; ++i) {
                    world.step();
                    const float slip = ball->getVelocity().getX() + ball->getAngularVelocity().getZ() * lever;
                    if (slid < 0.0f && std::fabs(slip) < 0.01f)
                        slid = ball->getOrigin().getX() - start;
                }
                const float k = 0.4f * kRadius * kRadius / (lever * lever);
                EXPECT_NEAR(ball->getVelocity().getX(), kThrow / (1.0f + k), 0.001f * kThrow);
                EXPECT_NEAR(ball->getKineticEnergy() / startEnergy, 1.0f / (1.0f + k), 0.001f);
                const float sliding
                    = kThrow * kThrow * k * (2.0f + k) / (2.0f * (1.0f + k) * (1.0f + k) * mu * kGravity);
                const float stepTravel = kThrow * kStep;
                if (model == KestrionSolver::FRICTION_FAST) {
                    // Each step's slide is stopped in the next, and a mesh's row made anew as the
                    // ball moves on has none in its first step: it slides a step or two longer.
                    EXPECT_GT(slid, sliding - stepTravel);
                    EXPECT_LT(slid, sliding + 2.0f * stepTravel);
                } else {
                    EXPECT_NEAR(slid, sliding, stepTravel);
                }
            }
}

TEST(RollingContacts, ABoxPushedAlongTheGroundHoldsBelowItsStaticFrictionAndSlidesAtTheDynamicRate)
{
    // A 2 kg box under a steady horizontal force F, applied before every step, with static
    // friction 0.6 and dynamic friction 0.4. Below mu_s m g it stays: under the tangent rows within
    // 5 mm. The fast friction stops the slide of each step in the next, so the step in which the
    // force first acts slides the box at F dt / m, and it then brakes at (mu_s m g - F) / m, the
    // contact sliding slower than the rest velocity holding by the static friction: it stops
    // after (F dt / m)^2 / (2 (mu_s g - F / m)), which grows without bound as F nears mu_s m g
    // (4 cm at 0.98). Above it, it slides at (F - mu_d m g) / m once faster than the rest
    // velocity.
    constexpr float kStatic = 0.6f;
    constexpr float kDynamic = 0.4f;
    constexpr float kMass = 2.0f;
    for (KestrionSolver::FrictionModel model : kModels)
        for (float share : {0.5f, 0.9f, 0.98f, 1.1f, 1.5f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << "model " << model << ", F / (mu_s m g) " << share);
            MotionWorld world(kStatic, kDynamic);
            setFrictionModel(world, model);
            world.ground(Ground::Box);
            RigidBody* box
                = world.box(Frame(Point(0.0f, 0.25f + world.restingGap(), 0.0f)), Vector(0.5f, 0.25f, 0.5f), kMass);
            world.step(kStepsPerSecond / 2);
            const float force = share * kStatic * kMass * kGravity;
            const float start = box->getOrigin().getX();
            float early = 0.0f;
            for (int i = 0; i < 2 * kStepsPerSecond; ++i) {
                box->applyForce(Vector(force, 0.0f, 0.0f), true);
                world.step();
                if (i == kStepsPerSecond / 2 - 1)
                    early = box->getVelocity().getX();
            }
            const float moved = box->getOrigin().getX() - start;
            if (share < 1.0f) {
                const float firstSpeed = force * kStep / kMass;
                const float creep = firstSpeed * firstSpeed / (2.0f * (kStatic * kGravity - force / kMass));
                EXPECT_LT(moved, model == KestrionSolver::FRICTION_FAST ? 1.1f * creep + 0.001f : 0.005f);
                EXPECT_LT(std::fabs(box->getVelocity().getX()), 0.05f);
            } else {
                const float expected = (force - kDynamic * kMass * kGravity) / kMass;
                EXPECT_NEAR((box->getVelocity().getX() - early) / 1.5f, expected, 0.002f * expected);
            }
        }
}

namespace {

/// The acceleration of a prism of `sides` corners at `radius` and polar inertia `inertia` (mass
/// 1) rolling down a slope of `angle` from rest on a face, over the same 1.5 s as
/// `accelerationDownhill`: it turns about its lowest downhill corner under gravity,
/// I_c psi'' = m g R sin(psi + a) with I_c = I + m R^2 and psi the angle of the corner-to-centre
/// line from the slope's normal, from -pi/N to pi/N, and lands on the next corner without a
/// bounce, keeping its angular momentum about it: omega' = omega (I + m R^2 cos(2 pi / N)) / I_c.
/// Integrated in steps of 10 microseconds. It holds while the prism stays on its corners, at
/// omega^2 R below g cos(a).
double polygonAcceleration(int sides, double radius, double inertia, double angle)
{
    const double half = 3.14159265358979 / sides;
    const double aboutCorner = inertia + radius * radius;
    const double landing = (inertia + radius * radius * std::cos(2.0 * half)) / aboutCorner;
    constexpr double kSubstep = 1e-5;
    double psi = -half;
    double omega = 0.0;
    double pivot = 0.0;
    double time = 0.0;
    double earlySpeed = 0.0;
    bool early = false;
    const auto turn = [&](double at) { return kGravity * radius * std::sin(at + angle) / aboutCorner; };
    while (time < 1.75) {
        const double mid = psi + 0.5 * kSubstep * omega;
        const double midOmega = omega + 0.5 * kSubstep * turn(psi);
        psi += kSubstep * midOmega;
        omega += kSubstep * turn(mid);
        time += kSubstep;
        if (psi >= half) {
            psi -= 2.0 * half;
            pivot += 2.0 * radius * std::sin(half);
            omega *= landing;
        }
        if (!early && time >= 0.25) {
            early = true;
            earlySpeed = radius * omega * std::cos(psi);
        }
    }
    return (radius * omega * std::cos(psi) - earlySpeed) / 1.5;
}

} // namespace

TEST(RollingContacts, AHullPrismRollsDownASlopeAsAPolygonThatLandsOnEachCornerWithoutABounce)
{
    // A hull over a prism of 24 or 48 sides of radius 0.5 lying on its side on a slope of 10
    // degrees, under either friction model. A smooth cylinder would gain g sin a / (1 + 1/2); the
    // prism loses some of its turn at every corner it lands on, 20 % of that rate at 24 sides and
    // 10 % at 48, and reaches under 2 m/s, where it stays on its corners. Measured 1 to 7 % faster
    // than the polygon. It wobbles as its corners land, the load passing unevenly between the
    // contacts along its lowest edge (its spin about the downhill axis swings by up to 0.5 rad/s),
    // but keeps its line within 1 cm and its axis across the slope.
    constexpr float kRadius = 0.5f;
    const float angle = 10.0f * kDegree;
    for (int sides : {24, 48})
        for (KestrionSolver::FrictionModel model : kModels) {
            SCOPED_TRACE(testing::Message() << sides << " sides, model " << model);
            MotionWorld world(0.5f, 0.5f);
            setFrictionModel(world, model);
            const Matrix tilt = slopeOf(angle);
            const Frame slope(tilt);
            world.ground(Ground::Box, slope);
            // Its axis, y of its own frame, along z, a face down.
            const float inradius = kRadius * std::cos(kPi / static_cast<float>(sides));
            const Matrix lying = Matrix::createRotation(Vector(0.0f, kPi / static_cast<float>(sides), 0.0f))
                * Matrix::createRotation(Vector(0.5f * kPi, 0.0f, 0.0f)) * tilt;
            RigidBody* prism
                = world.prism(Frame(lying, slope.transformToParent(Point(-15.0f, inradius + world.restingGap(), 0.0f))),
                    sides, kRadius, 0.3f);
            const Vector downhill = tilt.transform(Vector(1.0f, 0.0f, 0.0f));
            const float measured = accelerationDownhill(world, prism, downhill);
            const double expected
                = polygonAcceleration(sides, kRadius, MotionWorld::prismPolarInertia(sides, kRadius, 1.0f), angle);
            EXPECT_GT(measured, expected);
            EXPECT_LT(measured, 1.08 * expected);
            EXPECT_LT(measured, kGravity * std::sin(angle) / 1.5f);
            EXPECT_LT(std::fabs(prism->getOrigin().getZ()), 0.01f);
            EXPECT_LT(std::fabs(prism->getFrame().transformToParent(Vector(0.0f, 1.0f, 0.0f)).getX()), 0.01f);
        }
}

TEST(RollingContacts, AHullStackedOnAHullOrOnABoxAHundredTimesItsMassStaysWhereItIs)
{
    // Sleep is off, so nothing hides a creep. Statics says neither body moves; each is watched for
    // ten seconds from a second after it was set down, when its contacts have come to rest, in
    // eight memory layouts. Measured: under 2.4 mm, turning at under 0.075 rad/s as the light hull
    // rocks on the heavy box.
    const struct {
        const char* stack;
        float drift;
        std::function<std::vector<RigidBody*>(MotionWorld&)> make;
    } stacks[] = {
        {"a hull on a hull", 0.003f,
            [](MotionWorld& world) {
                const float gap = world.restingGap();
                return std::vector<RigidBody*> {world.prism(Frame(Point(0.0f, 0.4f + gap, 0.0f)), 6, 0.5f, 0.4f),
                    world.prism(Frame(Point(0.0f, 1.2f + 2.0f * gap, 0.0f)), 6, 0.5f, 0.4f)};
            }},
        {"a hull of 0.1 kg on a box of 10 kg", 0.003f,
            [](MotionWorld& world) {
                const float gap = world.restingGap();
                return std::vector<RigidBody*> {
                    world.box(Frame(Point(0.0f, 0.5f + gap, 0.0f)), Vector(0.5f, 0.5f, 0.5f), 10.0f),
                    world.prism(Frame(Point(0.0f, 1.4f + 2.0f * gap, 0.0f)), 6, 0.4f, 0.4f, 0.1f)};
            }},
    };
    for (const auto& stack : stacks)
        for (unsigned int layout = 0; layout < 8; ++layout) {
            SCOPED_TRACE(testing::Message() << stack.stack << ", layout " << layout);
            // The sweeps meet the rows in the order of the records' addresses: blocks of assorted
            // sizes made first give them other places.
            std::vector<std::vector<char>> blocks;
            for (unsigned int k = 0; k < layout; ++k)
                blocks.emplace_back(24 + 88 * ((3 * layout + 5 * k) % 7));
            MotionWorld world(0.5f, 0.5f);
            world.ground(Ground::Box);
            const std::vector<RigidBody*> bodies = stack.make(world);
            world.step(kStepsPerSecond);
            std::vector<Point> places;
            for (const RigidBody* body : bodies)
                places.push_back(body->getOrigin());
            float drift = 0.0f;
            float spin = 0.0f;
            for (int i = 0; i < 10 * kStepsPerSecond; ++i) {
                world.step();
                for (std::size_t k = 0; k < bodies.size(); ++k) {
                    drift = std::max(drift, places[k].getDistanceTo(bodies[k]->getOrigin()));
                    spin = std::max(spin, bodies[k]->getAngularVelocity().getLength());
                }
            }
            EXPECT_LT(drift, stack.drift);
            EXPECT_LT(spin, 0.1f);
        }
}

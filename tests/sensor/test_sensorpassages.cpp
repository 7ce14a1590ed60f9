// Bodies crossing sensors whose bounds reach well beyond their shapes: turned boxes, spheres,
// lines past their ends and turned polyhedra. Each passage gives one enter and one leave, in the
// steps where the shapes themselves begin and stop overlapping, whatever the bounds do.

#include "kvr_testsupport.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_spheresensor.h"
#include "sensor_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace kvr;
using test::SensorWorld;
using Kinds = std::vector<std::string>;

namespace {

const float kSqrt2 = std::sqrt(2.0f);
constexpr float kSpeed = 6.0f;

Frame turnedAboutZ(float angle, const Point& origin = Point())
{
    Frame frame(origin);
    frame.rotate(Vector(0, 0, angle));
    return frame;
}

struct Passage {
    const char* name;
    std::function<Sensor*()> sensor;
    /// The moving body's element, at its origin.
    std::function<RBElement*(SensorWorld&)> element;
    /// The body's frame at x = 0; it moves along +x.
    Frame frame;
    /// The shapes overlap while |x| of the body's origin is below this.
    float reach;
};

} // namespace

TEST(SensorPassages, ABodyCrossingASensorEntersAndLeavesWhereTheShapesMeetAndPart)
{
    const Passage passages[] = {
        // A cube sensor of half size 1 turned 45 degrees about z: its edges are |x| + |y| = sqrt 2.
        // A sphere of radius 0.25 at y = 1.2 touches the edge when (|x| + 1.2 - sqrt 2) / sqrt 2
        // = 0.25; its bounds meet the sensor's, |x| < sqrt 2 + 0.25, long before.
        {"sphere past a turned box sensor's corner",
            [] { return new BoxSensor(Point(1, 1, 1), turnedAboutZ(0.78539816f)); },
            [](SensorWorld& w) { return w.sphereElement(0.25f); }, Frame(Point(0, 1.2f, 0)),
            kSqrt2 - 1.2f + 0.25f * kSqrt2},
        // A box of half size 0.25 at y = 0.9 against a sphere sensor of radius 1: its nearest
        // point (|x| - 0.25, 0.65) lies within the radius while |x| < 0.25 + sqrt(1 - 0.65^2).
        {"box past a sphere sensor", [] { return new SphereSensor(1.0f); },
            [](SensorWorld& w) { return w.boxElement(Vector(0.25f, 0.25f, 0.25f)); }, Frame(Point(0, 0.9f, 0)),
            0.25f + std::sqrt(1 - 0.65f * 0.65f)},
        // A line sensor from (0, -1) to (0, 1) and a capsule of radius 0.3 along z at y = 1.2: the
        // axis passes the line's end at sqrt(x^2 + 0.2^2).
        {"capsule past a line sensor's end",
            [] { return new LineSensor(2.0f, turnedAboutZ(1.57079633f, Point(0, -1, 0))); },
            [](SensorWorld& w) { return w.capsuleElement(Vector(0, 0, 0.5f), 0.3f); }, Frame(Point(0, 1.2f, 0)),
            std::sqrt(0.3f * 0.3f - 0.2f * 0.2f)},
        // A cube of half size 0.5 turned 45 degrees, |X - x| + |Y - 1.5| < sqrt 0.5, above a box
        // sensor of half size 1: it first reaches the sensor's corner (1, 1) at |x| = 1 + sqrt 0.5
        // - 0.5.
        {"turned polyhedron over a box sensor's corner", [] { return new BoxSensor(Point(1, 1, 1)); },
            [](SensorWorld& w) { return w.cubeElement(0.5f); }, turnedAboutZ(0.78539816f, Point(0, 1.5f, 0)),
            0.5f + std::sqrt(0.5f)},
    };
    for (const Passage& passage : passages) {
        SCOPED_TRACE(passage.name);
        SensorWorld world;
        world.rigidBodies->setLinearDamping(0.0f); // 0.1 along x each step
        Sensor* sensor = world.insert(passage.sensor());
        sensor->setSensorEventHandler(&world.log);
        Frame start = passage.frame;
        start.translate(-3.047f, 0, 0); // no step begins within 0.01 of either crossing
        RigidBody* body = world.body(start, passage.element(world), true);
        body->setVelocity(Vector(kSpeed, 0, 0), true);

        // Events see the positions from before the step's solve, as the neighbouring tests show.
        int expectedEnter = -1, expectedLeave = -1;
        for (int step = 1; step <= 120 && expectedLeave < 0; ++step) {
            const float x = body->getFrame().getOrigin().getX();
            ASSERT_GT(std::fabs(std::fabs(x) - passage.reach), 0.01f) << "x " << x;
            if (expectedEnter < 0 && x > -passage.reach)
                expectedEnter = step;
            if (expectedEnter > 0 && x >= passage.reach)
                expectedLeave = step;
            world.step();
        }
        world.step(30);
        ASSERT_GT(expectedLeave, expectedEnter);
        ASSERT_EQ(world.log.kinds(), (Kinds {"enter", "leave"}));
        EXPECT_EQ(world.log.entries[0].step, expectedEnter);
        EXPECT_EQ(world.log.entries[1].step, expectedLeave);
    }
}

TEST(SensorPassages, EachOfManyBodiesIsHeardOfOnceAndOnlyThoseWhoseShapesCross)
{
    // Spheres of radius 0.25 in a column at y = 0, 0.5, ..., 2.5 cross a sphere sensor of
    // radius 1: the first three pass within 1.25 of its centre, the others farther off.
    SensorWorld world;
    SphereSensor* sensor = world.insert(new SphereSensor(1.0f));
    sensor->setSensorEventHandler(&world.log);
    std::vector<RigidBody*> balls;
    for (int i = 0; i < 6; ++i) {
        balls.push_back(world.sphere(Frame(Point(-3, 0.5f * i, 0)), 0.25f, true));
        balls.back()->setVelocity(Vector(kSpeed, 0, 0), true);
    }
    world.step(90);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        Kinds heard;
        for (const auto& entry : world.log.entries) {
            if (entry.element == balls[i]->getElements().getFirst())
                heard.push_back(entry.kind);
        }
        EXPECT_EQ(heard, i < 3 ? (Kinds {"enter", "leave"}) : Kinds {});
    }
}

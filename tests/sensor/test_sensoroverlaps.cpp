// The overlap rule of every sensor pair, judged against shapes placed by hand: each pair just
// apart and just overlapping, the edge cases of touching, and shapes that no sensor senses.

#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_sensorinteraction.h"
#include "sensor/kvr_spheresensor.h"
#include "sensor_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace kvr;
using test::SensorWorld;

namespace {

/// Every body shape below reaches x = +0.5 on its side facing the sensor.
constexpr float kSurface = 0.5f;
constexpr float kSensorSize = 0.3f;
/// Apart and overlapping by this much along x.
constexpr float kMargin = 0.02f;

Matrix turnAboutX(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix(Vector(1, 0, 0), Vector(0, c, s), Vector(0, -s, c));
}

/// A sensor whose nearest point lies `gap` beyond x = 0.5, turned about the x axis so that the
/// boxes are not aligned; the line runs towards -x and ends there.
Sensor* sensorAt(const std::string& kind, float gap)
{
    const float near = kSurface + gap;
    const Matrix turned = turnAboutX(0.3f);
    if (kind == "sphere")
        return new SphereSensor(kSensorSize, Frame(turned, Point(near + kSensorSize, 0, 0)));
    if (kind == "box")
        return new BoxSensor(
            Point(kSensorSize, kSensorSize, kSensorSize), Frame(turned, Point(near + kSensorSize, 0, 0)));
    // The X axis turned half a revolution about y points along -x.
    const Matrix backwards(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1));
    return new LineSensor(1.0f, Frame(backwards, Point(near + 1.0f, 0.1f, 0)));
}

RBElement* bodyElement(SensorWorld& world, const std::string& shape)
{
    if (shape == "sphere")
        return world.sphereElement(kSurface);
    if (shape == "box")
        return world.boxElement(Vector(kSurface, kSurface, kSurface));
    if (shape == "capsule") // axis along y, so its side faces the sensor
        return world.capsuleElement(Vector(0, 0.4f, 0), kSurface);
    return world.cubeElement(kSurface);
}

unsigned int pairCount(const Sensor* sensor) { return sensor->getSensorElement()->getVolatileInteractions().getSize(); }

} // namespace

TEST(SensorOverlaps, EveryPairTellsJustApartFromJustOverlapping)
{
    for (const char* kind : {"sphere", "box", "line"}) {
        for (const char* shape : {"sphere", "box", "capsule", "polyhedron"}) {
            for (const float gap : {kMargin, -kMargin}) {
                SCOPED_TRACE(std::string(kind) + " sensor, " + shape + ", gap " + std::to_string(gap));
                SensorWorld world;
                RigidBody* body = world.body(Frame(), bodyElement(world, shape));
                Sensor* sensor = world.insert(sensorAt(kind, gap));
                world.step();
                ASSERT_EQ(pairCount(sensor), 1u); // the pair exists either way: the answer is its own
                EXPECT_EQ(sensor->isOverlapping(body), gap < 0);
                EXPECT_EQ(sensor->isOverlapping(body->getElements().getFirst()), gap < 0);
            }
        }
    }
}

TEST(SensorOverlaps, TouchingCountsByEachPairsOwnRule)
{
    SensorWorld world;
    const Point corner(1, 1, 1);
    BoxSensor* box = world.insert(new BoxSensor(corner));
    // A sphere resting on the face from outside touches without overlapping; one whose centre
    // lies on the face overlaps; a box face to face overlaps.
    RigidBody* resting = world.sphere(Frame(Point(1.5f, 0, 0)), 0.5f);
    RigidBody* centred = world.sphere(Frame(Point(0, -1.0f, 0)), 0.25f);
    RigidBody* faceToFace = world.body(Frame(Point(0, 0, 1.5f)), world.boxElement(Vector(0.5f, 0.5f, 0.5f)));
    // A capsule whose line passes the box's edge but whose core ends short of it: the end's
    // distance decides, 0.1 beyond its radius of 0.5 here.
    RigidBody* beside
        = world.body(Frame(Point(-1.0f, 1.0f + 0.2f + 0.5f, 0)), world.capsuleElement(Vector(0, 0.2f, 0), 0.5f));
    world.step();
    EXPECT_FALSE(box->isOverlapping(resting));
    EXPECT_TRUE(box->isOverlapping(centred));
    EXPECT_TRUE(box->isOverlapping(faceToFace));
    EXPECT_FALSE(box->isOverlapping(beside));
}

TEST(SensorOverlaps, ASphereSensorWithItsCentreInsideOverlapsAtRadiusZero)
{
    SensorWorld world;
    RigidBody* cube = world.body(Frame(), world.boxElement(Vector(1, 1, 1)));
    SphereSensor* inside = world.insert(new SphereSensor(0.0f, Frame(Point(0.5f, 0.2f, 0))));
    SphereSensor* outside = world.insert(new SphereSensor(0.0f, Frame(Point(1.01f, 0, 0))));
    world.step();
    EXPECT_TRUE(inside->isOverlapping(cube));
    EXPECT_FALSE(outside->isOverlapping(cube));
}

TEST(SensorOverlaps, ALineWhollyInsideABodyDoesNotOverlapIt)
{
    SensorWorld world;
    RigidBody* ball = world.sphere(Frame(), 2.0f);
    RigidBody* cube = world.body(Frame(Point(10, 0, 0)), world.boxElement(Vector(2, 2, 2)));
    LineSensor* inBall = world.insert(new LineSensor(1.0f, Frame(Point(-0.5f, 0, 0))));
    LineSensor* inCube = world.insert(new LineSensor(1.0f, Frame(Point(9.5f, 0, 0))));
    LineSensor* outOfCube = world.insert(new LineSensor(3.0f, Frame(Point(9.5f, 0, 0))));
    world.step();
    EXPECT_FALSE(inBall->isOverlapping(ball));
    EXPECT_FALSE(inCube->isOverlapping(cube));
    EXPECT_TRUE(outOfCube->isOverlapping(cube));
}

TEST(SensorOverlaps, ACubeOnTheBoxSensorsAxisOverlapsAtEveryDepth)
{
    // The cube's centre runs along the sensor's x axis from just touching to deep inside; the
    // sensor is also turned, so that its axis is not a world axis.
    for (const bool turned : {false, true}) {
        for (const float x : {1.49f, 1.4f, 1.0f, 0.7f, 0.5f, 0.2f, 0.0f}) {
            SCOPED_TRACE("centre at " + std::to_string(x) + (turned ? ", turned" : ""));
            SensorWorld world;
            const Frame sensorFrame(turned ? turnAboutX(0.7f) : Matrix::identity(), Point(0, 0, 0));
            BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1), sensorFrame));
            RigidBody* cube = world.body(Frame(sensorFrame.transformToParent(Point(x, 0, 0))), world.cubeElement(0.5f));
            world.step();
            EXPECT_TRUE(sensor->isOverlapping(cube));
        }
    }
}

TEST(SensorOverlaps, TriangleMeshesAreNotSensed)
{
    SensorWorld world;
    const Point vertices[] = {Point(-5, 0, -5), Point(5, 0, -5), Point(5, 0, 5), Point(-5, 0, 5)};
    const int triangles[] = {0, 2, 1, 0, 3, 2};
    RBTriangleMeshGeometry mesh(vertices, 4, triangles, 2);
    RigidBody* ground = world.body(Frame(), new RBTriangleMeshElement(&mesh, nullptr));
    BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
    world.step();
    EXPECT_FALSE(sensor->isOverlapping(ground));
    EXPECT_EQ(pairCount(sensor), 0u);
    world.engine.destroy(ground);
}

TEST(SensorOverlaps, ASizeThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // An infinite sphere sensor let go of a body at its centre, and sizes of "not a number" gave
    // overlaps at random, without a word.
    const float notANumber = std::nanf("");
    const float infinity = std::numeric_limits<float>::infinity();
    SensorWorld world;
    RigidBody* ball = world.sphere(Frame(Point(0.5f, 0, 0)), 1.0f, true);
    SphereSensor* sphere = world.insert(new SphereSensor(1.0f));
    LineSensor* line = world.insert(new LineSensor(2.0f));
    BoxSensor* box = world.insert(new BoxSensor(Point(1, 1, 1)));
    for (Sensor* sensor : {static_cast<Sensor*>(sphere), static_cast<Sensor*>(line), static_cast<Sensor*>(box)})
        sensor->setSensorEventHandler(&world.log);
    world.step();
    ASSERT_EQ(world.log.kinds(), (std::vector<std::string> {"enter", "enter", "enter"}));
    {
        test::ExpectedErrors expected({"Radius of SphereSensor is not a finite number: the value is not taken",
            "Length of LineSensor is not a finite number", "Corner of BoxSensor is not a finite number"});
        for (const float size : {notANumber, infinity}) {
            sphere->setRadius(size);
            line->setLength(size);
            box->setCorner(Point(1, size, 1));
        }
        const SphereSensor madeSphere(notANumber);
        const LineSensor madeLine(infinity);
        const BoxSensor madeBox(Point(notANumber, 1, 1));
        EXPECT_EQ(madeSphere.getRadius(), 0.0f);
        EXPECT_EQ(madeLine.getLength(), 0.0f);
        EXPECT_EQ(madeBox.getCorner(), Point());
    }
    world.step(2);
    EXPECT_EQ(sphere->getRadius(), 1.0f);
    EXPECT_EQ(line->getLength(), 2.0f);
    EXPECT_EQ(box->getCorner(), Point(1, 1, 1));
    EXPECT_EQ(world.log.entries.size(), 3u);
    EXPECT_TRUE(sphere->isOverlapping(ball) && line->isOverlapping(ball) && box->isOverlapping(ball));
}

TEST(SensorOverlaps, AFrameThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // The sensor took such a frame: its bounds had no number, every step wrote an error about a
    // square root, and it let go of the body inside it.
    SensorWorld world;
    RigidBody* ball = world.sphere(Frame(Point(0.5f, 0, 0)), 1.0f, true);
    SphereSensor* sphere = world.insert(new SphereSensor(1.0f));
    sphere->setSensorEventHandler(&world.log);
    world.step();
    Frame lost;
    lost.setOrigin(Point(std::nanf(""), 0, 0));
    {
        test::ExpectedErrors expected("Frame of Sensor is not a finite number: the value is not taken");
        sphere->setFrame(lost);
        const SphereSensor made(1.0f, lost);
        EXPECT_EQ(made.getFrame().getOrigin(), Point());
    }
    world.step(2);
    EXPECT_EQ(sphere->getFrame().getOrigin(), Point());
    EXPECT_EQ(world.log.kinds(), (std::vector<std::string> {"enter"}));
    EXPECT_TRUE(sphere->isOverlapping(ball));
}

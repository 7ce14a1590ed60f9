// The sensor module and what passes through it: the classes it makes, the scene tags (with the
// reader module inserted before or after it), and sensors that come back from the content file
// and from a clone with their sizes, frames, handlers and working elements.

#include "kvr_testsupport.h"
#include "reader/kvr_readermodule.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_spheresensor.h"
#include "sensor_world.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace kvr;
using test::SensorWorld;

namespace {

using Bytes = std::vector<unsigned char>;

// An absolute tolerance for coordinates of a few units, which leaves room for the rounding in a
// rotation. Sizes that pass through unchanged are compared exactly instead.
constexpr float kTolerance = 1e-5f;

void expectNear(const Point& actual, const Point& expected)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), kTolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), kTolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), kTolerance);
}

/// A sensor world with a reader module, inserted before or after the sensor module.
class ReaderWorld : public SensorWorld {
public:
    explicit ReaderWorld(bool readerFirst)
    {
        // The base class has already inserted the sensor module, so it has to be taken out and put
        // back to come second.
        if (readerFirst) {
            engine.remove(sensors);
            engine.insert(reader);
            engine.insert(sensors);
        } else {
            engine.insert(reader);
        }
    }
    bool load(const char* text)
    {
        const bool loaded = reader->loadXMLFromString(text);
        EXPECT_TRUE(loaded) << reader->getErrorMessage();
        // Passed on so that the caller can stop with an assertion. The expectation above only
        // records the failure and its message.
        return loaded;
    }
    // Gives null both for an unknown name and for an item of another class, and casts only after
    // the class check. The second case is not reported here, so callers must test the pointer.
    template <class S> S* find(const char* name)
    {
        Item* item = engine.find(name);
        EXPECT_NE(item, nullptr) << name;
        return item && item->hasCapability(S::classID()) ? static_cast<S*>(item) : nullptr;
    }

    // Created before the constructor's body runs, so it is ready to be inserted in either branch.
    ReaderModule* reader = new ReaderModule;
};

} // namespace

TEST(SensorModule, MakesTheSensorsAndTheirElementsByClassIdAndNothingElse)
{
    SensorWorld world;
    const struct {
        unsigned int id;
        const char* name;
    } kClasses[] = {{9001, "SphereSensor"}, {9002, "SphereSensorElement"}, {9003, "LineSensor"},
        {9004, "LineSensorElement"}, {9005, "BoxSensor"}, {9006, "BoxSensorElement"}, {9009, nullptr}, {9011, nullptr},
        {9014, nullptr}, {9018, nullptr}, {9019, nullptr}, {9020, nullptr}};
    for (const auto& expected : kClasses) {
        // An instance made by id is in no engine, so the test owns it and frees it.
        std::unique_ptr<Item> item(world.engine.createInstanceOf(expected.id));
        // An entry without a name is an id for which the engine must make nothing.
        if (!expected.name) {
            EXPECT_EQ(item, nullptr) << expected.id;
            continue;
        }
        ASSERT_NE(item, nullptr) << expected.id;
        EXPECT_STREQ(item->getClassName(), expected.name);
        EXPECT_EQ(item->getClassID(), expected.id);
    }
}

TEST(SensorModule, RemovedItSensesNothingNewAndTakesItsTagsAlong)
{
    ReaderWorld world(true);
    // Taken while both modules are in, as the number to compare with after the removal and after
    // the return.
    const unsigned int tags = world.reader->getNumberOfTagReaders();
    world.engine.remove(world.sensors);
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), tags - 3);
    SphereSensor* sensor = world.insert(new SphereSensor(1.0f));
    world.sphere(Frame(), 1.0f);
    world.step();
    // The ball lies right over the sensor, but without the module no pair is formed for them.
    EXPECT_EQ(sensor->getSensorElement()->getVolatileInteractions().getSize(), 0u);
    world.engine.insert(world.sensors);
    // Coming back restores exactly the earlier number, with no tag lost or registered twice.
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), tags);
}

TEST(SensorTags, BuildSensorsWithTheirSizesAndFramesInEitherOrderOfModules)
{
    for (const bool readerFirst : {true, false}) {
        SCOPED_TRACE(readerFirst ? "reader first" : "sensors first");
        ReaderWorld world(readerFirst);
        ASSERT_TRUE(world.load("<kvr><spheresensor name='ball' radius='0.75'/>"
                               "<linesensor name='bare'/><boxsensor name='flat' corner='1 2'/>"
                               "<frame origin='1 2 3' rotation='0 0 1.57079633'>"
                               "<boxsensor name='placed' corner='0.5 1 2'><frame origin='1 0 0'/></boxsensor>"
                               "<linesensor name='ray' length='4'/></frame></kvr>"));
        SphereSensor* ball = world.find<SphereSensor>("ball");
        LineSensor* bare = world.find<LineSensor>("bare");
        BoxSensor* flat = world.find<BoxSensor>("flat");
        BoxSensor* placed = world.find<BoxSensor>("placed");
        LineSensor* ray = world.find<LineSensor>("ray");
        ASSERT_TRUE(ball && bare && flat && placed && ray);
        EXPECT_EQ(ball->getRadius(), 0.75f);
        // A line without a length attribute loads all the same and gets length 0.
        EXPECT_EQ(bare->getLength(), 0.0f);
        // Two numbers do not make a corner. The value is dropped as a whole, leaving zeros and not
        // (1, 2, 0).
        expectNear(flat->getCorner(), Point(0, 0, 0));
        // The corner is measured along the sensor's own axes, so the turn of the outer frame
        // leaves it alone.
        expectNear(placed->getCorner(), Point(0.5f, 1, 2));
        EXPECT_EQ(ray->getLength(), 4.0f);
        // A quarter turn about z carries the sensor's own x offset onto y.
        expectNear(placed->getFrame().getOrigin(), Point(1, 3, 3));
        // The first column is where the sensor's own x axis points, which after the quarter turn
        // is world y.
        expectNear(Point(placed->getFrame().getBase().getColumnVector(0)), Point(0, 1, 0));
        expectNear(ray->getFrame().getOrigin(), Point(1, 2, 3));
        expectNear(ball->getFrame().getOrigin(), Point(0, 0, 0));

        // The loaded sensor works: a ball at its far end along world y is sensed.
        RigidBody* target = world.sphere(Frame(Point(1, 5.8f, 3)), 0.5f);
        world.step();
        EXPECT_TRUE(ray->isOverlapping(target));
        EXPECT_FALSE(ball->isOverlapping(target));
    }
}

TEST(SensorStorage, SensorsComeBackFromTheContentFileAndWorkThere)
{
    SensorWorld original;
    BoxSensor* box = original.insert(new BoxSensor(Point(0.5f, 1, 2), Frame(Point(1, 2, 3))));
    LineSensor* line = original.insert(new LineSensor(2.5f, Frame(Point(0, 10, 0))));
    SphereSensor* sphere = original.insert(new SphereSensor(0.25f, Frame(Point(0, -10, 0))));
    // Set so that the check after reading means something: the original has a handler and the copy
    // must not.
    box->setSensorEventHandler(&original.log);

    GrowableMemoryBuffer buffer(GrowableMemoryBuffer::kDefaultCapacity);
    unsigned int ids[3];
    {
        // These objects live only in this block, so the writer is closed and gone before the
        // buffer is read.
        MemoryOutputStream stream(&buffer);
        SerializeModule serializer;
        BinarySerializeOutputAdapter out(&stream, &serializer);
        ids[0] = out.writeItem(box, true, String("box"));
        ids[1] = out.writeItem(line, true, String("line"));
        ids[2] = out.writeItem(sphere, true, String("sphere"));
        out.close();
        EXPECT_FALSE(out.hasFailed());
    }
    // The box's own part, written by hand: no handler in a file, the origin and the rows of the
    // rotation, then the corner; all big-endian floats.
    const Bytes boxTail = {0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x3F, 0, 0, 0,
        0x3F, 0x80, 0, 0, 0x40, 0, 0, 0};
    const Bytes file(buffer.getData(), buffer.getData() + buffer.getSize());
    // Searches the whole file, so the test fixes the layout of the box's own part but not where it
    // stands.
    EXPECT_NE(std::search(file.begin(), file.end(), boxTail.begin(), boxTail.end()), file.end());

    // A second world with its own serializer, so that what is read cannot lean on objects of the
    // first.
    SensorWorld copy;
    SerializeModule* serializer = new SerializeModule;
    copy.engine.insert(serializer);
    // Writing left the position at the end, and reading has to start at the front.
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    BinarySerializeInputAdapter in(&stream, serializer);
    Item* items[3];
    for (int i = 0; i < 3; ++i)
        items[i] = in.readItem(ids[i], &copy.engine);
    EXPECT_FALSE(in.hasFailed());
    // The class must be certain before the static casts below.
    ASSERT_TRUE(items[0] && items[0]->hasCapability(ClassId::kBoxSensor));
    ASSERT_TRUE(items[1] && items[1]->hasCapability(ClassId::kLineSensor));
    ASSERT_TRUE(items[2] && items[2]->hasCapability(ClassId::kSphereSensor));
    auto* readBox = static_cast<BoxSensor*>(items[0]);
    auto* readLine = static_cast<LineSensor*>(items[1]);
    auto* readSphere = static_cast<SphereSensor*>(items[2]);
    expectNear(readBox->getCorner(), Point(0.5f, 1, 2));
    expectNear(readBox->getFrame().getOrigin(), Point(1, 2, 3));
    EXPECT_EQ(readBox->getSensorEventHandler(), nullptr);
    EXPECT_EQ(readLine->getLength(), 2.5f);
    EXPECT_EQ(readSphere->getRadius(), 0.25f);
    for (Sensor* sensor :
        {static_cast<Sensor*>(readBox), static_cast<Sensor*>(readLine), static_cast<Sensor*>(readSphere)}) {
        ASSERT_NE(sensor->getSensorElement(), nullptr);
        // Exactly one element each, so reading has not added a second beside the sensor's own.
        EXPECT_EQ(sensor->getElements().getSize(), 1u);
        EXPECT_FALSE(sensor->isActive());
    }
    // The box is centred at z = 3 and reaches 2 further, to 5. The ball's lower side is at 5.3 -
    // 0.5 = 4.8, so the overlap depends on both the frame and the corner having been read.
    RigidBody* target = copy.sphere(Frame(Point(1, 2, 5.3f)), 0.5f);
    copy.step();
    EXPECT_TRUE(readBox->isOverlapping(target));
}

TEST(SensorStorage, AReadSensorKeepsOnlyOneElementOfItsOwnKind)
{
    // Stored data may hold any elements; a sensor keeps the first of its kind.
    SensorWorld world;
    BoxSensor stored(Point(1, 1, 1));
    // The box sensor already has the element its constructor made. This adds one of the wrong
    // kind, and the next line a second of the right kind.
    stored.insertElement(new SphereSensorElement);
    stored.insertElement(new BoxSensorElement);
    std::unique_ptr<Item> copy(stored.clone());
    ASSERT_NE(copy, nullptr);
    auto* sensor = static_cast<BoxSensor*>(copy.get());
    // Of the three stored elements the clone keeps one.
    ASSERT_EQ(sensor->getElements().getSize(), 1u);
    EXPECT_TRUE(sensor->getSensorElement()->hasCapability(ClassId::kBoxSensorElement));
}

TEST(SensorStorage, AClonedSensorKeepsItsHandlerAndSensesOnItsOwn)
{
    SensorWorld world;
    // Runs from x = -1 to x = 2, through the ball at 1.
    LineSensor* original = world.insert(new LineSensor(3.0f, Frame(Point(-1, 0, 0))));
    original->setSensorEventHandler(&world.log);
    RigidBody* ball = world.sphere(Frame(Point(1, 0, 0)), 0.5f);

    // Cloned before any step, so neither sensor has reported anything yet. The clone is in no
    // engine until it is inserted below.
    LineSensor* clone = static_cast<LineSensor*>(original->clone());
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->hasCapability(ClassId::kLineSensor));
    EXPECT_EQ(clone->getLength(), 3.0f);
    EXPECT_EQ(clone->getSensorEventHandler(), &world.log);
    ASSERT_NE(clone->getSensorElement(), nullptr);
    // Each sensor needs an element of its own, because the element carries that sensor's pairs.
    EXPECT_NE(clone->getSensorElement(), original->getSensorElement());
    world.engine.insert(clone);
    world.step();
    // One enter from the original and one from the clone, as both share the handler but keep
    // separate track of what they reported.
    EXPECT_EQ(world.log.kinds(), (std::vector<std::string> {"enter", "enter"}));
    EXPECT_TRUE(clone->isOverlapping(ball));
}

// Enter and leave events and the queries between steps: what a handler hears as bodies pass,
// as the sensor moves, shrinks or gets its handler, and as pairs end; and what the queries
// answer meanwhile.

#include "kvr_testsupport.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_sensorinteraction.h"
#include "sensor/kvr_sensorpairinteractions.h"
#include "sensor/kvr_spheresensor.h"
#include "sensor_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvr;
using test::SensorWorld;
using Kinds = std::vector<std::string>;

namespace {

/// The box-sphere pair, counting its evaluations.
class CountingPair : public BoxSensorRBSphereInteraction {
public:
    // Gives back this class and not the base, so a pair made from a registered prototype counts as
    // well.
    Item* createNewInstance() const override { return new CountingPair; }
    // Counts first and then leaves the answer to the real box-sphere test, so counting changes no
    // result.
    bool computeOverlap() override
    {
        ++s_evaluations;
        return BoxSensorRBSphereInteraction::computeOverlap();
    }
    // One counter for the whole class, because the pair that gets evaluated is another object than
    // the prototype a test holds. It keeps its value between tests, so a test sets it to zero
    // before counting.
    static inline int s_evaluations = 0;
};

} // namespace

TEST(SensorEvents, ASpherePassingThroughEntersAndLeavesOnceAtTheStepsItCrosses)
{
    SensorWorld world;
    BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
    sensor->setSensorEventHandler(&world.log);
    // At height 0.5 the centre stays level with the box's side face, which reaches to 1. The
    // nearest point is then on that face, and contact begins at 1 + 0.5 = 1.5.
    RigidBody* ball = world.sphere(Frame(Point(-3, 0.5f, 0)), 0.5f, true);
    ball->setVelocity(Vector(6, 0, 0), true);

    // Events see the positions from before the step's solve: the overlap begins in the first
    // step that starts with the centre within 1.5 of the sensor's centre along x, and ends in
    // the first that starts beyond it again.
    int expectedEnter = -1, expectedLeave = -1;
    // The expected leave is set before its step runs, so the loop ends right after that step. The
    // cap of 120 turns a ball that never crosses into a failed assertion below instead of an
    // endless loop.
    for (int step = 1; step <= 120 && expectedLeave < 0; ++step) {
        // Must be read before the step, since this is the position that the step's events are
        // judged by.
        const float x = ball->getFrame().getOrigin().getX();
        if (expectedEnter < 0 && x > -1.5f)
            expectedEnter = step;
        if (expectedEnter > 0 && x >= 1.5f)
            expectedLeave = step;
        world.step();
    }
    ASSERT_GT(expectedLeave, expectedEnter);
    // Has to stop the test on a mismatch, as the lines below index both entries.
    ASSERT_EQ(world.log.kinds(), (Kinds {"enter", "leave"}));
    EXPECT_EQ(world.log.entries[0].step, expectedEnter);
    EXPECT_EQ(world.log.entries[1].step, expectedLeave);
    for (const auto& entry : world.log.entries) {
        EXPECT_EQ(entry.sensor, sensor);
        EXPECT_EQ(entry.element, ball->getElements().getFirst());
    }
}

TEST(SensorEvents, AQueryAfterTheStepAnswersForWhereTheBodyIsNowWithOrWithoutAHandler)
{
    for (const bool handler : {true, false}) {
        SCOPED_TRACE(handler);
        SensorWorld world;
        BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
        if (handler)
            sensor->setSensorEventHandler(&world.log);
        RigidBody* ball = world.sphere(Frame(Point(-3, 0.5f, 0)), 0.5f, true);
        ball->setVelocity(Vector(6, 0, 0), true);

        // The ball overlaps while its centre is within 1.5 of the sensor's centre along x.
        int disagreements = 0, overlappingSteps = 0;
        for (int step = 0; step < 60; ++step) {
            world.step();
            // Read after the step, unlike in the test above: a query answers for the position the
            // solve has just produced, while the events of the same step saw the one before it.
            const float x = ball->getOrigin().getX();
            // Within 0.001 of touching, rounding may decide either way, so such a step is left out
            // of the comparison.
            if (std::fabs(std::fabs(x) - 1.5f) < 1e-3f)
                continue;
            const bool inside = std::fabs(x) < 1.5f;
            overlappingSteps += inside ? 1 : 0;
            disagreements += sensor->isOverlapping(ball) != inside ? 1 : 0;
        }
        // Without this the test would also pass for a ball that never reached the sensor, as both
        // sides would say "outside" every time.
        EXPECT_GT(overlappingSteps, 0);
        EXPECT_EQ(disagreements, 0);
    }
}

TEST(SensorEvents, AQueryFollowsABodyPlacedByHandBetweenSteps)
{
    SensorWorld world;
    BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
    sensor->setSensorEventHandler(&world.log);
    RigidBody* ball = world.sphere(Frame(Point(1.4f, 0.5f, 0)), 0.5f, true);
    world.step();
    EXPECT_TRUE(sensor->isOverlapping(ball));
    // From 1.4 to 1.6 the ball goes from 0.1 inside the touching distance of 1.5 to 0.1 outside
    // it. No step runs in between, so the answer must come from the new position and not from the
    // last step's result.
    ball->setOrigin(1.6f, 0.5f, 0);
    EXPECT_FALSE(sensor->isOverlapping(ball));
    ball->setOrigin(1.4f, 0.5f, 0);
    EXPECT_TRUE(sensor->isOverlapping(ball));
}

TEST(SensorEvents, MovingShrinkingOrRemovingGivesExactlyOneLeave)
{
    // Three ways to end an overlap other than the body moving out: the sensor goes away, the
    // sensor gets smaller, or the body leaves the engine. With static or dynamic bodies, queried
    // or not, that makes twelve runs.
    enum Change { kTeleport, kShrink, kRemoveBody };
    for (const Change change : {kTeleport, kShrink, kRemoveBody}) {
        for (const bool dynamic : {false, true}) {
            // A query works out the new state early. It must not use up the transition, or the
            // handler would miss its leave in the next step.
            for (const bool queryBetween : {false, true}) {
                SCOPED_TRACE("change " + std::to_string(change) + (dynamic ? ", dynamic" : ", static")
                    + (queryBetween ? ", queried" : ""));
                SensorWorld world;
                BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
                sensor->setSensorEventHandler(&world.log);
                // The near side is at 1.2 - 0.5 = 0.7, inside the box's face at 1. After the
                // shrink to 0.1 the gap is 0.7 - 0.1 = 0.6.
                RigidBody* ball = world.sphere(Frame(Point(1.2f, 0, 0)), 0.5f, dynamic);
                world.step();
                ASSERT_EQ(world.log.kinds(), Kinds {"enter"});

                if (change == kTeleport)
                    sensor->setFrame(Frame(Point(0, 50, 0)));
                else if (change == kShrink)
                    sensor->setCorner(Point(0.1f, 0.1f, 0.1f));
                else
                    world.engine.remove(ball);
                if (queryBetween) { // answers for the change at once
                    EXPECT_FALSE(sensor->isOverlapping(ball));
                }
                // Three steps and not one, so that a leave sent a second time would show up in the
                // log.
                world.step(3);
                EXPECT_EQ(world.log.kinds(), (Kinds {"enter", "leave"}));
                if (change == kRemoveBody) {
                    EXPECT_EQ(world.log.entries[1].step, 1); // at the removal itself
                    // A removed body is no longer the engine's to free, so it is handed back here
                    // instead of being deleted by the test.
                    world.engine.insert(ball);
                } else {
                    EXPECT_EQ(world.log.entries[1].step, 2); // in the step after the change
                }
            }
        }
    }
}

TEST(SensorEvents, GrowingOrMovingOntoAStaticBodyEntersInTheNextStep)
{
    SensorWorld world;
    BoxSensor* grown = world.insert(new BoxSensor(Point(1, 1, 1)));
    BoxSensor* moved = world.insert(new BoxSensor(Point(1, 1, 1), Frame(Point(0, 30, 0))));
    grown->setSensorEventHandler(&world.log);
    moved->setSensorEventHandler(&world.log);
    // The ball is static and stays where it is, so only the changes to the sensors can bring about
    // an overlap.
    RigidBody* near = world.sphere(Frame(Point(1.6f, 0, 0)), 0.5f); // 0.1 apart
    world.step();
    ASSERT_TRUE(world.log.entries.empty());

    // The ball's near side is at 1.6 - 0.5 = 1.1. The grown box reaches 1.2, and the moved one
    // reaches 0.3 + 1 = 1.3.
    grown->setCorner(Point(1.2f, 1, 1));
    moved->setFrame(Frame(Point(0.3f, 0, 0)));
    // The query sees the overlap before any step has run, yet the enter below still arrives:
    // asking does not count as reporting.
    EXPECT_TRUE(grown->isOverlapping(near));
    world.step();
    // One enter from each sensor, both heard by the same log.
    ASSERT_EQ(world.log.kinds(), (Kinds {"enter", "enter"}));
    EXPECT_TRUE(moved->isOverlapping(near));
}

TEST(SensorEvents, AHandlerSetLaterHearsOfWhatAlreadyOverlaps)
{
    SensorWorld world;
    SphereSensor* sensor = world.insert(new SphereSensor(1.0f));
    world.sphere(Frame(Point(1.2f, 0, 0)), 0.5f);
    world.step(2);
    // Nothing moves from here on. The overlap (1.2 apart, touching at 1.0 + 0.5 = 1.5) is two
    // steps old, but nobody was told of it, so the first step with a handler reports it as an
    // enter.
    sensor->setSensorEventHandler(&world.log);
    world.step();
    ASSERT_EQ(world.log.kinds(), Kinds {"enter"});
    EXPECT_EQ(world.log.entries[0].step, 3);
}

TEST(SensorEvents, WithoutAHandlerNothingIsComputedUntilAQueryAsksOnce)
{
    SensorWorld world;
    CountingPair prototype;
    // Registered before the sensor and the ball exist, so that the pair they form is already a
    // counting one.
    world.engine.registerVolatileInteraction(ElementId::kSphere, ElementId::kBoxSensor, prototype);
    CountingPair::s_evaluations = 0;
    BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
    RigidBody* ball = world.sphere(Frame(Point(1.2f, 0, 0)), 0.5f, true);
    world.step(3);
    // The two have overlapped for three steps, but with no handler to tell, the steps leave the
    // pair unevaluated.
    EXPECT_EQ(CountingPair::s_evaluations, 0);
    EXPECT_TRUE(sensor->isOverlapping(ball));
    Array<Element*> elements;
    sensor->reportOverlaps(elements);
    // Two different queries share one evaluation, because nothing has moved between them.
    EXPECT_EQ(CountingPair::s_evaluations, 1);
    // Moving the sensor makes the stored answer stale. The next query evaluates once more, which
    // brings the count to 2.
    sensor->setFrame(Frame(Point(0.1f, 0, 0)));
    EXPECT_TRUE(sensor->isOverlapping(ball));
    EXPECT_EQ(CountingPair::s_evaluations, 2);
}

TEST(SensorEvents, ForceUpdateTakesATransitionAsReportedWithoutAnEvent)
{
    SensorWorld world;
    BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
    sensor->setSensorEventHandler(&world.log);
    RigidBody* ball = world.sphere(Frame(Point(1.6f, 0, 0)), 0.5f);
    world.step();
    // Reaches past the ball's near side at 1.1, which would send an enter in the next step.
    sensor->setCorner(Point(1.2f, 1, 1));
    // Takes the present overlap as the reported state, so the two steps that follow find no
    // transition to announce.
    sensor->forceUpdate();
    world.step(2);
    EXPECT_TRUE(world.log.entries.empty());
    EXPECT_TRUE(sensor->isOverlapping(ball));
    // What it took as reported is what the next change is measured against.
    sensor->setCorner(Point(1, 1, 1));
    world.step();
    // A leave with no enter before it: the sensor compares with the state it last recorded, not
    // with the events it has sent.
    EXPECT_EQ(world.log.kinds(), Kinds {"leave"});
}

TEST(SensorEvents, ReportsAppendAndListABodyOncePerOverlappingElement)
{
    SensorWorld world;
    SphereSensor* sensor = world.insert(new SphereSensor(1.0f));
    RigidBody* twin = new RigidBody(Frame());
    // The two elements at 0.5 on either side lie wholly within the sensor's radius of 1, so the
    // same body overlaps twice.
    twin->insertElement(world.sphereElement(0.25f, Frame(Point(0.5f, 0, 0))));
    twin->insertElement(world.sphereElement(0.25f, Frame(Point(-0.5f, 0, 0))));
    twin->insertElement(world.sphereElement(0.25f, Frame(Point(0, 3, 0)))); // far outside
    world.engine.insert(twin);
    RigidBody* other = world.sphere(Frame(Point(0, 0, 0.9f)), 0.25f);
    world.step();

    Array<BoundedEntity*> entities;
    // Already in the array before the report, and overlapping as well. This shows that the report
    // neither clears the array nor skips an entity it already holds.
    entities.add(other);
    sensor->reportOverlaps(entities);
    // One entry from before, two for the twin's inner elements and one more for the other ball.
    ASSERT_EQ(entities.getSize(), 4u);
    EXPECT_EQ(entities[0], other); // kept
    int twins = 0;
    // Counts the twins instead of checking positions, so the test does not depend on the order of
    // the reported entries.
    for (unsigned int i = 1; i < entities.getSize(); ++i)
        twins += entities[i] == twin;
    EXPECT_EQ(twins, 2);

    Array<Element*> elements;
    sensor->reportOverlaps(elements);
    // The element three units away is missing: two from the twin and one from the other ball
    // remain.
    EXPECT_EQ(elements.getSize(), 3u);
    EXPECT_TRUE(sensor->isOverlapping(twin));
    // Asks about the far element alone. The body counts as overlapping through its other two, but
    // an element answers only for itself.
    EXPECT_FALSE(sensor->isOverlapping(twin->getElements().getFirst()->getNextInList()->getNextInList()));
}

TEST(SensorEvents, TheSensorsElementIsAlwaysElementOne)
{
    SensorWorld world;
    // Sensors and bodies inserted in both orders around each other.
    world.sphere(Frame(Point(0.5f, 0, 0)), 0.5f);
    // The line runs from x = -1 to x = 1 and so passes through both the sphere at 0.5 and the
    // capsule at -0.5. One is inserted before the sensor and one after it, since that order could
    // otherwise decide which element comes first.
    LineSensor* line = world.insert(new LineSensor(2.0f, Frame(Point(-1, 0, 0))));
    world.body(Frame(Point(-0.5f, 0, 0)), world.capsuleElement(Vector(0, 1, 0), 0.25f));
    world.step();
    const Set<ElementInteraction*>& pairs = line->getSensorElement()->getVolatileInteractions();
    ASSERT_EQ(pairs.getSize(), 2u);
    for (unsigned int i = 0; i < pairs.getSize(); ++i) {
        EXPECT_EQ(pairs[i]->getElement1(), line->getSensorElement());
        // The downcast relies on each pair of the sensor's element being a sensor interaction.
        EXPECT_EQ(static_cast<SensorInteraction*>(pairs[i])->getSensor(), line);
    }
}

TEST(SensorEvents, ASensorWithoutAnElementOverlapsNothing)
{
    SensorWorld world;
    // A plain sensor has no shape of its own and therefore no element. The ball below covers its
    // position, so a wrong "yes" would show.
    Sensor* bare = world.insert(new Sensor(Frame(Point(0.5f, 0, 0))));
    BoxSensor* unread = world.insert(new BoxSensor);
    RigidBody* ball = world.sphere(Frame(), 1.0f);
    bare->setSensorEventHandler(&world.log);
    // Setting the frame must also work when there is no element to carry along.
    bare->setFrame(Frame());
    unread->setFrame(Frame());
    world.step();
    EXPECT_FALSE(bare->isOverlapping(ball));
    EXPECT_FALSE(unread->isOverlapping(ball->getElements().getFirst()));
    Array<Element*> elements;
    bare->reportOverlaps(elements);
    // With no element there is no state to bring up to date, and the call has to return quietly.
    bare->forceUpdate();
    EXPECT_EQ(elements.getSize(), 0u);
    EXPECT_EQ(bare->getSensorElement(), nullptr);
    EXPECT_TRUE(world.log.entries.empty());
}

namespace {

/// A pair of some other class, put where the sensor's pairs belong.
class StrangerPair : public ElementInteraction {
public:
    // Makes another plain element interaction, so the pair the engine forms from it is no sensor
    // interaction.
    Item* createNewInstance() const override { return new StrangerPair; }
};

/// Removes the body it hears of from the engine, from inside the enter event.
class RemovingHandler : public EventHandler {
public:
    void handleEvent(Event* event) override
    {
        // Must come before the removal. Removing the body sends its leave to this same handler
        // while the enter is still being handled, so logging afterwards would put the leave first.
        log.handleEvent(event);
        // Only an enter may be cast below. The leave that the removal causes is logged and goes no
        // further.
        if (event->hasCapability(ClassId::kSensorEnterEvent))
            engine->remove(static_cast<SensorEnterEvent*>(event)->getElement()->getBoundedEntity());
    }
    // Not owned, and must be set before the first event arrives.
    Engine* engine = nullptr;
    test::SensorEventLog log;
};

} // namespace

TEST(SensorEvents, AHandlerMayRemoveTheBodyItHearsOf)
{
    SensorWorld world;
    RemovingHandler handler;
    handler.engine = &world.engine;
    BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
    sensor->setSensorEventHandler(&handler);
    RigidBody* ball = world.sphere(Frame(Point(0.5f, 0, 0)), 0.5f, true);
    world.step(2);
    EXPECT_EQ(handler.log.kinds(), (Kinds {"enter", "leave"}));
    EXPECT_EQ(ball->getEngine(), nullptr);
    // Gives the body back to an engine, as the handler's removal left it without one.
    world.engine.insert(ball);
}

TEST(SensorEvents, AHandlerMayDeleteTheBodyOrTheSensorItHearsOf)
{
    // Deleted outright in the middle of the sensor's pass, each leaves the engine first.
    for (const bool sensorToo : {false, true}) {
        SCOPED_TRACE(sensorToo ? "sensor" : "body");
        class Deleter : public EventHandler {
        public:
            void handleEvent(Event* event) override
            {
                log.handleEvent(event);
                // The deletion sends a leave back into this handler. Returning here keeps it from
                // deleting the same object again.
                if (!event->hasCapability(ClassId::kSensorEnterEvent))
                    return;
                auto* enter = static_cast<SensorEnterEvent*>(event);
                Item* doomed
                    = sensorToo ? static_cast<Item*>(enter->getSensor()) : enter->getElement()->getBoundedEntity();
                // No call to the engine comes first: the destructor itself has to take the item
                // out, and it sends the leave while doing so.
                delete doomed;
            }
            bool sensorToo = false;
            test::SensorEventLog log;
        } handler;
        // A local class cannot use the loop's variable, so the choice is copied into a member of
        // the same name.
        handler.sensorToo = sensorToo;
        // Declared after the handler and so destroyed before it, which keeps the handler alive
        // while the world is taken down.
        SensorWorld world;
        BoxSensor* sensor = world.insert(new BoxSensor(Point(1, 1, 1)));
        sensor->setSensorEventHandler(&handler);
        world.sphere(Frame(Point(0.5f, 0, 0)), 0.5f, true);
        world.step(2);
        // Either removal tells the sensor's handler of the body's leave.
        EXPECT_EQ(handler.log.kinds(), (Kinds {"enter", "leave"}));
        // The steps go on with one of the two gone, so a pair left behind would be met here.
        world.step(2);
    }
}

TEST(SensorEvents, AHandlerMayDestroyTheSensorOrTheLeavingBodyWhileTheyAreBeingRemoved)
{
    // The leave that a removal sends went to a handler that destroyed the sensor, or the body
    // that was leaving, once more: the second removal ran inside the first, deleted the object,
    // and the first went on through the freed sensor, element or interaction.
    enum class Destroys { Sensor, LeavingBody };
    for (const Destroys what : {Destroys::Sensor, Destroys::LeavingBody}) {
        for (const bool sensorFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << (what == Destroys::Sensor ? "sensor" : "leaving body")
                                            << (sensorFirst ? ", sensor destroyed" : ", body destroyed"));
            class Destroyer : public EventHandler {
            public:
                void handleEvent(Event* event) override
                {
                    log.handleEvent(event);
                    if (!event->hasCapability(ClassId::kSensorLeaveEvent))
                        return;
                    auto* leave = static_cast<SensorLeaveEvent*>(event);
                    Item* doomed = what == Destroys::Sensor ? static_cast<Item*>(leave->getSensor())
                                                            : leave->getElement()->getBoundedEntity();
                    // Counts only the requests the engine accepts. For an item whose removal is
                    // already under way, destroy returns false.
                    destroyed += engine->destroy(doomed) ? 1 : 0;
                }
                Engine* engine = nullptr;
                Destroys what = Destroys::Sensor;
                int destroyed = 0;
                test::SensorEventLog log;
            } handler;
            handler.what = what;
            SensorWorld world;
            handler.engine = &world.engine;
            SphereSensor* sensor = world.insert(new SphereSensor(2.0f));
            sensor->setSensorEventHandler(&handler);
            RigidBody* ball = world.sphere(Frame(), 0.5f, true);
            world.step(2);
            EXPECT_TRUE(world.engine.destroy(sensorFirst ? static_cast<Item*>(sensor) : ball));
            // Once: the removal under way finishes what the handler asked for again, and the other
            // one goes at once.
            EXPECT_EQ(handler.log.kinds(), (Kinds {"enter", "leave"}));
            // If the handler asks for the very item being destroyed, the request is refused and
            // the count is 0. If the ball is destroyed and the handler asks for the sensor, that
            // is another item, so it goes at once and the count is 1.
            EXPECT_EQ(handler.destroyed, (what == Destroys::Sensor) == sensorFirst ? 0 : 1);
            world.step(2);
        }
    }
}

TEST(SensorEvents, PairsOfAnotherClassAndForeignFirstElementsAreReported)
{
    SensorWorld world;
    StrangerPair stranger;
    // Sphere and sphere sensor now meet in a pair the sensor cannot read, which it must report and
    // not cast blindly.
    world.engine.registerVolatileInteraction(ElementId::kSphere, ElementId::kSphereSensor, stranger);
    SphereSensor* sensor = world.insert(new SphereSensor(1.0f));
    RigidBody* ball = world.sphere(Frame(), 0.5f);
    world.step();
    {
        // The inner block ends this expectation before the next one begins, so each message
        // belongs to its own query.
        test::ExpectedErrors expected("Not sensor interaction on sensor element");
        EXPECT_FALSE(sensor->isOverlapping(ball));
    }

    SphereSensor unfinished;
    RBElement* foreign = world.sphereElement(1.0f);
    // An ordinary body element in first place, where the sensor looks for its own.
    unfinished.insertElement(foreign);
    test::ExpectedErrors expected("First element not sensor element");
    EXPECT_FALSE(unfinished.isOverlapping(foreign));
    EXPECT_EQ(unfinished.getSensorElement(), nullptr);
}

TEST(SensorEvents, EveryItemDestroyedFromALeaveHandlerDuringARemovalIsReportedAndNothingIsDestroyed)
{
    // A game that resets its level when a body leaves a sensor, while the engine is taking out
    // the body, the sensor or everything, or dropping the pairs of a body put to sleep: the
    // operation under way would go on through items the handler deleted, or destroy them again
    // round after round.
    enum class Outer { DestroyBody, RemoveBody, DestroySensor, DestroyAll, PutBodyToSleep };
    struct Case {
        Outer outer;
        const char* name;
        // What the engine still holds afterwards. It starts with four items, the sensor and the
        // ball among them, so taking out one leaves 3 and putting the body to sleep leaves all 4.
        unsigned int itemsLeft;
    };
    const Case cases[] = {{Outer::DestroyBody, "destroy the body", 3}, {Outer::RemoveBody, "remove the body", 3},
        {Outer::DestroySensor, "destroy the sensor", 3}, {Outer::DestroyAll, "destroy everything", 0},
        {Outer::PutBodyToSleep, "put the body to sleep, dropping its pairs", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        class Resetter : public EventHandler {
        public:
            void handleEvent(Event* event) override
            {
                if (!event->hasCapability(ClassId::kSensorLeaveEvent))
                    return;
                ++leaves;
                // Called from inside the engine's own operation, where it is refused with an
                // error. Only what the outer call asked for happens.
                engine->destroyAll();
            }
            Engine* engine = nullptr;
            int leaves = 0;
        } handler;
        SensorWorld world;
        handler.engine = &world.engine;
        SphereSensor* sensor = world.insert(new SphereSensor(2.0f));
        sensor->setSensorEventHandler(&handler);
        RigidBody* ball = world.sphere(Frame(), 0.5f, true);
        world.step(2);
        {
            test::ExpectedErrors expected(
                "Cannot destroy every item while the engine removes or destroys one: nothing is destroyed");
            switch (c.outer) {
            case Outer::DestroyBody:
                EXPECT_TRUE(world.engine.destroy(ball));
                break;
            case Outer::RemoveBody:
                EXPECT_TRUE(world.engine.remove(ball));
                break;
            case Outer::DestroySensor:
                EXPECT_TRUE(world.engine.destroy(sensor));
                break;
            case Outer::DestroyAll:
                world.engine.destroyAll();
                break;
            case Outer::PutBodyToSleep:
                // This mode makes the engine drop the pairs of a sleeping body. It has to be set
                // before the body is put to sleep, as the dropped pair is what sends the leave.
                world.engine.setInteractionMode(Engine::kDropSleeping);
                ball->setActive(false);
                break;
            }
        }
        // One leave even where everything is destroyed and both ends of the pair go.
        EXPECT_EQ(handler.leaves, 1);
        EXPECT_EQ(world.engine.getItems().getSize(), c.itemsLeft);
        // Only a plain removal leaves the body to the test. In the other cases the engine has
        // destroyed it or still holds it.
        if (c.outer == Outer::RemoveBody)
            delete ball;
        world.step(2);
    }
}

// The shape cast as an entity: its results and their staleness, when it casts, its events and
// sleep, and casting on demand inside and outside an engine.

#include "kvr_testsupport.h"
#include "shapecast_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kvr;
using test::ShapeCastWorld;

namespace {

constexpr float kTolerance = 0.001f;
const Point kStart(-10, 0, 0);

} // namespace

TEST(ShapeCast, ANewCastIsDirtyAndACastThatMeetsNothingReportsTheWholeSweep)
{
    ShapeCastWorld world;
    ShapeCast* cast = world.cast(new PointShapeCastElement, kStart, Vector(0, 1, 0), 5.0f);
    EXPECT_TRUE(cast->isDirty());
    EXPECT_FALSE(test::contains(test::warnings(), "dirty shapecast"));
    EXPECT_FALSE(cast->hasContact());
    EXPECT_TRUE(
        test::contains(test::warnings(), "attempting to read results from a dirty shapecast, see documentation"));

    cast->forceUpdate(ShapeCast::kRecompute);
    EXPECT_FALSE(cast->isDirty());
    EXPECT_FALSE(cast->hasContact());
    EXPECT_EQ(cast->getLength(), 5.0f);
    EXPECT_EQ(cast->getPoint(), Point(-10, 5, 0));
    EXPECT_EQ(cast->getRemoteElement(), nullptr);
    EXPECT_EQ(cast->getLocalElement(), nullptr);
    EXPECT_EQ(cast->getRemoteData(), 0);
    EXPECT_EQ(cast->getExtraRemoteData(), 0);

    // Equal values change nothing; another one makes the results stale.
    cast->setMaximumLength(5.0f);
    cast->setFrame(Frame(kStart));
    cast->setDirection(Direction(0, 1, 0, true));
    EXPECT_FALSE(cast->isDirty());
    cast->setDirection(Direction(1, 0, 0, true));
    EXPECT_TRUE(cast->isDirty());
}

TEST(ShapeCast, WithAHandlerItCastsEveryStepItIsAwakeAndSleepsBesideStaticBodies)
{
    ShapeCastWorld world;
    world.body(Frame(), world.sphere(1.0f));
    // A body drifting across the sweep keeps the cast awake while it stays in it.
    RigidBody* drifting = world.body(Frame(Point(0, 20, 0)), world.sphere(1.0f), true);
    drifting->setVelocity(Vector(0, 0, 0.5f), true);
    ShapeCast* still = world.cast(new PointShapeCastElement, kStart);
    ShapeCast* busy = world.cast(new PointShapeCastElement, Point(-10, 20, 0));
    still->setShapeCastEventHandler(&world.log);
    busy->setShapeCastEventHandler(&world.log);
    const int steps = 10;
    world.step(steps);

    int stillEvents = 0;
    int busyEvents = 0;
    for (const auto& entry : world.log.entries) {
        stillEvents += entry.source == still;
        busyEvents += entry.source == busy;
    }
    EXPECT_EQ(stillEvents, 1);
    EXPECT_FALSE(still->isActive());
    EXPECT_EQ(busyEvents, steps);
    EXPECT_TRUE(busy->isActive());
    EXPECT_NEAR(busy->getLength(), 9.0f, 0.01f);

    // Without a handler the cast casts nothing in the step and its results go stale.
    busy->setShapeCastEventHandler(nullptr);
    world.step();
    EXPECT_TRUE(busy->isDirty());
}

TEST(ShapeCast, TheEventsOfACastThatLeavesBeforeTheyAreHandedOverAreDropped)
{
    // Both casts hit in one step; whichever event comes first destroys the other cast.
    class Destroyer : public test::CastEventLog {
    public:
        void handleEvent(Event* event) override
        {
            CastEventLog::handleEvent(event);
            ShapeCast* source = static_cast<ShapeCastEvent*>(event)->getSource();
            engine->destroy(source == first ? second : first);
        }
        Engine* engine = nullptr;
        ShapeCast* first = nullptr;
        ShapeCast* second = nullptr;
    } destroyer;
    ShapeCastWorld world;
    world.body(Frame(), world.sphere(1.0f));
    destroyer.engine = &world.engine;
    destroyer.first = world.cast(new PointShapeCastElement, kStart);
    destroyer.second = world.cast(new PointShapeCastElement, Point(-5, 0, 0));
    destroyer.first->setShapeCastEventHandler(&destroyer);
    destroyer.second->setShapeCastEventHandler(&destroyer);
    world.step();
    EXPECT_EQ(destroyer.entries.size(), 1u);
}

TEST(ShapeCast, ASleepingCastFindsStaticBodiesOnDemandInEveryInteractionMode)
{
    for (const Engine::InteractionMode mode :
        {Engine::kDropSleeping, Engine::kKeepSleeping, Engine::kKeepSleepingCreateOnWake}) {
        SCOPED_TRACE(mode);
        ShapeCastWorld world;
        world.engine.setInteractionMode(mode);
        world.body(Frame(), world.box(Vector(1, 1, 1)));
        world.body(Frame(Point(0, 20, 0)), world.box(Vector(1, 1, 1)));
        ShapeCast* cast = world.cast(new PointShapeCastElement, kStart);
        world.step(2);
        ASSERT_FALSE(cast->isActive());
        cast->forceUpdate(ShapeCast::kCached);
        EXPECT_TRUE(cast->hasContact());
        // Moved beside the other box while asleep, it is paired with it at once.
        world.step(2);
        cast->setFrame(Frame(Point(-10, 20, 0)));
        cast->forceUpdate(ShapeCast::kCommit);
        ASSERT_TRUE(cast->hasContact());
        EXPECT_NEAR(cast->getPoint().getY(), 20.0f, kTolerance);
    }
}

TEST(ShapeCast, CastsOnceInAnEngineItIsNotInAndReportsMisuse)
{
    ShapeCastWorld world;
    world.body(Frame(), world.sphere(1.0f));
    world.step();
    ShapeCast cast(Frame(kStart), Direction(1, 0, 0, true), 100.0f, ShapeCast::kClosestHit);
    cast.insertElement(new SphereShapeCastElement(0.5f));
    cast.forceUpdate(&world.engine);
    EXPECT_EQ(cast.getEngine(), nullptr);
    EXPECT_FALSE(cast.isDirty());
    EXPECT_TRUE(cast.hasContact());
    EXPECT_NEAR(cast.getLength(), 8.5f, 0.01f);

    {
        test::ExpectedErrors expected("ShapeCast objects must be inserted into an Engine before calling forceUpdate()");
        cast.forceUpdate(ShapeCast::kRecompute);
        EXPECT_FALSE(cast.hasContact());
    }
    {
        test::ExpectedErrors expected("Engine parameter may not be NULL!");
        cast.forceUpdate(static_cast<Engine*>(nullptr));
    }
    world.engine.insert(&cast);
    {
        test::ExpectedErrors expected("Shape cast is already inserted into an engine!");
        cast.forceUpdate(&world.engine);
    }
    world.engine.remove(&cast);
}

TEST(ShapeCast, ReportsElementsAndPairsOfOtherKinds)
{
    ShapeCastWorld world;
    world.body(Frame(), world.sphere(1.0f));
    RigidBody* body = world.body(Frame(Point(0, 30, 0)), world.sphere(1.0f));
    ShapeCast* cast = world.cast(new PointShapeCastElement, kStart);
    world.step();
    {
        test::ExpectedErrors expected("Non ShapeCastElement found in ShapeCast entity");
        cast->insertElement(world.sphere(0.5f));
        cast->forceUpdate(ShapeCast::kRecompute);
    }
    // The wrong element pairs with nothing, so the cast still finds the sphere.
    EXPECT_TRUE(cast->hasContact());
    (void)body;
}

TEST(ShapeCast, ACopyHasAListOfItsOwn)
{
    ShapeCast original(Frame(kStart), Direction(0, 0, 1, true), 7.0f, ShapeCast::kAllHits);
    ShapeCast copy(original);
    EXPECT_EQ(copy.getShapeCastMode(), ShapeCast::kAllHits);
    EXPECT_EQ(copy.getMaximumLength(), 7.0f);
    ASSERT_NE(copy.getAllContacts(), nullptr);
    EXPECT_NE(copy.getAllContacts(), original.getAllContacts());
    {
        test::ExpectedErrors expected("Unknown shape cast mode");
        copy.setShapeCastMode(static_cast<ShapeCast::ShapeCastMode>(7));
    }
    EXPECT_EQ(copy.getShapeCastMode(), ShapeCast::kAllHits);
}

TEST(ShapeCast, ASweepThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // Such a sweep found nothing and left "not a number" in the length and the point.
    const float notANumber = std::nanf("");
    const float infinity = std::numeric_limits<float>::infinity();
    ShapeCastWorld world;
    world.body(Frame(), world.sphere(1.0f));
    // Normalising a direction of "not a number" reports it too.
    const char* const normalising = "Square root on negative value";
    ShapeCast* made;
    {
        test::ExpectedErrors expected({normalising, "Frame of ShapeCast is not a finite number: the value is not taken",
            "Direction of ShapeCast is not a finite number", "Maximum length of ShapeCast is not a finite number"});
        made = new ShapeCast(
            Frame(Point(notANumber, 0, 0)), Direction(notANumber, 0, 0, false), notANumber, ShapeCast::kClosestHit);
    }
    EXPECT_EQ(made->getFrame().getOrigin().getX(), 0.0f);
    EXPECT_EQ(made->getDirection().getX(), 1.0f);
    EXPECT_EQ(made->getMaximumLength(), kFloatMax);
    delete made;

    ShapeCast* cast = world.cast(new SphereShapeCastElement(0.5f), kStart, Vector(1, 0, 0), 20.0f);
    world.step();
    {
        test::ExpectedErrors expected(
            {normalising, "Frame of ShapeCast", "Direction of ShapeCast", "Maximum length of ShapeCast"});
        cast->setMaximumLength(notANumber);
        cast->setMaximumLength(infinity);
        cast->setDirection(Direction(0, notANumber, 0, false));
        cast->setFrame(Frame(Point(kStart.getX(), infinity, 0)));
    }
    EXPECT_EQ(cast->getMaximumLength(), 20.0f);
    cast->forceUpdate(ShapeCast::kCommit);
    ASSERT_TRUE(cast->hasContact());
    // From x = -10 a sphere of 0.5 meets the one of radius 1 at the origin after 8.5 m.
    EXPECT_NEAR(cast->getLength(), 8.5f, kTolerance);
}

TEST(ShapeCast, AZeroDirectionIsReportedAndNotTaken)
{
    // The zero direction has the components of the x axis: a cast along it swept along x and hit
    // what lay there.
    const Direction zero(0, 0, 0, false);
    ShapeCastWorld world;
    world.body(Frame(), world.sphere(1.0f));
    ShapeCast* cast = world.cast(new PointShapeCastElement, kStart, Vector(0, 1, 0), 20.0f);
    world.step();
    {
        test::ExpectedErrors expected("Direction of ShapeCast is zero: the value is not taken");
        cast->setDirection(zero);
        const ShapeCast made(Frame(), zero, 1.0f, ShapeCast::kClosestHit);
        EXPECT_FALSE(made.getDirection().isZero());
        EXPECT_EQ(expected.seen().size(), 2u);
    }
    EXPECT_EQ(cast->getDirection().getY(), 1.0f);
    cast->forceUpdate(ShapeCast::kCommit);
    EXPECT_FALSE(cast->hasContact());
}

TEST(ShapeCast, ACastOnDemandFindsBodiesInsertedOrMovedSinceTheLastStep)
{
    // Proximity knew the bodies only as the last step had left them: a cast made right after the
    // level was built found nothing, and one made after a body moved found it where it had been.
    enum class How { Synchronize, Commit, OnceInAnEngine };
    for (const How how : {How::Synchronize, How::Commit, How::OnceInAnEngine}) {
        SCOPED_TRACE(int(how));
        ShapeCastWorld world;
        RigidBody* sphere = world.body(Frame(), world.sphere(1.0f));
        ShapeCast outside(Frame(kStart), Direction(1, 0, 0, true), 100.0f, ShapeCast::kClosestHit);
        outside.insertElement(new PointShapeCastElement);
        ShapeCast* cast = how == How::OnceInAnEngine
            ? &outside
            : world.cast(new PointShapeCastElement, kStart, Vector(1, 0, 0), 100.0f);
        const auto castNow = [&]() {
            if (how == How::Synchronize)
                cast->forceUpdate(ShapeCast::kSynchronize);
            else if (how == How::Commit)
                cast->forceUpdate(ShapeCast::kCommit);
            else
                cast->forceUpdate(&world.engine);
        };
        castNow();
        ASSERT_TRUE(cast->hasContact());
        EXPECT_NEAR(cast->getLength(), 9.0f, kTolerance);
        EXPECT_EQ(cast->getRemoteElement(), sphere->getElements().getFirst());

        world.step();
        // A nearer body put in between, then moved by hand a metre nearer still.
        RigidBody* nearer = world.body(Frame(Point(-5, 0, 0)), world.sphere(1.0f));
        castNow();
        EXPECT_NEAR(cast->getLength(), 4.0f, kTolerance);
        nearer->setFrame(Frame(Point(-6, 0, 0)));
        castNow();
        EXPECT_NEAR(cast->getLength(), 3.0f, kTolerance);
    }
}

TEST(ShapeCast, AnElementDeletedAfterTheCastReadsNullInItsResults)
{
    // The results kept pointing at the element hit, so a game that read them after destroying
    // the body read freed memory. A cast in the engine, one outside it and a copy all hold the
    // hit; the hit itself stays, without the element.
    ShapeCastWorld world;
    RigidBody* sphere = world.body(Frame(), world.sphere(1.0f));
    RigidBody* farther = world.body(Frame(Point(10, 0, 0)), world.sphere(1.0f));
    world.step();
    ShapeCast* inside = world.cast(new PointShapeCastElement, kStart, Vector(1, 0, 0), 100.0f, ShapeCast::kAllHits);
    inside->forceUpdate(ShapeCast::kSynchronize);
    ShapeCast outside(Frame(kStart), Direction(1, 0, 0, true), 100.0f, ShapeCast::kAllHits);
    outside.insertElement(new PointShapeCastElement);
    outside.forceUpdate(&world.engine);
    ShapeCast copy(outside);
    Element* hitElement = sphere->getElements().getFirst();
    Element* fartherElement = farther->getElements().getFirst();
    for (ShapeCast* cast : {inside, &outside, &copy}) {
        ASSERT_EQ(cast->getRemoteElement(), hitElement);
        ASSERT_EQ(cast->getAllContacts()->getSize(), 2u);
    }

    world.engine.destroy(sphere);
    for (ShapeCast* cast : {inside, &outside, &copy}) {
        EXPECT_TRUE(cast->hasContact());
        EXPECT_NEAR(cast->getLength(), 9.0f, kTolerance);
        EXPECT_EQ(cast->getRemoteElement(), nullptr);
        EXPECT_NE(cast->getLocalElement(), nullptr);
        const Array<ShapeCast::ShapeCastContact>& hits = *cast->getAllContacts();
        ASSERT_EQ(hits.getSize(), 2u);
        int forgotten = 0;
        for (const ShapeCast::ShapeCastContact& hit : hits) {
            EXPECT_TRUE(hit.remoteElement == nullptr || hit.remoteElement == fartherElement);
            forgotten += hit.remoteElement == nullptr;
        }
        EXPECT_EQ(forgotten, 1);
    }

    // The cast's own element, taken out and deleted, goes from its results too.
    Element* local = outside.getElements().getFirst();
    outside.removeElement(local);
    delete local;
    EXPECT_EQ(outside.getLocalElement(), nullptr);
    for (const ShapeCast::ShapeCastContact& hit : *outside.getAllContacts())
        EXPECT_EQ(hit.localElement, nullptr);
}

TEST(ShapeCast, AnElementFrameThatIsNotAFiniteNumberIsReportedAndTheCastStillFindsWhatItFoundBefore)
{
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    ShapeCastWorld world;
    world.body(Frame(), world.box(Vector(1, 1, 1)));
    // Half a metre off the cast's line, 5 m above the box's top.
    auto* element = new SphereShapeCastElement(Frame(Point(0.5f, 0, 0)), 0.25f);
    ShapeCast* cast = world.cast(element, Point(0, 6, 0), Vector(0, -1, 0), 10.0f);
    cast->forceUpdate(ShapeCast::kSynchronize);
    ASSERT_TRUE(cast->hasContact());
    EXPECT_NEAR(cast->getLength(), 4.75f, 1e-3f);
    {
        test::ExpectedErrors expected("Frame of SphereShapeCastElement is not a finite number");
        element->setLocalFrame(Frame(Point(notANumber, 0, 0)));
    }
    EXPECT_EQ(element->getLocalFrame().getOrigin(), Point(0.5f, 0, 0));
    cast->forceUpdate(ShapeCast::kSynchronize);
    ASSERT_TRUE(cast->hasContact());
    EXPECT_NEAR(cast->getLength(), 4.75f, 1e-3f);

    test::ExpectedErrors expected("Frame of ShapeCastElement is not a finite number");
    const PointShapeCastElement made(Frame(Point(0, notANumber, 0)));
    EXPECT_EQ(made.getLocalFrame().getOrigin(), Point());
}

#include "engine_fixtures.h"
#include "kvr_action.h"
#include "kvr_interactionblock.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace kvr;
using test::Body;
using test::EventLog;

namespace {

// A module that writes down which of its hooks ran, in order.
class Journal : public Module {
public:
    explicit Journal(std::vector<std::string>& lines, const char* name = "m")
        : m_lines(lines)
        , m_name(name)
    {
    }
    Item* createInstanceOf(unsigned int classId) override
    {
        return classId == kMadeId ? new Entity(classId, true) : nullptr;
    }
    static constexpr unsigned int kMadeId = 2001;

protected:
    void note(const std::string& what) { m_lines.push_back(m_name + ":" + what); }
    void onInsert() override { note("insert"); }
    void onRemove() override { note("remove"); }
    void beforeSimulate(float) override { note("beforeSimulate"); }
    void beforeInteract(float) override { note("beforeInteract"); }
    void afterInteract(float) override { note("afterInteract"); }
    void beforeUpdate(float) override { note("beforeUpdate"); }
    void afterUpdate(float) override { note("afterUpdate"); }
    void afterSimulate(float) override { note("afterSimulate"); }
    void onItemInserted(Item* item) override { note(item == this ? "inserted self" : "inserted"); }
    void onItemRemoved(Item*) override { note("removed"); }
    void onEntityActivated(Entity*) override { note("activated"); }
    void onEntityDeactivated(Entity*) override { note("deactivated"); }

private:
    std::vector<std::string>& m_lines;
    std::string m_name;
};

class Step : public Action {
public:
    using Action::Action;
};

} // namespace

TEST(Engine, StartsWithItsDefaults)
{
    Engine engine(nullptr);
    EXPECT_EQ(Engine::getVersionMajor(), 1u);
    EXPECT_EQ(Engine::getVersionMinor(), 5u);
    EXPECT_EQ(Engine::getVersionBuild(), 4u);
    EXPECT_EQ(engine.getGravity(), Vector(0, -10, 0));
    EXPECT_FLOAT_EQ(engine.getBoundsEnlargementFactor(), 1.1f);
    EXPECT_EQ(engine.getInteractionMode(), Engine::kKeepSleeping);
    EXPECT_TRUE(engine.getModules().isEmpty());
    EXPECT_TRUE(engine.getActiveEntities().isEmpty());
    EXPECT_TRUE(engine.getActiveInteractions().isEmpty());
    EXPECT_TRUE(test::contains(test::infos(), "Kivro engine created (version 1.5.4)."));
    engine.setGravity(9.81f);
    EXPECT_EQ(engine.getGravity(), Vector(0, -9.81f, 0));
}

TEST(Engine, MakesBlocksItselfAndAsksModulesForOtherIds)
{
    std::vector<std::string> lines;
    Engine engine(nullptr);
    auto* journal = new Journal(lines);
    engine.insert(journal);
    std::unique_ptr<Item> block(engine.createInstanceOf(ClassId::kInteractionBlock));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getClassID(), ClassId::kInteractionBlock);
    // Ids of the engine core's range never reach a module, nor does "no item".
    EXPECT_EQ(engine.createInstanceOf(ClassId::kEntity), nullptr);
    EXPECT_EQ(engine.createInstanceOf(ClassId::kNone), nullptr);
    std::unique_ptr<Item> made(engine.createInstanceOf(Journal::kMadeId));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(engine.createInstanceOf(Journal::kMadeId + 1), nullptr);
    EXPECT_EQ(engine.findModule(ClassId::kModule), journal);
    EXPECT_EQ(engine.findModule(ClassId::kEntity), nullptr);
    engine.destroyAll();
}

TEST(Engine, HooksRunOverModulesInInsertionOrderAlsoAfterARemoval)
{
    std::vector<std::string> lines;
    Engine engine(nullptr);
    auto* first = new Journal(lines, "a");
    auto* second = new Journal(lines, "b");
    auto* third = new Journal(lines, "c");
    engine.insert(first);
    engine.insert(second);
    engine.insert(third);
    EXPECT_TRUE(test::contains(test::infos(), "Inserted Module module."));
    engine.remove(second);
    delete second;
    lines.clear();
    engine.simulate(0.01f);
    const std::vector<std::string> expected = {"a:beforeSimulate", "c:beforeSimulate", "a:beforeInteract",
        "c:beforeInteract", "a:afterInteract", "c:afterInteract", "a:beforeUpdate", "c:beforeUpdate", "a:afterUpdate",
        "c:afterUpdate", "a:afterSimulate", "c:afterSimulate"};
    EXPECT_EQ(lines, expected);
    engine.destroyAll();
}

TEST(Engine, AModuleSeesItsOwnInsertionAndNotItsRemoval)
{
    std::vector<std::string> lines;
    Engine engine(nullptr);
    auto* entity = new Entity;
    engine.insert(entity);
    auto* journal = new Journal(lines);
    engine.insert(journal);
    auto* later = new Entity;
    engine.insert(later);
    engine.remove(journal);
    const std::vector<std::string> expected = {"m:insert", "m:inserted self", "m:activated", "m:inserted", "m:remove"};
    EXPECT_EQ(lines, expected);
    delete journal;
    engine.destroyAll();
}

TEST(Engine, EventsArriveFirstThenFromTheBack)
{
    // Delivery takes the first entry and moves the last into its place: a, b, c, d as a, d, c, b.
    class Tagged : public Event {
    public:
        explicit Tagged(int tag)
            : tag(tag)
        {
        }
        int tag;
    };
    class Order : public EventHandler {
    public:
        std::vector<int> tags;
        Engine* engine = nullptr;
        void handleEvent(Event* event) override
        {
            const int tag = static_cast<Tagged*>(event)->tag;
            tags.push_back(tag);
            if (tag == 1)
                engine->queueEvent(new Tagged(5), this);
        }
    } order;
    Engine engine(nullptr);
    order.engine = &engine;
    for (int tag = 1; tag <= 4; ++tag)
        engine.queueEvent(new Tagged(tag), &order);
    engine.simulate(0.01f);
    // The event queued while 1 was handled joins the end, so it comes right after 4.
    const std::vector<int> expected = {1, 4, 5, 3, 2};
    EXPECT_EQ(order.tags, expected);
    EXPECT_TRUE(engine.getEventQueue().isEmpty());
}

TEST(Engine, EventsStillQueuedAtDestructionAreFreedUndelivered)
{
    EventLog log;
    {
        Engine engine(nullptr);
        engine.setEntityEventHandler(&log);
        engine.queueEvent(new Event, &log);
        engine.queueEvent(new Event, &log);
    }
    EXPECT_TRUE(log.entries.empty());
}

TEST(Engine, ItemsLeftInADeletedEngineCanBeDeletedAfterItInEitherOrder)
{
    for (const bool tieFirst : {true, false}) {
        SCOPED_TRACE(tieFirst);
        auto* engine = new Engine(nullptr);
        auto* module = new test::ContactModule;
        engine->insert(module);
        Body* body1 = Body::box(Point());
        Body* body2 = Body::box(Point(5, 0, 0));
        auto* tie = new test::Tie(body1, body2);
        engine->insert(body1);
        engine->insert(body2);
        engine->insert(tie);
        engine->simulate(0.01f);
        delete engine;

        EXPECT_EQ(body1->getEngine(), nullptr);
        EXPECT_EQ(module->getEngine(), nullptr);
        if (tieFirst) {
            // Its bodies no longer list it, so that their deletion does not reach it.
            delete tie;
            EXPECT_TRUE(body1->getPersistentInteractions().isEmpty());
            delete body1;
            delete body2;
        } else {
            // A body giving up its element reports to no engine, and the tie forgets the body.
            delete body2;
            EXPECT_EQ(tie->getEntity2(), nullptr);
            delete body1;
            delete tie;
        }
        delete module;
    }
}

TEST(Engine, DeletedFirstItHandsBackThePairInteractionsItGaveOut)
{
    // The interaction of two touching boxes stayed in both elements' sets, and nobody freed it.
    auto* engine = new Engine(new test::PairDetector);
    auto* module = new test::ContactModule;
    engine->insert(module);
    Body* a = Body::box(Point());
    Body* b = Body::box(Point(0.5f, 0, 0));
    engine->insert(a);
    engine->insert(b);
    engine->simulate(0.01f);
    ASSERT_EQ(a->firstBox()->getVolatileInteractions().getSize(), 1u);
    delete engine;
    EXPECT_TRUE(a->firstBox()->getVolatileInteractions().isEmpty());
    EXPECT_TRUE(b->firstBox()->getVolatileInteractions().isEmpty());
    delete a;
    delete b;
    delete module;
}

TEST(Engine, AnItemDeletedWhileInsertedIsRemovedFirst)
{
    // Each kind deleted straight away: the engine and its modules forget it as on a removal, and
    // the next step and the final `destroyAll` do not reach it (the sanitizers watch).
    enum Kind { kBody, kTie, kAction, kBlock, kModule };
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"body", kBody}, {"tie", kTie}, {"action", kAction}, {"block", kBlock}, {"module", kModule}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> lines;
        test::World world;
        auto* journal = new Journal(lines);
        world.engine.insert(journal);
        Body* a = world.add(Body::box(Point()));
        Body* b = world.add(Body::box(Point(0.5f, 0, 0)));
        auto* tie = new test::Tie(a, b);
        world.engine.insert(tie);
        auto* action = new Step(a);
        world.engine.insert(action);
        auto* block = new InteractionBlock(3u, 4u);
        world.engine.insert(block);
        world.engine.simulate(0.01f);
        ASSERT_EQ(b->firstBox()->getVolatileInteractions().getSize(), 1u);

        Item* doomed = k.kind == kBody ? static_cast<Item*>(a)
            : k.kind == kTie           ? static_cast<Item*>(tie)
            : k.kind == kAction        ? static_cast<Item*>(action)
            : k.kind == kBlock         ? static_cast<Item*>(block)
                                       : static_cast<Item*>(journal);
        lines.clear();
        delete doomed;
        EXPECT_FALSE(world.engine.contains(doomed));
        if (k.kind != kModule) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "m:removed"), 1);
        }
        if (k.kind == kBody) {
            EXPECT_TRUE(b->firstBox()->getVolatileInteractions().isEmpty());
            EXPECT_TRUE(b->getPersistentInteractions().contains(tie));
            EXPECT_EQ(tie->getEntity1(), nullptr);
        }
        if (k.kind == kTie) {
            EXPECT_TRUE(a->getPersistentInteractions().isEmpty());
        }
        if (k.kind == kModule) {
            EXPECT_EQ(world.engine.getModules().getSize(), 1u);
        }
        world.engine.simulate(0.01f);
    }
}

TEST(Engine, AHandlerMayDeleteTheEntityItIsToldOf)
{
    // The entity's other events, still queued behind the one being handled, go with it.
    class Deleter : public EventHandler {
    public:
        void handleEvent(Event* event) override
        {
            ++handled;
            if (event->getClassID() == ClassId::kEntityActivatedEvent)
                delete event->getSourceItem();
        }
        int handled = 0;
    } deleter;
    test::World world;
    world.engine.setEntityEventHandler(&deleter);
    Body* body = Body::box(Point());
    body->setEntityEventHandler(&deleter);
    world.add(body);
    world.engine.simulate(0.01f);
    EXPECT_EQ(deleter.handled, 1);
    EXPECT_TRUE(world.engine.getItems().getSize() == 1u);
    world.engine.simulate(0.01f);
}

TEST(Engine, LockedMisuseIsReportedAndCarriedOut)
{
    Engine engine(nullptr);
    engine.lock();
    EXPECT_TRUE(engine.isLocked());
    auto* entity = new Entity;
    {
        test::ExpectedErrors expected(
            {"Cannot insert item when engine is locked", "Cannot activate or deactivate entity when engine is locked",
                "Cannot remove item when engine is locked", "Cannot destroy engine while it is locked"});
        engine.insert(entity);
        entity->setActive(false);
        auto* other = new Entity;
        engine.insert(other);
        engine.remove(other);
        delete other;
        engine.destroyAll();
    }
    EXPECT_TRUE(engine.getItems().isEmpty());
    engine.unlock();
}

TEST(Engine, RemovingAnActiveEntityQueuesNoDeactivationAndPurgesItsEvents)
{
    std::vector<std::string> lines;
    EventLog engineLog;
    EventLog ownLog;
    Engine engine(nullptr);
    engine.insert(new Journal(lines));
    engine.setEntityEventHandler(&engineLog);
    auto* entity = new Entity;
    entity->setEntityEventHandler(&ownLog);
    engine.insert(entity);
    EXPECT_EQ(engine.getEventQueue().getSize(), 2u);
    engine.remove(entity);
    EXPECT_TRUE(engine.getEventQueue().isEmpty());
    EXPECT_EQ(lines.back(), "m:removed");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "m:deactivated"), 1);
    // A removed entity keeps its flag and is activated again when it comes back.
    EXPECT_TRUE(entity->isActive());
    delete entity;
    engine.simulate(0.01f);
    EXPECT_TRUE(engineLog.entries.empty());
    engine.destroyAll();
}

TEST(Engine, RequestsWaitForTheStepAndTheLaterOneWins)
{
    Engine engine(nullptr);
    auto* entity = new Entity(0, false);
    engine.insert(entity);
    entity->requestActivation();
    EXPECT_FALSE(entity->isActive());
    entity->requestDeactivation();
    entity->setActive(true);
    EXPECT_TRUE(entity->isActive());
    // The direct change cleared both requests; a new pair leaves the deactivation.
    entity->requestActivation();
    entity->requestDeactivation();
    engine.simulate(0.01f);
    EXPECT_FALSE(entity->isActive());
    engine.destroyAll();
}

TEST(Engine, DestroyAllRemovesKindByKindAndDeletesOnlyAfterAll)
{
    // The hooks that run during the removals read the objects they are given, so a deletion
    // before the last removal would show under the sanitizers.
    class Reader : public Module {
    public:
        explicit Reader(std::vector<unsigned int>& removed)
            : m_removed(removed)
        {
        }

    protected:
        void onItemRemoved(Item* item) override { m_removed.push_back(item->getClassID()); }

    private:
        std::vector<unsigned int>& m_removed;
    };
    std::vector<unsigned int> removed;
    Engine engine(new test::PairDetector);
    engine.insert(new test::ContactModule);
    engine.insert(new Reader(removed));
    Body* a = Body::box(Point());
    Body* b = Body::box(Point(0.5f, 0, 0));
    engine.insert(a);
    engine.insert(b);
    engine.insert(new test::Tie(a, b));
    engine.insert(new Step(a));
    engine.insert(new InteractionBlock(3u, 4u));
    auto* kept = new Entity;
    kept->setManaged(true);
    engine.insert(kept);
    engine.simulate(0.01f);
    ASSERT_EQ(a->firstBox()->getVolatileInteractions().getSize(), 1u);

    engine.destroyAll();
    // Blocks, actions, interactions, entities, then modules; the reader does not see its own.
    const std::vector<unsigned int> expected = {ClassId::kInteractionBlock, ClassId::kAction,
        ClassId::kEntityInteraction, ClassId::kBoundedEntity, ClassId::kBoundedEntity, ClassId::kModule};
    EXPECT_EQ(removed, expected);
    ASSERT_EQ(engine.getItems().getSize(), 1u);
    EXPECT_TRUE(engine.contains(kept));
    engine.remove(kept);
    delete kept;
}

TEST(Engine, DestroyAllKeepsAModuleThatGoesToWorkMeanwhileAndTheRestGo)
{
    // A module that starts work (a load that calls handlers) as it hears of a removal refuses
    // its own: counted as removed, it was deleted while the engine still listed it.
    class Starter : public Module {
    protected:
        void onItemRemoved(Item*) override { setAtWork(true); }

    public:
        void finish() { setAtWork(false); }
    };
    Engine engine(new test::PairDetector);
    auto* starter = new Starter;
    engine.insert(starter);
    engine.insert(new test::ContactModule);
    engine.insert(Body::box(Point()));
    {
        test::ExpectedErrors expected("Cannot remove Module while it is at work: it is not removed");
        engine.destroyAll();
    }
    ASSERT_EQ(engine.getItems().getSize(), 1u);
    EXPECT_TRUE(engine.contains(starter));
    starter->finish();
    engine.destroyAll();
    EXPECT_TRUE(engine.getItems().isEmpty());
}

namespace {

/// The blocks that name a side about to be deleted (`doomed`) beside one that stays (`kept`).
struct DoomedSide {
    const char* name;
    std::function<InteractionBlock*(Body* doomed, Body* kept)> make;
    /// Only the doomed body's element is deleted, taken out of the body first.
    bool elementOnly;
};
const DoomedSide kDoomedSides[] = {
    {"entity with entity", [](Body* d, Body* k) { return new InteractionBlock(d, k); }, false},
    {"element with entity", [](Body* d, Body* k) { return new InteractionBlock(d->firstBox(), k); }, false},
    {"entity with element", [](Body* d, Body* k) { return new InteractionBlock(k->firstBox(), d); }, false},
    {"element with element", [](Body* d, Body* k) { return new InteractionBlock(d->firstBox(), k->firstBox()); },
        false},
    {"element with type", [](Body* d, Body*) { return new InteractionBlock(d->firstBox(), 3u); }, false},
    {"entity with type", [](Body* d, Body*) { return new InteractionBlock(d, 3u); }, false},
    {"lone element", [](Body* d, Body* k) { return new InteractionBlock(d->firstBox(), k); }, true},
};

} // namespace

TEST(Engine, AnEntityOrElementDeletedWhileABlockOrATieNamesItIsForgotten)
{
    // Blocks and ties went on naming the deleted side: removing them, or `destroyAll`, counted
    // and resynchronized through it, and a new body at its address was blocked in its place.
    for (const DoomedSide& c : kDoomedSides) {
        for (const bool byDestroyAll : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (byDestroyAll ? ", destroyAll" : ", destroy"));
            test::World world;
            Body* doomed = world.add(Body::box(Point()));
            Body* kept = world.add(Body::box(Point(0.5f, 0, 0)));
            Body* other = world.add(Body::box(Point(3, 0, 0)));
            InteractionBlock* block = c.make(doomed, kept);
            world.engine.insert(block);
            // The second tie loses both its entities.
            test::Tie* ties[] = {new test::Tie(doomed, kept), new test::Tie(doomed, other)};
            for (test::Tie* tie : ties)
                world.engine.insert(tie);
            world.engine.simulate(0.01f);
            if (c.elementOnly) {
                Element* element = doomed->firstBox();
                doomed->removeElement(element);
                delete element;
            } else {
                world.engine.destroy(doomed);
                world.engine.destroy(other);
                EXPECT_EQ(ties[0]->getEntity1(), nullptr);
                EXPECT_EQ(ties[0]->getEntity2(), kept);
                EXPECT_EQ(ties[1]->getEntity1(), nullptr);
                EXPECT_EQ(ties[1]->getEntity2(), nullptr);
            }
            EXPECT_TRUE(block->hasNullSide());
            // The kept body is no longer blocked: it meets a newcomer where the doomed one was.
            world.add(Body::box(Point()));
            world.engine.simulate(0.01f);
            EXPECT_EQ(kept->firstBox()->getVolatileInteractions().getSize(), 1u);
            // Put back, the block names nothing and is refused.
            world.engine.remove(block);
            {
                test::ExpectedErrors expected("Interaction block without its two sides is not used");
                world.engine.insert(block);
            }
            if (!byDestroyAll) {
                EXPECT_TRUE(world.engine.destroy(block));
                for (test::Tie* tie : ties)
                    EXPECT_TRUE(world.engine.destroy(tie));
            }
        }
    }
}

TEST(Engine, ABlockLeftInADeletedEngineForgetsASideDeletedAfterIt)
{
    // The engine took the block's counts off its sides as it went, so a side deleted after it
    // no longer found the block, which went on naming freed memory: put into another engine, it
    // counted its sides through it.
    for (const DoomedSide& c : kDoomedSides) {
        for (const bool insertedAgain : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (insertedAgain ? ", inserted again" : ", deleted"));
            auto* engine = new Engine(new test::PairDetector);
            Body* doomed = Body::box(Point());
            Body* kept = Body::box(Point(0.5f, 0, 0));
            engine->insert(doomed);
            engine->insert(kept);
            InteractionBlock* block = c.make(doomed, kept);
            engine->insert(block);
            engine->simulate(0.01f);
            delete engine;
            if (c.elementOnly) {
                Element* element = doomed->firstBox();
                doomed->removeElement(element);
                delete element;
            } else {
                delete doomed;
                doomed = nullptr;
            }
            ASSERT_TRUE(block->hasNullSide());
            if (insertedAgain) {
                // The block names nothing in the engine it is put into, which refuses it: the kept
                // body meets a newcomer where the doomed one was.
                test::World world;
                world.add(kept);
                {
                    test::ExpectedErrors expected("Interaction block without its two sides is not used");
                    world.engine.insert(block);
                }
                world.add(Body::box(Point()));
                world.engine.simulate(0.01f);
                EXPECT_EQ(kept->firstBox()->getVolatileInteractions().getSize(), 1u);
                EXPECT_TRUE(world.engine.destroy(block));
            } else {
                delete block;
                delete kept;
            }
            delete doomed;
        }
    }
}

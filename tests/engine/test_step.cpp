#include "engine_fixtures.h"
#include "kvr_aabbproximitydetector.h"
#include "kvr_action.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_entityconnection.h"
#include "kvr_interactionblock.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>

using namespace kvr;
using test::Body;
using test::BoxElement;
using test::Contact;
using test::EventLog;
using test::World;

namespace {

// Boxes of edge 1 at spacing 0.9 overlap their neighbours only.
constexpr float kSpacing = 0.9f;

ElementInteraction* between(World& world, Body* a, Body* b)
{
    return world.engine.findVolatileInteractionBetween(a->firstBox(), b->firstBox());
}

/// Counts the interactions that, as they are made, do not find themselves in both of their
/// elements' sets.
class Witness : public ElementInteraction {
public:
    Item* createNewInstance() const override { return new Witness; }
    void onInsert() override
    {
        if (!getElement1()->getVolatileInteractions().contains(this)
            || !getElement2()->getVolatileInteractions().contains(this))
            ++unseen();
    }
    static int& unseen()
    {
        static int count = 0;
        return count;
    }
};

/// A ground with `count` boxes on it, two apart, none touching another.
std::vector<Body*> boxesOnAGround(World& world, Body*& ground, int count)
{
    ground = world.add(Body::box(Point()));
    ground->firstBox()->resize(Point(), float(count) + 2.0f);
    ground->invalidate();
    std::vector<Body*> boxes;
    for (int i = 0; i < count; ++i)
        boxes.push_back(world.add(Body::box(Point(2.0f * float(i) - float(count), 0, 0))));
    return boxes;
}

bool isAscending(const Set<ElementInteraction*>& set)
{
    for (unsigned int i = 1; i < set.getSize(); ++i)
        if (!(set[i - 1] < set[i]))
            return false;
    return true;
}

unsigned int bitsOf(float value)
{
    unsigned int bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// The chain runs with the test's own detector and with both of the library's.
class Chain : public ::testing::TestWithParam<int> {
protected:
    static ProximityDetector* detector(int which)
    {
        if (which == 1)
            return new DefaultProximityDetector;
        if (which == 2)
            return new AABBProximityDetector;
        return new test::PairDetector;
    }
};

TEST_P(Chain, APushWakesASleepingChainInOneStepRunningEachInteractionOnce)
{
    World world(detector(GetParam()));
    constexpr int kLinks = 50;
    world.add(Body::box(Point(0, 0, 0), true, true, false));
    std::vector<Body*> chain;
    for (int i = 1; i <= kLinks; ++i)
        chain.push_back(world.add(Body::box(Point(kSpacing * float(i), 0, 0), /*active*/ false)));
    world.engine.simulate(0.01f);

    for (Body* link : chain)
        EXPECT_TRUE(link->isActive());
    ASSERT_EQ(Contact::runs().size(), std::size_t(kLinks));
    for (const auto& run : Contact::runs())
        EXPECT_EQ(run.second, 1);
    // Every link was updated in the step that woke it.
    for (Body* link : chain)
        EXPECT_EQ(link->updates, 1);
}

INSTANTIATE_TEST_SUITE_P(Detectors, Chain, ::testing::Values(0, 1, 2));

TEST(Step, OneRefuserKeepsItsIslandAwakeWhileOthersSleep)
{
    World world;
    Body* refuser = world.add(Body::box(Point(0, 0, 0), true, true, /*maySleep*/ false));
    Body* partner = world.add(Body::box(Point(kSpacing, 0, 0)));
    Body* alone = world.add(Body::box(Point(10, 0, 0)));
    EventLog log;
    world.engine.setEntityEventHandler(&log);
    world.engine.simulate(0.01f);
    EXPECT_TRUE(refuser->isActive());
    EXPECT_TRUE(partner->isActive());
    EXPECT_FALSE(alone->isActive());
    EXPECT_EQ(log.count(ClassId::kEntityDeactivatedEvent), 1);

    refuser->setMaySleep(true);
    world.engine.simulate(0.01f);
    EXPECT_FALSE(refuser->isActive());
    EXPECT_FALSE(partner->isActive());
    EXPECT_EQ(log.count(ClassId::kEntityDeactivatedEvent), 3);
}

TEST(Step, ASharedStaticFloorLinksNothing)
{
    // The floor never wakes and never sleeps by itself: it joins no island, so a refuser on one
    // side keeps only itself awake.
    World world;
    auto* floor = new Body(false, /*mayActivate*/ false, false);
    floor->insertElement(new BoxElement(Point(0, -1, 0), Vector(20, 0.6f, 20)));
    world.add(floor);
    Body* refuser = world.add(Body::box(Point(-5, 0, 0), true, true, false));
    Body* other = world.add(Body::box(Point(5, 0, 0)));
    world.engine.simulate(0.01f);
    ASSERT_NE(world.engine.findVolatileInteractionBetween(floor->firstBox(), other->firstBox()), nullptr);
    EXPECT_TRUE(refuser->isActive());
    EXPECT_FALSE(other->isActive());
    EXPECT_FALSE(floor->isActive());
}

TEST(Step, ADestroyedContactWakesItsEntitiesAtTheNextStep)
{
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0)));
    Body* b = world.add(Body::box(Point(kSpacing, 0, 0)));
    world.engine.simulate(0.01f);
    ASSERT_FALSE(a->isActive());
    b->moveTo(Point(5, 0, 0));
    world.engine.commit(b);
    EXPECT_EQ(between(world, a, b), nullptr);
    EXPECT_FALSE(a->isActive());
    world.engine.simulate(0.01f);
    EXPECT_EQ(a->updates, 2);
}

TEST(Step, InsideTheStepFloatsRoundTowardZeroAndAfterItToNearest)
{
    class Divider : public Module {
    public:
        unsigned int inside = 0;

    protected:
        void beforeUpdate(float) override
        {
            volatile float one = 1.0f;
            volatile float three = 3.0f;
            inside = bitsOf(one / three);
        }
    };
    Engine engine(nullptr);
    auto* divider = new Divider;
    engine.insert(divider);
    engine.simulate(0.02f);
    engine.simulate(0.02f);
    EXPECT_EQ(divider->inside, 0x3EAAAAAAu);
    volatile float one = 1.0f;
    volatile float three = 3.0f;
    EXPECT_EQ(bitsOf(one / three), 0x3EAAAAABu);
    EXPECT_FLOAT_EQ(engine.getTimeStep(), 0.02f);
    engine.destroyAll();
}

TEST(VolatileInteractions, PoolsRecycleAndGiveUpOneSparePerStep)
{
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0), true, true, false));
    Body* b = world.add(Body::box(Point(kSpacing, 0, 0), true, true, false));
    world.engine.simulate(0.01f);
    ElementInteraction* first = between(world, a, b);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getElement1()->getBoundedEntity() == a || first->getElement1()->getBoundedEntity() == b, true);
    // Handed back, the object is the next one handed out.
    world.engine.destroyVolatileInteraction(first);
    EXPECT_EQ(first->getEntity1(), nullptr);
    EXPECT_EQ(first->getEntity2(), nullptr);
    ElementInteraction* again = world.engine.createVolatileInteractionBetween(a->firstBox(), b->firstBox());
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->getElement1(), a->firstBox());
    // Registering the pair again replaces the pool; the interaction handed out stays.
    world.engine.registerVolatileInteraction(7, 7, Contact());
    world.engine.destroyVolatileInteraction(again);
}

TEST(VolatileInteractions, LayersSameEntityAndTypeBlocksDecide)
{
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0)));
    Body* b = world.add(Body::box(Point(kSpacing, 0, 0)));
    Element* x = a->firstBox();
    Element* y = b->firstBox();
    auto* sibling = new BoxElement(Point(0.1f, 0, 0));
    a->insertElement(sibling);
    EXPECT_TRUE(x->canInteractWith(y));
    EXPECT_FALSE(x->canInteractWith(sibling));
    world.engine.disableInteractionLayer(1, 1);
    EXPECT_FALSE(x->canInteractWith(y));
    y->setInteractionLayer(2);
    world.engine.enableInteractionLayer(1, 2);
    EXPECT_TRUE(x->canInteractWith(y));
    EXPECT_TRUE(y->canInteractWith(x));
    world.engine.enableInteractionLayer(1, 1);

    a->setType(3);
    b->setType(5);
    auto* block = new InteractionBlock(5u, 3u);
    world.engine.insert(block);
    EXPECT_FALSE(x->canInteractWith(y));
    EXPECT_FALSE(y->canInteractWith(x));
    world.engine.remove(block);
    delete block;
    EXPECT_TRUE(x->canInteractWith(y));
}

TEST(VolatileInteractions, ABlockBetweenTwoBodiesEndsTheirInteractionAndItsRemovalRestoresIt)
{
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0), true, true, false));
    Body* b = world.add(Body::box(Point(kSpacing, 0, 0), true, true, false));
    world.engine.simulate(0.01f);
    ASSERT_NE(between(world, a, b), nullptr);
    auto* block = new InteractionBlock(b, a);
    world.engine.insert(block);
    EXPECT_EQ(between(world, a, b), nullptr);
    world.engine.remove(block);
    EXPECT_NE(between(world, a, b), nullptr);
    delete block;
}

TEST(VolatileInteractions, ABlockRemovedAfterItsBodyMakesNothingForTheBodyThatLeft)
{
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0)));
    Body* b = world.add(Body::box(Point(kSpacing, 0, 0)));
    auto* block = new InteractionBlock(a, b);
    world.engine.insert(block);
    world.engine.simulate(0.01f);
    world.engine.remove(a);
    world.engine.remove(block);
    EXPECT_TRUE(a->firstBox()->getVolatileInteractions().isEmpty());
    EXPECT_TRUE(b->firstBox()->getVolatileInteractions().isEmpty());
    delete block;
    delete a;
}

TEST(VolatileInteractions, ModesDecideWhatSleepersKeepAndSwitchingBackMakesTheirPairs)
{
    World world;
    world.engine.setInteractionMode(Engine::kDropSleeping);
    EXPECT_EQ(world.engine.getInteractionMode(), 0);
    Body* a = world.add(Body::box(Point(0, 0, 0), false));
    Body* b = world.add(Body::box(Point(kSpacing, 0, 0), false));
    world.engine.simulate(0.01f);
    EXPECT_EQ(between(world, a, b), nullptr);

    world.engine.setInteractionMode(Engine::kKeepSleeping);
    ElementInteraction* made = between(world, a, b);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isActive());
    world.engine.setInteractionMode(Engine::InteractionMode(7));
    EXPECT_EQ(world.engine.getInteractionMode(), 2);
}

TEST(VolatileInteractions, AWokenEntityGetsItsInteractionsAtOnceWhenModeMakesThem)
{
    World world;
    world.engine.setInteractionMode(Engine::kKeepSleepingCreateOnWake);
    Body* a = world.add(Body::box(Point(0, 0, 0), false));
    Body* b = world.add(Body::box(Point(kSpacing, 0, 0), false));
    world.engine.simulate(0.01f);
    EXPECT_EQ(between(world, a, b), nullptr);
    a->setActive(true);
    ElementInteraction* made = between(world, a, b);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(world.engine.getActiveInteractions().contains(made));
}

TEST(VolatileInteractions, PairsOutsideThePoolTableAreRefused)
{
    Engine engine(nullptr);
    test::ExpectedErrors expected("Element id out of range");
    engine.registerVolatileInteraction(50, 2, Contact());
    engine.unregisterVolatileInteraction(2, 60);
}

TEST(VolatileInteractions, AnElementWithHundredsOfPairsHoldsEachFromItsMakingOn)
{
    World world;
    world.engine.registerVolatileInteraction(BoxElement::kBoxId, BoxElement::kBoxId, Witness());
    Witness::unseen() = 0;
    Body* ground = nullptr;
    const std::vector<Body*> boxes = boxesOnAGround(world, ground, 300);
    world.engine.simulate(0.01f);
    EXPECT_EQ(Witness::unseen(), 0);
    const Set<ElementInteraction*>& all = ground->firstBox()->getVolatileInteractions();
    EXPECT_EQ(all.getSize(), boxes.size());
    EXPECT_TRUE(isAscending(all));
}

TEST(VolatileInteractions, AnElementWithHundredsOfPairsLosesExactlyThoseThatEnd)
{
    // Nothing reads the ground's set between the making of its pairs and the first removal.
    World world;
    Body* ground = nullptr;
    std::vector<Body*> boxes = boxesOnAGround(world, ground, 300);
    world.engine.simulate(0.01f);
    ElementInteraction* gone = between(world, boxes[150], ground);
    ASSERT_NE(gone, nullptr);
    world.engine.remove(boxes[150]);
    delete boxes[150];
    boxes.erase(boxes.begin() + 150);

    const Set<ElementInteraction*>& left = ground->firstBox()->getVolatileInteractions();
    EXPECT_EQ(left.getSize(), boxes.size());
    EXPECT_FALSE(left.contains(gone));
    EXPECT_TRUE(isAscending(left));
    for (Body* box : boxes) {
        ASSERT_EQ(box->firstBox()->getVolatileInteractions().getSize(), 1u);
        EXPECT_TRUE(left.contains(box->firstBox()->getVolatileInteractions()[0]));
    }
    // The pair is not made again, and no pair is made twice.
    world.engine.simulate(0.01f);
    EXPECT_EQ(ground->firstBox()->getVolatileInteractions().getSize(), boxes.size());
}

/// Records the order in which interactions end, and checks as each ends that its first
/// element's set still holds it and every one not yet ended, and none that has.
class EndingWitness : public ElementInteraction {
public:
    Item* createNewInstance() const override { return new EndingWitness; }
    bool hasContact() const override { return true; }
    void onRemove() override
    {
        ended().push_back(this);
        const Set<ElementInteraction*>& held = getElement1()->getVolatileInteractions();
        if (!held.contains(this) || (held.getSize() > 0 && held[0] != this))
            ++misread();
        if (onEnd())
            onEnd()(this);
    }
    static std::vector<const ElementInteraction*>& ended()
    {
        static std::vector<const ElementInteraction*> order;
        return order;
    }
    static int& misread()
    {
        static int count = 0;
        return count;
    }
    static std::function<void(ElementInteraction*)>& onEnd()
    {
        static std::function<void(ElementInteraction*)> hook;
        return hook;
    }
};

TEST(VolatileInteractions, AnElementWithHundredsOfPairsThatLeavesEndsThemFirstAddressFirst)
{
    // The ground leaves with 300 pairs; as the 100th ends a hook destroys the box of the 200th,
    // which so ends out of turn. Every box was asleep, and each that is left is woken by the end
    // of its contact.
    World world;
    world.engine.registerVolatileInteraction(BoxElement::kBoxId, BoxElement::kBoxId, EndingWitness());
    Body* ground = nullptr;
    std::vector<Body*> boxes = boxesOnAGround(world, ground, 300);
    world.engine.simulate(0.01f);
    for (Body* box : boxes) {
        box->setActive(false);
        box->setMaySleep(false);
    }
    const Set<ElementInteraction*>& held = ground->firstBox()->getVolatileInteractions();
    ASSERT_EQ(held.getSize(), 300u);
    const std::vector<const ElementInteraction*> before(held.begin(), held.end());
    ElementInteraction* outOfTurn = held[200];
    Body* doomed = static_cast<Body*>(outOfTurn->getOtherElement(ground->firstBox())->getBoundedEntity());

    EndingWitness::ended().clear();
    EndingWitness::misread() = 0;
    EndingWitness::onEnd() = [&](ElementInteraction*) {
        if (EndingWitness::ended().size() == 100) {
            world.engine.remove(doomed);
            boxes.erase(std::find(boxes.begin(), boxes.end(), doomed));
            delete doomed;
        }
    };
    world.engine.remove(ground);
    EndingWitness::onEnd() = nullptr;

    std::vector<const ElementInteraction*> expected(before.begin(), before.begin() + 100);
    expected.push_back(outOfTurn);
    expected.insert(expected.end(), before.begin() + 100, before.begin() + 200);
    expected.insert(expected.end(), before.begin() + 201, before.end());
    EXPECT_EQ(EndingWitness::ended(), expected);
    // Only the one out of turn was not the first of the ground's set as it ended.
    EXPECT_EQ(EndingWitness::misread(), 1);
    EXPECT_TRUE(ground->firstBox()->getVolatileInteractions().isEmpty());
    delete ground;

    world.engine.simulate(0.01f);
    for (Body* box : boxes)
        EXPECT_TRUE(box->isActive());
}

/// Tells a hook of its end, reading nothing of its elements' sets: a read would settle the set.
class QuietEnding : public ElementInteraction {
public:
    Item* createNewInstance() const override { return new QuietEnding; }
    bool hasContact() const override { return true; }
    void onRemove() override
    {
        if (onEnd())
            onEnd()(this);
    }
    static std::function<void(ElementInteraction*)>& onEnd()
    {
        static std::function<void(ElementInteraction*)> hook;
        return hook;
    }
};

TEST(VolatileInteractions, PairsMadeForAnElementWhileItLeavesEndBeforeItIsGone)
{
    // As the 100th and the 150th of the ground's 300 pairs end, a hook sets 40 more boxes on it
    // and has their pairs made at once. The second lot fills a batch of gathered pairs, which
    // joins the ground's set while the pairs that ended since are still noted in it: each box's
    // pair with the ground, old or new, ends exactly once before the ground is gone.
    World world;
    world.engine.registerVolatileInteraction(BoxElement::kBoxId, BoxElement::kBoxId, QuietEnding());
    Body* ground = nullptr;
    std::vector<Body*> boxes = boxesOnAGround(world, ground, 300);
    world.engine.simulate(0.01f);

    std::map<const Element*, int> endsOf;
    size_t count = 0;
    QuietEnding::onEnd() = [&](ElementInteraction* interaction) {
        ++endsOf[interaction->getOtherElement(ground->firstBox())];
        ++count;
        if (count != 100 && count != 150)
            return;
        for (int i = 0; i < 40; ++i)
            boxes.push_back(world.add(Body::box(Point(2.0f * float(boxes.size() - 300) - 299.0f, 0, 0))));
        world.engine.commit(boxes.back());
    };
    world.engine.remove(ground);
    QuietEnding::onEnd() = nullptr;

    EXPECT_EQ(count, 380u);
    for (const Body* box : boxes)
        EXPECT_EQ(endsOf[box->firstBox()], 1);
    EXPECT_TRUE(ground->firstBox()->getVolatileInteractions().isEmpty());
    delete ground;
    world.engine.simulate(0.01f);
}

TEST(Events, AHandlerNeverMeetsAFreedSource)
{
    // A joint removed and deleted between steps, and interactions deleted with their pools,
    // take their queued events with them; what remains arrives with live sources.
    World world;
    EventLog log;
    world.engine.setEntityEventHandler(&log);
    world.engine.setInteractionEventHandler(&log);
    Body* a = world.add(Body::box(Point(0, 0, 0)));
    Body* b = world.add(Body::box(Point(kSpacing, 0, 0)));
    auto* joint = new EntityConnection(a, b);
    const unsigned int jointClass = joint->getClassID();
    world.engine.insert(joint);
    world.engine.remove(joint);
    delete joint;
    world.engine.simulate(0.01f);
    // The pair's new interaction may take the joint's freed block: only its own class tells.
    for (const EventLog::Entry& entry : log.entries)
        EXPECT_FALSE(entry.source == joint && entry.sourceClassId == jointClass);
    b->moveTo(Point(5, 0, 0));
    world.engine.simulate(0.01f);
    world.engine.remove(world.module);
    delete world.module;
    world.module = nullptr;
    world.engine.simulate(0.01f);
    EXPECT_GT(log.count(ClassId::kInteractionDestroyedEvent), 0);
}

TEST_P(Chain, RandomOperationsLeaveNothingBehind)
{
    // Inserts, removals, deletions, joints, blocks and mode switches in a seeded order, with
    // handlers that read every source they are given; the sanitizers and the leak count judge.
    World world(detector(GetParam()));
    EventLog log;
    world.engine.setEntityEventHandler(&log);
    world.engine.setInteractionEventHandler(&log);
    std::mt19937 random(20261228);
    std::vector<Body*> bodies;
    std::vector<Item*> links;
    const auto pick = [&random](auto& items) { return items[random() % items.size()]; };
    const auto position = [&random]() {
        std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
        return Point(coordinate(random), coordinate(random), 0.0f);
    };
    for (int step = 0; step < 300; ++step) {
        switch (random() % 9) {
        case 0:
        case 1:
            bodies.push_back(world.add(Body::box(position(), random() % 2 == 0, true, random() % 4 != 0)));
            break;
        case 2:
            if (!bodies.empty()) {
                Body* body = pick(bodies);
                // Whatever names the body goes first, as the owner of joints and blocks must.
                for (auto it = links.begin(); it != links.end();) {
                    const auto* tie = (*it)->hasCapability(ClassId::kEntityInteraction)
                        ? static_cast<EntityInteraction*>(*it)
                        : nullptr;
                    const auto* block = tie ? nullptr : static_cast<InteractionBlock*>(*it);
                    const bool names = tie ? (tie->getEntity1() == body || tie->getEntity2() == body)
                                           : (block->getFeature1()->getBoundedEntity() == body
                                               || block->getFeature2()->getBoundedEntity() == body);
                    if (names && random() % 2 == 0) {
                        world.engine.destroy(*it);
                        it = links.erase(it);
                    } else if (names) {
                        // Removing the body first and its joint later is allowed too.
                        ++it;
                    } else {
                        ++it;
                    }
                }
                world.engine.remove(body);
                for (auto it = links.begin(); it != links.end();) {
                    const auto* tie = (*it)->hasCapability(ClassId::kEntityInteraction)
                        ? static_cast<EntityInteraction*>(*it)
                        : nullptr;
                    const auto* block = tie ? nullptr : static_cast<InteractionBlock*>(*it);
                    const bool names = tie ? (tie->getEntity1() == body || tie->getEntity2() == body)
                                           : (block->getFeature1()->getBoundedEntity() == body
                                               || block->getFeature2()->getBoundedEntity() == body);
                    if (names) {
                        world.engine.destroy(*it);
                        it = links.erase(it);
                    } else {
                        ++it;
                    }
                }
                delete body;
                bodies.erase(std::find(bodies.begin(), bodies.end(), body));
            }
            break;
        case 3:
            if (bodies.size() >= 2) {
                Body* a = pick(bodies);
                Body* b = pick(bodies);
                if (a != b) {
                    Item* link = random() % 2 ? static_cast<Item*>(new EntityConnection(a, b))
                                              : static_cast<Item*>(new InteractionBlock(a, b));
                    world.engine.insert(link);
                    links.push_back(link);
                }
            }
            break;
        case 4:
            if (!links.empty()) {
                Item* link = pick(links);
                world.engine.destroy(link);
                links.erase(std::find(links.begin(), links.end(), link));
            }
            break;
        case 5:
            world.engine.setInteractionMode(Engine::InteractionMode(random() % 3));
            break;
        case 6:
            if (!bodies.empty())
                pick(bodies)->moveTo(position());
            break;
        default:
            world.engine.simulate(0.01f);
            break;
        }
    }
    world.engine.simulate(0.01f);
    EXPECT_FALSE(log.entries.empty());
}

TEST(Step, InteractionsThatAHandlerRemovesDuringThePassDoNotRun)
{
    // One tie destroys the others while the pass runs. All are of one class, made one after the
    // other, so some lie after the reaper in the pass; running one of those would touch a
    // deleted object. A pass over thousands also asks for the interactions ahead of the one it
    // runs, and must not read one that is gone.
    class Reaping : public test::Tie {
    public:
        using Tie::Tie;
        std::vector<Reaping*> victims;
        Engine* engine = nullptr;

    protected:
        void onInteract(float) override
        {
            for (Reaping* victim : victims)
                engine->destroy(victim);
            victims.clear();
        }
    };
    for (const int tieCount : {11, 9000}) {
        World world;
        std::vector<Body*> bodies;
        for (int i = 0; i < 12; ++i)
            bodies.push_back(world.add(Body::box(Point(3.0f * float(i), 0, 0), true, true, false)));
        std::vector<Reaping*> ties;
        for (int i = 0; i < tieCount; ++i) {
            ties.push_back(new Reaping(bodies[unsigned(i % 11 + 1)], bodies[0]));
            world.engine.insert(ties.back());
        }
        Reaping* reaper = ties[ties.size() / 2];
        reaper->engine = &world.engine;
        for (Reaping* tie : ties)
            if (tie != reaper)
                reaper->victims.push_back(tie);
        world.engine.simulate(0.01f);
        EXPECT_EQ(world.engine.getActiveInteractions().getSize(), 1u) << tieCount << " ties";
    }
}

TEST(Step, ARemovedInteractionIsNotifiedOfNothing)
{
    class Asking : public test::Tie {
    public:
        using Tie::Tie;
        int notified = 0;
        void ask() { requestNotification(); }

    protected:
        void onNotify() override { ++notified; }
    };
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0)));
    Body* b = world.add(Body::box(Point(5, 0, 0)));
    Asking tie(a, b);
    world.engine.insert(&tie);
    tie.ask();
    tie.ask();
    world.engine.simulate(0.01f);
    EXPECT_EQ(tie.notified, 1);
    tie.ask();
    world.engine.remove(&tie);
    EXPECT_FALSE(world.engine.getActiveInteractions().contains(&tie));
    world.engine.simulate(0.01f);
    EXPECT_EQ(tie.notified, 1);
}

TEST(Step, InteractionsThatLeaveAndComeBackBetweenStepsAreActiveOnceAndRunOnce)
{
    class Counting : public test::Tie {
    public:
        using Tie::Tie;
        int runs = 0;

    protected:
        void onInteract(float) override { ++runs; }
    };
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0)));
    Body* b = world.add(Body::box(Point(5, 0, 0)));
    std::vector<Counting*> ties;
    for (int i = 0; i < 6; ++i) {
        ties.push_back(new Counting(a, b));
        world.engine.insert(ties.back());
    }
    // Several leave together, one of them comes back, one leaves twice, and one is freed and
    // replaced by a new interaction, which may well take its address.
    world.engine.remove(ties[0]);
    world.engine.remove(ties[2]);
    world.engine.remove(ties[4]);
    world.engine.insert(ties[2]);
    world.engine.remove(ties[5]);
    world.engine.insert(ties[5]);
    world.engine.remove(ties[5]);
    delete ties[4];
    ties[4] = new Counting(a, b);
    world.engine.insert(ties[4]);

    const std::set<Interaction*> expected {ties[1], ties[2], ties[3], ties[4]};
    const Set<Interaction*>& active = world.engine.getActiveInteractions();
    EXPECT_EQ(std::set<Interaction*>(active.begin(), active.end()), expected);
    EXPECT_EQ(active.getSize(), expected.size());
    world.engine.simulate(0.01f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ties[unsigned(i)]->runs, i == 0 || i == 5 ? 0 : 1) << "tie " << i;

    for (int i = 0; i < 6; ++i) {
        world.engine.remove(ties[unsigned(i)]);
        delete ties[unsigned(i)];
    }
    EXPECT_TRUE(world.engine.getActiveInteractions().isEmpty());

    // More leave at once than one batch holds; every third stays. The two bodies have slept
    // since the step, so two new ones take the ties.
    Body* c = world.add(Body::box(Point(0, 5, 0)));
    Body* d = world.add(Body::box(Point(5, 5, 0)));
    std::vector<std::unique_ptr<Counting>> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(std::make_unique<Counting>(c, d));
        world.engine.insert(many.back().get());
    }
    std::set<Interaction*> staying;
    for (unsigned int i = 0; i < many.size(); ++i) {
        if (i % 3 == 0)
            staying.insert(many[i].get());
        else
            world.engine.remove(many[i].get());
    }
    const Set<Interaction*>& left = world.engine.getActiveInteractions();
    EXPECT_EQ(std::set<Interaction*>(left.begin(), left.end()), staying);
    EXPECT_EQ(left.getSize(), staying.size());
    for (Interaction* tie : staying)
        world.engine.remove(tie);
}

TEST(Step, ARemovedBodyIsNotPutToSleepThroughTheJointItKeeps)
{
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0)));
    Body* b = world.add(Body::box(Point(5, 0, 0)));
    auto* tie = new test::Tie(a, b);
    world.engine.insert(tie);
    world.engine.remove(b);
    world.engine.simulate(0.01f);
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(b->isActive());
    // Inserted again with its joint still attached, it is activated again.
    world.engine.insert(b);
    EXPECT_TRUE(world.engine.getActiveEntities().contains(b));
}

TEST(Step, EntitiesAndActionsAskingForNotificationHearOnceAtTheNextStep)
{
    class AskingBody : public Body {
    public:
        int notified = 0;
        void ask() { requestNotification(); }

    protected:
        void onNotify() override { ++notified; }
    };
    class AskingAction : public Action {
    public:
        using Action::Action;
        int notified = 0;
        void ask() { requestNotification(); }

    protected:
        void onNotify() override { ++notified; }
    };
    World world;
    auto* body = new AskingBody;
    body->insertElement(new BoxElement);
    world.add(body);
    AskingAction action(body);
    world.engine.insert(&action);
    body->ask();
    body->ask();
    action.ask();
    action.ask();
    EXPECT_EQ(body->notified, 0);
    EXPECT_EQ(action.notified, 0);
    world.engine.simulate(0.01f);
    EXPECT_EQ(body->notified, 1);
    EXPECT_EQ(action.notified, 1);
    world.engine.simulate(0.01f);
    EXPECT_EQ(body->notified, 1);
    EXPECT_EQ(action.notified, 1);

    // A request is forgotten with the item that made it.
    action.ask();
    world.engine.remove(&action);
    world.engine.simulate(0.01f);
    EXPECT_EQ(action.notified, 1);
}

TEST(Events, AnItemsOwnHandlerHearsWhatTheEngineWideOneHearsOfIt)
{
    World world;
    Body* a = world.add(Body::box(Point(0, 0, 0)));
    Body* b = world.add(Body::box(Point(5, 0, 0)));
    EventLog engineWide;
    world.engine.setEntityEventHandler(&engineWide);
    world.engine.setInteractionEventHandler(&engineWide);
    EventLog ownOfBody;
    EventLog ownOfTie;
    a->setEntityEventHandler(&ownOfBody);
    auto* tie = new test::Tie(a, b);
    tie->setInteractionEventHandler(&ownOfTie);
    world.engine.insert(tie);
    world.engine.simulate(0.01f); // both bodies fall asleep, and the tie with them
    a->setActive(true);
    world.engine.simulate(0.01f);
    world.engine.remove(tie);
    world.engine.simulate(0.01f);

    // The two handlers are served in their own orders; what each hears is the same.
    const auto of = [&](const Item* source) {
        std::multiset<unsigned int> kinds;
        for (const EventLog::Entry& entry : engineWide.entries)
            if (entry.source == source)
                kinds.insert(entry.classId);
        return kinds;
    };
    const auto kinds = [](const EventLog& log) {
        std::multiset<unsigned int> result;
        for (const EventLog::Entry& entry : log.entries)
            result.insert(entry.classId);
        return result;
    };
    EXPECT_EQ(kinds(ownOfBody), of(a));
    EXPECT_EQ(kinds(ownOfTie), of(tie));
    EXPECT_GE(ownOfBody.count(ClassId::kEntityDeactivatedEvent), 1);
    EXPECT_GE(ownOfTie.count(ClassId::kInteractionActivatedEvent), 1);
    EXPECT_GE(ownOfTie.count(ClassId::kInteractionDeactivatedEvent), 1);
    delete tie;
}

TEST(Step, AnEntitysActionsRunInInsertionOrderAndARemovalKeepsTheOrderOfTheRest)
{
    class Logged : public Action {
    public:
        Logged(Entity* entity, std::vector<int>* log, int name)
            : Action(entity)
            , m_log(log)
            , m_name(name)
        {
        }

    protected:
        void onUpdate(float) override { m_log->push_back(m_name); }

    private:
        std::vector<int>* m_log;
        int m_name;
    };
    World world;
    Body* body = world.add(Body::box(Point(0, 0, 0), true, true, /*maySleep*/ false));
    std::vector<int> log;
    Logged first(body, &log, 1), second(body, &log, 2), third(body, &log, 3);
    for (Logged* action : {&first, &second, &third})
        world.engine.insert(action);
    world.engine.simulate(0.01f);
    EXPECT_EQ(log, (std::vector<int> {1, 2, 3}));
    world.engine.remove(&second);
    log.clear();
    world.engine.simulate(0.01f);
    EXPECT_EQ(log, (std::vector<int> {1, 3}));
    world.engine.remove(&first);
    world.engine.remove(&third);
}

TEST(Step, AnActionThatRemovesAnEntityAheadOfItsOwnLeavesTheRestToRun)
{
    // Three bodies run their actions in the order of the engine's active list. The second
    // body's next action takes the first body out, which moves the second one slot down: its
    // last action must still run, and the third body must not be passed over.
    class Logged : public Action {
    public:
        Logged(Entity* entity, std::vector<Entity*>* log, Entity* removed = nullptr)
            : Action(entity)
            , m_log(log)
            , m_removed(removed)
        {
        }

    protected:
        void onUpdate(float) override
        {
            if (m_removed)
                getEngine()->remove(m_removed);
            else
                m_log->push_back(getEntity());
        }

    private:
        std::vector<Entity*>* m_log;
        Entity* m_removed;
    };
    World world;
    Body* bodies[3];
    std::vector<Entity*> order;
    for (int i = 0; i < 3; ++i) {
        bodies[i] = world.add(Body::box(Point(5.0f * static_cast<float>(i), 0, 0), true, true, /*maySleep*/ false));
        world.engine.insert(new Logged(bodies[i], &order));
    }
    world.engine.simulate(0.01f);
    ASSERT_EQ(order.size(), 3u);
    world.engine.insert(new Logged(order[1], nullptr, order[0]));
    world.engine.insert(new Logged(order[1], &order));
    const std::vector<Entity*> before = order;
    order.clear();
    world.engine.simulate(0.01f);
    EXPECT_EQ(order, (std::vector<Entity*> {before[0], before[1], before[1], before[2]}));
    world.engine.insert(before[0]);
}

TEST(Step, AnActionMayDestroyItsEntityAndOutlivesIt)
{
    // The first action destroys its entity in its update; the second must not run, and the
    // first stays in the engine with no entity until the engine destroys it.
    class Destroying : public Action {
    public:
        Destroying(Entity* entity, std::vector<int>* log, int name)
            : Action(entity)
            , m_log(log)
            , m_name(name)
        {
        }

    protected:
        void onUpdate(float) override
        {
            m_log->push_back(m_name);
            if (m_name == 1)
                getEngine()->destroy(getEntity());
        }

    private:
        std::vector<int>* m_log;
        int m_name;
    };
    World world;
    Body* doomed = world.add(Body::box(Point(0, 0, 0), true, true, /*maySleep*/ false));
    Body* other = world.add(Body::box(Point(5, 0, 0), true, true, /*maySleep*/ false));
    std::vector<int> log;
    auto* first = new Destroying(doomed, &log, 1);
    world.engine.insert(first);
    world.engine.insert(new Destroying(doomed, &log, 2));
    world.engine.insert(new Destroying(other, &log, 3));
    world.engine.simulate(0.01f);
    EXPECT_EQ(std::count(log.begin(), log.end(), 2), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), 3), 1);
    EXPECT_EQ(first->getEntity(), nullptr);
    EXPECT_FALSE(first->isActive());
    world.engine.simulate(0.01f);
    EXPECT_EQ(std::count(log.begin(), log.end(), 1), 1);

    // An entity destroyed between steps leaves its action in the same way.
    auto* kept = new Destroying(other, &log, 4);
    world.engine.insert(kept);
    world.engine.destroy(other);
    EXPECT_EQ(kept->getEntity(), nullptr);
    world.engine.simulate(0.01f);
}

/*
 * Runs the same scenarios against two proximity detectors through whole engine steps and checks
 * which interactions exist afterwards. A World holds an engine built on the chosen detector
 * together with the bodies put into it; a test changes a box, invalidates its body's bounds, calls
 * simulate and then reads the interactions listed on the elements. Contact is the type registered
 * for box pairs, and its static hook lets a test run code in the middle of pair creation. The
 * random test at the end compares all pairs of boxes with a direct interval check on their shapes.
 */
#include "kvr_aabbproximitydetector.h"
#include "kvr_boundedentity.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_element.h"
#include "kvr_elementinteraction.h"
#include "kvr_engine.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace kvr;

namespace {

constexpr unsigned int kBoxElementId = 7;
constexpr float kStep = 1.0f / 60.0f;

// An element whose exact bounds are whatever the test sets.
class Box : public Element {
    KVR_ALLOCATION_OPERATORS("TestBox")

public:
    Box(const Point& centre, const Vector& half)
        : shape(centre, half)
    {
    }
    unsigned int getElementId() const override { return kBoxElementId; }
    // Writing this is not enough to move a box: the body's bounds must be invalidated too, as
    // World::move does.
    AABB shape;

protected:
    void computeBounds(AABB& bounds) override { bounds = shape; }
};

// A body that never sleeps, so that every pair stays eligible for an interaction.
class Body : public BoundedEntity {
    KVR_ALLOCATION_OPERATORS("TestBody")

public:
    bool canDeactivate() const override { return false; }
    using BoundedEntity::invalidateBounds;
};

// The interaction the engine makes for two boxes; a test may hook code into its insertion.
class Contact : public ElementInteraction {
    KVR_ALLOCATION_OPERATORS("TestContact")

public:
    // The registered Contact acts as a prototype; returning the same type here is what makes the
    // hook run for the engine's own pairs.
    Item* createNewInstance() const override { return KVR_NEW Contact; }
    void onInsert() override
    {
        // The base class finishes its insertion first, so the hook sees an interaction that is
        // already in place.
        ElementInteraction::onInsert();
        if (s_onInsert)
            s_onInsert(this);
    }
    // Shared by all contacts and outlives any one test, while a hook may capture a test's locals
    // by reference. It must be cleared before those locals go.
    static std::function<void(Contact*)> s_onInsert;
};
std::function<void(Contact*)> Contact::s_onInsert;

enum class Kind { kSweepAndPrune, kAllPairs };

// The new detector goes straight to the Engine constructor; World keeps no pointer to it and does
// not delete it.
ProximityDetector* makeDetector(Kind kind)
{
    if (kind == Kind::kSweepAndPrune)
        return KVR_NEW DefaultProximityDetector;
    return KVR_NEW AABBProximityDetector;
}

// An engine with exact bounds (no enlargement) and box pairs registered.
class World {
public:
    explicit World(Kind kind)
        : engine(makeDetector(kind))
    {
        // Any enlargement would turn boxes that merely touch into overlapping ones and upset the
        // touching test.
        engine.setBoundsEnlargementFactor(0.0f);
        engine.registerVolatileInteraction(kBoxElementId, kBoxElementId, Contact());
    }
    ~World()
    {
        // Bodies leave the engine before they are deleted, and the engine member itself is
        // destroyed after this block. The loop does not call drop, which would erase from the
        // vector being walked.
        for (Body* body : bodies) {
            engine.remove(body);
            delete body;
        }
        engine.unregisterVolatileInteraction(kBoxElementId, kBoxElementId);
        Contact::s_onInsert = nullptr;
    }

    // With more than one element, all boxes of the body start at the same place with the same
    // size.
    Body* add(const Point& centre, const Vector& half, int elements = 1)
    {
        Body* body = KVR_NEW Body;
        for (int i = 0; i < elements; ++i)
            body->insertElement(KVR_NEW Box(centre, half));
        engine.insert(body);
        bodies.push_back(body);
        return body;
    }
    // The body must be one that add returned and that has not been dropped yet, because the result
    // of find goes to erase unchecked.
    void drop(Body* body)
    {
        engine.remove(body);
        bodies.erase(std::find(bodies.begin(), bodies.end(), body));
        delete body;
    }
    // The index must be below the number of elements given to add. The cast holds because add
    // inserts nothing but Box elements.
    static Box* box(Body* body, int index = 0)
    {
        Element* element = body->getElements().getFirst();
        for (; index > 0; --index)
            element = element->getNextInList();
        return static_cast<Box*>(element);
    }
    void move(Body* body, const Point& centre, const Vector& half, int index = 0)
    {
        box(body, index)->shape = AABB(centre, half);
        body->invalidateBounds();
    }
    // Looks at the first box of the body alone; further elements are not counted.
    static unsigned int interactionsOf(Body* body) { return box(body)->getVolatileInteractions().getSize(); }
    static bool interacting(Body* a, Body* b)
    {
        for (ElementInteraction* interaction : box(a)->getVolatileInteractions())
            if (interaction->getOtherElement(box(a)) == box(b))
                return true;
        return false;
    }

    Engine engine;
    // Owned by the World: whatever drop has not deleted, the destructor deletes.
    std::vector<Body*> bodies;
};

class Detectors : public ::testing::TestWithParam<Kind> { };

} // namespace

// Along x, a spans -1 to 1, b spans 0.5 to 2.5 and the far body 9 to 11, so a and b are the one
// overlapping pair.
TEST_P(Detectors, AnOverlappingPairGetsOneInteractionUntilItSeparates)
{
    World world(GetParam());
    Body* a = world.add(Point(0, 0, 0), Vector(1, 1, 1));
    Body* b = world.add(Point(1.5f, 0, 0), Vector(1, 1, 1));
    Body* far = world.add(Point(10, 0, 0), Vector(1, 1, 1));
    world.engine.simulate(kStep);
    EXPECT_TRUE(World::interacting(a, b));
    EXPECT_EQ(World::interactionsOf(a), 1u);
    EXPECT_EQ(World::interactionsOf(far), 0u);

    world.move(b, Point(1.4f, 0.1f, 0), Vector(1, 1, 1));
    world.engine.simulate(kStep);
    EXPECT_EQ(World::interactionsOf(a), 1u) << "moving within the overlap keeps the one interaction";

    world.move(b, Point(5, 0, 0), Vector(1, 1, 1));
    world.engine.simulate(kStep);
    EXPECT_EQ(World::interactionsOf(a), 0u);
    EXPECT_EQ(World::interactionsOf(b), 0u);
}

// The two boxes coincide, so they would certainly pair if they belonged to different bodies.
TEST_P(Detectors, ElementsOfOneBodyNeverInteract)
{
    World world(GetParam());
    Body* twin = world.add(Point(0, 0, 0), Vector(1, 1, 1), 2);
    world.engine.simulate(kStep);
    EXPECT_EQ(World::interactionsOf(twin), 0u);
}

// Along x, a ends at 1 and b begins at 2 - 1 = 1, both exact in floating point. Along y they
// overlap properly, so the shared face alone decides the result.
TEST_P(Detectors, TouchingCountsOnlyForTheAllPairsDetector)
{
    World world(GetParam());
    Body* a = world.add(Point(0, 0, 0), Vector(1, 1, 1));
    Body* b = world.add(Point(2, 0.5f, 0), Vector(1, 1, 1));
    world.engine.simulate(kStep);
    EXPECT_EQ(World::interacting(a, b), GetParam() == Kind::kAllPairs);
}

TEST_P(Detectors, APairThatMayNoLongerInteractLosesItsInteractionWhenItSeparates)
{
    World world(GetParam());
    Body* a = world.add(Point(0, 0, 0), Vector(1, 1, 1));
    Body* b = world.add(Point(1, 0, 0), Vector(1, 1, 1));
    world.engine.simulate(kStep);
    ASSERT_TRUE(World::interacting(a, b));
    // Both boxes are on the first layer; it stops interacting with itself.
    world.engine.disableInteractionLayer(1, 1);
    // The interaction made before the layer change has to end here, although the pair is by now
    // one that the layers refuse.
    world.move(b, Point(6, 0, 0), Vector(1, 1, 1));
    world.engine.simulate(kStep);
    EXPECT_EQ(World::interactionsOf(a), 0u);
    world.move(b, Point(1, 0, 0), Vector(1, 1, 1));
    world.engine.simulate(kStep);
    EXPECT_EQ(World::interactionsOf(a), 0u) << "the layers refuse the pair";
}

TEST_P(Detectors, SynchronizeOffersNoPartnerThatHasLeft)
{
    World world(GetParam());
    Body* a = world.add(Point(0, 0, 0), Vector(1, 1, 1));
    Body* b = world.add(Point(1, 0, 0), Vector(1, 1, 1));
    Body* c = world.add(Point(-1, 0, 0), Vector(1, 1, 1));
    world.engine.simulate(kStep);
    ASSERT_EQ(World::interactionsOf(a), 2u);
    // No step runs between the drop and synchronize, so the detector must already leave b out by
    // itself.
    world.drop(b);
    Array<Element*> woken;
    woken.add(World::box(a));
    world.engine.getProximityDetector()->synchronize(&woken);
    EXPECT_EQ(World::interactionsOf(a), 1u);
    EXPECT_TRUE(World::interacting(a, c));
}

TEST_P(Detectors, CodeThatRemovesABodyWhileInteractionsAreMadeLeavesNoDanglingPair)
{
    World world(GetParam());
    Body* a = world.add(Point(0, 0, 0), Vector(1, 1, 1));
    Body* b = world.add(Point(0.5f, 0, 0), Vector(1, 1, 1));
    Body* doomed = world.add(Point(-0.5f, 0, 0), Vector(1, 1, 1));
    // All three bodies overlap one another, so the first insertion may be for any of three pairs,
    // with or without the doomed body. Clearing doomed before the drop makes the removal happen
    // once, even if the hook is entered again.
    Contact::s_onInsert = [&](Contact*) {
        if (doomed) {
            Body* victim = doomed;
            doomed = nullptr;
            world.drop(victim);
        }
    };
    world.engine.simulate(kStep);
    Contact::s_onInsert = nullptr;
    EXPECT_EQ(doomed, nullptr);
    // Whichever pair came first, the survivors end up with exactly their own interaction.
    EXPECT_TRUE(World::interacting(a, b));
    EXPECT_EQ(World::interactionsOf(a), 1u);
    EXPECT_EQ(World::interactionsOf(b), 1u);
}

// Thousands of random moves, insertions and removals, with the pairs worked out by brute force:
// every strictly overlapping pair of different bodies has exactly one interaction and no
// separated pair has any. Boxes that only touch may go either way.
namespace {

// With grid set, positions and sizes are multiples of one half, so many box faces coincide. With
// withNaN set, one body gets a NaN coordinate from round 5 on.
struct RandomRun {
    Kind kind;
    unsigned seed;
    bool grid;
    bool withNaN;
};

class DetectorsRandom : public ::testing::TestWithParam<RandomRun> { };

enum class Relation { kApart, kTouching, kOverlapping };

float component(const Tuple& t, int axis) { return axis == 0 ? t.getX() : (axis == 1 ? t.getY() : t.getZ()); }

// The reference answer, worked out axis by axis from the shapes without asking the detector.
Relation relation(const AABB& a, const AABB& b)
{
    bool touching = false;
    for (int axis = 0; axis < 3; ++axis) {
        // A grid box can have a half extent of 0, since a draw below 0.25 rounds to 0. The floor
        // widens it, but two such boxes centred at 3 still give 3 for both ends after rounding and
        // count as touching.
        const float ca = component(a.getOrigin(), axis), ha = std::max(component(a.getExtent(), axis), FLT_EPSILON);
        const float cb = component(b.getOrigin(), axis), hb = std::max(component(b.getExtent(), axis), FLT_EPSILON);
        // Comparisons with NaN are false, so without this check a NaN box would pass the tests
        // below and count as overlapping.
        if (!std::isfinite(ca) || !std::isfinite(cb))
            return Relation::kApart;
        const float aLo = ca - ha, aHi = ca + ha, bLo = cb - hb, bHi = cb + hb;
        if (aLo > bHi || bLo > aHi)
            return Relation::kApart;
        // Touching on one axis does not settle the answer, because a later axis may still show a
        // gap.
        if (aLo == bHi || bLo == aHi)
            touching = true;
    }
    return touching ? Relation::kTouching : Relation::kOverlapping;
}

} // namespace

TEST_P(DetectorsRandom, AgreeWithBruteForce)
{
    const RandomRun run = GetParam();
    World world(run.kind);
    std::mt19937 random(run.seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // On the grid a value snaps to the nearest half: 7.3 becomes round(14.6) / 2 = 7.5.
    auto coordinate = [&](float range) {
        const float v = unit(random) * range;
        return run.grid ? std::round(v * 2) / 2 : v;
    };
    auto randomCentre = [&] { return Point(coordinate(20), coordinate(20), coordinate(20)); };
    auto randomHalf = [&] {
        return run.grid ? Vector(coordinate(3), coordinate(3), coordinate(3))
                        : Vector(0.1f + coordinate(2), 0.1f + coordinate(2), 0.1f + coordinate(2));
    };
    // Bodies 0, 20, 40 and so on get two boxes, so the run also covers siblings that overlap.
    for (int i = 0; i < 200; ++i)
        world.add(randomCentre(), randomHalf(), i % 20 == 0 ? 2 : 1);
    // Kept as a pointer because its index shifts as bodies are dropped; the removal loop below
    // skips it, so the pointer stays valid.
    Body* wild = world.bodies[7];
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (int round = 0; round < 60; ++round) {
        for (Body* body : world.bodies) {
            const float roll = unit(random);
            // About 60% of the bodies rest in a round, 37% take a small step and 3% jump to a new
            // place and size. In NaN runs the wild body never rests.
            if (roll < 0.6f && !(run.withNaN && body == wild))
                continue;
            // Moves the first box alone, so the two boxes of a double body drift apart while still
            // belonging together.
            Box* box = World::box(body);
            Point centre = box->shape.getOrigin();
            Vector half = box->shape.getExtent();
            if (roll < 0.97f) {
                auto step
                    = [&] { return run.grid ? (unit(random) < 0.5f ? -0.5f : 0.5f) : (unit(random) - 0.5f) * 0.6f; };
                centre = Point(centre.getX() + step(), centre.getY() + step(), centre.getZ() + step());
            } else {
                centre = randomCentre();
                half = randomHalf();
            }
            // Applied after both branches, so a jump cannot make the body finite again. Until
            // round 5 it is an ordinary body whose interactions must then end.
            if (run.withNaN && body == wild && round >= 5)
                centre = Point(centre.getX(), nan, centre.getZ());
            world.move(body, centre, half);
        }
        // Each removal is matched by an insertion, so the world stays at 200 bodies. Moves,
        // removals and insertions all reach the detector before the same step.
        for (int k = 0; k < 2; ++k) {
            // Scaling by size - 1 keeps the index in range even if the draw comes out as exactly
            // 1.
            Body* leaving = world.bodies[std::size_t(unit(random) * float(world.bodies.size() - 1))];
            if (leaving == wild)
                continue;
            world.drop(leaving);
            world.add(randomCentre(), randomHalf());
        }
        world.engine.simulate(kStep);

        // Keyed by the two elements in pointer order. An interaction met from both of its elements
        // is stored once, while two separate interactions for one pair give a count of 2.
        std::map<std::pair<Element*, Element*>, std::set<ElementInteraction*>> found;
        std::vector<Box*> boxes;
        for (Body* body : world.bodies)
            for (Element* e = body->getElements().getFirst(); e; e = e->getNextInList()) {
                boxes.push_back(static_cast<Box*>(e));
                for (ElementInteraction* interaction : e->getVolatileInteractions()) {
                    Element* other = interaction->getOtherElement(e);
                    found[{std::min(e, other), std::max(e, other)}].insert(interaction);
                }
            }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                Box* a = boxes[i];
                Box* b = boxes[j];
                const auto key = std::make_pair(std::min<Element*>(a, b), std::max<Element*>(a, b));
                const std::size_t count = found.count(key) ? found[key].size() : 0;
                // Boxes of one body are expected to have no interaction however much they overlap.
                const Relation r
                    = a->getBoundedEntity() == b->getBoundedEntity() ? Relation::kApart : relation(a->shape, b->shape);
                if (r == Relation::kOverlapping)
                    ASSERT_EQ(count, 1u) << "round " << round << ": an overlapping pair has exactly one interaction";
                else if (r == Relation::kApart)
                    ASSERT_EQ(count, 0u) << "round " << round << ": a separated pair has none";
                else
                    ASSERT_LE(count, 1u);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDetectors, Detectors, ::testing::Values(Kind::kSweepAndPrune, Kind::kAllPairs));

// Each detector runs all four combinations of grid and NaN.
INSTANTIATE_TEST_SUITE_P(Seeds, DetectorsRandom,
    ::testing::Values(RandomRun {Kind::kSweepAndPrune, 11, true, true},
        RandomRun {Kind::kSweepAndPrune, 12, false, false}, RandomRun {Kind::kSweepAndPrune, 13, true, false},
        RandomRun {Kind::kSweepAndPrune, 14, false, true}, RandomRun {Kind::kAllPairs, 21, true, true},
        RandomRun {Kind::kAllPairs, 22, false, false}, RandomRun {Kind::kAllPairs, 23, true, false},
        RandomRun {Kind::kAllPairs, 24, false, true}));

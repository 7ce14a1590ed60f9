// An allocator that runs dry: building and stepping a small world while one allocation, or every
// allocation from some point on, is refused. Whichever allocation it is, the library reports
// "Out of memory" and carries on without a crash, and the world is taken apart again without
// a leaked block.

#include "kvr_defaultproximitydetector.h"
#include "kvr_elementinteraction.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using namespace kvr;

namespace {

/// Passes requests on to the test allocator and refuses the library's request with index
/// `first` (counted from 0 over allocations and reallocations) and, unless `single`, every one
/// after it. The objects the test makes itself are never refused: they come through a class's
/// `new` without a source file, while the library names its file for every object and buffer
/// (or, for a few buffers, a tag that ends in "Data").
class DryAllocator : public Allocator {
public:
    DryAllocator(unsigned long first, bool single)
        : m_first(first)
        , m_single(single)
    {
    }
    void* allocate(unsigned int size, const char* file, int line, const char* tag) override
    {
        const bool byTheTest = std::strcmp(file, "Unknown") == 0 && !std::strstr(tag, "Data");
        return !byTheTest && refuse() ? nullptr : test::allocator().allocate(size, file, line, tag);
    }
    void* reallocate(void* p, unsigned int size) override
    {
        return refuse() ? nullptr : test::allocator().reallocate(p, size);
    }
    void deallocate(void* p) override { test::allocator().deallocate(p); }

    unsigned long requests() const { return m_requests; }
    bool refused() const { return m_refused; }

private:
    bool refuse()
    {
        const unsigned long index = m_requests++;
        const bool refuse = m_single ? index == m_first : index >= m_first;
        m_refused = m_refused || refuse;
        return refuse;
    }
    unsigned long m_first;
    bool m_single;
    unsigned long m_requests = 0;
    bool m_refused = false;
};

/// Installs an allocator for its scope.
class AllocatorScope {
public:
    explicit AllocatorScope(Allocator* allocator) { MemoryManager::setAllocator(allocator); }
    ~AllocatorScope() { MemoryManager::setAllocator(&test::allocator()); }
    AllocatorScope(const AllocatorScope&) = delete;
    AllocatorScope& operator=(const AllocatorScope&) = delete;
};

/// Inserts as a careful application does: an item that the engine could not take in for want
/// of memory is the application's still, and is deleted.
template <class T> T* insert(Engine* engine, T* item)
{
    if (!item)
        return nullptr;
    engine->insert(item);
    if (engine->contains(item))
        return item;
    delete item;
    return nullptr;
}

RigidBody* box(Engine* engine, RBBoxGeometry* shape, RBMaterial* material, const Point& at, float mass)
{
    RigidBody* body = mass > 0 ? new RigidBody(Frame(at), mass, InertiaTensor(mass / 6)) : new RigidBody(Frame(at));
    if (!body)
        return nullptr;
    if (RBBoxElement* element = new RBBoxElement(shape, material))
        body->insertElement(element);
    return insert(engine, body);
}

/// A ground, a box falling on it and two boxes hanging from each other on a ball joint that
/// keeps them apart, stepped for a third of a second, then destroyed. Answers whether the boxes
/// stayed finite.
bool buildAndStepASmallWorld()
{
    RBBoxGeometry* shape = new RBBoxGeometry(Point(0.5f, 0.5f, 0.5f));
    RBMaterial* material = new RBMaterial(0.5f, 0.2f, 0.1f);
    Engine* engine = new Engine(new DefaultProximityDetector);
    bool finite = true;
    if (engine) {
        insert(engine, new RigidBodyModule(new KestrionSolver));
        box(engine, shape, material, Point(0, -0.5f, 0), 0);
        RigidBody* falling = box(engine, shape, material, Point(0, 1.0f, 0), 1);
        RigidBody* upper = box(engine, shape, material, Point(3, 3, 0), 0);
        RigidBody* lower = box(engine, shape, material, Point(3, 2, 0), 1);
        if (upper && lower)
            insert(engine, new RBBallJoint(upper, lower, Point(3, 2.5f, 0), true));
        for (int i = 0; i < 20; ++i)
            engine->simulate(1.0f / 60.0f);
        for (RigidBody* body : {falling, lower})
            finite = finite && (!body || std::isfinite(body->getOrigin().getY()));
        engine->destroyAll();
        delete engine;
    }
    delete material;
    delete shape;
    MemoryManager::flush(0);
    return finite;
}

/// "Out of memory" or "out of memory" in a line.
bool outOfMemory(const std::string& line) { return line.find("ut of memory") != std::string::npos; }

} // namespace

TEST(OutOfMemory, EveryAllocationOfASmallWorldMayFailAloneOrWithAllAfterIt)
{
    // A first world makes what the process keeps from one world to the next, so that the count
    // below holds only what every world makes, whichever test ran before this one.
    ASSERT_TRUE(buildAndStepASmallWorld());
    unsigned long total = 0;
    {
        DryAllocator counting(~0ul, true);
        AllocatorScope scope(&counting);
        ASSERT_TRUE(buildAndStepASmallWorld());
        total = counting.requests();
    }
    ASSERT_GT(total, 100u);
    for (const bool single : {false, true}) {
        for (unsigned long first = 0; first < total; ++first) {
            SCOPED_TRACE(testing::Message() << (single ? "only allocation " : "allocations from ") << first);
            const std::size_t liveBefore = test::allocator().liveBlocks();
            // What could not be built may be reported further on; one line at least must say
            // that memory ran out.
            const std::size_t errorsBefore = test::errors().lines.size();
            test::ExpectedErrors anyLine("");
            DryAllocator dry(first, single);
            {
                AllocatorScope scope(&dry);
                EXPECT_TRUE(buildAndStepASmallWorld());
            }
            ASSERT_TRUE(dry.refused());
            bool reported = false;
            for (std::size_t i = errorsBefore; i < test::errors().lines.size(); ++i)
                reported = reported || outOfMemory(test::errors().lines[i]);
            EXPECT_TRUE(reported);
            EXPECT_EQ(test::allocator().liveBlocks(), liveBefore) << "blocks leaked";
            if (HasFailure())
                return;
        }
    }
}

namespace {

/// Lets every block be made but, while dry, refuses to grow the storage of a set that began
/// with room for four pointers, as an element's set of interactions does. With `everySet`, the
/// sets it refuses are all that it has seen, however far they grew.
class GrowthRefusingAllocator : public Allocator {
public:
    explicit GrowthRefusingAllocator(bool everySet = false)
        : m_everySet(everySet)
    {
    }

    void* allocate(unsigned int size, const char* file, int line, const char* tag) override
    {
        void* block = test::allocator().allocate(size, file, line, tag);
        if (block && std::strcmp(tag, "SetData") == 0 && (m_everySet || size == 4 * sizeof(void*)))
            m_sets.insert(block);
        return block;
    }
    void* reallocate(void* p, unsigned int size) override
    {
        if (dry && m_sets.count(p))
            return nullptr;
        const bool tracked = m_sets.erase(p) > 0;
        void* grown = test::allocator().reallocate(p, size);
        if (grown && tracked && m_everySet)
            m_sets.insert(grown);
        return grown;
    }
    void deallocate(void* p) override
    {
        m_sets.erase(p);
        test::allocator().deallocate(p);
    }

    bool dry = false;

private:
    bool m_everySet;
    std::set<void*> m_sets;
};

/// Boxes on a static ground of half width `half`, made, stepped and taken apart under whatever
/// allocator is in scope.
struct BoxesOnAGround {
    explicit BoxesOnAGround(float half)
        : ground(new RBBoxGeometry(Point(half, 0.5f, half)))
        , shape(new RBBoxGeometry(Point(0.5f, 0.5f, 0.5f)))
        , material(new RBMaterial(0.5f, 0.2f, 0.1f))
        , engine(new Engine(new DefaultProximityDetector))
    {
        insert(engine, new RigidBodyModule(new KestrionSolver));
        bodies.push_back(box(engine, ground, material, Point(0, -0.5f, 0), 0));
    }
    ~BoxesOnAGround()
    {
        engine->destroyAll();
        delete engine;
        delete material;
        delete shape;
        delete ground;
        MemoryManager::flush(0);
    }
    BoxesOnAGround(const BoxesOnAGround&) = delete;
    BoxesOnAGround& operator=(const BoxesOnAGround&) = delete;

    void add(const Point& at) { bodies.push_back(box(engine, shape, material, at, 1)); }
    void step(int steps)
    {
        for (int i = 0; i < steps; ++i)
            engine->simulate(1.0f / 60.0f);
    }
    /// Expects every interaction an element holds to be held by its partner too (or the
    /// partner's removal would leave it naming an element gone); answers how many are held.
    unsigned int expectEachHeldByBoth() const
    {
        unsigned int interactions = 0;
        for (RigidBody* body : bodies) {
            const Element* element = body->getElements().getFirst();
            const Set<ElementInteraction*>& held = element->getVolatileInteractions();
            interactions += held.getSize();
            for (ElementInteraction* interaction : held)
                EXPECT_TRUE(interaction->getOtherElement(element)->getVolatileInteractions().contains(interaction));
        }
        return interactions;
    }

    RBBoxGeometry* ground;
    RBBoxGeometry* shape;
    RBMaterial* material;
    Engine* engine;
    std::vector<RigidBody*> bodies;
};

} // namespace

TEST(OutOfMemory, APairWhoseElementsCannotHoldItIsLeftWithoutAnInteraction)
{
    // Nine boxes side by side on a ground: the ground and the middle boxes meet more partners
    // than their sets of interactions have room for, and none of those sets may grow. A pair
    // that one of its elements cannot hold goes without an interaction: every interaction an
    // element holds is held by its partner too, and taking the world apart leaves no block
    // behind.
    const std::size_t liveBefore = test::allocator().liveBlocks();
    test::ExpectedErrors anyLine("");
    GrowthRefusingAllocator refusing;
    {
        AllocatorScope scope(&refusing);
        BoxesOnAGround world(10.0f);
        for (int x = -1; x <= 1; ++x)
            for (int z = -1; z <= 1; ++z)
                world.add(Point(float(x), 0.5f, float(z)));
        refusing.dry = true;
        world.step(5);
        refusing.dry = false;
        EXPECT_GT(world.expectEachHeldByBoth(), 0u);
    }
    bool reported = false;
    for (const std::string& line : test::errors().lines)
        reported = reported || outOfMemory(line);
    EXPECT_TRUE(reported);
    EXPECT_EQ(test::allocator().liveBlocks(), liveBefore) << "blocks leaked";
}

TEST(OutOfMemory, AGroundThatCannotTakeInABatchOfNewPartnersHoldsOnlyWhatItsPartnersHold)
{
    // A ground under a couple of hundred boxes gathers its new interactions in batches that join
    // its set all at once. When its set cannot grow for a batch, the partners of the batch's pairs
    // must not be left holding interactions that the ground does not. The pairs go without an
    // interaction until they are tried again, once memory is back.
    const std::size_t liveBefore = test::allocator().liveBlocks();
    test::ExpectedErrors anyLine("");
    GrowthRefusingAllocator refusing(true);
    {
        AllocatorScope scope(&refusing);
        BoxesOnAGround world(30.0f);
        const auto addRow = [&world](float z) {
            for (int x = -20; x < 20; ++x)
                world.add(Point(1.5f * float(x), 0.5f, z));
        };
        for (int row = 0; row < 2; ++row)
            addRow(3.0f * float(row));
        world.step(1);
        refusing.dry = true;
        for (int row = 2; row < 6; ++row)
            addRow(3.0f * float(row));
        world.step(1);
        const unsigned int heldDry = world.bodies[0]->getElements().getFirst()->getVolatileInteractions().getSize();
        refusing.dry = false;
        world.expectEachHeldByBoth();
        EXPECT_LT(heldDry, 240u) << "the ground's set grew although it could not";
        // With memory back, the pairs left out are tried again and get theirs: more of them
        // than the engine notes one by one, so every pair of the world is handed over again.
        world.step(3);
        world.expectEachHeldByBoth();
        unsigned int resting = 0;
        for (unsigned int i = 1; i < world.bodies.size(); ++i)
            if (world.bodies[i]->getElements().getFirst()->getVolatileInteractions().getSize() == 1)
                ++resting;
        EXPECT_EQ(resting, world.bodies.size() - 1);
    }
    EXPECT_EQ(test::allocator().liveBlocks(), liveBefore) << "blocks leaked";
}

TEST(OutOfMemory, APairRefusedItsInteractionGetsItOnceMemoryIsBack)
{
    // Two boxes' bounds meet the ground's while every request is refused, so the pairs that
    // begin then get no interaction. The detector reports a pair once, as it begins: before the
    // engine tried such pairs again, the box fell through the ground once memory was back, and
    // on for ever. The other box is taken out and deleted before that, while its pair waits.
    const std::size_t liveBefore = test::allocator().liveBlocks();
    {
        BoxesOnAGround world(5.0f);
        world.add(Point(0, 1.0f, 0));
        world.add(Point(2, 1.0f, 0));
        RigidBody* box = world.bodies[1];
        RigidBody* taken = world.bodies[2];
        world.step(15);
        {
            test::ExpectedErrors expected("Out of memory");
            test::allocator().setRefusalSize(1);
            world.step(4);
            test::allocator().setRefusalSize(0x80000000u);
        }
        EXPECT_EQ(box->getElements().getFirst()->getVolatileInteractions().getSize(), 0u);
        world.engine->remove(taken);
        delete taken;
        world.bodies.pop_back();
        world.step(60);
        EXPECT_EQ(box->getElements().getFirst()->getVolatileInteractions().getSize(), 1u);
        EXPECT_NEAR(box->getOrigin().getY(), 0.5f, 0.05f);
        world.expectEachHeldByBoth();
    }
    EXPECT_EQ(test::allocator().liveBlocks(), liveBefore) << "blocks leaked";
}

// The whole world under a long churn: thousands of steps of insertions, removals, clones and
// destructions, also from event handlers, must keep every number finite, report no error, hold
// its memory steady and leave nothing behind; saved and read into a new engine it runs on; and
// all of that with a viewer watching.

#include "kvr_contentfile.h"
#include "kvr_remotedebug.h"
#include "kvr_socket.h"
#include "kvr_testsupport.h"
#include "soak_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>

using namespace kvr;
using test::ModularEngine;
using test::SoakWorld;

namespace {

constexpr unsigned int kSeed = 20261229;
constexpr int kSoakSteps = 10000;
constexpr int kViewerSteps = 5000;
/// Live blocks are counted every so many steps, with the churn cleared and scratch flushed.
constexpr int kCheckpointSteps = 1000;
/// Checkpoints before this step are the warm-up, in which caches and pools find their size.
constexpr int kWarmUpSteps = 3000;
/// Pools of interactions and rows keep their largest size, so a checkpoint may pass the warm-up's
/// peak by a little when the churn happens to crowd more pairs; a leak of a block for each step,
/// or for each insertion, passes it by far more.
constexpr float kPoolSlack = 0.1f;
constexpr int kStepsAfterLoading = 600;
constexpr float kPositionTolerance = 1e-3f; // m, a stored float read back

/// A viewer on an in-memory socket: it drops what the library sends, counting the bytes, and
/// answers each step's exchange with its end, after the commands scripted for that step.
class ViewerSocket : public Socket {
public:
    std::size_t received = 0;
    std::deque<unsigned char> commands;

    void pick(unsigned int key, const Point& at)
    {
        commands.push_back('+');
        word(key);
        point(at);
    }
    void move(const Point& at)
    {
        commands.push_back(',');
        point(at);
    }

protected:
    bool open(const char*, unsigned int) override { return true; }
    void close() override { }
    int read(void* buffer, unsigned int size, bool) override
    {
        if (size == 0)
            return 0;
        auto* bytes = static_cast<unsigned char*>(buffer);
        unsigned int count = 0;
        while (count < size && !commands.empty()) {
            bytes[count++] = commands.front();
            commands.pop_front();
        }
        if (count == 0)
            bytes[count++] = '*'; // nothing more this step
        return int(count);
    }
    int write(const void*, unsigned int size) override
    {
        received += size;
        return int(size);
    }

private:
    void word(unsigned int value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            commands.push_back(static_cast<unsigned char>(value >> shift));
    }
    void point(const Point& at)
    {
        for (float value : {at.getX(), at.getY(), at.getZ(), 0.0f}) {
            unsigned int bits;
            std::memcpy(&bits, &value, sizeof(bits));
            word(bits);
        }
    }
};

/// Connects the viewer for the scope of a test.
class ConnectedViewer {
public:
    ConnectedViewer()
    {
        socket.connect("viewer", 1);
        RemoteDebug::setSocket(&socket);
        RemoteDebug::connect(RemoteDebug::kObjectMask);
    }
    ~ConnectedViewer()
    {
        RemoteDebug::disconnect();
        RemoteDebug::setSocket(nullptr);
        socket.disconnect();
    }
    ConnectedViewer(const ConnectedViewer&) = delete;
    ConnectedViewer& operator=(const ConnectedViewer&) = delete;

    ViewerSocket socket;
};

/// Every so often the viewer picks a churn body, drags it up for a while, then lets go.
void driveViewer(ViewerSocket& socket, const SoakWorld& world, int step)
{
    constexpr int kPickEvery = 97;
    constexpr int kDragSteps = 30;
    const int phase = step % kPickEvery;
    if (phase == 0 && !world.churnBodies().empty()) {
        const RigidBody* body = world.churnBodies().front();
        socket.pick(RemoteDebug::getKey(body), body->getOrigin());
    } else if (phase > 0 && phase < kDragSteps) {
        socket.move(Point(0, 2.0f + 0.05f * phase, 0));
    } else if (phase == kDragSteps) {
        socket.pick(0, Point()); // a key of nothing lets go
    }
}

struct SoakFigures {
    std::vector<std::size_t> liveBlocks; // at each checkpoint after the warm-up
    std::size_t warmUpPeak = 0;
};

/// Runs the world for `steps` steps, checking soundness along the way and counting live blocks
/// at the checkpoints.
SoakFigures soak(SoakWorld& world, int steps, ViewerSocket* viewer)
{
    SoakFigures figures;
    for (int step = 1; step <= steps; ++step) {
        if (viewer)
            driveViewer(*viewer, world, step);
        world.step();
        if (step % kCheckpointSteps == 0) {
            EXPECT_TRUE(world.isSound()) << "at step " << step;
            world.clearChurn();
            MemoryManager::flush(0);
            const std::size_t live = test::allocator().liveBlocks();
            if (step <= kWarmUpSteps)
                figures.warmUpPeak = std::max(figures.warmUpPeak, live);
            else
                figures.liveBlocks.push_back(live);
        }
    }
    return figures;
}

/// The counts that a saved world must keep. A cloth is not among them: verlet objects have no
/// stored form of their particles, and no module makes one from a file.
struct Census {
    std::size_t bodies = 0, characters = 0, cars = 0, sensors = 0, casts = 0;
    bool operator==(const Census& other) const
    {
        return bodies == other.bodies && characters == other.characters && cars == other.cars
            && sensors == other.sensors && casts == other.casts;
    }
};

Census census(const ModularEngine& world)
{
    Census counts;
    counts.bodies = world.itemsOf<RigidBody>(ClassId::kRigidBody).size();
    counts.characters = world.itemsOf<Character>(ClassId::kCharacter).size();
    counts.cars = world.itemsOf<VCar>(ClassId::kVCar).size();
    counts.sensors = world.itemsOf<Sensor>(ClassId::kSensor).size();
    counts.casts = world.itemsOf<ShapeCast>(ClassId::kShapeCast).size();
    return counts;
}

/// Saves the world, reads it into a new engine with the same modules, compares what must
/// survive and runs the copy on.
void saveLoadAndRunOn(SoakWorld& world)
{
    bool failed = true;
    const test::FileBytes file = test::saveEngine(world.engine, world.serializer, &failed);
    ASSERT_FALSE(failed);
    ModularEngine copy;
    ASSERT_TRUE(test::loadItems(file, copy.engine, copy.serializer));
    const Census original = census(world), read = census(copy);
    EXPECT_TRUE(read == original) << "bodies " << read.bodies << " of " << original.bodies << ", characters "
                                  << read.characters << " of " << original.characters << ", cars " << read.cars
                                  << " of " << original.cars << ", sensors " << read.sensors << " of "
                                  << original.sensors << ", casts " << read.casts << " of " << original.casts;
    auto* car = static_cast<VCar*>(copy.engine.find("car"));
    ASSERT_NE(car, nullptr);
    EXPECT_LT(car->getOrigin().getVectorTo(world.car()->getOrigin()).getLength(), kPositionTolerance);
    auto* ragdoll = static_cast<Character*>(copy.engine.find("ragdoll"));
    ASSERT_NE(ragdoll, nullptr);
    ASSERT_EQ(ragdoll->getBones().getSize(), world.ragdoll()->getBones().getSize());
    EXPECT_LT(ragdoll->getRootBone()
                  ->getAbsoluteFrame()
                  .getOrigin()
                  .getVectorTo(world.ragdoll()->getRootBone()->getAbsoluteFrame().getOrigin())
                  .getLength(),
        kPositionTolerance);

    for (int step = 0; step < kStepsAfterLoading; ++step)
        copy.engine.simulate(test::kWorldStep);
    EXPECT_TRUE(copy.isSound());
    // The car was driving a circle on the ground: it still is, on the ground.
    EXPECT_GT(car->getOrigin().getY(), 0.0f);
    EXPECT_LT(car->getOrigin().getY(), 2.0f);
}

} // namespace

TEST(World, AWholeWorldUnderChurnStaysSoundHoldsItsMemoryAndRunsOnWhenRead)
{
    const std::size_t liveBefore = test::allocator().liveBlocks();
    {
        SoakWorld world(kSeed);
        ASSERT_NE(world.ragdoll(), nullptr);
        ASSERT_NE(world.car(), nullptr);
        const SoakFigures figures = soak(world, kSoakSteps, nullptr);
        // A leak of even one block a step would pass the warm-up's peak by thousands.
        for (std::size_t live : figures.liveBlocks)
            EXPECT_LE(live, figures.warmUpPeak * (1.0f + kPoolSlack));
        EXPECT_GT(world.sensorEvents(), 0u);
        EXPECT_GT(world.castEvents(), 0u);
        EXPECT_GT(world.destroyedByHandlers(), 0u);
        EXPECT_EQ(world.brokenJoints(), 1u);
        saveLoadAndRunOn(world);
        world.destroyAll();
        EXPECT_TRUE(world.engine.getItems().isEmpty());
    }
    MemoryManager::flush(0);
    EXPECT_EQ(test::allocator().liveBlocks(), liveBefore);
}

TEST(World, AConnectedViewerThatDragsBodiesBreaksNothing)
{
    ConnectedViewer viewer;
    {
        SoakWorld world(kSeed + 1);
        const SoakFigures figures = soak(world, kViewerSteps, &viewer.socket);
        for (std::size_t live : figures.liveBlocks)
            EXPECT_LE(live, figures.warmUpPeak * (1.0f + kPoolSlack));
        EXPECT_GT(viewer.socket.received, 0u);
        saveLoadAndRunOn(world);
    }
}

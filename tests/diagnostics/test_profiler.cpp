/*
 * Checks the profiler's table of times and counts, and the timer, through their public calls. The
 * table is shared by all tests in the process, so a test switches the profiler on before it
 * records and the fixture clears the table afterwards. Times are compared only with zero or an
 * earlier reading, because the length of an interval depends on the machine.
 */
#include "kvr_profiler.h"
#include "kvr_testsupport.h"
#include "kvr_timer.h"

#include <gtest/gtest.h>

using namespace kvr;

namespace {

// Leaves the profiler as it was at load: off, with an empty table.
class ProfilerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A reset is ignored while the profiler is off, so it is switched on first; otherwise
        // entries would leak into the next test.
        Profiler::setEnabled(true);
        Profiler::reset();
        Profiler::setEnabled(false);
    }
    // Lets the counter move on, without asserting how far.
    static void work()
    {
        // Volatile keeps the compiler from dropping the loop, which could leave an interval of
        // zero.
        volatile unsigned int sink = 0;
        for (unsigned int i = 0; i < 10000; ++i)
            sink = sink + i;
    }
};

} // namespace

TEST_F(ProfilerTest, IsOffAtLoadAndStillNamesItsTasks)
{
    EXPECT_FALSE(Profiler::isEnabled());
    for (unsigned int task = 0; task < Profiler::kTaskCount; ++task) {
        EXPECT_EQ(Profiler::getTime(task), 0.0f);
        EXPECT_EQ(Profiler::getCount(task), 0u);
    }
    EXPECT_STREQ(Profiler::getTaskName(Profiler::kSimulate), "Simulate");
    // A task without a name yields an empty string, not null, which would fail this comparison.
    EXPECT_STREQ(Profiler::getTaskName(7), "");
    EXPECT_STREQ(Profiler::getTaskName(Profiler::kCharacterHeightfieldCollision), "Character: Height field collision");
    EXPECT_STREQ(Profiler::getTaskName(Profiler::kVerletSolver), "Verlet: Solver");
    EXPECT_STREQ(Profiler::getTaskName(500), "");
}

TEST_F(ProfilerTest, CountsOnlyCountedBeginsAndAddsEveryInterval)
{
    Profiler::setEnabled(true);
    Profiler::begin(Profiler::kSimulateInteract, true);
    work();
    Profiler::end(Profiler::kSimulateInteract);
    const float first = Profiler::getTime(Profiler::kSimulateInteract);
    // Uncounted: the interval adds to the time, but the count stays at 1.
    Profiler::begin(Profiler::kSimulateInteract, false);
    work();
    Profiler::end(Profiler::kSimulateInteract);
    EXPECT_EQ(Profiler::getCount(Profiler::kSimulateInteract), 1u);
    EXPECT_GT(first, 0.0f);
    EXPECT_GT(Profiler::getTime(Profiler::kSimulateInteract), first);
}

TEST_F(ProfilerTest, ResetWhileOffChangesNothingAndSwitchingKeepsTheTable)
{
    Profiler::setEnabled(true);
    {
        // The inner braces end the section, and so its interval, before the profiler is switched
        // off.
        ProfilerSection section(Profiler::kSimulateSolve);
        work();
    }
    Profiler::setEnabled(false);
    Profiler::reset();
    EXPECT_EQ(Profiler::getCount(Profiler::kSimulateSolve), 0u); // hidden while off
    Profiler::setEnabled(true);
    EXPECT_EQ(Profiler::getCount(Profiler::kSimulateSolve), 1u);
    EXPECT_GT(Profiler::getTime(Profiler::kSimulateSolve), 0.0f);
    Profiler::reset();
    EXPECT_EQ(Profiler::getCount(Profiler::kSimulateSolve), 0u);
    EXPECT_EQ(Profiler::getTime(Profiler::kSimulateSolve), 0.0f);
}

TEST_F(ProfilerTest, IgnoresTasksOutsideTheTable)
{
    Profiler::setEnabled(true);
    // The first number past the table; the end call below takes the largest 32-bit one.
    Profiler::begin(Profiler::kTaskCount, true);
    Profiler::end(0xFFFFFFFFu);
    EXPECT_EQ(Profiler::getCount(Profiler::kTaskCount), 0u);
}

TEST(Timer, IsCalibratedAtLoadAndMeasuresFromItsReset)
{
    EXPECT_GT(Timer::getFrequency(), 0);
    Timer timer;
    const float early = timer.getTime();
    EXPECT_GE(early, 0.0f);
    timer.reset();
    // Not compared with the earlier reading, since a scheduling delay could make this one larger.
    EXPECT_GE(timer.getTime(), 0.0f);
}

/*
 * Measures how long numbered tasks take and how often they are counted, in static arrays indexed
 * by task. A begin stores a counter reading, and the matching end adds the time since then to the
 * task's total, so totals grow over many sections until a reset. The enabled flag governs the
 * reset and the time and count getters, not the measuring itself. Names come from a separate table
 * that is complete before any code runs, so they can be read whether or not profiling is enabled.
 */
#include "kvr_profiler.h"

#include "kvr_timer.h"

namespace kvr {

namespace {

struct TaskName {
    unsigned int task;
    const char* name;
};

// The names of the tasks: the one list, in task order. Every other task is unnamed.
constexpr TaskName kTaskNames[] = {
    {Profiler::kSimulate, "Simulate"},
    {Profiler::kSimulateBounds, "Simulate: Bounds"},
    {Profiler::kSimulateProximity, "Simulate: Proximity"},
    {Profiler::kSimulateInteract, "Simulate: Interact"},
    {Profiler::kSimulateUpdate, "Simulate: Update"},
    {Profiler::kSimulateSolve, "Simulate: Solve"},
    {Profiler::kSimulateActivation, "Simulate: Activation"},
    {Profiler::kSolver, "Kestrion"},
    {Profiler::kSolverSetup, "Kestrion: Setup"},
    {Profiler::kSolverIterate, "Kestrion: Iterate"},
    {Profiler::kSolverSort, "Kestrion: Sort"},
    {Profiler::kSolverCollect, "Kestrion: Collect"},
    {Profiler::kSolverApply, "Kestrion: Apply"},
    {Profiler::kSolverFastFriction, "Kestrion: Fast friction"},
    {Profiler::kRaycastBox, "Raycast: Box"},
    {Profiler::kRaycastSphere, "Raycast: Sphere"},
    {Profiler::kRaycastCapsule, "Raycast: Capsule"},
    {Profiler::kRaycastConvex, "Raycast: Convex"},
    {Profiler::kRaycastTriangle, "Raycast: Triangle"},
    {Profiler::kRaycastHeightfield, "Raycast: Heightfield"},
    {Profiler::kDetectorBoxCapsule, "Detector: BoxCapsule"},
    {Profiler::kDetectorBoxTriangle, "Detector: BoxTriangle"},
    {Profiler::kDetectorBoxBox, "Detector: BoxBox"},
    {Profiler::kDetectorBoxHeightfield, "Detector: BoxHeightfield"},
    {Profiler::kDetectorBoxSphere, "Detector: BoxSphere"},
    {Profiler::kDetectorCapsuleTriangle, "Detector: CapsuleTriangle"},
    {Profiler::kDetectorCapsuleCapsule, "Detector: CapsuleCapsule"},
    {Profiler::kDetectorCapsuleHeightfield, "Detector: CapsuleHeightfield"},
    {Profiler::kDetectorCapsuleSphere, "Detector: CapsuleSphere"},
    {Profiler::kDetectorConvexCapsule, "Detector: ConvexCapsule"},
    {Profiler::kDetectorConvexConvex, "Detector: ConvexConvex"},
    {Profiler::kDetectorConvexTriangle, "Detector: ConvexTriangle"},
    {Profiler::kDetectorConvexHeightfield, "Detector: ConvexHeightfield"},
    {Profiler::kDetectorConvexSphere, "Detector: ConvexSphere"},
    {Profiler::kDetectorHeightfieldSphere, "Detector: HeightfieldSphere"},
    {Profiler::kDetectorSphereTriangle, "Detector: SphereTriangle"},
    {Profiler::kDetectorSphereSphere, "Detector: SphereSphere"},
    {Profiler::kDetectorTriangleCache, "Detector: TriangleCache"},
    {Profiler::kDetectorContactManager, "Detector: ContactManager"},
    {Profiler::kVehicleWheelInteraction, "Vehicle: Wheel interaction"},
    {Profiler::kVehicleSolver, "Vehicle: Solver"},
    {Profiler::kCharacterUpdate, "Character: Update"},
    {Profiler::kCharacterInternalCollision, "Character: Internal collision"},
    {Profiler::kCharacterCollision, "Character: Collision"},
    {Profiler::kCharacterBoxCollision, "Character: Box collision"},
    {Profiler::kCharacterCapsuleCollision, "Character: Capsule collision"},
    {Profiler::kCharacterConvexCollision, "Character: Convex collision"},
    {Profiler::kCharacterTriangleCollision, "Character: Triangle collision"},
    {Profiler::kCharacterHeightfieldCollision, "Character: Height field collision"},
    {Profiler::kCharacterSphereCollision, "Character: Sphere collision"},
    {Profiler::kVerletSolver, "Verlet: Solver"},
};

// The table, constant-initialised: names indexed by task, built from the list above.
struct NameTable {
    const char* names[Profiler::kTaskCount] = {};
    constexpr NameTable()
    {
        // Slots are filled first so that a task without an entry in the list yields an empty
        // string and not a null pointer.
        for (const char*& name : names)
            name = "";
        // This runs at compile time because kNameTable is constexpr, so an entry whose task is not
        // below kTaskCount stops the build instead of writing past the array.
        for (const TaskName& entry : kTaskNames)
            names[entry.task] = entry.name;
    }
};
constexpr NameTable kNameTable;

// Counter readings at each task's last begin, seconds accumulated and counted calls.
std::uint64_t s_starts[Profiler::kTaskCount] = {};
float s_times[Profiler::kTaskCount] = {};
unsigned int s_counts[Profiler::kTaskCount] = {};

// Loading the library measures the counter once, so that no timer made later waits, and starts
// every task's section, as the table's timers start when they are built.
struct ProfilerAtLoad {
    ProfilerAtLoad()
    {
        Timer::calibrate();
        // One reading serves all tasks. A section ended without a begin therefore counts from load
        // and not from a counter value of zero.
        const std::uint64_t now = Timer::readCounter();
        for (std::uint64_t& start : s_starts)
            start = now;
    }
} s_profilerAtLoad;

} // namespace

bool Profiler::s_enabled = false;

void Profiler::beginTask(unsigned int task, bool count)
{
    // The index is unsigned, so a negative number converted to it becomes very large and is turned
    // away here as well.
    if (task >= kTaskCount)
        return;
    // A task has a single start, so a second begin before the end replaces the first. Different
    // tasks may nest or overlap freely.
    s_starts[task] = Timer::readCounter();
    if (count)
        ++s_counts[task];
}

void Profiler::endTask(unsigned int task)
{
    if (task >= kTaskCount)
        return;
    // The signed cast keeps a reading that lies slightly before the start small: 1000 - 1003 gives
    // -3 ticks, not a number near 2^64.
    const auto ticks = static_cast<std::int64_t>(Timer::readCounter() - s_starts[task]);
    // The product is formed in double and narrowed only at the end. With 1e-7 seconds per tick,
    // 3000 ticks add 0.0003 seconds. The start is left as it was, so a further end without a new
    // begin adds the whole span since that begin again.
    s_times[task] += static_cast<float>(static_cast<double>(ticks) * Timer::getSecondsPerTick());
}

void Profiler::reset()
{
    // While profiling is off the totals are kept, though the getters report zero for them.
    if (!s_enabled)
        return;
    for (unsigned int task = 0; task < kTaskCount; ++task) {
        s_times[task] = 0;
        s_counts[task] = 0;
    }
}

float Profiler::getTime(unsigned int task) { return s_enabled && task < kTaskCount ? s_times[task] : 0.0f; }

unsigned int Profiler::getCount(unsigned int task) { return s_enabled && task < kTaskCount ? s_counts[task] : 0u; }

const char* Profiler::getTaskName(unsigned int task) { return task < kTaskCount ? kNameTable.names[task] : ""; }

} // namespace kvr

#pragma once

#include "kvr_config.h"

#include <cstdint>

namespace kvr {

/// A process-wide table of numbered timing sections ("tasks"): the engine step and the
/// algorithms of every subsystem bracket their work with `begin` and `end`, the engine clears
/// the table at the start of each step, and the application or the agent reads the times and
/// call counts after it. Off until switched on; while off, `begin` and `end` cost one inline
/// test. Sections of different tasks nest and overlap freely; a second `begin` of a task
/// before its `end` restarts it, so only the inner interval counts.
class KVR_API Profiler {
public:
    Profiler() = delete;

    static constexpr unsigned int kTaskCount = 128;

    /// The named tasks, grouped by subsystem: 0-15 the engine step, 16-23 the rigid-body
    /// solver, 24-31 ray casts, 32-63 collision detectors, 64-79 vehicles, 80-95 characters,
    /// 96-127 verlet. Their names are in the table of the profiler's source.
    enum Task : unsigned int {
        kSimulate = 0,
        kSimulateBounds = 1,
        kSimulateProximity = 2,
        kSimulateInteract = 3,
        kSimulateUpdate = 4,
        kSimulateSolve = 5,
        kSimulateActivation = 6,
        kSolver = 16,
        kSolverSetup = 17,
        kSolverIterate = 18,
        kSolverSort = 19,
        kSolverCollect = 20,
        kSolverApply = 21,
        kSolverFastFriction = 22,
        kRaycastBox = 24,
        kRaycastSphere = 25,
        kRaycastCapsule = 26,
        kRaycastConvex = 27,
        kRaycastTriangle = 28,
        kRaycastHeightfield = 29,
        kDetectorBoxCapsule = 32,
        kDetectorBoxTriangle = 33,
        kDetectorBoxBox = 34,
        kDetectorBoxHeightfield = 35,
        kDetectorBoxSphere = 36,
        kDetectorCapsuleTriangle = 37,
        kDetectorCapsuleCapsule = 38,
        kDetectorCapsuleHeightfield = 39,
        kDetectorCapsuleSphere = 40,
        kDetectorConvexCapsule = 41,
        kDetectorConvexConvex = 42,
        kDetectorConvexTriangle = 43,
        kDetectorConvexHeightfield = 44,
        kDetectorConvexSphere = 45,
        kDetectorHeightfieldSphere = 46,
        kDetectorSphereTriangle = 47,
        kDetectorSphereSphere = 48,
        kDetectorTriangleCache = 49,
        kDetectorContactManager = 50,
        kVehicleWheelInteraction = 64,
        kVehicleSolver = 65,
        kCharacterUpdate = 80,
        kCharacterInternalCollision = 81,
        kCharacterCollision = 82,
        kCharacterBoxCollision = 83,
        kCharacterCapsuleCollision = 84,
        kCharacterConvexCollision = 85,
        kCharacterTriangleCollision = 86,
        kCharacterHeightfieldCollision = 87,
        kCharacterSphereCollision = 88,
        kVerletSolver = 96,
    };

    /// Restarts the task's section and, when `count`, counts the call. Tasks outside the table
    /// are ignored.
    static void begin(unsigned int task, bool count = true)
    {
        if (KVR_UNLIKELY(s_enabled))
            beginTask(task, count);
    }
    /// Adds the time since the task's last `begin` to its total.
    static void end(unsigned int task)
    {
        if (KVR_UNLIKELY(s_enabled))
            endTask(task);
    }
    /// Clears every time and count; does nothing while disabled.
    static void reset();
    /// Seconds accumulated since the last `reset`; 0 while disabled.
    static float getTime(unsigned int task);
    /// Counted `begin` calls since the last `reset`; 0 while disabled.
    static unsigned int getCount(unsigned int task);
    /// The task's name, also while disabled; the empty string for an unnamed task.
    static const char* getTaskName(unsigned int task);
    /// Switching does not clear the table.
    static void setEnabled(bool enabled) { s_enabled = enabled; }
    static bool isEnabled() { return s_enabled; }

private:
    static void beginTask(unsigned int task, bool count);
    static void endTask(unsigned int task);

    static bool s_enabled;
};

/// Times the enclosing scope as one section of `task`: `ProfilerSection section(Profiler::kSimulateSolve);`.
class ProfilerSection {
public:
    explicit ProfilerSection(unsigned int task, bool count = true)
        : m_task(task)
    {
        Profiler::begin(task, count);
    }
    ~ProfilerSection() { Profiler::end(m_task); }
    ProfilerSection(const ProfilerSection&) = delete;
    ProfilerSection& operator=(const ProfilerSection&) = delete;

private:
    unsigned int m_task;
};

} // namespace kvr

#pragma once

// What every fuzz target shares: an allocator on malloc (so that the sanitizers see each block,
// the leak checker finds what an input left behind and the fuzzer's memory limit catches an
// outsized request), streams that swallow the library's lines, and a world with every module of
// the library inserted and two bodies that bad input must leave unharmed.

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"

#include <vector>

namespace kvr {
class RigidBody;
class ReaderModule;
class SerializeModule;
} // namespace kvr

namespace kvr::fuzz {

/// Installs the allocator and the quiet streams once, for the life of the fuzzing process.
void setUpProcess();

/// What the application does to the viewer's drag between two steps of the viewer's target: the
/// byte after a '!' among the viewer's commands, taken modulo the count.
enum ViewerDragAction : unsigned char {
    kTakeSpringOut,
    kPutSpringBack,
    kDestroySpring,
    kTakeAnchorOut,
    kPutAnchorBack,
    kTakeBodyOutAndBack,
    kViewerDragActionCount,
};

/// An engine with every module, a static floor and a dynamic box resting on it. Destroying the
/// world destroys everything in the engine and gives back the library's scratch storage.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// Steps the engine and checks that the bodies that were there before the input are still
    /// there and in a sound state; aborts (a finding) when they are not.
    void stepAndCheck(int steps);
    Engine engine;
    ReaderModule* reader = nullptr;
    SerializeModule* serializer = nullptr;

private:
    RigidBody* m_floor = nullptr;
    RigidBody* m_box = nullptr;
};

} // namespace kvr::fuzz

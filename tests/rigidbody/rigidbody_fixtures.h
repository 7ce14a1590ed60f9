#pragma once

// A world to drop rigid bodies into: an engine without proximity detection, stepped at 1/60 s,
// and a handler that keeps what it is given.

#include "kvr_engine.h"
#include "kvr_event.h"
#include "kvr_eventhandler.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_rigidbody.h"

#include <vector>

namespace kvr::test {

constexpr float kStep = 1.0f / 60.0f;

class World {
public:
    World()
        : engine(nullptr)
    {
    }
    /// Gives back the solve phase's process-wide scratch storage too, which the leak check counts.
    ~World()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    template <class T> T* add(T* item)
    {
        engine.insert(item);
        return item;
    }
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kStep);
    }

    Engine engine;
};

/// Keeps the class id and the source of every event.
class EventRecorder : public EventHandler {
public:
    struct Entry {
        unsigned int classId;
        const Item* source;
    };
    std::vector<Entry> entries;

    void handleEvent(Event* event) override { entries.push_back({event->getClassID(), event->getSourceItem()}); }
};

/// A dynamic body of mass 1 and unit inertia, at rest at `origin`.
inline RigidBody* unitBody(const Point& origin = Point())
{
    return new RigidBody(Frame(origin), 1.0f, InertiaTensor(1.0f));
}

} // namespace kvr::test

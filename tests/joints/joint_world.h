#pragma once

// A world for joints: an engine without proximity detection, gravity 10 along -y, no damping,
// no sleep, a rigid-body module (with the library's solver, or with none, so that rows can be
// read as the joints filled them), stepped at 1/60 s; and a handler that keeps what it is given.

#include "kvr_engine.h"
#include "kvr_event.h"
#include "kvr_eventhandler.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <vector>

namespace kvr::test {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kGravity = 10.0f;

class JointWorld {
public:
    /// `solver` is owned by the module; null solves nothing.
    explicit JointWorld(RBSolver* solver = nullptr)
        : engine(nullptr)
        , module(new RigidBodyModule(solver))
    {
        engine.insert(module);
        engine.setGravity(kGravity);
        module->setLinearDamping(0.0f);
        module->setAngularDamping(0.0f);
        // Every energy is above it, so nothing falls asleep.
        module->setDeactivationThreshold(-1.0f);
    }
    /// Gives back the process-wide scratch storage too, which the leak check counts.
    ~JointWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    JointWorld(const JointWorld&) = delete;
    JointWorld& operator=(const JointWorld&) = delete;

    template <class T> T* add(T* item)
    {
        engine.insert(item);
        return item;
    }
    /// Dynamic, at rest.
    RigidBody* body(const Frame& frame = Frame(), float mass = 1.0f, float inertia = 1.0f)
    {
        return add(new RigidBody(frame, mass, InertiaTensor(inertia)));
    }
    RigidBody* fixedBody(const Frame& frame = Frame()) { return add(new RigidBody(frame)); }
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kStep);
    }
    /// Interaction blocks in the engine.
    int blockCount() const
    {
        int count = 0;
        for (Item* item : engine.getItems())
            count += item->hasCapability(ClassId::kInteractionBlock) ? 1 : 0;
        return count;
    }

    Engine engine;
    RigidBodyModule* module;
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

/// A frame at `origin` turned by the rotation vector `rotation` (axis times angle in radians).
inline Frame turnedFrame(const Vector& rotation, const Point& origin = Point())
{
    Frame frame(origin);
    frame.rotate(rotation);
    return frame;
}

} // namespace kvr::test

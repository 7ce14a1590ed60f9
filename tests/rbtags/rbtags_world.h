#pragma once

// A world for scene documents of rigid bodies: an engine with proximity detection, a rigid-body
// module with the library's solver and a reader module, inserted in either order, stepped at
// 1/60 s under a gravity of 10.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <string>

namespace kvr::test {

constexpr float kSceneStep = 1.0f / 60.0f;
constexpr float kSceneGravity = 10.0f;

class SceneWorld {
public:
    explicit SceneWorld(bool readerFirst = true)
        : engine(new DefaultProximityDetector)
    {
        engine.setGravity(0.0f, -kSceneGravity, 0.0f);
        if (readerFirst) {
            engine.insert(reader);
            engine.insert(module);
        } else {
            engine.insert(module);
            engine.insert(reader);
        }
    }
    /// Gives back the process-wide scratch storage too, which the leak check counts.
    ~SceneWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    SceneWorld(const SceneWorld&) = delete;
    SceneWorld& operator=(const SceneWorld&) = delete;

    /// The document inside a root element.
    bool load(const std::string& elements)
    {
        return reader->loadXMLFromString(("<kvr>" + elements + "</kvr>").c_str());
    }
    template <class T = Item> T* find(const char* name) const { return static_cast<T*>(engine.find(name)); }
    /// Items of the class in the engine.
    int count(unsigned int classId) const
    {
        int n = 0;
        for (Item* item : engine.getItems())
            n += item->hasCapability(classId) ? 1 : 0;
        return n;
    }
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kSceneStep);
    }

    Engine engine;
    RigidBodyModule* module = new RigidBodyModule(new KestrionSolver);
    ReaderModule* reader = new ReaderModule;
};

} // namespace kvr::test

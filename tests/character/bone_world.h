#pragma once

// A world for tests of characters and their bones: an engine with proximity detection, the
// rigid-body, character and serialize modules, gravity 10, and small bone trees.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_charactermodule.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "serialize/kvr_serializemodule.h"

namespace kvr::test {

constexpr float kBoneStep = 1.0f / 60.0f;

class BoneWorld {
public:
    BoneWorld()
        : engine(new DefaultProximityDetector)
        , rigidBodies(new RigidBodyModule(new KestrionSolver))
        , characters(new CharacterModule)
        , serializer(new SerializeModule)
    {
        engine.insert(rigidBodies);
        engine.insert(characters);
        engine.insert(serializer);
    }
    ~BoneWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    BoneWorld(const BoneWorld&) = delete;
    BoneWorld& operator=(const BoneWorld&) = delete;

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kBoneStep);
    }

    Engine engine;
    RigidBodyModule* rigidBodies;
    CharacterModule* characters;
    SerializeModule* serializer;
};

/// A chain along +x from `origin`: "root" (simulated, mass 2), "middle" (virtual, mass 1) 0.5
/// further, "tip" (simulated, mass 1) 0.5 beyond. Not inserted anywhere.
inline Character* makeChain(const Point& origin)
{
    Bone* root = new Bone("root", Frame(origin), 2.0f, nullptr);
    Bone* middle = new Bone("middle", Frame(Point(0.5f, 0.0f, 0.0f)), root);
    middle->setMass(1.0f);
    new Bone("tip", Frame(Point(0.5f, 0.0f, 0.0f)), 1.0f, middle);
    return new Character(root);
}

} // namespace kvr::test

#pragma once

// A world of verlet objects for the tests: an engine without proximity detection, a verlet
// module with an iterative solver and no damping, steps of 0.01 s, and helpers that build ropes
// and pendulums from immovable pins.

#include "kvr_engine.h"
#include "verlet/kvr_vltiterativesolver.h"
#include "verlet/kvr_vltmodule.h"
#include "verlet/kvr_vltobject.h"

namespace kvr::test {

constexpr float kStep = 0.01f;
/// A pin: inactive, so integration leaves it, and too heavy for any constraint to move.
constexpr float kPinMass = 1e9f;

inline unsigned int insertPin(VLTObject& object, const Point& at)
{
    const unsigned int pin = object.insertParticle(at, kPinMass);
    object.setParticleIsActive(pin, false);
    return pin;
}

class VerletWorld {
public:
    explicit VerletWorld(unsigned int iterations = 1)
        : engine(nullptr)
        , solver(new VLTIterativeSolver)
        , module(new VLTModule(solver))
    {
        solver->setMaximumIterations(iterations);
        module->setDamping(0.0f);
        engine.insert(module);
    }
    ~VerletWorld() { engine.destroyAll(); }
    VerletWorld(const VerletWorld&) = delete;
    VerletWorld& operator=(const VerletWorld&) = delete;

    /// Inserts an object; the world deletes it.
    VLTObject* add(VLTObject* object)
    {
        engine.insert(object);
        return object;
    }
    void run(int steps, float dt = kStep)
    {
        for (int i = 0; i < steps; ++i)
            engine.simulate(dt);
    }

    Engine engine;
    VLTIterativeSolver* solver;
    VLTModule* module;
};

} // namespace kvr::test

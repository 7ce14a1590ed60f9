// A box dropped from 2 m onto a static ground box: it falls, lands and comes to rest on top.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cstdio>
#include <cstdlib>

// Every block the library uses comes from an allocator that the application installs.
struct MallocAllocator : kvr::Allocator {
    void* allocate(unsigned int size, const char*, int, const char*) override { return std::malloc(size); }
    void* reallocate(void* p, unsigned int size) override { return std::realloc(p, size); }
    void deallocate(void* p) override { std::free(p); }
};

constexpr float kStep = 1.0f / 60.0f; // seconds
constexpr int kSteps = 120;
constexpr float kCubeInertia = 1.0f / 6.0f; // m a^2 / 6 about each axis, for 1 kg and a 1 m side

int main()
{
    MallocAllocator allocator;
    kvr::MemoryManager::setAllocator(&allocator);
    float height = 0.0f;
    {
        kvr::Engine engine(new kvr::DefaultProximityDetector);
        engine.setGravity(9.81f); // m/s^2, down the y axis
        engine.insert(new kvr::RigidBodyModule(new kvr::KestrionSolver));

        // Elements only refer to their shapes, which may be shared: these outlive the elements.
        kvr::RBBoxGeometry slab(10.0f, 1.0f, 10.0f), cube(1.0f, 1.0f, 1.0f); // edge lengths in metres

        auto* ground = new kvr::RigidBody(kvr::Frame(kvr::Point(0.0f, -0.5f, 0.0f))); // static, top face at y = 0
        ground->insertElement(new kvr::RBBoxElement(&slab, nullptr));
        engine.insert(ground);

        const kvr::Frame dropped(kvr::Point(0.0f, 2.0f, 0.0f));
        auto* box = new kvr::RigidBody(dropped, 1.0f, kvr::InertiaTensor(kCubeInertia)); // 1 kg, dynamic
        box->insertElement(new kvr::RBBoxElement(&cube, nullptr));
        engine.insert(box);

        for (int step = 1; step <= kSteps; ++step) {
            engine.simulate(kStep);
            if (step % 20 == 0)
                std::printf("t = %.2f s  box centre at y = %.3f m\n", step * kStep, box->getOrigin().getY());
        }
        height = box->getOrigin().getY();
        engine.destroyAll(); // deletes the bodies, their elements, and the module with its solver
    }
    kvr::MemoryManager::flush(0);
    kvr::MemoryManager::setAllocator(nullptr);
    return height > 0.45f && height < 0.55f ? 0 : 1; // resting on the ground: neither above it nor through it
}

// A rope of verlet particles hung from one end and let go level: it swings down under gravity and
// back and forth below its pin. Prints the free end's position a few times a second.

#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "verlet/kvr_vltiterativesolver.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltmodule.h"
#include "verlet/kvr_vltobject.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The library asks for every block through an allocator that the application installs.
class MallocAllocator : public kvr::Allocator {
public:
    void* allocate(unsigned int size, const char*, int, const char*) override { return std::malloc(size); }
    void* reallocate(void* p, unsigned int size) override { return std::realloc(p, size); }
    void deallocate(void* p) override { std::free(p); }
};

constexpr unsigned int kLinks = 20;
constexpr float kLinkLength = 0.05f;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 180;
constexpr int kStepsBetweenPrints = 15;
constexpr unsigned int kSolverIterations = 10;
/// Heavy enough that the links hardly pull it; inactive, so gravity leaves it where it is.
constexpr float kPinMass = 1e9f;

kvr::VLTObject* makeRope(const kvr::Point& pin)
{
    auto* rope = new kvr::VLTObject;
    const unsigned int pinIndex = rope->insertParticle(pin, kPinMass);
    rope->setParticleIsActive(pinIndex, false);
    for (unsigned int i = 1; i <= kLinks; ++i) {
        rope->insertParticle(pin + kvr::Vector(kLinkLength * static_cast<float>(i), 0.0f, 0.0f), 1.0f);
        // A stiff link keeps the distance the two particles have now.
        rope->insertLinearConstraint(new kvr::VLTStiffLinearConstraint(rope, i - 1, i));
    }
    return rope;
}

} // namespace

int main()
{
    MallocAllocator allocator;
    kvr::MemoryManager::setAllocator(&allocator);
    {
        // No proximity detection: the rope touches nothing.
        kvr::Engine engine(nullptr);
        auto* solver = new kvr::VLTIterativeSolver;
        solver->setMaximumIterations(kSolverIterations);
        engine.insert(new kvr::VLTModule(solver));
        kvr::VLTObject* rope = makeRope(kvr::Point(0.0f, 2.0f, 0.0f));
        engine.insert(rope);

        for (int step = 1; step <= kSteps; ++step) {
            engine.simulate(kStep);
            if (step % kStepsBetweenPrints == 0) {
                const kvr::Point& end = rope->getParticlePosition(kLinks);
                std::printf("t = %.2f s  free end at (%6.3f, %6.3f, %6.3f)\n", static_cast<double>(step * kStep),
                    static_cast<double>(end.getX()), static_cast<double>(end.getY()), static_cast<double>(end.getZ()));
            }
        }
        // The engine deletes the module (and with it the solver) and the rope.
        engine.destroyAll();
    }
    kvr::MemoryManager::setAllocator(nullptr);
    return 0;
}

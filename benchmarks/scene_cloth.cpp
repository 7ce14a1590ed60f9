// Cloth: a sheet of 32 × 32 verlet particles 0.1 apart, held level by stiff links to its four
// neighbours, pinned at the two corners of one edge and let go. It must swing down and hang from
// its pins without tearing: the pins stay, every particle stays within reach of them along the
// sheet, and the free edge ends below.
//
// The verlet solver gets ten pairs of passes where its default is one: with one the sheet would
// hang like rubber, which is not what a cloth is measured for.

#include "bench_harness.h"
#include "bench_world.h"

#include "kvr_defaultproximitydetector.h"
#include "kvr_memorymanager.h"
#include "verlet/kvr_vltiterativesolver.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltmodule.h"
#include "verlet/kvr_vltobject.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvr::bench {
namespace {

constexpr unsigned int kSide = 32;
constexpr float kSpacing = 0.1f;
constexpr float kHeight = 5.0f;
constexpr float kParticleMass = 1.0f;
constexpr unsigned int kSolverIterations = 10;
/// How far a particle may be from the nearer pin, as a multiple of the links between them. Ten
/// passes do not carry the weight of the sheet up to its pins, so the links near them stretch to
/// about twice their length; a sheet that flies apart or turns into NaN goes far beyond this.
constexpr float kMostReach = 3.0f;
/// Two seconds after its release the free edge hangs at least this far below the pins; a shorter
/// run checks only the pins and the links.
constexpr float kLeastDrop = 1.5f;
constexpr int kStepsToHang = 120;

class Cloth : public Scene {
public:
    Cloth()
        : m_engine(new DefaultProximityDetector)
    {
        m_engine.setGravity(kGravity);
        auto* solver = new VLTIterativeSolver;
        solver->setMaximumIterations(kSolverIterations);
        m_engine.insert(new VLTModule(solver));
        m_cloth = new VLTObject;
        for (unsigned int i = 0; i < kSide; ++i)
            for (unsigned int j = 0; j < kSide; ++j)
                m_cloth->insertParticle(
                    Point(kSpacing * static_cast<float>(i), kHeight, kSpacing * static_cast<float>(j)), kParticleMass);
        for (unsigned int i = 0; i < kSide; ++i) {
            for (unsigned int j = 0; j < kSide; ++j) {
                if (i + 1 < kSide)
                    m_cloth->insertLinearConstraint(
                        new VLTStiffLinearConstraint(m_cloth, index(i, j), index(i + 1, j)));
                if (j + 1 < kSide)
                    m_cloth->insertLinearConstraint(
                        new VLTStiffLinearConstraint(m_cloth, index(i, j), index(i, j + 1)));
            }
        }
        // The corners of the edge j = 0 stay where they are: inactive, so that nothing integrates
        // them, and of infinite mass, so that no link pulls them.
        for (const unsigned int pin : {index(0, 0), index(kSide - 1, 0)}) {
            m_cloth->setParticleIsActive(pin, false);
            m_cloth->setParticleMass(pin, std::numeric_limits<float>::infinity());
        }
        m_engine.insert(m_cloth);
        m_engine.simulate(kTimeStep);
    }
    ~Cloth() override
    {
        m_engine.destroyAll();
        MemoryManager::flush(0);
    }
    void step() override
    {
        m_engine.simulate(kTimeStep);
        ++m_steps;
    }
    std::uint64_t fingerprint() const override
    {
        Digest digest;
        for (unsigned int i = 0; i < kSide * kSide; ++i)
            digest.addTriple(m_cloth->getParticlePosition(i));
        return digest.value();
    }
    std::string check() const override
    {
        const Point pin0(0.0f, kHeight, 0.0f);
        const Point pin1(kSpacing * (kSide - 1), kHeight, 0.0f);
        if (m_cloth->getParticlePosition(index(0, 0)).getDistanceTo(pin0) > 0.0f
            || m_cloth->getParticlePosition(index(kSide - 1, 0)).getDistanceTo(pin1) > 0.0f)
            return "a pin moved";
        for (unsigned int i = 0; i < kSide; ++i) {
            for (unsigned int j = 0; j < kSide; ++j) {
                // Links on the shortest path along the sheet to the nearer pin.
                const unsigned int links = std::min(i, kSide - 1 - i) + j;
                const Point& particle = m_cloth->getParticlePosition(index(i, j));
                const float reach = std::min(particle.getDistanceTo(pin0), particle.getDistanceTo(pin1));
                if (!(reach <= kMostReach * kSpacing * static_cast<float>(links)))
                    return describe("the sheet tore at particle", static_cast<int>(index(i, j)), particle);
            }
        }
        for (unsigned int i = 0; i < kSide && m_steps >= kStepsToHang; ++i) {
            const Point& free = m_cloth->getParticlePosition(index(i, kSide - 1));
            if (!(free.getY() <= kHeight - kLeastDrop))
                return describe("the free edge did not fall:", static_cast<int>(i), free);
        }
        return {};
    }

private:
    static unsigned int index(unsigned int i, unsigned int j) { return i * kSide + j; }

    Engine m_engine;
    VLTObject* m_cloth = nullptr;
    int m_steps = 0;
};

const SceneRegistrar kRegistrar("cloth32", 300, [] { return std::make_unique<Cloth>(); });

} // namespace
} // namespace kvr::bench

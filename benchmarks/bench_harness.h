#pragma once

// What every scene shares: how a scene is run and measured, the allocators that count what the
// library asks for, and the registry from which the program builds its benchmarks.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvr::bench {

/// A world being stepped. The constructor builds it and takes its first step, which belongs to
/// the set-up; `step` is what is measured.
class Scene {
public:
    virtual ~Scene() = default;
    /// One measured step.
    virtual void step() = 0;
    /// Empty when the world ended as physics says it must; otherwise what is wrong, for the report.
    virtual std::string check() const = 0;
    /// Empty when the library can run the scene; otherwise what it lacks, and the scene is skipped.
    virtual std::string missing() const { return {}; }
    /// A digest of the exact state the scene is in: equal digests after equal steps mean a change
    /// to the library left its results bit for bit as they were. 0 for a scene without one.
    virtual std::uint64_t fingerprint() const { return 0; }
};

/// Folds the exact bits of values into 64 bits (FNV-1a), so that any difference in a result,
/// down to the last bit of one float, shows.
class Digest {
public:
    void add(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int byte = 0; byte < 4; ++byte)
            fold(static_cast<unsigned char>(bits >> (8 * byte)));
    }
    template <class Triple> void addTriple(const Triple& t)
    {
        add(t.getX());
        add(t.getY());
        add(t.getZ());
    }
    std::uint64_t value() const { return m_value; }

private:
    void fold(unsigned char byte)
    {
        m_value ^= byte;
        m_value *= 0x100000001b3ull;
    }
    std::uint64_t m_value = 0xcbf29ce484222325ull;
};

using SceneFactory = std::function<std::unique_ptr<Scene>()>;

/// A benchmark of the program. A stepped scene has a factory and a number of steps; any other
/// measurement (building a world, destroying one) runs its own function.
struct Registration {
    std::string name;
    int steps = 0;
    SceneFactory factory;
    std::function<void(benchmark::State&)> custom;
    /// Also run in smoke mode.
    bool smoke = true;
};

/// Adds a benchmark to the program; the registrars below call it while the program starts.
void addRegistration(Registration registration);

struct SceneRegistrar {
    SceneRegistrar(const char* name, int steps, SceneFactory factory, bool smoke = true)
    {
        Registration registration;
        registration.name = name;
        registration.steps = steps;
        registration.factory = std::move(factory);
        registration.smoke = smoke;
        addRegistration(std::move(registration));
    }
};

struct CustomRegistrar {
    CustomRegistrar(const char* name, std::function<void(benchmark::State&)> run, bool smoke)
    {
        Registration registration;
        registration.name = name;
        registration.custom = std::move(run);
        registration.smoke = smoke;
        addRegistration(std::move(registration));
    }
};

/// In smoke mode every scene runs this many steps at most, so that the tests stay quick.
constexpr int kSmokeSteps = 5;
/// Steps after the set-up that still count as warming up: contacts and pools are still forming.
/// Allocations are counted over the steps after them.
constexpr int kWarmUpSteps = 10;

bool isSmokeRun();

/// Records a failed result check, which makes the program exit with failure, and marks the run.
void reportWrongResult(benchmark::State& state, const std::string& scene, const std::string& reason);

// --- What the library asks of its allocator ------------------------------------------------------

/// Blocks and reallocations the library asked for since the program started.
unsigned long long allocationCount();
/// Bytes the library holds from the system now (chunks of the default allocator included).
std::size_t liveSystemBytes();
/// The most it held since the last `resetPeakSystemBytes`.
std::size_t peakSystemBytes();
void resetPeakSystemBytes();

// --- Instruction counting -----------------------------------------------------------------------

/// Turns callgrind's collection on or off; does nothing when the program does not run under it.
void toggleInstructionCollection();

} // namespace kvr::bench

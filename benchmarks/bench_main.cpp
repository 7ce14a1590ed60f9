// The program: installs the counting allocators, turns every registration into a Google Benchmark,
// runs them, and ends with a summary of time per step, allocations, peak memory, the result
// checks and the growth ratios.
//
//   kvr_benchmarks [--smoke] [--trace-allocations] [--memory-by-tag] [Google Benchmark options]
//   kvr_benchmarks --fingerprint [name...]
//
// With --smoke each scene runs a few steps and is checked, and the timings mean nothing. With
// --trace-allocations every allocation of a warmed-up step is listed by its tag and source line.
// With --memory-by-tag each scene also lists what every allocation tag held when the memory taken
// from the system peaked: blocks, the bytes asked for and the bytes of the slots they took.
// With --fingerprint the program measures nothing: it runs each stepped scene (or those named) for
// all its steps and prints a digest of the state it ended in, to show that a change to the library
// left every result bit for bit as it was.
// The exit status is 1 when a result check failed.

#include "bench_harness.h"

#include "kvr_defaultallocator.h"
#include "kvr_memorymanager.h"

#ifdef KVR_HAVE_CALLGRIND_H
#include <valgrind/callgrind.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
#include <sys/mman.h>
#define KVR_BENCH_HAVE_ARENAS 1
#endif

namespace kvr::bench {

namespace {

// --- Allocators ----------------------------------------------------------------------------------

/// The system side of the default allocator: `malloc` with a header that remembers each block's
/// size, so that the bytes held from the system, and their peak, are known exactly.
class MeasuringSystemAllocator : public Allocator {
public:
    void* allocate(unsigned int size, const char*, int, const char*) override
    {
        auto* header = static_cast<unsigned char*>(std::malloc(kHeaderBytes + size));
        if (!header)
            return nullptr;
        std::memcpy(header, &size, sizeof size);
        grow(size);
        return header + kHeaderBytes;
    }
    void* reallocate(void* p, unsigned int size) override
    {
        if (!p)
            return allocate(size, nullptr, 0, nullptr);
        unsigned char* header = static_cast<unsigned char*>(p) - kHeaderBytes;
        unsigned int oldSize;
        std::memcpy(&oldSize, header, sizeof oldSize);
        auto* moved = static_cast<unsigned char*>(std::realloc(header, kHeaderBytes + size));
        if (!moved)
            return nullptr;
        std::memcpy(moved, &size, sizeof size);
        m_live -= oldSize;
        grow(size);
        return moved + kHeaderBytes;
    }
    void deallocate(void* p) override
    {
        if (!p)
            return;
        unsigned char* header = static_cast<unsigned char*>(p) - kHeaderBytes;
        unsigned int size;
        std::memcpy(&size, header, sizeof size);
        m_live -= size;
        std::free(header);
    }

    std::size_t live() const { return m_live; }
    std::size_t peak() const { return m_peak; }
    void resetPeak() { m_peak = m_live; }
    /// Called whenever the bytes held reach a new peak; null calls nothing.
    void setPeakListener(std::function<void()> listener) { m_onPeak = std::move(listener); }

private:
    // A whole alignment unit, so that blocks stay 16-aligned as malloc's are.
    static constexpr std::size_t kHeaderBytes = 16;

    void grow(unsigned int size)
    {
        m_live += size;
        if (m_live > m_peak) {
            m_peak = m_live;
            if (m_onPeak)
                m_onPeak();
        }
    }

    std::size_t m_live = 0;
    std::size_t m_peak = 0;
    std::function<void()> m_onPeak;
};

/// What the blocks of one allocation tag hold at one moment.
struct TagHolding {
    unsigned long long blocks = 0;
    unsigned long long requested = 0;
    /// The bytes of the default allocator's slots that the blocks take, their slot words
    /// included, or of the large blocks with their size word.
    unsigned long long slots = 0;
};

/// The bytes that a block of `size` takes of the default allocator: a slot of its size class, with
/// the size word and the slot's own word, or a large block with its size word.
unsigned long long slotBytesOf(unsigned int size)
{
    const unsigned long long total = static_cast<unsigned long long>(size) + 4;
    if (total > 512)
        return total;
    unsigned long long block = 4;
    while (block < total)
        block *= 2;
    return block + 4 + sizeof(void*);
}

/// Counts every request that reaches the library's allocator and passes it on.
class CountingAllocator : public Allocator {
public:
    explicit CountingAllocator(Allocator* next)
        : m_next(next)
    {
    }
    void* allocate(unsigned int size, const char* file, int line, const char* tag) override
    {
        ++m_count;
        if (m_trace) {
            std::string where
                = std::string(tag ? tag : "?") + " (" + (file ? file : "?") + ":" + std::to_string(line) + ")";
            ++(*m_trace)[where];
        }
        void* block = m_next->allocate(size, file, line, tag);
        if (m_tracking)
            hold(block, tag ? tag : "?", size);
        return block;
    }
    void* reallocate(void* p, unsigned int size) override
    {
        ++m_count;
        if (m_trace)
            ++(*m_trace)["reallocation"];
        if (!m_tracking)
            return m_next->reallocate(p, size);
        // Storage that begins as a reallocation of nothing has no tag: it is told by its size.
        const char* tag = release(p);
        void* block = m_next->reallocate(p, size);
        hold(block, tag ? tag : untaggedOfSize(size), size);
        return block;
    }
    void deallocate(void* p) override
    {
        if (m_tracking)
            release(p);
        m_next->deallocate(p);
    }
    void flush() override { m_next->flush(); }

    unsigned long long count() const { return m_count; }
    /// Counts each request by its tag and source line into `trace` too; null stops.
    void setTrace(std::map<std::string, unsigned long long>* trace) { m_trace = trace; }

    /// Keeps what every tag holds from now on, for as long as the program runs. Blocks taken
    /// before are not known.
    void trackTags() { m_tracking = true; }
    const std::map<std::string, TagHolding>& holdings() const { return m_holdings; }

private:
    struct Block {
        const char* tag;
        unsigned int size;
    };

    const char* untaggedOfSize(unsigned int size)
    {
        auto found = m_untagged.find(size);
        if (found == m_untagged.end())
            found = m_untagged.emplace(size, "untagged, " + std::to_string(size) + " bytes").first;
        return found->second.c_str();
    }

    void hold(void* block, const char* tag, unsigned int size)
    {
        if (!block)
            return;
        m_blocks[block] = Block {tag, size};
        TagHolding& holding = m_holdings[tag];
        ++holding.blocks;
        holding.requested += size;
        holding.slots += slotBytesOf(size);
    }
    /// The tag of the block given back, null when it was not known.
    const char* release(void* block)
    {
        const auto found = m_blocks.find(block);
        if (found == m_blocks.end())
            return nullptr;
        TagHolding& holding = m_holdings[found->second.tag];
        --holding.blocks;
        holding.requested -= found->second.size;
        holding.slots -= slotBytesOf(found->second.size);
        const char* tag = found->second.tag;
        m_blocks.erase(found);
        return tag;
    }

    Allocator* m_next;
    unsigned long long m_count = 0;
    std::map<std::string, unsigned long long>* m_trace = nullptr;
    bool m_tracking = false;
    std::unordered_map<void*, Block> m_blocks;
    std::map<std::string, TagHolding> m_holdings;
    std::map<unsigned int, std::string> m_untagged;
};

#ifdef KVR_BENCH_HAVE_ARENAS
/// Gives every allocation tag a region of its own at a place fixed by the tag's name, and within
/// it hands out blocks in the order asked, reusing freed ones of the same size last in, first out.
/// So a block's address depends only on the requests made under its own tag. The library orders
/// some sets by address; under this allocator, a change that only alters the requests of one tag
/// (a solver's arrays, say) moves no other object, and so changes no order and no result.
class ArenaAllocator : public Allocator {
public:
    ArenaAllocator()
    {
        void* region
            = mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        m_region = region == MAP_FAILED ? nullptr : static_cast<unsigned char*>(region);
    }
    ~ArenaAllocator() override
    {
        if (m_region)
            munmap(m_region, kRegionBytes);
    }
    ArenaAllocator(const ArenaAllocator&) = delete;
    ArenaAllocator& operator=(const ArenaAllocator&) = delete;

    bool isReady() const { return m_region != nullptr; }

    void* allocate(unsigned int size, const char*, int, const char* tag) override
    {
        return allocateIn(arenaOf(tag ? tag : ""), size);
    }
    void* reallocate(void* p, unsigned int size) override
    {
        if (!p)
            return allocate(size, nullptr, 0, nullptr);
        const Header header = headerOf(p);
        void* moved = allocateIn(header.arena, size);
        if (!moved)
            return nullptr;
        std::memcpy(moved, p, std::min(header.size, size));
        deallocate(p);
        return moved;
    }
    void deallocate(void* p) override
    {
        if (!p)
            return;
        const Header header = headerOf(p);
        m_arenas[header.arena].spare[roundedSize(header.size)].push_back(p);
    }

private:
    static constexpr unsigned int kSlots = 256;
    static constexpr std::size_t kArenaBytes = std::size_t(256) << 20;
    static constexpr std::size_t kRegionBytes = kArenaBytes * kSlots;
    /// Keeps the blocks 16-aligned, as malloc's are.
    static constexpr std::size_t kHeaderBytes = 16;

    struct Header {
        unsigned int size;
        unsigned int arena;
    };
    struct Arena {
        std::string tag;
        std::size_t used = 0;
        std::map<std::size_t, std::vector<void*>> spare;
    };

    static std::size_t roundedSize(unsigned int size) { return (std::size_t(size) + 15) / 16 * 16; }
    static Header headerOf(void* p)
    {
        Header header;
        std::memcpy(&header, static_cast<unsigned char*>(p) - kHeaderBytes, sizeof header);
        return header;
    }

    /// The slot is a hash of the tag's name, the next free one on a collision.
    unsigned int arenaOf(const char* tag)
    {
        const auto found = m_slotOfTag.find(tag);
        if (found != m_slotOfTag.end())
            return found->second;
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const char* c = tag; *c; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001b3ull;
        unsigned int slot = static_cast<unsigned int>(hash % kSlots);
        while (m_arenas.count(slot))
            slot = (slot + 1) % kSlots;
        m_arenas[slot].tag = tag;
        m_slotOfTag[tag] = slot;
        return slot;
    }

    void* allocateIn(unsigned int slot, unsigned int size)
    {
        Arena& arena = m_arenas[slot];
        const std::size_t rounded = roundedSize(size);
        void* block = nullptr;
        auto& spare = arena.spare[rounded];
        if (!spare.empty()) {
            block = spare.back();
            spare.pop_back();
        } else {
            if (!m_region || arena.used + kHeaderBytes + rounded > kArenaBytes)
                return nullptr;
            block = m_region + std::size_t(slot) * kArenaBytes + arena.used + kHeaderBytes;
            arena.used += kHeaderBytes + rounded;
        }
        const Header header {size, slot};
        std::memcpy(static_cast<unsigned char*>(block) - kHeaderBytes, &header, sizeof header);
        return block;
    }

    unsigned char* m_region = nullptr;
    std::map<unsigned int, Arena> m_arenas;
    std::map<std::string, unsigned int> m_slotOfTag;
};
#endif

MeasuringSystemAllocator* s_system = nullptr;
CountingAllocator* s_counting = nullptr;
bool s_smoke = false;
bool s_traceAllocations = false;
bool s_memoryByTag = false;
/// What every tag held at the last peak of the scene being run.
std::map<std::string, TagHolding> s_holdingsAtPeak;
int s_wrongResults = 0;
std::set<std::string> s_skipped;

std::vector<Registration>& registrations()
{
    static std::vector<Registration> list;
    return list;
}

// --- Running a scene -----------------------------------------------------------------------------

/// Lists what each tag held at the scene's peak, the largest first; blocks held before the scene
/// began are counted too.
void printHoldingsAtPeak(const std::string& scene)
{
    std::vector<std::pair<std::string, TagHolding>> held(s_holdingsAtPeak.begin(), s_holdingsAtPeak.end());
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.second.slots > b.second.slots; });
    constexpr double kMegabyte = 1024.0 * 1024.0;
    std::fprintf(stderr, "%s: held at the peak, by tag: blocks, MB asked for, MB of slots\n", scene.c_str());
    for (const auto& [tag, holding] : held) {
        if (holding.blocks == 0)
            continue;
        std::fprintf(stderr, "%s:   %-40s %9llu %9.2f %9.2f\n", scene.c_str(), tag.c_str(), holding.blocks,
            static_cast<double>(holding.requested) / kMegabyte, static_cast<double>(holding.slots) / kMegabyte);
    }
}

void runScene(benchmark::State& state, const Registration& registration)
{
    resetPeakSystemBytes();
    s_holdingsAtPeak.clear();
    const std::size_t liveBefore = liveSystemBytes();
    std::unique_ptr<Scene> scene = registration.factory();
    const std::string missing = scene->missing();
    if (!missing.empty()) {
        // Marked as skipped, not as wrong: the summary tells the two apart.
        s_skipped.insert(registration.name);
        std::fprintf(stderr, "%s: skipped: %s\n", registration.name.c_str(), missing.c_str());
        state.SkipWithError(("skipped: " + missing).c_str());
        return;
    }

    int stepped = 0;
    unsigned long long allocationsAfterWarmUp = 0;
    unsigned long long countAtWarmUp = allocationCount();
    std::map<std::string, unsigned long long> trace;
    toggleInstructionCollection();
    for (auto _ : state) {
        scene->step();
        ++stepped;
        if (stepped == kWarmUpSteps) {
            countAtWarmUp = allocationCount();
            if (s_traceAllocations)
                s_counting->setTrace(&trace);
        }
    }
    toggleInstructionCollection();
    s_counting->setTrace(nullptr);
    for (const auto& [where, count] : trace)
        std::fprintf(
            stderr, "%s: %llu allocations after warming up: %s\n", registration.name.c_str(), count, where.c_str());
    if (stepped > kWarmUpSteps)
        allocationsAfterWarmUp = allocationCount() - countAtWarmUp;

    const std::string wrong = scene->check();
    const double peakMegabytes = static_cast<double>(peakSystemBytes() - liveBefore) / (1024.0 * 1024.0);
    scene.reset();
    MemoryManager::flush(0);
    if (s_memoryByTag)
        printHoldingsAtPeak(registration.name);

    state.counters["steps"] = stepped;
    state.counters["peak_MB"] = peakMegabytes;
    if (stepped > kWarmUpSteps)
        state.counters["allocs_per_step"]
            = static_cast<double>(allocationsAfterWarmUp) / static_cast<double>(stepped - kWarmUpSteps);
    if (!wrong.empty())
        reportWrongResult(state, registration.name, wrong);
}

// --- Fingerprints ------------------------------------------------------------------------------

/// Runs the stepped scenes (all of them, or those named) for all their steps and prints the digest
/// of each; field 128 is left out, being the same scene as field 32, larger. 0 when all ran.
int printFingerprints(const std::vector<std::string>& names)
{
#ifdef KVR_BENCH_HAVE_ARENAS
    ArenaAllocator arenas;
    if (!arenas.isReady()) {
        std::fprintf(stderr, "fingerprint: no room for the allocator's regions\n");
        return 1;
    }
    MemoryManager::setAllocator(&arenas);
    int status = 0;
    for (const Registration& registration : registrations()) {
        if (!registration.factory)
            continue;
        const bool named = std::find(names.begin(), names.end(), registration.name) != names.end();
        if (names.empty() ? registration.name.rfind("field128", 0) == 0 : !named)
            continue;
        std::unique_ptr<Scene> scene = registration.factory();
        if (!scene->missing().empty())
            continue;
        for (int i = 0; i < registration.steps; ++i)
            scene->step();
        const std::string wrong = scene->check();
        std::printf("%-18s %016llx%s%s\n", registration.name.c_str(),
            static_cast<unsigned long long>(scene->fingerprint()),
            wrong.empty() ? "" : "  wrong result: ", wrong.c_str());
        if (!wrong.empty())
            status = 1;
        scene.reset();
        MemoryManager::flush(0);
    }
    MemoryManager::setAllocator(nullptr);
    return status;
#else
    (void)names;
    std::fprintf(stderr, "fingerprint: needs a 64-bit Linux build\n");
    return 1;
#endif
}

// --- Summary ------------------------------------------------------------------------------------

struct Measured {
    double millisecondsPerIteration = 0.0;
    std::map<std::string, double> counters;
    bool failed = false;
    std::string message;
};

/// Shows the usual console output and keeps every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            // Without the "/iterations:n" that the fixed iteration counts append.
            const bool repeated = m_runs.count(run.run_name.function_name) > 0;
            Measured& measured = m_runs[run.run_name.function_name];
            measured.failed = measured.failed || run.error_occurred;
            if (run.error_occurred)
                measured.message = run.error_message;
            if (run.iterations <= 0)
                continue;
            // Of repeated runs the fastest is the one the machine disturbed least.
            const double milliseconds = run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
            if (repeated && milliseconds >= measured.millisecondsPerIteration)
                continue;
            measured.millisecondsPerIteration = milliseconds;
            for (const auto& counter : run.counters)
                measured.counters[counter.first] = counter.second.value;
        }
    }

    const Measured* find(const std::string& name) const
    {
        const auto found = m_runs.find(name);
        return found == m_runs.end() ? nullptr : &found->second;
    }
    const std::map<std::string, Measured>& runs() const { return m_runs; }

private:
    std::map<std::string, Measured> m_runs;
};

double counterOf(const Measured& measured, const char* name, double otherwise)
{
    const auto found = measured.counters.find(name);
    return found == measured.counters.end() ? otherwise : found->second;
}

void printRatio(const SummaryReporter& reporter, const char* label, const char* numerator, const char* denominator,
    double denominatorScale, double limit)
{
    const Measured* top = reporter.find(numerator);
    const Measured* bottom = reporter.find(denominator);
    if (!top || !bottom || top->failed || bottom->failed || bottom->millisecondsPerIteration <= 0.0) {
        std::printf("  %-44s not measured in this run\n", label);
        return;
    }
    const double ratio = top->millisecondsPerIteration / (bottom->millisecondsPerIteration * denominatorScale);
    std::printf("  %-44s %8.3f   (limit %g: %s)\n", label, ratio, limit, ratio <= limit ? "within" : "OVER");
}

std::string resultText(const std::string& name, const Measured& measured)
{
    if (s_skipped.count(name))
        return measured.message;
    return measured.failed ? "FAIL: " + measured.message : "pass";
}

void printSummary(const SummaryReporter& reporter)
{
    std::printf("\nsummary%s\n", s_smoke ? " (smoke run: timings mean nothing)" : " (the fastest of repeated runs)");
    std::printf(
        "  %-22s %6s %12s %16s %10s  %s\n", "benchmark", "steps", "ms/iteration", "allocs/step", "peak MB", "result");
    for (const auto& [name, measured] : reporter.runs()) {
        const double allocations = counterOf(measured, "allocs_per_step", -1.0);
        char allocationText[32] = "-";
        if (allocations >= 0.0)
            std::snprintf(allocationText, sizeof allocationText, "%.2f", allocations);
        std::printf("  %-22s %6.0f %12.4f %16s %10.2f  %s\n", name.c_str(), counterOf(measured, "steps", 0.0),
            measured.millisecondsPerIteration, allocationText, counterOf(measured, "peak_MB", 0.0),
            resultText(name, measured).c_str());
    }
    std::printf("\ngrowth (ratios of times within this run)\n");
    printRatio(reporter, "field 128 step / field 32 step", "field128", "field32", 1.0, 24.0);
    printRatio(reporter, "field 128 build + first step / 50 steps", "field128_build", "field128", 50.0, 1.0);
    printRatio(reporter, "field 128 save to a content file / 50 steps", "field128_save", "field128", 50.0, 1.0);
    printRatio(reporter, "field 128 load from a content file / 50 steps", "field128_load_file", "field128", 50.0, 1.0);
    printRatio(reporter, "field 128 load from XML / 50 steps", "field128_load_xml", "field128", 50.0, 1.0);
    printRatio(reporter, "field 128 destroyAll / 50 steps", "field128_destroyall", "field128", 50.0, 1.0);
    printRatio(reporter, "field 128 asleep step / awake step", "field128_asleep", "field128", 1.0, 0.01);
}

} // namespace

void addRegistration(Registration registration) { registrations().push_back(std::move(registration)); }

bool isSmokeRun() { return s_smoke; }

void reportWrongResult(benchmark::State& state, const std::string& scene, const std::string& reason)
{
    ++s_wrongResults;
    std::fprintf(stderr, "%s: wrong result: %s\n", scene.c_str(), reason.c_str());
    state.SkipWithError(reason.c_str());
}

unsigned long long allocationCount() { return s_counting ? s_counting->count() : 0; }
std::size_t liveSystemBytes() { return s_system ? s_system->live() : 0; }
std::size_t peakSystemBytes() { return s_system ? s_system->peak() : 0; }
void resetPeakSystemBytes()
{
    if (s_system)
        s_system->resetPeak();
}

void toggleInstructionCollection()
{
#ifdef KVR_HAVE_CALLGRIND_H
    CALLGRIND_TOGGLE_COLLECT;
#endif
}

} // namespace kvr::bench

int main(int argc, char** argv)
{
    using namespace kvr::bench;

    if (argc > 1 && std::strcmp(argv[1], "--fingerprint") == 0)
        return printFingerprints(std::vector<std::string>(argv + 2, argv + argc));

    // Our own flag is taken out before Google Benchmark reads the rest.
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--smoke") == 0)
            s_smoke = true;
        else if (i > 0 && std::strcmp(argv[i], "--trace-allocations") == 0)
            s_traceAllocations = true;
        else if (i > 0 && std::strcmp(argv[i], "--memory-by-tag") == 0)
            s_memoryByTag = true;
        else
            arguments.push_back(argv[i]);
    }
    int argumentCount = static_cast<int>(arguments.size());
    benchmark::Initialize(&argumentCount, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(argumentCount, arguments.data()))
        return 2;

    int status = 0;
    {
        MeasuringSystemAllocator system;
        kvr::DefaultAllocator library(&system);
        CountingAllocator counting(&library);
        s_system = &system;
        s_counting = &counting;
        kvr::MemoryManager::setAllocator(&counting);
        if (s_memoryByTag) {
            counting.trackTags();
            system.setPeakListener([&counting] { s_holdingsAtPeak = counting.holdings(); });
        }

        for (const Registration& registration : registrations()) {
            if (s_smoke && !registration.smoke)
                continue;
            benchmark::internal::Benchmark* benchmark = nullptr;
            if (registration.factory) {
                const int steps = s_smoke ? std::min(registration.steps, kSmokeSteps) : registration.steps;
                benchmark = benchmark::RegisterBenchmark(registration.name.c_str(),
                    [&registration](benchmark::State& state) { runScene(state, registration); });
                benchmark->Iterations(steps);
            } else {
                benchmark = benchmark::RegisterBenchmark(registration.name.c_str(), registration.custom);
                benchmark->Iterations(s_smoke ? 1 : 3);
            }
            benchmark->Unit(benchmark::kMillisecond);
        }

        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printSummary(reporter);
        benchmark::Shutdown();
        status = s_wrongResults > 0 ? 1 : 0;

        kvr::MemoryManager::flush(0);
        kvr::MemoryManager::setAllocator(nullptr);
        s_counting = nullptr;
        s_system = nullptr;
    }
    return status;
}

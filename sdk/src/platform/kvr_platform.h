#pragma once

// The one place that knows which machine and operating system the library runs on.

#include "kvr_config.h"

#include <cstddef>
#include <cstdint>

namespace kvr::platform {

/// The default assertion report: one line on standard error, then the caller carries on.
void reportAssertion(const char* expression, const char* file, int line);

/// The processor's time-stamp counter, read after a serialising instruction.
std::uint64_t readCounter();
/// A monotonic clock in seconds, used to calibrate the counter.
double readClockSeconds();

/// Asks the operating system to back the whole large pages (2 MB) that lie inside the block with
/// large pages, where it offers them for ordinary memory: fewer page faults when the block is first
/// touched, and fewer address translations missed when it is walked. A hint only: the block, its
/// contents and who owns it stay as they are, and where there is no such hint (Windows, 32-bit
/// builds), or the system refuses it, nothing happens. Best called before the block is first
/// written, since pages already touched keep their size.
void adviseLargePages(void* block, std::size_t bytes);

/// Asks the processor to bring the cache lines of the `bytes` bytes at `object` into its caches, for
/// a pass that reads them a few items later: in a world larger than the caches, a pass that visits
/// objects through an array of pointers would otherwise wait on memory for each in turn. A hint
/// only: nothing is read, and an address that is not mapped, null among them, is ignored. The
/// addresses are worked out as integers, which holds for null as well.
inline void fetchSoon(const void* object, std::size_t bytes)
{
    constexpr std::size_t kCacheLine = 64;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(object);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine)
        __builtin_prefetch(reinterpret_cast<const void*>(start + offset));
    // An object that starts inside a line ends in one more.
    __builtin_prefetch(reinterpret_cast<const void*>(start + bytes - 1));
}

/// Asks the processor for the one cache line that holds `address`, as `fetchSoon` does for a
/// whole object: for a pass that reads a field or two of an object and nothing else of it.
inline void fetchLine(const void* address) { __builtin_prefetch(address); }

/// Asks for the lines of the bytes `[from, to)` of an object, a stretch of at most a line, which
/// may straddle two: for a pass that reads those bytes alone, so that its requests take no room
/// from those of the lines it really needs.
inline void fetchBytes(const void* object, std::size_t from, std::size_t to)
{
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(object);
    __builtin_prefetch(reinterpret_cast<const void*>(start + from));
    __builtin_prefetch(reinterpret_cast<const void*>(start + to - 1));
}

/// Puts the floating-point unit into the mode of the simulation step (round toward zero,
/// denormals flushed, every exception masked) and gives the caller's mode back on destruction.
class KVR_API StepFloatingPointMode {
public:
    StepFloatingPointMode();
    ~StepFloatingPointMode();
    StepFloatingPointMode(const StepFloatingPointMode&) = delete;
    StepFloatingPointMode& operator=(const StepFloatingPointMode&) = delete;

private:
    unsigned int m_savedControl;
};

} // namespace kvr::platform

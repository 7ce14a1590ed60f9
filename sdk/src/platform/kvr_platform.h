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

#pragma once

// The one place that knows which machine and operating system the library runs on.

#include "kvr_config.h"

#include <cstdint>

namespace kvr::platform {

/// The default assertion report: one line on standard error, then the caller carries on.
void reportAssertion(const char* expression, const char* file, int line);

/// The processor's time-stamp counter, read after a serialising instruction.
std::uint64_t readCounter();
/// A monotonic clock in seconds, used to calibrate the counter.
double readClockSeconds();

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

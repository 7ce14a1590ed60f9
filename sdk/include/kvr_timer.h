#pragma once

#include "kvr_memorymanager.h"

#include <cstdint>

namespace kvr {

/// A stopwatch on the processor's time-stamp counter. The counter's rate is measured once, when
/// the library loads, against the system clock over at least a tenth of a second.
class KVR_API Timer {
    KVR_ALLOCATION_OPERATORS("Timer")

public:
    /// Starts at once; calibrates first if the rate is not yet known.
    Timer();

    /// Starts again from now.
    void reset();
    /// Seconds since the last `reset`.
    float getTime();

    /// Measures the counter's ticks per second; the library calls it at load.
    static void calibrate();
    /// Ticks per second, 0 before calibration.
    static std::int64_t getFrequency() { return s_frequency; }
    /// Seconds per tick, 0 before calibration.
    static double getSecondsPerTick() { return s_secondsPerTick; }
    /// The counter now.
    static std::uint64_t readCounter();

private:
    static std::int64_t s_frequency;
    static double s_secondsPerTick;

    std::uint64_t m_start = 0;
    std::uint64_t m_lastReading = 0;
    double m_secondsPerTick = 0;
};

} // namespace kvr

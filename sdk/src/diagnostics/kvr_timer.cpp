#include "kvr_timer.h"

#include "platform/kvr_platform.h"

namespace kvr {

std::int64_t Timer::s_frequency = 0;
double Timer::s_secondsPerTick = 0;

namespace {

// The counter's rate is measured over at least this long.
constexpr double kCalibrationSeconds = 0.1;

} // namespace

std::uint64_t Timer::readCounter() { return platform::readCounter(); }

void Timer::calibrate()
{
    const double clockStart = platform::readClockSeconds();
    const std::uint64_t ticksStart = platform::readCounter();
    double elapsed = 0;
    while (elapsed < kCalibrationSeconds)
        elapsed = platform::readClockSeconds() - clockStart;
    const std::uint64_t ticks = platform::readCounter() - ticksStart;
    // Ticks over the time that really passed, which is a little more than the tenth waited for.
    s_frequency = static_cast<std::int64_t>(static_cast<double>(ticks) / elapsed);
    if (s_frequency <= 0)
        s_frequency = 1;
    s_secondsPerTick = 1.0 / static_cast<double>(s_frequency);
}

Timer::Timer()
{
    if (s_frequency == 0)
        calibrate();
    m_secondsPerTick = s_secondsPerTick;
    reset();
}

void Timer::reset() { m_start = platform::readCounter(); }

float Timer::getTime()
{
    m_lastReading = platform::readCounter();
    const auto ticks = static_cast<std::int64_t>(m_lastReading - m_start);
    return static_cast<float>(static_cast<double>(ticks) * m_secondsPerTick);
}

} // namespace kvr

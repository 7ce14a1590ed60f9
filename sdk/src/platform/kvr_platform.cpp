#include "platform/kvr_platform.h"

#include <cstdio>
#include <xmmintrin.h>

#if defined(_WIN32)
#include <intrin.h>
#include <windows.h>
#else
#include <cpuid.h>
#include <time.h>
#include <x86intrin.h>
#endif

namespace kvr::platform {

void reportAssertion(const char* expression, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
}

std::uint64_t readCounter()
{
#if defined(_WIN32)
    int registers[4];
    __cpuid(registers, 0);
#else
    unsigned int a, b, c, d;
    __cpuid(0, a, b, c, d);
#endif
    return __rdtsc();
}

double readClockSeconds()
{
#if defined(_WIN32)
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) / double(frequency.QuadPart);
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
#endif
}

namespace {
// MXCSR fields: exception masks (bits 7-12), flush-to-zero (15), denormals-are-zero (6),
// rounding control (13-14; 11 is toward zero).
constexpr unsigned int kAllExceptionsMasked = 0x1F80u;
constexpr unsigned int kFlushToZero = 0x8000u;
constexpr unsigned int kDenormalsAreZero = 0x0040u;
constexpr unsigned int kRoundTowardZero = 0x6000u;
} // namespace

StepFloatingPointMode::StepFloatingPointMode()
    : m_savedControl(_mm_getcsr())
{
    _mm_setcsr(kAllExceptionsMasked | kFlushToZero | kDenormalsAreZero | kRoundTowardZero);
}

StepFloatingPointMode::~StepFloatingPointMode() { _mm_setcsr(m_savedControl); }

} // namespace kvr::platform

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

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
#include <sys/mman.h>
#define KVR_HAVE_LARGE_PAGE_ADVICE 1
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

void adviseLargePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes)
{
#if defined(KVR_HAVE_LARGE_PAGE_ADVICE) && defined(MADV_HUGEPAGE)
    // Only whole large pages of the block: the memory around it belongs to whoever it belongs to.
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    if (!block || bytes < kLargePage || end <= first)
        return;
    // A refusal (no such pages in this kernel, memory that is not ordinary) leaves the block as
    // it was, which is all the caller needs.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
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

#pragma once

/// Version of the library, reported by the engine too.
#define KVR_VERSION_MAJOR 1
#define KVR_VERSION_MINOR 5
#define KVR_VERSION_PATCH 4

/// Marks the classes and functions that the shared library exports.
#if defined(_WIN32)
#if defined(KVR_BUILDING_LIBRARY)
#define KVR_API __declspec(dllexport)
#else
#define KVR_API __declspec(dllimport)
#endif
#else
#define KVR_API __attribute__((visibility("default")))
#endif

/// Branch hints and the attribute that keeps rarely taken paths (error reports) out of hot code.
#define KVR_LIKELY(x) __builtin_expect(!!(x), 1)
#define KVR_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KVR_COLD __attribute__((cold, noinline))
/// Keeps a function out of its callers, where inlining it would cost their own code registers.
#define KVR_NOINLINE __attribute__((noinline))
/// Puts a small function into each caller whatever the compiler's estimate of its size, where a
/// hot loop's callers need it inline to keep their values in registers.
#define KVR_ALWAYS_INLINE inline __attribute__((always_inline))

#pragma once

#include "kvr_config.h"

#include <cmath>
#include <cstdint>

namespace kvr {

/// Pi rounded to single precision (3.1415927).
constexpr float kPi = 3.14159265358979f;
/// The single-precision epsilon 2^-23: the gap between 1 and the next float. Geometry uses it as
/// its tolerance for "parallel" and "zero length".
constexpr float kFloatEpsilon = 1.1920929e-7f;
/// The largest finite float.
constexpr float kFloatMax = 3.4028235e38f;
/// The smallest normal float.
constexpr float kFloatMinNormal = 1.1754944e-38f;

namespace detail {
/// Writes the error line for the square root of a negative value (or of a value that is not a number).
KVR_API KVR_COLD void reportNegativeSquareRoot();
} // namespace detail

/// The square root. A negative argument, or one that is not a number, is misuse: it is reported on
/// the error stream and the result is not a number. Arguments that rounding can push slightly below
/// zero (1 - w*w of a unit quaternion) must be clamped by the caller.
inline float sqrt(float x)
{
    if (KVR_UNLIKELY(!(x >= 0.0f)))
        detail::reportNegativeSquareRoot();
    // A correctly rounded float square root equals the double one rounded back to float.
    return std::sqrt(x);
}

/// b if a - b is below zero or not a number, else a: with one argument not a number the second wins.
inline float max(float a, float b) { return a - b >= 0.0f ? a : b; }
inline float max(float a, float b, float c) { return max(max(a, b), c); }
/// a if a - b is below zero or not a number, else b: with one argument not a number the first wins.
inline float min(float a, float b) { return a - b >= 0.0f ? b : a; }
/// min(max(x, lo), hi): a value that is not a number becomes lo.
inline float clamp(float x, float lo, float hi) { return min(max(x, lo), hi); }

inline int max(int a, int b) { return a > b ? a : b; }
inline int min(int a, int b) { return a < b ? a : b; }
inline int clamp(int x, int lo, int hi) { return min(max(x, lo), hi); }
inline unsigned int max(unsigned int a, unsigned int b) { return a > b ? a : b; }
inline unsigned int min(unsigned int a, unsigned int b) { return a < b ? a : b; }
inline unsigned long max(unsigned long a, unsigned long b) { return a > b ? a : b; }
inline unsigned long min(unsigned long a, unsigned long b) { return a < b ? a : b; }
inline unsigned long long max(unsigned long long a, unsigned long long b) { return a > b ? a : b; }
inline unsigned long long min(unsigned long long a, unsigned long long b) { return a < b ? a : b; }

/// Pointers compare as unsigned addresses.
template <class T> T* max(T* a, T* b)
{
    return reinterpret_cast<std::uintptr_t>(a) > reinterpret_cast<std::uintptr_t>(b) ? a : b;
}
template <class T> T* min(T* a, T* b)
{
    return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b) ? a : b;
}

/// The arc cosine of x clamped to [-1, 1], in radians: rounding just outside the range is forgiven,
/// and a value that is not a number gives pi.
inline float acos(float x) { return static_cast<float>(std::acos(static_cast<double>(clamp(x, -1.0f, 1.0f)))); }
/// The arc sine of x clamped to [-1, 1], in radians; a value that is not a number gives -pi/2.
inline float asin(float x) { return static_cast<float>(std::asin(static_cast<double>(clamp(x, -1.0f, 1.0f)))); }
/// Sine and cosine evaluated in double precision and rounded once, so that rotations built from
/// them are as exact as a float allows.
inline float sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

} // namespace kvr

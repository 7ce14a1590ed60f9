#pragma once

// What a joint does with a value handed to it from outside that a simulation cannot carry. A point,
// an axis, a frame, a motor's velocity or a spring's constants with an infinity or a "not a number"
// in it would make every row of every step "not a number" and carry it into both bodies and from
// there into everything they touch, or leave the joint holding nothing without a word. Such a value
// is reported and not taken: a setter and a reading keep what the joint held, a constructor takes
// the default in its place. Bounds (break thresholds, a motor's maximum, a limit's distance or
// angle, a spring's break length or angle) may be infinite, which means none, and are refused
// only when they are not a number.

#include "kvr_debug.h"
#include "kvr_direction.h"
#include "math/kvr_finite.h"
#include "math/kvr_valuecheck.h"

namespace kvr {

/// For a setter: false, with the report, when `value` is not finite.
template <class T> bool jointTakes(const T& value, const char* owner, const char* label)
{
    return acceptsFinite(isFinite(value), owner, label);
}

/// For a setter of an axis: false, with the report, when `axis` is not finite. The zero direction
/// is taken: it is what a joint made by class id holds until it is read.
inline bool jointTakesAxis(const Direction& axis, const char* owner, const char* label)
{
    return jointTakes(Vector(axis), owner, label);
}

/// For a setter of a bound: false, with the report, when `bound` is not a number.
inline bool jointTakesBound(float bound, const char* owner, const char* label)
{
    return acceptsNumber(bound, owner, label);
}

/// For a constructor or a reading, after the value was stored: a refused value gives way to `fallback`.
template <class T> void keepUsable(T& field, const T& fallback, const char* owner, const char* label)
{
    if (!jointTakes(field, owner, label))
        field = fallback;
}

inline void keepUsableAxis(Direction& axis, const char* owner, const char* label)
{
    if (!jointTakesAxis(axis, owner, label))
        axis.set(1.0f, 0.0f, 0.0f, true);
}

inline void keepUsableBound(float& bound, float fallback, const char* owner, const char* label)
{
    if (!jointTakesBound(bound, owner, label))
        bound = fallback;
}

/// For a reading: a bound that is not a number is reported and `field` keeps what it held.
inline void takeBound(float& field, float value, const char* owner, const char* label)
{
    if (jointTakesBound(value, owner, label))
        field = value;
}

/// For a reading: an axis that is not finite is reported and `field` keeps what it held.
inline void takeAxis(Direction& field, const Direction& value, const char* owner, const char* label)
{
    if (jointTakesAxis(value, owner, label))
        field = value;
}

} // namespace kvr

#pragma once

// What a joint does with a value handed to it from outside that a simulation cannot carry. A point,
// an axis, a frame, a motor's velocity or a spring's constants with an infinity or a "not a number"
// in it would make every row of every step "not a number" and carry it into both bodies and from
// there into everything they touch, or leave the joint holding nothing without a word. Such a value
// is reported and not taken: a setter and a reading keep what the joint held, a constructor takes
// the default in its place. Bounds (break thresholds, a motor's maximum, a limit's distance or
// angle, a spring's break length or angle) may be infinite, which means none, and are refused
// only when they are not a number. A break threshold and a limit's distance or angle are refused
// below 0 as well, and an axis handed to a constructor or a setter when it is zero: such a
// threshold turns a row's bounds the wrong way round, so that the solver pushes with the impulse
// it was to bound; a limit below 0 can never be met and spins its bodies about each other; a zero
// axis leaves the rows that follow it holding nothing.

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

/// For a setter of a break threshold or of a limit's distance or angle: false, with the report,
/// when `bound` is not a number or is below 0. Infinity (none) and 0 are taken; a threshold of 0
/// breaks the joint at its first test.
inline bool jointTakesReach(float bound, const char* owner, const char* label)
{
    if (!jointTakesBound(bound, owner, label))
        return false;
    if (bound < 0.0f) {
        KVR_ERROR(label << " of " << owner << " is below 0: the value is not taken");
        return false;
    }
    return true;
}

/// For an axis handed to a constructor or a setter: false, with the report, when `axis` is not
/// finite or is zero.
inline bool jointTakesGivenAxis(const Direction& axis, const char* owner, const char* label)
{
    if (!jointTakesAxis(axis, owner, label))
        return false;
    if (axis.isZero()) {
        KVR_ERROR(label << " of " << owner << " is zero: the value is not taken");
        return false;
    }
    return true;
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

inline void keepUsableReach(float& bound, float fallback, const char* owner, const char* label)
{
    if (!jointTakesReach(bound, owner, label))
        bound = fallback;
}

/// For a constructor handed an axis: one that is not finite, or zero, gives way to the body's x
/// axis. A joint made by class id keeps its default direction until it is read.
inline void keepGivenAxis(Direction& axis, const char* owner, const char* label)
{
    if (!jointTakesGivenAxis(axis, owner, label))
        axis.set(1.0f, 0.0f, 0.0f, true);
}

/// For a reading: a bound that is not a number is reported and `field` keeps what it held.
inline void takeBound(float& field, float value, const char* owner, const char* label)
{
    if (jointTakesBound(value, owner, label))
        field = value;
}

/// For a reading: a threshold or a limit's distance or angle that is not a number or is below 0
/// is reported and `field` keeps what it held.
inline void takeReach(float& field, float value, const char* owner, const char* label)
{
    if (jointTakesReach(value, owner, label))
        field = value;
}

/// For a reading: an axis that is not finite is reported and `field` keeps what it held.
inline void takeAxis(Direction& field, const Direction& value, const char* owner, const char* label)
{
    if (jointTakesAxis(value, owner, label))
        field = value;
}

} // namespace kvr

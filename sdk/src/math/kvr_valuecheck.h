#pragma once

// The reports that setters and constructors make of values they are handed from outside, in one
// wording wherever they are made: a value that is not a number a simulation can carry would
// spread through every step, and a size below 0 makes a shape that nothing meets.

#include "kvr_debug.h"
#include "math/kvr_finite.h"

#include <cmath>

namespace kvr {

/// Reports `label` of `owner` when `finite` is false, the caller then keeping what it had or a
/// default; returns `finite`.
inline bool acceptsFinite(bool finite, const char* owner, const char* label)
{
    if (!finite)
        KVR_ERROR(label << " of " << owner << " is not a finite number: the value is not taken");
    return finite;
}

/// Reports `label` of `owner` when `value` is not a number, for a value whose infinity means
/// something (no bound, no limit); returns whether it is a number.
inline bool acceptsNumber(float value, const char* owner, const char* label)
{
    return acceptsFinite(value == value, owner, label);
}

/// What a stored form does with a value that its setter refuses, or reports, when it is not a
/// finite number: such a value from a file or a copy is reported as `acceptsFinite` reports it,
/// and `field` keeps what it held (the default of an object being read).
template <class T> void takeFinite(T& field, const T& value, const char* owner, const char* label)
{
    if (acceptsFinite(isFinite(value), owner, label))
        field = value;
}

/// Reports a size of a shape (`what`: a radius, a length, a half size) that is not a finite
/// number of at least 0: no query answers for it, and a body with it passes through everything.
/// The shape stores it all the same.
inline void checkSize(float size, const char* shape, const char* what)
{
    if (!(size >= 0.0f && std::isfinite(size)))
        KVR_ERROR(shape << ": a " << what << " of " << size << " is not a finite number of at least 0");
}

} // namespace kvr

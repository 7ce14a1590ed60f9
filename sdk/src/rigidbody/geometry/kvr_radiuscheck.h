#pragma once

// The check that the round shapes make of the radius they are given.

#include "kvr_debug.h"

#include <cmath>

namespace kvr {

/// Reports a radius that is not a finite number of at least 0: no query answers for it, and a
/// body with such a shape falls through everything. The shape stores it all the same.
inline void checkRadius(float radius, const char* shape)
{
    if (!(radius >= 0.0f && std::isfinite(radius)))
        KVR_ERROR(shape << ": a radius of " << radius << " is not a finite number of at least 0");
}

} // namespace kvr

#pragma once

// The separation that a contact row carries for two shapes a given separation apart.

#include "kvr_mathutil.h"

namespace kvr {

/// The row separation for shapes whose true separation is `separation` (negative when they
/// overlap). Shapes apart or touching keep half the epsilon as their resting gap, so their rows
/// report that much less. An overlap reports its true depth: the solver pushes a row out at
/// the error reduction times what it reports, so a shape sunk some depth into the ground rises
/// no faster than that depth asks. An overlap shallower than half the epsilon reports that half
/// epsilon, which keeps the rows' push continuous and never weaker than a touching pair's.
inline float rowSeparation(float separation, float epsilon)
{
    const float restingGap = 0.5f * epsilon;
    return kvr::max(separation - restingGap, kvr::min(separation, -restingGap));
}

} // namespace kvr

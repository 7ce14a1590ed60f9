#pragma once

// The speculative reach of the pair detectors: how much further than the epsilon two shapes
// may stand apart and still get a contact, because they close that much within the step.

#include "kvr_mathutil.h"
#include "kvr_tuple.h"

namespace kvr {

/// How far the shapes close along `normal` within `dt` at `closingVelocity` (the velocity of the
/// body that `normal` points away from, less the other's); 0 when they part, and 0 while their
/// gap `distance` is within `threshold` (the epsilon), where the contact is made anyway.
inline float approachMargin(
    float distance, float threshold, const Vector& closingVelocity, const Vector& normal, float dt)
{
    if (!(distance > threshold))
        return 0.0f;
    return kvr::max(0.0f, normal.dot(closingVelocity)) * dt;
}

} // namespace kvr

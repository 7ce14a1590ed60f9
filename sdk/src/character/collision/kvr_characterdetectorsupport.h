#pragma once

#include "kvr_mathutil.h"
#include "kvr_tuple.h"

namespace kvr {

/// How far the rigid body and the character close along `normal` (from the rigid body towards
/// the character) within `dt`, at `closingVelocity` (the rigid body's velocity less the
/// character body's); 0 when they part. Lets a pair that will meet within the step have its rows
/// a step early.
inline float approach(const Vector& closingVelocity, const Vector& normal, float dt)
{
    return kvr::max(0.0f, closingVelocity.dot(normal) * dt);
}

} // namespace kvr

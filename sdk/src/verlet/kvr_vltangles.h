#pragma once

#include "kvr_direction.h"
#include "kvr_mathutil.h"

#include <cmath>

// Angle measures shared by the angular constraints and the solver.

namespace kvr::vlt {

constexpr float kTwoPi = 2.0f * kPi;

/// The angle from u to w about the unit axis, right-handed, in [0, 2 pi); u and w lie at right
/// angles to the axis. Finite even when either has no length.
inline float angleAbout(const Vector& u, const Vector& w, const Direction& axis)
{
    const float cosine = u.dot(w) / (w.getLength() * u.getLength());
    // kvr::acos clamps, and answers pi for the 0 / 0 of a vector with no length.
    const float base = kvr::acos(cosine);
    // (w x a) . u = a . (u x w): negative when w lies behind u about the axis.
    return w.cross(axis).dot(u) < 0.0f ? kTwoPi - base : base;
}

/// `angle` brought into [0, 2 pi) by whole turns.
inline float wrapToTurn(float angle)
{
    const float wrapped = angle - kTwoPi * std::floor(angle / kTwoPi);
    // A tiny negative angle rounds up to a full turn.
    return wrapped < kTwoPi ? wrapped : 0.0f;
}

/// `angle` brought into [-pi, pi] by whole turns.
inline float wrapToHalfTurn(float angle)
{
    if (angle > kPi || angle < -kPi)
        return wrapToTurn(angle + kPi) - kPi;
    return angle;
}

} // namespace kvr::vlt

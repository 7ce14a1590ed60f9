#pragma once

// The bounded impulse row that the clutch, the gearbox and the motor share.

namespace kvr {

/// Corrects an accumulated impulse `magnitude`, kept within [lower, upper], for the velocity
/// error `error` of a row whose effective inverse inertia is `inverseInertia`, and answers the
/// impulse to apply now in `impulse`. False, with no impulse, when the row needs no correction:
/// its magnitude is within its bounds and the error within the tolerance band, or the error
/// asks to push further against a bound the magnitude already sits on.
///
/// The direction of the push is that of error / inverseInertia, so a negative inverse inertia
/// (a gearbox in a reversing gear) turns the tests round; otherwise a row saturated against
/// one bound could never be released back into its band.
inline bool solveBoundedImpulse(
    float error, float inverseInertia, float lower, float upper, float tolerance, float& magnitude, float& impulse)
{
    impulse = 0.0f;
    if (inverseInertia == 0.0f)
        return false;
    const float push = inverseInertia < 0.0f ? -error : error;
    const bool acts = magnitude < lower || magnitude > upper || (push < -tolerance && magnitude > lower)
        || (push > tolerance && magnitude < upper);
    if (!acts)
        return false;
    impulse = error / inverseInertia;
    magnitude += impulse;
    if (magnitude > upper) {
        impulse -= magnitude - upper;
        magnitude = upper;
    } else if (magnitude < lower) {
        impulse -= magnitude - lower;
        magnitude = lower;
    }
    return true;
}

} // namespace kvr

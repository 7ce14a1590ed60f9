#pragma once

// The nearest points of two segments, P + s u and Q + t v with s and t in [0, 1], as the
// capsule detectors find them: the unconstrained solution, clamped to one segment and the other
// solved again, with numerators and denominators kept apart until the end.

namespace kvr {

/// The terms of the closest-point equations, with w = P - Q.
struct SegmentPair {
    float uu, uv, vv, uw, vw;

    float getDeterminant() const { return uu * vv - uv * uv; }
};

/// A segment parameter as a numerator and a denominator.
struct SegmentParameter {
    float n, d;
};

/// The unconstrained solution of lines that are not parallel (the determinant is above 0).
inline void solveLines(const SegmentPair& k, SegmentParameter& s, SegmentParameter& t)
{
    const float determinant = k.getDeterminant();
    s = {k.uv * k.vw - k.vv * k.uw, determinant};
    t = {k.uu * k.vw - k.uv * k.uw, determinant};
}

/// Clamps s to the first segment and solves t again for a clamped s.
inline void clampFirst(const SegmentPair& k, SegmentParameter& s, SegmentParameter& t)
{
    if (s.n < 0.0f) {
        s.n = 0.0f;
        t = {k.vw, k.vv};
    } else if (s.n > s.d) {
        s.n = s.d;
        t = {k.vw + k.uv, k.vv};
    }
}

/// Clamps t to the second segment and solves s again, clamped, for a clamped t.
inline void clampSecond(const SegmentPair& k, SegmentParameter& s, SegmentParameter& t)
{
    const auto solveFirst = [&](float n) {
        if (n < 0.0f)
            s.n = 0.0f;
        else if (n > k.uu)
            s.n = s.d;
        else
            s = {n, k.uu};
    };
    if (t.n < 0.0f) {
        t.n = 0.0f;
        solveFirst(-k.uw);
    } else if (t.n > t.d) {
        t.n = t.d;
        solveFirst(k.uv - k.uw);
    }
}

} // namespace kvr

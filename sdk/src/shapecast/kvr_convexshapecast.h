#pragma once

// The one sweep that every convex pair cast runs: the distance-based ray cast of a shape-cast
// element's shape against a target shape, each at its world frame. The rigid-body and the
// character pairs differ only in the frame and hints of their target.

#include "character/kvr_charactergeometry.h"
#include "rigidbody/kvr_gjk.h"

namespace kvr {

struct ConvexShapeCast {
    /// Sweeps shape A along `direction` against shape B; a hit counts only before `limit`, not at
    /// it. Writes the travel, the world point and the unit normal (each output may be null).
    template <class A, class B>
    static bool castAgainstRB(const Vector& direction, const Frame& frameA, const Frame& frameB, const A* shapeA,
        const B* shapeB, const typename GJK<A, B>::HintA& hintA, const typename GJK<A, B>::HintB& hintB, float limit,
        float* length, Point* point, Direction* normal)
    {
        GJK<A, B> query(frameA, frameB, shapeA, shapeB, hintA, hintB, kRayCastIterations, false);
        float lambda = 0.0f;
        Point contact;
        Vector towardsA;
        if (!query.rayCast(direction, &lambda, &contact, &towardsA, limit) || !(lambda < limit))
            return false;
        if (length)
            *length = lambda;
        if (point)
            *point = contact;
        if (normal)
            *normal = Direction(towardsA, false);
        return true;
    }

    /// The same against one capsule of a character, which lies in world coordinates already.
    template <class A>
    static bool castAgainstCharacterGeometry(const Vector& direction, const Frame& frameA, const A* shapeA,
        const CharacterGeometry* capsule, const typename GJK<A, CharacterGeometry>::HintA& hintA,
        const typename GJK<A, CharacterGeometry>::HintB& hintB, float limit, float* length, Point* point,
        Direction* normal)
    {
        return castAgainstRB(direction, frameA, Frame(), shapeA, capsule, hintA, hintB, limit, length, point, normal);
    }
};

/// Clears an optional output word of a pair cast.
inline void writeZero(int* word)
{
    if (word)
        *word = 0;
}

} // namespace kvr

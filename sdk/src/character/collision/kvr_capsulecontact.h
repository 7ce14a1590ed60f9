#pragma once

// What the collisions between a character's own capsules and between two characters' capsules
// share: the box that rejects far pairs cheaply, the contact of two capsules, and the row that
// carries it to the solver.

#include "character/kvr_charactergeometry.h"
#include "kvr_array.h"
#include "kvr_direction.h"
#include "kvr_linesegment.h"
#include "kvr_tuple.h"

namespace kvr {

class RBContactConstraint;
class RigidBodyModule;

/// An axis-aligned box around a capsule: centred on the middle of its segment, with half sizes
/// that enclose the capsule grown by `margin`.
struct CapsuleBox {
    CapsuleBox(const CharacterGeometry& capsule, float margin)
    {
        const Point start = capsule.getPoint1();
        const Vector half = capsule.getVector().scale(0.5f);
        const float reach = capsule.getRadius() + margin;
        centre = start + half;
        extent = half.abs() + Vector(reach, reach, reach);
    }

    /// Boxes that only touch still overlap.
    static bool overlap(
        const Point& centre1, const Vector& extent1, const Point& centre2, const Vector& extent2, float margin)
    {
        const Vector gap = centre1.getVectorTo(centre2).abs();
        const Vector reach = extent1 + extent2;
        return gap.getX() <= reach.getX() + margin && gap.getY() <= reach.getY() + margin
            && gap.getZ() <= reach.getZ() + margin;
    }

    Point centre;
    Vector extent;
};

/// Where two capsules touch, when their surfaces are closer than `epsilon`.
struct CapsuleContact {
    /// Midway between the two surfaces along the line of closest approach.
    Point point;
    /// From the first capsule towards the second.
    Direction normal;
    /// The separation of the surfaces (negative while they overlap) less half the epsilon.
    float error = 0.0f;

    /// False when the surfaces are `epsilon` or more apart, and when the segments meet (their
    /// closest points coincide, so that no normal can be told).
    bool find(const CharacterGeometry& first, const CharacterGeometry& second, float epsilon)
    {
        const LineSegment segment1(first.getPoint1(), first.getPoint2());
        const LineSegment segment2(second.getPoint1(), second.getPoint2());
        float s = 0.0f, t = 0.0f;
        segment1.getSquaredDistanceTo(segment2, &s, &t);
        const Point closest1 = segment1.getPointAt(s);
        const Point closest2 = segment2.getPointAt(t);
        const Direction towardsFirst(closest2.getVectorTo(closest1), false);
        if (towardsFirst.isZero())
            return false;
        const float distance = towardsFirst.getOriginalLength();
        const float radii = first.getRadius() + second.getRadius();
        if (!(radii + epsilon > distance))
            return false;
        const float depth = distance - radii;
        point = closest1 - towardsFirst.scale(depth * 0.5f + first.getRadius());
        normal = -towardsFirst;
        error = depth - 0.5f * epsilon;
        return true;
    }
};

/// The friction and restitution a capsule contact row carries.
struct CapsuleRowMaterial {
    float staticFriction = 0.0f;
    float dynamicFriction = 0.0f;
    float restitution = 0.0f;
};

/// A contact row from `module` between the bodies of two capsules, appended to `rows` for the
/// solver. Null, and nothing made, when either capsule has no simulated bone above it (no body
/// to push) or memory is refused; a row that `rows` has no room for goes back to the module.
RBContactConstraint* appendCapsuleRow(RigidBodyModule& module, Array<RBContactConstraint*>& rows, CharacterGeometry* g1,
    CharacterGeometry* g2, const CapsuleContact& contact, const CapsuleRowMaterial& material);

} // namespace kvr

#pragma once

// What the linear and the angular spring-damper share: which of their two rows went to the
// solver in the last step, and when they link their bodies.

#include "kvr_array.h"
#include "rigidbody/kvr_rbconstraint.h"
#include "rigidbody/kvr_rbjoint.h"
#include "rigidbody/kvr_rigidbody.h"

#include <cmath>

namespace kvr {

constexpr unsigned char kDamperRowInserted = 0x1;
constexpr unsigned char kSpringRowInserted = 0x2;

/// The rows marked in `insertedRows`, damper first.
inline void collectInsertedRows(
    unsigned char insertedRows, RBConstraint* damperRow, RBConstraint* springRow, Array<RBConstraint*>* rows)
{
    if (insertedRows & kDamperRowInserted)
        rows->add(damperRow);
    if (insertedRows & kSpringRowInserted)
        rows->add(springRow);
}

/// The spring row asks to close this share of the stretch or angle within the step.
constexpr float kSpringShareClosedPerStep = 0.5f;

/// How readily `body` moves at `point` along the unit `axis` under an impulse there: the inverse
/// of its effective mass, 0 for a body that is not dynamic.
inline float pointMobility(const RigidBody& body, const Point& point, const Vector& axis)
{
    if (!body.isDynamic())
        return 0.0f;
    const Vector lever = body.getOrigin().getVectorTo(point).cross(axis);
    return 1.0f / body.getMovingMass() + lever.dot(body.getInertiaTensor().transformInverted(lever, body.getFrame()));
}

/// The same for turning about the unit `axis` under an angular impulse.
inline float turnMobility(const RigidBody& body, const Vector& axis)
{
    return body.isDynamic() ? axis.dot(body.getInertiaTensor().transformInverted(axis, body.getFrame())) : 0.0f;
}

/// Bounds the spring row, whose spring force gives `impulse` in the step (signed like the row's
/// impulse). With w the bodies' `mobility` along the row, k w dt^2 is (omega dt)^2, and when it
/// is at most the share closed per step the spring's own impulse can never carry the bodies
/// further than the row asks, even from rest: the step resolves the spring, and the row gives
/// exactly that impulse, the force a spring has, so an undamped swing keeps its energy. A row
/// free to give less would hold back a body that already moves towards rest faster than the
/// target, and take energy out of every swing. A stiffer spring is held to the target within
/// the impulse of its force, on either side, which keeps it stable however stiff.
inline void boundSpringImpulse(RBConstraint& row, float impulse, float k, float mobility, float dt)
{
    if (k * mobility * dt * dt <= kSpringShareClosedPerStep) {
        row.setMaximumMagnitude(impulse);
        row.setMinimumMagnitude(impulse);
        return;
    }
    const float bound = std::fabs(impulse);
    row.setMaximumMagnitude(bound);
    row.setMinimumMagnitude(-bound);
}

/// A spring-damper without stiffness or damping does nothing, so it ties nothing together.
inline bool springDamperLinks(bool broken, float k, float d) { return !broken && (k > 0.0f || d > 0.0f); }

/// Any mode other than `FAST` (a stored byte may hold any value) shows as stable.
inline const char* simulationModeText(RBJoint::SimulationMode mode)
{
    return mode == RBJoint::FAST ? "Fast" : "Stable";
}

} // namespace kvr

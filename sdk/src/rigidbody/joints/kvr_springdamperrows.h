#pragma once

// What the linear and the angular spring-damper share: which of their two rows went to the
// solver in the last step, and when they link their bodies.

#include "kvr_array.h"
#include "rigidbody/kvr_rbjoint.h"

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

/// A spring-damper without stiffness or damping does nothing, so it ties nothing together.
inline bool springDamperLinks(bool broken, float k, float d) { return !broken && (k > 0.0f || d > 0.0f); }

/// Any mode other than `FAST` (a stored byte may hold any value) shows as stable.
inline const char* simulationModeText(RBJoint::SimulationMode mode)
{
    return mode == RBJoint::FAST ? "Fast" : "Stable";
}

} // namespace kvr

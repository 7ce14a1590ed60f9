// The rows that act on whole bodies rather than at a point: linear, angular and angular-linear.

#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbangularlinearconstraint.h"
#include "rigidbody/kvr_rblinearconstraint.h"
#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

namespace {

// Called from the derived constructors with their own className(), after the RBConstraint
// constructor has already announced the same address under the base name.
void announceRow(const RBConstraint* row, const char* name)
{
    KVR_REMOTE_DEBUG(
        RemoteDebug::kRowMask, createObject(row, RemoteDebug::kConstraintRow, name, RemoteDebug::kRowMask));
}

} // namespace

RBLinearConstraint::RBLinearConstraint() { announceRow(this, className()); }

RBLinearConstraint::~RBLinearConstraint() = default;

Vector RBLinearConstraint::getRelativeVelocity() const { return getBody2()->getVelocity() - getBody1()->getVelocity(); }

// Uses the bodies' linear velocities alone, so spin adds nothing, and normalizes the axes so that
// their length does not matter.
float RBLinearConstraint::getRelativeConstraintVelocity() const
{
    return getAxis2().normalize().dot(getBody2()->getVelocity())
        - getAxis1().normalize().dot(getBody1()->getVelocity());
}

RBAngularConstraint::RBAngularConstraint() { announceRow(this, className()); }

RBAngularConstraint::~RBAngularConstraint() = default;

// The axes are used at their given length, which scales the result: with both at (0, 0, 2), spins
// about z of 3 for body 2 and 1 for body 1 give 6 - 2 = 4.
float RBAngularConstraint::getRelativeConstraintVelocity() const
{
    return getAxis2().dot(getBody2()->getAngularVelocity()) - getAxis1().dot(getBody1()->getAngularVelocity());
}

RBAngularLinearConstraint::RBAngularLinearConstraint() { announceRow(this, className()); }

RBAngularLinearConstraint::~RBAngularLinearConstraint() = default;

} // namespace kvr

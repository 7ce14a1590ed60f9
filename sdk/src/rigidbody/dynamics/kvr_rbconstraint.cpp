/*
 * Stores the values of solver rows and mirrors them to the remote debugger. Constructors announce
 * a row and its labelled values; setters then store a new value, and most publish it again under
 * the same label. Setting a body, axis, error, target or magnitude limit also raises m_dirty,
 * which nothing here clears. A contact row builds on a point row and that on the plain row, so
 * default construction announces at all three levels in turn.
 */
#include "rigidbody/kvr_rbconstraint.h"

#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbpointconstraint.h"
#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

namespace {

constexpr unsigned int kRowMask = RemoteDebug::kRowMask;
constexpr unsigned int kObjectMask = RemoteDebug::kObjectMask;

// Rows are made and refilled every step, so their values go out under the row mask.
template <class T> void publishRow(const void* row, const char* label, const T& value, bool announce, unsigned int mask)
{
    // Constructors pass announce as true to introduce a label; setters and reset pass false to
    // update it.
    KVR_REMOTE_DEBUG(mask, writeParameter(value, row, announce, label, mask));
}

} // namespace

// --- Row -------------------------------------------------------------------------------------

RBConstraint::RBConstraint()
{
    // The object is announced before its values, which refer to it by address. A className() call
    // made here cannot reach a derived class's override, so derived constructors announce the same
    // address again under their own name.
    KVR_REMOTE_DEBUG(kRowMask, createObject(this, RemoteDebug::kConstraintRow, className(), kRowMask));
    publishRow(this, "Error", m_error, true, kRowMask);
    publishRow(this, "Target", m_target, true, kRowMask);
    publishRow(this, "Body 1", static_cast<const void*>(m_body1), true, kRowMask);
    publishRow(this, "Body 2", static_cast<const void*>(m_body2), true, kRowMask);
    publishRow(this, "Axis 1", m_axis1, true, kRowMask);
    publishRow(this, "Axis 2", m_axis2, true, kRowMask);
}

RBConstraint::~RBConstraint() = default;

// Clears the magnitude, error, target and solver data but keeps the bodies, axes and magnitude
// limits, so a reused row carries these over until they are set again.
void RBConstraint::reset()
{
    m_magnitude = 0.0f;
    m_error = 0.0f;
    m_target = 0.0f;
    m_dirty = true;
    m_solverData = nullptr;
}

void RBConstraint::setBody1(RigidBody* body)
{
    m_body1 = body;
    m_dirty = true;
    publishRow(this, "Body 1", static_cast<const void*>(m_body1), false, kRowMask);
}

void RBConstraint::setBody2(RigidBody* body)
{
    m_body2 = body;
    m_dirty = true;
    publishRow(this, "Body 2", static_cast<const void*>(m_body2), false, kRowMask);
}

void RBConstraint::setAxis1(const Vector& axis)
{
    m_axis1 = axis;
    m_dirty = true;
    publishRow(this, "Axis 1", m_axis1, false, kRowMask);
    publishRow(this, "Axis", m_axis1, false, kRowMask);
}

void RBConstraint::setAxis2(const Vector& axis)
{
    m_axis2 = axis;
    m_dirty = true;
    publishRow(this, "Axis 2", m_axis2, false, kRowMask);
    publishRow(this, "Axis", m_axis2, false, kRowMask);
}

void RBConstraint::setConstraintError(float error)
{
    m_error = error;
    m_dirty = true;
    publishRow(this, "Error", m_error, false, kRowMask);
}

void RBConstraint::setTarget(float target)
{
    m_target = target;
    m_dirty = true;
    publishRow(this, "Target", m_target, false, kRowMask);
}

void RBConstraint::setMaximumMagnitude(float magnitude)
{
    m_maximumMagnitude = magnitude;
    m_dirty = true;
}

void RBConstraint::setMinimumMagnitude(float magnitude)
{
    m_minimumMagnitude = magnitude;
    m_dirty = true;
}

// --- Point row -------------------------------------------------------------------------------

RBPointConstraint::RBPointConstraint()
{
    KVR_REMOTE_DEBUG(kRowMask, createObject(this, RemoteDebug::kConstraintRow, className(), kRowMask));
    publishRow(this, "Point", m_point, true, kRowMask);
    publishRow(this, "Axis", getAxis1(), true, kRowMask);
}

RBPointConstraint::~RBPointConstraint() = default;

void RBPointConstraint::setPoint(const Point& point)
{
    m_point = point;
    publishRow(this, "Point", m_point, false, kRowMask);
}

void RBPointConstraint::setAxis(const Vector& axis)
{
    setAxis1(axis);
    setAxis2(axis);
}

// Places the point halfway between p1 and p2 and takes the error as half their separation measured
// along axis 1, so the axis must be set before this call. With axis (0, 0, 1), p1 at the origin
// and p2 at (0, 0, 2), half is (0, 0, 1), the point lands at (0, 0, 1) and the error is 1;
// swapping p1 and p2 gives -1.
void RBPointConstraint::setMidPoint(const Point& p1, const Point& p2)
{
    const Vector half = p1.getVectorTo(p2).scale(0.5f);
    setPoint(p1 + half);
    setConstraintError(getAxis1().normalize().dot(half));
}

// Both bodies must be set, as neither pointer is checked.
Vector RBPointConstraint::getRelativeVelocity() const
{
    return getBody2()->getGlobalPointVelocity(m_point) - getBody1()->getGlobalPointVelocity(m_point);
}

// Takes each body's point velocity along its own axis, body 2 minus body 1. With both axes at (0,
// 0, 1), speeds of 3 for body 2 and 1 for body 1 give 2. After setAxis this equals
// getRelativeVelocity() projected on the common axis.
float RBPointConstraint::getRelativeConstraintVelocity() const
{
    return getAxis2().normalize().dot(getBody2()->getGlobalPointVelocity(m_point))
        - getAxis1().normalize().dot(getBody1()->getGlobalPointVelocity(m_point));
}

// --- Contact row -----------------------------------------------------------------------------

RBContactConstraint::RBContactConstraint()
{
    // A contact may push but not pull, so the magnitude starts with a floor of zero.
    setMinimumMagnitude(0.0f);
    KVR_REMOTE_DEBUG(kRowMask, createObject(this, RemoteDebug::kConstraintRow, className(), kRowMask));
    publishRow(this, "Enabled", false, true, kRowMask);
    publishSurfaceValues(true);
}

RBContactConstraint::RBContactConstraint(const RBContactConstraint& other)
    : RBPointConstraint(other)
    , ListLinks<RBContactConstraint>(ListLinks<RBContactConstraint>())
{
    // The links are those of a row in no list, whatever list `other` is in.
    copyContactValues(other);
}

// Leaves the list links alone: this row stays in the list it is in, and taking over the links of
// other would corrupt both lists.
RBContactConstraint& RBContactConstraint::operator=(const RBContactConstraint& other)
{
    RBPointConstraint::operator=(other);
    copyContactValues(other);
    return *this;
}

RBContactConstraint::~RBContactConstraint() = default;

// Shared by the copy constructor and the assignment, so a field added to the contact row must be
// added here or both lose it.
void RBContactConstraint::copyContactValues(const RBContactConstraint& other)
{
    m_staticFriction = other.m_staticFriction;
    m_dynamicFriction = other.m_dynamicFriction;
    m_restitution = other.m_restitution;
    m_frictionMagnitude = other.m_frictionMagnitude;
    m_pendingBounce = other.m_pendingBounce;
    m_stoppedImpact = other.m_stoppedImpact;
    m_closesAsImpact = other.m_closesAsImpact;
    m_frictionDirection = other.m_frictionDirection;
    m_detectorHashCode = other.m_detectorHashCode;
    m_detectorCounter = other.m_detectorCounter;
    m_element1 = other.m_element1;
    m_element2 = other.m_element2;
    m_geometryData1 = other.m_geometryData1;
    m_geometryData2 = other.m_geometryData2;
    m_extraGeometryData1 = other.m_extraGeometryData1;
    m_extraGeometryData2 = other.m_extraGeometryData2;
    m_relativeSurfaceVelocity = other.m_relativeSurfaceVelocity;
}

void RBContactConstraint::publishSurfaceValues(bool announce) const
{
    publishRow(this, "Static Friction", m_staticFriction, announce, kObjectMask);
    publishRow(this, "Dynamic Friction", m_dynamicFriction, announce, kObjectMask);
    publishRow(this, "Restitution", m_restitution, announce, kObjectMask);
    publishRow(this, "Friction Magnitude", m_frictionMagnitude, announce, kObjectMask);
    publishRow(this, "Friction Direction", Vector(m_frictionDirection), announce, kObjectMask);
    publishRow(this, "Relative Surface Velocity", m_relativeSurfaceVelocity, announce, kObjectMask);
}

// Friction coefficients, restitution, friction direction, elements and geometry data keep their
// old values until they are set again.
void RBContactConstraint::reset()
{
    RBConstraint::reset();
    m_relativeSurfaceVelocity = Vector();
    m_frictionMagnitude = 0.0f;
    m_pendingBounce = 0.0f;
    m_stoppedImpact = false;
    m_closesAsImpact = false;
    // The base reset keeps the limits, so a range narrowed during the last use is opened here
    // again to zero and above.
    setMinimumMagnitude(0.0f);
    setMaximumMagnitude(kFloatMax);
    m_detectorHashCode = 0;
    m_detectorCounter = 0;
    // Several fields above were written without their setters, so the surface values are published
    // here together.
    publishSurfaceValues(false);
}

void RBContactConstraint::setStaticFriction(float friction)
{
    m_staticFriction = friction;
    publishRow(this, "Static Friction", m_staticFriction, false, kObjectMask);
}

void RBContactConstraint::setDynamicFriction(float friction)
{
    m_dynamicFriction = friction;
    publishRow(this, "Dynamic Friction", m_dynamicFriction, false, kObjectMask);
}

void RBContactConstraint::setRestitution(float restitution)
{
    m_restitution = restitution;
    publishRow(this, "Restitution", m_restitution, false, kObjectMask);
}

void RBContactConstraint::setFrictionMagnitude(float magnitude)
{
    m_frictionMagnitude = magnitude;
    publishRow(this, "Friction Magnitude", m_frictionMagnitude, false, kObjectMask);
}

void RBContactConstraint::setFrictionDirection(const Direction& direction)
{
    m_frictionDirection = direction;
    publishRow(this, "Friction Direction", Vector(m_frictionDirection), false, kObjectMask);
}

void RBContactConstraint::setRelativeSurfaceVelocity(const Vector& velocity)
{
    m_relativeSurfaceVelocity = velocity;
    publishRow(this, "Relative Surface Velocity", m_relativeSurfaceVelocity, false, kObjectMask);
}

} // namespace kvr

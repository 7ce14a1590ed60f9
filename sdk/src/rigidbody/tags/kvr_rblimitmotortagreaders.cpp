/*
 * Builds linear and angular joint limits and motors between two rigid bodies. The four readers
 * reuse the joint reader base for body names, frame conversion and closing: attribute callbacks
 * store converted points or axes and plain numbers, and onEnd() finds the bodies, constructs the
 * item and applies an optional bound. A zero axis is reported whether or not the bodies were
 * found, and construction depends on the bodies alone. finish() runs in either case, so the
 * element is closed even without an item.
 */
#include "rigidbody/kvr_rblimitmotortagreaders.h"

#include "kvr_debug.h"
#include "rigidbody/kvr_rbangularjointlimit.h"
#include "rigidbody/kvr_rbangularmotor.h"
#include "rigidbody/kvr_rblinearjointlimit.h"
#include "rigidbody/kvr_rblinearmotor.h"
#include "rigidbody/tags/kvr_tagsupport.h"

namespace kvr {

// --- Linear limit ------------------------------------------------------------------------------

RBLinearJointLimitTagReader::~RBLinearJointLimitTagReader() = default;

TagReader* RBLinearJointLimitTagReader::clone() const { return KVR_NEW RBLinearJointLimitTagReader; }

Item* RBLinearJointLimitTagReader::getItem() { return m_limit; }

void RBLinearJointLimitTagReader::onAttribute(String name, int count, float* values)
{
    // Lists shorter than three numbers are skipped before the conversion, which reads three
    // values; the point then keeps its earlier value.
    if (count >= kVectorLength) {
        if (name == "point1")
            m_point1 = toWorldPoint(values);
        else if (name == "point2")
            m_point2 = toWorldPoint(values);
    }
    RBJointTagReader::onAttribute(name, count, values);
}

void RBLinearJointLimitTagReader::onAttribute(String name, float value)
{
    // The distance goes into the constructor, while the break threshold is applied afterwards
    // through a setter, and only if it is not negative.
    if (name == "maxdistance")
        m_maxDistance = value;
    else if (name == "breakthreshold")
        m_breakThreshold = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBLinearJointLimitTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    if (findBodies("RBLinearJointLimitTagReader", &body1, &body2)) {
        // The constructor takes body and point in pairs, point1 with body1 and point2 with body2,
        // so exchanging the bodies means exchanging the points too.
        m_limit = KVR_NEW RBLinearJointLimit(body1, m_point1, body2, m_point2, m_maxDistance);
        // With a threshold of 0 the setter is called with 0; with -1 it is not called and the
        // limit keeps what its constructor set.
        if (m_limit && m_breakThreshold >= 0.0f)
            m_limit->setBreakThreshold(m_breakThreshold);
    }
    finish(m_limit);
}

// --- Angular limit -----------------------------------------------------------------------------

RBAngularJointLimitTagReader::~RBAngularJointLimitTagReader() = default;

TagReader* RBAngularJointLimitTagReader::clone() const { return KVR_NEW RBAngularJointLimitTagReader; }

Item* RBAngularJointLimitTagReader::getItem() { return m_limit; }

void RBAngularJointLimitTagReader::onAttribute(String name, int count, float* values)
{
    if (count >= kVectorLength) {
        if (name == "axis1")
            m_axis1 = toWorldAxis(values);
        else if (name == "axis2")
            m_axis2 = toWorldAxis(values);
    }
    RBJointTagReader::onAttribute(name, count, values);
}

void RBAngularJointLimitTagReader::onAttribute(String name, float value)
{
    if (name == "maxangle")
        m_maxAngle = value;
    else if (name == "breakthreshold")
        m_breakThreshold = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBAngularJointLimitTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    const bool found = findBodies("RBAngularJointLimitTagReader", &body1, &body2);
    // Tested outside the found branch so that one reading of the element reports missing bodies
    // and missing axes together.
    if (m_axis1.isZero())
        KVR_ERROR("Axis1 not defined");
    if (m_axis2.isZero())
        KVR_ERROR("Axis2 not defined");
    if (found) {
        // A zero axis was only reported above, so axisOrX() stands between it and the constructor.
        m_limit = KVR_NEW RBAngularJointLimit(body1, tags::axisOrX(m_axis1), body2, tags::axisOrX(m_axis2), m_maxAngle);
        if (m_limit && m_breakThreshold >= 0.0f)
            m_limit->setBreakThreshold(m_breakThreshold);
    }
    finish(m_limit);
}

// --- Linear motor ------------------------------------------------------------------------------

RBLinearMotorTagReader::~RBLinearMotorTagReader() = default;

TagReader* RBLinearMotorTagReader::clone() const { return KVR_NEW RBLinearMotorTagReader; }

Item* RBLinearMotorTagReader::getItem() { return m_motor; }

void RBLinearMotorTagReader::onAttribute(String name, int count, float* values)
{
    if (name == "axis" && count >= kVectorLength)
        m_axis = toWorldAxis(values);
    RBJointTagReader::onAttribute(name, count, values);
}

void RBLinearMotorTagReader::onAttribute(String name, float value)
{
    if (name == "velocity")
        m_velocity = value;
    else if (name == "maxforce")
        m_maxForce = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBLinearMotorTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    // The result is held until the axis has been tested; branching on it at once would hide the
    // axis message when a body is missing.
    const bool found = findBodies("RBLinearMotorTagReader", &body1, &body2);
    if (m_axis.isZero())
        KVR_ERROR("Axis not defined");
    if (found) {
        // The velocity goes in at construction and the force bound through a setter, so a negative
        // maxforce leaves the motor with its own bound.
        m_motor = KVR_NEW RBLinearMotor(body1, body2, tags::axisOrX(m_axis), m_velocity);
        // The default bound, the largest float, is set as well: it is not negative.
        if (m_motor && m_maxForce >= 0.0f)
            m_motor->setMaximumForce(m_maxForce);
    }
    finish(m_motor);
}

// --- Angular motor -----------------------------------------------------------------------------

RBAngularMotorTagReader::~RBAngularMotorTagReader() = default;

TagReader* RBAngularMotorTagReader::clone() const { return KVR_NEW RBAngularMotorTagReader; }

Item* RBAngularMotorTagReader::getItem() { return m_motor; }

void RBAngularMotorTagReader::onAttribute(String name, int count, float* values)
{
    if (name == "axis" && count >= kVectorLength)
        m_axis = toWorldAxis(values);
    RBJointTagReader::onAttribute(name, count, values);
}

void RBAngularMotorTagReader::onAttribute(String name, float value)
{
    if (name == "angularvelocity")
        m_angularVelocity = value;
    else if (name == "maxtorque")
        m_maxTorque = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBAngularMotorTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    const bool found = findBodies("RBAngularMotorTagReader", &body1, &body2);
    if (m_axis.isZero())
        KVR_ERROR("Axis not defined");
    if (found) {
        m_motor = KVR_NEW RBAngularMotor(body1, body2, tags::axisOrX(m_axis), m_angularVelocity);
        // A torque bound of 0 passes this test and is set; a negative or NaN one is not.
        if (m_motor && m_maxTorque >= 0.0f)
            m_motor->setMaximumTorque(m_maxTorque);
    }
    // Kept outside the branch because the base class's end handling must run for an element
    // without a motor too.
    finish(m_motor);
}

} // namespace kvr

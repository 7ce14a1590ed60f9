/*
 * Builds linear and angular spring dampers between two bodies. Attributes are stored first, and
 * the spring is constructed at the end tag once both bodies are found; the break limit and the
 * simulation mode are then set on the new spring, each only when its stored value calls for it.
 * Without both bodies no spring is made, and finish() still closes the element.
 */
#include "rigidbody/kvr_rbspringdampertagreaders.h"

#include "kvr_debug.h"
#include "rigidbody/kvr_rbangularspringdamper.h"
#include "rigidbody/kvr_rbspringdamper.h"

namespace kvr {

namespace {

/// A break angle is applied only below half a turn; at pi or more the spring keeps its own.
constexpr float kHalfTurn = 3.1415927f;
/// The break length that stands for one not given.
constexpr float kNoBreakLength = 3.4028235e38f;

} // namespace

// --- Linear ------------------------------------------------------------------------------------

RBSpringDamperTagReader::~RBSpringDamperTagReader() = default;

TagReader* RBSpringDamperTagReader::clone() const { return KVR_NEW RBSpringDamperTagReader; }

Item* RBSpringDamperTagReader::getItem() { return m_spring; }

void RBSpringDamperTagReader::onAttribute(String name, int count, float* values)
{
    if (count >= kVectorLength) {
        if (name == "point1")
            m_point1 = toWorldPoint(values);
        else if (name == "point2")
            m_point2 = toWorldPoint(values);
    }
    RBJointTagReader::onAttribute(name, count, values);
}

void RBSpringDamperTagReader::onAttribute(String name, float value)
{
    if (name == "k")
        m_k = value;
    else if (name == "d")
        m_d = value;
    else if (name == "restlength")
        m_restLength = value;
    else if (name == "breaklength")
        m_breakLength = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBSpringDamperTagReader::onAttribute(String name, String value)
{
    if (name == "mode")
        m_mode = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBSpringDamperTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    if (findBodies("RBSpringDamperTagReader", &body1, &body2)) {
        m_spring = KVR_NEW RBSpringDamper(body1, m_point1, body2, m_point2, m_k, m_d, m_restLength);
        if (m_spring) {
            // A break length counts as given if it differs at all from the sentinel, so the
            // field's initial value and kNoBreakLength must be the same float. A length of 2.5 is
            // passed on.
            if (m_breakLength != kNoBreakLength)
                m_spring->setBreakLength(m_breakLength);
            // Text other than fast leaves the spring in the mode it was constructed with.
            if (m_mode == "fast")
                m_spring->setSimulationMode(RBJoint::FAST);
        }
    }
    finish(m_spring);
}

// --- Angular -----------------------------------------------------------------------------------

RBAngularSpringDamperTagReader::~RBAngularSpringDamperTagReader() = default;

TagReader* RBAngularSpringDamperTagReader::clone() const { return KVR_NEW RBAngularSpringDamperTagReader; }

Item* RBAngularSpringDamperTagReader::getItem() { return m_spring; }

void RBAngularSpringDamperTagReader::onAttribute(String name, int count, float* values)
{
    // One length test covers both axes. They are converted as vectors rather than directions, and
    // onEnd() tests their length.
    if (count >= kVectorLength) {
        if (name == "axis1")
            m_axis1 = toWorldVector(values);
        else if (name == "axis2")
            m_axis2 = toWorldVector(values);
    }
    RBJointTagReader::onAttribute(name, count, values);
}

void RBAngularSpringDamperTagReader::onAttribute(String name, float value)
{
    if (name == "k")
        m_k = value;
    else if (name == "d")
        m_d = value;
    else if (name == "breakangle")
        m_breakAngle = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBAngularSpringDamperTagReader::onAttribute(String name, String value)
{
    if (name == "mode")
        m_mode = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBAngularSpringDamperTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    const bool found = findBodies("RBAngularSpringDamperTagReader", &body1, &body2);
    // Written as a negation so that a NaN length, for which the comparison is false, is reported
    // like a zero one. Both axes are tested even if a body is missing.
    if (!(m_axis1.getLength() > 0.0f))
        KVR_ERROR("Axis1 not defined");
    if (!(m_axis2.getLength() > 0.0f))
        KVR_ERROR("Axis2 not defined");
    if (found) {
        m_spring = KVR_NEW RBAngularSpringDamper(body1, m_axis1, body2, m_axis2, m_k, m_d);
        if (m_spring) {
            // An angle of 1.5 is set; 3.2 is not, nor is NaN, and the spring then keeps the angle
            // it was constructed with.
            if (m_breakAngle < kHalfTurn)
                m_spring->setBreakAngle(m_breakAngle);
            if (m_mode == "fast")
                m_spring->setSimulationMode(RBJoint::FAST);
        }
    }
    finish(m_spring);
}

} // namespace kvr

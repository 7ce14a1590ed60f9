/*
 * Builds rigid body joints from their elements. Attribute callbacks store body names, points, axes
 * and break thresholds, with points and axes converted through the output frame as they arrive;
 * the end tag then looks up the two bodies by name and constructs the joint from what was stored.
 * A shared base class does the lookup, the conversions and the closing step, and a second base
 * adds the point and axis for hinge, sliding and prismatic joints. When a body is missing no joint
 * is made, but the element is still closed through finish().
 */
#include "rigidbody/kvr_rbjointtagreaders.h"

#include "kvr_debug.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbfixedjoint.h"
#include "rigidbody/kvr_rbfixedorientationjoint.h"
#include "rigidbody/kvr_rbhingejoint.h"
#include "rigidbody/kvr_rbprismaticjoint.h"
#include "rigidbody/kvr_rbslidingjoint.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/tags/kvr_tagsupport.h"

namespace kvr {

// --- Shared ------------------------------------------------------------------------------------

RBJointTagReader::~RBJointTagReader() = default;

void RBJointTagReader::onAttribute(String name, bool value)
{
    if (name == "blockinteractions")
        m_blockInteractions = value;
    ItemTagReader::onAttribute(name, value);
}

// Only the names are kept here; findBodies() resolves them at the end tag, so body1 and body2 may
// come in either order.
void RBJointTagReader::onAttribute(String name, String value)
{
    if (name == "body1")
        m_body1 = value;
    else if (name == "body2")
        m_body2 = value;
    ItemTagReader::onAttribute(name, value);
}

// The three thresholds are kept apart, so a linear value does not overwrite the common one and the
// order of the attributes has no effect on what is stored. Other names are ignored, which lets
// callers pass their float attributes without testing the name.
void RBJointTagReader::BreakThresholds::read(const String& name, float value)
{
    if (name == "breakthreshold")
        both = value;
    else if (name == "linearbreakthreshold")
        linear = value;
    else if (name == "angularbreakthreshold")
        angular = value;
}

// Both lookups run before the result is formed, so an element with two wrong names gets two
// messages. On false one of the pointers may still be set; use the pair only on true.
bool RBJointTagReader::findBodies(const char* readerName, RigidBody** body1, RigidBody** body2) const
{
    // An item of another class under the name is no body either.
    *body1 = tags::findItem<RigidBody>(*this, m_body1);
    if (!*body1)
        KVR_ERROR(readerName << " - RB1 " << m_body1 << " not found!");
    *body2 = tags::findItem<RigidBody>(*this, m_body2);
    if (!*body2)
        KVR_ERROR(readerName << " - RB2 " << m_body2 << " not found!");
    return *body1 && *body2;
}

// Reads three numbers without knowing the count, so the caller must have checked count >=
// kVectorLength first.
Point RBJointTagReader::toWorldPoint(const float* values) const
{
    return tags::outputFrame(*this).transformToParent(Point(values[0], values[1], values[2]));
}

// The argument's type picks the transformToParent() overload, so an axis has to go in as a
// Direction and not as a Point.
Direction RBJointTagReader::toWorldAxis(const float* values) const
{
    return tags::outputFrame(*this).transformToParent(Direction(values[0], values[1], values[2], false));
}

Vector RBJointTagReader::toWorldVector(const float* values) const
{
    return tags::outputFrame(*this).transformToParent(Vector(values[0], values[1], values[2]));
}

// Insertion comes before the base class's end handling. Readers call this even when no joint was
// built, since they override onEnd() and the base version would otherwise not run.
void RBJointTagReader::finish(Item* item)
{
    insertItem(item);
    ItemTagReader::onEnd();
}

// --- Ball --------------------------------------------------------------------------------------

RBBallJointTagReader::~RBBallJointTagReader() = default;

TagReader* RBBallJointTagReader::clone() const { return KVR_NEW RBBallJointTagReader; }

Item* RBBallJointTagReader::getItem() { return m_joint; }

void RBBallJointTagReader::onAttribute(String name, int count, float* values)
{
    // Three or more numbers are accepted and those after the third are ignored; with fewer, the
    // stored point stays as it was.
    if (name == "point" && count >= kVectorLength)
        m_point = toWorldPoint(values);
    RBJointTagReader::onAttribute(name, count, values);
}

void RBBallJointTagReader::onAttribute(String name, float value)
{
    if (name == "breakthreshold")
        m_breakThreshold = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBBallJointTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    if (findBodies("RBBallJointTagReader", &body1, &body2)) {
        m_joint = KVR_NEW RBBallJoint(body1, body2, m_point, getBlockInteractions());
        // A threshold of 0 is passed on; a negative or NaN one leaves the joint with the value its
        // constructor gave it.
        if (m_joint && m_breakThreshold >= 0.0f)
            m_joint->setBreakThreshold(m_breakThreshold);
    }
    finish(m_joint);
}

// --- Fixed -------------------------------------------------------------------------------------

RBFixedJointTagReader::~RBFixedJointTagReader() = default;

TagReader* RBFixedJointTagReader::clone() const { return KVR_NEW RBFixedJointTagReader; }

Item* RBFixedJointTagReader::getItem() { return m_joint; }

void RBFixedJointTagReader::onAttribute(String name, int count, float* values)
{
    if (name == "point" && count >= kVectorLength)
        m_point = toWorldPoint(values);
    RBJointTagReader::onAttribute(name, count, values);
}

void RBFixedJointTagReader::onAttribute(String name, float value)
{
    m_thresholds.read(name, value);
    RBJointTagReader::onAttribute(name, value);
}

void RBFixedJointTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    if (findBodies("RBFixedJointTagReader", &body1, &body2)) {
        m_joint = KVR_NEW RBFixedJoint(body1, body2, m_point, getBlockInteractions());
        if (m_joint)
            m_thresholds.applyTo(m_joint);
    }
    finish(m_joint);
}

// --- Fixed orientation -------------------------------------------------------------------------

RBFixedOrientationJointTagReader::~RBFixedOrientationJointTagReader() = default;

TagReader* RBFixedOrientationJointTagReader::clone() const { return KVR_NEW RBFixedOrientationJointTagReader; }

Item* RBFixedOrientationJointTagReader::getItem() { return m_joint; }

void RBFixedOrientationJointTagReader::onAttribute(String name, float value)
{
    if (name == "breakthreshold")
        m_breakThreshold = value;
    RBJointTagReader::onAttribute(name, value);
}

void RBFixedOrientationJointTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    if (findBodies("RBFixedOrientationJointTagReader", &body1, &body2)) {
        // This joint takes no point, so the bodies and the block flag are all that reach the
        // constructor.
        m_joint = KVR_NEW RBFixedOrientationJoint(body1, body2, getBlockInteractions());
        if (m_joint && m_breakThreshold >= 0.0f)
            m_joint->setBreakThreshold(m_breakThreshold);
    }
    finish(m_joint);
}

// --- Joints with an axis -----------------------------------------------------------------------

RBAxisJointTagReader::~RBAxisJointTagReader() = default;

void RBAxisJointTagReader::onAttribute(String name, int count, float* values)
{
    // One length test guards both names, because either conversion reads values[0] to values[2].
    if (count >= kVectorLength) {
        if (name == "point")
            m_point = toWorldPoint(values);
        else if (name == "axis")
            m_axis = toWorldAxis(values);
    }
    RBJointTagReader::onAttribute(name, count, values);
}

void RBAxisJointTagReader::onAttribute(String name, float value)
{
    m_thresholds.read(name, value);
    RBJointTagReader::onAttribute(name, value);
}

// The result reflects the bodies alone. A zero axis is reported but does not stop the joint, so
// callers pass m_axis through tags::axisOrX() before using it. With a missing body and a zero
// axis, both messages appear.
bool RBAxisJointTagReader::prepare(
    const char* readerName, const char* axisMessage, RigidBody** body1, RigidBody** body2) const
{
    const bool found = findBodies(readerName, body1, body2);
    if (m_axis.isZero())
        KVR_ERROR(axisMessage);
    return found;
}

RBHingeJointTagReader::~RBHingeJointTagReader() = default;

TagReader* RBHingeJointTagReader::clone() const { return KVR_NEW RBHingeJointTagReader; }

Item* RBHingeJointTagReader::getItem() { return m_joint; }

void RBHingeJointTagReader::onEnd()
{
    // Left unset here; prepare() writes both pointers, to null for a body that was not found,
    // before they are read.
    RigidBody* body1;
    RigidBody* body2;
    if (prepare("RBHingeJointTagReader", "Hinge axis not defined", &body1, &body2)) {
        m_joint = KVR_NEW RBHingeJoint(body1, body2, m_point, tags::axisOrX(m_axis), getBlockInteractions());
        if (m_joint)
            m_thresholds.applyTo(m_joint);
    }
    finish(m_joint);
}

RBSlidingJointTagReader::~RBSlidingJointTagReader() = default;

TagReader* RBSlidingJointTagReader::clone() const { return KVR_NEW RBSlidingJointTagReader; }

Item* RBSlidingJointTagReader::getItem() { return m_joint; }

// Keeps the hinge's order of steps: prepare, construct, apply the thresholds, then finish()
// outside the condition.
void RBSlidingJointTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    if (prepare("RBSlidingJointTagReader", "Sliding axis not defined", &body1, &body2)) {
        m_joint = KVR_NEW RBSlidingJoint(body1, body2, m_point, tags::axisOrX(m_axis), getBlockInteractions());
        if (m_joint)
            m_thresholds.applyTo(m_joint);
    }
    finish(m_joint);
}

RBPrismaticJointTagReader::~RBPrismaticJointTagReader() = default;

TagReader* RBPrismaticJointTagReader::clone() const { return KVR_NEW RBPrismaticJointTagReader; }

Item* RBPrismaticJointTagReader::getItem() { return m_joint; }

void RBPrismaticJointTagReader::onEnd()
{
    RigidBody* body1;
    RigidBody* body2;
    if (prepare("RBPrismaticJointTagReader", "Axis not defined", &body1, &body2)) {
        m_joint = KVR_NEW RBPrismaticJoint(body1, body2, m_point, tags::axisOrX(m_axis), getBlockInteractions());
        if (m_joint)
            m_thresholds.applyTo(m_joint);
    }
    finish(m_joint);
}

} // namespace kvr

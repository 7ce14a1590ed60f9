#include "rigidbody/kvr_rigidbodytagreader.h"

#include "kvr_debug.h"
#include "reader/kvr_frametagreader.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbelementtagreader.h"
#include "rigidbody/kvr_rbutil.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/tags/kvr_tagsupport.h"

namespace kvr {

namespace {

/// Velocities and the diagonal of an inertia tensor take three numbers, a full tensor six.
constexpr int kVectorLength = 3;
constexpr int kFullTensorLength = 6;

} // namespace

RigidBodyTagReader::RigidBodyTagReader(const RigidBodyTagReader& other)
    : ItemTagReader(other)
{
    *this = other;
}

RigidBodyTagReader& RigidBodyTagReader::operator=(const RigidBodyTagReader& other)
{
    ItemTagReader::operator=(other);
    m_frame = other.m_frame;
    m_velocity = other.m_velocity;
    m_angularVelocity = other.m_angularVelocity;
    m_mass = other.m_mass;
    m_inertiaTensor = other.m_inertiaTensor;
    m_automaticInertia = other.m_automaticInertia;
    m_dynamic = other.m_dynamic;
    m_active = other.m_active;
    m_type = other.m_type;
    m_typeFromInt = other.m_typeFromInt;
    // The body belongs to the reader that made it.
    m_body = nullptr;
    return *this;
}

RigidBodyTagReader::~RigidBodyTagReader() = default;

TagReader* RigidBodyTagReader::clone() const { return KVR_NEW RigidBodyTagReader; }

Item* RigidBodyTagReader::getItem() { return m_body; }

void RigidBodyTagReader::makeBody()
{
    if (m_body)
        return;
    m_body = KVR_NEW RigidBody();
    // Held until inserted, so that a document that fails inside the element leaks nothing.
    holdItem(m_body);
}

void RigidBodyTagReader::takeReference(const String& name)
{
    RigidBody* original = tags::findItem<RigidBody>(*this, name);
    if (!original) {
        KVR_ERROR("RigidBodyTagReader - " << name << " not found!");
        return;
    }
    Item* copy = original->clone();
    if (!copy)
        return;
    // A second "ref" replaces the first clone, which nobody else has seen.
    if (m_body) {
        releaseItem();
        delete m_body;
    }
    m_body = static_cast<RigidBody*>(copy);
    holdItem(m_body);
    m_mass = m_body->getMass();
    m_frame = m_body->getFrame();
    m_inertiaTensor = m_body->getInertiaTensor();
    m_dynamic = m_body->isDynamic();
    m_active = m_body->isActive();
    m_type = m_body->getType();
}

void RigidBodyTagReader::onChildBegin(String name, TagReader* child)
{
    // The body must exist before its elements end.
    makeBody();
    ItemTagReader::onChildBegin(name, child);
}

void RigidBodyTagReader::onChildEnd(String name, TagReader* child)
{
    if (auto* frame = dynamic_cast<FrameTagReader*>(child)) {
        m_frame = frame->getFrame();
    } else if (auto* elementReader = dynamic_cast<RBElementTagReader*>(child); elementReader && m_body) {
        // Without a body (memory refused) the element stays with its reader, which deletes it.
        if (auto* element = static_cast<RBElement*>(elementReader->releaseItem()))
            m_body->insertElement(element);
    }
    ItemTagReader::onChildEnd(name, child);
}

void RigidBodyTagReader::onAttribute(String name, bool value)
{
    if (name == "active")
        m_active = value;
    else if (name == "dynamic")
        m_dynamic = value;
    ItemTagReader::onAttribute(name, value);
}

void RigidBodyTagReader::onAttribute(String name, int count, float* values)
{
    if (name == "velocity" && count >= kVectorLength) {
        m_velocity = Vector(values[0], values[1], values[2]);
    } else if (name == "angularvelocity" && count >= kVectorLength) {
        m_angularVelocity = Vector(values[0], values[1], values[2]);
    } else if (name == "inertia") {
        // Four or five numbers are neither form and are ignored.
        if (count == kVectorLength) {
            m_inertiaTensor = InertiaTensor(values[0], values[1], values[2]);
            m_automaticInertia = false;
        } else if (count >= kFullTensorLength) {
            m_inertiaTensor = InertiaTensor(values[0], values[1], values[2], values[3], values[4], values[5]);
            m_automaticInertia = false;
        }
    }
    ItemTagReader::onAttribute(name, count, values);
}

void RigidBodyTagReader::onAttribute(String name, float value)
{
    if (name == "mass") {
        m_mass = value;
    } else if (name == "type") {
        // -1 becomes every bit of the unsigned type.
        m_type = static_cast<unsigned int>(toInt(value));
        m_typeFromInt = value == 0.0f;
    } else if (name == "inertia") {
        m_inertiaTensor = InertiaTensor(value);
        m_automaticInertia = false;
    }
    ItemTagReader::onAttribute(name, value);
}

void RigidBodyTagReader::onAttribute(String name, int value)
{
    if (name == "type" && m_typeFromInt)
        m_type = static_cast<unsigned int>(value);
    m_typeFromInt = false;
    ItemTagReader::onAttribute(name, value);
}

void RigidBodyTagReader::onAttribute(String name, String value)
{
    if (name == "ref") {
        takeReference(value);
    } else if (name == "inertia") {
        if (value == "auto") {
            m_automaticInertia = true;
        } else if (value == "infinite") {
            m_inertiaTensor = InertiaTensor();
            m_automaticInertia = false;
        }
    }
    ItemTagReader::onAttribute(name, value);
}

void RigidBodyTagReader::onEnd()
{
    if (!m_dynamic)
        m_active = false;
    makeBody();
    if (!m_body) {
        ItemTagReader::onEnd();
        return;
    }
    // In an engine the body enters the simulation here, before its values are set: the mass
    // check must see the final dynamic flag, and the frame goes through the body's own setter.
    insertItem(m_body);
    m_body->setDynamic(m_dynamic);
    m_body->setActive(m_active);
    m_body->setFrame(tags::outputFrame(*this).transformToParent(m_frame));
    m_body->setMass(m_mass);
    m_body->setType(m_type);
    m_body->setVelocity(m_velocity, false);
    m_body->setAngularVelocity(m_angularVelocity, false);
    // The elements are all in by now, and the mass is the final one.
    if (m_automaticInertia)
        RBUtil::computeInertiaTensor(m_body);
    else
        m_body->setInertiaTensor(m_inertiaTensor);
    ItemTagReader::onEnd();
}

} // namespace kvr

// The wheel's values, frames, element, lifecycle, ground-contact event and stored form. Its
// solver rows live beside it, in the wheel solver's file.

#include "vehicle/kvr_vwheel.h"

#include "kvr_engine.h"
#include "kvr_obb.h"
#include "kvr_remotedebug.h"
#include "math/kvr_finite.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vwheelmaterial.h"
#include "vehicle/kvr_vwheelrbinteraction.h"

#include <cmath>

namespace kvr {

// --- The shared tyre -----------------------------------------------------------------------

namespace {

/// Holds the shared tyre without ever destroying it: a material with a remote-debugging key
/// would give the key back at exit, through the application's allocator, which may be gone.
union DefaultMaterialStorage {
    DefaultMaterialStorage()
        : material()
    {
    }
    ~DefaultMaterialStorage() { }
    DefaultMaterialStorage(const DefaultMaterialStorage&) = delete;
    DefaultMaterialStorage& operator=(const DefaultMaterialStorage&) = delete;

    VWheelMaterial material;
};

DefaultMaterialStorage s_defaultMaterialStorage;

/// The rotation by `angle` about the Y axis, in the column convention.
Matrix rotationAboutY(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Matrix(c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c);
}

/// The rotation by `angle` about the X axis, in the column convention.
Matrix rotationAboutX(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Matrix(1.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, s, c);
}

} // namespace

VWheelMaterial& VWheel::defaultMaterial = s_defaultMaterialStorage.material;

// --- Construction ----------------------------------------------------------------------------

VWheel::VWheel(VWheelMaterial* material) { construct(material, Frame()); }

VWheel::VWheel(VWheelMaterial* material, const Frame& attachment) { construct(material, attachment); }

void VWheel::construct(VWheelMaterial* material, const Frame& attachment)
{
    m_material = material ? material : &defaultMaterial;
    m_localAttachmentFrame = attachment;
    announceWheel();
    if (material)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_material, RemoteDebug::kObjectMask));
    setRadius(kDefaultRadius);
    setMass(kDefaultMass);
}

VWheel::VWheel(const VWheel& other)
    : VAxle(other)
{
    copyValues(other);
}

VWheel& VWheel::operator=(const VWheel& other)
{
    if (this != &other) {
        VAxle::operator=(other);
        copyValues(other);
    }
    return *this;
}

void VWheel::copyValues(const VWheel& other)
{
    // The element and the ground belong to the wheel's place in its vehicle; a copy has neither
    // until it is inserted itself, and an assigned wheel keeps its own.
    m_material = other.m_material;
    m_steeringAngle = other.m_steeringAngle;
    m_axleBaseValid = false;
    m_brakeTorque = other.m_brakeTorque;
    m_nominalSpringLength = other.m_nominalSpringLength;
    m_minimumSpringLength = other.m_minimumSpringLength;
    m_springLength = other.m_springLength;
    m_springStiffness = other.m_springStiffness;
    m_springDamping = other.m_springDamping;
    m_groundContactEventHandler = other.m_groundContactEventHandler;
    m_localAttachmentFrame = other.m_localAttachmentFrame;
    m_localWheelCenter = other.m_localWheelCenter;
    m_radius = other.m_radius;
    m_mass = other.m_mass;
    m_longitudinal = other.m_longitudinal;
    m_lateral = other.m_lateral;
    m_spring = other.m_spring;
    m_damper = other.m_damper;
    m_brake = other.m_brake;
    m_rollingResistance = other.m_rollingResistance;
    m_suspensionDirection = other.m_suspensionDirection;
    m_globalWheelCenter = other.m_globalWheelCenter;
    m_globalAttachmentPoint = other.m_globalAttachmentPoint;
    m_contactPoint = other.m_contactPoint;
    m_topArm = other.m_topArm;
    m_contactArm = other.m_contactArm;
    m_contactNormal = other.m_contactNormal;
    m_sideDirection = other.m_sideDirection;
    m_forwardDirection = other.m_forwardDirection;
    m_sideSlip = other.m_sideSlip;
    m_forwardSlip = other.m_forwardSlip;
}

VWheel::~VWheel()
{
    leaveVehicle();
    if (getVehicle()) {
        m_groundInteraction = nullptr;
        destroyElement();
        discardQueuedEvents();
    }
}

void VWheel::announceWheel()
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kWheel, "Wheel");
    KVR_REMOTE_PUBLISH(this, "Frame", getLocalWheelFrame());
    KVR_REMOTE_PUBLISH(this, "Attachment frame", m_localAttachmentFrame);
    KVR_REMOTE_PUBLISH(this, "Radius", m_radius);
    KVR_REMOTE_PUBLISH(this, "Mass", m_mass);
    KVR_REMOTE_PUBLISH(this, "Steering angle", m_steeringAngle);
    KVR_REMOTE_PUBLISH(this, "Nominal spring length", m_nominalSpringLength);
    KVR_REMOTE_PUBLISH(this, "Minimum spring length", m_minimumSpringLength);
    KVR_REMOTE_PUBLISH(this, "Spring length", m_springLength);
    KVR_REMOTE_PUBLISH(this, "Spring stiffness", m_springStiffness);
    KVR_REMOTE_PUBLISH(this, "Spring damping", m_springDamping);
    KVR_REMOTE_PUBLISH(this, "Brake torque", m_brakeTorque);
    KVR_REMOTE_PUBLISH(this, "Spring magnitude", m_spring.magnitude);
    KVR_REMOTE_PUBLISH(this, "Damper magnitude", m_damper.magnitude);
    KVR_REMOTE_PUBLISH(this, "Roll magnitude", m_rollingResistance.magnitude);
    KVR_REMOTE_PUBLISH(this, "Brake magnitude", m_brake.magnitude);
    KVR_REMOTE_PUBLISH(this, "Side slip", m_sideSlip);
    KVR_REMOTE_PUBLISH(this, "Forward slip", m_forwardSlip);
    KVR_REMOTE_PUBLISH(this, "Contact", hasContact());
}

// --- Parameters ------------------------------------------------------------------------------

void VWheel::setMaterial(VWheelMaterial* material)
{
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, m_material, RemoteDebug::kObjectMask));
    m_material = material ? material : &defaultMaterial;
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_material, RemoteDebug::kObjectMask));
}

void VWheel::setLocalAttachmentFrame(const Frame& frame)
{
    if (!acceptsFinite(isFinite(frame), "VWheel", "Attachment frame"))
        return;
    m_localAttachmentFrame = frame;
    updateLocalWheelCenter(m_nominalSpringLength);
    m_axleBaseValid = false;
    KVR_REMOTE_REPUBLISH(this, "Attachment frame", m_localAttachmentFrame);
    KVR_REMOTE_REPUBLISH(this, "Frame", getLocalWheelFrame());
}

void VWheel::setSteeringAngle(float angle)
{
    // Such an angle would leave the axle's frame, the wheel's and its bounds without a number.
    if (!acceptsFinite(std::isfinite(angle), "VWheel", "Steering angle"))
        return;
    if (angle != m_steeringAngle) {
        m_steeringAngle = angle;
        m_axleBaseValid = false;
    }
    KVR_REMOTE_REPUBLISH(this, "Steering angle", m_steeringAngle);
}

bool VWheel::acceptsSpinInertia(float mass, float radius, const char* label)
{
    // The spin rows divide by it, as the couplings do: a wheel that could not spin would have
    // every one of them refused in every sweep. Neither value changes then, so that the moment
    // of inertia stays 0.5 mass radius^2.
    const float momentOfInertia = 0.5f * mass * radius * radius;
    if (momentOfInertia > 0.0f && std::isfinite(momentOfInertia))
        return true;
    KVR_ERROR(label << " of VWheel would give it a moment of inertia of " << momentOfInertia
                    << ", not above 0: the value is not taken");
    return false;
}

void VWheel::setRadius(float radius)
{
    if (!acceptsFinite(std::isfinite(radius), "VWheel", "Radius") || !acceptsSpinInertia(m_mass, radius, "Radius"))
        return;
    m_radius = radius;
    setMomentOfInertia(0.5f * m_mass * m_radius * m_radius);
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
}

void VWheel::setMass(float mass)
{
    if (!acceptsFinite(std::isfinite(mass), "VWheel", "Mass") || !acceptsSpinInertia(mass, m_radius, "Mass"))
        return;
    m_mass = mass;
    setMomentOfInertia(0.5f * m_mass * m_radius * m_radius);
    KVR_REMOTE_REPUBLISH(this, "Mass", m_mass);
}

void VWheel::setNominalSpringLength(float length)
{
    if (!acceptsFinite(std::isfinite(length), "VWheel", "Nominal spring length"))
        return;
    m_nominalSpringLength = length;
    updateLocalWheelCenter(length);
    KVR_REMOTE_REPUBLISH(this, "Nominal spring length", m_nominalSpringLength);
    KVR_REMOTE_REPUBLISH(this, "Frame", getLocalWheelFrame());
}

void VWheel::setMinimumSpringLength(float length)
{
    if (!acceptsFinite(std::isfinite(length), "VWheel", "Minimum spring length"))
        return;
    m_minimumSpringLength = length;
    KVR_REMOTE_REPUBLISH(this, "Minimum spring length", m_minimumSpringLength);
}

void VWheel::setSpringStiffness(float stiffness)
{
    if (!acceptsFinite(std::isfinite(stiffness), "VWheel", "Spring stiffness"))
        return;
    m_springStiffness = stiffness;
    KVR_REMOTE_REPUBLISH(this, "Spring stiffness", m_springStiffness);
}

void VWheel::setSpringDamping(float damping)
{
    if (!acceptsFinite(std::isfinite(damping), "VWheel", "Spring damping"))
        return;
    m_springDamping = damping;
    KVR_REMOTE_REPUBLISH(this, "Spring damping", m_springDamping);
}

void VWheel::setBrakeTorque(float torque)
{
    if (!acceptsFinite(std::isfinite(torque), "VWheel", "Brake torque"))
        return;
    if (!(torque == m_brakeTorque))
        wakeVehicle();
    m_brakeTorque = torque;
    KVR_REMOTE_REPUBLISH(this, "Brake torque", m_brakeTorque);
}

void VWheel::updateLocalWheelCenter(float springLength)
{
    m_localWheelCenter = m_localAttachmentFrame.getOrigin() - m_localAttachmentFrame.getYAxis().scale(springLength);
}

// --- Geometry --------------------------------------------------------------------------------

Frame VWheel::getGlobalAttachmentFrame() const
{
    const Vehicle* vehicle = getVehicle();
    return vehicle ? vehicle->getFrame().transformToParent(m_localAttachmentFrame) : m_localAttachmentFrame;
}

Vector VWheel::getGlobalAttachmentVelocity() const
{
    const Vehicle* vehicle = getVehicle();
    return vehicle ? vehicle->getLocalPointVelocity(m_localAttachmentFrame.getOrigin()) : Vector();
}

Point VWheel::getGlobalWheelCenter() const
{
    const Vehicle* vehicle = getVehicle();
    return vehicle ? vehicle->getFrame().transformToParent(m_localWheelCenter) : m_localWheelCenter;
}

Vector VWheel::getGlobalWheelCenterVelocity() const
{
    const Vehicle* vehicle = getVehicle();
    return vehicle ? vehicle->getLocalPointVelocity(m_localWheelCenter) : Vector();
}

const Matrix& VWheel::getLocalAxleBase() const
{
    if (!m_axleBaseValid) {
        // The attachment's rotation A, then the steering about its own Y axis: A R_Y(steer).
        m_localAxleBase = rotationAboutY(m_steeringAngle) * m_localAttachmentFrame.getBase();
        m_axleBaseValid = true;
    }
    return m_localAxleBase;
}

Frame VWheel::getGlobalAxleFrame() const
{
    const Vehicle* vehicle = getVehicle();
    return vehicle ? vehicle->getFrame().transformToParent(getLocalAxleFrame()) : getLocalAxleFrame();
}

Matrix VWheel::getLocalWheelBase() const
{
    // The axle base, then the spin about the axle: B R_X(angle).
    return rotationAboutX(getAngle()) * getLocalAxleBase();
}

Frame VWheel::getGlobalWheelFrame() const
{
    const Vehicle* vehicle = getVehicle();
    return vehicle ? vehicle->getFrame().transformToParent(getLocalWheelFrame()) : getLocalWheelFrame();
}

// --- Contact ---------------------------------------------------------------------------------

bool VWheel::hasContact() const { return m_groundInteraction && m_groundInteraction->hasContact(); }

const RBElement* VWheel::getGroundElement() const
{
    return m_groundInteraction ? m_groundInteraction->getRBElement() : nullptr;
}

RBElement* VWheel::getGroundElement()
{
    // The pair is held as constant only so that the wheel does not change it; its element is
    // the caller's to use.
    return m_groundInteraction ? const_cast<VWheelRBInteraction*>(m_groundInteraction)->getRBElement() : nullptr;
}

int VWheel::getContactGeometryData() const { return m_groundInteraction ? m_groundInteraction->getGeometryData() : 0; }

void VWheel::groundInteractionRemoved(const VWheelRBInteraction* interaction)
{
    if (interaction != m_groundInteraction)
        return;
    m_groundInteraction = nullptr;
    reportGroundChange();
}

void VWheel::reportGroundChange()
{
    Vehicle* vehicle = getVehicle();
    Engine* engine = vehicle ? vehicle->getEngine() : nullptr;
    if (!m_groundContactEventHandler || !engine)
        return;
    if (VWheelGroundContactEvent* event = KVR_NEW VWheelGroundContactEvent(this))
        engine->queueEvent(event, m_groundContactEventHandler);
}

void VWheel::discardQueuedEvents()
{
    Vehicle* vehicle = getVehicle();
    Engine* engine = vehicle ? vehicle->getEngine() : nullptr;
    if (!engine)
        return;
    Array<EventQueueItem>& queue = engine->getEventQueue();
    unsigned int i = 0;
    while (i < queue.getSize()) {
        Event* event = queue[i].getEvent();
        if (event && event->hasCapability(ClassId::kVWheelGroundContactEvent)
            && static_cast<VWheelGroundContactEvent*>(event)->getSource() == this) {
            delete event;
            queue.removeIndex(i);
        } else {
            ++i;
        }
    }
}

// --- Lifecycle -------------------------------------------------------------------------------

void VWheel::onInsert()
{
    Vehicle* vehicle = getVehicle();
    if (m_element || !vehicle)
        return;
    m_elementDeleted = false;
    m_element = KVR_NEW VWheelElement(this);
    if (m_element)
        vehicle->insertElement(m_element);
}

void VWheel::onRemove()
{
    // Forgetting the ground first keeps the leaving pairs from reporting a change that no one
    // will be told of.
    m_groundInteraction = nullptr;
    destroyElement();
    discardQueuedEvents();
}

void VWheel::destroyElement()
{
    // Forgotten first, so that the element's destructor knows its own wheel deletes it.
    VWheelElement* element = m_element;
    m_element = nullptr;
    m_elementDeleted = false;
    if (!element)
        return;
    if (BoundedEntity* owner = element->getBoundedEntity())
        owner->removeElement(element);
    delete element;
}

// --- Stored form -----------------------------------------------------------------------------

namespace {

/// The element's position in its entity's list, or -1.
int positionOf(const Element* element)
{
    const BoundedEntity* owner = element ? element->getBoundedEntity() : nullptr;
    if (!owner)
        return -1;
    int position = 0;
    for (const Element* e = owner->getElements().getFirst(); e; e = e->getNextInList(), ++position)
        if (e == element)
            return position;
    return -1;
}

Element* elementAt(const BoundedEntity& entity, int position)
{
    for (Element* e = entity.getElements().getFirst(); e; e = e->getNextInList(), --position)
        if (position == 0)
            return e;
    return nullptr;
}

} // namespace

void VWheel::serialize(SerializeOutputAdapter* out)
{
    VAxle::serialize(out);
    out->writeFrame(m_localAttachmentFrame);
    out->writePoint(m_localWheelCenter);
    out->writeReal(m_radius);
    out->writeReal(m_mass);
    out->writeReal(m_springStiffness);
    out->writeReal(m_springDamping);
    out->writeReal(m_nominalSpringLength);
    out->writeReal(m_minimumSpringLength);
    out->writeReal(m_springLength);
    out->writeReal(m_steeringAngle);
    out->writeReal(m_brakeTorque);
    out->writeReference(m_material == &defaultMaterial ? nullptr : m_material);
    out->writeInt32(positionOf(m_element));
    const bool storesHandler = out->storesEventHandlers();
    out->writeBool(storesHandler);
    if (storesHandler)
        out->writeEventHandler(m_groundContactEventHandler);
}

void VWheel::serialize(SerializeInputAdapter* in)
{
    VAxle::serialize(in);
    // Values that the setters refuse are refused here too, and the wheel keeps its own.
    takeFinite(m_localAttachmentFrame, in->readFrame(), "VWheel", "Attachment frame");
    takeFinite(m_localWheelCenter, in->readPoint(), "VWheel", "Wheel centre");
    takeFinite(m_radius, in->readReal(), "VWheel", "Radius");
    takeFinite(m_mass, in->readReal(), "VWheel", "Mass");
    takeFinite(m_springStiffness, in->readReal(), "VWheel", "Spring stiffness");
    takeFinite(m_springDamping, in->readReal(), "VWheel", "Spring damping");
    takeFinite(m_nominalSpringLength, in->readReal(), "VWheel", "Nominal spring length");
    takeFinite(m_minimumSpringLength, in->readReal(), "VWheel", "Minimum spring length");
    takeFinite(m_springLength, in->readReal(), "VWheel", "Spring length");
    takeFinite(m_steeringAngle, in->readReal(), "VWheel", "Steering angle");
    takeFinite(m_brakeTorque, in->readReal(), "VWheel", "Brake torque");
    VWheelMaterial* material = in->readReferenceTo<VWheelMaterial>();
    m_material = material ? material : &defaultMaterial;

    // The vehicle has read its body, elements included, and attached the wheel before this.
    const int position = in->readInt32();
    const Vehicle* vehicle = getVehicle();
    if (position != -1 && vehicle && in->checkIndex(position, vehicle->getElements().getSize())) {
        Element* element = elementAt(*vehicle, position);
        // Only a wheel element that no other wheel has taken can be this wheel's.
        if (in->checkClass(element, ClassId::kVWheelElement)) {
            VWheelElement* wheelElement = static_cast<VWheelElement*>(element);
            if (wheelElement->getWheel() && wheelElement->getWheel() != this) {
                KVR_ERROR("Stored wheel names the element of another wheel; it has none");
            } else {
                m_element = wheelElement;
                m_elementDeleted = false;
                m_element->setWheel(this);
            }
        }
    } else if (position != -1) {
        KVR_ERROR("Stored wheel names element " << position << ", which its vehicle does not have");
    }

    // The word is read whenever it was written, so that what follows is read from its place.
    m_groundContactEventHandler = nullptr;
    if (in->readBool())
        in->readEventHandler(m_groundContactEventHandler);

    m_axleBaseValid = false;
    KVR_REMOTE_REPUBLISH(this, "Frame", getLocalWheelFrame());
    KVR_REMOTE_REPUBLISH(this, "Attachment frame", m_localAttachmentFrame);
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
    KVR_REMOTE_REPUBLISH(this, "Mass", m_mass);
    KVR_REMOTE_REPUBLISH(this, "Steering angle", m_steeringAngle);
    KVR_REMOTE_REPUBLISH(this, "Nominal spring length", m_nominalSpringLength);
    KVR_REMOTE_REPUBLISH(this, "Minimum spring length", m_minimumSpringLength);
    KVR_REMOTE_REPUBLISH(this, "Spring length", m_springLength);
    KVR_REMOTE_REPUBLISH(this, "Spring stiffness", m_springStiffness);
    KVR_REMOTE_REPUBLISH(this, "Spring damping", m_springDamping);
    KVR_REMOTE_REPUBLISH(this, "Brake torque", m_brakeTorque);
}

// --- Element ---------------------------------------------------------------------------------

VWheelElement::VWheelElement() { announce(RemoteDebug::kPlainObject, className()); }

VWheelElement::VWheelElement(VWheel* wheel)
    : m_wheel(wheel)
{
    announce(RemoteDebug::kPlainObject, className());
}

// A wheel has one element, its own: a copy belongs to no wheel (as it belongs to no entity), and
// an element given another's values stays its own wheel's. A copy that named the wheel would read
// it when it goes, after the wheel may have been deleted.
VWheelElement::VWheelElement(const VWheelElement& other)
    : Element(other)
{
}

VWheelElement& VWheelElement::operator=(const VWheelElement& other)
{
    Element::operator=(other);
    return *this;
}
VWheelElement::~VWheelElement()
{
    leaveBoundedEntity();
    // The wheel owns its element. Deleted by anyone else, the element leaves the wheel without
    // one, which is said here, once: the wheel finds no ground and is not solved until it is
    // inserted into a vehicle again and makes a new element.
    if (m_wheel && m_wheel->m_element == this) {
        KVR_ERROR("VWheelElement deleted while its wheel holds it: the wheel is not solved until it is inserted "
                  "again");
        m_wheel->m_element = nullptr;
        m_wheel->m_elementDeleted = true;
    }
}

void VWheelElement::computeBounds(AABB& bounds)
{
    if (!m_wheel) {
        const BoundedEntity* owner = getBoundedEntity();
        const bool isBody = owner && owner->hasCapability(ClassId::kRigidBody);
        bounds.setOrigin(isBody ? static_cast<const RigidBody*>(owner)->getOrigin() : Point());
        bounds.setExtent(0.0f, 0.0f, 0.0f);
        return;
    }
    // A box around the ray: half its length along the strut, a hair's breadth across.
    const Frame attachment = m_wheel->getGlobalAttachmentFrame();
    const float halfLength = 0.5f * (m_wheel->getNominalSpringLength() + m_wheel->getRadius());
    const OBB box(attachment.getBase(), attachment.getOrigin(), Vector(kFloatEpsilon, halfLength, kFloatEpsilon));
    bounds.setExtent(box.getAABBExtent());
    bounds.setOrigin(attachment.getOrigin() - attachment.getYAxis().scale(halfLength));
}

// --- Event -----------------------------------------------------------------------------------

VWheelGroundContactEvent::VWheelGroundContactEvent() = default;

VWheelGroundContactEvent::VWheelGroundContactEvent(VWheel* source)
    : m_source(source)
    , m_vehicle(source ? source->getVehicle() : nullptr)
{
}

VWheelGroundContactEvent::VWheelGroundContactEvent(const VWheelGroundContactEvent& other) = default;
VWheelGroundContactEvent& VWheelGroundContactEvent::operator=(const VWheelGroundContactEvent& other) = default;
VWheelGroundContactEvent::~VWheelGroundContactEvent() = default;

Item* VWheelGroundContactEvent::getSourceItem() const { return m_vehicle; }

} // namespace kvr

// The wheel-ground pairs: the suspension ray, the tyre-ground material values, and the rows that
// carry the wheel's forces to a moving ground and hold a bottomed-out strut.

#include "vehicle/kvr_vwheelrbinteraction.h"

#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vwheel.h"
#include "vehicle/kvr_vwheelmaterial.h"

#include <cmath>

namespace kvr {

namespace {

void showEnabled(const RBPointConstraint& row, bool enabled) { KVR_REMOTE_REPUBLISH(&row, "Enabled", enabled); }

} // namespace

VWheelRBInteraction::VWheelRBInteraction() { announceInteraction(); }

VWheelRBInteraction::VWheelRBInteraction(const VWheelRBInteraction& other) = default;
VWheelRBInteraction& VWheelRBInteraction::operator=(const VWheelRBInteraction& other) = default;

VWheelRBInteraction::~VWheelRBInteraction()
{
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, &m_lateralConstraint, RemoteDebug::kObjectMask));
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, &m_longitudinalConstraint, RemoteDebug::kObjectMask));
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, &m_springConstraint, RemoteDebug::kObjectMask));
}

void VWheelRBInteraction::announceInteraction()
{
    announce(RemoteDebug::kPlainObject, className());
    for (const RBPointConstraint* row : {&m_lateralConstraint, &m_longitudinalConstraint, &m_springConstraint}) {
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, row, RemoteDebug::kObjectMask));
        KVR_REMOTE_PUBLISH(row, "Enabled", false);
    }
}

RigidBody* VWheelRBInteraction::getRigidBody() const
{
    Entity* entity = getEntity2();
    return entity && entity->hasCapability(ClassId::kRigidBody) ? static_cast<RigidBody*>(entity) : nullptr;
}

const RBElement* VWheelRBInteraction::getRBElement() const
{
    const Element* element = getElement2();
    return element && element->hasCapability(ClassId::kRBElement) ? static_cast<const RBElement*>(element) : nullptr;
}

RBElement* VWheelRBInteraction::getRBElement()
{
    Element* element = getElement2();
    return element && element->hasCapability(ClassId::kRBElement) ? static_cast<RBElement*>(element) : nullptr;
}

const VWheel* VWheelRBInteraction::getWheel() const
{
    const Element* element = getElement1();
    return element && element->hasCapability(ClassId::kVWheelElement)
        ? static_cast<const VWheelElement*>(element)->getWheel()
        : nullptr;
}

VWheel* VWheelRBInteraction::getWheel()
{
    Element* element = getElement1();
    return element && element->hasCapability(ClassId::kVWheelElement) ? static_cast<VWheelElement*>(element)->getWheel()
                                                                      : nullptr;
}

void VWheelRBInteraction::onInsert()
{
    ElementInteraction::onInsert();
    if (getElement2() && getElement2()->hasCapability(ClassId::kVWheelElement))
        swapElements();
    m_contact = false;
    m_distance = kFloatMax;
    for (float& value : m_tyreValues)
        value = kUnsetTyre;
    for (float& value : m_groundValues)
        value = kUnsetGround;
    m_staticFriction = 0.0f;
    m_dynamicFriction = 0.0f;
    m_restitution = 0.0f;
    m_missingMaterialReported = false;
}

void VWheelRBInteraction::onRemove()
{
    // The wheel must not keep a pair that goes back to its pool.
    if (VWheel* wheel = getWheel())
        wheel->groundInteractionRemoved(this);
    ElementInteraction::onRemove();
}

// --- The ray ---------------------------------------------------------------------------------

bool VWheelRBInteraction::castRay()
{
    m_contact = false;
    m_distance = kFloatMax;
    m_geometryData = 0;
    m_extraGeometryData = 0;
    const VWheel* wheel = getWheel();
    const RBElement* element = getRBElement();
    const RBGeometry* geometry = element ? element->getGeometry() : nullptr;
    if (!wheel || !geometry)
        return false;

    const Frame geometryFrame = element->getGlobalGeometryFrame();
    // Of the strut's frame only its top and its axis are needed, in the geometry's frame.
    const Frame& strut = wheel->getLocalAttachmentFrame();
    const Vehicle* vehicle = wheel->getVehicle();
    const Point top = vehicle ? vehicle->getFrame().transformToParent(strut.getOrigin()) : strut.getOrigin();
    const Direction axis(geometryFrame.transformToLocal(wheel->globalAxis(strut.getBase(), 1)), true);
    const float reach = wheel->getNominalSpringLength() + wheel->getRadius();
    // Straight down the strut, as far as a fully extended spring and the tyre.
    const Point start = geometryFrame.transformToLocal(top);
    const Point end = start - axis.scale(reach);
    float fraction = 0.0f;
    Direction normal;
    int data = 0;
    int extraData = 0;
    if (!geometry->getLineIntersection(start, end, &fraction, &normal, nullptr, &data, &extraData))
        return false;
    // Seen from behind (a triangle from below), a surface still faces the ray.
    if (start.getVectorTo(end).dot(Vector(normal)) > 0.0f)
        normal = -normal;
    m_normal = geometryFrame.transformToParent(normal);
    m_distance = reach * fraction;
    m_contact = true;
    m_geometryData = data;
    m_extraGeometryData = extraData;
    return true;
}

void VWheelRBInteraction::combineMaterials(const RBMaterial* tyre, const RBMaterial* ground)
{
    if (!tyre || !ground) {
        if (!m_missingMaterialReported)
            KVR_ERROR("material may not be null");
        m_missingMaterialReported = true;
        return;
    }
    m_missingMaterialReported = false;
    const float tyreValues[3]
        = {tyre->getNominalStaticFriction(), tyre->getNominalDynamicFriction(), tyre->getNominalRestitution()};
    const float groundValues[3]
        = {ground->getNominalStaticFriction(), ground->getNominalDynamicFriction(), ground->getNominalRestitution()};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        // A value that is not a number never equals the stored one, so it always recombines.
        changed = changed || !(tyreValues[i] == m_tyreValues[i]) || !(groundValues[i] == m_groundValues[i]);
    }
    if (!changed)
        return;
    for (int i = 0; i < 3; ++i) {
        m_tyreValues[i] = tyreValues[i];
        m_groundValues[i] = groundValues[i];
    }
    const RigidBody* body = getRigidBody();
    const RigidBodyModule* module = body ? body->getRigidBodyModule() : nullptr;
    if (module)
        module->getMaterialProperties(tyre, ground, &m_dynamicFriction, &m_staticFriction, &m_restitution);
}

void VWheelRBInteraction::performRaycast()
{
    if (!castRay())
        return;
    const RBElement* element = getRBElement();
    combineMaterials(getWheel()->getMaterial(), element->getMaterial());
}

// --- Rows for the rigid-body solver ------------------------------------------------------------

void VWheelRBInteraction::insertRow(
    RBPointConstraint& row, RigidBody* vehicle, RigidBody* ground, const Vector& axis, const Point& point, float error)
{
    row.setBody1(vehicle);
    row.setBody2(ground);
    row.setAxis(axis);
    row.setPoint(point);
    row.setConstraintError(error);
    insert(row, ground);
}

void VWheelRBInteraction::insert(RBPointConstraint& row, RigidBody* ground)
{
    if (RigidBodyModule* module = ground->getRigidBodyModule()) {
        module->insertConstraint(&row);
        showEnabled(row, true);
    }
}

void VWheelRBInteraction::handOver(RBPointConstraint& row, RigidBody* vehicle, RigidBody* ground,
    const Vector& direction, const Point& applied, const Point& point, float magnitude, float target)
{
    // The body gives the impulse back first, and the solver hands it out again to the body and
    // the ground together, so that it acts once and the pair keeps its momentum. (Were the body
    // to keep it and the ground to take the opposite later, a ground lighter than the car would
    // be overcorrected from one step to the next.)
    vehicle->applyImpulse(applied, direction.scale(-magnitude), false);
    row.reset();
    row.setMinimumMagnitude(magnitude > 0.0f ? 0.0f : magnitude);
    row.setMaximumMagnitude(magnitude > 0.0f ? magnitude : 0.0f);
    row.setTarget(target);
    insertRow(row, vehicle, ground, -direction, point, 0.0f);
}

void VWheelRBInteraction::pushGround(RBPointConstraint& row, RigidBody* vehicle, RigidBody* ground, const Vector& axis,
    const Point& point, float magnitude)
{
    // A row of fixed magnitude whose axis on the body is zero acts on the ground alone.
    row.reset();
    row.setMinimumMagnitude(magnitude);
    row.setMaximumMagnitude(magnitude);
    row.setBody1(vehicle);
    row.setBody2(ground);
    row.setAxis1(Vector());
    row.setAxis2(axis);
    row.setPoint(point);
    row.setConstraintError(0.0f);
    insert(row, ground);
}

void VWheelRBInteraction::onInteract(float dt)
{
    ProfilerSection section(Profiler::kVehicleWheelInteraction);
    ElementInteraction::onInteract(dt);
    showEnabled(m_lateralConstraint, false);
    showEnabled(m_longitudinalConstraint, false);
    showEnabled(m_springConstraint, false);

    VWheel* wheel = getWheel();
    RigidBody* ground = getRigidBody();
    Vehicle* vehicle = wheel ? wheel->getVehicle() : nullptr;
    if (!wheel || !ground || !vehicle || wheel->getGroundInteraction() != this || !m_contact)
        return;
    const Direction strut(wheel->globalAxis(wheel->getLocalAttachmentFrame().getBase(), 1), true);
    const float c = strut.dot(Vector(m_normal));
    if (!(c > 0.0f))
        return;

    // Each row may give both bodies what the wheel's own rows gave the body, in the same
    // direction and no more.
    const Point& contact = wheel->getContactPoint();
    if (ground->isDynamic()) {
        handOver(m_lateralConstraint, vehicle, ground, Vector(wheel->getSideDirection()), contact, contact,
            wheel->getLateralMagnitude(), 0.0f);
        handOver(m_longitudinalConstraint, vehicle, ground, Vector(wheel->getForwardDirection()), contact, contact,
            wheel->getLongitudinalMagnitude(), wheel->getAngularVelocity() * wheel->getRadius());
    }

    const float springLength = m_distance - wheel->getRadius();
    const float minimum = wheel->getMinimumSpringLength();
    if (minimum <= springLength) {
        // The spring and the damper pushed the body along the normal; the ground, held up by
        // what it rests on, takes the opposite of both as it is.
        if (ground->isDynamic())
            pushGround(m_springConstraint, vehicle, ground, -Vector(m_normal), contact,
                wheel->getSpringMagnitude() + wheel->getDamperMagnitude());
    } else {
        // Bottomed out, on any ground: the strut holds the body up rigidly.
        m_springConstraint.reset();
        m_springConstraint.setMinimumMagnitude(0.0f);
        m_springConstraint.setMaximumMagnitude(kFloatMax);
        m_springConstraint.setTarget(0.0f);
        const Point top = vehicle->getFrame().transformToParent(wheel->getLocalAttachmentFrame().getOrigin());
        insertRow(m_springConstraint, vehicle, ground, -Vector(m_normal), top, (springLength - minimum) * c);
    }
}

// --- Triangle meshes -------------------------------------------------------------------------

VWheelRBCustomTriangleMeshInteraction::VWheelRBCustomTriangleMeshInteraction()
{
    announce(RemoteDebug::kPlainObject, className());
}

VWheelRBCustomTriangleMeshInteraction::VWheelRBCustomTriangleMeshInteraction(
    const VWheelRBCustomTriangleMeshInteraction& other)
    = default;
VWheelRBCustomTriangleMeshInteraction& VWheelRBCustomTriangleMeshInteraction::operator=(
    const VWheelRBCustomTriangleMeshInteraction& other)
    = default;
VWheelRBCustomTriangleMeshInteraction::~VWheelRBCustomTriangleMeshInteraction() = default;

void VWheelRBCustomTriangleMeshInteraction::onInsert()
{
    VWheelRBInteraction::onInsert();
    m_lastTriangle = kNoTriangle;
}

void VWheelRBCustomTriangleMeshInteraction::performRaycast()
{
    if (!castRay() || getGeometryData() == m_lastTriangle)
        return;
    m_lastTriangle = getGeometryData();
    const RBElement* element = getRBElement();
    const RBGeometry* geometry = element->getGeometry();
    const RBMaterial* ground = nullptr;
    if (geometry->hasCapability(ClassId::kRBCustomTriangleMeshGeometry) && m_lastTriangle >= 0)
        ground = static_cast<const RBCustomTriangleMeshGeometry*>(geometry)->getTriangleMaterial(
            static_cast<unsigned int>(m_lastTriangle));
    combineMaterials(getWheel()->getMaterial(), ground ? ground : element->getMaterial());
}

} // namespace kvr

// The vehicle body: its component list, the component solver, and the stored form of the list
// and of single component references.

#include "vehicle/kvr_vehicle.h"

#include "kvr_debug.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vcomponent.h"
#include "vehicle/kvr_vehiclemodule.h"

#include <cmath>

namespace kvr {

namespace {

/// Stored per component: at least its Int32 class id.
constexpr unsigned int kStoredBytesPerComponent = 4;
/// The place of a component reference that is not in the list.
constexpr int kNotInList = -1;

/// Classes that store no data of their own and are not made again when a vehicle is read:
/// their entries are dropped without breaking the stream.
bool storesNothing(unsigned int classId) { return classId == ClassId::kVClutch || classId == ClassId::kVConnection; }

} // namespace

Vehicle::Vehicle() { createDBGInformation(); }

Vehicle::Vehicle(const Frame& frame, float mass, Matrix inertia)
    : RigidBody(frame, mass, InertiaTensor(inertia))
{
    createDBGInformation();
}

Vehicle::~Vehicle()
{
    leaveEngines();
    deleteComponents();
}

void Vehicle::deleteComponents()
{
    while (!m_components.isEmpty()) {
        VComponent* component = m_components[0];
        removeComponentAt(0);
        delete component;
    }
}

void Vehicle::createDBGInformation()
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    announce(RemoteDebug::kPlainObject, "Vehicle");
    KVR_REMOTE_PUBLISH(this, "Maximum Iterations", m_maximumIterations);
    KVR_REMOTE_PUBLISH(this, "Linear Tolerance", m_linearTolerance);
    KVR_REMOTE_PUBLISH(this, "Angular Tolerance", m_angularTolerance);
}

void Vehicle::insertComponent(VComponent* component)
{
    if (!component)
        return;
    if (component->getVehicle()) {
        KVR_ERROR("Component already member of a Vehicle.");
        return;
    }
    component->setVehicle(this);
    component->onInsert();
    for (VComponent* other : m_components)
        other->onComponentInserted(component);
    m_components.add(component);
    m_connectionsValid = false;
}

void Vehicle::removeComponent(VComponent* component)
{
    const int index = component && component->getVehicle() == this ? m_components.indexOf(component) : -1;
    if (index < 0) {
        KVR_ERROR("Component is not a member of this Vehicle.");
        return;
    }
    removeComponentAt(static_cast<unsigned int>(index));
    // The caller owns the part from now on: a car that kept it in a slot would wire it in again
    // and delete it with itself.
    if (hasCapability(ClassId::kVCar))
        static_cast<VCar*>(this)->releasePart(component);
}

void Vehicle::takeOutComponent(VComponent* component)
{
    const int index = component && component->getVehicle() == this ? m_components.indexOf(component) : -1;
    if (index >= 0)
        removeComponentAt(static_cast<unsigned int>(index));
}

void Vehicle::removeComponentAt(unsigned int index)
{
    VComponent* component = m_components[index];
    component->onRemove();
    component->setVehicle(nullptr);
    m_components.removeIndex(index);
    for (VComponent* other : m_components)
        other->onComponentRemoved(component);
    m_connectionsValid = false;
}

void Vehicle::updateConnections() { }

void Vehicle::setMaximumIterations(unsigned int iterations)
{
    m_maximumIterations = iterations;
    KVR_REMOTE_REPUBLISH(this, "Maximum Iterations", m_maximumIterations);
}

void Vehicle::setLinearTolerance(float tolerance)
{
    // A tolerance that is not a number would leave every row unsolved, or all solved, for good.
    if (!acceptsFinite(std::isfinite(tolerance), "Vehicle", "Linear tolerance"))
        return;
    m_linearTolerance = tolerance;
    KVR_REMOTE_REPUBLISH(this, "Linear Tolerance", m_linearTolerance);
}

void Vehicle::setAngularTolerance(float tolerance)
{
    if (!acceptsFinite(std::isfinite(tolerance), "Vehicle", "Angular tolerance"))
        return;
    m_angularTolerance = tolerance;
    KVR_REMOTE_REPUBLISH(this, "Angular Tolerance", m_angularTolerance);
}

void Vehicle::step(float dt)
{
    // The components see the velocities the body has once this step's forces are applied, and
    // the body keeps only the impulses they gave it.
    const Vector linear = getAcceleration() * dt;
    const Vector angular = getAngularAcceleration() * dt;
    addVelocity(linear, true);
    addAngularVelocity(angular, true);
    solve(dt);
    addVelocity(-linear, true);
    addAngularVelocity(-angular, true);
}

void Vehicle::solve(float dt)
{
    ProfilerSection section(Profiler::kVehicleSolver);
    if (!m_connectionsValid) {
        updateConnections();
        m_connectionsValid = true;
    }
    for (VComponent* component : m_components)
        component->beforeSolve(dt);
    // A correction turns shafts (and, from a wheel, the body) that other components share, and
    // may break a row that held when its component was visited earlier in the sweep. So once a
    // sweep has corrected anything, the next one visits every component again; the sweeps end
    // with the first in which no component had to correct anything.
    bool visitAll = false;
    for (unsigned int sweep = 0; sweep < m_maximumIterations; ++sweep) {
        bool corrected = false;
        for (VComponent* component : m_components) {
            if (visitAll || !component->isSolved()) {
                component->onSolve(dt);
                corrected = corrected || !component->isSolved();
            }
        }
        if (!corrected)
            break;
        visitAll = true;
    }
    for (VComponent* component : m_components)
        component->afterSolve(dt);
}

// --- Stored form ---------------------------------------------------------------------------

void Vehicle::serialize(SerializeOutputAdapter* out)
{
    RigidBody::serialize(out);
    out->writeInt32(static_cast<int>(m_maximumIterations));
    out->writeReal(m_angularTolerance);
    out->writeReal(m_linearTolerance);
    out->writeInt32(static_cast<int>(m_components.getSize()));
    for (VComponent* component : m_components) {
        out->writeInt32(static_cast<int>(component->getClassId()));
        component->serialize(out);
    }
}

bool Vehicle::holdsElement(const Element* element) const
{
    return RigidBody::holdsElement(element) || element->hasCapability(ClassId::kVWheelElement);
}

void Vehicle::serialize(SerializeInputAdapter* in)
{
    RigidBody::serialize(in);
    const int iterations = in->readInt32();
    if (iterations < 0)
        in->fail("a negative number of sweeps");
    else
        m_maximumIterations = static_cast<unsigned int>(iterations);
    takeFinite(m_angularTolerance, in->readReal(), "Vehicle", "Angular tolerance");
    takeFinite(m_linearTolerance, in->readReal(), "Vehicle", "Linear tolerance");
    const int stored = in->readInt32();
    if (stored < 0)
        in->fail("a negative number of components");
    const unsigned int count
        = stored > 0 && in->checkCount(static_cast<unsigned long long>(stored), kStoredBytesPerComponent)
        ? static_cast<unsigned int>(stored)
        : 0u;
    // The components join the list as they were stored, without the insertion callbacks: the
    // wiring between them is the derived vehicle's to rebuild.
    for (unsigned int i = 0; i < count && !in->hasFailed(); ++i) {
        const unsigned int classId = static_cast<unsigned int>(in->readInt32());
        VComponent* component = VehicleModule::createComponent(classId);
        if (!component) {
            // Data of a class that is not made again cannot be skipped unless it has none.
            if (!storesNothing(classId))
                in->fail("a component of an unknown class");
            continue;
        }
        component->setVehicle(this);
        component->serialize(in);
        m_components.add(component);
    }
    m_connectionsValid = false;
    KVR_REMOTE_REPUBLISH(this, "Maximum Iterations", m_maximumIterations);
    KVR_REMOTE_REPUBLISH(this, "Linear Tolerance", m_linearTolerance);
    KVR_REMOTE_REPUBLISH(this, "Angular Tolerance", m_angularTolerance);
}

void Vehicle::writeReference(SerializeOutputAdapter* out, VComponent* component) const
{
    const int position = component && component->getVehicle() == this ? m_components.indexOf(component) : kNotInList;
    out->writeInt32(position);
    if (position != kNotInList)
        return;
    if (!component) {
        out->writeInt32(static_cast<int>(ClassId::kVNoComponent));
        return;
    }
    out->writeInt32(static_cast<int>(component->getClassId()));
    component->serialize(out);
}

VComponent* Vehicle::readReference(SerializeInputAdapter* in) const
{
    const int position = in->readInt32();
    if (position != kNotInList)
        return in->checkIndex(position, m_components.getSize()) ? m_components[static_cast<unsigned int>(position)]
                                                                : nullptr;
    const unsigned int classId = static_cast<unsigned int>(in->readInt32());
    if (classId == ClassId::kVNoComponent)
        return nullptr;
    VComponent* component = VehicleModule::createComponent(classId);
    if (component)
        component->serialize(in);
    else if (!storesNothing(classId))
        in->fail("a component of an unknown class");
    return component;
}

} // namespace kvr

// The wheel's six impulse rows: spring and damper along the ground normal at the top of the
// strut, longitudinal and lateral tyre friction at the contact point (the longitudinal row also
// turns the spin), rolling resistance and the brake on the spin alone. Each row keeps its
// accumulated impulse from step to step, applies it again when the step begins and corrects it
// by sequential impulses within its bounds.
//
// A row with error e and effective inverse mass K applies e / K, so that after it the error is
// gone: each row's error falls by K for every unit of impulse it applies.

#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rigidbody.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vwheel.h"
#include "vehicle/kvr_vwheelmaterial.h"
#include "vehicle/kvr_vwheelrbinteraction.h"

#include <cmath>
#include <cstring>

namespace kvr {

namespace {

/// d . ((W (x x d)) x x) = (x x d) . W (x x d), with x the arm from the body's origin to `point`
/// and W the body's world inverse inertia tensor: how much a unit impulse along `axis` at the
/// point turns the body's velocity there along the axis.
float turningTerm(
    const RigidBody& body, const InertiaTensor& inverseWorldTensor, const Vector& axis, const Point& point)
{
    const Vector arm = body.getOrigin().getVectorTo(point).cross(axis);
    return arm.dot(inverseWorldTensor.transform(arm));
}

} // namespace

float VWheel::Row::solve(float error, float tolerance)
{
    const bool acts = magnitude < lower || magnitude > upper || (error < -tolerance && magnitude > lower)
        || (error > tolerance && magnitude < upper);
    // A row without mass to move (an infinitely heavy body) has nothing to correct.
    if (!acts || !(inverseMass > 0.0f))
        return 0.0f;
    float delta = error / inverseMass;
    magnitude += delta;
    if (magnitude > upper) {
        delta -= magnitude - upper;
        magnitude = upper;
    } else if (magnitude < lower) {
        delta -= magnitude - lower;
        magnitude = lower;
    }
    solved = false;
    return delta;
}

template <class Visit> void VWheel::forEachRow(Visit visit)
{
    for (Row* row : {&m_longitudinal, &m_lateral, &m_spring, &m_damper, &m_brake, &m_rollingResistance})
        visit(*row);
}

bool VWheel::isSolved() const
{
    return m_longitudinal.solved && m_lateral.solved && m_spring.solved && m_damper.solved && m_brake.solved
        && m_rollingResistance.solved;
}

// --- Impulses --------------------------------------------------------------------------------

void VWheel::push(const Vector& impulse, const Vector& arm)
{
    Vehicle* vehicle = getVehicle();
    if (!vehicle->isDynamic())
        return;
    // What `RigidBody::applyImpulse` does, with the tensor of this step kept.
    vehicle->addVelocity(impulse.scale(m_vehicleInverseMass), true);
    vehicle->addAngularVelocity(m_vehicleInverseTensor.transform(arm.cross(impulse)), true);
}

Vector VWheel::bodyVelocityAt(const Vector& arm) const
{
    // `RigidBody::getGlobalPointVelocity`, term for term, with the arm of this step.
    const Vehicle* vehicle = getVehicle();
    return vehicle->getVelocity() + vehicle->getAngularVelocity().cross(arm);
}

void VWheel::touchGround()
{
    // The ground takes its share in the rigid-body solve; here it is only woken.
    if (m_groundDynamic && m_groundBody)
        m_groundBody->addVelocity(Vector(), true);
}

float VWheel::inverseMassAlong(const Direction& axis, const Point& point) const
{
    const Vehicle* vehicle = getVehicle();
    float inverseMass = m_vehicleInverseMass + turningTerm(*vehicle, m_vehicleInverseTensor, axis, point);
    // The ground body's own mass never enters: it takes its share in the rigid-body solve.
    if (m_groundDynamic && m_groundBody)
        inverseMass += turningTerm(*m_groundBody, m_groundInverseTensor, axis, point);
    return inverseMass;
}

// --- The step --------------------------------------------------------------------------------

Vector VWheel::globalAxis(const Matrix& localBase, int axis) const
{
    // The column of the composed base that `Frame::transformToParent` would give, term for term.
    const Vehicle* vehicle = getVehicle();
    const Vector column = localBase.getColumnVector(axis);
    return vehicle ? vehicle->getFrame().getBase().transform(column) : column;
}

const VWheelRBInteraction* VWheel::castRays()
{
    const VWheelRBInteraction* nearest = nullptr;
    const Set<ElementInteraction*>& pairs = m_element->getVolatileInteractions();
    for (unsigned int i = 0; i < pairs.getSize(); ++i) {
        ElementInteraction* pair = pairs[i];
        if (!pair->hasCapability(ClassId::kVWheelRBInteraction))
            continue;
        VWheelRBInteraction* ground = static_cast<VWheelRBInteraction*>(pair);
        ground->performRaycast();
        // The first of equally near pairs stays.
        if (ground->hasContact() && (!nearest || ground->getDistance() < nearest->getDistance()))
            nearest = ground;
    }
    return nearest;
}

void VWheel::beforeSolve(float dt)
{
    m_heldInputs.forget();
    m_fixedGroundVelocity = Vector();
    m_touches = false;
    if (!m_element) {
        // An element deleted by the application was reported as it went.
        if (!m_elementDeleted)
            KVR_ERROR("Element should not be null when VWheel is solved.");
        return;
    }
    if (dt == 0.0f)
        return;
    Vehicle* vehicle = getVehicle();
    m_vehicleInverseMass = 1.0f / vehicle->getMovingMass();
    m_vehicleInverseTensor = vehicle->getInertiaTensor().getWorldTensorInverted(vehicle->getFrame());

    const VWheelRBInteraction* nearest = castRays();
    if (nearest != m_groundInteraction) {
        m_groundInteraction = nearest;
        reportGroundChange();
    }
    if (!m_groundInteraction) {
        // The contact rows keep their impulses: they warm-start the next touchdown.
        m_springLength = m_nominalSpringLength;
    } else if (!prepareContact(dt)) {
        // The normal lies along the rolling direction: no tyre directions, no ground this step.
        m_groundInteraction = nullptr;
    }

    const float momentOfInertia = getMomentOfInertia();
    const float brakeLimit = std::fabs(dt * m_brakeTorque);
    m_brake.solved = false;
    m_brake.lower = -brakeLimit;
    m_brake.upper = brakeLimit;
    m_brake.inverseMass = 1.0f / momentOfInertia;
    addAngularVelocity(m_brake.magnitude / momentOfInertia);

    updateLocalWheelCenter(m_springLength);
    KVR_REMOTE_REPUBLISH(this, "Frame", getLocalWheelFrame());
    m_touches = m_groundInteraction && m_groundInteraction->hasContact();
}

bool VWheel::prepareContact(float dt)
{
    const VWheelRBInteraction* ground = m_groundInteraction;
    const float radius = m_radius;
    const float momentOfInertia = getMomentOfInertia();

    m_springLength = ground->getDistance() - radius;
    // Of the strut's and the axle's frames only the top of the strut, its axis and the rolling
    // direction are needed in world space.
    m_suspensionDirection = Direction(globalAxis(m_localAttachmentFrame.getBase(), 1), true);
    m_globalAttachmentPoint = getVehicle()->getFrame().transformToParent(m_localAttachmentFrame.getOrigin());
    m_globalWheelCenter = m_globalAttachmentPoint - m_suspensionDirection.scale(m_springLength);
    m_contactPoint = m_globalAttachmentPoint - m_suspensionDirection.scale(m_springLength + radius);
    // The sweeps change the body's velocities but never move it, so the arms from its origin to
    // the strut's top and to the contact hold for the step.
    m_topArm = getVehicle()->getOrigin().getVectorTo(m_globalAttachmentPoint);
    m_contactArm = getVehicle()->getOrigin().getVectorTo(m_contactPoint);
    m_contactNormal = ground->getNormal();
    const Direction rolling(globalAxis(getLocalAxleBase(), 2), true);
    m_sideDirection.set(m_contactNormal.cross(rolling), false);
    if (m_sideDirection.isZero())
        return false;
    m_forwardDirection.set(m_sideDirection.cross(m_contactNormal), false);

    m_groundBody = ground->getRigidBody();
    m_groundDynamic = m_groundBody && m_groundBody->isDynamic();
    if (m_groundDynamic)
        m_groundInverseTensor = m_groundBody->getInertiaTensor().getWorldTensorInverted(m_groundBody->getFrame());
    // Nothing of the vehicle's turns a fixed ground, so its velocity at the contact holds for
    // the step; a dynamic ground's is taken at every visit.
    else if (m_groundBody)
        m_fixedGroundVelocity = m_groundBody->getGlobalPointVelocity(m_contactPoint);

    const Point& contact = m_contactPoint;
    const Point& top = m_globalAttachmentPoint;
    const Direction& normal = m_contactNormal;

    m_longitudinal.solved = false;
    m_longitudinal.inverseMass = radius * radius / momentOfInertia + inverseMassAlong(m_forwardDirection, contact);
    addAngularVelocity(-m_longitudinal.magnitude * radius / momentOfInertia);
    push(m_forwardDirection.scale(m_longitudinal.magnitude), m_contactArm);
    touchGround();

    m_lateral.solved = false;
    m_lateral.inverseMass = inverseMassAlong(m_sideDirection, contact);
    push(m_sideDirection.scale(m_lateral.magnitude), m_contactArm);
    touchGround();

    // The spring asks the strut to close half its compression within the step, with no more
    // than the spring's force; c = n . u turns the strut's axis onto the normal.
    const float c = normal.dot(Vector(m_suspensionDirection));
    const float extension = m_springLength - m_nominalSpringLength;
    m_spring.solved = false;
    m_spring.target = -0.5f * c * extension / dt;
    m_spring.lower = 0.0f;
    m_spring.upper = std::fabs(c * m_springStiffness * extension * dt);
    m_spring.inverseMass = inverseMassAlong(normal, top);

    const float closingSpeed = bodyVelocityAt(m_topArm).dot(Vector(normal));
    const float damperLimit = std::fabs(closingSpeed * m_springDamping * dt);
    m_damper.solved = false;
    m_damper.lower = -damperLimit;
    m_damper.upper = damperLimit;
    m_damper.inverseMass = m_spring.inverseMass;

    push(normal.scale(m_spring.magnitude + m_damper.magnitude), m_topArm);
    touchGround();

    m_rollingResistance.solved = false;
    m_rollingResistance.inverseMass = 1.0f / momentOfInertia;
    addAngularVelocity(m_rollingResistance.magnitude / momentOfInertia);
    return true;
}

void VWheel::onSolve(float dt)
{
    // Nothing was set up for a step of 0 or a wheel without element: the rows do nothing.
    const Vehicle* vehicle = getVehicle();
    if (dt == 0.0f || !m_element || !vehicle) {
        forEachRow([](Row& row) { row.solved = true; });
        return;
    }
    const bool touches = m_touches;
    Vector groundVelocity = m_fixedGroundVelocity;
    if (touches && m_groundDynamic) {
        const Direction& normal = m_contactNormal;
        groundVelocity = m_groundBody->getGlobalPointVelocity(m_contactPoint);
        // A dynamic ground's motion along the normal is the rigid-body solve's to settle.
        groundVelocity -= normal.scale(normal.dot(groundVelocity));
    }
    // Of what the rows read, only these may change within the step, by the wheel's own rows or
    // another component's; the rows' bounds, the contact and the material stay as set up.
    float inputs[10];
    const auto gatherInputs = [&] {
        const Vector& linear = vehicle->getVelocity();
        const Vector& angular = vehicle->getAngularVelocity();
        const float read[] = {linear.getX(), linear.getY(), linear.getZ(), angular.getX(), angular.getY(),
            angular.getZ(), getAngularVelocity(), groundVelocity.getX(), groundVelocity.getY(), groundVelocity.getZ()};
        std::memcpy(inputs, read, sizeof(inputs));
    };
    if (m_heldInputs.isKept()) {
        gatherInputs();
        if (m_heldInputs.holdsFor(inputs))
            return;
    }
    forEachRow([](Row& row) { row.solved = true; });
    solveRows(groundVelocity, touches);
    // A visit in which every row held pushed nothing and turned nothing, so what it read is
    // still there to be kept; the inputs are gathered only for such a visit.
    if (isSolved()) {
        gatherInputs();
        m_heldInputs.remember(inputs, true);
    } else {
        m_heldInputs.forget();
    }
}

void VWheel::solveRows(const Vector& groundVelocity, bool touches)
{
    const Vehicle* vehicle = getVehicle();
    const float linearTolerance = vehicle->getLinearTolerance();
    const float angularTolerance = vehicle->getAngularTolerance();
    const float momentOfInertia = getMomentOfInertia();
    const float radius = m_radius;

    if (touches) {
        const Direction& normal = m_contactNormal;

        // The spring and the damper act at the same point: the damper reads what the spring left.
        Vector topVelocity = bodyVelocityAt(m_topArm);
        float delta = m_spring.solve(m_spring.target - normal.dot(topVelocity - groundVelocity), linearTolerance);
        if (delta != 0.0f) {
            push(normal.scale(delta), m_topArm);
            touchGround();
            topVelocity = bodyVelocityAt(m_topArm);
        }

        delta = m_damper.solve(normal.dot(groundVelocity - topVelocity), linearTolerance);
        if (delta != 0.0f) {
            push(normal.scale(delta), m_topArm);
            if (delta > 0.0f)
                touchGround();
        }

        // A pulling damper does not press the tyre onto the ground.
        const float normalImpulse = m_spring.magnitude + kvr::max(m_damper.magnitude, 0.0f);
        const Vector slipVelocity = groundVelocity - bodyVelocityAt(m_contactArm);
        const float forwardVelocity = m_forwardDirection.dot(slipVelocity);
        const float wheelVelocity = getAngularVelocity() * radius;
        m_forwardSlip = forwardVelocity + wheelVelocity;
        m_sideSlip = m_sideDirection.dot(slipVelocity);

        float lateralCoefficient = 0.0f;
        float longitudinalCoefficient = 0.0f;
        m_material->computeFrictionCoeficients(m_groundInteraction, m_sideSlip, forwardVelocity, wheelVelocity,
            lateralCoefficient, longitudinalCoefficient);

        m_longitudinal.lower = -longitudinalCoefficient * normalImpulse;
        m_longitudinal.upper = longitudinalCoefficient * normalImpulse;
        delta = m_longitudinal.solve(m_forwardSlip, angularTolerance);
        if (delta != 0.0f) {
            addAngularVelocity(-delta * radius / momentOfInertia);
            push(m_forwardDirection.scale(delta), m_contactArm);
            touchGround();
        }

        m_lateral.lower = -lateralCoefficient * normalImpulse;
        m_lateral.upper = lateralCoefficient * normalImpulse;
        delta = m_lateral.solve(m_sideSlip, angularTolerance);
        if (delta != 0.0f) {
            push(m_sideDirection.scale(delta), m_contactArm);
            touchGround();
        }

        const float rollingLimit = std::fabs(m_material->getRollingFriction() * normalImpulse);
        m_rollingResistance.lower = -rollingLimit;
        m_rollingResistance.upper = rollingLimit;
        delta = m_rollingResistance.solve(-getAngularVelocity(), angularTolerance);
        if (delta != 0.0f)
            addAngularVelocity(delta / momentOfInertia);
    }

    const float delta = m_brake.solve(-getAngularVelocity(), angularTolerance);
    if (delta != 0.0f)
        addAngularVelocity(delta / momentOfInertia);
}

void VWheel::afterSolve(float dt)
{
    VAxle::afterSolve(dt);
    publishSolverState();
}

void VWheel::publishSolverState() const
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    KVR_REMOTE_REPUBLISH(this, "Spring length", m_springLength);
    KVR_REMOTE_REPUBLISH(this, "Spring magnitude", m_spring.magnitude);
    KVR_REMOTE_REPUBLISH(this, "Damper magnitude", m_damper.magnitude);
    KVR_REMOTE_REPUBLISH(this, "Roll magnitude", m_rollingResistance.magnitude);
    KVR_REMOTE_REPUBLISH(this, "Brake magnitude", m_brake.magnitude);
    KVR_REMOTE_REPUBLISH(this, "Side slip", m_sideSlip);
    KVR_REMOTE_REPUBLISH(this, "Forward slip", m_forwardSlip);
    KVR_REMOTE_REPUBLISH(this, "Contact", hasContact());
}

} // namespace kvr

#pragma once

#include "kvr_direction.h"
#include "kvr_element.h"
#include "kvr_event.h"
#include "kvr_frame.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vclassids.h"

namespace kvr {

class EventHandler;
class RBElement;
class RigidBody;
class Vehicle;
class VWheelElement;
class VWheelMaterial;
class VWheelRBInteraction;

/// A wheel of a vehicle: a spinning shaft (its `VAxle` part) on a suspension strut fixed to the
/// vehicle body, with a tyre of given radius and mass, a steering angle and a brake.
///
/// **Frames.** The local attachment frame is the top of the strut in vehicle-body coordinates;
/// its Y axis points up the strut, away from the ground. The axle turns about that Y axis by the
/// steering angle; the wheel spins about the axle's X axis, and the axle's Z axis is the rolling
/// direction, so a positive angular velocity rolls the wheel towards +Z. The hub sits the spring
/// length below the top of the strut.
///
/// **Each step** the vehicle's solver calls `beforeSolve`: the wheel casts its ray down the strut
/// against every rigid-body element near it (nominal spring length plus radius long), takes the
/// nearest hit as its ground, and warm-starts six impulse rows (spring, damper, longitudinal and
/// lateral tyre friction, rolling resistance, brake) with their impulses of the last step. The
/// sweeps of `onSolve` correct them against the vehicle body and the spin; the impulses change
/// only the vehicle body and the spin. A dynamic ground is woken, and takes its share through the
/// rigid-body rows of the wheel's ground pair in the same step.
///
/// While the wheel belongs to a vehicle it owns an element (element id 10) in the vehicle body,
/// whose bounds hug the ray. The material is not owned; a wheel without one of its own uses
/// `defaultMaterial`. Not an item: it is stored inside its vehicle.
class KVR_API VWheel : public VAxle {
    KVR_COMPONENT(VWheel, VAxle)

public:
    /// The tyre that every wheel without a material of its own shares; made when the library is
    /// loaded, before any allocator, and never destroyed, so that exit calls nothing of the
    /// application's. Compared by address.
    static VWheelMaterial& defaultMaterial;

    /// Radius 0.2, mass 10 (moment of inertia 0.2), nominal spring length 0.1, stiffness 90000,
    /// damping 4000; a null material selects `defaultMaterial`.
    explicit VWheel(VWheelMaterial* material = nullptr);
    /// `attachment` in vehicle-body coordinates. The hub stays at the body origin until
    /// `setLocalAttachmentFrame`, `setNominalSpringLength` or the first solve moves it.
    VWheel(VWheelMaterial* material, const Frame& attachment);
    /// Copies every value, but the copy belongs to no vehicle: it has no element and no ground.
    VWheel(const VWheel& other);
    VWheel& operator=(const VWheel& other);
    ~VWheel() override;

    void serialize(SerializeOutputAdapter* out) override;
    void serialize(SerializeInputAdapter* in) override;

    // --- Parameters ---------------------------------------------------------------------------
    // A value that is not a finite number (an infinity, or not a number at all) is reported and
    // not taken by every setter below that takes a number or a frame.

    /// Never null. A null material selects `defaultMaterial`.
    VWheelMaterial* getMaterial() const { return m_material; }
    void setMaterial(VWheelMaterial* material);
    const Frame& getLocalAttachmentFrame() const { return m_localAttachmentFrame; }
    /// Moves the hub to the nominal spring length below the new top of the strut.
    void setLocalAttachmentFrame(const Frame& frame);
    /// Radians, about the strut. An infinite angle or one that is not a number is reported and
    /// not taken.
    float getSteeringAngle() const { return m_steeringAngle; }
    void setSteeringAngle(float angle);
    float getRadius() const { return m_radius; }
    /// Also sets the moment of inertia to 0.5 mass radius^2. A radius or mass that would make it
    /// 0 or less (or not a finite number) is reported and not taken: the wheel could not spin.
    void setRadius(float radius);
    float getMass() const { return m_mass; }
    /// Also sets the moment of inertia to 0.5 mass radius^2.
    void setMass(float mass);
    /// The strut of the unloaded spring, and the reach of the ray below the tyre. Moves the hub
    /// to the new length below the top of the strut; the current spring length stays.
    float getNominalSpringLength() const { return m_nominalSpringLength; }
    void setNominalSpringLength(float length);
    /// Below this strut length the suspension bottoms out and holds the body rigidly.
    float getMinimumSpringLength() const { return m_minimumSpringLength; }
    void setMinimumSpringLength(float length);
    /// The strut length of the last contact; the nominal length in the air.
    float getSpringLength() const { return m_springLength; }
    float getSpringStiffness() const { return m_springStiffness; }
    void setSpringStiffness(float stiffness);
    float getSpringDamping() const { return m_springDamping; }
    void setSpringDamping(float damping);
    /// The largest braking torque on the spin, in N m; a change wakes a sleeping vehicle.
    float getBrakeTorque() const { return m_brakeTorque; }
    void setBrakeTorque(float torque);
    /// Receives a `VWheelGroundContactEvent` at the end of every step in which the wheel's ground
    /// pair changed (also to and from none). Not owned.
    EventHandler* getGroundContactEventHandler() const { return m_groundContactEventHandler; }
    void setGroundContactEventHandler(EventHandler* handler) { m_groundContactEventHandler = handler; }

    // --- Geometry: local frames are in vehicle-body coordinates, global ones in world space
    // (the local ones when the wheel belongs to no vehicle) ----------------------------------

    Frame getGlobalAttachmentFrame() const;
    /// The vehicle body's velocity at the top of the strut; zero without a vehicle.
    Vector getGlobalAttachmentVelocity() const;
    const Point& getLocalWheelCenter() const { return m_localWheelCenter; }
    Point getGlobalWheelCenter() const;
    Vector getGlobalWheelCenterVelocity() const;
    /// The attachment's rotation turned by the steering angle about its Y axis.
    const Matrix& getLocalAxleBase() const;
    Frame getLocalAxleFrame() const { return Frame(getLocalAxleBase(), m_localWheelCenter); }
    Frame getGlobalAxleFrame() const;
    /// The axle base turned by the spin angle about its X axis.
    Matrix getLocalWheelBase() const;
    Frame getLocalWheelFrame() const { return Frame(getLocalWheelBase(), m_localWheelCenter); }
    Frame getGlobalWheelFrame() const;

    // --- Contact and solver state of the last step ----------------------------------------------

    /// The pair chosen as ground by the last solve; null in the air. Not owned.
    const VWheelRBInteraction* getGroundInteraction() const { return m_groundInteraction; }
    bool hasContact() const;
    bool hasGroundContact() const { return hasContact(); }
    const RBElement* getGroundElement() const;
    RBElement* getGroundElement();
    /// The ground pair's first feature word (for a triangle mesh the triangle); 0 without one.
    int getContactGeometryData() const;
    /// World space.
    const Point& getContactPoint() const { return m_contactPoint; }
    const Direction& getContactNormal() const { return m_contactNormal; }
    const Direction& getSideDirection() const { return m_sideDirection; }
    const Direction& getForwardDirection() const { return m_forwardDirection; }
    /// The ground's velocity relative to the vehicle at the contact along the side direction, and
    /// the longitudinal slip (that velocity along the forward direction plus spin times radius),
    /// in m/s, of the last sweep.
    float getSideSlip() const { return m_sideSlip; }
    float getForwardSlip() const { return m_forwardSlip; }
    /// The rows' accumulated impulses, in N s (angular rows in N m s).
    float getLongitudinalMagnitude() const { return m_longitudinal.magnitude; }
    float getLateralMagnitude() const { return m_lateral.magnitude; }
    float getSpringMagnitude() const { return m_spring.magnitude; }
    float getDamperMagnitude() const { return m_damper.magnitude; }
    float getBrakeMagnitude() const { return m_brake.magnitude; }
    float getRollingFrictionMagnitude() const { return m_rollingResistance.magnitude; }
    /// The closing velocity along the normal that the spring row asks for, in m/s.
    float getSpringTarget() const { return m_spring.target; }
    /// Null also when the element was deleted by someone other than the wheel (reported): the
    /// wheel is then not solved until it is inserted into a vehicle again.
    VWheelElement* getWheelElement() const { return m_element; }

protected:
    void beforeSolve(float dt) override;
    void afterSolve(float dt) override;
    void onSolve(float dt) override;
    bool isSolved() const override;
    /// Gives the wheel an element in the vehicle body, unless it has one.
    void onInsert() override;
    /// Takes the element out of the vehicle body and deletes it.
    void onRemove() override;

private:
    friend class VWheelElement;
    friend class VWheelRBInteraction;

    /// Whether `mass` and `radius` give the wheel a moment of inertia above 0; reports the value
    /// named `label` when not.
    static bool acceptsSpinInertia(float mass, float radius, const char* label);

    /// One bounded impulse row of the solver.
    struct Row {
        bool solved = false;
        /// Accumulated impulse; carried from step to step.
        float magnitude = 0.0f;
        /// Effective inverse mass.
        float inverseMass = 0.0f;
        float target = 0.0f;
        float lower = 0.0f;
        float upper = 0.0f;

        /// The impulse this sweep applies for velocity error `error`, within the bounds; 0 and
        /// solved when the row is satisfied.
        float solve(float error, float tolerance);
    };

    void construct(VWheelMaterial* material, const Frame& attachment);
    void copyValues(const VWheel& other);
    void announceWheel();
    void publishSolverState() const;
    /// Every row of the wheel.
    template <class Visit> void forEachRow(Visit visit);
    void destroyElement();
    /// The pair stops being the wheel's ground: the ground is dropped and the change reported.
    void groundInteractionRemoved(const VWheelRBInteraction* interaction);
    void reportGroundChange();
    /// Drops this wheel's undelivered contact events from the engine's queue.
    void discardQueuedEvents();
    void updateLocalWheelCenter(float springLength);
    /// The ground pair with the nearest contact, each pair having cast first.
    const VWheelRBInteraction* castRays();
    /// Sets up the rows of a contact; false when the contact gives the tyre no direction.
    bool prepareContact(float dt);
    /// Axis `axis` of a base given in vehicle-body coordinates, in world space (as it is without
    /// a vehicle).
    Vector globalAxis(const Matrix& localBase, int axis) const;
    /// One correction of every row, `groundVelocity` that of the ground at the contact.
    void solveRows(const Vector& groundVelocity, bool touches);
    /// Applies an impulse to the vehicle body at the point `arm` from its origin.
    void push(const Vector& impulse, const Vector& arm);
    /// The vehicle body's velocity at the point `arm` from its origin.
    Vector bodyVelocityAt(const Vector& arm) const;
    void touchGround();
    /// The vehicle body and the ground body's inverse mass terms along `axis` at `point`.
    float inverseMassAlong(const Direction& axis, const Point& point) const;

    VWheelElement* m_element = nullptr;
    VWheelMaterial* m_material = nullptr;
    const VWheelRBInteraction* m_groundInteraction = nullptr;
    float m_steeringAngle = 0.0f;
    mutable bool m_axleBaseValid = false;
    /// The element was deleted by someone other than the wheel, which was reported then; the
    /// solve does not say it again every step.
    bool m_elementDeleted = false;
    float m_brakeTorque = 0.0f;
    float m_nominalSpringLength = kDefaultSpringLength;
    float m_minimumSpringLength = 0.0f;
    float m_springLength = kDefaultSpringLength;
    float m_springStiffness = kDefaultSpringStiffness;
    float m_springDamping = kDefaultSpringDamping;
    EventHandler* m_groundContactEventHandler = nullptr;
    Frame m_localAttachmentFrame;
    mutable Matrix m_localAxleBase;
    Point m_localWheelCenter;
    float m_radius = kDefaultRadius;
    float m_mass = kDefaultMass;
    Row m_longitudinal;
    Row m_lateral;
    Row m_spring;
    Row m_damper;
    Row m_brake;
    Row m_rollingResistance;
    RigidBody* m_groundBody = nullptr;
    /// Whether the ground body takes part in the rows; fixed for the step by `beforeSolve`.
    bool m_groundDynamic = false;
    // The bodies' inverse mass and world inverse inertia, taken once per step.
    float m_vehicleInverseMass = 0.0f;
    InertiaTensor m_vehicleInverseTensor;
    InertiaTensor m_groundInverseTensor;
    /// A ground that is not dynamic: its velocity at the contact, which holds for the step.
    Vector m_fixedGroundVelocity;
    /// Whether the ground pair found a contact this step; the sweeps do not change it.
    bool m_touches = false;
    Direction m_suspensionDirection;
    Point m_globalWheelCenter;
    Point m_globalAttachmentPoint;
    Point m_contactPoint;
    // From the vehicle body's origin to the strut's top and to the contact, for the step.
    Vector m_topArm;
    Vector m_contactArm;
    Direction m_contactNormal;
    Direction m_sideDirection;
    Direction m_forwardDirection;
    float m_sideSlip = 0.0f;
    float m_forwardSlip = 0.0f;
    /// The body's velocity and spin, the wheel's spin and the ground's velocity at the contact.
    HeldInputs<10> m_heldInputs;

    static constexpr float kDefaultSpringLength = 0.1f;
    static constexpr float kDefaultSpringStiffness = 90000.0f;
    static constexpr float kDefaultSpringDamping = 4000.0f;
    static constexpr float kDefaultRadius = 0.2f;
    static constexpr float kDefaultMass = 10.0f;
};

/// The element of a wheel (element id 10): its bounds hug the segment along which the wheel
/// casts its ray, so proximity detection pairs the wheel with exactly the rigid-body elements
/// the ray may hit. Only the wheel makes it, and only the wheel's reading binds a stored one.
class KVR_API VWheelElement : public Element {
    KVR_ITEM(VWheelElement, Element)

public:
    /// A copy belongs to no wheel, and an element given another's values keeps its own wheel: a
    /// wheel has one element, which it makes and deletes.
    VWheelElement(const VWheelElement& other);
    VWheelElement& operator=(const VWheelElement& other);
    ~VWheelElement() override;

    const VWheel* getWheel() const { return m_wheel; }
    VWheel* getWheel() { return m_wheel; }
    unsigned int getElementId() const override { return ElementId::kWheel; }

protected:
    VWheelElement();
    explicit VWheelElement(VWheel* wheel);
    /// Without a wheel (between the reading of a vehicle body and of its wheels) the bounds are
    /// a point at the body's origin.
    void computeBounds(AABB& bounds) override;
    void setWheel(VWheel* wheel) { m_wheel = wheel; }

private:
    friend class VWheel;
    friend class VehicleModule;

    VWheel* m_wheel = nullptr;
};

/// Queued when a wheel's ground pair changes (also to and from none) and handed to the wheel's
/// handler at the end of the step; the handler reads the new contact from the wheel. Its
/// source item is the wheel's vehicle, so that it goes when the vehicle leaves the engine.
class KVR_API VWheelGroundContactEvent : public Event {
    KVR_ITEM(VWheelGroundContactEvent, Event)

public:
    VWheelGroundContactEvent();
    explicit VWheelGroundContactEvent(VWheel* source);
    VWheelGroundContactEvent(const VWheelGroundContactEvent& other);
    VWheelGroundContactEvent& operator=(const VWheelGroundContactEvent& other);
    ~VWheelGroundContactEvent() override;

    VWheel* getSource() const { return m_source; }
    Item* getSourceItem() const override;

private:
    VWheel* m_source = nullptr;
    Vehicle* m_vehicle = nullptr;
};

} // namespace kvr

#pragma once

#include "kvr_boundedentity.h"
#include "kvr_frame.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_rbclassids.h"

namespace kvr {

class EventHandler;
class RigidBodyModule;

/// A simulated solid: a frame, a mass, an inertia tensor, velocities, and the elements that give
/// it its collision shapes.
///
/// A body is dynamic (moved by the solver, pulled by gravity, damped, able to sleep and wake) or
/// static (never moved by the solver and never woken by a contact; it may still be given a
/// velocity, which moves what rests on it). Each step, after the solve, an active dynamic body
/// damps its velocities, counts its sleep timer and adds gravity to its acceleration, which the
/// next step's solve integrates; so a body released at rest does not move in its first step.
///
/// Units are the application's own, SI by convention: metres, kilograms, seconds, radians. The
/// frame, the velocities and the accelerations are in world space and refer to the frame's
/// origin, which is also the point the inertia tensor (in body space) is taken about.
///
/// The body looks up its engine's rigid-body module when it is inserted; a body inserted before
/// the module gets it when the module is inserted. Handlers are not owned.
///
/// **Values that are not numbers.** A frame, mass, tensor, velocity, acceleration or threshold
/// with an infinity or a "not a number" in it is reported on the error stream where it comes in
/// (a setter, a constructor, the stored form) and not taken: a setter keeps the value the body
/// had, a constructor takes the default (the identity frame, the zero tensor, a mass of 1 for a
/// dynamic body), and a reading keeps the value before it. An add, an impulse or a force whose
/// sum is no longer finite is refused the same way.
class KVR_API RigidBody : public BoundedEntity {
    KVR_ITEM(RigidBody, BoundedEntity)
    KVR_SERIALIZED

public:
    /// Static and inactive, at the world origin, with mass 0 and the zero tensor.
    RigidBody();
    /// Static and inactive.
    explicit RigidBody(const Frame& frame);
    /// Dynamic and active, with the zero tensor: it moves but does not turn. A mass not above 0
    /// is reported and the body takes `kStandInMass`.
    RigidBody(const Frame& frame, float mass);
    /// Dynamic and active; the mass as above.
    RigidBody(const Frame& frame, float mass, const InertiaTensor& tensor);
    /// Copies every value, the handlers, the module and the solver's word included; the copy is
    /// in no engine and has no elements.
    RigidBody(const RigidBody& other);
    RigidBody& operator=(const RigidBody& other);
    ~RigidBody() override;

    const Frame& getFrame() const { return m_frame; }
    const Point& getOrigin() const { return m_frame.getOrigin(); }
    const Matrix& getBase() const { return m_frame.getBase(); }
    const Vector& getVelocity() const { return m_velocity; }
    const Vector& getAngularVelocity() const { return m_angularVelocity; }
    const Vector& getAcceleration() const { return m_acceleration; }
    const Vector& getAngularAcceleration() const
    {
        const Attachments* attached = attachments();
        return attached ? attached->angularAcceleration : kNoAcceleration;
    }
    float getMass() const { return m_mass; }
    const InertiaTensor& getInertiaTensor() const { return m_inertiaTensor; }
    bool isDynamic() const { return m_dynamic; }
    EventHandler* getContactEventHandler() const
    {
        const Attachments* attached = attachments();
        return attached ? attached->contactEventHandler : nullptr;
    }
    EventHandler* getMotionEventHandler() const
    {
        const Attachments* attached = attachments();
        return attached ? attached->motionEventHandler : nullptr;
    }
    EventHandler* getConstraintEventHandler() const
    {
        const Attachments* attached = attachments();
        return attached ? attached->constraintEventHandler : nullptr;
    }
    /// The body's own threshold; negative when it uses the module's.
    float getDeactivationThreshold() const { return m_deactivationThreshold; }
    /// Seconds left before the body may sleep.
    float getDeactivationTimer() const { return m_deactivationTimer; }
    /// Null outside an engine with a rigid-body module.
    RigidBodyModule* getRigidBodyModule() const { return m_module; }
    /// The solver's bookkeeping word; the library reads nothing into it.
    void* getSolverData() const { return m_solverData; }

    /// The velocity of the body's material at the world point `p`.
    Vector getGlobalPointVelocity(const Point& p) const
    {
        return m_velocity + m_angularVelocity.cross(m_frame.getOrigin().getVectorTo(p));
    }
    /// The velocity of the body's material at `p`, given in body space as an offset from the origin.
    Vector getLocalPointVelocity(const Point& p) const
    {
        return m_velocity + m_angularVelocity.cross(m_frame.transformToParent(Vector(p)));
    }
    /// 1/2 (m |v|^2 + w . I w), in world space.
    float getKineticEnergy() const;

    // Placing the body. Each change advances the body's version and has its bounds recomputed.
    void setFrame(const Frame& frame);
    void setOrigin(const Point& origin) { setOrigin(origin.getX(), origin.getY(), origin.getZ()); }
    void setOrigin(float x, float y, float z);
    void setBase(const Matrix& base);
    void translate(const Vector& v) { translate(v.getX(), v.getY(), v.getZ()); }
    void translate(float x, float y, float z);
    /// Turns the body about its origin by the rotation vector (axis times angle in radians).
    void rotate(const Vector& rotation) { rotate(rotation.getX(), rotation.getY(), rotation.getZ()); }
    void rotate(float x, float y, float z);
    /// Turns the body about the world point `centre`.
    void rotate(const Vector& rotation, const Point& centre);
    /// Gives the body the velocities that carry it to `target` in `dt` seconds, without moving
    /// it. A negative `dt` stands for the engine's time step; 0 changes nothing.
    void setTargetFrame(const Frame& target, float dt, bool wake);
    /// The velocities of `setTargetFrame`, then the frame itself (also when `dt` is 0).
    void setFrameWithDynamics(const Frame& frame, float dt, bool wake);

    // Velocities and accelerations, world space. With `wake`, a sleeping dynamic body asks to
    // be woken; a static body is never woken, and its velocity only moves what it touches.
    void setVelocity(const Vector& v, bool wake) { setVelocity(v.getX(), v.getY(), v.getZ(), wake); }
    void setVelocity(float x, float y, float z, bool wake);
    void addVelocity(const Vector& v, bool wake) { addVelocity(v.getX(), v.getY(), v.getZ(), wake); }
    void addVelocity(float x, float y, float z, bool wake);
    void setAngularVelocity(const Vector& w, bool wake) { setAngularVelocity(w.getX(), w.getY(), w.getZ(), wake); }
    void setAngularVelocity(float x, float y, float z, bool wake);
    void addAngularVelocity(const Vector& w, bool wake) { addAngularVelocity(w.getX(), w.getY(), w.getZ(), wake); }
    void addAngularVelocity(float x, float y, float z, bool wake);
    /// Accelerations accumulate until the next solve integrates them and clears them.
    void setAcceleration(const Vector& a, bool wake) { setAcceleration(a.getX(), a.getY(), a.getZ(), wake); }
    void setAcceleration(float x, float y, float z, bool wake);
    void addAcceleration(const Vector& a, bool wake) { addAcceleration(a.getX(), a.getY(), a.getZ(), wake); }
    void addAcceleration(float x, float y, float z, bool wake);
    void setAngularAcceleration(const Vector& a, bool wake)
    {
        setAngularAcceleration(a.getX(), a.getY(), a.getZ(), wake);
    }
    void setAngularAcceleration(float x, float y, float z, bool wake);
    void addAngularAcceleration(const Vector& a, bool wake)
    {
        addAngularAcceleration(a.getX(), a.getY(), a.getZ(), wake);
    }
    void addAngularAcceleration(float x, float y, float z, bool wake);

    // Forces and impulses; each does nothing on a static body. Points and vectors in world
    // space. They divide by the mass, so a dynamic body needs one above 0.
    void applyImpulse(const Point& p, const Vector& impulse, bool wake);
    void addLinearMomentum(const Vector& momentum, bool wake);
    void addAngularMomentum(const Vector& momentum, bool wake);
    /// A force through the origin, for the next solve.
    void applyForce(const Vector& force, bool wake);
    void applyForce(const Point& p, const Vector& force, bool wake);
    void applyTorque(const Vector& torque, bool wake);

    /// A dynamic body needs a mass above 0, a static one at least 0; otherwise the mass is
    /// reported and stored all the same, and a dynamic body without a mass above 0 (one made
    /// static with mass 0 and then dynamic, too) is moved and put to sleep as one of
    /// `kStandInMass`, never with an infinite or undefined velocity.
    void setMass(float mass);
    /// The mass (kg) that a dynamic body without a usable mass of its own is built with or moved as.
    static constexpr float kStandInMass = 1.0f;
    /// The mass that the solver and the sleep rule divide by: the body's own, or `kStandInMass`
    /// when that is not above 0.
    float getMovingMass() const { return m_mass > 0.0f ? m_mass : kStandInMass; }
    /// A tensor with every entry at most the float epsilon is reported and stored all the same;
    /// `InertiaTensor()` is silent and makes the body one that does not turn: only an angular
    /// velocity set on it turns it, and while it spins so it counts as moving and stays awake.
    void setInertiaTensor(const InertiaTensor& tensor);
    /// Changes nothing else: activity and mass stay as they are.
    void setDynamic(bool dynamic);
    /// The normalized kinetic energy (per unit mass) below which the body counts as calm; a
    /// negative value selects the module's.
    void setDeactivationThreshold(float threshold);
    void setContactEventHandler(EventHandler* handler);
    void setConstraintEventHandler(EventHandler* handler);
    /// Receives an `RBMotionEvent` at the end of every step in which the body was updated.
    virtual void setMotionEventHandler(EventHandler* handler);
    void setSolverData(void* data) { m_solverData = data; }

    /// Stores the frame the solver integrated; unlike `setFrame` it leaves the version alone,
    /// since the body was not moved by hand.
    void setFrameInternal(const Frame& frame);

protected:
    void onUpdate(float dt) override;
    void onActivate() override;
    void onDeactivate() override;
    void onInsert() override;
    void onRemove() override;
    bool canActivate() const override;
    bool canDeactivate() const override;
    /// Rigid-body elements only.
    bool holdsElement(const Element* element) const override;

    /// 1/2 (|v|^2 + w . I w / m): the kinetic energy per unit mass, which the sleep rule compares
    /// with the threshold.
    float getNormalizedKineticEnergy() const;

private:
    friend class RigidBodyModule;

    void construct();
    /// False, with the value reported, when the value named `label` is not a finite number.
    static bool acceptsValue(bool finite, const char* label);
    /// The mass a dynamic body is built with: `mass`, or the stand-in, reported, when it is not a
    /// finite number above 0.
    static float dynamicMassOf(float mass);
    void frameChanged();
    void velocityChanged(bool wake, const char* label, const Vector& value);
    void accelerationChanged(bool wake, const char* label, const Vector& value);
    void wakeForChange(bool wake);
    /// Runs the sleep timer for energy `energy` and answers the damping scale in [0.01, 1].
    float countDown(float energy, float timeStep);
    /// A body with the zero tensor that spins: its spin was set by hand.
    bool isTurnedByHand() const;
    void damp(float scale, float dt);

    /// What few bodies have: handlers of their own and a turning acceleration (gravity gives
    /// every body a linear one, which stays with the body).
    struct Attachments : Extension {
        KVR_ALLOCATION_OPERATORS("RigidBodyAttachments")

    public:
        Extension* copy() const override;

        EventHandler* contactEventHandler = nullptr;
        EventHandler* motionEventHandler = nullptr;
        EventHandler* constraintEventHandler = nullptr;
        Vector angularAcceleration;
    };

    /// What `getAngularAcceleration` reads of a body without attachments.
    static const Vector kNoAcceleration;

    const Attachments* attachments() const { return static_cast<const Attachments*>(getExtension()); }
    /// Null, reported, when memory for them is refused.
    Attachments* attach();
    void keepAngularAcceleration(const Vector& acceleration);

    // The order packs the fields into the room the bounded entity leaves behind its own, so
    // that a body fits the allocator's 256-byte blocks.
    bool m_dynamic = false;
    float m_mass = 0.0f;
    Frame m_frame;
    InertiaTensor m_inertiaTensor;
    Vector m_velocity;
    Vector m_angularVelocity;
    Vector m_acceleration;
    float m_deactivationTimer = 0.0f;
    float m_deactivationThreshold = -1.0f;
    float m_previousEnergy = 0.0f;
    RigidBodyModule* m_module = nullptr;
    void* m_solverData = nullptr;
};

} // namespace kvr

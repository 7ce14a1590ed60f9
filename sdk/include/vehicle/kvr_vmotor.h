#pragma once

#include "kvr_event.h"
#include "vehicle/kvr_vaxle.h"

namespace kvr {

class Engine;
class EventHandler;
class Vehicle;

/// The engine of a drivetrain: a shaft that drives itself with the throttle times a polynomial
/// in its own speed, and is slowed by its internal friction, a second polynomial. Both act as
/// bounded impulse rows in the vehicle's solve, so the load of the drivetrain is resolved
/// together with the drive: the drive row pushes the motor towards the speed its full torque
/// alone would give it in this step, never with more than that torque's impulse and never
/// backwards; the brake row holds at most the friction torque's impulse against the motion.
///
/// After each step the motor tells its handler whether it drives the drivetrain or is driven by
/// it (overrun): a `VMotorDrivingEvent` when it takes over, a `VMotorDrivenEvent` when the
/// drivetrain starts to turn it faster than its own drive would. The first step in which it
/// does not overrun gives a driving event. The handler is not owned.
///
/// Units: torques in N m, speeds in rad/s.
class KVR_API VMotor : public VAxle {
    KVR_COMPONENT(VMotor, VAxle)

public:
    /// Moment of inertia 1.
    VMotor();
    explicit VMotor(float momentOfInertia);
    VMotor(const VMotor& other) = default;
    VMotor& operator=(const VMotor& other) = default;
    ~VMotor() override;

    void serialize(SerializeOutputAdapter* out) override;
    void serialize(SerializeInputAdapter* in) override;

    /// Throttle, clamped to [0, 1]; a change wakes a sleeping vehicle. "Not a number" is
    /// reported and not taken.
    float getInput() const { return m_input; }
    void setInput(float input);
    /// Drive torque = input (c0 + c1 s + c2 s^2), s the speed when positive, else 0. A constant
    /// of either curve that is not a finite number is reported and not taken, here and from a file.
    float getDriveConstant0() const { return m_driveConstant[0]; }
    float getDriveConstant1() const { return m_driveConstant[1]; }
    float getDriveConstant2() const { return m_driveConstant[2]; }
    void setDriveConstant0(float value);
    void setDriveConstant1(float value);
    void setDriveConstant2(float value);
    /// Friction torque = c0 + c1 |w| + c2 w^2.
    float getBrakeConstant0() const { return m_brakeConstant[0]; }
    float getBrakeConstant1() const { return m_brakeConstant[1]; }
    float getBrakeConstant2() const { return m_brakeConstant[2]; }
    void setBrakeConstant0(float value);
    void setBrakeConstant1(float value);
    void setBrakeConstant2(float value);
    /// Accumulated impulses of the two rows, in N m s.
    float getDriveMagnitude() const { return m_driveMagnitude; }
    float getBrakeMagnitude() const { return m_brakeMagnitude; }
    EventHandler* getMotorEventHandler() const { return m_eventHandler; }
    void setMotorEventHandler(EventHandler* handler) { m_eventHandler = handler; }

    static float SIToRPM(float angularVelocity);
    static float RPMToSI(float rpm);

protected:
    void beforeSolve(float dt) override;
    void afterSolve(float dt) override;
    void onSolve(float dt) override;
    bool isSolved() const override { return m_driveSolved && m_brakeSolved; }
    /// Drops this motor's undelivered events.
    void onRemove() override;

    /// The drive curve; a derived motor may replace it.
    virtual float getDriveTorque();
    /// The friction curve; a derived motor may replace it.
    virtual float getBrakeTorque();

private:
    void announceMotor() const;
    void publishValues() const;
    /// The engine to queue events on: null without a handler or outside an engine.
    Engine* listeningEngine() const;
    void discardQueuedEvents();

    float m_input = 0.0f;
    float m_driveConstant[3] = {1000.0f, 0.0f, 0.0f};
    float m_brakeConstant[3] = {0.0f, 1.0f, 0.0f};
    float m_inverseInertia = 1.0f;
    float m_driveMagnitude = 0.0f;
    float m_driveLowerBound = 0.0f;
    float m_driveUpperBound = 0.0f;
    float m_targetVelocity = 0.0f;
    bool m_driveSolved = false;
    float m_brakeMagnitude = 0.0f;
    bool m_brakeSolved = false;
    bool m_driving = false;
    EventHandler* m_eventHandler = nullptr;
};

/// What the motor events share: the motor they are about. Their source item is the motor's
/// vehicle, so that they go undelivered when the vehicle leaves the engine; a motor that leaves
/// its vehicle takes its own events away.
/// Not a class of its own for the engine: each event answers as its own class and then as `Event`.
class KVR_API VMotorEvent : public Event {
public:
    ~VMotorEvent() override;

    VMotor* getSource() const { return m_source; }
    Item* getSourceItem() const override;

protected:
    VMotorEvent() = default;
    explicit VMotorEvent(VMotor* source);
    VMotorEvent(const VMotorEvent& other) = default;
    VMotorEvent& operator=(const VMotorEvent& other) = default;

private:
    VMotor* m_source = nullptr;
    Vehicle* m_vehicle = nullptr;
};

/// Queued for the motor's handler when the motor takes over driving the drivetrain.
class KVR_API VMotorDrivingEvent : public VMotorEvent {
    KVR_ITEM(VMotorDrivingEvent, VMotorEvent)

public:
    VMotorDrivingEvent() = default;
    explicit VMotorDrivingEvent(VMotor* source);
    VMotorDrivingEvent(const VMotorDrivingEvent& other) = default;
    VMotorDrivingEvent& operator=(const VMotorDrivingEvent& other) = default;
    ~VMotorDrivingEvent() override;
};

/// Queued for the motor's handler when the drivetrain starts to turn the motor faster than its
/// own drive would (overrun).
class KVR_API VMotorDrivenEvent : public VMotorEvent {
    KVR_ITEM(VMotorDrivenEvent, VMotorEvent)

public:
    VMotorDrivenEvent() = default;
    explicit VMotorDrivenEvent(VMotor* source);
    VMotorDrivenEvent(const VMotorDrivenEvent& other) = default;
    VMotorDrivenEvent& operator=(const VMotorDrivenEvent& other) = default;
    ~VMotorDrivenEvent() override;
};

} // namespace kvr

#pragma once

#include "vehicle/kvr_vehicle.h"

namespace kvr {

class VAxle;
class VDifferential;
class VGearbox;
class VMotor;
class VWheel;

/// The ready-made four-wheeled vehicle: four wheels, a motor, a gearbox, a drive shaft and,
/// by drive type, one differential (rear- or front-wheel drive) or three differentials and two
/// more shafts (four-wheel drive). The drivetrain is motor -> gearbox (clutch-bounded, ratio
/// of the current gear) -> drive shaft -> differentials -> driven wheels.
///
/// **Parts.** The car keeps a named slot for each part and owns every part in its slots,
/// whether or not the part is in its component list: after each rewiring the wheels, the
/// gearbox, the motor and the drive shaft are in the list, and the shafts and differentials
/// exactly when the drive type uses them. Parts that are missing when the car rewires are made
/// then: a gearbox with gear 0 reverse (ratio -1) and gear 1 forward (ratio 1), in gear 0 with
/// the clutch open, so the car transmits nothing until the clutch is engaged
/// (`getGearbox()->setClutch`). Parts left unused by a change of drive type keep their state
/// and come back when the drive type uses them again.
///
/// **Wheels.** Slot 0 is the right front wheel, 1 the left front, 2 the left rear, 3 the right
/// rear. `setFrontAxis` and `setRearAxis` place them. Before each solve the two front wheels
/// are steered by the car's steering angle, with the Ackermann correction.
///
/// A car cannot be copied: `clone` makes a copy through its stored form.
class KVR_API VCar : public Vehicle {
    KVR_ITEM(VCar, Vehicle)
    KVR_SERIALIZED

public:
    /// Drive types.
    enum Drive : unsigned int {
        kRearWheelDrive = 0,
        kFrontWheelDrive = 1,
        kFourWheelDrive = 2,
    };

    /// Dynamic and active, four-wheel drive, with four default wheels at the body origin; the
    /// other parts are made by the first solve.
    VCar(const Frame& frame, float mass, Matrix inertia);
    VCar(const VCar&) = delete;
    VCar& operator=(const VCar&) = delete;
    /// Deletes every part of its slots, in the list or not.
    ~VCar() override;

    // Each part setter puts the new part into the component list (when not null) and takes the
    // slot's part out of it, and returns that part, which the caller then owns. A part that
    // belongs to another vehicle, or to another slot, is reported, and nothing changes (null is
    // returned); giving a slot the part it holds changes nothing either. A part that is already
    // in this car's list, in no slot, is taken as it is. Take parts out through these setters:
    // a part taken out with `removeComponent` stays in its slot, and the car deletes it.

    /// `index` from 0 to 3; a bad index is reported and answered with null.
    VWheel* getWheel(unsigned int index) const;
    VWheel* setWheel(unsigned int index, VWheel* wheel);
    VMotor* getMotor() const { return m_motor; }
    VMotor* setMotor(VMotor* motor);
    VGearbox* getGearbox() const { return m_gearbox; }
    VGearbox* setGearbox(VGearbox* gearbox);
    VDifferential* getFrontDifferential() const { return m_frontDifferential; }
    VDifferential* setFrontDifferential(VDifferential* differential);
    VDifferential* getMiddleDifferential() const { return m_middleDifferential; }
    VDifferential* setMiddleDifferential(VDifferential* differential);
    VDifferential* getRearDifferential() const { return m_rearDifferential; }
    VDifferential* setRearDifferential(VDifferential* differential);
    VAxle* getDriveShaft() const { return m_driveShaft; }
    VAxle* setDriveShaft(VAxle* shaft);
    VAxle* getFrontShaft() const { return m_frontShaft; }
    VAxle* setFrontShaft(VAxle* shaft);
    VAxle* getRearShaft() const { return m_rearShaft; }
    VAxle* setRearShaft(VAxle* shaft);

    /// One of `Drive`; another value is reported, stored all the same, and drives no wheel.
    unsigned int getDrive() const { return m_drive; }
    void setDrive(unsigned int drive);
    /// Radians; positive turns towards the right wheels (slot 0). Applied in the next solve. A
    /// new angle wakes a sleeping car, as a new throttle, clutch, gear or brake torque does. An
    /// infinite angle or one that is not a number is reported and not taken.
    float getSteeringAngle() const { return m_steeringAngle; }
    void setSteeringAngle(float angle);
    /// With ratio a and steering s > 0 the right front wheel turns (1 + a) s and the left one
    /// (1 - a) s; for s <= 0 the other way round, so the wheel on the inside of the turn
    /// always turns further for a > 0. An infinite ratio or one that is not a number is reported
    /// and not taken.
    float getAckermanRatio() const { return m_ackermanRatio; }
    void setAckermanRatio(float ratio);

    /// Places the front wheels: slot 0 at `center` + `extent`, slot 1 at `center` - `extent`,
    /// in body coordinates, so `extent` points to the right wheel and is half the track. The
    /// struts' X axis lies along `extent`, their Y axis is the part of `up` perpendicular to
    /// it, their Z axis (the rolling direction) is X x `up`. False, and nothing changes, for a
    /// zero extent or an `up` along it.
    bool setFrontAxis(const Point& center, const Vector& extent, Vector up);
    /// As `setFrontAxis`, for the rear wheels: slot 3 at `center` + `extent`, slot 2 at
    /// `center` - `extent`.
    bool setRearAxis(const Point& center, const Vector& extent, Vector up);

    /// Takes the shafts and differentials out of the list, makes the missing gearbox, motor
    /// and drive shaft, and wires the parts of the drive type back in.
    void updateConnections() override;

protected:
    /// No parts, four-wheel drive: the form that the content reader and the scene reader fill.
    VCar();

    /// Steers the front wheels, then runs the component solver.
    void solve(float dt) override;

private:
    friend class VCarTagReader;
    friend class Vehicle;
    friend class VehicleModule;

    enum : unsigned int { kWheelCount = 4 };

    /// Whether a slot of this car holds `part`.
    bool holdsPart(const VComponent* part) const;
    /// Whether a slot holding `current` may take `part`; reports a part owned elsewhere.
    bool mayTake(const VComponent* current, VComponent* part) const;
    /// The common work of the part setters.
    template <class Part> Part* replace(Part*& slot, Part* part);
    /// Takes a part out of the list, when it is in it; the slot keeps it.
    void leaveList(VComponent* part);
    /// Empties the slot of a part that the caller took out of the list, and unwires it from the
    /// parts outside the list, which were not told.
    void releasePart(const VComponent* part);
    /// The slot's part, made when missing, in the list.
    template <class Part> Part* makePart(Part*& slot);
    static void wire(VDifferential* differential, VAxle* in, VAxle* out1, VAxle* out2);
    /// Fills a slot from a stored reference; a part of the wrong class fails the adapter.
    template <class Part> void readPart(SerializeInputAdapter* in, Part*& slot);
    bool placeAxis(
        unsigned int rightWheel, unsigned int leftWheel, const Point& center, const Vector& extent, const Vector& up);
    void deleteParts();

    float m_steeringAngle = 0.0f;
    float m_ackermanRatio = 0.0f;
    unsigned int m_drive = kFourWheelDrive;
    VGearbox* m_gearbox = nullptr;
    VMotor* m_motor = nullptr;
    VDifferential* m_middleDifferential = nullptr;
    VDifferential* m_rearDifferential = nullptr;
    VDifferential* m_frontDifferential = nullptr;
    VAxle* m_driveShaft = nullptr;
    VAxle* m_rearShaft = nullptr;
    VAxle* m_frontShaft = nullptr;
    VWheel* m_wheels[kWheelCount] = {nullptr, nullptr, nullptr, nullptr};
};

} // namespace kvr

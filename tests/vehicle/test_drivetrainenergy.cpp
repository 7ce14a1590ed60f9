// The drivetrain's energy balance: the couplings pass power on and make none, so what a torque
// or the motor puts in is what the car gains, less what the tyres and the rolling resistance
// take; and the motor turns at the speed that the gearbox and the differentials give it.

#include "kvr_testsupport.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kvr;
using test::WheelWorld;

namespace {

constexpr float kStep = 0.01f;
const Matrix kInertia(test::kCarMass, 0, 0, 0, test::kCarMass, 0, 0, 0, test::kCarMass);

/// A car whose solver a test may run by hand, outside any engine: its wheels touch nothing.
class FreeCar : public VCar {
public:
    FreeCar()
        : VCar(Frame(), test::kCarMass, kInertia)
    {
    }
    using VCar::solve;
};

/// Wires the car for `drive` in forward gear with the clutch engaged, a motor without internal
/// friction, and every differential locked by `lock`.
void prepare(VCar& car, unsigned int drive, float lock, float gearRatio = 1.0f)
{
    car.setFrontAxis(Point(0, 0, test::kHalfWheelBase), Vector(test::kHalfTrack, 0, 0), Vector(0, 1, 0));
    car.setRearAxis(Point(0, 0, -test::kHalfWheelBase), Vector(test::kHalfTrack, 0, 0), Vector(0, 1, 0));
    car.setDrive(drive);
    car.updateConnections();
    car.getGearbox()->setRatio(1, gearRatio);
    car.getGearbox()->setGear(1);
    car.getGearbox()->setClutch(1.0f);
    car.getMotor()->setBrakeConstant1(0.0f);
    for (VDifferential* differential :
        {car.getFrontDifferential(), car.getMiddleDifferential(), car.getRearDifferential()})
        if (differential)
            differential->setLock(lock);
}

/// The kinetic energy of the body and of every shaft in the car's list, wheels and motor included.
double kineticEnergy(const VCar& car)
{
    const Vector v = car.getVelocity();
    const Vector w = car.getAngularVelocity();
    double energy = 0.5 * car.getMass() * v.dot(v) + 0.5 * w.dot(car.getInertiaTensor().transform(w));
    for (const VComponent* component : *car.getComponents()) {
        if (!component->hasCapability(ClassId::kVAxle))
            continue;
        const auto* shaft = static_cast<const VAxle*>(component);
        energy += 0.5 * shaft->getMomentOfInertia() * shaft->getAngularVelocity() * shaft->getAngularVelocity();
    }
    return energy;
}

/// The wheels that the drive type turns.
std::vector<const VWheel*> drivenWheels(const VCar& car)
{
    switch (car.getDrive()) {
    case VCar::kRearWheelDrive:
        return {car.getWheel(2), car.getWheel(3)};
    case VCar::kFrontWheelDrive:
        return {car.getWheel(0), car.getWheel(1)};
    default:
        return {car.getWheel(0), car.getWheel(1), car.getWheel(2), car.getWheel(3)};
    }
}

float meanSpeed(const std::vector<const VWheel*>& wheels)
{
    float sum = 0.0f;
    for (const VWheel* wheel : wheels)
        sum += wheel->getAngularVelocity();
    return sum / static_cast<float>(wheels.size());
}

struct DriveCase {
    const char* name;
    unsigned int drive;
    float lock;
};

const DriveCase kDriveCases[] = {
    {"rear, open", VCar::kRearWheelDrive, 0.0f},
    {"rear, locked", VCar::kRearWheelDrive, 1.0f},
    {"front, open", VCar::kFrontWheelDrive, 0.0f},
    {"front, locked", VCar::kFrontWheelDrive, 1.0f},
    {"four, open", VCar::kFourWheelDrive, 0.0f},
    {"four, locked", VCar::kFourWheelDrive, 1.0f},
};

} // namespace

TEST(DrivetrainEnergy, WithTheWheelsFreeTheWorkOfATorqueOrTheMotorIsAllKineticEnergy)
{
    // Two seconds of a steady torque against the energy that the body and the shafts hold at
    // the end. The motor's drive acts within the sweeps: its work is its impulse times the
    // motor's mean speed over the step. A torque on a shaft turns it at the end of the step,
    // from its speed after the sweeps to that plus torque dt / I.
    const int steps = 200;
    for (const DriveCase& c : kDriveCases) {
        for (bool byMotor : {false, true}) {
            FreeCar car;
            prepare(car, c.drive, c.lock);
            car.solve(kStep);
            const double start = kineticEnergy(car);
            VAxle* source = byMotor ? static_cast<VAxle*>(car.getMotor()) : car.getDriveShaft();
            const float torque = 100.0f;
            if (byMotor)
                car.getMotor()->setInput(torque / car.getMotor()->getDriveConstant0());
            double work = 0.0;
            for (int i = 0; i < steps; ++i) {
                const float before = source->getAngularVelocity();
                if (byMotor) {
                    car.solve(kStep);
                    work += car.getMotor()->getDriveMagnitude() * 0.5 * (before + source->getAngularVelocity());
                } else {
                    const float impulse = torque * kStep;
                    source->applyTorque(torque);
                    car.solve(kStep);
                    work += impulse * (source->getAngularVelocity() - 0.5 * impulse / source->getMomentOfInertia());
                }
            }
            const double gained = kineticEnergy(car) - start;
            const std::string label = std::string(c.name) + (byMotor ? ", motor" : ", drive shaft");
            ASSERT_GT(work, 0.0) << label;
            EXPECT_NEAR(gained / work, 1.0, 0.02) << label << ": work " << work << " J, gained " << gained << " J";
        }
    }
}

TEST(DrivetrainEnergy, TheMotorTurnsAtTheGearRatioOfTheWheels)
{
    struct Case {
        unsigned int drive;
        float lock;
        float gearRatio;
    };
    const Case cases[] = {
        {VCar::kRearWheelDrive, 0.0f, 1.0f},
        {VCar::kFrontWheelDrive, 1.0f, 1.0f},
        {VCar::kFourWheelDrive, 0.0f, 1.0f},
        {VCar::kFourWheelDrive, 1.0f, 1.0f},
        {VCar::kRearWheelDrive, 1.0f, 2.5f},
        {VCar::kFourWheelDrive, 0.0f, 2.5f},
        {VCar::kFourWheelDrive, 1.0f, 1.5f},
        {VCar::kRearWheelDrive, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        FreeCar car;
        prepare(car, c.drive, c.lock, c.gearRatio);
        car.getMotor()->setInput(0.1f);
        for (int i = 0; i < 100; ++i)
            car.solve(kStep);
        // The differentials hold each input at the mean of its outputs: the wheels turn at the
        // drive shaft's speed, which is the motor's times the gear's ratio.
        const float motor = car.getMotor()->getAngularVelocity();
        ASSERT_GT(motor, 1.0f);
        EXPECT_NEAR(meanSpeed(drivenWheels(car)) / motor, c.gearRatio, 0.01f * std::fabs(c.gearRatio))
            << c.drive << " " << c.lock;
        EXPECT_NEAR(car.getDriveShaft()->getAngularVelocity() / motor, c.gearRatio, 0.01f * std::fabs(c.gearRatio));
    }
}

TEST(DrivetrainEnergy, OnFlatGroundTheMotorsWorkIsWhatTheCarGainsAndTheTyresTake)
{
    // The world has no body damping. The car settles on its springs, then pulls away for three
    // seconds; its energy is the kinetic energy of the body and the shafts, the body's height
    // against gravity and what the springs hold.
    for (const DriveCase& c : kDriveCases) {
        WheelWorld world;
        world.boxGround();
        auto* car = new VCar(Frame(Point(0, test::kTouchHeight - 0.02f, 0)), test::kCarMass, kInertia);
        prepare(*car, c.drive, c.lock);
        world.engine.insert(car);
        world.run(1.0f);

        const auto energy = [&] {
            double held = kineticEnergy(*car) + car->getMass() * test::kGravity * car->getOrigin().getY();
            for (unsigned int i = 0; i < 4; ++i) {
                const VWheel* wheel = car->getWheel(i);
                const double squeeze = wheel->getNominalSpringLength() - wheel->getSpringLength();
                held += 0.5 * wheel->getSpringStiffness() * squeeze * squeeze;
            }
            return held;
        };
        const double start = energy();
        VMotor* motor = car->getMotor();
        motor->setInput(0.3f);
        double work = 0.0;
        double taken = 0.0;
        for (int step = 0; step < 300; ++step) {
            const float before = motor->getAngularVelocity();
            world.engine.simulate(kStep);
            work += motor->getDriveMagnitude() * 0.5 * (before + motor->getAngularVelocity());
            for (unsigned int i = 0; i < 4; ++i) {
                // Each row's impulse against the slip it works on: the tyres' slips, and the
                // spin for the rolling resistance, which drives it towards standstill.
                const VWheel* wheel = car->getWheel(i);
                taken += wheel->getLongitudinalMagnitude() * wheel->getForwardSlip()
                    + wheel->getLateralMagnitude() * wheel->getSideSlip()
                    - wheel->getRollingFrictionMagnitude() * wheel->getAngularVelocity();
            }
        }
        const double gained = energy() - start;
        ASSERT_GT(car->getVelocity().getZ(), 1.0f) << c.name;
        EXPECT_NEAR((gained + taken) / work, 1.0, 0.02)
            << c.name << ": work " << work << " J, gained " << gained << " J, tyres and rolling " << taken << " J";
    }
}

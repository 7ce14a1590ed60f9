// The car: its parts and their wiring by drive type, the wheels on their axes, the steering,
// its stored form, and cars driving, braking and turning on the ground.

#include "kvr_storedform.h"
#include "kvr_testsupport.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vclutch.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "vehicle/kvr_vwheelmaterial.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace kvr;
using test::WheelWorld;

namespace {

const Matrix kCarInertia(test::kCarMass, 0, 0, 0, test::kCarMass, 0, 0, 0, test::kCarMass);

/// A car whose solver and protected constructor a test may use.
class TestCar : public VCar {
public:
    TestCar()
        : VCar(Frame(), test::kCarMass, kCarInertia)
    {
    }
    explicit TestCar(const Frame& frame)
        : VCar(frame, test::kCarMass, kCarInertia)
    {
    }
    /// No parts at all, as the readers make a car.
    struct Bare { };
    explicit TestCar(Bare) { }
    using VCar::solve;
};

/// A car with wheels at (+-0.8, 0, +-1.25), ready to drive off in gear `gear`.
VCar* placeCar(WheelWorld& world, unsigned int drive, float throttle = 0.0f, unsigned int gear = 1)
{
    VCar* car = new VCar(Frame(Point(0, test::kTouchHeight - 0.02f, 0)), test::kCarMass, kCarInertia);
    car->setFrontAxis(Point(0, 0, test::kHalfWheelBase), Vector(test::kHalfTrack, 0, 0), Vector(0, 1, 0));
    car->setRearAxis(Point(0, 0, -test::kHalfWheelBase), Vector(test::kHalfTrack, 0, 0), Vector(0, 1, 0));
    car->setDrive(drive);
    car->updateConnections();
    car->getGearbox()->setGear(gear);
    car->getGearbox()->setClutch(1.0f);
    car->getMotor()->setBrakeConstant1(0.0f);
    car->getMotor()->setInput(throttle);
    world.engine.insert(car);
    return car;
}

std::vector<VComponent*> listOf(const Vehicle& vehicle)
{
    const Array<VComponent*>& list = *vehicle.getComponents();
    return std::vector<VComponent*>(list.begin(), list.end());
}

} // namespace

// --- Parts and wiring ------------------------------------------------------------------------

TEST(VCar, MakesAndWiresAFourWheelDrivetrainOnItsFirstSolve)
{
    TestCar car;
    car.solve(0.01f);
    ASSERT_NE(car.getGearbox(), nullptr);
    EXPECT_EQ(listOf(car),
        (std::vector<VComponent*> {car.getWheel(0), car.getWheel(1), car.getWheel(2), car.getWheel(3), car.getGearbox(),
            car.getMotor(), car.getDriveShaft(), car.getFrontShaft(), car.getRearShaft(), car.getMiddleDifferential(),
            car.getRearDifferential(), car.getFrontDifferential()}));
    // Reverse and forward, in reverse with the clutch open.
    EXPECT_EQ(car.getGearbox()->getNumberOfGears(), 2u);
    EXPECT_EQ(car.getGearbox()->getRatio(0), -1.0f);
    EXPECT_EQ(car.getGearbox()->getRatio(1), 1.0f);
    EXPECT_EQ(car.getGearbox()->getGear(), 0u);
    EXPECT_EQ(car.getGearbox()->getClutch(), 0.0f);
    EXPECT_EQ(car.getGearbox()->getAxle1(), car.getMotor());
    EXPECT_EQ(car.getGearbox()->getAxle2(), car.getDriveShaft());
    const VDifferential* middle = car.getMiddleDifferential();
    EXPECT_EQ(middle->getInAxle(), car.getDriveShaft());
    EXPECT_EQ(middle->getOutAxle1(), car.getFrontShaft());
    EXPECT_EQ(middle->getOutAxle2(), car.getRearShaft());
    EXPECT_EQ(car.getFrontDifferential()->getInAxle(), car.getFrontShaft());
    EXPECT_EQ(car.getFrontDifferential()->getOutAxle1(), car.getWheel(1));
    EXPECT_EQ(car.getFrontDifferential()->getOutAxle2(), car.getWheel(0));
    EXPECT_EQ(car.getRearDifferential()->getInAxle(), car.getRearShaft());
    EXPECT_EQ(car.getRearDifferential()->getOutAxle1(), car.getWheel(2));
    EXPECT_EQ(car.getRearDifferential()->getOutAxle2(), car.getWheel(3));
}

TEST(VCar, ADriveTypeTakesOnlyItsPartsIntoTheList)
{
    TestCar car;
    car.solve(0.01f);
    VAxle* frontShaft = car.getFrontShaft();
    VDifferential* rear = car.getRearDifferential();

    car.setDrive(VCar::kFrontWheelDrive);
    car.solve(0.01f);
    EXPECT_EQ(car.getComponents()->getSize(), 8u);
    EXPECT_EQ(frontShaft->getVehicle(), nullptr);
    EXPECT_EQ(rear->getVehicle(), nullptr);
    EXPECT_EQ(car.getFrontShaft(), frontShaft);
    EXPECT_EQ(car.getFrontDifferential()->getInAxle(), car.getDriveShaft());
    EXPECT_EQ(car.getFrontDifferential()->getOutAxle1(), car.getWheel(1));
    EXPECT_EQ(car.getFrontDifferential()->getOutAxle2(), car.getWheel(0));

    car.setDrive(VCar::kRearWheelDrive);
    car.solve(0.01f);
    EXPECT_EQ(car.getComponents()->getSize(), 8u);
    EXPECT_EQ(car.getRearDifferential(), rear);
    EXPECT_EQ(rear->getInAxle(), car.getDriveShaft());
    EXPECT_EQ(car.getFrontDifferential()->getVehicle(), nullptr);

    car.setDrive(VCar::kFourWheelDrive);
    car.solve(0.01f);
    EXPECT_EQ(car.getComponents()->getSize(), 12u);
    EXPECT_EQ(frontShaft->getVehicle(), &car);
    EXPECT_EQ(rear->getInAxle(), car.getRearShaft());

    {
        test::ExpectedErrors expected("Invalid parameter.");
        car.setDrive(3);
    }
    car.solve(0.01f);
    EXPECT_EQ(car.getComponents()->getSize(), 7u);
}

TEST(VCar, APartReplacedGoesBackToTheCaller)
{
    TestCar car;
    car.solve(0.01f);
    VMotor* motor = KVR_NEW VMotor(2.0f);
    VMotor* old = car.setMotor(motor);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->getVehicle(), nullptr);
    EXPECT_EQ(motor->getVehicle(), &car);
    delete old;
    car.solve(0.01f);
    EXPECT_EQ(car.getGearbox()->getAxle1(), motor);

    // A part that the drive type leaves unused is outside the list; replacing it is no error.
    car.setDrive(VCar::kFrontWheelDrive);
    car.solve(0.01f);
    VAxle* unusedShaft = car.setRearShaft(nullptr);
    ASSERT_NE(unusedShaft, nullptr);
    EXPECT_EQ(unusedShaft->getVehicle(), nullptr);
    delete unusedShaft;

    // A part may not be owned twice: not by another slot, not by another vehicle.
    {
        test::ExpectedErrors expected("Component already member of a Vehicle.");
        EXPECT_EQ(car.setDriveShaft(car.getFrontShaft()), nullptr);
        TestCar other;
        EXPECT_EQ(other.setMotor(motor), nullptr);
    }
    EXPECT_EQ(car.setMotor(motor), nullptr);
    EXPECT_EQ(car.getMotor(), motor);
    EXPECT_EQ(motor->getVehicle(), &car);
}

TEST(VCar, APartTakenOutOfTheListIsTheCallersAgain)
{
    // The car kept such parts in their slots, wired them in again and deleted them with itself:
    // the caller who deleted one had it deleted twice.
    TestCar car;
    car.solve(0.01f);
    VMotor* motor = car.getMotor();
    VWheel* wheel = car.getWheel(2);
    VDifferential* rear = car.getRearDifferential();
    car.removeComponent(motor);
    car.removeComponent(wheel);
    EXPECT_EQ(car.getMotor(), nullptr);
    EXPECT_EQ(car.getWheel(2), nullptr);
    EXPECT_EQ(motor->getVehicle(), nullptr);
    EXPECT_EQ(rear->getOutAxle1(), nullptr);
    delete motor;
    delete wheel;

    // The next wiring makes a new motor; the empty wheel slot stays empty.
    car.solve(0.01f);
    ASSERT_NE(car.getMotor(), nullptr);
    EXPECT_EQ(car.getMotor()->getVehicle(), &car);
    EXPECT_EQ(car.getGearbox()->getAxle1(), car.getMotor());
    EXPECT_EQ(car.getRearDifferential()->getOutAxle1(), nullptr);

    // A part the drive type leaves outside the list is still the car's: taking it out is refused.
    car.setDrive(VCar::kFrontWheelDrive);
    car.solve(0.01f);
    {
        test::ExpectedErrors expected("Component is not a member of this Vehicle.");
        car.removeComponent(car.getRearShaft());
    }
    EXPECT_NE(car.getRearShaft(), nullptr);
}

TEST(VCar, APartDeletedWhileInTheListLeavesTheCarFirst)
{
    // The list and the slot went on naming the deleted part: the next solve ran it, and the
    // car deleted it once more.
    TestCar car;
    car.solve(0.01f);
    const unsigned int parts = car.getComponents()->getSize();
    delete car.getMotor();
    delete car.getWheel(3);
    delete car.getFrontDifferential();
    EXPECT_EQ(car.getComponents()->getSize(), parts - 3);
    EXPECT_EQ(car.getWheel(3), nullptr);
    EXPECT_EQ(car.getRearDifferential()->getOutAxle2(), nullptr);
    car.solve(0.01f);
    // The wiring made a new motor and front differential; the wheel slot stays empty.
    EXPECT_EQ(car.getComponents()->getSize(), parts - 1);
    EXPECT_EQ(car.getGearbox()->getAxle1(), car.getMotor());
}

TEST(VCar, HasFourWheelSlots)
{
    TestCar car;
    test::ExpectedErrors expected("Wheel index out of range.");
    EXPECT_EQ(car.getWheel(4), nullptr);
    VWheel wheel;
    EXPECT_EQ(car.setWheel(4, &wheel), nullptr);
    EXPECT_EQ(wheel.getVehicle(), nullptr);
}

TEST(VCar, PlacesTheWheelsOfAnAxisAcrossItsExtent)
{
    TestCar car;
    ASSERT_TRUE(car.setFrontAxis(Point(0, 0, 1), Vector(0.8f, 0, 0), Vector(0, 1, 0)));
    EXPECT_EQ(car.getWheel(0)->getLocalAttachmentFrame().getOrigin(), Point(0.8f, 0, 1));
    EXPECT_EQ(car.getWheel(1)->getLocalAttachmentFrame().getOrigin(), Point(-0.8f, 0, 1));
    EXPECT_EQ(car.getWheel(0)->getLocalAttachmentFrame().getBase(), Matrix());

    // A tilted up keeps only its part across the axle; the rolling direction is X x up.
    ASSERT_TRUE(car.setRearAxis(Point(0, 0, -1), Vector(0, 0, 2), Vector(1, 1, 0)));
    const Frame& rightRear = car.getWheel(3)->getLocalAttachmentFrame();
    EXPECT_EQ(rightRear.getOrigin(), Point(0, 0, 1));
    EXPECT_EQ(car.getWheel(2)->getLocalAttachmentFrame().getOrigin(), Point(0, 0, -3));
    const float half = std::sqrt(0.5f);
    EXPECT_NEAR(rightRear.getYAxis().dot(Vector(half, half, 0)), 1.0f, 1e-6f);
    EXPECT_NEAR(rightRear.getZAxis().dot(Vector(-half, half, 0)), 1.0f, 1e-6f);

    EXPECT_FALSE(car.setFrontAxis(Point(0, 0, 5), Vector(0, 0, 0), Vector(0, 1, 0)));
    EXPECT_FALSE(car.setFrontAxis(Point(0, 0, 5), Vector(0, 2, 0), Vector(0, 1, 0)));
    EXPECT_EQ(car.getWheel(0)->getLocalAttachmentFrame().getOrigin(), Point(0.8f, 0, 1));
}

TEST(VCar, TurnsTheInnerFrontWheelFurther)
{
    TestCar car;
    car.setAckermanRatio(0.1f);
    for (float steering : {0.5f, -0.5f}) {
        car.setSteeringAngle(steering);
        car.solve(0.01f);
        EXPECT_FLOAT_EQ(car.getWheel(0)->getSteeringAngle(), steering > 0 ? 0.55f : -0.45f);
        EXPECT_FLOAT_EQ(car.getWheel(1)->getSteeringAngle(), steering > 0 ? 0.45f : -0.55f);
        EXPECT_FLOAT_EQ(car.getWheel(2)->getSteeringAngle(), 0.0f);
    }
}

TEST(VCar, ASteeringAngleThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // Such an angle reached the front wheels and left their frames and bounds without a number,
    // with an error line in every step after.
    const float notANumber = std::nanf("");
    WheelWorld world;
    world.boxGround();
    VCar* car = placeCar(world, VCar::kFrontWheelDrive, 0.4f, 1);
    car->setSteeringAngle(0.2f);
    {
        test::ExpectedErrors expected({"Steering angle of VCar is not a finite number: the value is not taken",
            "Steering angle of VWheel is not a finite number: the value is not taken"});
        car->setSteeringAngle(notANumber);
        car->setSteeringAngle(std::numeric_limits<float>::infinity());
        car->getWheel(2)->setSteeringAngle(notANumber);
    }
    EXPECT_EQ(car->getSteeringAngle(), 0.2f);
    EXPECT_EQ(car->getWheel(2)->getSteeringAngle(), 0.0f);
    world.run(0.5f);
    for (unsigned int i = 0; i < 4; ++i) {
        const Frame wheel = car->getWheel(i)->getGlobalWheelFrame();
        EXPECT_TRUE(std::isfinite(wheel.getOrigin().getX()) && std::isfinite(wheel.getBase().get(0, 0)));
    }
    EXPECT_FLOAT_EQ(car->getWheel(0)->getSteeringAngle(), 0.2f);
}

TEST(VCar, AnAckermannRatioOrAWheelValueThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // The car took such a ratio without a word and steered its front wheels by a steering angle
    // of no number in its next solve; the wheels took such a radius, mass, spring, brake torque
    // or strut frame, and their rows and frames lost their numbers in the step after.
    const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity()};
    Frame badFrame;
    badFrame.setOrigin(Point(0, std::nanf(""), 0));
    WheelWorld world;
    world.boxGround();
    VCar* car = placeCar(world, VCar::kFrontWheelDrive, 0.4f, 1);
    car->setAckermanRatio(0.1f);
    car->setSteeringAngle(0.2f);
    VWheel* wheel = car->getWheel(3);
    const float kept[] = {wheel->getRadius(), wheel->getMass(), wheel->getNominalSpringLength(),
        wheel->getMinimumSpringLength(), wheel->getSpringStiffness(), wheel->getSpringDamping(),
        wheel->getBrakeTorque(), wheel->getLocalAttachmentFrame().getOrigin().getY()};
    {
        test::ExpectedErrors expected({"Ackermann ratio of VCar is not a finite number: the value is not taken",
            "Radius of VWheel", "Mass of VWheel", "Nominal spring length of VWheel", "Minimum spring length of VWheel",
            "Spring stiffness of VWheel", "Spring damping of VWheel", "Brake torque of VWheel",
            "Attachment frame of VWheel is not a finite number: the value is not taken"});
        for (const float value : bad) {
            car->setAckermanRatio(value);
            wheel->setRadius(value);
            wheel->setMass(value);
            wheel->setNominalSpringLength(value);
            wheel->setMinimumSpringLength(value);
            wheel->setSpringStiffness(value);
            wheel->setSpringDamping(value);
            wheel->setBrakeTorque(value);
        }
        wheel->setLocalAttachmentFrame(badFrame);
    }
    EXPECT_EQ(car->getAckermanRatio(), 0.1f);
    const float now[] = {wheel->getRadius(), wheel->getMass(), wheel->getNominalSpringLength(),
        wheel->getMinimumSpringLength(), wheel->getSpringStiffness(), wheel->getSpringDamping(),
        wheel->getBrakeTorque(), wheel->getLocalAttachmentFrame().getOrigin().getY()};
    for (std::size_t i = 0; i < std::size(kept); ++i)
        EXPECT_EQ(now[i], kept[i]) << "value " << i;
    world.run(0.5f);
    EXPECT_FLOAT_EQ(car->getWheel(0)->getSteeringAngle(), 0.22f);
    for (unsigned int i = 0; i < 4; ++i) {
        const Frame frame = car->getWheel(i)->getGlobalWheelFrame();
        EXPECT_TRUE(std::isfinite(frame.getOrigin().getX()) && std::isfinite(frame.getBase().get(0, 0)));
    }
    EXPECT_TRUE(std::isfinite(car->getOrigin().getY()));
}

TEST(VCar, ADrivetrainToleranceOrTyreValueThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // A shaft's angle, speed, acceleration or inertia, a clutch's or gearbox's torque, a motor
    // constant, a tolerance, or a tyre's rolling friction or stiffness was taken as it came, and
    // the next solve spread it through the drivetrain or the tyre rows.
    VClutch clutch;
    VBrushWheelMaterial tyre;
    const auto made = [](float value) {
        VMotor motor(value);
        return motor.getMomentOfInertia();
    };
    const auto madeTyre = [](float value) {
        VBrushWheelMaterial material(1.4f, 1.2f, 0.5f, value, value, value);
        return material.getRollingFriction() + material.getLateralStiffness() + material.getLongitudinalStiffness();
    };
    const float madeGood = madeTyre(2.0f);
    WheelWorld world;
    world.boxGround();
    VCar* car = placeCar(world, VCar::kRearWheelDrive, 0.6f, 1);
    VMotor* motor = car->getMotor();
    VGearbox* gearbox = car->getGearbox();
    struct Value {
        const char* error;
        std::function<void(float)> set;
        std::function<float()> get;
    };
    const Value values[] = {
        {"Angle of VAxle", [&](float v) { motor->setAngle(v); }, [&] { return motor->getAngle(); }},
        {"Angular velocity of VAxle", [&](float v) { motor->setAngularVelocity(v); },
            [&] { return motor->getAngularVelocity(); }},
        {"Angular acceleration of VAxle", [&](float v) { motor->setAngularAcceleration(v); },
            [&] { return motor->getAngularAcceleration(); }},
        {"Moment of inertia of VAxle", [&](float v) { motor->setMomentOfInertia(v); },
            [&] { return motor->getMomentOfInertia(); }},
        {"Moment of inertia of VAxle", [&](float v) { EXPECT_EQ(made(v), 1.0f); }, [] { return 0.0f; }},
        {"Maximum torque of VClutch", [&](float v) { clutch.setMaxTorque(v); }, [&] { return clutch.getMaxTorque(); }},
        {"Maximum clutch torque of VGearbox", [&](float v) { gearbox->setMaximumClutchTorque(v); },
            [&] { return gearbox->getMaximumClutchTorque(); }},
        {"Drive constant 0 of VMotor", [&](float v) { motor->setDriveConstant0(v); },
            [&] { return motor->getDriveConstant0(); }},
        {"Drive constant 1 of VMotor", [&](float v) { motor->setDriveConstant1(v); },
            [&] { return motor->getDriveConstant1(); }},
        {"Drive constant 2 of VMotor", [&](float v) { motor->setDriveConstant2(v); },
            [&] { return motor->getDriveConstant2(); }},
        {"Brake constant 0 of VMotor", [&](float v) { motor->setBrakeConstant0(v); },
            [&] { return motor->getBrakeConstant0(); }},
        {"Brake constant 1 of VMotor", [&](float v) { motor->setBrakeConstant1(v); },
            [&] { return motor->getBrakeConstant1(); }},
        {"Brake constant 2 of VMotor", [&](float v) { motor->setBrakeConstant2(v); },
            [&] { return motor->getBrakeConstant2(); }},
        {"Linear tolerance of Vehicle", [&](float v) { car->setLinearTolerance(v); },
            [&] { return car->getLinearTolerance(); }},
        {"Angular tolerance of Vehicle", [&](float v) { car->setAngularTolerance(v); },
            [&] { return car->getAngularTolerance(); }},
        {"Rolling friction of VWheelMaterial", [&](float v) { tyre.setRollingFriction(v); },
            [&] { return tyre.getRollingFriction(); }},
        {"Lateral stiffness of VBrushWheelMaterial", [&](float v) { tyre.setLateralStiffness(v); },
            [&] { return tyre.getLateralStiffness(); }},
        {"Longitudinal stiffness of VBrushWheelMaterial", [&](float v) { tyre.setLongitudinalStiffness(v); },
            [&] { return tyre.getLongitudinalStiffness(); }},
    };
    for (const Value& value : values) {
        SCOPED_TRACE(value.error);
        const float kept = value.get();
        for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
            test::ExpectedErrors expected(
                {std::string(value.error) + " is not a finite number: the value is not taken"});
            value.set(bad);
        }
        EXPECT_EQ(value.get(), kept);
    }
    {
        // A tyre made with such values keeps its defaults.
        test::ExpectedErrors expected({"Rolling friction of VWheelMaterial", "Lateral stiffness of VBrushWheelMaterial",
            "Longitudinal stiffness of VBrushWheelMaterial"});
        EXPECT_EQ(madeTyre(std::nanf("")),
            tyre.getRollingFriction() + tyre.getLateralStiffness() + tyre.getLongitudinalStiffness());
    }
    EXPECT_EQ(madeGood, 6.0f);
    // Finite values are still taken, and the car drives on with numbers.
    motor->setDriveConstant1(0.5f);
    EXPECT_EQ(motor->getDriveConstant1(), 0.5f);
    world.run(0.5f);
    EXPECT_TRUE(std::isfinite(motor->getAngularVelocity()));
    EXPECT_GT(motor->getAngularVelocity(), 0.0f);
    EXPECT_TRUE(std::isfinite(car->getOrigin().getZ()));
}

// --- Driving ---------------------------------------------------------------------------------

TEST(VCarDriving, ThrottleDrivesTheCarOnEachDriveType)
{
    // The motor's 400 N m reach the driven wheels whole, at the gear's ratio of 1 or -1, and push
    // the car with 400 / 0.2 N. Everything that turns with the wheels adds its inertia over r^2
    // to the body's mass: four wheels of 0.2, the motor and the drive shaft of 1 each, and with
    // four-wheel drive the front and rear shafts too; every shaft turns at the wheels' speed.
    struct Case {
        unsigned int drive;
        unsigned int gear;
        float shafts;
    };
    const Case cases[] = {
        {VCar::kFrontWheelDrive, 1, 2.0f},
        {VCar::kRearWheelDrive, 1, 2.0f},
        {VCar::kFourWheelDrive, 1, 4.0f},
        {VCar::kFrontWheelDrive, 0, 2.0f},
        {VCar::kFourWheelDrive, 0, 4.0f},
    };
    const float radius = 0.2f;
    const float time = 3.0f;
    for (const Case& c : cases) {
        WheelWorld world;
        world.boxGround();
        VCar* car = placeCar(world, c.drive, 0.4f, c.gear);
        world.run(time);
        const float mass = test::kCarMass + (4 * 0.2f + c.shafts) / (radius * radius);
        const float speed = (c.gear == 1 ? 1.0f : -1.0f) * 400.0f / radius / mass * time;
        const Vector velocity = car->getVelocity();
        EXPECT_NEAR(velocity.getZ(), speed, 0.01f * std::fabs(speed)) << c.drive << " " << c.gear;
        EXPECT_NEAR(velocity.getX(), 0.0f, 0.01f);
    }
}

TEST(VCarDriving, BrakesDecelerateTheCarByTheirTorqueAndHoldItStill)
{
    WheelWorld world;
    world.boxGround();
    VCar* car = placeCar(world, VCar::kRearWheelDrive, 0.4f);
    world.run(3.0f);
    const float cruising = car->getVelocity().getZ();
    car->getMotor()->setInput(0.0f);
    car->getGearbox()->setClutch(0.0f);
    const float torque = 250.0f;
    for (unsigned int i = 0; i < 4; ++i)
        car->getWheel(i)->setBrakeTorque(torque);
    world.run(0.5f);
    const float braked = car->getVelocity().getZ();
    // Four brakes of 250 N m on wheels of radius 0.2 hold back 5000 N. They slow the body, the
    // wheels (4 x 0.2 / 0.2^2 = 20 kg more) and, on the open clutch's side, the drive shaft:
    // held at the mean of the two driven wheels' speeds, it turns with them and adds its
    // inertia of 1 (1 / 0.2^2 = 25 kg more).
    const float deceleration = 4.0f * torque / 0.2f / (test::kCarMass + 20.0f + 25.0f);
    EXPECT_NEAR(cruising - braked, deceleration * 0.5f, 0.01f * deceleration * 0.5f);
    world.run(1.5f);
    EXPECT_NEAR(car->getVelocity().getLength(), 0.0f, 0.01f);
    world.run(1.0f);
    EXPECT_NEAR(car->getVelocity().getLength(), 0.0f, 0.01f);
}

TEST(VCarDriving, SteeringTurnsTheCarOnTheCircleOfItsGeometry)
{
    const float steering = 0.1f;
    // The rear wheels roll without sliding sideways, so the car turns about a point on the
    // rear axle's line, L / tan(steering) to the side; the centre of mass lies half the wheel
    // base ahead of that axle.
    const float wheelBase = 2.0f * test::kHalfWheelBase;
    const float toRearAxle = wheelBase / std::tan(steering);
    const float radius = std::sqrt(toRearAxle * toRearAxle + test::kHalfWheelBase * test::kHalfWheelBase);
    // Each front wheel points across its own radius: the inner one turns by atan(L / (R - t)),
    // the outer one by atan(L / (R + t)), t half the track; the ratio splits that difference.
    const float inner = std::atan(wheelBase / (toRearAxle - test::kHalfTrack));
    const float outer = std::atan(wheelBase / (toRearAxle + test::kHalfTrack));
    const float ackerman = (inner - outer) / (inner + outer);
    for (bool brush : {false, true}) {
        WheelWorld world;
        world.boxGround();
        VBrushWheelMaterial brushTyre;
        VCar* car = placeCar(world, VCar::kRearWheelDrive, 0.1f);
        if (brush) {
            for (unsigned int i = 0; i < 4; ++i)
                car->getWheel(i)->setMaterial(&brushTyre);
        }
        car->setSteeringAngle(steering);
        car->setAckermanRatio(ackerman);
        world.run(4.0f);
        // Coasting, so that no tyre carries a drive force: a brush tyre that pushes also slips
        // sideways a little, and the driven rear axle would tighten the turn.
        car->getMotor()->setInput(0.0f);
        world.run(1.0f);
        const float speed = car->getVelocity().getLength();
        const float yawRate = car->getAngularVelocity().getY();
        EXPECT_GT(yawRate, 0.0f);
        EXPECT_NEAR(speed / yawRate, radius, 0.01f * radius) << brush;
        world.engine.destroyAll();
    }
}

TEST(VCarDriving, ASleepingCarWakesWhenItsDriverChangesAnInput)
{
    struct Case {
        const char* name;
        /// Set before the car falls asleep: what the driver does then must not wake it.
        std::function<void(VCar&)> before;
        std::function<void(VCar&)> change;
        /// The change sets the car moving, not just awake.
        bool drives;
    };
    const Case cases[] = {
        {"throttle", [](VCar&) {}, [](VCar& car) { car.getMotor()->setInput(0.5f); }, true},
        {"clutch", [](VCar& car) { car.getGearbox()->setClutch(0.0f); },
            [](VCar& car) {
                car.getMotor()->setInput(0.5f);
                car.getGearbox()->setClutch(1.0f);
            },
            true},
        {"gear",
            [](VCar& car) {
                car.getGearbox()->setRatio(0, 0.0f); // neutral
                car.getGearbox()->setGear(0);
            },
            [](VCar& car) {
                car.getMotor()->setInput(0.5f);
                car.getGearbox()->setGear(1);
            },
            true},
        {"brake", [](VCar&) {}, [](VCar& car) { car.getWheel(2)->setBrakeTorque(100.0f); }, false},
        {"steering", [](VCar&) {}, [](VCar& car) { car.setSteeringAngle(0.2f); }, false},
    };
    for (const Case& c : cases) {
        WheelWorld world;
        world.rigidBodies->setDeactivationThreshold(RigidBodyModule::kDefaultDeactivationThreshold);
        world.boxGround();
        VCar* car = placeCar(world, VCar::kRearWheelDrive);
        c.before(*car);
        for (int step = 0; step < 500 && car->isActive(); ++step)
            world.engine.simulate(test::kWheelStep);
        ASSERT_FALSE(car->isActive()) << c.name;
        // Setting what is already set changes nothing.
        car->getMotor()->setInput(car->getMotor()->getInput());
        car->setSteeringAngle(car->getSteeringAngle());
        world.engine.simulate(test::kWheelStep);
        EXPECT_FALSE(car->isActive()) << c.name;

        const Point parked = car->getOrigin();
        c.change(*car);
        world.engine.simulate(test::kWheelStep);
        EXPECT_TRUE(car->isActive()) << c.name;
        if (c.drives) {
            world.run(1.0f);
            EXPECT_GT(parked.getVectorTo(car->getOrigin()).getLength(), 0.5f) << c.name;
        }
    }
}

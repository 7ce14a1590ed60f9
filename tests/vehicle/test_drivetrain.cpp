// The drivetrain on its own: the vehicle's component list and solver, shafts, couplings,
// gearboxes, differentials and motors, solved outside any engine, and their stored forms.

#include "kvr_eventhandler.h"
#include "kvr_remotedebug.h"
#include "kvr_storedform.h"
#include "kvr_testsupport.h"
#include "vehicle/kvr_vaxle.h"
#include "vehicle/kvr_vclutch.h"
#include "vehicle/kvr_vconnection.h"
#include "vehicle/kvr_vdifferential.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vehiclemodule.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "vehicle/kvr_vwheel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kvr;

namespace {

constexpr float kStep = 0.01f;
constexpr float kTight = 1e-4f;

/// A vehicle whose solver a test may run by hand.
class TestVehicle : public Vehicle {
public:
    using Vehicle::readReference;
    using Vehicle::solve;
    using Vehicle::writeReference;

    void solveSteps(int steps, float dt = kStep)
    {
        for (int i = 0; i < steps; ++i)
            solve(dt);
    }
    void updateConnections() override { ++rewirings; }

    int rewirings = 0;
};

VAxle* shaft(TestVehicle& vehicle, float speed, float inertia = 1.0f)
{
    VAxle* axle = KVR_NEW VAxle(inertia);
    axle->setAngularVelocity(speed);
    vehicle.insertComponent(axle);
    return axle;
}

/// A component that writes what the vehicle asks of it into a shared log.
class Probe : public VComponent {
public:
    Probe(std::string name, std::vector<std::string>* log, int unsolvedSweeps = 0)
        : m_name(std::move(name))
        , m_log(log)
        , m_unsolvedSweeps(unsolvedSweeps)
    {
    }
    unsigned int getClassId() const override { return ClassId::kVAxle; }

protected:
    void beforeSolve(float) override
    {
        m_log->push_back(m_name + ".before");
        m_left = m_unsolvedSweeps;
    }
    void onSolve(float) override
    {
        m_log->push_back(m_name + ".solve");
        --m_left;
    }
    bool isSolved() const override { return m_left <= 0; }
    void afterSolve(float) override { m_log->push_back(m_name + ".after"); }
    void onInsert() override { m_log->push_back(m_name + ".insert"); }
    void onRemove() override { m_log->push_back(m_name + ".remove"); }
    void onComponentInserted(VComponent* c) override
    {
        m_log->push_back(m_name + ".inserted." + static_cast<Probe*>(c)->m_name);
    }
    void onComponentRemoved(VComponent* c) override
    {
        m_log->push_back(m_name + ".removed." + static_cast<Probe*>(c)->m_name);
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    int m_unsolvedSweeps;
    int m_left = 0;
};

} // namespace

// --- The component list and the solver ------------------------------------------------------

TEST(Vehicle, ComponentsHearOfThoseThatJoinAndLeaveAfterThem)
{
    std::vector<std::string> log;
    TestVehicle vehicle;
    Probe* a = KVR_NEW Probe("A", &log);
    Probe* b = KVR_NEW Probe("B", &log);
    Probe* c = KVR_NEW Probe("C", &log);
    vehicle.insertComponent(a);
    vehicle.insertComponent(b);
    vehicle.insertComponent(c);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "A.insert", "B.insert", "A.inserted.B", "C.insert", "A.inserted.C", "B.inserted.C"}));

    log.clear();
    vehicle.removeComponent(a);
    EXPECT_EQ(a->getVehicle(), nullptr);
    ASSERT_EQ(vehicle.getComponents()->getSize(), 2u);
    EXPECT_EQ((*vehicle.getComponents())[0], c);
    EXPECT_EQ((*vehicle.getComponents())[1], b);
    EXPECT_EQ(log, (std::vector<std::string> {"A.remove", "C.removed.A", "B.removed.A"}));
    delete a;
}

TEST(Vehicle, SweepsTheUnsolvedThenEveryComponentUntilNoneCorrects)
{
    std::vector<std::string> log;
    TestVehicle vehicle;
    vehicle.insertComponent(KVR_NEW Probe("A", &log, 1));
    vehicle.insertComponent(KVR_NEW Probe("B", &log, 2));
    vehicle.insertComponent(KVR_NEW Probe("C", &log, 0));
    log.clear();
    vehicle.solve(kStep);
    // The first sweep visits A and B, which start unsolved; B's correction may have broken what
    // held for A and C, so the second visits all three, and no one corrects any more.
    EXPECT_EQ(log,
        (std::vector<std::string> {"A.before", "B.before", "C.before", "A.solve", "B.solve", "A.solve", "B.solve",
            "C.solve", "A.after", "B.after", "C.after"}));
    EXPECT_EQ(vehicle.rewirings, 1);

    // Components that hold from the start are not visited at all.
    log.clear();
    TestVehicle quiet;
    quiet.insertComponent(KVR_NEW Probe("D", &log, 0));
    quiet.solve(kStep);
    EXPECT_EQ(log, (std::vector<std::string> {"D.insert", "D.before", "D.after"}));

    // Without sweeps only the set-up and the integration run; the wiring stays valid.
    log.clear();
    vehicle.setMaximumIterations(0);
    vehicle.solve(kStep);
    EXPECT_EQ(log, (std::vector<std::string> {"A.before", "B.before", "C.before", "A.after", "B.after", "C.after"}));
    EXPECT_EQ(vehicle.rewirings, 1);
}

/// Opens the record a component keeps of what its last visit that held read.
struct HeldInputsOf : VComponent {
    using Record = HeldInputs<2>;
};

TEST(Vehicle, AComponentSparesAVisitOnlyForTheInputsOfOneThatHeldBitForBit)
{
    HeldInputsOf::Record held;
    const float inputs[] = {1.0f, 0.0f};
    EXPECT_FALSE(held.holdsFor(inputs));
    // A visit that corrected something tells nothing about the next.
    held.remember(inputs, false);
    EXPECT_FALSE(held.holdsFor(inputs));
    held.remember(inputs, true);
    EXPECT_TRUE(held.holdsFor(inputs));
    // -0 equals 0, but a row may turn it into another result; a not-a-number equals nothing,
    // but the same bits give the same visit again.
    const float negativeZero[] = {1.0f, -0.0f};
    EXPECT_FALSE(held.holdsFor(negativeZero));
    const float notANumber[] = {std::nanf(""), 0.0f};
    held.remember(notANumber, true);
    EXPECT_TRUE(held.holdsFor(notANumber));
    // A new step's rows are set up anew.
    held.forget();
    EXPECT_FALSE(held.holdsFor(notANumber));
}

TEST(Vehicle, AComponentBelongsToOneVehicleAtATime)
{
    TestVehicle first;
    TestVehicle second;
    VAxle* axle = shaft(first, 0.0f);
    {
        test::ExpectedErrors expected("Component already member of a Vehicle.");
        second.insertComponent(axle);
    }
    {
        test::ExpectedErrors expected("Component is not a member of this Vehicle.");
        second.removeComponent(axle);
    }
    EXPECT_EQ(axle->getVehicle(), &first);
    EXPECT_EQ(second.getComponents()->getSize(), 0u);
    EXPECT_EQ(first.getComponents()->getSize(), 1u);
}

// --- Shafts ----------------------------------------------------------------------------------

TEST(VAxle, IntegratesTheAngleWithTheSpeedBeforeTheAcceleration)
{
    TestVehicle vehicle;
    VAxle* axle = shaft(vehicle, 1.0f);
    axle->applyTorque(2.0f);
    vehicle.solve(0.5f);
    EXPECT_FLOAT_EQ(axle->getAngle(), 0.5f);
    EXPECT_FLOAT_EQ(axle->getAngularVelocity(), 2.0f);
    EXPECT_FLOAT_EQ(axle->getAngularAcceleration(), 0.0f);
}

TEST(VAxle, KeepsItsAngleWithinOneTurnOfEitherSign)
{
    const float turn = 6.2831855f;
    for (float angle : {7.0f, -7.0f}) {
        TestVehicle vehicle;
        VAxle* axle = shaft(vehicle, 0.0f);
        axle->setAngle(angle);
        vehicle.solve(kStep);
        EXPECT_NEAR(axle->getAngle(), angle > 0 ? angle - turn : angle + turn, 1e-6f);
    }
}

TEST(VAxle, AddAngleReplacesTheAngleAsSetAngleDoes)
{
    VAxle axle;
    axle.setAngle(1.0f);
    axle.addAngle(0.25f);
    EXPECT_FLOAT_EQ(axle.getAngle(), 0.25f);
    {
        test::ExpectedErrors expected("Angle of VAxle is not a finite number: the value is not taken");
        axle.addAngle(std::nanf(""));
    }
    EXPECT_FLOAT_EQ(axle.getAngle(), 0.25f);
}

// --- Couplings -------------------------------------------------------------------------------

TEST(VConnection, HoldsTwoShaftsAtOneSpeedSharingTheirMomentum)
{
    TestVehicle vehicle;
    VAxle* slow = shaft(vehicle, 0.0f);
    VAxle* fast = shaft(vehicle, 10.0f, 3.0f);
    VConnection* connection = KVR_NEW VConnection;
    connection->setAxle1(slow);
    connection->setAxle2(fast);
    vehicle.insertComponent(connection);
    vehicle.solve(kStep);
    // Momentum 30 over inertia 4.
    EXPECT_NEAR(slow->getAngularVelocity(), 7.5f, kTight);
    EXPECT_NEAR(fast->getAngularVelocity(), 7.5f, kTight);
    EXPECT_NEAR(connection->getMagnitude(), 7.5f, kTight);

    // A shaft that leaves is forgotten; the coupling then holds nothing.
    vehicle.removeComponent(fast);
    EXPECT_EQ(connection->getAxle2(), nullptr);
    vehicle.solve(kStep);
    EXPECT_NEAR(slow->getAngularVelocity(), 7.5f, kTight);
    delete fast;
}

TEST(VClutch, MovesAtMostItsTorqueTimesTheStepBetweenItsShafts)
{
    TestVehicle vehicle;
    VAxle* slow = shaft(vehicle, 0.0f);
    VAxle* fast = shaft(vehicle, 10.0f);
    VClutch* clutch = KVR_NEW VClutch;
    clutch->setAxle1(slow);
    clutch->setAxle2(fast);
    vehicle.insertComponent(clutch);

    vehicle.solve(0.5f); // a new clutch has no torque
    EXPECT_FLOAT_EQ(slow->getAngularVelocity(), 0.0f);

    clutch->setMaxTorque(2.0f);
    vehicle.solve(0.5f);
    EXPECT_NEAR(slow->getAngularVelocity(), 1.0f, kTight);
    EXPECT_NEAR(fast->getAngularVelocity(), 9.0f, kTight);
    // It starts each step afresh: no impulse of the last step is applied again.
    clutch->setMaxTorque(100.0f);
    vehicle.solve(0.5f);
    EXPECT_NEAR(slow->getAngularVelocity(), 5.0f, kTight);
    EXPECT_NEAR(fast->getAngularVelocity(), 5.0f, kTight);
}

// --- Gearbox ---------------------------------------------------------------------------------

namespace {

struct GearboxRig {
    explicit GearboxRig(float ratio, float input = 10.0f, float output = 0.0f)
    {
        in = shaft(vehicle, input);
        out = shaft(vehicle, output);
        const float ratios[] = {ratio};
        gearbox = KVR_NEW VGearbox(1, ratios);
        gearbox->setAxle1(in);
        gearbox->setAxle2(out);
        gearbox->setClutch(1.0f);
        vehicle.insertComponent(gearbox);
    }
    TestVehicle vehicle;
    VAxle* in;
    VAxle* out;
    VGearbox* gearbox;
};

} // namespace

TEST(VGearbox, HoldsTheOutputAtTheRatioAndPassesPowerOn)
{
    GearboxRig rig(2.0f);
    rig.vehicle.solve(kStep);
    // The lever rule: w2 = r w1, and I1 w1 + r I2 w2 stays at its start, 10.
    const float w1 = rig.in->getAngularVelocity();
    const float w2 = rig.out->getAngularVelocity();
    EXPECT_NEAR(w2, 2.0f * w1, 2e-3f);
    EXPECT_NEAR(w1 + 2.0f * w2, 10.0f, 1e-3f);
}

TEST(VGearbox, ASaturatedClutchReleasesInReverse)
{
    // Ratio -1 with a clutch of 100 N m moves 1 N m s per step: the shafts meet at (5, -5)
    // after five steps and must stay there.
    GearboxRig rig(-1.0f);
    rig.gearbox->setMaximumClutchTorque(100.0f);
    rig.vehicle.solveSteps(100);
    EXPECT_NEAR(rig.in->getAngularVelocity(), 5.0f, 0.01f);
    EXPECT_NEAR(rig.out->getAngularVelocity(), -5.0f, 0.01f);
}

TEST(VGearbox, TransmitsNothingOpenOrInAGearOfRatioZero)
{
    for (float clutch : {0.0f, 1.0f}) {
        GearboxRig rig(clutch > 0 ? 0.0f : 1.0f);
        rig.gearbox->setClutch(clutch);
        rig.vehicle.solveSteps(3);
        EXPECT_FLOAT_EQ(rig.in->getAngularVelocity(), 10.0f);
        EXPECT_FLOAT_EQ(rig.out->getAngularVelocity(), 0.0f);
    }
    // Shifting into neutral with an impulse carried over gives nothing that is not finite.
    GearboxRig rig(1.0f);
    rig.vehicle.solve(kStep);
    ASSERT_TRUE(rig.gearbox->setRatio(0, 0.0f));
    rig.vehicle.solveSteps(2);
    EXPECT_TRUE(std::isfinite(rig.out->getAngularVelocity()));
    EXPECT_TRUE(std::isfinite(rig.in->getAngularVelocity()));
}

TEST(VGearbox, ShiftsOnlyBetweenItsGears)
{
    const float ratios[] = {-1.0f, 1.0f, 2.5f};
    VGearbox gearbox(3, ratios);
    EXPECT_FALSE(gearbox.shiftDown());
    EXPECT_TRUE(gearbox.shiftUp());
    EXPECT_TRUE(gearbox.shiftUp());
    EXPECT_FALSE(gearbox.shiftUp());
    EXPECT_EQ(gearbox.getGear(), 2u);
    EXPECT_FLOAT_EQ(gearbox.getRatio(), 2.5f);
    EXPECT_FLOAT_EQ(gearbox.getRatio(3), 0.0f);
    EXPECT_FALSE(gearbox.setRatio(3, 1.0f));
    gearbox.setClutch(2.0f);
    EXPECT_FLOAT_EQ(gearbox.getClutch(), 1.0f);
    gearbox.setClutch(-1.0f);
    EXPECT_FLOAT_EQ(gearbox.getClutch(), 0.0f);
}

// --- Differential ----------------------------------------------------------------------------

namespace {

struct DifferentialRig {
    DifferentialRig(float in, float out1, float out2, float lock)
    {
        input = shaft(vehicle, in);
        output1 = shaft(vehicle, out1);
        output2 = shaft(vehicle, out2);
        differential = KVR_NEW VDifferential(0.5f, lock);
        differential->setInAxle(input);
        differential->setOutAxle1(output1);
        differential->setOutAxle2(output2);
        vehicle.insertComponent(differential);
    }
    TestVehicle vehicle;
    VAxle* input;
    VAxle* output1;
    VAxle* output2;
    VDifferential* differential;
};

} // namespace

TEST(VDifferential, HoldsTheInputAtTheMeanOfTheOutputs)
{
    DifferentialRig rig(10.0f, 0.0f, 0.0f, 0.0f);
    rig.vehicle.solve(kStep);
    // The input takes twice the row's impulse and each output once, so with unit shafts
    // w_in + w_1 + w_2 keeps its start, 10, and all three end at one speed, 10 / 3.
    EXPECT_NEAR(rig.input->getAngularVelocity(), 10.0f / 3, 2e-3f);
    EXPECT_NEAR(rig.output1->getAngularVelocity(), 10.0f / 3, 2e-3f);
    EXPECT_NEAR(rig.output2->getAngularVelocity(), 10.0f / 3, 2e-3f);
}

TEST(VDifferential, SharesTheDriveByItsRatioInOneCorrection)
{
    // Ratio 0.3: the input follows 0.3 w_1 + 0.7 w_2 and the outputs take 0.3 and 0.7 of its
    // torque. Input 1 of inertia 2, outputs of inertia 1 and 3 at rest: the impulse j turns the
    // input by 2 j / 2 and the outputs by -0.6 j and -1.4 j / 3, which meet after one correction.
    TestVehicle vehicle;
    VAxle* input = shaft(vehicle, 1.0f, 2.0f);
    VAxle* output1 = shaft(vehicle, 0.0f, 1.0f);
    VAxle* output2 = shaft(vehicle, 0.0f, 3.0f);
    VDifferential* differential = KVR_NEW VDifferential(0.3f, 0.0f);
    differential->setInAxle(input);
    differential->setOutAxle1(output1);
    differential->setOutAxle2(output2);
    vehicle.insertComponent(differential);
    vehicle.setMaximumIterations(1);
    vehicle.solve(kStep);
    const float j = -1.0f / (1.0f + 0.3f * 0.6f + 0.7f * 1.4f / 3.0f);
    EXPECT_NEAR(differential->getDifferentialMagnitude(), j, 1e-5f);
    EXPECT_NEAR(input->getAngularVelocity(), 1.0f + j, 1e-5f);
    EXPECT_NEAR(output1->getAngularVelocity(), -0.6f * j, 1e-5f);
    EXPECT_NEAR(output2->getAngularVelocity(), -1.4f * j / 3.0f, 1e-5f);
    EXPECT_NEAR(input->getAngularVelocity(),
        0.3f * output1->getAngularVelocity() + 0.7f * output2->getAngularVelocity(), 1e-5f);
}

TEST(VDifferential, ALockTurnedOffCarriesNothingOver)
{
    // Locked, the outputs meet, and the input at their speed: w_in + w_1 + w_2 keeps its 20.
    DifferentialRig rig(10.0f, 0.0f, 10.0f, 1.0f);
    rig.vehicle.solve(kStep);
    const float together = 20.0f / 3;
    EXPECT_NEAR(rig.output1->getAngularVelocity(), together, kTight);
    EXPECT_NEAR(rig.output2->getAngularVelocity(), together, kTight);
    EXPECT_NEAR(rig.input->getAngularVelocity(), together, kTight);
    EXPECT_NEAR(rig.differential->getLockMagnitude(), 5.0f, kTight);

    // Free outputs stay where they are; the old lock impulse must not push them apart.
    rig.differential->setLock(0.0f);
    rig.vehicle.solveSteps(3);
    EXPECT_FLOAT_EQ(rig.differential->getLockMagnitude(), 0.0f);
    EXPECT_NEAR(rig.output1->getAngularVelocity(), together, kTight);
    EXPECT_NEAR(rig.output2->getAngularVelocity(), together, kTight);
}

TEST(VDifferential, WithOneOutputGivesItTheWholeDriveAndNoLock)
{
    TestVehicle vehicle;
    VAxle* input = shaft(vehicle, 10.0f);
    VAxle* output = shaft(vehicle, 0.0f);
    VDifferential* differential = KVR_NEW VDifferential(0.5f, 1.0f);
    differential->setInAxle(input);
    differential->setOutAxle2(output);
    vehicle.insertComponent(differential);
    vehicle.solve(kStep);
    // Like a rigid coupling: both shafts of inertia 1 share the input's momentum.
    EXPECT_NEAR(output->getAngularVelocity(), 5.0f, 2e-3f);
    EXPECT_NEAR(input->getAngularVelocity(), 5.0f, 2e-3f);
    EXPECT_FLOAT_EQ(differential->getLockMagnitude(), 0.0f);
}

// --- Motor -----------------------------------------------------------------------------------

TEST(VMotor, FrictionTakesAtMostItsTorqueTimesTheStep)
{
    TestVehicle vehicle;
    VMotor* motor = KVR_NEW VMotor;
    motor->setAngularVelocity(10.0f);
    vehicle.insertComponent(motor);
    vehicle.solve(kStep);
    // Friction 1 N m s/rad at 10 rad/s over 0.01 s takes at most 0.1 rad/s; the bound shrinks
    // with the speed as the sweeps go on, so a little less is taken.
    EXPECT_GE(motor->getAngularVelocity(), 9.9f);
    EXPECT_LT(motor->getAngularVelocity(), 9.91f);
    EXPECT_FLOAT_EQ(motor->getDriveMagnitude(), 0.0f);
}

TEST(VMotor, OnlyAForwardSpeedFeedsItsDriveCurve)
{
    // Torque 1000 + 10 s N m, s the speed when positive; no friction, no load, one step of 0.01 s.
    const struct {
        float speed, after;
    } cases[] = {{-5.0f, 5.0f}, {0.0f, 10.0f}, {5.0f, 15.5f}};
    for (const auto& c : cases) {
        TestVehicle vehicle;
        VMotor* motor = KVR_NEW VMotor;
        motor->setBrakeConstant1(0.0f);
        motor->setDriveConstant1(10.0f);
        motor->setInput(1.0f);
        motor->setAngularVelocity(c.speed);
        vehicle.insertComponent(motor);
        vehicle.solve(kStep);
        EXPECT_NEAR(motor->getAngularVelocity(), c.after, 2e-3f) << c.speed;
    }
}

TEST(VMotor, DrivesWithItsFullTorqueAgainstALoad)
{
    // Throttle 1 gives 1000 N m at any speed; a motor of inertia 1 on a shaft of inertia 9
    // through a rigid coupling gains 1000 / 10 rad/s per second, less its friction.
    TestVehicle vehicle;
    VMotor* motor = KVR_NEW VMotor;
    motor->setBrakeConstant1(0.0f);
    motor->setInput(1.0f);
    vehicle.insertComponent(motor);
    VAxle* load = shaft(vehicle, 0.0f, 9.0f);
    VConnection* connection = KVR_NEW VConnection;
    connection->setAxle1(motor);
    connection->setAxle2(load);
    vehicle.insertComponent(connection);
    vehicle.solveSteps(10);
    EXPECT_NEAR(load->getAngularVelocity(), 10.0f, 0.05f);
    EXPECT_NEAR(motor->getAngularVelocity(), load->getAngularVelocity(), 0.01f);
}

TEST(VMotor, ClampsItsThrottleAndConvertsSpeeds)
{
    VMotor motor;
    motor.setInput(2.0f);
    EXPECT_FLOAT_EQ(motor.getInput(), 1.0f);
    motor.setInput(-1.0f);
    EXPECT_FLOAT_EQ(motor.getInput(), 0.0f);
    EXPECT_NEAR(VMotor::SIToRPM(VMotor::RPMToSI(3000.0f)), 3000.0f, 1e-3f);
    EXPECT_NEAR(VMotor::RPMToSI(60.0f), 2.0f * 3.14159265f, 1e-5f);
}

// --- Values that are not numbers ------------------------------------------------------------

TEST(Vehicle, ADrivetrainValueThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    // A differential made with such a ratio or lock stored it, and its warm start turned every
    // shaft it held into no number in the next solve; its setters made it 0 without a word. A
    // gear ratio, or a speed or torque added to a shaft, was taken as it came.
    const float notANumber = std::nanf("");
    const float infinity = std::numeric_limits<float>::infinity();
    TestVehicle vehicle;
    VAxle* input = shaft(vehicle, 10.0f);
    VAxle* output1 = shaft(vehicle, 0.0f);
    VAxle* output2 = shaft(vehicle, 0.0f);
    VDifferential* differential;
    const float ratios[] = {infinity, 2.0f};
    VGearbox gearbox(2, ratios);
    {
        test::ExpectedErrors expected({"Ratio of VDifferential is not a finite number: the value is not taken",
            "Lock of VDifferential is not a finite number", "Gear ratio of VGearbox is not a finite number",
            "Angular velocity of VAxle is not a finite number",
            "Angular acceleration of VAxle is not a finite number"});
        differential = KVR_NEW VDifferential(notANumber, infinity);
        differential->setRatio(notANumber);
        differential->setLock(notANumber);
        EXPECT_FALSE(gearbox.setRatio(1, notANumber));
        input->addAngularVelocity(infinity);
        input->addAngularAcceleration(notANumber);
        input->applyTorque(infinity);
    }
    EXPECT_FLOAT_EQ(differential->getRatio(), 0.5f);
    EXPECT_FLOAT_EQ(differential->getLock(), 0.0f);
    EXPECT_FLOAT_EQ(gearbox.getRatio(0), 0.0f);
    EXPECT_FLOAT_EQ(gearbox.getRatio(1), 2.0f);
    EXPECT_FLOAT_EQ(input->getAngularVelocity(), 10.0f);
    EXPECT_FLOAT_EQ(input->getAngularAcceleration(), 0.0f);

    // The differential works as one made with its defaults: all three shafts meet at 10 / 3.
    differential->setInAxle(input);
    differential->setOutAxle1(output1);
    differential->setOutAxle2(output2);
    vehicle.insertComponent(differential);
    vehicle.solve(kStep);
    for (const VAxle* axle : {input, output1, output2})
        EXPECT_NEAR(axle->getAngularVelocity(), 10.0f / 3, 2e-3f);

    // Stored forms: a differential of ratio NaN and lock 0.5, a gearbox whose first gear is an
    // infinity and whose second is 2.
    test::StoredForm storedDifferential;
    storedDifferential.put({0x7F, 0xC0, 0, 0, 0x3F, 0, 0, 0});
    VDifferential readDifferential;
    test::StoredForm storedGearbox;
    storedGearbox.put(
        {0x4E, 0x6E, 0x6B, 0x28, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x7F, 0x80, 0, 0, 0x40, 0, 0, 0});
    VGearbox* readGearbox = static_cast<VGearbox*>(VehicleModule::createComponent(ClassId::kVGearbox));
    ASSERT_NE(readGearbox, nullptr);
    {
        test::ExpectedErrors expected({"Ratio of VDifferential", "Gear ratio of VGearbox"});
        EXPECT_TRUE(storedDifferential.read([&](SerializeInputAdapter& in) { readDifferential.serialize(&in); }));
        EXPECT_TRUE(storedGearbox.read([&](SerializeInputAdapter& in) { readGearbox->serialize(&in); }));
    }
    EXPECT_FLOAT_EQ(readDifferential.getRatio(), 0.5f);
    EXPECT_FLOAT_EQ(readDifferential.getLock(), 0.5f);
    EXPECT_EQ(readGearbox->getNumberOfGears(), 2u);
    EXPECT_FLOAT_EQ(readGearbox->getRatio(0), 0.0f);
    EXPECT_FLOAT_EQ(readGearbox->getRatio(1), 2.0f);
    delete readGearbox;
}

TEST(Vehicle, AThrottleOrClutchThatIsNotANumberIsReportedAndTheOldOneKept)
{
    // The clamps made "not a number" a closed throttle and an open clutch without a word; an
    // infinity is a number, and is clamped as any other.
    VMotor motor;
    VGearbox gearbox(2);
    motor.setInput(0.5f);
    gearbox.setClutch(0.5f);
    {
        test::ExpectedErrors expected({"Input of VMotor is not a finite number: the value is not taken",
            "Clutch of VGearbox is not a finite number: the value is not taken"});
        motor.setInput(std::nanf(""));
        gearbox.setClutch(std::nanf(""));
    }
    EXPECT_FLOAT_EQ(motor.getInput(), 0.5f);
    EXPECT_FLOAT_EQ(gearbox.getClutch(), 0.5f);
    motor.setInput(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(motor.getInput(), 1.0f);
}

TEST(Vehicle, AShaftWithoutAMomentOfInertiaAboveZeroIsReportedOnceAndNotTaken)
{
    // Taken, a moment of inertia of 0 left the shaft that no coupling could turn and that
    // turned none, and its couplings' impulses were refused, one report in every sweep: 105
    // lines in five steps of a connection, 6 of a motor.
    TestVehicle vehicle;
    VAxle* light;
    VMotor* motor;
    {
        test::ExpectedErrors expected("Moment of inertia of VAxle is 0");
        light = KVR_NEW VAxle(0.0f);
        motor = KVR_NEW VMotor(0.0f);
    }
    EXPECT_FLOAT_EQ(light->getMomentOfInertia(), 1.0f);
    EXPECT_FLOAT_EQ(motor->getMomentOfInertia(), 1.0f);
    {
        test::ExpectedErrors expected("Moment of inertia of VAxle is -2");
        light->setMomentOfInertia(-2.0f);
    }
    EXPECT_FLOAT_EQ(light->getMomentOfInertia(), 1.0f);
    delete motor;

    // Coupled, it shares its partner's momentum as a shaft of inertia 1 does, and nothing more
    // is said in the steps.
    vehicle.insertComponent(light);
    VAxle* fast = shaft(vehicle, 10.0f);
    VConnection* connection = KVR_NEW VConnection;
    connection->setAxle1(light);
    connection->setAxle2(fast);
    vehicle.insertComponent(connection);
    vehicle.solveSteps(5);
    EXPECT_NEAR(light->getAngularVelocity(), 5.0f, kTight);
    EXPECT_NEAR(fast->getAngularVelocity(), 5.0f, kTight);

    // A wheel of mass or radius 0 could not spin: the wheel keeps both, and 0.5 m r^2.
    VWheel wheel(nullptr);
    {
        test::ExpectedErrors expected({"Mass of VWheel would give it a moment of inertia of 0",
            "Radius of VWheel would give it a moment of inertia of 0"});
        wheel.setMass(0.0f);
        wheel.setRadius(0.0f);
    }
    EXPECT_FLOAT_EQ(wheel.getMass(), 10.0f);
    EXPECT_FLOAT_EQ(wheel.getRadius(), 0.2f);
    EXPECT_FLOAT_EQ(wheel.getMomentOfInertia(), 0.2f);

    // A stored shaft of inertia 0 reads back with the one it held.
    test::StoredForm stored;
    stored.put({0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x20, 0, 0, 0, 0, 0, 0});
    VAxle read(3.0f);
    {
        test::ExpectedErrors expected("Moment of inertia of VAxle is 0");
        EXPECT_TRUE(stored.read([&](SerializeInputAdapter& in) { read.serialize(&in); }));
    }
    EXPECT_FLOAT_EQ(read.getMomentOfInertia(), 3.0f);
    EXPECT_FLOAT_EQ(read.getAngularVelocity(), 10.0f);
}

// --- Stored forms ----------------------------------------------------------------------------

TEST(Vehicle, ReadsBackItsComponentsAndDropsThoseThatStoreNothing)
{
    TestVehicle original;
    VAxle* axle = shaft(original, 3.0f, 2.0f);
    axle->setAngle(0.5f);
    original.insertComponent(KVR_NEW VClutch);
    const float ratios[] = {-1.0f, 2.0f};
    VGearbox* gearbox = KVR_NEW VGearbox(2, ratios);
    gearbox->setGear(1);
    gearbox->setClutch(0.25f);
    original.insertComponent(gearbox);
    VDifferential* differential = KVR_NEW VDifferential(0.75f, 0.5f);
    original.insertComponent(differential);
    VMotor* motor = KVR_NEW VMotor(4.0f);
    motor->setDriveConstant2(7.0f);
    original.insertComponent(motor);
    original.setMaximumIterations(7);

    test::PlainItemForm form;
    form.write(&original);
    TestVehicle copy;
    ASSERT_TRUE(form.read(&copy));
    EXPECT_EQ(copy.getMaximumIterations(), 7u);
    const Array<VComponent*>& parts = *copy.getComponents();
    ASSERT_EQ(parts.getSize(), 4u);
    for (VComponent* part : parts)
        EXPECT_EQ(part->getVehicle(), &copy);
    ASSERT_TRUE(parts[0]->hasCapability(ClassId::kVAxle));
    const VAxle* readAxle = static_cast<VAxle*>(parts[0]);
    EXPECT_FLOAT_EQ(readAxle->getMomentOfInertia(), 2.0f);
    EXPECT_FLOAT_EQ(readAxle->getAngularVelocity(), 3.0f);
    EXPECT_FLOAT_EQ(readAxle->getAngle(), 0.5f);
    ASSERT_EQ(parts[1]->getClassId(), ClassId::kVGearbox);
    const VGearbox* readGearbox = static_cast<VGearbox*>(parts[1]);
    EXPECT_EQ(readGearbox->getNumberOfGears(), 2u);
    EXPECT_EQ(readGearbox->getGear(), 1u);
    EXPECT_FLOAT_EQ(readGearbox->getRatio(), 2.0f);
    EXPECT_FLOAT_EQ(readGearbox->getClutch(), 0.25f);
    ASSERT_EQ(parts[2]->getClassId(), ClassId::kVDifferential);
    EXPECT_FLOAT_EQ(static_cast<VDifferential*>(parts[2])->getRatio(), 0.75f);
    EXPECT_FLOAT_EQ(static_cast<VDifferential*>(parts[2])->getLock(), 0.5f);
    ASSERT_EQ(parts[3]->getClassId(), ClassId::kVMotor);
    EXPECT_FLOAT_EQ(static_cast<VMotor*>(parts[3])->getMomentOfInertia(), 4.0f);
    EXPECT_FLOAT_EQ(static_cast<VMotor*>(parts[3])->getDriveConstant2(), 7.0f);
}

namespace {

class Listener : public EventHandler {
public:
    void handleEvent(Event*) override { }
};

} // namespace

TEST(VMotor, AStoredHandlerIsReadPastByAReaderThatKeepsNone)
{
    Listener listener;
    TestVehicle original;
    VMotor* motor = KVR_NEW VMotor;
    motor->setMotorEventHandler(&listener);
    original.insertComponent(motor);
    shaft(original, 4.0f);

    for (auto mode : {SerializeAdapter::kEventHandlersStored, SerializeAdapter::kEventHandlersOmitted}) {
        test::StoredForm form;
        form.write([&](SerializeOutputAdapter& out) {
            out.setEventHandlerMode(SerializeAdapter::kEventHandlersStored);
            original.serialize(&out);
        });
        TestVehicle copy;
        ASSERT_TRUE(form.read([&](SerializeInputAdapter& in) {
            in.setEventHandlerMode(mode);
            copy.serialize(&in);
        }));
        EXPECT_EQ(form.unread(), 0u);
        ASSERT_EQ(copy.getComponents()->getSize(), 2u);
        const VMotor* readMotor = static_cast<VMotor*>((*copy.getComponents())[0]);
        EXPECT_EQ(
            readMotor->getMotorEventHandler(), mode == SerializeAdapter::kEventHandlersStored ? &listener : nullptr);
        EXPECT_FLOAT_EQ(static_cast<VAxle*>((*copy.getComponents())[1])->getAngularVelocity(), 4.0f);
    }
    // The stored handler was given a token; a handler that goes away gives it back.
    RemoteDebug::removeObject(&listener, RemoteDebug::kObjectMask);
}

TEST(Vehicle, DistrustsStoredCountsPlacesAndClasses)
{
    // A vehicle whose list claims a billion components, or a negative number, or one of an
    // unknown class; and one that asks for a negative number of sweeps.
    const struct {
        int iterations;
        int count;
    } cases[] = {{20, 1000000000}, {20, -1}, {20, 1}, {-1, 0}};
    for (const auto& c : cases) {
        const int count = c.count;
        TestVehicle original;
        test::StoredForm form;
        form.write([&](SerializeOutputAdapter& out) { original.RigidBody::serialize(&out); });
        const test::Bytes tail = {static_cast<unsigned char>(c.iterations >> 24),
            static_cast<unsigned char>(c.iterations >> 16), static_cast<unsigned char>(c.iterations >> 8),
            static_cast<unsigned char>(c.iterations), 0x3a, 0x83, 0x12, 0x6f, 0x3a, 0x83, 0x12, 0x6f,
            static_cast<unsigned char>(count >> 24), static_cast<unsigned char>(count >> 16),
            static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(count), 0, 0, 0x13, 0x88};
        form.put(tail);
        TestVehicle copy;
        EXPECT_FALSE(form.read([&](SerializeInputAdapter& in) { copy.serialize(&in); })) << count;
        EXPECT_EQ(copy.getComponents()->getSize(), 0u);
        EXPECT_EQ(copy.getMaximumIterations(), 20u);
    }

    // A gearbox that claims a billion gears.
    {
        test::StoredForm form;
        form.put({0x4E, 0x6E, 0x6B, 0x28, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0x3B, 0x9A, 0xCA, 0x00, 0x3F, 0x80, 0, 0});
        VGearbox* gearbox = static_cast<VGearbox*>(VehicleModule::createComponent(ClassId::kVGearbox));
        ASSERT_NE(gearbox, nullptr);
        EXPECT_FALSE(form.read([&](SerializeInputAdapter& in) { gearbox->serialize(&in); }));
        EXPECT_EQ(gearbox->getNumberOfGears(), 0u);
        delete gearbox;
    }

    // A reference to a place beyond the list.
    TestVehicle vehicle;
    shaft(vehicle, 0.0f);
    test::StoredForm form;
    form.put({0, 0, 0, 5});
    VComponent* read = reinterpret_cast<VComponent*>(1);
    EXPECT_FALSE(form.read([&](SerializeInputAdapter& in) { read = vehicle.readReference(&in); }));
    EXPECT_EQ(read, nullptr);
}

TEST(Vehicle, AReferenceOutsideTheListCarriesTheWholeComponent)
{
    TestVehicle vehicle;
    VAxle* inList = shaft(vehicle, 1.0f);
    VAxle outside(5.0f);
    outside.setAngularVelocity(2.0f);
    test::StoredForm form;
    form.write([&](SerializeOutputAdapter& out) {
        vehicle.writeReference(&out, inList);
        vehicle.writeReference(&out, &outside);
        vehicle.writeReference(&out, nullptr);
    });
    VComponent* read[3] = {};
    ASSERT_TRUE(form.read([&](SerializeInputAdapter& in) {
        for (VComponent*& component : read)
            component = vehicle.readReference(&in);
    }));
    EXPECT_EQ(read[0], inList);
    ASSERT_NE(read[1], nullptr);
    EXPECT_EQ(read[1]->getVehicle(), nullptr);
    EXPECT_FLOAT_EQ(static_cast<VAxle*>(read[1])->getMomentOfInertia(), 5.0f);
    EXPECT_FLOAT_EQ(static_cast<VAxle*>(read[1])->getAngularVelocity(), 2.0f);
    EXPECT_EQ(read[2], nullptr);
    delete read[1];
}

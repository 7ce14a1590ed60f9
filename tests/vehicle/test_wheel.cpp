// The wheel's values, frames, element and lifecycle, and its ground-contact events.

#include "kvr_eventhandler.h"
#include "kvr_testsupport.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace kvr::test {
namespace {

TEST(Wheel, StartsWithTheDefaultTyreAndSuspension)
{
    VWheel wheel;
    EXPECT_EQ(wheel.getMaterial(), &VWheel::defaultMaterial);
    EXPECT_FLOAT_EQ(wheel.getRadius(), 0.2f);
    EXPECT_FLOAT_EQ(wheel.getMass(), 10.0f);
    // 0.5 m r^2 replaces the shaft's own default of 1.
    EXPECT_FLOAT_EQ(wheel.getMomentOfInertia(), 0.2f);
    EXPECT_FLOAT_EQ(wheel.getNominalSpringLength(), 0.1f);
    EXPECT_FLOAT_EQ(wheel.getSpringLength(), 0.1f);
    EXPECT_FLOAT_EQ(wheel.getSpringStiffness(), 90000.0f);
    EXPECT_FLOAT_EQ(wheel.getSpringDamping(), 4000.0f);
    EXPECT_EQ(wheel.getLocalWheelCenter(), Point());
    EXPECT_EQ(wheel.getWheelElement(), nullptr);
    EXPECT_FALSE(wheel.hasContact());
    EXPECT_TRUE(wheel.hasCapability(ClassId::kVWheel));
    EXPECT_TRUE(wheel.hasCapability(ClassId::kVAxle));
    EXPECT_EQ(wheel.getClassId(), 5002u);

    wheel.setMass(20.0f);
    wheel.setRadius(0.5f);
    EXPECT_FLOAT_EQ(wheel.getMomentOfInertia(), 2.5f);
    wheel.setMaterial(nullptr);
    EXPECT_EQ(wheel.getMaterial(), &VWheel::defaultMaterial);
}

TEST(Wheel, TheHubHangsTheNominalLengthDownTheStrut)
{
    // A strut leaning along +z: the attachment's Y axis is the world's Z axis.
    const Matrix lean(1, 0, 0, 0, 0, -1, 0, 1, 0);
    VWheel wheel(nullptr, Frame(lean, Point(1, 2, 3)));
    EXPECT_EQ(wheel.getLocalWheelCenter(), Point());
    wheel.setNominalSpringLength(0.5f);
    EXPECT_NEAR(wheel.getLocalWheelCenter().getDistanceTo(Point(1, 2, 2.5f)), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(wheel.getSpringLength(), 0.1f);
    wheel.setLocalAttachmentFrame(Frame(Point(0, 1, 0)));
    EXPECT_NEAR(wheel.getLocalWheelCenter().getDistanceTo(Point(0, 0.5f, 0)), 0.0f, 1e-6f);
}

TEST(Wheel, SteersAboutTheStrutAndSpinsAboutTheAxle)
{
    // A strut tipped 90 degrees about z: its own Y axis is the world's -X axis.
    const Matrix tipped(0, -1, 0, 1, 0, 0, 0, 0, 1);
    VWheel wheel(nullptr, Frame(tipped, Point()));
    const float angle = 0.5f;
    wheel.setSteeringAngle(angle);
    const Matrix& axle = wheel.getLocalAxleBase();
    // The strut stays; the rolling direction turns from +z towards the strut's +x (world +y).
    EXPECT_NEAR((axle.getColumnVector(1) - Vector(-1, 0, 0)).getLength(), 0.0f, 1e-6f);
    EXPECT_NEAR((axle.getColumnVector(2) - Vector(0, std::sin(angle), std::cos(angle))).getLength(), 0.0f, 1e-6f);

    wheel.setAngle(angle);
    const Matrix spun = wheel.getLocalWheelBase();
    EXPECT_NEAR((spun.getColumnVector(0) - axle.getColumnVector(0)).getLength(), 0.0f, 1e-6f);
    // About the axle, y turns towards z.
    const Vector expectedY
        = axle.getColumnVector(1).scale(std::cos(angle)) + axle.getColumnVector(2).scale(std::sin(angle));
    EXPECT_NEAR((spun.getColumnVector(1) - expectedY).getLength(), 0.0f, 1e-6f);

    wheel.setSteeringAngle(-angle);
    EXPECT_NEAR(wheel.getLocalAxleBase().getColumnVector(2).getY(), -std::sin(angle), 1e-6f);
}

TEST(Wheel, OwnsAnElementOnlyWhileInAVehicle)
{
    WheelWorld world;
    Vehicle* car = world.car(5.0f);
    VWheel* wheel = world.wheels[0];
    VWheelElement* element = wheel->getWheelElement();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getElementId(), 10u);
    EXPECT_EQ(element->getWheel(), wheel);
    EXPECT_EQ(element->getBoundedEntity(), car);
    EXPECT_EQ(car->getElements().getSize(), 4u);

    // A copy is in no vehicle: it neither shares the element nor has one of its own.
    VWheel copy(*wheel);
    EXPECT_EQ(copy.getWheelElement(), nullptr);
    EXPECT_EQ(copy.getGroundInteraction(), nullptr);
    EXPECT_EQ(copy.getVehicle(), nullptr);
    // Nor does a copy of the element name the wheel, which it would read when it goes, the wheel
    // perhaps deleted by then.
    auto* elementCopy = new VWheelElement(*element);
    EXPECT_EQ(elementCopy->getWheel(), nullptr);
    EXPECT_EQ(elementCopy->getBoundedEntity(), nullptr);
    *elementCopy = *element;
    EXPECT_EQ(elementCopy->getWheel(), nullptr);
    delete elementCopy;
    EXPECT_EQ(wheel->getWheelElement(), element);

    car->removeComponent(wheel);
    EXPECT_EQ(wheel->getWheelElement(), nullptr);
    EXPECT_EQ(car->getElements().getSize(), 3u);
    car->insertComponent(wheel);
    EXPECT_NE(wheel->getWheelElement(), nullptr);
    EXPECT_EQ(car->getElements().getSize(), 4u);
}

TEST(Wheel, ReportsAMissingElementWhenSolved)
{
    WheelWorld world;
    world.boxGround();
    Vehicle* car = world.car();
    VWheel* wheel = world.wheels[0];
    // Memory refused the element: the wheel is in the vehicle without one.
    car->removeComponent(wheel);
    allocator().setRefusalSize(1);
    car->insertComponent(wheel);
    allocator().setRefusalSize(0x80000000u);
    ASSERT_EQ(wheel->getWheelElement(), nullptr);
    ExpectedErrors expected("Element should not be null when VWheel is solved.");
    world.run(kWheelStep);
    EXPECT_FALSE(wheel->hasContact());
}

/// Writes down every ground-contact event with what its wheel says in the handler; may run an
/// action on the first one.
class ContactLog : public EventHandler {
public:
    struct Entry {
        VWheel* wheel;
        bool contact;
    };
    void handleEvent(Event* event) override
    {
        ASSERT_TRUE(event->hasCapability(ClassId::kVWheelGroundContactEvent));
        VWheel* wheel = static_cast<VWheelGroundContactEvent*>(event)->getSource();
        entries.push_back({wheel, wheel->hasContact()});
        if (onFirst) {
            auto action = std::move(onFirst);
            onFirst = nullptr;
            action();
        }
    }
    std::vector<Entry> entries;
    std::function<void()> onFirst;
};

TEST(WheelGroundContactEvent, TellsOfTouchdownAndOfTheGroundLeaving)
{
    WheelWorld world;
    RigidBody* ground = world.boxGround();
    Vehicle* car = world.car(kTouchHeight + 0.05f);
    ContactLog log;
    for (VWheel* wheel : world.wheels)
        wheel->setGroundContactEventHandler(&log);

    world.run(0.5f);
    ASSERT_EQ(log.entries.size(), 4u);
    for (const ContactLog::Entry& entry : log.entries)
        EXPECT_TRUE(entry.contact);
    EXPECT_EQ(log.entries[0].wheel->getVehicle(), car);

    // The pairs go back to their pool with the ground: the wheels forget them at once.
    log.entries.clear();
    world.engine.destroy(ground);
    for (VWheel* wheel : world.wheels) {
        EXPECT_EQ(wheel->getGroundInteraction(), nullptr);
        EXPECT_FALSE(wheel->hasContact());
    }
    world.run(kWheelStep);
    ASSERT_EQ(log.entries.size(), 4u);
    for (const ContactLog::Entry& entry : log.entries)
        EXPECT_FALSE(entry.contact);
    log.entries.clear();
    world.run(0.1f);
    EXPECT_TRUE(log.entries.empty());
}

TEST(WheelGroundContactEvent, GoesWithAWheelOrVehicleThatLeaves)
{
    WheelWorld world;
    RigidBody* ground = world.boxGround();
    Vehicle* car = world.car();
    world.run(0.1f);
    ContactLog log;
    for (VWheel* wheel : world.wheels)
        wheel->setGroundContactEventHandler(&log);

    // Losing the ground between steps queues four events; a wheel taken out and deleted takes
    // its own along.
    world.engine.destroy(ground);
    VWheel* leaving = world.wheels[0];
    car->removeComponent(leaving);
    delete leaving;
    world.run(kWheelStep);
    EXPECT_EQ(log.entries.size(), 3u);

    // A handler that destroys the car takes the events still queued for its other wheels.
    log.entries.clear();
    world.boxGround();
    log.onFirst = [&] { world.engine.destroy(car); };
    world.run(0.1f);
    EXPECT_EQ(log.entries.size(), 1u);
}

TEST(WheelSolver, AStepOfZeroChangesNothing)
{
    WheelWorld world;
    world.boxGround();
    Vehicle* car = world.car();
    // One sweep per step leaves the rows unsolved at the end of each step.
    car->setMaximumIterations(1);
    world.run(0.05f);
    VWheel* wheel = world.wheels[0];
    wheel->setAngularVelocity(3.0f);
    const Vector velocity = car->getVelocity();
    const float spring = wheel->getSpringMagnitude();
    const float length = wheel->getSpringLength();
    world.engine.simulate(0.0f);
    EXPECT_EQ(car->getVelocity(), velocity);
    EXPECT_EQ(wheel->getSpringMagnitude(), spring);
    EXPECT_EQ(wheel->getSpringLength(), length);
    EXPECT_EQ(wheel->getAngularVelocity(), 3.0f);
}

} // namespace
} // namespace kvr::test

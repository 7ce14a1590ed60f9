/*
 * Checks the solver rows that constrain rigid bodies: which kind each one reports, which setters
 * mark it dirty, what a reset clears or keeps, how copying treats list membership, and how
 * relative velocities are measured. Rows are driven directly through their setters and getters,
 * with no solver step, so every expected number can be worked out by hand. Each test builds its
 * own rows and bodies as locals, so no state passes between tests. Rows refer to bodies by
 * address, which is why the bodies are declared first and outlive them.
 */
#include "kvr_list.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbangularlinearconstraint.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rblinearconstraint.h"
#include "rigidbody/kvr_rbpointconstraint.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace kvr;

namespace {

// One row kind with the answers it must give. The row is held through the base type, so the
// queries run against RBConstraint's interface. The flags are not exclusive: a contact also counts
// as a point.
struct KindCase {
    std::unique_ptr<RBConstraint> row;
    unsigned int classId;
    bool point, contact, linear, angular, angularLinear;
};

} // namespace

TEST(RBConstraint, EachKindAnswersItsOwnTestsAndOnlyContactsStartPushingOnly)
{
    KindCase cases[] = {
        {std::make_unique<RBConstraint>(), ClassId::kRBConstraint, false, false, false, false, false},
        {std::make_unique<RBPointConstraint>(), ClassId::kRBPointConstraint, true, false, false, false, false},
        {std::make_unique<RBContactConstraint>(), ClassId::kRBContactConstraint, true, true, false, false, false},
        {std::make_unique<RBLinearConstraint>(), ClassId::kRBLinearConstraint, false, false, true, false, false},
        {std::make_unique<RBAngularConstraint>(), ClassId::kRBAngularConstraint, false, false, false, true, false},
        {std::make_unique<RBAngularLinearConstraint>(), ClassId::kRBAngularLinearConstraint, false, false, false, false,
            true},
    };
    // Taken by reference because the unique_ptr member makes a case impossible to copy.
    for (const KindCase& c : cases) {
        // Names the failing kind, since all six share the same assertion lines.
        SCOPED_TRACE(c.row->getClassName());
        EXPECT_EQ(c.row->getClassID(), c.classId);
        EXPECT_TRUE(c.row->hasCapability(ClassId::kRBConstraint));
        EXPECT_EQ(c.row->isPointConstraint(), c.point);
        EXPECT_EQ(c.row->isContactConstraint(), c.contact);
        EXPECT_EQ(c.row->isLinearConstraint(), c.linear);
        EXPECT_EQ(c.row->isAngularConstraint(), c.angular);
        EXPECT_EQ(c.row->isAngularLinearConstraint(), c.angularLinear);
        // A contact may push but not pull, so its lower bound is 0; the other kinds start
        // unbounded in both directions.
        EXPECT_EQ(c.row->getMinimumMagnitude(), c.contact ? 0.0f : -kFloatMax);
        EXPECT_EQ(c.row->getMaximumMagnitude(), kFloatMax);
        EXPECT_TRUE(c.row->isDirty());
        EXPECT_EQ(c.row->getSolverData(), nullptr);
        // createNewInstance returns a raw pointer that the caller owns. The new object must have
        // the same concrete class as the row, not just the base class.
        std::unique_ptr<Item> fresh(c.row->createNewInstance());
        EXPECT_EQ(fresh->getClassID(), c.classId);
    }
}

TEST(RBConstraint, OnlyTheValuesThatChangeTheConstraintMakeARowDirty)
{
    RBPointConstraint row;
    // A new row starts dirty, so the flag has to be cleared before a setter's effect on it can be
    // seen.
    row.clearDirty();
    row.setMagnitude(3.0f);
    // Any non-null pointer will do here; it gives the later reset something to clear.
    row.setSolverData(&row);
    row.setPoint(Point(1, 2, 3));
    EXPECT_FALSE(row.isDirty());
    row.setMaximumMagnitude(5.0f);
    EXPECT_TRUE(row.isDirty());
    row.clearDirty();
    // setAxis writes both per-body axes and keeps the length as given: (0, 0, 2) is read back, not
    // a unit vector.
    row.setAxis(Vector(0, 0, 2));
    EXPECT_TRUE(row.isDirty());
    EXPECT_EQ(row.getAxis1(), Vector(0, 0, 2));
    EXPECT_EQ(row.getAxis2(), Vector(0, 0, 2));
    EXPECT_EQ(row.getAxis(), Vector(0, 0, 2));

    row.setTarget(1.0f);
    row.setConstraintError(0.5f);
    // Reset drops the solver's results and inputs, including the magnitude of 3 set earlier, but a
    // plain point row keeps its bound of 5 and its point.
    row.reset();
    EXPECT_EQ(row.getMagnitude(), 0.0f);
    EXPECT_EQ(row.getTarget(), 0.0f);
    EXPECT_EQ(row.getConstraintError(), 0.0f);
    EXPECT_EQ(row.getSolverData(), nullptr);
    EXPECT_EQ(row.getMaximumMagnitude(), 5.0f);
    EXPECT_EQ(row.getPoint(), Point(1, 2, 3));
}

TEST(RBConstraint, MidPointIsHalfwayAndItsErrorHalfTheSeparationAlongTheAxis)
{
    RBPointConstraint row;
    // The axis's length does not scale the error.
    row.setAxis(Vector(0, 4, 0));
    // The separation is (2, 1, 0). Along the unit axis (0, 1, 0) that is 1, and half of it is 0.5;
    // using the raw axis of length 4 would give 2.
    row.setMidPoint(Point(1, 0, 0), Point(3, 1, 0));
    EXPECT_EQ(row.getPoint(), Point(2, 0.5f, 0));
    EXPECT_FLOAT_EQ(row.getConstraintError(), 0.5f);
    // Coincident points must overwrite the earlier 0.5 with an error of exactly zero.
    row.setMidPoint(Point(7, 7, 7), Point(7, 7, 7));
    EXPECT_EQ(row.getPoint(), Point(7, 7, 7));
    EXPECT_EQ(row.getConstraintError(), 0.0f);
}

TEST(RBConstraint, ResetOfAContactKeepsItsSurfaceAndFeaturesAndRestoresItsBounds)
{
    RigidBody a(Frame(), 1.0f), b(Frame(), 1.0f);
    RBContactConstraint row;
    row.setBody1(&a);
    row.setBody2(&b);
    row.setAxis(Vector(0, 1, 0));
    row.setPoint(Point(0, 1, 0));
    row.setStaticFriction(0.6f);
    row.setDynamicFriction(0.4f);
    row.setRestitution(0.2f);
    row.setFrictionDirection(Direction(1, 0, 0, true));
    row.setFrictionMagnitude(2.0f);
    row.setRelativeSurfaceVelocity(Vector(1, 0, 0));
    // Both bounds are moved off their defaults. Unlike the point row, whose maximum survives a
    // reset, a contact must return to 0 and kFloatMax.
    row.setMinimumMagnitude(-1.0f);
    row.setMaximumMagnitude(1.0f);
    row.setDetectorHashCode(7);
    row.setDetectorCounter(9);
    // A feature word may be an address, whole on every platform.
    const std::intptr_t address = reinterpret_cast<std::intptr_t>(&row);
    row.setGeometryData1(address);
    // The negated address differs from the first word, so mixing up the two fields would show, and
    // its sign must survive as well.
    row.setExtraGeometryData2(-address);

    row.reset();
    EXPECT_EQ(row.getMinimumMagnitude(), 0.0f);
    EXPECT_EQ(row.getMaximumMagnitude(), kFloatMax);
    EXPECT_EQ(row.getFrictionMagnitude(), 0.0f);
    EXPECT_EQ(row.getRelativeSurfaceVelocity(), Vector());
    EXPECT_EQ(row.getDetectorHashCode(), 0);
    EXPECT_EQ(row.getDetectorCounter(), 0);
    EXPECT_EQ(row.getBody1(), &a);
    EXPECT_EQ(row.getBody2(), &b);
    EXPECT_EQ(row.getAxis(), Vector(0, 1, 0));
    EXPECT_EQ(row.getPoint(), Point(0, 1, 0));
    EXPECT_EQ(row.getStaticFriction(), 0.6f);
    EXPECT_EQ(row.getDynamicFriction(), 0.4f);
    EXPECT_EQ(row.getRestitution(), 0.2f);
    EXPECT_EQ(Vector(row.getFrictionDirection()), Vector(1, 0, 0));
    EXPECT_EQ(row.getGeometryData1(), address);
    EXPECT_EQ(row.getExtraGeometryData2(), -address);
}

TEST(RBConstraint, ACopiedContactHasEveryValueButIsInNoList)
{
    RBContactConstraint first, second;
    List<RBContactConstraint> list;
    list.insert(&first);
    list.insert(&second);
    first.setRestitution(0.5f);
    first.setGeometryData2(42);
    first.setMagnitude(3.0f);

    // The source is linked ahead of second at this point, so a copy that took its links too would
    // report a next element.
    RBContactConstraint copy(first);
    EXPECT_EQ(copy.getRestitution(), 0.5f);
    EXPECT_EQ(copy.getGeometryData2(), 42);
    EXPECT_EQ(copy.getMagnitude(), 3.0f);
    EXPECT_EQ(copy.getNextInList(), nullptr);

    // Assigning over a listed row keeps it where it is in its list.
    RBContactConstraint loose;
    loose.setRestitution(0.25f);
    // Assignment transfers values only. Taking over the links of the loose row would cut second
    // off from first and corrupt the list.
    second = loose;
    EXPECT_EQ(second.getRestitution(), 0.25f);
    EXPECT_EQ(second.getPreviousInList(), &first);
    EXPECT_EQ(list.getLast(), &second);
    list.remove(&second);
    list.remove(&first);
    EXPECT_EQ(list.getSize(), 0u);
}

TEST(RBConstraint, RelativeVelocitiesAlongTheRowsAxes)
{
    // Body 1 at the origin spins about z at 1 rad/s; body 2 at (2, 0, 0) moves along y at 3 m/s.
    RigidBody one(Frame(), 1.0f, InertiaTensor(1.0f));
    RigidBody two(Frame(Point(2, 0, 0)), 1.0f, InertiaTensor(1.0f));
    one.setAngularVelocity(Vector(0, 0, 1), false);
    two.setVelocity(Vector(0, 3, 0), false);
    two.setAngularVelocity(Vector(0, 0, 2), false);

    // At (1, 0, 0) body 1 moves at (0, 1, 0) and body 2 at (0, 3, 0) - 2 (0, 1, 0) = (0, 1, 0).
    RBPointConstraint point;
    point.setBody1(&one);
    point.setBody2(&two);
    point.setPoint(Point(1, 0, 0));
    point.setAxis(Vector(0, 5, 0));
    EXPECT_EQ(point.getRelativeVelocity(), Vector(0, 0, 0));
    // Only axis 1 changes; axis 2 is still (0, 5, 0). Body 2 contributes 1 along unit y and body 1
    // contributes 0 along z, so the result is 1 - 0 = 1. Without normalizing, it would be 5.
    point.setAxis1(Vector(0, 0, 1));
    EXPECT_FLOAT_EQ(point.getRelativeConstraintVelocity(), 1.0f);

    // The linear row reads the origins' velocities, normalizing its axes.
    RBLinearConstraint linear;
    linear.setBody1(&one);
    linear.setBody2(&two);
    linear.setAxis1(Vector(0, 10, 0));
    linear.setAxis2(Vector(0, 2, 0));
    // Body 1's origin is at rest despite its spin, so the difference is body 2's (0, 3, 0) alone.
    // Along unit y that is 3, where the raw axis of length 2 would give 6.
    EXPECT_EQ(linear.getRelativeVelocity(), Vector(0, 3, 0));
    EXPECT_FLOAT_EQ(linear.getRelativeConstraintVelocity(), 3.0f);

    // The angular row takes its axes as they are.
    RBAngularConstraint angular;
    angular.setBody1(&one);
    angular.setBody2(&two);
    angular.setAxis1(Vector(0, 0, 3));
    angular.setAxis2(Vector(0, 0, 2));
    // Each axis is paired with its own body's spin, and body 1's share is subtracted from body
    // 2's: 4 - 3 = 1.
    EXPECT_FLOAT_EQ(angular.getRelativeConstraintVelocity(), 2 * 2.0f - 3 * 1.0f);
}

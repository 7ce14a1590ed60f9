#include "kvr_eventhandler.h"
#include "kvr_testsupport.h"
#include "platform/kvr_platform.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbangularlinearconstraint.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbcontactevent.h"
#include "rigidbody/kvr_rblinearconstraint.h"
#include "rigidbody/kvr_rbpointconstraint.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "rigidbody_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

using namespace kvr;
using test::kStep;

namespace {

constexpr float kGravity = 10.0f;

void expectNear(const Vector& actual, const Vector& expected, float tolerance)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), tolerance);
}

/// A dynamic body of mass 1 and unit inertia.
std::unique_ptr<RigidBody> unitBody(const Point& origin = Point())
{
    return std::make_unique<RigidBody>(Frame(origin), 1.0f, InertiaTensor(1.0f));
}

/// One `solve` of the given bodies and rows, a sixtieth of a second long.
void solveOnce(RBSolver& solver, std::initializer_list<RigidBody*> bodies, std::initializer_list<RBConstraint*> rows,
    float dt = kStep)
{
    Set<RigidBody*> set;
    for (RigidBody* body : bodies)
        set.insert(body);
    Array<RBConstraint*> array;
    for (RBConstraint* row : rows)
        array.add(row);
    solver.solve(&set, &array, dt);
}

/// A contact of `body` on a fixed floor below it: normal +y, at the body's origin so that it
/// does not turn the body.
struct FloorContact {
    explicit FloorContact(RigidBody* body, float friction = 0.0f)
    {
        row.setBody1(&floor);
        row.setBody2(body);
        row.setAxis(Vector(0, 1, 0));
        row.setPoint(body->getOrigin());
        row.setStaticFriction(friction);
        row.setDynamicFriction(friction);
    }
    RigidBody floor;
    RBContactConstraint row;
};

/// `count` unit bodies 2 apart along x, each with a floor contact of friction 1, and the set and
/// the rows to solve them.
struct FloorRow {
    explicit FloorRow(int count)
    {
        for (int i = 0; i < count; ++i) {
            bodies.push_back(unitBody(Point(2.0f * i, 1, 0)));
            contacts.push_back(std::make_unique<FloorContact>(bodies.back().get(), 1.0f));
            set.insert(bodies.back().get());
            rows.add(&contacts.back()->row);
        }
    }
    std::vector<std::unique_ptr<RigidBody>> bodies;
    std::vector<std::unique_ptr<FloorContact>> contacts;
    Set<RigidBody*> set;
    Array<RBConstraint*> rows;
};

/// An engine with a rigid-body module solved by the library's solver: gravity 10, no damping.
struct SolverWorld : test::World {
    SolverWorld()
    {
        engine.insert(module);
        engine.setGravity(kGravity);
        module->setLinearDamping(0.0f);
        module->setAngularDamping(0.0f);
    }
    /// Never sleeps.
    RigidBody* body(const Point& origin)
    {
        RigidBody* body = add(new RigidBody(Frame(origin), 1.0f, InertiaTensor(1.0f)));
        body->setDeactivationThreshold(0.0f);
        return body;
    }
    KestrionSolver* solver = new KestrionSolver;
    RigidBodyModule* module = new RigidBodyModule(solver);
};

} // namespace

TEST(KestrionSolver, FreeFallFollowsGravityFromTheSecondStep)
{
    SolverWorld world;
    RigidBody* body = world.body(Point(0, 100, 0));
    world.step();
    EXPECT_EQ(body->getOrigin(), Point(0, 100, 0));
    world.step(60);
    // Sixty steps of g dt, each moving the body by its new velocity: y = 100 - g dt^2 (1 + ... + 60).
    EXPECT_NEAR(body->getVelocity().getY(), -10.0f, 0.001f);
    EXPECT_NEAR(body->getOrigin().getY(), 100.0f - kGravity * kStep * kStep * 1830.0f, 0.001f);
    EXPECT_NEAR(body->getOrigin().getY(), 94.9167f, 0.001f);

    // The module's default damping takes a tenth of the velocity per second.
    SolverWorld damped;
    damped.module->setLinearDamping(RigidBodyModule::kDefaultLinearDamping);
    RigidBody* slowed = damped.body(Point(0, 100, 0));
    damped.step(61);
    EXPECT_NEAR(slowed->getVelocity().getY(), -9.483f, 0.002f);
}

TEST(KestrionSolver, ASolveTurnsEveryFrameAsFrameRotateDoesInTheStepsMode)
{
    // Free bodies spinning every way, some not at all, in a small world and in one large enough
    // for the solve to turn its frames many at a time: in the step's rounding mode each ends with
    // the very base that turning its frame by its spin over the step gives, and the mode is the
    // step's again after the solve.
    const platform::StepFloatingPointMode mode;
    for (const int count : {300, 8300}) {
        SCOPED_TRACE(testing::Message() << count << " bodies");
        std::vector<std::unique_ptr<RigidBody>> bodies;
        std::vector<Frame> expected;
        Set<RigidBody*> set;
        Array<RBConstraint*> rows;
        for (int i = 0; i < count; ++i) {
            Frame start(Point(3.0f * float(i), 0.0f, 0.0f));
            start.rotate(Vector(0.1f * float(i % 7), -0.05f * float(i % 5), 0.3f));
            bodies.push_back(std::make_unique<RigidBody>(start, 1.0f, InertiaTensor(1.0f)));
            const Vector spin = i % 11 == 0
                ? Vector()
                : Vector(0.7f * float(i % 13) - 4.0f, 1e-3f * float(i % 300), 9.0f - 0.05f * float(i % 300));
            bodies.back()->setAngularVelocity(spin, false);
            set.insert(bodies.back().get());
            start.rotate(spin * kStep);
            expected.push_back(start);
        }
        KestrionSolver solver;
        solver.solve(&set, &rows, kStep);
        int differing = 0;
        for (int i = 0; i < count; ++i)
            if (!(bodies[i]->getFrame().getBase() == expected[i].getBase()))
                ++differing;
        EXPECT_EQ(differing, 0);
        // A third and two thirds of a float's spacing at 1 round toward zero back to 1.
        volatile float third = 1.0f / 3.0f * 1.1920929e-7f;
        EXPECT_EQ(1.0f + third, 1.0f);
        volatile float twoThirds = 2.0f / 3.0f * 1.1920929e-7f;
        EXPECT_EQ(1.0f + twoThirds, 1.0f);
    }
}

TEST(KestrionSolver, EachRowKindAloneGivesItsClosedFormImpulse)
{
    // Two free bodies of mass 1 and unit inertia at (0, -1, 0) and (0, 1, 0), no gravity. Body 2
    // moves along x at v and spins about z at w; one row of each kind stops what it constrains.
    // The impulse is l = (b - u) / K, K = the change of u per unit impulse.
    constexpr float v = 3.0f;
    constexpr float w = 2.0f;
    constexpr float target = 0.5f;
    constexpr float error = 0.01f;
    constexpr float er = KestrionSolver::kDefaultErrorReduction;

    struct Case {
        const char* name;
        std::unique_ptr<RBConstraint> row;
        float expected;
    };
    auto point = std::make_unique<RBPointConstraint>();
    // At the origin the arms are +-y, so along x each body's end also turns: K = 1 + 1 + 1 + 1.
    // u = v + (w z) x (0, -1, 0) . x = v + w.
    point->setPoint(Point());
    point->setAxis(Vector(1, 0, 0));
    point->setTarget(target);
    point->setConstraintError(error);
    auto linear = std::make_unique<RBLinearConstraint>();
    linear->setAxis1(Vector(1, 0, 0));
    linear->setAxis2(Vector(1, 0, 0));
    linear->setTarget(target);
    auto angular = std::make_unique<RBAngularConstraint>();
    angular->setAxis1(Vector(0, 0, 1));
    angular->setAxis2(Vector(0, 0, 1));
    angular->setConstraintError(error);
    auto angularLinear = std::make_unique<RBAngularLinearConstraint>();
    angularLinear->setAxis1(Vector(0, 0, 1));
    angularLinear->setAxis2(Vector(1, 0, 0));
    angularLinear->setTarget(target);

    std::vector<Case> cases;
    cases.push_back({"point", std::move(point), ((target - er * error) - (v + w)) / 4.0f});
    cases.push_back({"linear", std::move(linear), (-target - v) / 2.0f});
    cases.push_back({"angular", std::move(angular), (-er * error - w) / 2.0f});
    cases.push_back({"angular-linear", std::move(angularLinear), (-target - v) / 2.0f});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto one = unitBody(Point(0, -1, 0));
        auto two = unitBody(Point(0, 1, 0));
        two->setVelocity(Vector(v, 0, 0), false);
        two->setAngularVelocity(Vector(0, 0, w), false);
        c.row->setBody1(one.get());
        c.row->setBody2(two.get());
        KestrionSolver solver;
        solveOnce(solver, {one.get(), two.get()}, {c.row.get()});
        EXPECT_NEAR(c.row->getMagnitude(), c.expected, 1e-5f);
        EXPECT_EQ(c.row->getSolverData(), reinterpret_cast<void*>(1));
    }

    // A contact stopping a body of mass 1 that falls at v onto a floor: impulse v.
    auto body = unitBody(Point(0, 1, 0));
    body->setVelocity(Vector(0, -v, 0), false);
    FloorContact contact(body.get());
    KestrionSolver solver;
    solveOnce(solver, {body.get()}, {&contact.row});
    EXPECT_NEAR(contact.row.getMagnitude(), v, 1e-5f);
    expectNear(body->getVelocity(), Vector(), 1e-5f);
}

TEST(KestrionSolver, ContactsBounceAboveTheRestVelocityAndCloseGapsWithinTheStep)
{
    struct Case {
        float approach, error, restitution, expectedVelocity;
    };
    const float er = KestrionSolver::kDefaultErrorReduction;
    const Case cases[] = {
        // Restitution 0.5: faster than the rest velocity the body leaves at half its speed.
        {2.0f, 0.0f, 0.5f, 1.0f},
        // At exactly the rest velocity it stops.
        {0.5f, 0.0f, 0.5f, 0.0f},
        // An overlap of 0.1 is pushed out at ER 0.1, which outruns the bounce and is not added to it.
        {2.0f, -0.1f, 0.5f, er * 0.1f},
        // A small overlap leaves with the bounce alone.
        {2.0f, -0.01f, 0.5f, 1.0f},
        // A gap that the approach closes within the step takes nothing from the bounce.
        {2.0f, 0.02f, 0.5f, 1.0f},
        // A gap that it does not close leaves the body as it was: it may close the gap at up
        // to gap / dt.
        {2.0f, 1.0f, 0.5f, -2.0f},
        {0.5f, 0.02f, 0.5f, -0.5f},
        // Without restitution a faster approach is held to gap / dt, so the body arrives at rest.
        {2.0f, 0.01f, 0.0f, -0.01f / kStep},
    };
    for (const Case& c : cases) {
        auto solver = new KestrionSolver;
        RigidBodyModule module(solver);
        module.setRestVelocity(0.5f);
        auto body = unitBody(Point(0, 1, 0));
        body->setVelocity(Vector(0, -c.approach, 0), false);
        FloorContact contact(body.get());
        contact.row.setRestitution(c.restitution);
        contact.row.setConstraintError(c.error);
        solveOnce(*solver, {body.get()}, {&contact.row});
        EXPECT_NEAR(body->getVelocity().getY(), c.expectedVelocity, 1e-4f) << c.approach << " " << c.error;
    }
}

TEST(KestrionSolver, RowsStartFromHalfTheirLastImpulseAndKeepItWhenTheyFindNone)
{
    auto body = unitBody(Point(0, 1, 0));
    body->setVelocity(Vector(0, -2, 0), false);
    FloorContact contact(body.get());
    KestrionSolver solver;
    solveOnce(solver, {body.get()}, {&contact.row});
    EXPECT_NEAR(contact.row.getMagnitude(), 2.0f, 1e-5f);

    // Resting: the warm start alone (1) would throw the body up at 1 m/s, the sweeps take it back.
    solveOnce(solver, {body.get()}, {&contact.row});
    expectNear(body->getVelocity(), Vector(), 1e-5f);

    // Leaving at 1 m/s: the row ends at exactly 0, so it keeps its magnitude, and the warm start
    // it gave was taken back in full.
    body->setVelocity(Vector(0, 1, 0), false);
    contact.row.setMagnitude(2.0f);
    solveOnce(solver, {body.get()}, {&contact.row});
    EXPECT_EQ(contact.row.getMagnitude(), 2.0f);
    expectNear(body->getVelocity(), Vector(0, 1, 0), 1e-5f);
}

TEST(KestrionSolver, EveryShareOfTheAccelerationsIsCorrectedInTheSameStep)
{
    // A body resting on the floor under gravity ends the step at rest: each share of gravity
    // enters before a sweep, so the last sweep answers all of it.
    auto body = unitBody(Point(0, 1, 0));
    body->setAcceleration(Vector(0, -kGravity, 0), false);
    FloorContact contact(body.get());
    KestrionSolver solver;
    solveOnce(solver, {body.get()}, {&contact.row});
    EXPECT_NEAR(body->getVelocity().getY(), 0.0f, solver.getTolerance());
    EXPECT_NEAR(body->getOrigin().getY(), 1.0f + body->getVelocity().getY() * kStep, 1e-6f);
    EXPECT_EQ(body->getAcceleration(), Vector());

    // With one sweep too, and with no row the whole step's gravity still enters.
    KestrionSolver single(KestrionSolver::FRICTION_FAST, 1, 0.01f);
    body->setVelocity(Vector(), false);
    body->setAcceleration(Vector(0, -kGravity, 0), false);
    solveOnce(single, {body.get()}, {&contact.row});
    EXPECT_NEAR(body->getVelocity().getY(), 0.0f, single.getTolerance());
    body->setVelocity(Vector(), false);
    body->setAcceleration(Vector(0, -kGravity, 0), false);
    solveOnce(single, {body.get()}, {});
    EXPECT_NEAR(body->getVelocity().getY(), -kGravity * kStep, 1e-5f);
}

TEST(KestrionSolver, SpinMayGrowByTheRotationEpsilonPerStepAboutEachBodyAxis)
{
    // The body is turned a quarter about z, so its own x axis is the world's y axis. A strong
    // angular row drives its spin about that axis toward +-100 rad/s from 1 rad/s.
    const float slack = KestrionSolver::kDefaultRotationEpsilon / kStep;
    const float targets[] = {100.0f, -100.0f};
    const float expected[] = {1.0f + slack, -slack};
    for (int i = 0; i < 2; ++i) {
        RigidBody fixed;
        auto body = unitBody();
        body->setBase(Matrix::createRotation(Vector(0, 0, 0.5f * 3.1415927f)));
        body->setAngularVelocity(Vector(0, 1, 0), false);
        RBAngularConstraint row;
        row.setBody1(&fixed);
        row.setBody2(body.get());
        row.setAxis1(Vector(0, 1, 0));
        row.setAxis2(Vector(0, 1, 0));
        row.setTarget(-targets[i]);
        KestrionSolver solver;
        solveOnce(solver, {body.get()}, {&row});
        EXPECT_NEAR(body->getAngularVelocity().getY(), expected[i], 1e-4f);
    }

    // A free body spinning fast and pushed by nothing keeps its spin.
    auto spinning = unitBody();
    spinning->setAngularVelocity(Vector(30, 0, 0), false);
    KestrionSolver solver;
    solveOnce(solver, {spinning.get()}, {});
    expectNear(spinning->getAngularVelocity(), Vector(30, 0, 0), 1e-5f);
}

TEST(KestrionSolver, FrictionRowsReportTheImpulseTheyGave)
{
    // A body landing at 1 m/s while sliding along (0.3, 0, 0.3) on a floor with friction 0.5:
    // the normal impulse 1 allows 0.5 of friction, more than the 0.42 that stops the sliding.
    // The friction the contact reports is the body's whole change of tangential momentum.
    const KestrionSolver::FrictionModel models[]
        = {KestrionSolver::FRICTION_SLIDING, KestrionSolver::FRICTION_TANGENTS};
    for (KestrionSolver::FrictionModel model : models) {
        SCOPED_TRACE(model);
        auto body = unitBody(Point(0, 1, 0));
        body->setVelocity(Vector(0.3f, -1.0f, 0.3f), false);
        FloorContact contact(body.get(), 0.5f);
        KestrionSolver solver(model, KestrionSolver::kDefaultMaximumIterations, KestrionSolver::kDefaultTolerance);
        solveOnce(solver, {body.get()}, {&contact.row});
        const Vector friction = Vector(contact.row.getFrictionDirection()) * contact.row.getFrictionMagnitude();
        expectNear(friction, Vector(-0.3f, 0, -0.3f), 2e-3f);
        expectNear(body->getVelocity(), Vector(0, 0, 0), 2e-3f);
    }
}

TEST(KestrionSolver, FrictionIsBoundedByTheNormalImpulse)
{
    // Sliding at 2 m/s with friction 0.5 and a normal impulse of 1: friction takes off 0.5.
    auto body = unitBody(Point(0, 1, 0));
    body->setVelocity(Vector(2, -1, 0), false);
    FloorContact contact(body.get(), 0.5f);
    KestrionSolver solver(KestrionSolver::FRICTION_SLIDING, 20, 0.01f);
    solveOnce(solver, {body.get()}, {&contact.row});
    EXPECT_NEAR(contact.row.getFrictionMagnitude(), -0.5f, 1e-4f);
    EXPECT_NEAR(body->getVelocity().getX(), 1.5f, 1e-4f);
}

TEST(KestrionSolver, FastFrictionComesAStepLateAndOnlyToContactsThatStayed)
{
    // Two bodies slide on the floor at 2 m/s along x, each sunk 5 cm into it, so that its row
    // pushes it out with an impulse of 1 without its falling onto the floor.
    auto first = unitBody(Point(0, 1, 0));
    auto second = unitBody(Point(5, 1, 0));
    FloorContact stays(first.get(), 0.5f);
    FloorContact skips(second.get(), 0.5f);
    stays.row.setConstraintError(-0.05f);
    skips.row.setConstraintError(-0.05f);
    auto slide = [&] {
        first->setVelocity(Vector(2, 0, 0), false);
        second->setVelocity(Vector(2, 0, 0), false);
    };
    KestrionSolver solver;
    slide();
    solveOnce(solver, {first.get(), second.get()}, {&skips.row, &stays.row});
    // A fresh contact gets no friction in its first step.
    EXPECT_EQ(stays.row.getFrictionMagnitude(), 0.0f);
    EXPECT_NEAR(first->getVelocity().getX(), 2.0f, 1e-6f);

    // Next step: the pass stops some of the sliding, bounded by 0.5 times the last normal impulse.
    const float bound = 0.5f * stays.row.getMagnitude();
    slide();
    solveOnce(solver, {first.get(), second.get()}, {&stays.row});
    EXPECT_NEAR(stays.row.getFrictionMagnitude(), bound, 1e-5f);
    expectNear(Vector(stays.row.getFrictionDirection()), Vector(-1, 0, 0), 1e-5f);
    EXPECT_NEAR(first->getVelocity().getX(), 2.0f - bound, 1e-5f);

    // The contact that sat out a step names a record that now belongs to the other one: it
    // reports no friction rather than the other's.
    slide();
    skips.row.setFrictionMagnitude(7.0f);
    solveOnce(solver, {first.get(), second.get()}, {&skips.row, &stays.row});
    EXPECT_EQ(skips.row.getFrictionMagnitude(), 0.0f);
    EXPECT_TRUE(skips.row.getFrictionDirection().isZero());
    EXPECT_NEAR(second->getVelocity().getX(), 2.0f, 1e-6f);
    EXPECT_NEAR(stays.row.getFrictionMagnitude(), bound, 1e-3f);
}

TEST(KestrionSolver, FastFrictionHoldsALandingInTheStepItLands)
{
    // A body sliding at 2 m/s along x lands at 1 m/s: the row stops its fall with an impulse of
    // 1, and a friction of 0.5 takes 0.5 off its sliding in the same step, as the step's load
    // allows; no friction carried is left over for the next step.
    auto body = unitBody(Point(0, 1, 0));
    FloorContact contact(body.get(), 0.5f);
    KestrionSolver solver;
    body->setVelocity(Vector(2, -1, 0), false);
    solveOnce(solver, {body.get()}, {&contact.row});
    EXPECT_NEAR(contact.row.getMagnitude(), 1.0f, 1e-5f);
    EXPECT_NEAR(body->getVelocity().getX(), 1.5f, 1e-5f);

    // At rest on the floor from then on, it is given nothing more.
    body->setVelocity(Vector(0, 0, 0), false);
    solveOnce(solver, {body.get()}, {&contact.row});
    expectNear(body->getVelocity(), Vector(0, 0, 0), 1e-5f);
}

TEST(KestrionSolver, ARemovedBodyIsNeitherReadNorWrittenAgain)
{
    const KestrionSolver::FrictionModel models[] = {KestrionSolver::FRICTION_FAST, KestrionSolver::FRICTION_SLIDING};
    for (KestrionSolver::FrictionModel model : models) {
        SCOPED_TRACE(model);
        auto kept = unitBody(Point(0, 1, 0));
        auto gone = std::make_unique<RigidBody>(Frame(Point(5, 1, 0)), 1.0f, InertiaTensor(1.0f));
        FloorContact keptContact(kept.get(), 0.5f);
        FloorContact goneContact(gone.get(), 0.5f);
        KestrionSolver solver(model, 20, 0.01f);
        gone->setVelocity(Vector(2, -1, 0), false);
        solveOnce(solver, {kept.get(), gone.get()}, {&goneContact.row, &keptContact.row});

        // The body leaves between steps and is deleted; a switch to fast friction must not
        // reach for it either. The sanitizers would see a read of the freed body.
        solver.bodyRemoved(gone.get());
        gone.reset();
        solver.setFrictionModel(KestrionSolver::FRICTION_FAST);
        solveOnce(solver, {kept.get()}, {&keptContact.row});
        EXPECT_TRUE(kept->isActive());
    }

    // Removing a body the solver never saw, or saw in an older step, changes nothing.
    auto stranger = unitBody();
    stranger->setSolverData(reinterpret_cast<void*>(1));
    KestrionSolver solver;
    solver.bodyRemoved(stranger.get());
    solveOnce(solver, {stranger.get()}, {});
    EXPECT_EQ(stranger->getSolverData(), reinterpret_cast<void*>(1));
}

TEST(KestrionSolver, RowsNeedAnAwakeDynamicBodyAndRowsThatNothingMovesAreLeftAlone)
{
    // Between two static bodies, between two sleeping ones, and an angular row on a body that
    // cannot turn: none is solved, each keeps its magnitude.
    RigidBody staticOne, staticTwo;
    auto sleeping1 = unitBody();
    auto sleeping2 = unitBody();
    sleeping1->setActive(false);
    sleeping2->setActive(false);
    auto awake = std::make_unique<RigidBody>(Frame(), 1.0f);
    awake->setAngularVelocity(Vector(0, 0, 1), false);
    RBLinearConstraint betweenStatic, betweenSleeping;
    RBAngularConstraint cannotTurn;
    betweenStatic.setBody1(&staticOne);
    betweenStatic.setBody2(&staticTwo);
    betweenSleeping.setBody1(sleeping1.get());
    betweenSleeping.setBody2(sleeping2.get());
    cannotTurn.setBody1(&staticOne);
    cannotTurn.setBody2(awake.get());
    for (RBConstraint* row : std::initializer_list<RBConstraint*> {&betweenStatic, &betweenSleeping, &cannotTurn}) {
        row->setAxis1(Vector(0, 0, 1));
        row->setAxis2(Vector(0, 0, 1));
        row->setTarget(1.0f);
        row->setMagnitude(4.0f);
    }
    KestrionSolver solver;
    solveOnce(solver, {awake.get()}, {&betweenStatic, &betweenSleeping, &cannotTurn});
    EXPECT_EQ(betweenStatic.getMagnitude(), 4.0f);
    EXPECT_EQ(betweenSleeping.getMagnitude(), 4.0f);
    EXPECT_EQ(cannotTurn.getMagnitude(), 4.0f);
    EXPECT_EQ(betweenStatic.getSolverData(), nullptr);
    EXPECT_EQ(awake->getAngularVelocity(), Vector(0, 0, 1));
}

TEST(KestrionSolver, ASleepingBodyCountsAsStillAndAMovingStaticOneCarriesWhatItTouches)
{
    // A body lands at 1 m/s on a sleeping body, which holds like a still one (its stored drift is
    // ignored) and is not written; a static floor moving up at 1 m/s stops a resting body at +1.
    auto falling = unitBody(Point(0, 2, 0));
    auto asleep = unitBody(Point(0, 1, 0));
    asleep->setVelocity(Vector(0, 5, 0), false);
    asleep->setActive(false);
    falling->setVelocity(Vector(0, -1, 0), false);
    RBContactConstraint onSleeper;
    onSleeper.setBody1(asleep.get());
    onSleeper.setBody2(falling.get());
    onSleeper.setAxis(Vector(0, 1, 0));
    onSleeper.setPoint(falling->getOrigin());

    auto rider = unitBody(Point(10, 1, 0));
    FloorContact lift(rider.get());
    lift.floor.setVelocity(Vector(0, 1, 0), false);

    KestrionSolver solver;
    solveOnce(solver, {falling.get(), rider.get()}, {&onSleeper, &lift.row});
    EXPECT_NEAR(falling->getVelocity().getY(), 0.0f, solver.getTolerance());
    EXPECT_EQ(asleep->getVelocity(), Vector(0, 5, 0));
    EXPECT_NEAR(rider->getVelocity().getY(), 1.0f, 1e-5f);
    EXPECT_EQ(lift.floor.getVelocity(), Vector(0, 1, 0));
}

TEST(KestrionSolver, ManyBodiesAndRowsGrowTheRecordsAndAllAreSolved)
{
    // More bodies and rows than the records first hold, with friction rows in between.
    constexpr int kCount = 150;
    FloorRow world(kCount);
    for (int i = 0; i < kCount; ++i)
        world.bodies[i]->setVelocity(Vector(0.2f, -1.0f - 0.01f * i, 0), false);
    KestrionSolver solver(KestrionSolver::FRICTION_TANGENTS, 20, 0.01f);
    solver.solve(&world.set, &world.rows, kStep);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_NEAR(world.contacts[i]->row.getMagnitude(), 1.0f + 0.01f * i, 1e-4f);
        expectNear(world.bodies[i]->getVelocity(), Vector(), 2e-3f);
    }
}

TEST(KestrionSolver, AWorldTooLargeForTheCachesGetsItsFastFrictionAsASmallOneDoes)
{
    // So many bodies and rows that the passes over them fetch the objects ahead of use. Each body
    // slides along x at 0.2 m/s, sunk 5 cm into the floor, whose row pushes it out with an impulse
    // of 1 (it does not land); friction 1 allows the whole stop, which comes a step late.
    constexpr int kCount = 5000;
    FloorRow world(kCount);
    for (const auto& contact : world.contacts)
        contact->row.setConstraintError(-0.05f);
    KestrionSolver solver;
    for (int step = 0; step < 2; ++step) {
        for (const auto& body : world.bodies)
            body->setVelocity(Vector(0.2f, 0, 0), false);
        solver.solve(&world.set, &world.rows, kStep);
    }
    for (int i = 0; i < kCount; ++i) {
        EXPECT_NEAR(world.contacts[i]->row.getFrictionMagnitude(), 0.2f, 1e-5f);
        expectNear(Vector(world.contacts[i]->row.getFrictionDirection()), Vector(-1, 0, 0), 1e-5f);
        expectNear(world.bodies[i]->getVelocity(), Vector(0, 1, 0), 2e-3f);
    }
}

TEST(KestrionSolver, AMovingSurfaceDragsWhatRestsOnItToItsOwnSpeed)
{
    // Unit bodies at rest, sunk 5 cm into the floor, whose rows push them out with an impulse of 1
    // (they do not land), on surfaces that move along the floor: friction 1 allows the whole of a
    // surface's speed, at most 0.5, so each body leaves the step at its surface's speed along the
    // floor and 1 m/s up. The tangent rows give it in the step, the fast friction a step late. A
    // surface velocity of zeros drags nothing, negative zeros (a still surface's velocity negated)
    // as well. Worlds of a few bodies and of so many that the contacts hear of their fast
    // friction as they are set up, every fourth body on a surface of its own kind.
    const Vector surfaces[] = {Vector(0.5f, 0, 0), Vector(), Vector(0, 0, -0.25f), Vector(-0.0f, -0.0f, -0.0f)};
    const KestrionSolver::FrictionModel models[] = {KestrionSolver::FRICTION_TANGENTS, KestrionSolver::FRICTION_FAST};
    for (KestrionSolver::FrictionModel model : models) {
        for (int count : {4, 5000}) {
            SCOPED_TRACE(testing::Message() << "model " << model << ", " << count << " bodies");
            FloorRow world(count);
            for (int i = 0; i < count; ++i) {
                world.contacts[i]->row.setConstraintError(-0.05f);
                world.contacts[i]->row.setRelativeSurfaceVelocity(surfaces[i % 4]);
            }
            KestrionSolver solver(model, KestrionSolver::kDefaultMaximumIterations, KestrionSolver::kDefaultTolerance);
            for (int step = 0; step < (model == KestrionSolver::FRICTION_FAST ? 2 : 1); ++step) {
                for (const auto& body : world.bodies)
                    body->setVelocity(Vector(), false);
                solver.solve(&world.set, &world.rows, kStep);
            }
            for (int i = 0; i < count; ++i)
                expectNear(world.bodies[i]->getVelocity(), surfaces[i % 4] + Vector(0, 1, 0), 2e-3f);
        }

        // A face on the floor, four points of one pair that the fast friction stops as one patch,
        // each pushed out with a quarter of the impulse and dragged by the same surface.
        SCOPED_TRACE(testing::Message() << "model " << model << ", a patch");
        RigidBody floor;
        auto body = unitBody(Point(0, 1, 0));
        RBContactConstraint corners[4];
        for (int k = 0; k < 4; ++k) {
            RBContactConstraint& row = corners[k];
            row.setBody1(&floor);
            row.setBody2(body.get());
            row.setAxis(Vector(0, 1, 0));
            row.setPoint(Point(k % 2 ? 0.5f : -0.5f, 1, k / 2 ? 0.5f : -0.5f));
            row.setStaticFriction(1.0f);
            row.setDynamicFriction(1.0f);
            row.setConstraintError(-0.05f);
            row.setRelativeSurfaceVelocity(Vector(0.5f, 0, 0));
        }
        KestrionSolver solver(model, KestrionSolver::kDefaultMaximumIterations, KestrionSolver::kDefaultTolerance);
        for (int step = 0; step < (model == KestrionSolver::FRICTION_FAST ? 2 : 1); ++step) {
            body->setVelocity(Vector(), false);
            body->setAngularVelocity(Vector(), false);
            solveOnce(solver, {body.get()}, {&corners[0], &corners[1], &corners[2], &corners[3]});
        }
        // Along the floor the patch is stopped exactly; the four normal rows each stop within the
        // solver's tolerance of their goal, which leaves the push out and the roll that far off.
        const Vector velocity = body->getVelocity();
        EXPECT_NEAR(velocity.getX(), 0.5f, 2e-3f);
        EXPECT_NEAR(velocity.getZ(), 0.0f, 2e-3f);
        EXPECT_NEAR(velocity.getY(), 1.0f, KestrionSolver::kDefaultTolerance);
        expectNear(body->getAngularVelocity(), Vector(), KestrionSolver::kDefaultTolerance / 0.5f);
    }
}

TEST(KestrionSolver, ALargeWorldsContactsGetTheirFastFrictionWhateverOrderTheirRowsComeIn)
{
    // Bodies that stand in one place, each on a fixed floor of its own, are solved alone, so what
    // one ends with cannot depend on how many others there are or where their rows stand. A world large enough
    // for its contacts to hear of their fast friction as they are set up gets its rows turned
    // around every step, so that a row's record of the last step is made again for another row
    // before the row hears of it; some rows sit out a step, and in the last step fresh rows of
    // landing bodies come first, whose friction rows outgrow the block of records. Every body must
    // end as a body of the same kind does in a small world.
    constexpr int kKinds = 4;
    struct End {
        Vector velocity;
        Vector angularVelocity;
        float friction;
        Vector frictionDirection;
        float magnitude;
    };
    const auto run = [](int count) {
        struct {
            std::vector<std::unique_ptr<RigidBody>> bodies;
            std::vector<std::unique_ptr<FloorContact>> contacts;
            Set<RigidBody*> set;
        } world;
        for (int i = 0; i < count; ++i) {
            world.bodies.push_back(unitBody(Point(0, 1, 0)));
            world.contacts.push_back(std::make_unique<FloorContact>(world.bodies.back().get(), 1.0f));
            world.contacts.back()->row.setConstraintError(-0.05f);
            world.set.insert(world.bodies.back().get());
        }
        std::vector<std::unique_ptr<FloorContact>> fresh;
        KestrionSolver solver;
        for (int step = 0; step < 4; ++step) {
            Array<RBConstraint*> rows;
            for (int i = 0; i < count; ++i) {
                const int kind = i % kKinds;
                const bool lands = step == 3 && kind < 2;
                world.bodies[i]->setVelocity(Vector(0.1f + 0.05f * kind, lands ? -1.0f : 0.0f, 0.02f * kind), false);
                if (lands) {
                    fresh.push_back(std::make_unique<FloorContact>(world.bodies[i].get(), 1.0f));
                    rows.add(&fresh.back()->row);
                }
            }
            for (int k = 0; k < count; ++k) {
                const int i = step % 2 == 0 ? k : count - 1 - k;
                const int kind = i % kKinds;
                if ((step == 1 && kind == 3) || (step == 3 && kind < 2))
                    continue;
                rows.add(&world.contacts[i]->row);
            }
            solver.solve(&world.set, &rows, kStep);
        }
        std::vector<End> ends;
        for (int i = 0; i < count; ++i) {
            const RBContactConstraint& row
                = i % kKinds < 2 ? fresh[i / kKinds * 2 + i % kKinds]->row : world.contacts[i]->row;
            ends.push_back({world.bodies[i]->getVelocity(), world.bodies[i]->getAngularVelocity(),
                row.getFrictionMagnitude(), Vector(row.getFrictionDirection()), row.getMagnitude()});
        }
        return ends;
    };
    const std::vector<End> small = run(2 * kKinds);
    const std::vector<End> large = run(5000);
    // The bodies that kept their rows carry friction, the fresh ones were held as they landed.
    for (const End& end : small)
        EXPECT_NE(end.friction, 0.0f);
    for (size_t i = 0; i < large.size(); ++i) {
        const End& expected = small[i % kKinds];
        const End& actual = large[i];
        const auto expectSame = [i](const Vector& actual, const Vector& expected) {
            EXPECT_EQ(actual.getX(), expected.getX()) << "body " << i;
            EXPECT_EQ(actual.getY(), expected.getY()) << "body " << i;
            EXPECT_EQ(actual.getZ(), expected.getZ()) << "body " << i;
        };
        expectSame(actual.velocity, expected.velocity);
        expectSame(actual.angularVelocity, expected.angularVelocity);
        expectSame(actual.frictionDirection, expected.frictionDirection);
        EXPECT_EQ(actual.friction, expected.friction) << "body " << i;
        EXPECT_EQ(actual.magnitude, expected.magnitude) << "body " << i;
        if (HasFailure())
            break;
    }
}

TEST(KestrionSolver, ALargeWorldsBodiesJoinedByJointsAndHeldContactsEndAsInASmallWorld)
{
    // A world of cells that share no body, each solved as if alone: chains of bodies joined at
    // points, whose rows the sweeps carry as runs (two chains with only floor contacts between them
    // side by side), and a heavy body on a light one on the floor, whose contact is held on the
    // light one's floor contact once that carries a load. Cells of two kinds follow each other in
    // an uneven order, in a world large enough for the passes that a large world takes, where the
    // runs of neighbouring cells are carried side by side and any pass that went by parts of the
    // world would have its edges among them. Every body and row must end with the bits of the same
    // cell solved alone in a small world.
    struct Cell {
        std::vector<std::unique_ptr<RigidBody>> bodies;
        std::vector<std::unique_ptr<FloorContact>> floors;
        std::vector<std::unique_ptr<RBConstraint>> rows;
        std::vector<RBConstraint*> order;
    };
    const auto makeCell = [](bool chain) {
        auto cell = std::make_unique<Cell>();
        const auto floorUnder = [&](RigidBody* body) {
            cell->floors.push_back(std::make_unique<FloorContact>(body, 0.5f));
            cell->floors.back()->row.setConstraintError(-0.02f);
            cell->order.push_back(&cell->floors.back()->row);
        };
        if (chain) {
            for (int k = 0; k < 3; ++k) {
                cell->bodies.push_back(unitBody(Point(0, 1.0f + k, 0)));
                cell->bodies.back()->setVelocity(Vector(0.3f * k, -0.5f, 0.1f), false);
                cell->bodies.back()->setAngularVelocity(Vector(0.0f, 0.2f * k, 0.4f), false);
            }
            floorUnder(cell->bodies[0].get());
            for (int k = 0; k < 2; ++k) {
                for (const Vector& axis : {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)}) {
                    auto joint = std::make_unique<RBPointConstraint>();
                    joint->setBody1(cell->bodies[k].get());
                    joint->setBody2(cell->bodies[k + 1].get());
                    joint->setPoint(Point(0, 1.5f + k, 0));
                    joint->setAxis(axis);
                    joint->setConstraintError(0.01f * (k + 1));
                    cell->order.push_back(joint.get());
                    cell->rows.push_back(std::move(joint));
                }
            }
        } else {
            cell->bodies.push_back(std::make_unique<RigidBody>(Frame(Point(0, 1, 0)), 1.0f, InertiaTensor(1.0f)));
            cell->bodies.push_back(std::make_unique<RigidBody>(Frame(Point(0, 2, 0)), 100.0f, InertiaTensor(100.0f)));
            auto on = std::make_unique<RBContactConstraint>();
            on->setBody1(cell->bodies[0].get());
            on->setBody2(cell->bodies[1].get());
            on->setAxis(Vector(0, 1, 0));
            on->setPoint(Point(0.1f, 1.5f, 0));
            on->setStaticFriction(0.5f);
            on->setDynamicFriction(0.5f);
            on->setConstraintError(-0.01f);
            cell->order.push_back(on.get());
            cell->rows.push_back(std::move(on));
            floorUnder(cell->bodies[0].get());
        }
        // A body of its own on the floor, between this cell's rows and the next cell's.
        cell->bodies.push_back(unitBody(Point(0, 1, 0)));
        cell->bodies.back()->setVelocity(Vector(0.2f, 0, 0), false);
        floorUnder(cell->bodies.back().get());
        for (const auto& body : cell->bodies)
            body->setAcceleration(Vector(0, -10, 0), false);
        return cell;
    };
    const auto run = [&](const std::vector<bool>& kinds) {
        std::vector<std::unique_ptr<Cell>> cells;
        Set<RigidBody*> set;
        Array<RBConstraint*> rows;
        for (const bool chain : kinds) {
            cells.push_back(makeCell(chain));
            for (const auto& body : cells.back()->bodies)
                set.insert(body.get());
            for (RBConstraint* row : cells.back()->order)
                rows.add(row);
        }
        KestrionSolver solver;
        for (int step = 0; step < 3; ++step)
            solver.solve(&set, &rows, kStep);
        return cells;
    };
    constexpr int kPattern = 7;
    const bool pattern[kPattern] = {true, true, false, true, false, false, true};
    std::vector<bool> kinds;
    for (int c = 0; c < 3000; ++c)
        kinds.push_back(pattern[c % kPattern]);
    const auto large = run(kinds);
    const auto chainAlone = run({true});
    const auto stackAlone = run({false});
    const auto expectSame = [](const auto& actual, const auto& expected, std::size_t cell) {
        EXPECT_EQ(actual.getX(), expected.getX()) << "cell " << cell;
        EXPECT_EQ(actual.getY(), expected.getY()) << "cell " << cell;
        EXPECT_EQ(actual.getZ(), expected.getZ()) << "cell " << cell;
    };
    for (std::size_t c = 0; c < large.size(); ++c) {
        const Cell& actual = *large[c];
        const Cell& expected = kinds[c] ? *chainAlone[0] : *stackAlone[0];
        for (std::size_t k = 0; k < actual.bodies.size(); ++k) {
            expectSame(actual.bodies[k]->getVelocity(), expected.bodies[k]->getVelocity(), c);
            expectSame(actual.bodies[k]->getAngularVelocity(), expected.bodies[k]->getAngularVelocity(), c);
            expectSame(actual.bodies[k]->getOrigin(), expected.bodies[k]->getOrigin(), c);
        }
        for (std::size_t k = 0; k < actual.order.size(); ++k)
            EXPECT_EQ(actual.order[k]->getMagnitude(), expected.order[k]->getMagnitude()) << "cell " << c;
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(KestrionSolver, ABodyDestroyedByAContactHandlerIsNotTouchedByTheNextStep)
{
    // A sliding body lands on a static floor; its contact handler destroys it in the middle of
    // the step. The next step's fast friction must not reach for it (the sanitizers would see it).
    SolverWorld world;
    RigidBody* floor = world.add(new RigidBody(Frame()));
    RigidBody* body = world.body(Point(0, 1, 0));
    RBContactConstraint row;
    row.setBody1(floor);
    row.setBody2(body);
    row.setAxis(Vector(0, 1, 0));
    row.setStaticFriction(0.5f);
    row.setDynamicFriction(0.5f);

    struct Destroyer : EventHandler {
        Engine* engine = nullptr;
        int calls = 0;
        void handleEvent(Event* event) override
        {
            ++calls;
            engine->destroy(static_cast<RBContactEvent*>(event)->getBody2());
        }
    } destroyer;
    destroyer.engine = &world.engine;

    body->setVelocity(Vector(1, -1, 0), false);
    row.setPoint(body->getOrigin());
    world.module->insertConstraint(&row);
    world.step();
    body->setVelocity(Vector(1, -1, 0), false);
    body->setContactEventHandler(&destroyer);
    world.module->insertConstraint(&row);
    world.step();
    EXPECT_EQ(destroyer.calls, 1);
    world.step(2);
    EXPECT_TRUE(world.module->getActiveBodies().isEmpty());
}

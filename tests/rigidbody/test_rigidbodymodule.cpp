/*
 * Drives a rigid-body module step by step and checks what it hands on: combined material values,
 * the bodies and rows given to its solver, the events sent around the solve, and the velocities of
 * its bodies. The solve-phase tests put a recording solver behind the module, so rows pass through
 * unchanged and can be compared by address. A row comes from the module's pool, is inserted for
 * one step, goes to the solver and then stays among the solved rows, where later removals must
 * find it. Constraint handlers run before the solve and contact handlers after it, and several
 * tests destroy bodies or call back into the engine from there.
 */
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbcontactevent.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbsolveconstraintsevent.h"
#include "rigidbody/kvr_rbsolver.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "rigidbody_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace kvr;
using test::EventRecorder;
using test::unitBody;
using test::World;

namespace {

/// Moves nothing; remembers what each solve was given.
class RecordingSolver : public RBSolver {
public:
    // Both lists hold the input of the latest solve alone, since each call replaces them, while
    // the count runs on. A pointer here may outlive its body or row, so tests compare these and do
    // not follow them.
    std::vector<RigidBody*> bodies;
    std::vector<RBConstraint*> rows;
    int solves = 0;

    void solve(const Set<RigidBody*>* given, const Array<RBConstraint*>* step, float) override
    {
        ++solves;
        // The contents are copied because the set and the array belong to the caller, and the
        // module moves the rows on once the solve is over.
        bodies.assign(given->begin(), given->end());
        rows.assign(step->begin(), step->end());
    }
};

/// A world with a rigid-body module that solves with a recording solver.
struct ModuleWorld : World {
    // The body runs after the member initialisers below, so the module already exists when the
    // engine takes it.
    ModuleWorld() { engine.insert(module); }
    // Must stay declared before the module: members are initialised in declaration order, and the
    // module's initialiser reads this pointer.
    RecordingSolver* solver = new RecordingSolver;
    RigidBodyModule* module = new RigidBodyModule(solver);

    /// A contact row between two bodies, from the pool; given back when the world ends.
    RBContactConstraint* contact(RigidBody* a, RigidBody* b)
    {
        RBContactConstraint* row = module->createContactConstraint();
        // The pool hands out recycled rows, which may still carry the values of an earlier use.
        row->reset();
        row->setBody1(a);
        row->setBody2(b);
        row->setAxis(Vector(0, 1, 0));
        rows.push_back(row);
        return row;
    }
    // A derived destructor runs before its base's, so the rows go back while the engine in World
    // still holds the module whose pool takes them. Rows whose bodies a test destroyed are given
    // back here as well. A test must not give back a row from contact() itself, or it would be
    // returned twice.
    ~ModuleWorld()
    {
        for (RBContactConstraint* row : rows)
            module->destroyContactConstraint(row);
    }
    std::vector<RBContactConstraint*> rows;
};

/// Calls a function for every event it is given.
class Reaction : public EventHandler {
public:
    explicit Reaction(std::function<void(Event*)> react)
        : m_react(std::move(react))
    {
    }
    // The event arrives as the base type; a reaction that reads it casts it to the class its slot
    // delivers, so a reaction put in the wrong slot would cast wrongly.
    void handleEvent(Event* event) override { m_react(event); }

private:
    std::function<void(Event*)> m_react;
};

// Compares addresses and never reads through them, so it may be asked about a body that has
// already been destroyed.
bool contains(const std::vector<RigidBody*>& bodies, const RigidBody* body)
{
    for (const RigidBody* b : bodies)
        if (b == body)
            return true;
    return false;
}

} // namespace

// --- Materials -------------------------------------------------------------------------------

TEST(RigidBodyModule, MaterialsCombineByTheModulesOperations)
{
    RigidBodyModule module;
    // The constructor takes static friction, dynamic friction and restitution, while
    // getMaterialProperties gives dynamic friction first. The two dynamic frictions here are
    // therefore 0.5 and 0.4.
    RBMaterial a(0.6f, 0.5f, 0.3f);
    RBMaterial b(0.2f, 0.4f, 0.2f);
    struct Case {
        int operation;
        float dynamicFriction;
    };
    // From 0.5 and 0.4 the product is 0.2, the sum 0.9 and the mean 0.45. The value 7 matches none
    // of these operations and must give 0; the outputs start at -1 so that one left unwritten
    // would show.
    for (const Case& c : {Case {RigidBodyModule::PRODUCT, 0.2f}, Case {RigidBodyModule::SUM, 0.9f},
             Case {RigidBodyModule::MEAN, 0.45f}, Case {7, 0.0f}}) {
        module.setFrictionOperation(static_cast<RigidBodyModule::MaterialOperation>(c.operation));
        float dynamicFriction = -1, staticFriction = -1, restitution = -1;
        module.getMaterialProperties(&a, &b, &dynamicFriction, &staticFriction, &restitution);
        EXPECT_NEAR(dynamicFriction, c.dynamicFriction, 1e-6f);
        EXPECT_NEAR(restitution, 0.5f, 1e-6f); // restitutions add by default
    }
    float dynamicFriction, staticFriction, restitution;
    module.setFrictionOperation(RigidBodyModule::PRODUCT);
    module.getMaterialProperties(&a, &b, &dynamicFriction, &staticFriction, &restitution);
    // Static friction follows the same friction operation: 0.6 * 0.2 = 0.12.
    EXPECT_NEAR(staticFriction, 0.12f, 1e-6f);
}

TEST(RigidBodyModule, StoredPairOverridesTheOperationsInEitherOrderUntilUnset)
{
    RigidBodyModule module;
    RBMaterial a(0.6f, 0.5f, 0.3f);
    RBMaterial b(0.2f, 0.4f, 0.2f);
    // The values are given in the getter's order, dynamic friction, static friction, restitution,
    // and not in that of the material's constructor.
    module.setMaterialProperties(&a, &b, 1, 2, 3);
    module.setMaterialProperties(&b, &a, 4, 5, 6); // the same record
    // A material paired with itself has a record of its own, which the changes to the pair of a
    // and b must leave alone.
    module.setMaterialProperties(&a, &a, 7, 8, 9);
    float dynamicFriction, staticFriction, restitution;
    module.getMaterialProperties(&a, &b, &dynamicFriction, &staticFriction, &restitution);
    EXPECT_EQ(dynamicFriction, 4.0f);
    EXPECT_EQ(staticFriction, 5.0f);
    EXPECT_EQ(restitution, 6.0f);
    module.getMaterialProperties(&a, &a, &dynamicFriction, &staticFriction, &restitution);
    EXPECT_EQ(restitution, 9.0f);

    module.unsetMaterialProperties(&b, &a);
    module.unsetMaterialProperties(&b, &b); // never stored
    module.getMaterialProperties(&a, &b, &dynamicFriction, &staticFriction, &restitution);
    // With the record gone the default operation applies again, the product 0.5 * 0.4.
    EXPECT_NEAR(dynamicFriction, 0.2f, 1e-6f);
    module.getMaterialProperties(&a, &a, &dynamicFriction, &staticFriction, &restitution);
    EXPECT_EQ(restitution, 9.0f);
}

TEST(RigidBodyModule, ElementWithoutAMaterialTouchesLikeANewMaterial)
{
    RigidBodyModule module;
    RBMaterial a(0.6f, 0.5f, 0.3f);
    // A sum shows what the missing material contributes: 0.5 + 0 stays 0.5, whereas a product
    // would be 0 whatever the other material held.
    module.setFrictionOperation(RigidBodyModule::SUM);
    float dynamicFriction = -1, staticFriction = -1, restitution = -1;
    module.getMaterialProperties(&a, nullptr, &dynamicFriction, &staticFriction, &restitution);
    EXPECT_NEAR(dynamicFriction, 0.5f, 1e-6f);
    EXPECT_NEAR(restitution, 0.3f, 1e-6f);
    module.getMaterialProperties(nullptr, nullptr, &dynamicFriction, &staticFriction, &restitution);
    EXPECT_EQ(dynamicFriction, 0.0f);
    EXPECT_EQ(staticFriction, 0.0f);
    EXPECT_EQ(restitution, 0.0f);
}

// --- The solve phase -------------------------------------------------------------------------

TEST(RigidBodyModule, RowsLeaveTheStepFirstThenFromTheLastBack)
{
    // With a handler the rows are handed to it one by one; without one they only move over. The
    // counts hold the solved rows to the room they had, make them grow by doubling, and make them
    // take room for many at once; a second step with more rows makes them grow again.
    for (const bool listening : {true, false}) {
        for (const unsigned int count : {4u, 7u, 40u}) {
            SCOPED_TRACE(::testing::Message()
                << (listening ? "a contact handler listens" : "no handler listens") << ", " << count << " rows");
            // A new world for each count gives a new module, so no case inherits array room that
            // an earlier one made grow.
            ModuleWorld world;
            RigidBody* a = world.add(unitBody());
            RigidBody* b = world.add(unitBody());
            std::vector<RBContactConstraint*> rows;
            std::vector<const RBContactConstraint*> order;
            // Each row's magnitude is set to its index before the step and the recording solver
            // leaves it alone, so the magnitude in the event tells which row was handed over. The
            // indices stay below 120, which a float holds exactly.
            Reaction byMagnitude([&](Event* event) {
                const float magnitude = static_cast<RBContactEvent*>(event)->getNormalMagnitude();
                order.push_back(rows[std::size_t(magnitude)]);
            });
            if (listening)
                world.module->setContactEventHandler(&byMagnitude);
            for (const unsigned int inStep : {count, 3 * count}) {
                // Adds only the rows that are lacking, so the second step inserts the first step's
                // rows again beside new ones: 4 become 12, 7 become 21 and 40 become 120.
                while (rows.size() < inStep)
                    rows.push_back(world.contact(a, b));
                order.clear();
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    world.module->insertConstraint(rows[i]);
                    rows[i]->setMagnitude(float(i));
                }
                world.step();

                // For four rows the order is 0, 3, 2, 1. That is what comes of taking the front
                // row each time and letting the last one fill its place: 0 1 2 3, then 3 1 2, then
                // 2 1, then 1.
                std::vector<const RBContactConstraint*> expected {rows[0]};
                for (std::size_t i = rows.size(); i-- > 1;)
                    expected.push_back(rows[i]);
                // Without a handler nothing fills the order, and the solved rows below are the
                // only witness.
                if (listening) {
                    EXPECT_EQ(order, expected);
                }
                const Array<RBConstraint*>& solved = world.module->getSolvedConstraints();
                // Stops the test on a wrong size, since the loop below indexes up to the expected
                // count.
                ASSERT_EQ(solved.getSize(), inStep);
                for (unsigned int i = 0; i < inStep; ++i)
                    EXPECT_EQ(solved[i], expected[i]);
                EXPECT_TRUE(world.module->getConstraints().isEmpty());
                EXPECT_EQ(world.solver->rows.size(), std::size_t(inStep));
            }
        }
    }
}

TEST(RigidBodyModule, ContactHandlerGivenBeforeTheSolveHearsThatStepsContacts)
{
    // b's constraint handler gives a, which the solve set holds before b, its contact handler.
    ModuleWorld world;
    RigidBody* first = world.add(unitBody());
    RigidBody* second = world.add(unitBody());
    // The set's order follows the addresses. std::less gives a total order even for unrelated
    // pointers, which the plain operator does not promise.
    RigidBody* a = std::less<RigidBody*>()(first, second) ? first : second;
    RigidBody* b = a == first ? second : first;
    EventRecorder contacts;
    Reaction giveHandler([&](Event*) { a->setContactEventHandler(&contacts); });
    b->setConstraintEventHandler(&giveHandler);
    world.module->insertConstraint(world.contact(a, b));
    world.step();
    // When b's constraint handler runs, the pass over the solve set has already gone by a. One
    // entry shows that a's contact handler is looked up after that pass and not noted during it.
    EXPECT_EQ(contacts.entries.size(), 1u);
}

TEST(RigidBodyModule, EveryItemDestroyedFromAContactHandlerIsReportedAndLeftForAfterTheStep)
{
    // A game that resets its level when two bodies touch: the handler runs inside the module's
    // solve, which would go on in a deleted module. The engine keeps everything, and a handler of
    // the step's queued events, or the caller after the step, may destroy it.
    ModuleWorld world;
    RigidBody* a = world.add(unitBody());
    RigidBody* b = world.add(unitBody());
    int calls = 0;
    Reaction reset([&](Event*) {
        ++calls;
        test::ExpectedErrors expected({"Cannot destroy every item while the engine steps: nothing is destroyed"});
        world.engine.destroyAll();
    });
    a->setContactEventHandler(&reset);
    world.module->insertConstraint(world.contact(a, b));
    world.step();
    EXPECT_EQ(calls, 1);
    // The module and the two bodies are all still there.
    EXPECT_EQ(world.engine.getItems().getSize(), 3u);
    EXPECT_EQ(world.module->getActiveBodies().getSize(), 2u);
    a->setContactEventHandler(nullptr);
    world.step();
}

TEST(RigidBodyModule, AStepAskedForFromAContactHandlerIsReportedAndNotTaken)
{
    // A nested step would solve again in the middle of this solve and, ending, leave the engine
    // believing that no step runs, so that a destruction of everything went through after it.
    ModuleWorld world;
    RigidBody* a = world.add(unitBody());
    RigidBody* b = world.add(unitBody());
    int calls = 0;
    Reaction stepAgain([&](Event*) {
        // Keeps a nested step, were it taken, from calling this reaction again without end; the
        // count below then shows the failure.
        if (++calls > 1)
            return;
        test::ExpectedErrors expected({"Cannot step the engine from inside its own step: the step is not taken",
            "Cannot destroy every item while the engine steps: nothing is destroyed"});
        world.engine.simulate(1.0f / 60.0f);
        // Asked for after the refused step on purpose: the refusal must leave the engine knowing
        // that its outer step still runs.
        world.engine.destroyAll();
    });
    a->setContactEventHandler(&stepAgain);
    world.module->insertConstraint(world.contact(a, b));
    world.step();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(world.solver->solves, 1);
    EXPECT_EQ(world.engine.getItems().getSize(), 3u);
    a->setContactEventHandler(nullptr);
    world.step();
    // The next ordinary step is taken, so refusing the nested one has not blocked the engine.
    EXPECT_EQ(world.solver->solves, 2);
}

TEST(RigidBodyModule, ContactEventsGoOnlyToTheHandlersThatAreSet)
{
    ModuleWorld world;
    RigidBody* a = world.add(unitBody());
    RigidBody* b = world.add(unitBody());
    EventRecorder first, module;
    a->setContactEventHandler(&first);
    world.module->insertConstraint(world.contact(a, b));
    world.step();
    EXPECT_EQ(first.entries.size(), 1u);

    world.module->setContactEventHandler(&module);
    // The bodies are swapped, so a is now body 2. Its handler must hear the contact from either
    // side, which brings it to two entries while the module's handler, set only now, has one.
    world.module->insertConstraint(world.contact(b, a));
    world.step();
    EXPECT_EQ(first.entries.size(), 2u);
    EXPECT_EQ(module.entries.size(), 1u);
    EXPECT_EQ(module.entries[0].classId, ClassId::kRBContactEvent);
}

TEST(RigidBodyModule, SolveSeesTheActiveBodiesAndTheSleepersThatRowsTouch)
{
    ModuleWorld world;
    RigidBody* awake = world.add(unitBody());
    // A body made from a frame alone is static and not among the active bodies, so only a row can
    // bring it into the solve.
    RigidBody* touched = world.add(new RigidBody(Frame()));
    RigidBody* untouched = world.add(new RigidBody(Frame()));
    std::vector<const Item*> constraintSources;
    Reaction noteSource(
        [&](Event* event) { constraintSources.push_back(static_cast<RBSolveConstraintsEvent*>(event)->getSource()); });
    world.module->setConstraintEventHandler(&noteSource);
    awake->setConstraintEventHandler(&noteSource);
    world.module->insertConstraint(world.contact(touched, awake));
    world.step();
    EXPECT_TRUE(contains(world.solver->bodies, awake));
    EXPECT_TRUE(contains(world.solver->bodies, touched));
    EXPECT_FALSE(contains(world.solver->bodies, untouched));
    // The module's handler first, then each solved body's.
    const std::vector<const Item*> expected {world.module, awake};
    // The touched body is solved too but has no handler, so it adds no source.
    EXPECT_EQ(constraintSources, expected);

    // No row is inserted for this step: the touched body must drop out of the solve again, leaving
    // the one active body and no rows.
    world.step();
    EXPECT_EQ(world.solver->bodies, std::vector<RigidBody*> {awake});
    EXPECT_TRUE(world.solver->rows.empty());
}

TEST(RigidBodyModule, BodyDestroyedByAHandlerLeavesTheSolveTheRowsAndTheEvent)
{
    ModuleWorld world;
    RigidBody* a = world.add(unitBody());
    RigidBody* doomed = world.add(unitBody());
    RigidBody* c = world.add(unitBody());
    // Before the solve: a's constraint handler destroys the doomed body.
    Reaction destroyBeforeSolve([&](Event*) {
        // The handler stays set for the second step below, where the body is long gone; the
        // cleared pointer keeps it from being destroyed twice.
        if (doomed) {
            world.engine.destroy(doomed);
            doomed = nullptr;
        }
    });
    a->setConstraintEventHandler(&destroyBeforeSolve);
    // Keeps the address for the comparison after the step, when the handler has cleared the other
    // pointer.
    RigidBody* const doomedBody = doomed;
    world.module->insertConstraint(world.contact(a, doomedBody));
    world.module->insertConstraint(world.contact(a, c));
    world.step();
    EXPECT_FALSE(contains(world.solver->bodies, doomedBody));
    // Of the two rows inserted, the one on the destroyed body is dropped before the solver sees
    // it, and the row between a and c remains.
    EXPECT_EQ(world.solver->rows.size(), 1u);
    EXPECT_EQ(world.module->getSolvedConstraints().getSize(), 1u);

    // After the solve: body 1's contact handler destroys body 2, so nobody else sees the event.
    RigidBody* victim = world.add(unitBody());
    EventRecorder later;
    world.module->setContactEventHandler(&later);
    Reaction destroyInEvent([&](Event* event) {
        RBContactEvent* contact = static_cast<RBContactEvent*>(event);
        if (contact->getBody2() == victim) {
            world.engine.destroy(victim);
            // Clearing the pointer also makes the test above false for the later contact between a
            // and c, whose body 2 is not null.
            victim = nullptr;
        }
    });
    c->setContactEventHandler(&destroyInEvent);
    RigidBody* const victimBody = victim;
    // The rows leave in the order first, third, second. The first contact's event destroys the
    // victim before the module's handler is reached, the contact between a and c is then reported
    // as usual, and the second row on the victim must vanish without an event.
    world.module->insertConstraint(world.contact(c, victimBody));
    world.module->insertConstraint(world.contact(c, victimBody));
    world.module->insertConstraint(world.contact(a, c));
    world.step();
    EXPECT_EQ(later.entries.size(), 1u); // only the contact between a and c
    const Array<RBConstraint*>& solved = world.module->getSolvedConstraints();
    ASSERT_EQ(solved.getSize(), 1u);
    EXPECT_EQ(solved[0]->getBody2(), c);
}

TEST(RigidBodyModule, RemovedRowLeavesTheStepAndTheSolvedRows)
{
    ModuleWorld world;
    RigidBody* a = world.add(unitBody());
    RigidBody* b = world.add(unitBody());
    RBContactConstraint* row = world.contact(a, b);
    world.module->insertConstraint(row);
    world.step();
    ASSERT_EQ(world.module->getSolvedConstraints().getSize(), 1u);
    // The row now stands twice among the step's rows and once among the solved ones. A single
    // removal has to clear all three places.
    world.module->insertConstraint(row);
    world.module->insertConstraint(row);
    world.module->removeConstraint(row);
    EXPECT_TRUE(world.module->getConstraints().isEmpty());
    EXPECT_TRUE(world.module->getSolvedConstraints().isEmpty());
}

TEST(RigidBodyModule, PoolFreesAtMostTwoRowsAStepDownToFour)
{
    ModuleWorld world;
    RBContactConstraint* rows[6];
    // These rows are taken from the module directly and not through contact(), so the world's
    // destructor does not give them back a second time.
    for (RBContactConstraint*& row : rows)
        row = world.module->createContactConstraint();
    for (RBContactConstraint* row : rows)
        world.module->destroyContactConstraint(row);
    // Six free rows now; a new row is a recycled one.
    RBContactConstraint* again = world.module->createContactConstraint();
    // The pool works last in, first out: row 5 was given back last and comes out first.
    EXPECT_EQ(again, rows[5]);
    world.module->destroyContactConstraint(again);
    world.step();
    // Four kept: taking five hands out four old rows and one new.
    std::vector<RBContactConstraint*> taken;
    for (int i = 0; i < 5; ++i)
        taken.push_back(world.module->createContactConstraint());
    // The step frees two of the six, rows 5 and 4 from the top. Rows 3, 2, 1 and 0 then come out
    // in that order, and the fifth one taken is not compared because it is new.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(taken[unsigned(i)], rows[3 - i]);
    for (RBContactConstraint* row : taken)
        world.module->destroyContactConstraint(row);
    {
        test::ExpectedErrors expected("Attempt to free unallocated element.");
        world.module->destroyContactConstraint(nullptr);
    }
}

// --- Bodies ----------------------------------------------------------------------------------

TEST(RigidBodyModule, ADampingOfOneOrMoreStopsAMovingBodyAndNeverMakesItsVelocityNoNumber)
{
    // Never calm, and calm with its timer running down: both ways of damping a body.
    for (const float threshold : {0.0f, 1e6f}) {
        SCOPED_TRACE(threshold);
        ModuleWorld world;
        // Both dampings are above one, where taking a share of the velocity away would overshoot
        // zero. The body must come to a stop and not turn back.
        world.module->setLinearDamping(2.0f);
        world.module->setAngularDamping(1.5f);
        RigidBody* body = world.add(unitBody());
        body->setDeactivationThreshold(threshold);
        body->setVelocity(Vector(3, 0, 0), false);
        body->setAngularVelocity(Vector(0, 4, 0), false);
        world.step();
        EXPECT_EQ(body->getVelocity(), Vector());
        EXPECT_EQ(body->getAngularVelocity(), Vector());
    }
}

TEST(RigidBodyModule, ASettingThatIsNotANumberIsReportedAndNotTaken)
{
    // An infinite damping, threshold or rest velocity means something (a body stopped, always
    // calm, never bouncing); an infinite epsilon or timer leaves no number in a body's update.
    using Setter = void (RigidBodyModule::*)(float);
    using Getter = float (RigidBodyModule::*)() const;
    // The label serves as the trace and as the start of the expected message, so it must match the
    // module's wording exactly.
    struct Setting {
        const char* label;
        Setter set;
        Getter get;
        bool takesInfinity;
    };
    const Setting settings[] = {
        {"Collision epsilon", &RigidBodyModule::setCollisionEpsilon, &RigidBodyModule::getCollisionEpsilon, false},
        {"Linear damping", &RigidBodyModule::setLinearDamping, &RigidBodyModule::getLinearDamping, true},
        {"Angular damping", &RigidBodyModule::setAngularDamping, &RigidBodyModule::getAngularDamping, true},
        {"Deactivation timer", &RigidBodyModule::setDeactivationTimer, &RigidBodyModule::getDeactivationTimer, false},
        {"Deactivation threshold", &RigidBodyModule::setDeactivationThreshold,
            &RigidBodyModule::getDeactivationThreshold, true},
        {"Rest velocity", &RigidBodyModule::setRestVelocity, &RigidBodyModule::getRestVelocity, true},
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // No step is taken here, so the module needs neither a solver nor an engine.
    RigidBodyModule module(nullptr);
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.label);
        (module.*setting.set)(0.25f);
        {
            test::ExpectedErrors expected({std::string(setting.label) + " of RigidBodyModule is not a finite number"});
            (module.*setting.set)(std::numeric_limits<float>::quiet_NaN());
        }
        // The 0.25 set first must survive the refused value, which shows that the check comes
        // before the assignment.
        EXPECT_EQ((module.*setting.get)(), 0.25f);
        if (setting.takesInfinity) {
            (module.*setting.set)(infinity);
            EXPECT_EQ((module.*setting.get)(), infinity);
        } else {
            test::ExpectedErrors expected({std::string(setting.label) + " of RigidBodyModule is not a finite number"});
            (module.*setting.set)(infinity);
            EXPECT_EQ((module.*setting.get)(), 0.25f);
        }
    }
}

TEST(RigidBodyModule, BodiesInsertedFirstAreAdoptedAndReleasedWithTheModule)
{
    World world;
    // Goes in while the engine has no rigid-body module, so the module must look for bodies
    // already there when it is inserted; the later body takes the opposite path.
    RigidBody* early = world.add(unitBody());
    RigidBodyModule* module = world.add(new RigidBodyModule);
    RigidBody* late = world.add(unitBody());
    EXPECT_EQ(early->getRigidBodyModule(), module);
    EXPECT_EQ(late->getRigidBodyModule(), module);
    EXPECT_EQ(module->getActiveBodies().getSize(), 2u);
    RigidBody* anchor = module->getWorldAnchor();
    // The anchor is made once and handed out again, so repeated calls do not pile up bodies.
    EXPECT_EQ(module->getWorldAnchor(), anchor);
    EXPECT_FALSE(anchor->isDynamic());

    // Removing the module must clear the pointer in both bodies, since they stay in the engine and
    // outlive the module deleted below.
    world.engine.remove(module);
    EXPECT_EQ(early->getRigidBodyModule(), nullptr);
    EXPECT_EQ(late->getRigidBodyModule(), nullptr);
    EXPECT_TRUE(module->getActiveBodies().isEmpty());
    // Once removed, the module is no longer the engine's to destroy, so the test deletes it.
    delete module;
}

TEST(RigidBodyModule, ModulesMotionHandlerGetsAnEventOfEveryUpdatedBodyAfterTheBodys)
{
    World world;
    RigidBodyModule* module = world.add(new RigidBodyModule);
    EventRecorder recorder;
    // One recorder serves both the module and the body, so a single update gives two entries. Both
    // name the body as source: the module's handler is told which body moved, not which module
    // sent the event.
    module->setMotionEventHandler(&recorder);
    RigidBody* body = world.add(unitBody());
    body->setMotionEventHandler(&recorder);
    world.add(new RigidBody(Frame())); // static: never updated
    world.step();
    ASSERT_EQ(recorder.entries.size(), 2u);
    EXPECT_EQ(recorder.entries[0].source, body);
    EXPECT_EQ(recorder.entries[1].source, body);
}

TEST(RigidBodyModule, LoweredOrZeroDeactivationTimerNeverSpeedsABodyUp)
{
    World world;
    RigidBodyModule* module = world.add(new RigidBodyModule);
    // Without linear damping, a loss of speed along x comes from the body being calm and its timer
    // running, which is what this test is about.
    module->setLinearDamping(0.0f);
    RigidBody* body = world.add(unitBody());
    body->setVelocity(Vector(0.1f, 0, 0), false); // calm: below the threshold
    // Starts the calm body under the module's initial timer, so that the loop changes the setting
    // on a body already calm.
    world.step();
    for (float timer : {0.1f, 0.0f}) {
        module->setDeactivationTimer(timer);
        const float before = body->getVelocity().getX();
        world.step();
        const float after = body->getVelocity().getX();
        // A timer of zero must not end in a division that leaves no number. The two bounds after
        // this let the body slow down or stop, but neither gain speed nor reverse.
        EXPECT_TRUE(std::isfinite(after));
        EXPECT_LE(after, before);
        EXPECT_GE(after, 0.0f);
    }
}

TEST(RigidBodyModule, BodiesDestroyedOneByOneTakeTheirSolvedRowsAndLeaveTheRestInOrder)
{
    ModuleWorld world;
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 8; ++i)
        bodies.push_back(world.add(unitBody()));
    // Each body touches the next two, so most rows outlive one removal.
    RBConstraint* between4And5 = nullptr;
    // Eight bodies give seven rows to the next body and six to the one after it, 13 in all.
    for (unsigned i = 0; i + 1 < bodies.size(); ++i) {
        RBConstraint* row = world.contact(bodies[i], bodies[i + 1]);
        world.module->insertConstraint(row);
        if (i == 4)
            between4And5 = row;
        if (i + 2 < bodies.size())
            world.module->insertConstraint(world.contact(bodies[i], bodies[i + 2]));
    }
    world.step();
    // Returns a copy, because the module's array changes with each removal and the tests compare
    // states before and after.
    const auto solved = [&] {
        const Array<RBConstraint*>& rows = world.module->getSolvedConstraints();
        return std::vector<RBConstraint*>(rows.begin(), rows.end());
    };
    std::vector<RBConstraint*> expected = solved();
    ASSERT_EQ(expected.size(), 13u);

    std::vector<RigidBody*> gone;
    RBConstraint* removed = nullptr;
    // Filters the last expectation without reordering it, so comparing the vectors checks the
    // order of the rows as well as which ones are left.
    const auto survivors = [&] {
        std::vector<RBConstraint*> kept;
        for (RBConstraint* row : expected)
            if (row != removed && !contains(gone, row->getBody1()) && !contains(gone, row->getBody2()))
                kept.push_back(row);
        return kept;
    };
    const auto destroy = [&](unsigned index) {
        expected = survivors(); // while every row's bodies can still be read
        gone.push_back(bodies[index]);
        world.engine.destroy(bodies[index]);
    };
    // Removals with and without reads between them, and a row taken out on its own.
    destroy(3);
    destroy(6);
    // Body 3 takes four rows with it (to 1, 2, 4 and 5) and body 6 three (to 4, 5 and 7), so 13 -
    // 4 - 3 = 6 are left.
    EXPECT_EQ(solved(), survivors());
    ASSERT_EQ(solved().size(), 6u);
    expected = survivors();
    removed = between4And5;
    world.module->removeConstraint(between4And5);
    destroy(0);
    EXPECT_EQ(solved(), survivors());
    // The row between 4 and 5 goes on its own and body 0 takes its rows to 1 and 2, which leaves
    // 1-2, 2-4 and 5-7.
    EXPECT_EQ(solved().size(), 3u);
}

TEST(RigidBodyModule, ManyRemovalsBetweenStepsTakeExactlyTheRowsOfWhatLeft)
{
    // Enough rows for the lookup's chains to share buckets: rows between seeded pairs of 60
    // bodies, some inserted twice, some with one body on both sides. Bodies and rows leave in
    // batches, with a read of the solved rows after each batch.
    ModuleWorld world;
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 60; ++i)
        bodies.push_back(world.add(unitBody()));
    // The standard fixes this generator's output for a given seed, so the pairs are the same on
    // every run.
    std::mt19937 random(7);
    const auto pick = [&] { return bodies[std::size_t(random() % bodies.size())]; };
    std::vector<RBConstraint*> inserted;
    for (int i = 0; i < 400; ++i) {
        RigidBody* a = pick();
        // A row with one body on both sides is reachable twice from that body, yet must be taken
        // out properly when the body leaves.
        RBConstraint* row = world.contact(a, i % 17 == 0 ? a : pick());
        world.module->insertConstraint(row);
        // Every ninth row is inserted twice, for i = 0, 9, ... 396. These 45 repeats and the 400
        // rows make the 445 expected below.
        if (i % 9 == 0)
            world.module->insertConstraint(row);
        inserted.push_back(row);
    }
    world.step();
    const Array<RBConstraint*>& first = world.module->getSolvedConstraints();
    std::vector<RBConstraint*> expected(first.begin(), first.end());
    ASSERT_EQ(expected.size(), 445u);

    std::vector<RigidBody*> gone;
    std::vector<RBConstraint*> removed;
    std::shuffle(bodies.begin(), bodies.end(), random);
    // The batches add up to 50 of the 60 bodies, so rows between the last ten can survive to the
    // end.
    for (const unsigned int batch : {1u, 2u, 5u, 12u, 30u}) {
        for (unsigned int i = 0; i < batch && !bodies.empty(); ++i) {
            // Drop what leaves from the expectation while every row's bodies can still be read.
            RigidBody* leaving = bodies.back();
            bodies.pop_back();
            // The draw is from all rows ever inserted, so it may hit one that has already left;
            // removing it again must then change nothing.
            RBConstraint* row = inserted[random() % inserted.size()];
            std::vector<RBConstraint*> kept;
            // Drops both entries of a row inserted twice, and keeps the others in order.
            for (RBConstraint* solvedRow : expected)
                if (solvedRow != row && solvedRow->getBody1() != leaving && solvedRow->getBody2() != leaving)
                    kept.push_back(solvedRow);
            expected = kept;
            world.module->removeConstraint(row);
            world.engine.destroy(leaving);
        }
        const Array<RBConstraint*>& rows = world.module->getSolvedConstraints();
        EXPECT_EQ(std::vector<RBConstraint*>(rows.begin(), rows.end()), expected) << "after a batch of " << batch;
    }
}

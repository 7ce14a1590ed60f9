#include "detector_fixtures.h"
#include "kvr_eventhandler.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbsolveconstraintsevent.h"

#include <gtest/gtest.h>

using namespace kvr;

namespace {

// Asks the event, just before the solve, which rows of one body come from joints and which from
// contacts.
class RowCounter : public EventHandler {
public:
    RigidBody* body = nullptr;
    unsigned int jointRows = 0;
    unsigned int contactRows = 0;
    unsigned int allRows = 0;

    void handleEvent(Event* event) override
    {
        const auto* solve = static_cast<RBSolveConstraintsEvent*>(event);
        Array<RBConstraint*> rows;
        solve->getJointConstraints(body, &rows);
        jointRows = rows.getSize();
        rows.clear();
        solve->getContactConstraints(body, &rows);
        contactRows = rows.getSize();
        rows.clear();
        solve->getAllConstraints(body, &rows);
        allRows = rows.getSize();
    }
};

} // namespace

TEST(RBSolveConstraintsEvent, TellsJointRowsFromContactRowsOfOneBody)
{
    test::DetectorWorld world(new KestrionSolver);
    // Two spheres 0.01 apart (a contact), tied by a ball joint that leaves them free to touch,
    // and a third sphere far away that neither joint nor contact reaches.
    RigidBody* a = world.sphere(Point(0, 0, 0), 0.5f);
    RigidBody* b = world.sphere(Point(1.01f, 0, 0), 0.5f);
    world.sphere(Point(10, 0, 0), 0.5f);
    world.engine.insert(new RBBallJoint(a, b, Point(0.505f, 0, 0), false));

    RowCounter counter;
    counter.body = a;
    world.module->setConstraintEventHandler(&counter);
    world.step(2);
    EXPECT_GT(counter.jointRows, 0u);
    EXPECT_EQ(counter.contactRows, 1u);
    EXPECT_EQ(counter.allRows, counter.jointRows + counter.contactRows);
    world.module->setConstraintEventHandler(nullptr);
}

TEST(RigidBodyModule, AContactRowFromTwoElementsTakesTheirBodiesAndCombinedMaterials)
{
    test::DetectorWorld world;
    RBMaterial ice(0.1f, 0.05f, 0.2f), rubber(0.9f, 0.8f, 0.6f);
    RigidBody* a = world.sphere(Point(0, 0, 0), 0.5f, true, &ice);
    RigidBody* b = world.sphere(Point(5, 0, 0), 0.5f, true, &rubber);
    RBElement* first = world.elements[0];
    RBElement* second = world.elements[1];

    world.module->setMaterialProperties(&ice, &rubber, 0.3f, 0.4f, 0.5f);
    RBContactConstraint* row = world.module->createContactConstraint(first, second);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->getBody1(), a);
    EXPECT_EQ(row->getBody2(), b);
    EXPECT_EQ(row->getElement1(), first);
    EXPECT_EQ(row->getElement2(), second);
    // The values set for the pair, not either material's own.
    EXPECT_EQ(row->getDynamicFriction(), 0.3f);
    EXPECT_EQ(row->getStaticFriction(), 0.4f);
    EXPECT_EQ(row->getRestitution(), 0.5f);
    world.module->destroyContactConstraint(row);
}

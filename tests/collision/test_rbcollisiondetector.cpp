#include "detector_fixtures.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcachingdetector.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"
#include "rigidbody/kvr_rbsinglecontactcollisiondetector.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

using namespace kvr;
using test::DetectorWorld;

namespace {

const Direction kUp(0, 1, 0, true);

/// Drives a strategy by hand on two elements of bodies far apart, as the engine would: inserted
/// on construction, removed on destruction, one `step()` per engine step.
template <class Strategy> class Probe : public Strategy {
public:
    Probe(Element* element1, Element* element2)
    {
        this->setElement1(element1);
        this->setElement2(element2);
        this->onInsert();
    }
    /// The engine solves and hands out a step's rows before a pair leaves; here the rows are
    /// simply forgotten.
    ~Probe() override
    {
        this->getRigidBodyModule()->getConstraints().clear();
        this->onRemove();
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    void step() { this->onInteract(test::kStep); }
    void reinsert()
    {
        this->onRemove();
        this->onInsert();
    }
    void sleep() { this->onDeactivate(); }
    std::vector<RBConstraint*> collected()
    {
        Array<RBConstraint*> rows;
        this->collectConstraints(&rows);
        return std::vector<RBConstraint*>(rows.begin(), rows.end());
    }
};

struct ListProbe : Probe<RBMultipleContactCollisionDetector> {
    using Probe::Probe;
    RBContactConstraint* contact(const Point& point, float error, int hashCode, const Direction& normal = kUp)
    {
        return insertContactConstraint(point, normal, error, hashCode, 0, 0);
    }
    unsigned int held() const { return getContacts().getSize(); }
};

struct SingleProbe : Probe<RBSingleContactCollisionDetector> {
    using Probe::Probe;
    void contact(const Point& point, float error) { insertContactConstraint(point, kUp, error, 7, 8); }
};

struct CachingProbe : Probe<RBCachingDetector> {
    using Probe::Probe;
    /// One measured pair `separation` apart along the normal, then the end of the step.
    void measure(float separation)
    {
        reportClosestPoint(Point(0, 0, 0), Point(0, separation, 0), kUp);
        finish();
    }
    bool close() const { return isClose(); }
    float scaling() const { return getContactManager().getVelocityScaling(); }
    unsigned int kept() const { return getContactManager().getContactCount(); }
};

/// Two spheres 200 apart, so that the engine makes no detector of its own between them.
struct StrategyWorld : DetectorWorld {
    explicit StrategyWorld(RBMaterial* material1 = nullptr, RBMaterial* material2 = nullptr)
    {
        first = sphere(Point(0, -100, 0), 0.5f, true, material1);
        second = sphere(Point(0, 100, 0), 0.5f, true, material2);
    }
    RigidBody* first;
    RigidBody* second;
};

} // namespace

TEST(MultipleContactDetector, ARowMissedForOneStepWaitsUnsolvedAndGoesBackAfterTheNext)
{
    StrategyWorld world;
    ListProbe probe(world.elements[0], world.elements[1]);
    probe.step();
    RBContactConstraint* row = probe.contact(Point(0, 0, 0), -0.01f, 1);
    EXPECT_EQ(probe.collected(), std::vector<RBConstraint*> {row});

    probe.step();
    EXPECT_EQ(probe.held(), 1u) << "kept, to be found again by its hash code";
    EXPECT_TRUE(probe.collected().empty());
    EXPECT_FALSE(probe.hasContact());

    probe.step();
    EXPECT_EQ(probe.held(), 0u);
}

TEST(MultipleContactDetector, AFeatureSeenAgainRefreshesItsRowAndKeepsTheSolversWork)
{
    StrategyWorld world;
    ListProbe probe(world.elements[0], world.elements[1]);
    probe.step();
    RBContactConstraint* row = probe.contact(Point(0, 0, 0), -0.01f, 3);
    EXPECT_TRUE(probe.hasContact()) << "a new row is a contact";
    row->setMagnitude(0.0f);

    // A row that did not push in the last solve links nothing yet.
    probe.step();
    EXPECT_EQ(probe.contact(Point(0.1f, 0, 0), -0.02f, 3), row);
    EXPECT_FALSE(probe.hasContact());
    EXPECT_FLOAT_EQ(row->getConstraintError(), -0.02f);

    row->setMagnitude(2.5f);
    probe.step();
    EXPECT_EQ(probe.contact(Point(0.1f, 0, 0), -0.02f, 3), row);
    EXPECT_TRUE(probe.hasContact());
    EXPECT_FLOAT_EQ(row->getMagnitude(), 2.5f);
    EXPECT_EQ(probe.held(), 1u);
}

TEST(MultipleContactDetector, TwoFeaturesAtOnePointShareARowAndFeaturelessPointsNever)
{
    StrategyWorld world;
    ListProbe probe(world.elements[0], world.elements[1]);
    probe.step();
    RBContactConstraint* row = probe.contact(Point(0, 0, 0), -0.01f, 2);
    // 0.001 away, the same normal, another feature: the first row, unchanged.
    EXPECT_EQ(probe.contact(Point(0.001f, 0, 0), -0.05f, 4), row);
    EXPECT_FLOAT_EQ(row->getConstraintError(), -0.01f);
    EXPECT_EQ(probe.held(), 1u);

    // Hash code 0 names no feature: a row each time, even at the same point.
    RBContactConstraint* unnamed = probe.contact(Point(0, 0, 0), -0.01f, 0);
    EXPECT_NE(unnamed, row);
    EXPECT_NE(probe.contact(Point(0, 0, 0), -0.01f, 0), unnamed);
    EXPECT_EQ(probe.held(), 3u);
    EXPECT_EQ(world.module->getConstraints().getSize(), 3u) << "the unchanged row is not inserted twice";
}

TEST(MultipleContactDetector, RowsTakeThePairsMaterialsOnceAndGoBackAsTheModuleSays)
{
    RBMaterial rough;
    rough.setNominalDynamicFriction(0.6f);
    rough.setNominalStaticFriction(0.7f);
    rough.setNominalRestitution(0.1f);
    StrategyWorld world(&rough, &rough);
    ListProbe probe(world.elements[0], world.elements[1]);
    probe.step();
    RBContactConstraint* first = probe.contact(Point(0, 0, 0), -0.01f, 1);
    EXPECT_EQ(first->getBody1(), world.first);
    EXPECT_EQ(first->getElement2(), world.elements[1]);
    EXPECT_FLOAT_EQ(first->getDynamicFriction(), 0.6f * 0.6f);
    // Later rows copy the first, whatever the table says by now.
    world.module->setMaterialProperties(&rough, &rough, 0.0f, 0.0f, 0.0f);
    RBContactConstraint* second = probe.contact(Point(1, 0, 0), -0.01f, 2);
    EXPECT_FLOAT_EQ(second->getDynamicFriction(), 0.6f * 0.6f);
    EXPECT_FLOAT_EQ(second->getStaticFriction(), 0.7f * 0.7f);
    EXPECT_FLOAT_EQ(second->getRestitution(), 0.2f);

    world.module->setDeactivationFlushing(false);
    probe.sleep();
    EXPECT_EQ(probe.held(), 2u);
    world.module->setDeactivationFlushing(true);
    probe.sleep();
    EXPECT_EQ(probe.held(), 0u);
}

TEST(SingleContactDetector, TheRowIsThePairsAndCollectedOnlyInAStepWithContact)
{
    RBMaterial rough;
    rough.setNominalDynamicFriction(0.5f);
    StrategyWorld world(&rough, &rough);
    SingleProbe probe(world.elements[0], world.elements[1]);
    const RBContactConstraint& row = probe.getContact();
    EXPECT_EQ(row.getBody1(), world.first);
    EXPECT_EQ(row.getBody2(), world.second);
    EXPECT_EQ(row.getElement1(), world.elements[0]);
    EXPECT_FLOAT_EQ(row.getDynamicFriction(), 0.25f);

    probe.step();
    EXPECT_TRUE(probe.collected().empty());
    probe.contact(Point(1, 2, 3), -0.01f);
    EXPECT_TRUE(probe.hasContact());
    EXPECT_EQ(probe.collected(), std::vector<RBConstraint*> {const_cast<RBContactConstraint*>(&row)});
    EXPECT_EQ(row.getGeometryData1(), 7);
    EXPECT_FLOAT_EQ(row.getPoint().getY(), 2.0f);
    probe.step();
    EXPECT_TRUE(probe.collected().empty());
}

TEST(CachingDetector, AMeasuredGapIsTrustedUntilTheShapesCouldHaveClosedIt)
{
    StrategyWorld world;
    CachingProbe probe(world.elements[0], world.elements[1]);
    probe.step();
    EXPECT_TRUE(probe.close()) << "a new detector measures in its first step";
    probe.measure(0.51f);
    EXPECT_FLOAT_EQ(probe.getCachedDistance(), 0.51f);
    EXPECT_FLOAT_EQ(probe.getMovement(), 0.02f);
    EXPECT_EQ(probe.kept(), 0u);

    // At rest the bound grows by the epsilon a step: 0.52 > 0.51 after 25 more steps, in
    // which a pair detector skips its measurement.
    for (int i = 0; i < 24; ++i) {
        probe.step();
        ASSERT_FALSE(probe.close()) << "step " << i;
    }
    probe.step();
    EXPECT_TRUE(probe.close());

    // A detector handed out again by the engine's pool measures afresh.
    probe.reinsert();
    EXPECT_EQ(probe.getCachedDistance(), -1.0f);
    EXPECT_EQ(probe.getMovement(), kFloatMax);
}

TEST(CachingDetector, MovingBodiesWidenTheBoundUnlessTheGapIsAlreadyWithinTheEpsilon)
{
    StrategyWorld world;
    world.first->setVelocity(Vector(0, 3, 0), false);
    CachingProbe probe(world.elements[0], world.elements[1]);
    probe.step();
    // 3 m/s covers 0.05 in a step, so the bound is 0.07 and a gap of 0.06 is a contact.
    const float bound = 0.02f + 3.0f * test::kStep;
    probe.measure(0.06f);
    EXPECT_EQ(probe.kept(), 1u);
    EXPECT_TRUE(probe.hasContact());
    EXPECT_EQ(probe.collected().size(), 1u);

    probe.step();
    probe.measure(0.01f);
    EXPECT_FLOAT_EQ(probe.getMovement(), bound);
    probe.step();
    EXPECT_FLOAT_EQ(probe.getMovement(), bound + 0.02f) << "within the epsilon only the epsilon is added";
}

TEST(CachingDetector, AnElementFarFromItsTurningBodysOriginIsMeasuredAgainSoon)
{
    // The sphere sits at the world origin, 100 from the origin of its body, which turns at
    // 1 rad/s: the sphere sweeps 100/60 in a step, so a measured gap of 1 may close in one.
    RBSphereGeometry ball(0.5f); // outlives the world that destroys its element
    StrategyWorld world;
    RigidBody* arm = new RigidBody(Frame(Point(-100, 0, 0)), 1.0f, InertiaTensor(1.0f));
    arm->insertElement(new RBSphereElement(&ball, nullptr, Frame(Point(100, 0, 0))));
    world.engine.insert(arm);
    arm->setAngularVelocity(Vector(0, 1, 0), false);
    world.step();
    CachingProbe probe(static_cast<RBElement*>(arm->getElements().getFirst()), world.elements[1]);
    probe.step();
    probe.measure(1.0f);
    probe.step();
    EXPECT_TRUE(probe.close());
}

TEST(CachingDetector, SwitchingTheVelocityTestSetsTheManagersWeight)
{
    StrategyWorld world;
    CachingProbe probe(world.elements[0], world.elements[1]);
    probe.setVelocityTest(false);
    EXPECT_EQ(probe.scaling(), 0.0f);
    probe.setVelocityTest(true);
    EXPECT_EQ(probe.scaling(), 1.0f);
}

TEST(CollisionDetector, AnElementWithoutItsGeometryTouchesNothing)
{
    // A content file read with its references left to the caller gives such elements; until the
    // caller fills them in they lie inside the other shapes and must make no contacts.
    static constexpr float kTetrahedron[] = {-1, -1, -1, 2, -1, -1, -1, 2, -1, -1, -1, 2};
    static constexpr int kFaces[] = {0, 2, 1, -1, 0, 1, 3, -1, 0, 3, 2, -1, 1, 2, 3, -1};
    static const Point kSquare[] = {Point(-1, 0, -1), Point(1, 0, -1), Point(1, 0, 1), Point(-1, 0, 1)};
    static constexpr int kTriangles[] = {0, 1, 2, 2, 3, 0};
    RBSphereGeometry ball(0.5f);
    RBCapsuleGeometry pill(Vector(0.5f, 0, 0), 0.25f);
    RBBoxGeometry crate(0.5f, 0.5f, 0.5f);
    RBConvexPolyhedronGeometry rock(kTetrahedron, 12, kFaces, 16);
    RBTriangleMeshGeometry floor(kSquare, 4, kTriangles, 2);
    using Make = RBElement* (*)(RBGeometry*);
    const Make shapes[] = {
        [](RBGeometry* g) -> RBElement* { return new RBSphereElement(static_cast<RBSphereGeometry*>(g), nullptr); },
        [](RBGeometry* g) -> RBElement* { return new RBCapsuleElement(static_cast<RBCapsuleGeometry*>(g), nullptr); },
        [](RBGeometry* g) -> RBElement* { return new RBBoxElement(static_cast<RBBoxGeometry*>(g), nullptr); },
        [](RBGeometry* g) -> RBElement* {
            return new RBConvexPolyhedronElement(static_cast<RBConvexPolyhedronGeometry*>(g), nullptr);
        },
        [](RBGeometry* g) -> RBElement* {
            return new RBTriangleMeshElement(static_cast<RBTriangleMeshGeometry*>(g), nullptr);
        },
    };
    RBGeometry* const geometries[] = {&ball, &pill, &crate, &rock, &floor};
    const Make shapeless[] = {
        [](RBGeometry*) -> RBElement* { return new RBSphereElement; },
        [](RBGeometry*) -> RBElement* { return new RBCapsuleElement; },
        [](RBGeometry*) -> RBElement* { return new RBBoxElement; },
        [](RBGeometry*) -> RBElement* { return new RBConvexPolyhedronElement; },
    };
    for (unsigned int s = 0; s < std::size(shapes); ++s) {
        for (const Make& empty : shapeless) {
            // Each way round: the shapeless element on the moving body and on the static one.
            for (bool shapelessMoves : {true, false}) {
                DetectorWorld world;
                auto* still = new RigidBody(Frame(Point(0, 0, 0)));
                auto* moving = new RigidBody(Frame(Point(0.1f, 0.05f, 0)), 1.0f, InertiaTensor(0.1f));
                (shapelessMoves ? moving : still)->insertElement(empty(nullptr));
                (shapelessMoves ? still : moving)->insertElement(shapes[s](geometries[s]));
                world.engine.insert(still);
                world.engine.insert(moving);
                world.step(2);
                EXPECT_TRUE(world.rows().empty()) << s;
            }
        }
    }
}

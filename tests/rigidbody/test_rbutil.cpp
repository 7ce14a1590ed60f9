// Inertia from the box that bounds a body's shapes, and uniform scaling of bodies, elements and
// geometries with everything derived from their size rebuilt.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbutil.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kvr;

namespace kvr::ClassId {

// Outside every range of the library.
constexpr unsigned int kTestWheel = 90101;
constexpr unsigned int kEmptyTriangleSource = 90102;

} // namespace kvr::ClassId

namespace {

constexpr float kMass = 12.0f;

/// The moments of a solid box of mass 12 with edges ex, ey, ez: (ey^2 + ez^2), and so on.
Vector boxMoments(float ex, float ey, float ez)
{
    return Vector(ey * ey + ez * ez, ex * ex + ez * ez, ex * ex + ey * ey);
}

Vector diagonal(const RigidBody& body)
{
    const Matrix m = body.getInertiaTensor().getMatrix();
    return Vector(m.get(0, 0), m.get(1, 1), m.get(2, 2));
}

void expectNear(const Vector& actual, const Vector& expected)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual.get(i), expected.get(i), 1e-4f * std::max(1.0f, std::fabs(expected.get(i)))) << i;
}

/// An element that is no rigid-body shape, as a vehicle's wheel is not.
class TestWheel : public Element {
    KVR_ABSTRACT_ITEM(TestWheel, Element)

public:
    unsigned int getElementId() const override { return ElementId::kWheel; }

protected:
    void computeBounds(AABB& bounds) override { bounds = AABB(Vector(9, 9, 9)); }
};

/// An application triangle source with no triangles.
class EmptyTriangleSource : public RBCustomTriangleMeshGeometry {
    KVR_ABSTRACT_ITEM(EmptyTriangleSource, RBCustomTriangleMeshGeometry)

public:
    void collectTriangles(const AABB&, Array<RBTriangle>*, int*, ElementInteraction*) const override { }
};

/// Geometries live as long as the test; bodies are deleted with it.
struct Shapes {
    ~Shapes()
    {
        for (RigidBody* body : bodies)
            delete body;
        for (RBGeometry* geometry : geometries)
            delete geometry;
        MemoryManager::flush(0);
    }
    template <class T> T* keep(T* geometry)
    {
        geometries.push_back(geometry);
        return geometry;
    }
    RigidBody* body(float mass = kMass)
    {
        bodies.push_back(new RigidBody(Frame(Point(3, 4, 5)), mass, InertiaTensor(1.0f)));
        return bodies.back();
    }
    std::vector<RBGeometry*> geometries;
    std::vector<RigidBody*> bodies;
};

const Point kSquare[] = {Point(-1, 0, -1), Point(1, 0, -1), Point(1, 0, 1), Point(-1, 0, 1)};
const int kSquareTriangles[] = {0, 2, 1, 0, 3, 2};
constexpr float kTetrahedron[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr int kTetrahedronFaces[] = {0, 2, 1, -1, 0, 1, 3, -1, 0, 3, 2, -1, 1, 2, 3, -1};

/// The parameter at which the segment from `from` straight down 10 meets the geometry; -1 for none.
float downwardHit(const RBGeometry& geometry, const Point& from)
{
    float t = -1.0f;
    const bool hit
        = geometry.getLineIntersection(from, from - Vector(0, 10, 0), &t, nullptr, nullptr, nullptr, nullptr);
    return hit ? t : -1.0f;
}

} // namespace

TEST(RBUtil, InertiaIsThatOfTheBoxAroundEveryShapeInBodySpace)
{
    Shapes shapes;
    Frame turned(Point(0, 1, 0));
    turned.rotate(0, 0, 1.5707964f);
    const float heights[] = {-1.0f, 0.0f, 0.5f, 2.0f, 1.0f, 0.0f};
    struct Case {
        const char* shape;
        std::function<Element*()> element;
        Vector moments;
    };
    const std::vector<Case> cases = {
        {"box of corners +-(1, 2, 3)",
            [&] { return new RBBoxElement(shapes.keep(new RBBoxGeometry(2, 4, 6)), nullptr); }, boxMoments(2, 4, 6)},
        // The sphere spans 4 to 6 along x, or -6 to -4: an edge of 2 either way.
        {"sphere at x 5",
            [&] { return new RBSphereElement(shapes.keep(new RBSphereGeometry(1)), nullptr, Frame(Point(5, 0, 0))); },
            boxMoments(2, 2, 2)},
        {"sphere at x -5",
            [&] { return new RBSphereElement(shapes.keep(new RBSphereGeometry(1)), nullptr, Frame(Point(-5, 0, 0))); },
            boxMoments(2, 2, 2)},
        // Core from (0, -2, 0) to (0, 2, 0), turned a quarter about z to lie along x, radius 0.5.
        {"turned capsule",
            [&] {
                return new RBCapsuleElement(shapes.keep(new RBCapsuleGeometry(Vector(0, 2, 0), 0.5f)), nullptr, turned);
            },
            boxMoments(5, 1, 1)},
        {"tetrahedron",
            [&] {
                return new RBConvexPolyhedronElement(
                    shapes.keep(new RBConvexPolyhedronGeometry(kTetrahedron, 12, kTetrahedronFaces, 16)), nullptr);
            },
            boxMoments(1, 1, 1)},
        // A flat square of side 2: the mesh alone gives the body its inertia.
        {"triangle mesh",
            [&] {
                return new RBTriangleMeshElement(
                    shapes.keep(new RBTriangleMeshGeometry(kSquare, 4, kSquareTriangles, 2)), nullptr);
            },
            boxMoments(2, 0, 2)},
        // 3 by 2 samples over 4 by 2, heights from -1 to 2.
        {"height field",
            [&] {
                return new RBHeightFieldElement(
                    shapes.keep(new RBHeightFieldGeometry(heights, 3, 2, 4.0f, 2.0f)), nullptr);
            },
            boxMoments(4, 3, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        RigidBody* body = shapes.body();
        body->insertElement(c.element());
        RBUtil::computeInertiaTensor(body);
        expectNear(diagonal(*body), c.moments);
    }

    // Shapes add up to the box around all of them; a wheel adds nothing.
    RigidBody* body = shapes.body();
    body->insertElement(new RBSphereElement(shapes.keep(new RBSphereGeometry(1)), nullptr, Frame(Point(5, 0, 0))));
    body->insertElement(new RBBoxElement(shapes.keep(new RBBoxGeometry(2, 4, 6)), nullptr));
    body->insertElement(new TestWheel());
    RBUtil::computeInertiaTensor(body);
    expectNear(diagonal(*body), boxMoments(7, 4, 6));
}

TEST(RBUtil, BodyWhoseShapesGiveNoPointsGetsTheTensorThatDoesNotTurn)
{
    Shapes shapes;
    RigidBody* source = shapes.body();
    source->insertElement(new RBCustomTriangleMeshElement(shapes.keep(new EmptyTriangleSource()), nullptr));
    source->insertElement(new TestWheel());
    RBUtil::computeInertiaTensor(source);
    EXPECT_EQ(source->getInertiaTensor().getType(), InertiaTensor::ZERO);

    RigidBody* bare = shapes.body();
    {
        test::ExpectedErrors expected("Trying to compute IntertiaTensor for a RigidBody without elements.");
        RBUtil::computeInertiaTensor(bare);
    }
    EXPECT_EQ(bare->getInertiaTensor().getType(), InertiaTensor::ZERO);

    // Without a mass the call is reported and carries on: the box's moments are all 0. A body
    // built with mass 0 takes the stand-in mass, so the mass goes to 0 by the setter, which
    // stores it.
    RigidBody* massless = shapes.body();
    {
        test::ExpectedErrors expected("Setting empty mass on RigidBody");
        massless->setMass(0.0f);
    }
    massless->insertElement(new RBBoxElement(shapes.keep(new RBBoxGeometry(2, 4, 6)), nullptr));
    {
        test::ExpectedErrors expected("Trying to compute IntertiaTensor for a RigidBody with zero mass.");
        RBUtil::computeInertiaTensor(massless);
    }
    expectNear(diagonal(*massless), Vector());
}

TEST(RBUtil, SharedGeometryIsScaledOnceWithADoneSetAndForEveryElementWithout)
{
    Shapes shapes;
    auto* sphere = shapes.keep(new RBSphereGeometry(1));
    RigidBody* body = shapes.body();
    Frame turned(Point(1, 2, 3));
    turned.rotate(0.3f, 0, 0);
    body->insertElement(new RBSphereElement(sphere, nullptr, turned));
    body->insertElement(new RBSphereElement(sphere, nullptr));
    body->insertElement(new TestWheel());
    const Frame bodyFrame = body->getFrame();

    Set<RBGeometry*> done;
    RBUtil::scale(body, 2.0f, &done);
    EXPECT_FLOAT_EQ(sphere->getRadius(), 2.0f);
    EXPECT_TRUE(done.contains(sphere));
    const auto* first = static_cast<const RBElement*>(body->getElements().getFirst());
    EXPECT_EQ(first->getLocalGeometryFrame().getOrigin(), Point(2, 4, 6));
    EXPECT_EQ(first->getLocalGeometryFrame().getBase(), turned.getBase());
    EXPECT_EQ(body->getFrame().getOrigin(), bodyFrame.getOrigin());
    EXPECT_FLOAT_EQ(body->getMass(), kMass);

    RBUtil::scale(body, 2.0f, nullptr);
    EXPECT_FLOAT_EQ(sphere->getRadius(), 8.0f);

    for (float factor : {0.0f, -1.0f}) {
        test::ExpectedErrors expected("RBUtil::scale - the factor must be a number above zero");
        RBUtil::scale(body, factor, nullptr);
        RBUtil::scale(sphere, factor, nullptr);
    }
    EXPECT_FLOAT_EQ(sphere->getRadius(), 8.0f);
}

TEST(RBUtil, ScaledShapesAnswerQueriesAtTheirNewSize)
{
    Shapes shapes;
    auto* capsule = shapes.keep(new RBCapsuleGeometry(Vector(0, 1, 0), 0.5f));
    auto* box = shapes.keep(new RBBoxGeometry(2, 2, 2));
    auto* tetrahedron = shapes.keep(new RBConvexPolyhedronGeometry(kTetrahedron, 12, kTetrahedronFaces, 16));
    auto* mesh = shapes.keep(new RBTriangleMeshGeometry(kSquare, 4, kSquareTriangles, 2));
    const float heights[] = {1, 1, 1, 1};
    auto* field = shapes.keep(new RBHeightFieldGeometry(heights, 2, 2, 2.0f, 2.0f));
    for (RBGeometry* geometry : std::vector<RBGeometry*> {capsule, box, tetrahedron, mesh, field})
        RBUtil::scale(geometry, 3.0f, nullptr);

    EXPECT_FLOAT_EQ(capsule->getRadius(), 1.5f);
    EXPECT_EQ(capsule->getExtent(), Vector(0, 3, 0));
    EXPECT_EQ(box->getCorner(), Point(3, 3, 3));
    // Straight down from y = 10 over a point each shape covers only at its new size: the faces,
    // the mesh's tree and the field's grid have followed the vertices.
    EXPECT_NEAR(downwardHit(*box, Point(2.5f, 10, 2.5f)), 0.7f, 1e-5f);
    EXPECT_NEAR(downwardHit(*tetrahedron, Point(0.5f, 10, 0.5f)), 0.8f, 1e-5f);
    EXPECT_NEAR(downwardHit(*mesh, Point(2.5f, 10, -2.5f)), 1.0f, 1e-5f);
    EXPECT_NEAR(downwardHit(*field, Point(2.5f, 10, 2.5f)), 0.7f, 1e-5f);
    EXPECT_FLOAT_EQ(field->getXSize(), 6.0f);

    // A mesh over the application's vertices is left as it is, silently.
    float vertices[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    int indices[] = {0, 2, 1, 0, 3, 2};
    auto* external = shapes.keep(new RBTriangleMeshGeometry());
    external->loadExternalGeometry(vertices, 4, 3 * sizeof(float), indices, 6, 3 * sizeof(int),
        RBTriangleMeshGeometry::kVertexFloat, RBTriangleMeshGeometry::kIndexInt, nullptr, nullptr, nullptr,
        RBTriangleMeshGeometry::kExtraInt);
    RBUtil::scale(external, 3.0f, nullptr);
    EXPECT_FLOAT_EQ(vertices[0], -1.0f);
    EXPECT_EQ(external->getVertex(2), Point(1, 0, 1));
}

TEST(RBUtil, AScaledStaticBodyIsFoundAtItsNewSizeByTheNextStepAndRayCast)
{
    Engine engine(new DefaultProximityDetector());
    auto* module = new RigidBodyModule();
    engine.insert(module);
    auto* box = new RBBoxGeometry(2, 2, 2);
    auto* ground = new RigidBody();
    ground->insertElement(new RBBoxElement(box, nullptr));
    engine.insert(ground);
    engine.simulate(1.0f / 60);

    RBUtil::scale(ground, 4.0f, nullptr);
    RigidBody* hit = nullptr;
    Point point;
    EXPECT_TRUE(module->raycast(Point(3, 10, 3), Direction(0, -1, 0, true), &hit, &point, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(hit, ground);
    EXPECT_NEAR(point.getY(), 4.0f, 1e-5f);
    engine.simulate(1.0f / 60);
    // After the step the stored bounds hold the new size.
    const AABB& bounds = ground->getElements().getFirst()->getBounds();
    EXPECT_GE(bounds.getOrigin().getX() + bounds.getExtent().getX(), 4.0f);

    engine.destroyAll();
    delete box;
    MemoryManager::flush(0);
}

/*
 * Checks how collision elements tie a geometry, a material and a local frame to a rigid body.
 * Bounds are tested in two forms: tight ones for a frame passed in, and the engine's own, widened
 * by the collision epsilon and one step of motion. Other tests follow the local frame through
 * composition with the body's frame, storing and reading back, and the refusal of values that are
 * not finite. A geometry of the wrong shape must leave the element with none, whether it comes
 * from the setter or from stored data.
 */
#include "rigidbody/kvr_rbelement.h"

#include "geometry_fixtures.h"
#include "kvr_engine.h"
#include "kvr_mathutil.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace kvr;

namespace {

constexpr float kQuarterTurn = kPi / 2.0f;

// Takes the centre and half extents, not two corners. The tolerance absorbs rounding from the
// rotated frames.
void expectBox(const AABB& box, const Point& origin, const Vector& extent)
{
    EXPECT_NEAR(test::gap(Vector(box.getOrigin()), Vector(origin)), 0.0f, 1e-5f);
    EXPECT_NEAR(test::gap(box.getExtent(), extent), 0.0f, 1e-5f);
}

// The turn changes the orientation only; the origin stays where it was given.
Frame turnedAboutZ(float angle, const Point& origin = Point())
{
    Frame frame(origin);
    frame.rotate(0.0f, 0.0f, angle);
    return frame;
}

TEST(RBElement, TightBoundsFollowEachShapeAndItsFrame)
{
    RBSphereGeometry sphere(1.0f);
    RBCapsuleGeometry capsule(Vector(1, 0, 0), 0.5f);
    RBBoxGeometry box(Point(1, 2, 3));
    AABB bounds;

    RBSphereElement(&sphere, nullptr).computeBounds(bounds, Frame(Point(1, 2, 0)));
    expectBox(bounds, Point(1, 2, 0), Vector(1, 1, 1));
    // The capsule reaches 1 along its axis plus the radius 0.5, so 1.5, and the quarter turn moves
    // that reach from x to y.
    RBCapsuleElement(&capsule, nullptr).computeBounds(bounds, turnedAboutZ(kQuarterTurn));
    expectBox(bounds, Point(), Vector(0.5f, 1.5f, 0.5f));
    const float diagonal = std::sqrt(0.5f);
    // At 45 degrees the x and y half extents 1 and 2 both project onto each world axis: (1 + 2) *
    // 0.7071 = 2.12. The z half extent stays 3, as the turn is about z.
    RBBoxElement(&box, nullptr).computeBounds(bounds, turnedAboutZ(kQuarterTurn / 2, Point(0, 0, 5)));
    expectBox(bounds, Point(0, 0, 5), Vector(3 * diagonal, 3 * diagonal, 3));
    // A box bound as a polyhedron: its oriented box is the box itself.
    RBConvexPolyhedronElement(&box, nullptr).computeBounds(bounds, turnedAboutZ(kQuarterTurn, Point(1, 0, 0)));
    expectBox(bounds, Point(1, 0, 0), Vector(2, 1, 3));
    // Without a geometry, a point at the frame's origin.
    RBSphereElement().computeBounds(bounds, Frame(Point(4, 0, 0)));
    expectBox(bounds, Point(4, 0, 0), Vector());
}

TEST(RBElement, GlobalFrameIsTheBodysFrameComposedWithTheLocalOne)
{
    // Declared before the body, so it is destroyed after it and outlives the element that points
    // to it.
    RBSphereGeometry sphere(1.0f);
    RigidBody body(Frame(Point(1, 0, 0)));
    RBSphereElement* element = new RBSphereElement(&sphere, nullptr, Frame(Point(0, 2, 0)));
    body.insertElement(element);
    EXPECT_EQ(element->getRigidBody(), &body);
    EXPECT_EQ(element->getGlobalGeometryFrame().getOrigin(), Point(1, 2, 0));
    const unsigned int version = element->getVersion();
    element->setLocalGeometryFrame(Frame(Point(0, 0, 3)));
    // Moving the local frame must change the version, so that a holder of the old number can
    // notice.
    EXPECT_NE(element->getVersion(), version);
    EXPECT_EQ(element->getGlobalGeometryFrame().getOrigin(), Point(1, 0, 3));
    EXPECT_EQ(element->getGlobalGeometryOrigin(), Point(1, 0, 3));
    // A body turned a quarter about z carries the local offset (0, 0, 3) along its own z axis,
    // and one along x onto the world's y axis.
    body.setFrame(turnedAboutZ(kQuarterTurn, Point(1, 0, 0)));
    // The turn maps local (2, 0, 3) to (0, 2, 3), and adding the body's origin (1, 0, 0) gives (1,
    // 2, 3).
    element->setLocalGeometryFrame(Frame(Point(2, 0, 3)));
    EXPECT_NEAR(test::gap(Vector(element->getGlobalGeometryOrigin()), Vector(1, 2, 3)), 0.0f, 1e-6f);
    EXPECT_EQ(element->getGlobalGeometryOrigin(), element->getGlobalGeometryFrame().getOrigin());
    // Without a body, the local frame's origin.
    RBSphereElement loose(&sphere, nullptr, Frame(Point(0, 5, 0)));
    EXPECT_EQ(loose.getGlobalGeometryOrigin(), Point(0, 5, 0));
}

// Exposes the engine's bounds computation.
class SweptSphere : public RBSphereElement {
public:
    using RBSphereElement::computeBounds;
    using RBSphereElement::RBSphereElement;
};

TEST(RBElement, EngineBoundsCoverOneStepOfMotionAndTheCollisionEpsilon)
{
    RBSphereGeometry sphere(1.0f);
    Engine engine(nullptr);
    RigidBodyModule* module = new RigidBodyModule();
    module->setCollisionEpsilon(0.125f);
    engine.insert(module);
    RigidBody* body = new RigidBody(Frame(Point(0, 0, 0)), 1.0f);
    SweptSphere* element = new SweptSphere(&sphere, nullptr);
    body->insertElement(element);
    engine.insert(body);
    AABB bounds;
    element->computeBounds(bounds);
    // No step has run yet and the body is at rest, so the bounds are just the radius plus the
    // epsilon: 1 + 0.125.
    expectBox(bounds, Point(0, 0, 0), Vector(1.125f, 1.125f, 1.125f));

    // This step gives the engine its step length of 0.5. The velocity is set only afterwards, so
    // the body is still at the origin when the bounds are computed. The displacement is then 2 *
    // 0.5 = 1, and the x half extent 1 + 0.125 + 0.5 = 1.625.
    engine.simulate(0.5f);
    body->setVelocity(2, 0, 0, false);
    element->computeBounds(bounds);
    // Half of the step's displacement on the origin, and half of it on the x half extent.
    expectBox(bounds, Point(0.5f, 0, 0), Vector(1.625f, 1.125f, 1.125f));
    // Runs while the sphere on the stack, which the element points to, still exists.
    engine.destroyAll();
    MemoryManager::flush(0);
}

TEST(RBElement, GeometryOfAnotherShapeIsRefused)
{
    RBSphereGeometry sphere(1.0f);
    RBBoxGeometry box(Point(1, 1, 1));
    RBBoxElement element(&box, nullptr);
    {
        test::ExpectedErrors expected("cannot hold a RBSphereGeometry");
        element.setGeometry(&sphere);
    }
    // The refused call also drops the box held before; the element does not fall back to it.
    EXPECT_EQ(element.getGeometry(), nullptr);
    // A polyhedron element takes a box, which is a polyhedron.
    RBConvexPolyhedronElement polyhedron;
    polyhedron.setGeometry(&box);
    EXPECT_EQ(polyhedron.getGeometry(), &box);
}

TEST(RBElement, StoredFormRefersToGeometryAndMaterialAndKeepsTheFrame)
{
    RBSphereGeometry sphere(1.0f);
    RBMaterial material;
    const Frame frame = turnedAboutZ(0.3f, Point(1, 2, 3));
    RBSphereElement element(&sphere, &material, frame);
    RBSphereElement read;
    ASSERT_TRUE(test::restore(read, test::store(element)));
    // The same pointers come back, since the stored form holds references to the geometry and
    // material, not copies of them.
    EXPECT_EQ(read.getGeometry(), &sphere);
    EXPECT_EQ(read.getMaterial(), &material);
    EXPECT_EQ(read.getLocalGeometryFrame().getOrigin(), Point(1, 2, 3));

    // The target still holds the material from the first read, so this shows that a stored null
    // clears it.
    RBSphereElement bare(&sphere, nullptr);
    ASSERT_TRUE(test::restore(read, test::store(bare)));
    EXPECT_EQ(read.getMaterial(), nullptr);

    // A stored reference to a geometry of another shape fails the read and leaves no geometry.
    RBBoxGeometry box(Point(1, 1, 1));
    RBBoxElement boxElement(&box, nullptr);
    test::Stored stored = test::store(boxElement);
    // Entry 0 of the table is the element's geometry. Replacing it makes the stored reference
    // resolve to a sphere while the bytes stay the same.
    stored.table[0] = &sphere;
    EXPECT_FALSE(test::restore(boxElement, stored));
    EXPECT_EQ(boxElement.getGeometry(), nullptr);
}

} // namespace

TEST(RBElement, AFrameThatIsNotAFiniteNumberIsReportedAndNotTaken)
{
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    RBBoxGeometry box(Point(1, 1, 1));
    const Frame placed(Point(0, 2, 0));
    // Declared outside the block so that the element outlives the scope of the expected error and
    // can be inspected after it.
    std::unique_ptr<RBBoxElement> made;
    {
        test::ExpectedErrors expected("Frame of RBElement is not a finite number");
        // The constructor cannot keep an earlier frame, so the element ends up with the default
        // one at the origin. The message names RBElement here, but RBBoxElement when the setter
        // reports.
        made = std::make_unique<RBBoxElement>(&box, nullptr, Frame(Point(notANumber, 0, 0)));
    }
    EXPECT_EQ(made->getLocalGeometryFrame().getOrigin(), Point());

    RBBoxElement element(&box, nullptr, placed);
    {
        test::ExpectedErrors expected("Frame of RBBoxElement is not a finite number");
        element.setLocalGeometryFrame(Frame(Point(0, std::numeric_limits<float>::infinity(), 0)));
    }
    // Unlike the constructor, the setter has a previous frame to keep, and infinity is refused
    // just like "not a number".
    EXPECT_EQ(element.getLocalGeometryFrame().getOrigin(), placed.getOrigin());
    // Its bounds stay a box that proximity detection can place.
    AABB bounds;
    element.computeBounds(bounds, element.getGlobalGeometryFrame());
    expectBox(bounds, Point(0, 2, 0), Vector(1, 1, 1));
}

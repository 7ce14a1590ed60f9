/*
 * Builds one scene twice, from an XML document and through library calls, in two separate worlds,
 * and checks that both move alike. CodedScene repeats the document's numbers by hand, with the
 * nested frames already worked out into world coordinates. Both worlds take the same number of
 * steps, after which each body's origin and axes are compared. Bodies are paired by position: the
 * coded list and the name table must keep the same order. A change to the document therefore needs
 * the same change in CodedScene and, for a body, in the name table.
 */
#include "kvr_testsupport.h"
#include "rbtags_world.h"
#include "rigidbody/kvr_rbangularjointlimit.h"
#include "rigidbody/kvr_rbangularmotor.h"
#include "rigidbody/kvr_rbangularspringdamper.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbfixedjoint.h"
#include "rigidbody/kvr_rbfixedorientationjoint.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbhingejoint.h"
#include "rigidbody/kvr_rblinearjointlimit.h"
#include "rigidbody/kvr_rblinearmotor.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbprismaticjoint.h"
#include "rigidbody/kvr_rbslidingjoint.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbspringdamper.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbutil.h"
#include "rigidbody/kvr_rigidbody.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvr;
using namespace kvr::test;

namespace {

// A ball, a crate and a pill dropped on a steel floor; a rock, hills and a mesh far away; and
// six pendulums from static anchors high above, each held by other joints.
const char* const kScene = R"(<kvr>
  <rbmaterial name='steel' nominalstaticfriction='0.5' nominaldynamicfriction='0.4' nominalrestitution='0.1'/>
  <rbmaterial name='rubber' nominalstaticfriction='0.9' nominaldynamicfriction='0.8' nominalrestitution='0.6'/>
  <rbmaterialinteraction material1='rubber' material2='steel' staticfriction='0.7' dynamicfriction='0.6'
                         restitution='0.3'/>
  <rbboxgeometry name='floor' corner='10 0.5 10'/>
  <rbspheregeometry name='ballshape' radius='0.5'/>
  <rbspheregeometry name='knob' radius='0.2'/>
  <rbboxgeometry name='crateshape' xsize='0.5' ysize='0.5' zsize='0.5'/>
  <rbcapsulegeometry name='pillshape' extent='0.5 0 0' radius='0.25'/>
  <rbconvexpolyhedrongeometry name='rock'>
    <vertices>0 0 0 1 0 0 0 1 0 0 0 1</vertices><polygons>0 2 1 -1 0 1 3 -1 0 3 2 -1 1 2 3</polygons>
  </rbconvexpolyhedrongeometry>
  <rbheightfieldgeometry name='hills' xresolution='3' zresolution='3' xsize='4' zsize='4'>0 1 0 1 2 1 0 1 0
  </rbheightfieldgeometry>
  <rbtrianglemeshgeometry name='mesh'>
    <vertices>0 0 0 1 0 0 1 0 1 0 0 1</vertices><triangles>0 1 2 2 3 0</triangles>
  </rbtrianglemeshgeometry>
  <rigidbody name='ground' inertia='infinite'><frame origin='0 -0.5 0'/>
    <rbelement geometry='floor' material='steel'/></rigidbody>
  <rigidbody name='ball' dynamic='true' mass='2'><frame origin='0 1 0'/>
    <rbelement geometry='ballshape' material='rubber'/></rigidbody>
  <frame origin='3 0 0'>
    <rigidbody name='crate' dynamic='true' mass='3' velocity='1 0 0'><frame origin='0 0.6 0' rotation='0 0.3 0'/>
      <rbelement geometry='crateshape' material='steel'/></rigidbody>
  </frame>
  <rigidbody name='pill' dynamic='true' angularvelocity='0 1 0'><frame origin='-3 0.3 0'/>
    <rbelement geometry='pillshape' material='rubber'/></rigidbody>
  <rigidbody name='scenery'><frame origin='40 0 40'/>
    <rbelement geometry='rock'/><rbelement geometry='hills'><frame origin='5 0 0'/></rbelement>
    <rbelement geometry='mesh'><frame origin='-5 0 0'/></rbelement></rigidbody>
  <frame origin='0 50 0'>
    <rigidbody name='a1'><frame origin='-20 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rigidbody name='b1' dynamic='true'><frame origin='-19 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rbballjoint body1='a1' body2='b1' point='-20 0 0'/>
    <rbangularspringdamper body1='a1' body2='b1' axis1='0 1 0' axis2='0 1 0' k='5' d='1'/>
    <rigidbody name='a2'><frame origin='-12 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rigidbody name='b2' dynamic='true'><frame origin='-11 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rbhingejoint body1='a2' body2='b2' point='-12 0 0' axis='0 0 1'/>
    <rbangularmotor body1='a2' body2='b2' axis='0 0 1' angularvelocity='1' maxtorque='50'/>
    <rbangularjointlimit body1='a2' body2='b2' axis1='1 0 0' axis2='1 0 0' maxangle='3'/>
    <rigidbody name='a3'><frame origin='-4 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rigidbody name='b3' dynamic='true'><frame origin='-3 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rbslidingjoint body1='a3' body2='b3' point='-4 0 0' axis='1 0 0'/>
    <rblinearmotor body1='a3' body2='b3' axis='1 0 0' velocity='0.5' maxforce='10'/>
    <rigidbody name='a4'><frame origin='4 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rigidbody name='b4' dynamic='true'><frame origin='5 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rbprismaticjoint body1='a4' body2='b4' point='4 0 0' axis='1 0 0'/>
    <rbspringdamper body1='a4' body2='b4' point1='4 0 0' point2='5 0 0' k='10' d='1' restlength='0.5'/>
    <rigidbody name='a5'><frame origin='12 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rigidbody name='b5' dynamic='true'><frame origin='13 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rbfixedjoint body1='a5' body2='b5' point='12.5 0 0'/>
    <rigidbody name='a6'><frame origin='20 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rigidbody name='b6' dynamic='true'><frame origin='20.5 0 0'/><rbelement geometry='knob'/></rigidbody>
    <rbfixedorientationjoint body1='a6' body2='b6'/>
    <rblinearjointlimit body1='a6' body2='b6' point1='20 0 0' point2='20.5 0 0' maxdistance='1'/>
  </frame>
</kvr>)";

// The names stand in the order in which CodedScene creates its bodies: five single ones, then an
// anchor and a bob for each of the six pendulums, 17 in all. An entry out of place would compare
// two unrelated bodies.
const char* const kBodyNames[] = {"ground", "ball", "crate", "pill", "scenery", "a1", "b1", "a2", "b2", "a3", "b3",
    "a4", "b4", "a5", "b5", "a6", "b6"};

/// The same scene made through the library's constructors and setters.
class CodedScene {
public:
    explicit CodedScene(SceneWorld& world)
        : m_world(world)
    {
        // The constructor takes static friction before dynamic, so steel has 0.5 static and 0.4
        // dynamic.
        auto* steel = add(new RBMaterial(0.5f, 0.4f, 0.1f));
        auto* rubber = add(new RBMaterial(0.9f, 0.8f, 0.6f));
        // Here dynamic friction comes before static, the reverse of the constructor above: 0.6 is
        // dynamic and 0.7 static, as in the document's interaction.
        world.module->setMaterialProperties(rubber, steel, 0.6f, 0.7f, 0.3f);
        // The document gives the floor by its corner and the crate by xsize, ysize and zsize. Both
        // forms end in this constructor with their numbers unchanged.
        auto* floor = add(new RBBoxGeometry(Point(10, 0.5f, 10)));
        auto* ball = add(new RBSphereGeometry(0.5f));
        auto* knob = add(new RBSphereGeometry(0.2f));
        auto* crate = add(new RBBoxGeometry(Point(0.5f, 0.5f, 0.5f)));
        auto* pill = add(new RBCapsuleGeometry(Vector(0.5f, 0, 0), 0.25f));
        const Point tetrahedron[] = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)};
        // Each face ends with -1, and the indices run counterclockwise seen from outside: 0, 2, 1
        // has its normal along -z, away from the solid. The document leaves out the last -1. The
        // count passed below is of entries, 4 faces of 3 indices and a terminator, 16.
        const int faces[] = {0, 2, 1, -1, 0, 1, 3, -1, 0, 3, 2, -1, 1, 2, 3, -1};
        auto* rock = add(new RBConvexPolyhedronGeometry(tetrahedron, 4, faces, 16));
        // Three by three samples with the peak of 2 in the middle; the resolution passed below has
        // to match the array's 9 entries.
        const float heights[] = {0, 1, 0, 1, 2, 1, 0, 1, 0};
        auto* hills = add(new RBHeightFieldGeometry(heights, 3, 3, 4, 4));
        const Point square[] = {Point(0, 0, 0), Point(1, 0, 0), Point(1, 0, 1), Point(0, 0, 1)};
        // Unlike the polyhedron, the mesh has no terminators and is given its number of triangles,
        // 2 for these 6 indices.
        const int triangles[] = {0, 1, 2, 2, 3, 0};
        auto* mesh = add(new RBTriangleMeshGeometry(square, 4, triangles, 2));

        RigidBody* ground = body(Frame(Point(0, -0.5f, 0)), false, 1.0f, {new RBBoxElement(floor, steel, Frame())});
        // Counterpart of inertia='infinite'. The ground is the one body that must not go through
        // inertia(), which would set a tensor computed from its box.
        ground->setInertiaTensor(InertiaTensor());
        inertia(body(Frame(Point(0, 1, 0)), true, 2.0f, {new RBSphereElement(ball, rubber, Frame())}));
        // The document nests the crate in a frame at 3 0 0 and places it at 0 0.6 0 inside. The
        // outer frame has no rotation, so the origins simply add up to (3, 0.6, 0).
        Frame crateFrame(Point(3, 0.6f, 0));
        crateFrame.rotate(0, 0.3f, 0);
        RigidBody* crateBody = body(crateFrame, true, 3.0f, {new RBBoxElement(crate, steel, Frame())});
        crateBody->setVelocity(Vector(1, 0, 0), false);
        inertia(crateBody);
        RigidBody* pillBody
            = body(Frame(Point(-3, 0.3f, 0)), true, 1.0f, {new RBCapsuleElement(pill, rubber, Frame())});
        pillBody->setAngularVelocity(Vector(0, 1, 0), false);
        inertia(pillBody);
        // The document gives these elements no material, hence the null pointers, and the body no
        // mass, hence 1. The element frames are relative to the body, so the hills lie at x = 45
        // and the mesh at x = 35, well away from the floor.
        inertia(body(Frame(Point(40, 0, 40)), false, 1.0f,
            {new RBConvexPolyhedronElement(rock, nullptr, Frame()),
                new RBHeightFieldElement(hills, nullptr, Frame(Point(5, 0, 0))),
                new RBCustomTriangleMeshElement(mesh, nullptr, Frame(Point(-5, 0, 0)))}));

        RigidBody* anchors[6];
        RigidBody* bobs[6];
        // World x of the static anchors; their height of 50 comes from the frame that encloses the
        // pendulums in the document.
        const float anchorX[] = {-20, -12, -4, 4, 12, 20};
        for (int i = 0; i < 6; ++i) {
            // The last bob hangs half as far out, at 20.5, which leaves it room inside its
            // distance limit of 1.
            const float bobOffset = i == 5 ? 0.5f : 1.0f;
            anchors[i]
                = inertia(body(Frame(Point(anchorX[i], 50, 0)), false, 1.0f, {new RBSphereElement(knob, nullptr)}));
            bobs[i] = inertia(
                body(Frame(Point(anchorX[i] + bobOffset, 50, 0)), true, 1.0f, {new RBSphereElement(knob, nullptr)}));
        }
        // Axes need no conversion, since the enclosing frame only translates.
        const Direction x(1, 0, 0, false), z(0, 0, 1, false);
        // Joint points are world coordinates here: the document's -20 0 0 lies inside the frame at
        // 0 50 0 and becomes (-20, 50, 0). The same shift applies to each point below.
        add(new RBBallJoint(anchors[0], bobs[0], Point(-20, 50, 0), true));
        // Each body is followed by its own axis, while the document names both bodies first.
        // Limits and the spring damper below interleave their arguments in the same way.
        add(new RBAngularSpringDamper(anchors[0], Vector(0, 1, 0), bobs[0], Vector(0, 1, 0), 5, 1));
        add(new RBHingeJoint(anchors[1], bobs[1], Point(-12, 50, 0), z, true));
        auto* motor = add(new RBAngularMotor(anchors[1], bobs[1], z, 1));
        motor->setMaximumTorque(50);
        add(new RBAngularJointLimit(anchors[1], x, bobs[1], x, 3));
        add(new RBSlidingJoint(anchors[2], bobs[2], Point(-4, 50, 0), x, true));
        auto* slider = add(new RBLinearMotor(anchors[2], bobs[2], x, 0.5f));
        slider->setMaximumForce(10);
        add(new RBPrismaticJoint(anchors[3], bobs[3], Point(4, 50, 0), x, true));
        // The attachment points start 1 apart with a rest length of 0.5, so the spring is
        // stretched from the first step and its constants affect the motion.
        add(new RBSpringDamper(anchors[3], Point(4, 50, 0), bobs[3], Point(5, 50, 0), 10, 1, 0.5f));
        add(new RBFixedJoint(anchors[4], bobs[4], Point(12.5f, 50, 0), true));
        add(new RBFixedOrientationJoint(anchors[5], bobs[5], true));
        add(new RBLinearJointLimit(anchors[5], Point(20, 50, 0), bobs[5], Point(20.5f, 50, 0), 1));
    }

    // Filled by body() in creation order; the test reads it by index next to kBodyNames.
    std::vector<RigidBody*> bodies;

private:
    // Inserts into the coded world's engine and hands the pointer back with its own type, so that
    // later geometries, elements and joints can refer to it.
    template <class T> T* add(T* item)
    {
        m_world.engine.insert(item);
        return item;
    }
    /// As the document's reader does: elements first, then into the engine, then the settings.
    RigidBody* body(const Frame& frame, bool dynamic, float mass, std::initializer_list<RBElement*> elements)
    {
        auto* body = new RigidBody();
        for (RBElement* element : elements)
            body->insertElement(element);
        m_world.engine.insert(body);
        body->setDynamic(dynamic);
        body->setActive(dynamic);
        body->setFrame(frame);
        body->setMass(mass);
        // Recorded here so that no body can be created without taking its place in the comparison.
        bodies.push_back(body);
        return body;
    }
    // Call it only on a body returned by body(), which already has its elements and mass.
    // Returning the body lets calls be nested, as for the anchors and bobs.
    static RigidBody* inertia(RigidBody* body)
    {
        RBUtil::computeInertiaTensor(body);
        return body;
    }

    SceneWorld& m_world;
};

} // namespace

TEST(Scene, ADocumentOfEveryRigidBodyElementMovesAsTheSameSceneMadeInCode)
{
    SceneWorld read;
    // A failed load ends the test here with the reader's own message, before the lookups by name.
    ASSERT_TRUE(read.reader->loadXMLFromString(kScene)) << read.reader->getErrorMessage();
    SceneWorld coded;
    CodedScene scene(coded);
    // Guards the loop below, which uses one index for both the bodies and the names.
    ASSERT_EQ(scene.bodies.size(), sizeof(kBodyNames) / sizeof(kBodyNames[0]));
    // Counted before any step, so that only what was built is compared. An element that was
    // dropped or read twice shows up here even if it would hardly change the motion.
    EXPECT_EQ(read.count(RigidBody::classID()), coded.count(RigidBody::classID()));
    EXPECT_EQ(read.count(ClassId::kRBJoint), coded.count(ClassId::kRBJoint));
    EXPECT_EQ(read.count(ClassId::kInteractionBlock), coded.count(ClassId::kInteractionBlock));

    constexpr int kSteps = 90;
    read.step(kSteps);
    coded.step(kSteps);
    // Sets ordered by address solve the rows in another order, so the two agree closely, not bit
    // for bit; a point or an axis read wrong moves a body by far more.
    constexpr float kTolerance = 1e-2f;
    for (unsigned int i = 0; i < scene.bodies.size(); ++i) {
        SCOPED_TRACE(kBodyNames[i]);
        const Frame& expected = scene.bodies[i]->getFrame();
        // Looked up as a plain item and checked for its capability first, so that a missing name
        // or another kind of item ends the test before the cast.
        const Item* item = read.find(kBodyNames[i]);
        ASSERT_TRUE(item && item->hasCapability(RigidBody::classID()));
        const Frame& actual = static_cast<const RigidBody*>(item)->getFrame();
        // Three origin coordinates and the nine entries of the base, so that a wrong rotation is
        // noticed even where the position agrees.
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(actual.getOrigin().get(axis), expected.getOrigin().get(axis), kTolerance);
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(actual.getBase().get(axis, column), expected.getBase().get(axis, column), kTolerance);
        }
    }
    // The scene did move: the pendulum of the ball joint swung down from its anchor's height.
    EXPECT_LT(read.find<RigidBody>("b1")->getOrigin().getY(), 49.9f);
    // The crate starts at x = 3 with a velocity of 1 along x. Without this check, two scenes that
    // both ignored the velocity would still agree.
    EXPECT_GT(read.find<RigidBody>("crate")->getOrigin().getX(), 3.1f);
}

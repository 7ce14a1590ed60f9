/*
 * Loads short XML scenes through the reader into an engine and checks the rigid bodies and
 * collision elements that come out: flags, mass, inertia, frames, geometry, material and layer.
 * Each test builds its own SceneWorld, hands it a document as text, then finds the results by
 * name. A message that a scene should raise is declared in an ExpectedErrors object before the
 * load that raises it. Attributes and references take effect in document order, so the order
 * within the scene strings is part of what is tested.
 */
#include "kvr_testsupport.h"
#include "rbtags_world.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"

#include <gtest/gtest.h>

#include <string>

#include <cmath>

using namespace kvr;
using namespace kvr::test;

namespace {

// A fragment without a root, since SceneWorld::load adds one. It goes in front of the scene under
// test because a name is found only once its item has been read. The items also serve as wrong
// kinds: ball is no rigid body and rubber is no geometry.
const std::string kShapes = "<rbspheregeometry name='ball' radius='0.5'/><rbboxgeometry name='crate' corner='1 1 1'/>"
                            "<rbmaterial name='rubber' nominalrestitution='0.8'/>";

// Walks the body's linked list and keeps its order, so an index in the result stands for a place
// in that list. The cast is unchecked and relies on the body holding nothing but RBElements. The
// pointers are borrowed from the body and must not outlive it; a body without elements gives an
// empty vector.
std::vector<RBElement*> elementsOf(const RigidBody* body)
{
    std::vector<RBElement*> elements;
    for (Element* element = body->getElements().getFirst(); element; element = element->getNextInList())
        elements.push_back(static_cast<RBElement*>(element));
    return elements;
}

} // namespace

TEST(RigidBodyTag, ABodyWithOnlyANameIsStaticInactiveOfMassOneAndTypeZero)
{
    SceneWorld world;
    // Without an inertia attribute the tensor is worked out from the elements, and this body has
    // none. The other scenes with bare bodies give inertia='infinite', which keeps this message
    // away.
    ExpectedErrors expected("Trying to compute IntertiaTensor for a RigidBody without elements.");
    ASSERT_TRUE(world.load("<frame origin='0 5 0'><rigidbody name='b'/></frame>"));
    const RigidBody* body = world.find<RigidBody>("b");
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->isDynamic());
    EXPECT_FALSE(body->isActive());
    EXPECT_EQ(body->getMass(), 1.0f);
    EXPECT_EQ(body->getType(), 0u);
    EXPECT_EQ(body->getOrigin(), Point(0, 5, 0));
}

// Being active follows from being dynamic: active='true' alone leaves a static body inactive,
// while active='false' puts a dynamic one to sleep without making it static.
TEST(RigidBodyTag, OnlyADynamicBodyStartsActive)
{
    SceneWorld world;
    ASSERT_TRUE(world.load("<rigidbody inertia='infinite' name='dynamic' dynamic='true'/><rigidbody inertia='infinite' "
                           "name='active' active='true'/>"
                           "<rigidbody inertia='infinite' name='asleep' dynamic='true' active='false'/>"
                           "<rigidbody inertia='infinite' name='numbers' dynamic='1' active='1'/>"));
    EXPECT_TRUE(world.find<RigidBody>("dynamic")->isActive());
    EXPECT_FALSE(world.find<RigidBody>("active")->isActive());
    EXPECT_FALSE(world.find<RigidBody>("asleep")->isActive());
    EXPECT_TRUE(world.find<RigidBody>("asleep")->isDynamic());
    // 1 is a number, not a boolean.
    EXPECT_FALSE(world.find<RigidBody>("numbers")->isDynamic());
}

TEST(RigidBodyTag, MassIsCheckedAgainstTheFinalDynamicFlag)
{
    SceneWorld world;
    ASSERT_TRUE(world.load("<rigidbody inertia='infinite' name='still' mass='0'/>"));
    EXPECT_EQ(world.find<RigidBody>("still")->getMass(), 0.0f);
    // Declared only now, so the static body above must take its zero mass without a message. In
    // the next scene mass='0' stands before dynamic='true' and is still reported, so the check has
    // to wait until the whole tag is read.
    ExpectedErrors expected("Setting empty mass on RigidBody");
    ASSERT_TRUE(world.load("<rigidbody inertia='infinite' name='moving' mass='0' dynamic='true'/>"));
}

TEST(RigidBodyTag, ANumberNoFloatHoldsFailsTheSceneWhereItIsReadAndFloodsNothing)
{
    SceneWorld world;
    // A box dropped from a height no float holds, and one whose size none holds.
    ASSERT_FALSE(world.load("<rbboxgeometry name='cube' corner='0.5 0.5 0.5'/>\n"
                            "<rigidbody name='high' mass='1' dynamic='true'><frame origin='0 1e400 0'/>"
                            "<rbelement geometry='cube'/></rigidbody>"));
    EXPECT_NE(std::string(world.reader->getErrorMessage()).find("Number beyond the range of a float at line 2"),
        std::string::npos)
        << world.reader->getErrorMessage();
    // 1e39 lies just past the largest float, about 3.4e38, though a double would hold it; the
    // 1e400 above is too large even for a double.
    ASSERT_FALSE(world.load("<rbboxgeometry name='huge' corner='1 1e39 1'/>"));
    EXPECT_EQ(world.find("huge"), nullptr);
    // What was built before the bad number steps without a word on the error stream.
    world.step(60);
}

TEST(RigidBodyTag, InertiaTakesAUniformValueADiagonalOrAFullTensor)
{
    struct Case {
        const char* inertia;
        InertiaTensor expected;
    };
    // One number fills the diagonal, three give it entry by entry, and six add the off-diagonal
    // entries after it. Three zeros count as infinite, the same as the word, and raise no message.
    const Case cases[] = {
        {"2", InertiaTensor(2.0f)},
        {"1 2 3", InertiaTensor(1, 2, 3)},
        {"1 2 3 0.5 0.25 0.125", InertiaTensor(1, 2, 3, 0.5f, 0.25f, 0.125f)},
        {"0 0 0", InertiaTensor()},
        {"infinite", InertiaTensor()},
    };
    SceneWorld world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inertia);
        // A body made by code first, so that "infinite" is seen to replace a finite tensor.
        auto* body = new RigidBody(Frame(), 1.0f, InertiaTensor(7.0f));
        world.engine.insertNamedItem(body, "template");
        // The ref stands before the value under test, because a clone taken afterwards would
        // overwrite that value with the template's 7.
        ASSERT_TRUE(world.load(
            std::string("<rigidbody inertia='infinite' name='b' ref='template' inertia='") + c.inertia + "'/>"));
        const InertiaTensor& tensor = world.find<RigidBody>("b")->getInertiaTensor();
        EXPECT_EQ(tensor.getMatrix(), c.expected.getMatrix());
        // The matrix alone would not show whether the tensor was also classed as the right kind.
        EXPECT_EQ(tensor.getType(), c.expected.getType());
        // Both items go before the next round, which uses the names b and template again.
        world.engine.destroy(world.find("b"));
        world.engine.destroy(body);
    }
}

TEST(RigidBodyTag, InertiaInAnotherFormIsIgnoredAndAUniformZeroIsReported)
{
    SceneWorld world;
    // A finite tensor of 7 tells an ignored attribute from one that resets the body to a default:
    // after a rejected value the 7 must still be there.
    world.engine.insertNamedItem(new RigidBody(Frame(), 1.0f, InertiaTensor(7.0f)), "template");
    ASSERT_TRUE(world.load("<rigidbody inertia='infinite' name='pair' ref='template' inertia='1 2'/>"
                           "<rigidbody inertia='infinite' name='five' ref='template' inertia='1 2 3 4 5'/>"
                           "<rigidbody inertia='infinite' name='word' ref='template' inertia='heavy'/>"));
    for (const char* name : {"pair", "five", "word"})
        EXPECT_EQ(world.find<RigidBody>(name)->getInertiaTensor().getMatrix(), InertiaTensor(7.0f).getMatrix()) << name;
    // A single zero is reported, unlike the three zeros that the test above accepts as infinite.
    ExpectedErrors expected("Trying to set an empty InertiaTensor");
    ASSERT_TRUE(world.load("<rigidbody inertia='infinite' name='zero' inertia='0'/>"));
}

TEST(RigidBodyTag, TypeIsTruncatedSaturatedAndKeepsTheBitsOfHexadecimalValues)
{
    struct Case {
        const char* type;
        unsigned int expected;
    };
    // Decimal values pass through a signed integer: 3.9 drops to 3, -1 becomes all ones, and 1e10
    // and -1e10 stop at the largest and smallest 32-bit int, whose bits are 0x7FFFFFFF and
    // 0x80000000. Hexadecimal values keep their bits, so 0xFFFFFFFF is not cut to 0x7FFFFFFF.
    const Case cases[] = {{"3.9", 3u}, {"-1", 0xFFFFFFFFu}, {"0xFFFFFFFF", 0xFFFFFFFFu}, {"0x80", 0x80u},
        {"1e10", 0x7FFFFFFFu}, {"-1e10", 0x80000000u}, {"0", 0u}};
    SceneWorld world;
    for (const Case& c : cases) {
        ASSERT_TRUE(world.load(std::string("<rigidbody inertia='infinite' name='b' type='") + c.type + "'/>"));
        EXPECT_EQ(world.find<RigidBody>("b")->getType(), c.expected) << c.type;
        world.engine.destroy(world.find("b"));
    }
}

TEST(RigidBodyTag, TheFrameChildIsPlacedInTheEnclosingFramesButVelocitiesAreNotTurned)
{
    SceneWorld world;
    // A quarter turn about y carries the local x axis to world -z.
    ASSERT_TRUE(
        world.load("<frame origin='0 5 0' rotation='0 1.5707963 0'>"
                   "<rigidbody inertia='infinite' name='b' dynamic='true' velocity='1 0 0' angularvelocity='0 0 2 9'>"
                   "<frame origin='9 9 9'/><frame origin='1 0 0'/></rigidbody></frame>"));
    const RigidBody* body = world.find<RigidBody>("b");
    // The last frame child wins, so 9 9 9 leaves no trace. The offset (1, 0, 0) turns into (0, 0,
    // -1), and adding the outer origin (0, 5, 0) gives (0, 5, -1). The tolerance is there because
    // 1.5707963 only approximates a quarter turn.
    EXPECT_NEAR(body->getOrigin().getX(), 0.0f, 1e-6f);
    EXPECT_NEAR(body->getOrigin().getY(), 5.0f, 1e-6f);
    EXPECT_NEAR(body->getOrigin().getZ(), -1.0f, 1e-6f);
    // Velocities are taken as written, in world axes; had the outer frame turned this one, it
    // would read (0, 0, -1). The fourth number of the angular velocity is dropped.
    EXPECT_EQ(body->getVelocity(), Vector(1, 0, 0));
    EXPECT_EQ(body->getAngularVelocity(), Vector(0, 0, 2));
}

TEST(RigidBodyTag, ARefClonesTheBodyAndLaterAttributesOverrideIt)
{
    SceneWorld world;
    ASSERT_TRUE(world.load("<rigidbody inertia='infinite' name='a' mass='2' type='7' dynamic='true' inertia='3'>"
                           "<frame origin='1 2 3'/></rigidbody>"
                           "<rigidbody inertia='infinite' name='after' ref='a' mass='4'/><rigidbody inertia='infinite' "
                           "name='before' mass='4' ref='a'/>"));
    const RigidBody* after = world.find<RigidBody>("after");
    const RigidBody* before = world.find<RigidBody>("before");
    EXPECT_NE(after, world.find<RigidBody>("a"));
    // Attributes apply from left to right. In after, mass='4' follows the clone and replaces its
    // 2; in before, the clone comes second and brings the 2 back.
    EXPECT_EQ(after->getMass(), 4.0f);
    EXPECT_EQ(before->getMass(), 2.0f);
    for (const RigidBody* body : {after, before}) {
        EXPECT_EQ(body->getOrigin(), Point(1, 2, 3));
        EXPECT_EQ(body->getType(), 7u);
        EXPECT_TRUE(body->isDynamic());
        EXPECT_TRUE(body->isActive());
    }
}

TEST(RigidBodyTag, ARefToAnythingButARigidBodyIsReportedAndBuildsAFreshBody)
{
    SceneWorld world;
    // An item of another class and a name that does not exist give the same message. Neither fails
    // the load, and the attributes that follow still apply to the fresh body, as the mass of 3
    // shows.
    ExpectedErrors expected({"RigidBodyTagReader - ball not found!", "RigidBodyTagReader - nothing not found!"});
    ASSERT_TRUE(world.load(kShapes
        + "<rigidbody inertia='infinite' name='b' ref='ball' mass='3'/><rigidbody inertia='infinite' name='c' "
          "ref='nothing'/>"));
    EXPECT_EQ(world.find<RigidBody>("b")->getMass(), 3.0f);
    EXPECT_TRUE(world.find("b")->hasCapability(RigidBody::classID()));
    EXPECT_TRUE(world.find("c")->hasCapability(RigidBody::classID()));
}

TEST(ElementTag, EachGeometryGetsTheElementOfItsShape)
{
    SceneWorld world;
    ASSERT_TRUE(world.load(kShapes
        + "<rbcapsulegeometry name='pill' radius='0.5' extent='0 1 0'/>"
          "<rbconvexpolyhedrongeometry name='wedge'><vertices>0 0 0 1 0 0 0 1 0 0 0 1</vertices>"
          "<polygons>0 2 1 -1 0 1 3 -1 0 3 2 -1 1 2 3</polygons></rbconvexpolyhedrongeometry>"
          "<rbheightfieldgeometry name='hills' xresolution='2' zresolution='2' xsize='4' zsize='4'>0 0 0 0"
          "</rbheightfieldgeometry>"
          "<rbtrianglemeshgeometry name='mesh'><vertices>0 0 0 1 0 0 0 0 1 1 0 1</vertices>"
          "<triangles>0 1 2 1 3 2</triangles></rbtrianglemeshgeometry>"
          "<rigidbody inertia='infinite' name='b'><rbelement geometry='ball'/><rbelement geometry='crate'/><rbelement "
          "geometry='pill'/>"
          "<rbelement geometry='wedge'/><rbelement geometry='hills'/><rbelement geometry='mesh'/></rigidbody>"));
    const std::vector<RBElement*> elements = elementsOf(world.find<RigidBody>("b"));
    // An assertion rather than an expectation, because the lines below index the vector.
    ASSERT_EQ(elements.size(), 6u);
    // In document order, and a box never as a polyhedron nor a height field as a mesh.
    EXPECT_EQ(elements[0]->getClassID(), RBSphereElement::classID());
    EXPECT_EQ(elements[1]->getClassID(), RBBoxElement::classID());
    EXPECT_EQ(elements[2]->getClassID(), RBCapsuleElement::classID());
    EXPECT_EQ(elements[3]->getClassID(), RBConvexPolyhedronElement::classID());
    EXPECT_EQ(elements[4]->getClassID(), RBHeightFieldElement::classID());
    EXPECT_EQ(elements[5]->getClassID(), RBCustomTriangleMeshElement::classID());
    // The element points at the very item that the scene named, not at a copy of it.
    EXPECT_EQ(elements[0]->getGeometry(), world.find("ball"));
    EXPECT_EQ(elements[5]->getGeometry(), world.find("mesh"));
}

TEST(ElementTag, LayerMaterialAndLocalFrameComeFromTheElement)
{
    SceneWorld world;
    ASSERT_TRUE(world.load(kShapes
        + "<rigidbody inertia='infinite' name='b'><rbelement geometry='ball' material='rubber' layer='6'><frame "
          "origin='0 1 0'/>"
          "</rbelement><rbelement geometry='ball' layer='0x80000000'/><rbelement geometry='crate'/></rigidbody>"));
    const std::vector<RBElement*> elements = elementsOf(world.find<RigidBody>("b"));
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0]->getInteractionLayer(), 6u);
    EXPECT_EQ(elements[0]->getMaterial(), world.find("rubber"));
    EXPECT_EQ(elements[0]->getLocalGeometryFrame().getOrigin(), Point(0, 1, 0));
    // The highest bit must survive the reading, which it would not if the value were limited to a
    // signed integer.
    EXPECT_EQ(elements[1]->getInteractionLayer(), 0x80000000u);
    // An element that names nothing gets layer 1, no material and an identity frame.
    EXPECT_EQ(elements[2]->getInteractionLayer(), 1u);
    EXPECT_EQ(elements[2]->getMaterial(), nullptr);
    EXPECT_EQ(elements[2]->getLocalGeometryFrame(), Frame());
}

TEST(ElementTag, AGeometryNotYetReadOrNotAGeometryBuildsNoElement)
{
    SceneWorld world;
    // The geometry is looked up while the element is being read, so later is missed although the
    // same document defines it after the body. The last message has two spaces because the bare
    // element gives no name to put between them.
    ExpectedErrors expected({"RBElementTagReader - geometry later not found!",
        "RBElementTagReader - geometry rubber not found!", "RBElementTagReader - geometry  not found!"});
    ASSERT_TRUE(world.load(kShapes
        + "<rigidbody inertia='infinite' name='b'><rbelement geometry='later'/><rbelement "
          "geometry='rubber'/><rbelement/>"
          "<rbelement geometry='ball'/></rigidbody><rbspheregeometry name='later' radius='1'/>"));
    EXPECT_EQ(elementsOf(world.find<RigidBody>("b")).size(), 1u);
}

TEST(ElementTag, AMaterialNameThatFindsNoMaterialIsReportedAndLeavesTheElementWithout)
{
    SceneWorld world;
    // Here ground exists but is a rigid body, and nothing does not exist at all; both are reported
    // alike. Unlike a missing geometry, a missing material does not stop the element from being
    // built.
    ExpectedErrors expected(
        {"RBElementTagReader - material ground not found!", "RBElementTagReader - material nothing not found!"});
    ASSERT_TRUE(world.load(kShapes
        + "<rigidbody inertia='infinite' name='ground'/><rigidbody inertia='infinite' name='b'><rbelement "
          "geometry='ball' material='ground'/>"
          "<rbelement geometry='ball' material='nothing'/></rigidbody>"));
    for (const RBElement* element : elementsOf(world.find<RigidBody>("b")))
        EXPECT_EQ(element->getMaterial(), nullptr);
}

TEST(ElementTag, NamesAreLookedUpInTheCurrentDirectory)
{
    SceneWorld world;
    // The geometry is given by a relative name and the material by an absolute path, and both must
    // lead into the directory that is open while the body is read. The body lands there too, hence
    // /shapes/b below.
    ASSERT_TRUE(world.load("<directory name='shapes'>" + kShapes
        + "<rigidbody inertia='infinite' name='b'><rbelement geometry='ball' "
          "material='/shapes/rubber'/></rigidbody></directory>"));
    const std::vector<RBElement*> elements = elementsOf(world.find<RigidBody>("/shapes/b"));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0]->getGeometry(), world.find("/shapes/ball"));
    EXPECT_EQ(elements[0]->getMaterial(), world.find("/shapes/rubber"));
}

TEST(RigidBodyTag, ADocumentThatFailsInsideKeepsWhatWasFinishedAndLeaksNothing)
{
    SceneWorld world;
    // The element outside any body, the half-read body with its elements, the clone, the
    // material and the geometry that never ended are all deleted.
    EXPECT_FALSE(world.load(kShapes
        + "<rbelement geometry='ball'/><rigidbody inertia='infinite' name='done' dynamic='true'/>"
          "<rigidbody inertia='infinite' name='b' ref='done'><rbelement geometry='ball'/><rbelement geometry='crate'/>"
          "<rbmaterial name='m'><rbspheregeometry name='s'><unknown/></rbspheregeometry></rbmaterial></rigidbody>"));
    EXPECT_NE(world.find("done"), nullptr);
    EXPECT_NE(world.find("rubber"), nullptr);
    EXPECT_EQ(world.find("b"), nullptr);
    EXPECT_EQ(world.find("m"), nullptr);
    // Counting by class also catches a half-read clone left in the engine under no name, which the
    // lookup of b would miss. Only done may remain.
    EXPECT_EQ(world.count(RigidBody::classID()), 1);
}

TEST(RigidBodyTag, AutomaticInertiaIsThatOfTheSolidBoxAroundTheElementsMeshesIncluded)
{
    SceneWorld world;
    // Mass 12 over edges 2, 4 and 6: 12 (4^2 + 6^2) / 12 = 52, (2^2 + 6^2) = 40, (2^2 + 4^2) = 20;
    // over the unit square of the mesh, edges 1, 0 and 1: 1, 2 and 1.
    ASSERT_TRUE(world.load("<rbboxgeometry name='slab' corner='1 2 3'/>"
                           "<rbtrianglemeshgeometry name='floor'><vertices>0 0 0 1 0 0 1 0 1 0 0 1</vertices>"
                           "<triangles>0 1 2 2 3 0</triangles></rbtrianglemeshgeometry>"
                           "<rigidbody name='box' mass='12' dynamic='true'><rbelement geometry='slab'/></rigidbody>"
                           "<rigidbody name='mesh' mass='12'><rbelement geometry='floor'/></rigidbody>"));
    // The corner 1 2 3 gives half the edges, hence 2, 4 and 6. Neither body has an inertia
    // attribute, and the mesh body is static, so the automatic tensor does not depend on the
    // dynamic flag.
    EXPECT_EQ(world.find<RigidBody>("box")->getInertiaTensor().getMatrix(), InertiaTensor(52, 40, 20).getMatrix());
    EXPECT_EQ(world.find<RigidBody>("mesh")->getInertiaTensor().getMatrix(), InertiaTensor(1, 2, 1).getMatrix());
}

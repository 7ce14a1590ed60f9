/*
 * Loads short scene documents with rigid body geometry elements and checks the objects that come
 * out of them: boxes, spheres, capsules, height fields, convex polyhedra and triangle meshes. Each
 * test makes its own SceneWorld, loads markup into it and looks the results up by name. Where
 * reports are expected, an ExpectedErrors is set up before the load that causes them. A true
 * result from load does not mean that an element was built: a bad index or grid leaves the name
 * unfound while the load succeeds, whereas a child element that belongs to another shape makes
 * load return false.
 */
#include "kvr_testsupport.h"
#include "rbtags_world.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"

#include <gtest/gtest.h>

using namespace kvr;
using namespace kvr::test;

namespace {

// Corners 0 to 3 go round the side at z = -1 and 4 to 7 round the side at z = 1 in the same order,
// so corner i + 4 lies opposite corner i. The face indices depend on this order.
const std::string kCubeVertices = "<vertices>-1 -1 -1 1 -1 -1 1 1 -1 -1 1 -1 -1 -1 1 1 -1 1 1 1 1 -1 1 1</vertices>";
/// Six faces, counter-clockwise from outside; the last is left open.
const std::string kCubeFaces = "<polygons>0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 2 3 7 6 -1 0 4 7 3 -1 1 2 6 5</polygons>";
// Four corners in the plane y = 0, so valid indices are 0 to 3; triangles 0 1 2 and 2 3 0 cover
// the square.
const std::string kSquare = "<vertices>0 0 0 1 0 0 1 0 1 0 0 1</vertices>";
const std::string kMaterials = "<rbmaterial name='ice'/><rbmaterial name='mud'/>";

} // namespace

TEST(GeometryTags, BoxSizesAreHalfEdgesAndTheLastAttributeCounts)
{
    struct Case {
        const char* attributes;
        Point corner;
    };
    // Attributes take effect in document order, and width and xsize set the same component:
    // width='4' xsize='1' ends at 1, and a full corner overwrites the 9 before it. A corner that
    // is not exactly three numbers is ignored, so corner='1 2' xsize='5' leaves (5, 0, 0) and four
    // numbers leave the corner at zero.
    const Case cases[] = {
        {"xsize='1' height='2' length='3'", Point(1, 2, 3)},
        {"width='1' ysize='2' zsize='3'", Point(1, 2, 3)},
        {"corner='1 2' xsize='5'", Point(5, 0, 0)},
        {"width='4' xsize='1'", Point(1, 0, 0)},
        {"xsize='9' corner='1 2 3'", Point(1, 2, 3)},
        {"corner='1 2 3 4'", Point(0, 0, 0)},
    };
    SceneWorld world;
    // The box reports components that are not positive, and is built all the same.
    ExpectedErrors expected("must be greater than zero");
    for (const Case& c : cases) {
        ASSERT_TRUE(world.load(std::string("<rbboxgeometry name='box' ") + c.attributes + "/>"));
        EXPECT_EQ(world.find<RBBoxGeometry>("box")->getCorner(), c.corner) << c.attributes;
        // The next case builds its box under the same name, so this one has to go first or the
        // lookup could return the old box.
        world.engine.destroy(world.find("box"));
    }
}

TEST(GeometryTags, SpheresAndCapsulesTakeTheirNumbersOnlyInTheirForms)
{
    SceneWorld world;
    ASSERT_TRUE(world.load("<rbspheregeometry name='ball' radius='0.75'/><rbspheregeometry name='list' radius='1 1'/>"
                           "<rbcapsulegeometry name='pill' extent='0 1 0' radius='0.5'/>"
                           "<rbcapsulegeometry name='round' extent='2' radius='1'/>"));
    EXPECT_EQ(world.find<RBSphereGeometry>("ball")->getRadius(), 0.75f);
    // Two numbers make a list and not a single number, so the radius stays 0 although the sphere
    // is built.
    EXPECT_EQ(world.find<RBSphereGeometry>("list")->getRadius(), 0.0f);
    // 3 long from cap to cap: the half axis and a radius at each end.
    EXPECT_EQ(world.find<RBCapsuleGeometry>("pill")->getExtent(), Vector(0, 1, 0));
    EXPECT_EQ(world.find<RBCapsuleGeometry>("pill")->getRadius(), 0.5f);
    // The reverse case: a lone 2 is no vector, so the extent stays zero.
    EXPECT_EQ(world.find<RBCapsuleGeometry>("round")->getExtent(), Vector(0, 0, 0));
}

TEST(GeometryTags, HeightsFillTheGridRowByRowAlongX)
{
    SceneWorld world;
    // The resolution 2.9 is cut to 2, so the grid is 3 by 2 and wants six heights. The comma and
    // the word are passed over without taking up a cell, which leaves 0 1 2 3 4 5.
    ASSERT_TRUE(world.load("<rbheightfieldgeometry name='hills' xresolution='3' zresolution='2.9' xsize='4' zsize='2'>"
                           "0, 1 2 word 3 4 5</rbheightfieldgeometry>"
                           "<rbheightfieldgeometry name='hex' xresolution='0x2' zresolution='2' xsize='1' zsize='1'>"
                           "1 2 3 4</rbheightfieldgeometry>"));
    const RBHeightFieldGeometry* hills = world.find<RBHeightFieldGeometry>("hills");
    ASSERT_EQ(hills->getXResolution(), 3);
    ASSERT_EQ(hills->getZResolution(), 2);
    // The index is z * xresolution + x. Row 1 starts at 3, so x = 2 is the sixth number, 5, and x
    // = 0 the fourth, 3. Had the word counted as a zero, these cells would hold 4 and 0.
    EXPECT_EQ(hills->getHeightFieldData()[1 * 3 + 2], 5.0f);
    EXPECT_EQ(hills->getHeightFieldData()[1 * 3 + 0], 3.0f);
    EXPECT_EQ(hills->getXSize(), 4.0f);
    EXPECT_EQ(world.find<RBHeightFieldGeometry>("hex")->getXResolution(), 2);
}

TEST(GeometryTags, HeightsThatDoNotFillTheGridAreReportedAndPaddedWithZero)
{
    SceneWorld world;
    ExpectedErrors expected({"RBHeightFieldGeometryTagReader - 3 heights for a grid of 4",
        "RBHeightFieldGeometryTagReader - 6 heights for a grid of 4", "RBHeightFieldGeometryTagReader - 0 heights"});
    ASSERT_TRUE(
        world.load("<rbheightfieldgeometry name='short' xresolution='2' zresolution='2' xsize='1' zsize='1'>"
                   "1 2 3</rbheightfieldgeometry>"
                   "<rbheightfieldgeometry name='long' xresolution='2' zresolution='2' xsize='1' zsize='1'>"
                   "1 2 3 4 5 6</rbheightfieldgeometry>"
                   "<rbheightfieldgeometry name='empty' xresolution='2' zresolution='2' xsize='1' zsize='1'/>"));
    // The short list leaves its fourth cell at 0. The long one keeps its first four numbers and
    // drops 5 and 6, so the same cell holds 4. Without any text the grid is still built, filled
    // with zeros.
    EXPECT_EQ(world.find<RBHeightFieldGeometry>("short")->getHeightFieldData()[3], 0.0f);
    EXPECT_EQ(world.find<RBHeightFieldGeometry>("long")->getHeightFieldData()[3], 4.0f);
    EXPECT_EQ(world.find<RBHeightFieldGeometry>("empty")->getHeightFieldData()[0], 0.0f);
}

TEST(GeometryTags, AGridThatCannotBeAFieldIsReportedAndBuildsNothing)
{
    // 32768 x 16384 doubles are 2^32 bytes, a block size that wraps to 0.
    const char* const grids[] = {"xresolution='32768' zresolution='16384' xsize='1' zsize='1'",
        "xresolution='-3' zresolution='2' xsize='1' zsize='1'", "xresolution='1' zresolution='2' xsize='1' zsize='1'",
        "xresolution='2' zresolution='2' xsize='-1' zsize='1'", "xresolution='0xFFFFFFFF' zresolution='0xFFFFFFFF'"};
    SceneWorld world;
    for (const char* grid : grids) {
        SCOPED_TRACE(grid);
        // Set up anew for every grid, so that one grid's report cannot stand in for another's. The
        // count of one below also shows that a refused grid gets no second report about its number
        // of heights.
        ExpectedErrors expected("make no height field");
        ASSERT_TRUE(
            world.load(std::string("<rbheightfieldgeometry name='g' ") + grid + ">0 1 2 3</rbheightfieldgeometry>"));
        EXPECT_EQ(world.find("g"), nullptr);
        EXPECT_EQ(expected.seen().size(), 1u);
    }
}

TEST(GeometryTags, APolyhedronClosesItsLastFaceAndDropsAnIncompleteVertex)
{
    SceneWorld world;
    // The faces come before the vertices here, so the order of the two children must not matter.
    // The vertex list has 26 numbers: eight corners of three, and 7 7, which is too little for a
    // ninth.
    ASSERT_TRUE(world.load("<rbconvexpolyhedrongeometry name='cube'>" + kCubeFaces
        + "<vertices>-1 -1 -1 1 -1 -1 1 1 -1 -1 1 -1 -1 -1 1 1 -1 1 1 1 1 -1 1 1 7 7</vertices>"
          "</rbconvexpolyhedrongeometry>"));
    const RBConvexPolyhedronGeometry* cube = world.find<RBConvexPolyhedronGeometry>("cube");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getVertexCount(), 8u);
    // The sixth face has no closing -1, so it counts only because the end of the list closes it.
    // Six faces of four sides make 24 sides, and two share an edge, which gives the 12 edges
    // below.
    EXPECT_EQ(cube->getFaceCount(), 6u);
    EXPECT_EQ(cube->getEdgeCount(), 12u);
}

TEST(GeometryTags, APolyhedronWithAnIndexOutsideItsVerticesOrWithoutFacesBuildsNothing)
{
    SceneWorld world;
    // Only -1 ends a face. Another negative number such as -2 is taken as an index and refused
    // like 99, which lies past the last corner, 7.
    ExpectedErrors expected({"RBConvexPolyhedronGeometryTagReader - polygon index 99 names no vertex of 8",
        "RBConvexPolyhedronGeometryTagReader - polygon index -2 names no vertex of 8",
        "RBConvexPolyhedronGeometryTagReader - 8 vertices and 0 polygon indices make no polyhedron"});
    ASSERT_TRUE(world.load("<rbconvexpolyhedrongeometry name='far'>" + kCubeVertices
        + "<polygons>0 3 2 99</polygons></rbconvexpolyhedrongeometry>"
          "<rbconvexpolyhedrongeometry name='negative'>"
        + kCubeVertices
        + "<polygons>0 3 2 -2</polygons></rbconvexpolyhedrongeometry>"
          "<rbconvexpolyhedrongeometry name='open'>"
        + kCubeVertices + "<polygons/></rbconvexpolyhedrongeometry>"));
    for (const char* name : {"far", "negative", "open"})
        EXPECT_EQ(world.find(name), nullptr) << name;
}

TEST(GeometryTags, MeshTrianglesSkipNegativeNumbersAndDropAnIncompleteLastOne)
{
    SceneWorld world;
    // Without the two -1 the first list is 0 1 2 2 3 0. The second list has seven numbers, so its
    // last 1 starts a third triangle that is dropped. Both meshes end up with the same two
    // triangles.
    ASSERT_TRUE(world.load("<rbtrianglemeshgeometry name='separated'>" + kSquare
        + "<triangles>0 1 2 -1 2 3 0 -1</triangles></rbtrianglemeshgeometry>"
          "<rbtrianglemeshgeometry name='seven'>"
        + kSquare + "<triangles>0 1 2 2 3 0 1</triangles></rbtrianglemeshgeometry>"));
    for (const char* name : {"separated", "seven"}) {
        const RBTriangleMeshGeometry* mesh = world.find<RBTriangleMeshGeometry>(name);
        ASSERT_EQ(mesh->getTriangleCount(), 2u) << name;
        unsigned int i0, i1, i2;
        // The second triangle is the telling one: a -1 kept as an index would shift its corners.
        mesh->getIndices(1, i0, i1, i2);
        EXPECT_EQ((std::vector<unsigned int> {i0, i1, i2}), (std::vector<unsigned int> {2, 3, 0})) << name;
        EXPECT_TRUE(mesh->getMaterialTable().getSize() == 0);
    }
}

TEST(GeometryTags, MeshMaterialIdsNameEntriesOfTheTableTheMaterialChildrenFill)
{
    SceneWorld world;
    ExpectedErrors expected("Material ID only valid in range 0 to 255");
    // With material='true' the numbers go in fours, three corners and a material id: 0 1 2 with id
    // 3, then 2 3 0 with id 300. An id keeps its low eight bits, so 300 becomes 300 - 256 = 44,
    // and the out of range report does not stop the build.
    ASSERT_TRUE(world.load(kMaterials + "<rbtrianglemeshgeometry name='mesh'>" + kSquare
        + "<triangles material='true'>0 1 2 3 2 3 0 300</triangles>"
          "<material id='3' rbmaterial='ice'/><material id='300' rbmaterial='mud'/></rbtrianglemeshgeometry>"));
    const RBTriangleMeshGeometry* mesh = world.find<RBTriangleMeshGeometry>("mesh");
    const Array<RBMaterial*>& table = mesh->getMaterialTable();
    // 300 is entry 44, both as an id of a triangle and of a table entry.
    ASSERT_EQ(table.getSize(), 45u);
    EXPECT_EQ(table[3], world.find("ice"));
    EXPECT_EQ(table[44], world.find("mud"));
    // The table reaches up to its highest id, and entries that no material child names stay null.
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(mesh->getTriangleMaterial(0), world.find("ice"));
    EXPECT_EQ(mesh->getTriangleMaterial(1), world.find("mud"));
}

TEST(GeometryTags, ALaterTrianglesChildReplacesTheIdsOfTheEarlierOne)
{
    SceneWorld world;
    // The first child holds three triangles with id 0, the second two without ids. A count of 2
    // shows that the lists are not joined, and the null id list that the earlier ids go with their
    // triangles. The one table entry comes from the material child alone.
    ASSERT_TRUE(world.load(kMaterials + "<rbtrianglemeshgeometry name='mesh'>" + kSquare
        + "<triangles material='true'>0 1 2 0 2 3 0 0 0 1 3 0</triangles><triangles>0 1 2 2 3 0</triangles>"
          "<material id='0' rbmaterial='ice'/></rbtrianglemeshgeometry>"
          "<rbtrianglemeshgeometry name='plain'>"
        + kSquare + "<triangles>0 1 2 2 3 0</triangles></rbtrianglemeshgeometry>"));
    const RBTriangleMeshGeometry* mesh = world.find<RBTriangleMeshGeometry>("mesh");
    EXPECT_EQ(mesh->getTriangleCount(), 2u);
    EXPECT_EQ(mesh->getMaterialTable().getSize(), 1u);
    EXPECT_EQ(mesh->getTriangleMaterialList(), nullptr);
    EXPECT_EQ(world.find<RBTriangleMeshGeometry>("plain")->getMaterialTable().getSize(), 0u);
}

TEST(GeometryTags, AMeshMaterialNameThatFindsNoMaterialSetsNoEntry)
{
    SceneWorld world;
    ExpectedErrors expected({"RBTriangleMeshGeometryTagReader - material ground not found!",
        "RBTriangleMeshGeometryTagReader - material ice2 not found!"});
    // The name ground does exist, but belongs to a body, so it is reported just like the unknown
    // ice2. Its failed lookup must not clear entry 1, which ice has already filled.
    ASSERT_TRUE(world.load(kMaterials
        + "<rigidbody inertia='infinite' name='ground'/><rbtrianglemeshgeometry name='mesh'>" + kSquare
        + "<triangles>0 1 2 2 3 0</triangles><material id='1' rbmaterial='ice'/><material id='1' rbmaterial='ground'/>"
          "<material id='2' rbmaterial='ice2'/></rbtrianglemeshgeometry>"));
    const Array<RBMaterial*>& table = world.find<RBTriangleMeshGeometry>("mesh")->getMaterialTable();
    // Id 1 needs two entries. The failed id 2 does not grow the table to three.
    ASSERT_EQ(table.getSize(), 2u);
    EXPECT_EQ(table[1], world.find("ice"));
}

TEST(GeometryTags, AMeshIndexOutsideItsVerticesBuildsNothingAndChildrenOfTheOtherShapeFailTheDocument)
{
    SceneWorld world;
    {
        // This expectation ends with the block, so it does not cover the two loads after it, which
        // fail as a whole because of a wrong child element.
        ExpectedErrors expected("RBTriangleMeshGeometryTagReader - triangle index 99 names no vertex of 4");
        ASSERT_TRUE(world.load("<rbtrianglemeshgeometry name='mesh'>" + kSquare
            + "<triangles>0 1 99</triangles></rbtrianglemeshgeometry>"));
        EXPECT_EQ(world.find("mesh"), nullptr);
    }
    EXPECT_FALSE(
        world.load("<rbtrianglemeshgeometry>" + kSquare + "<polygons>0 1 2</polygons></rbtrianglemeshgeometry>"));
    EXPECT_FALSE(world.load(
        "<rbconvexpolyhedrongeometry>" + kCubeVertices + "<triangles>0 1 2</triangles></rbconvexpolyhedrongeometry>"));
    // The last two elements have no names to look up, so counting the geometries is what shows
    // that none of the three loads left one behind.
    EXPECT_EQ(world.count(RBGeometry::classID()), 0);
}

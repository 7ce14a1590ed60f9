/*
 * Loads short XML scenes with materials and material interactions, then asks the rigid body module
 * which friction and restitution a pair of materials gets. A pair without an interaction combines
 * the nominal values of both; a stored interaction replaces that result. Interactions look their
 * materials up while the document is being read, so a material has to stand before the interaction
 * that names it. The last test builds its own engine without the rigid body module.
 */
#include "kvr_testsupport.h"
#include "rbtags_world.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbmaterialtagreaders.h"

#include <gtest/gtest.h>

using namespace kvr;
using namespace kvr::test;

namespace {

// Members follow the output order of getMaterialProperties, dynamic before static, so {0.0f, 0.8f,
// 1.0f} means a static friction of 0.8.
struct Values {
    float dynamicFriction;
    float staticFriction;
    float restitution;
    bool operator==(const Values& o) const
    {
        return dynamicFriction == o.dynamicFriction && staticFriction == o.staticFriction
            && restitution == o.restitution;
    }
};

Values valuesOf(const SceneWorld& world, const RBMaterial* m1, const RBMaterial* m2)
{
    // Zeroed first, so an output the call left unwritten would compare as 0 and not as an
    // indeterminate value.
    Values v {};
    world.module->getMaterialProperties(m1, m2, &v.dynamicFriction, &v.staticFriction, &v.restitution);
    return v;
}

// Nominal values whose combinations (product of frictions, sum of restitutions) differ from
// every value an interaction below sets.
const std::string kMaterials = "<rbmaterial name='a' nominalstaticfriction='0.5' nominaldynamicfriction='0.25'"
                               " nominalrestitution='0.125'/><rbmaterial name='b' nominalstaticfriction='0.5'"
                               " nominaldynamicfriction='0.25' nominalrestitution='0.125'/>";

} // namespace

TEST(MaterialTags, AMaterialTakesItsNominalValuesAndDefaultsToZero)
{
    SceneWorld world;
    ASSERT_TRUE(world.load(kMaterials + "<rbmaterial name='plain'/>"));
    const RBMaterial* a = world.find<RBMaterial>("a");
    EXPECT_EQ(a->getNominalStaticFriction(), 0.5f);
    EXPECT_EQ(a->getNominalDynamicFriction(), 0.25f);
    EXPECT_EQ(a->getNominalRestitution(), 0.125f);
    const RBMaterial* plain = world.find<RBMaterial>("plain");
    EXPECT_EQ(
        plain->getNominalStaticFriction() + plain->getNominalDynamicFriction() + plain->getNominalRestitution(), 0.0f);
}

TEST(MaterialTags, AnInteractionSetsThePairInEitherOrderAndTheLastOneCounts)
{
    SceneWorld world;
    ASSERT_TRUE(world.load(kMaterials + "<rbmaterialinteraction material1='a' material2='b' staticfriction='0.8'/>"));
    const RBMaterial* a = world.find<RBMaterial>("a");
    const RBMaterial* b = world.find<RBMaterial>("b");
    // Attributes left out count as 0 for dynamic friction and 1 for restitution. The nominal
    // values would give 0.0625, 0.25 and 0.25 instead.
    EXPECT_EQ(valuesOf(world, a, b), (Values {0.0f, 0.8f, 1.0f}));
    ASSERT_TRUE(
        world.load("<rbmaterialinteraction material1='b' material2='a' dynamicfriction='0.3' restitution='0'/>"));
    // The later interaction replaces the earlier one as a whole: static friction drops to 0 and
    // does not keep 0.8.
    EXPECT_EQ(valuesOf(world, a, b), (Values {0.3f, 0.0f, 0.0f}));
    EXPECT_EQ(valuesOf(world, b, a), (Values {0.3f, 0.0f, 0.0f}));
}

TEST(MaterialTags, AnInteractionFindsItsMaterialsInTheCurrentDirectory)
{
    SceneWorld world;
    // One name is relative to the open directory and the other absolute; both must resolve.
    ASSERT_TRUE(world.load("<directory name='surfaces'>" + kMaterials
        + "<rbmaterialinteraction material1='a' material2='/surfaces/b' restitution='0.5'/></directory>"));
    EXPECT_EQ(valuesOf(world, world.find<RBMaterial>("/surfaces/a"), world.find<RBMaterial>("/surfaces/b")).restitution,
        0.5f);
}

TEST(MaterialTags, AnInteractionWithAMaterialNotYetReadIsReportedAndNotStored)
{
    SceneWorld world;
    {
        ExpectedErrors expected({"Material1 does not exist.", "Material2 does not exist."});
        // The first interaction precedes both materials. The second finds 'b', but 'body' is a
        // rigid body and no material. Neither makes the load fail.
        ASSERT_TRUE(world.load("<rbmaterialinteraction material1='a' material2='b' restitution='0.5'/>" + kMaterials
            + "<rigidbody inertia='infinite' name='body'/><rbmaterialinteraction material1='b' material2='body' "
              "restitution='0.5'/>"));
    }
    // Nothing stored under a missing material: the pair still combines the nominal values.
    const RBMaterial* b = world.find<RBMaterial>("b");
    EXPECT_EQ(valuesOf(world, world.find<RBMaterial>("a"), b).restitution, 0.25f);
    // Had the second interaction been stored with a null partner, this would be 0.5 and not b's
    // own 0.125.
    EXPECT_EQ(valuesOf(world, b, nullptr).restitution, 0.125f);
}

TEST(MaterialTags, AnInteractionNeedsARigidBodyModuleInTheEngine)
{
    Engine engine(nullptr);
    auto* reader = new ReaderModule;
    engine.insert(reader);
    // Registered by hand, because no rigid body module is there to do it.
    reader->registerTagReader("/rbmaterial", RBMaterialTagReader());
    reader->registerTagReader("/rbmaterialinteraction", RBMaterialInteractionTagReader());
    {
        ExpectedErrors expected("RigidBodyModule not inserted into engine.");
        // Material 'a' is read first, so the absent module is the one thing left to report.
        EXPECT_TRUE(reader->loadXMLFromString("<kvr><rbmaterial name='a'/>"
                                              "<rbmaterialinteraction material1='a' material2='a'/></kvr>"));
    }
    engine.destroyAll();
}

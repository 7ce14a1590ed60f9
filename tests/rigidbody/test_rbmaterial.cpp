/*
 * Checks that a default material reads zero friction and restitution and reports its class id and
 * name, and that values come back unchanged, without a range check, through constructor, setters
 * and copy.
 */
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbmaterial.h"

#include <gtest/gtest.h>

using namespace kvr;

namespace {

// Making and destroying a material allocates nothing, so one may live in static storage.
RBMaterial s_ice(0.05f, 0.03f, 0.1f);

} // namespace

TEST(RBMaterial, NewMaterialHasNoFrictionAndNoBounce)
{
    const RBMaterial material;
    EXPECT_EQ(material.getNominalStaticFriction(), 0.0f);
    EXPECT_EQ(material.getNominalDynamicFriction(), 0.0f);
    EXPECT_EQ(material.getNominalRestitution(), 0.0f);
    EXPECT_TRUE(material.hasCapability(ClassId::kRBMaterial));
    EXPECT_STREQ(material.getClassName(), "RBMaterial");
}

TEST(RBMaterial, ValuesAreKeptAsGivenAndCopied)
{
    // Exact comparison holds because the same float literal is stored and read with no arithmetic
    // between.
    EXPECT_EQ(s_ice.getNominalStaticFriction(), 0.05f);
    RBMaterial rubber(0.9f, 0.8f, 0.7f);
    rubber.setNominalRestitution(-2.0f); // not clamped
    rubber.setNominalStaticFriction(1.5f);
    rubber.setNominalDynamicFriction(1.25f);
    // Copied after the setters ran, so the copy must show their values, not the constructor's.
    const RBMaterial copy(rubber);
    EXPECT_EQ(copy.getNominalStaticFriction(), 1.5f);
    EXPECT_EQ(copy.getNominalDynamicFriction(), 1.25f);
    EXPECT_EQ(copy.getNominalRestitution(), -2.0f);
}

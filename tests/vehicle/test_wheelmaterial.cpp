// The tyre materials: the plain tyre's fixed grip, the brush model's grip against the slip, and
// their stored forms.

#include "kvr_storedform.h"
#include "kvr_testsupport.h"
#include "vehicle/kvr_vwheelrbinteraction.h"
#include "wheel_world.h"

#include <gtest/gtest.h>

namespace kvr::test {
namespace {

/// A car standing on a box of friction 1, its right front wheel's ground pair combining the
/// tyre with the ground by products: static friction 1 and dynamic friction 0.8 for the brush
/// tyre below.
class TyreOnGround : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.rigidBodies->setFrictionOperation(RigidBodyModule::PRODUCT);
        world.boxGround();
        world.car(kTouchHeight - 0.02f, &brush);
        world.run(kWheelStep);
        ground = world.wheels[0]->getGroundInteraction();
        ASSERT_NE(ground, nullptr);
        ASSERT_FLOAT_EQ(ground->getStaticFriction(), 1.0f);
        ASSERT_FLOAT_EQ(ground->getDynamicFriction(), 0.8f);
    }

    /// Lateral and longitudinal coefficients of the brush tyre.
    std::pair<float, float> brushGrip(float sideSlip, float forwardVelocity, float wheelVelocity) const
    {
        float lateral = -1.0f;
        float longitudinal = -1.0f;
        brush.computeFrictionCoeficients(ground, sideSlip, forwardVelocity, wheelVelocity, lateral, longitudinal);
        return {lateral, longitudinal};
    }

    static void expectGrip(std::pair<float, float> grip, float lateral, float longitudinal)
    {
        EXPECT_FLOAT_EQ(grip.first, lateral);
        EXPECT_FLOAT_EQ(grip.second, longitudinal);
    }

    VBrushWheelMaterial brush {1.0f, 0.8f, 0.5f, 0.0001f, 100.0f, 10.0f};
    WheelWorld world;
    const VWheelRBInteraction* ground = nullptr;
};

TEST_F(TyreOnGround, PlainTyreGripsWithTheStaticFrictionWhateverTheSlip)
{
    VWheelMaterial plain(1.0f, 0.8f, 0.5f, 0.0001f);
    for (float slip : {0.0f, 0.3f, 5.0f}) {
        float lateral = -1.0f;
        float longitudinal = -1.0f;
        plain.computeFrictionCoeficients(ground, slip, -10.0f, 10.0f + slip, lateral, longitudinal);
        EXPECT_FLOAT_EQ(lateral, 1.0f);
        EXPECT_FLOAT_EQ(longitudinal, 1.0f);
    }
}

TEST_F(TyreOnGround, BrushTyreAtRestOrRollingCleanlyGripsWithTheStaticFriction)
{
    expectGrip(brushGrip(0.0f, 0.0f, 0.0f), 1.0f, 1.0f);
    expectGrip(brushGrip(0.7f, 0.0f, 0.0f), 1.0f, 1.0f);
    expectGrip(brushGrip(0.0f, -10.0f, 10.0f), 1.0f, 1.0f);
}

TEST_F(TyreOnGround, BrushTyreWithASmallSideSlipSticksOverPartOfThePatch)
{
    // alpha = 0.01, kappa = 0: S = 1, x_s = (1 - 3) / 3 * 0.5 = -1/3; sticking
    // 100 * 0.01 * (0.5 + 1/3)^2 / 2 = 0.347222; sliding 0.2 * (0.25 - 0.25 + 1/27) / 0.125
    // = 0.059259, all of it lateral.
    const auto [lateral, longitudinal] = brushGrip(0.1f, -10.0f, 10.0f);
    EXPECT_NEAR(lateral, 0.347222f + 0.059259f, 1e-5f);
    EXPECT_NEAR(longitudinal, 0.0f, 1e-6f);
}

TEST_F(TyreOnGround, BrushTyreSlidingWhollyGripsWithTheDynamicFrictionSharedBySlip)
{
    // A locked wheel: kappa = 1, the whole patch slides, all of it lengthwise.
    expectGrip(brushGrip(0.0f, -10.0f, 0.0f), 0.0f, 0.8f);
    // Slipping 3 sideways and 4 lengthwise: the sliding share goes 3 : 4 of 5.
    const auto [lateral, longitudinal] = brushGrip(3.0f, -10.0f, 6.0f);
    EXPECT_NEAR(lateral, 0.8f * 3 / 5, 1e-5f);
    EXPECT_NEAR(longitudinal, 0.8f * 4 / 5, 1e-5f);
}

TEST_F(TyreOnGround, BrushTyreSpinningAgainstItsTravelSlipsWithBothSpeeds)
{
    // Rolling forward at 10 m/s with the wheel spinning backwards at road speed: the tyre slides
    // at 20 m/s and grips with the dynamic friction, as a locked wheel does.
    expectGrip(brushGrip(0.0f, -10.0f, -10.0f), 0.0f, 0.8f);
    expectGrip(brushGrip(0.0f, 10.0f, 10.0f), 0.0f, 0.8f);
}

TEST_F(TyreOnGround, ANullGroundIsReportedAndLeavesTheCoefficients)
{
    ExpectedErrors expected("groundInteraction may not be NULL");
    float lateral = 7.0f;
    float longitudinal = 8.0f;
    brush.computeFrictionCoeficients(nullptr, 1.0f, -1.0f, 1.0f, lateral, longitudinal);
    VWheel::defaultMaterial.computeFrictionCoeficients(nullptr, 1.0f, -1.0f, 1.0f, lateral, longitudinal);
    EXPECT_EQ(lateral, 7.0f);
    EXPECT_EQ(longitudinal, 8.0f);
}

TEST(WheelMaterial, DefaultsAreThoseOfTheSharedTyre)
{
    const VWheelMaterial& shared = VWheel::defaultMaterial;
    EXPECT_FLOAT_EQ(shared.getNominalStaticFriction(), 1.4f);
    EXPECT_FLOAT_EQ(shared.getNominalDynamicFriction(), 1.2f);
    EXPECT_FLOAT_EQ(shared.getNominalRestitution(), 0.5f);
    EXPECT_FLOAT_EQ(shared.getRollingFriction(), 0.0001f);
    VBrushWheelMaterial brush;
    EXPECT_FLOAT_EQ(brush.getNominalStaticFriction(), 1.4f);
    EXPECT_FLOAT_EQ(brush.getLateralStiffness(), 100.0f);
    EXPECT_FLOAT_EQ(brush.getLongitudinalStiffness(), 10.0f);
    EXPECT_TRUE(brush.hasCapability(ClassId::kVWheelMaterial));
    EXPECT_TRUE(brush.hasCapability(ClassId::kRBMaterial));
    EXPECT_EQ(brush.getClassID(), 5007u);
    EXPECT_EQ(shared.getClassID(), 5005u);
}

TEST(WheelMaterial, StoredFormsAppendTheirValuesToTheMaterialsOwn)
{
    RBMaterial base(1.0f, 0.8f, 0.5f);
    VWheelMaterial plain(1.0f, 0.8f, 0.5f, 0.5f);
    VBrushWheelMaterial brush(1.0f, 0.8f, 0.5f, 0.5f, 100.0f, 10.0f);
    const Bytes baseBytes = PlainItemForm().write(&base);
    Bytes plainBytes = PlainItemForm().write(&plain);
    Bytes brushBytes = PlainItemForm().write(&brush);
    // Big-endian reals: 0.5 rolling friction, then 100 and 10.
    EXPECT_EQ(Bytes(plainBytes.begin(), plainBytes.begin() + long(baseBytes.size())), baseBytes);
    EXPECT_EQ(Bytes(plainBytes.begin() + long(baseBytes.size()), plainBytes.end()), (Bytes {0x3F, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(brushBytes.begin(), brushBytes.begin() + long(plainBytes.size())), plainBytes);
    EXPECT_EQ(Bytes(brushBytes.begin() + long(plainBytes.size()), brushBytes.end()),
        (Bytes {0x42, 0xC8, 0x00, 0x00, 0x41, 0x20, 0x00, 0x00}));

    PlainItemForm form;
    form.write(&brush);
    VBrushWheelMaterial read;
    ASSERT_TRUE(form.read(&read));
    EXPECT_FLOAT_EQ(read.getNominalDynamicFriction(), 0.8f);
    EXPECT_FLOAT_EQ(read.getRollingFriction(), 0.5f);
    EXPECT_FLOAT_EQ(read.getLateralStiffness(), 100.0f);
    EXPECT_FLOAT_EQ(read.getLongitudinalStiffness(), 10.0f);
}

} // namespace
} // namespace kvr::test

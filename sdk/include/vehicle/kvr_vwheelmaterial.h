#pragma once

#include "kvr_debug.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "vehicle/kvr_vclassids.h"

namespace kvr {

class VWheelRBInteraction;

/// A tyre: a rigid-body material, which the rigid-body module combines with the ground's into the
/// friction of each wheel-ground pair, plus a rolling friction and the rule that bounds the tyre's
/// grip. The wheel solver asks `computeFrictionCoeficients` in every sweep with ground contact;
/// the coefficients times the sweep's normal impulse bound the lateral and longitudinal tyre
/// impulses.
///
/// This plain tyre grips with the pair's combined static friction in both directions, whatever
/// the slip: its limits form a fixed box. Wheels without a material of their own share
/// `VWheel::defaultMaterial`.
class KVR_API VWheelMaterial : public RBMaterial {
    KVR_ITEM(VWheelMaterial, RBMaterial)
    KVR_SERIALIZED

public:
    /// Static friction 1.4, dynamic friction 1.2, restitution 0.5, rolling friction 0.0001.
    VWheelMaterial();
    VWheelMaterial(float staticFriction, float dynamicFriction, float restitution, float rollingFriction);
    /// Copies all values; the copy is not announced.
    VWheelMaterial(const VWheelMaterial& other);
    VWheelMaterial& operator=(const VWheelMaterial& other);
    ~VWheelMaterial() override;

    /// The lateral and longitudinal grip coefficients for one sweep. `sideSlip` is the ground's
    /// velocity relative to the vehicle along the tyre's side direction; `forwardVelocity` the
    /// same along its forward direction (negative while the car rolls forward);
    /// `wheelVelocity` the axle's angular velocity times the radius (positive rolling forward),
    /// all in m/s. The ground's values come from the interaction's combined friction. A null
    /// interaction is reported and leaves both outputs as they are.
    virtual void computeFrictionCoeficients(const VWheelRBInteraction* groundInteraction, float sideSlip,
        float forwardVelocity, float wheelVelocity, float& lateral, float& longitudinal) const;

    /// Resistance to rolling: times the normal impulse, the largest angular impulse per sweep
    /// that opposes the spin. Not republished.
    float getRollingFriction() const { return m_rollingFriction; }
    /// A value that is not a finite number is reported and not taken, by this setter, the
    /// constructors and the stored form alike (a constructor then keeps the default).
    void setRollingFriction(float friction);

protected:
    /// False, after a report, for a null interaction.
    static bool checkGroundInteraction(const VWheelRBInteraction* groundInteraction)
    {
        if (groundInteraction)
            return true;
        KVR_ERROR("groundInteraction may not be NULL");
        return false;
    }

private:
    void announceWheelMaterial() const;

    float m_rollingFriction = kDefaultRollingFriction;

    static constexpr float kDefaultStaticFriction = 1.4f;
    static constexpr float kDefaultDynamicFriction = 1.2f;
    static constexpr float kDefaultRestitution = 0.5f;
    static constexpr float kDefaultRollingFriction = 0.0001f;
};

/// A tyre whose grip follows the slip, by a brush model of the contact patch: the patch runs
/// from -a to +a (a = 0.5); bristles at its front stick and bend with the slip, those behind the
/// point x_s slide with the dynamic friction. The sticking part grows with each direction's
/// stiffness and slip ratio until the whole patch slides; the sliding part is shared between
/// the directions by their slip speeds. A wheel standing still on the ground grips with the
/// pair's static friction in both directions.
class KVR_API VBrushWheelMaterial : public VWheelMaterial {
    KVR_ITEM(VBrushWheelMaterial, VWheelMaterial)
    KVR_SERIALIZED

public:
    /// The plain tyre's defaults, lateral stiffness 100 and longitudinal stiffness 10.
    VBrushWheelMaterial();
    VBrushWheelMaterial(float staticFriction, float dynamicFriction, float restitution, float rollingFriction,
        float lateralStiffness, float longitudinalStiffness);
    VBrushWheelMaterial(const VBrushWheelMaterial& other);
    VBrushWheelMaterial& operator=(const VBrushWheelMaterial& other);
    ~VBrushWheelMaterial() override;

    /// The slip ratios are the slip speeds over the larger of the wheel's and the ground's
    /// speed. The longitudinal slip speed is `wheelVelocity + forwardVelocity`, signed, so that
    /// a wheel spinning against its travel slips with the sum of the two speeds. With no slip
    /// at all, and at a standstill, both coefficients are the static friction.
    void computeFrictionCoeficients(const VWheelRBInteraction* groundInteraction, float sideSlip, float forwardVelocity,
        float wheelVelocity, float& lateral, float& longitudinal) const override;

    /// Not republished.
    float getLateralStiffness() const { return m_lateralStiffness; }
    /// Stiffnesses that are not finite numbers are reported and not taken, as the rolling friction is.
    void setLateralStiffness(float stiffness);
    float getLongitudinalStiffness() const { return m_longitudinalStiffness; }
    void setLongitudinalStiffness(float stiffness);

private:
    void announceBrushMaterial() const;

    float m_lateralStiffness = kDefaultLateralStiffness;
    float m_longitudinalStiffness = kDefaultLongitudinalStiffness;

    static constexpr float kDefaultLateralStiffness = 100.0f;
    static constexpr float kDefaultLongitudinalStiffness = 10.0f;
};

} // namespace kvr

// The tyre materials: their values, their stored forms and the two grip rules.

#include "vehicle/kvr_vwheelmaterial.h"

#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "vehicle/kvr_vwheelrbinteraction.h"

#include <cmath>

namespace kvr {

// --- Plain tyre ------------------------------------------------------------------------------

VWheelMaterial::VWheelMaterial()
    : RBMaterial(kDefaultStaticFriction, kDefaultDynamicFriction, kDefaultRestitution)
{
    // Runs from the constructor body, once the base and the member initialisers are done, so the
    // published rolling friction is the one the object starts with.
    announceWheelMaterial();
}

// The base class takes the first three values; only the rolling friction is kept here. It is
// stored before the announcement, so the debugger is shown the given value.
VWheelMaterial::VWheelMaterial(float staticFriction, float dynamicFriction, float restitution, float rollingFriction)
    : RBMaterial(staticFriction, dynamicFriction, restitution)
{
    takeFinite(m_rollingFriction, rollingFriction, "VWheelMaterial", "Rolling friction");
    announceWheelMaterial();
}

VWheelMaterial::VWheelMaterial(const VWheelMaterial& other) = default;
VWheelMaterial& VWheelMaterial::operator=(const VWheelMaterial& other) = default;
VWheelMaterial::~VWheelMaterial() = default;

// Shared by both constructors. A brush tyre passes through here too, since its constructors run
// this class's first, and then announces itself with its own two values.
void VWheelMaterial::announceWheelMaterial() const
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Rolling friction", m_rollingFriction);
}

// The plain rule ignores slip and speed: both directions get the static friction of the
// wheel-ground pair, which is combined from tyre and ground and is not this material's own value.
void VWheelMaterial::computeFrictionCoeficients(
    const VWheelRBInteraction* groundInteraction, float, float, float, float& lateral, float& longitudinal) const
{
    // On this early return neither output is written, so the caller's variables keep what they
    // held before.
    if (!checkGroundInteraction(groundInteraction))
        return;
    lateral = groundInteraction->getStaticFriction();
    longitudinal = lateral;
}

void VWheelMaterial::setRollingFriction(float friction)
{
    // It bounds the rolling row of every sweep with ground contact.
    takeFinite(m_rollingFriction, friction, "VWheelMaterial", "Rolling friction");
}

// The base values come first, then the rolling friction. The input overload reads in the same
// order, so a change to one needs the same change in the other.
void VWheelMaterial::serialize(SerializeOutputAdapter* out)
{
    RBMaterial::serialize(out);
    out->writeReal(m_rollingFriction);
}

void VWheelMaterial::serialize(SerializeInputAdapter* in)
{
    RBMaterial::serialize(in);
    takeFinite(m_rollingFriction, in->readReal(), "VWheelMaterial", "Rolling friction");
    // The constructor already published this entry with the starting value, so the loaded one has
    // to be sent again.
    KVR_REMOTE_REPUBLISH(this, "Rolling friction", m_rollingFriction);
}

// --- Brush tyre ------------------------------------------------------------------------------

namespace {

/// Half the length of the contact patch, in the model's own units.
constexpr float kHalfPatch = 0.5f;
/// One third, as the model has always rounded it.
constexpr float kOneThird = 0.33333334f;

/// The bending force of the sticking bristles from x_s to a, for stiffness c and slip ratio s:
/// |c s (a - x_s)^2 / 2|, expanded.
float stickingForce(float stiffness, float slipRatio, float split)
{
    const float a = kHalfPatch;
    // The result is a magnitude, whatever the sign of the slip. It falls to zero at split = a,
    // where nothing sticks; with stiffness 3, slip ratio 1 and split 0 it is 0.375.
    return std::fabs(-0.5f * stiffness * a * a * slipRatio - 0.5f * stiffness * split * split * slipRatio
        + stiffness * a * split * slipRatio);
}

} // namespace

VBrushWheelMaterial::VBrushWheelMaterial() { announceBrushMaterial(); }

VBrushWheelMaterial::VBrushWheelMaterial(float staticFriction, float dynamicFriction, float restitution,
    float rollingFriction, float lateralStiffness, float longitudinalStiffness)
    : VWheelMaterial(staticFriction, dynamicFriction, restitution, rollingFriction)
{
    takeFinite(m_lateralStiffness, lateralStiffness, "VBrushWheelMaterial", "Lateral stiffness");
    takeFinite(m_longitudinalStiffness, longitudinalStiffness, "VBrushWheelMaterial", "Longitudinal stiffness");
    announceBrushMaterial();
}

VBrushWheelMaterial::VBrushWheelMaterial(const VBrushWheelMaterial& other) = default;
VBrushWheelMaterial& VBrushWheelMaterial::operator=(const VBrushWheelMaterial& other) = default;
VBrushWheelMaterial::~VBrushWheelMaterial() = default;

// Called last in the constructors, after the stiffnesses are set, because it publishes their
// current values.
void VBrushWheelMaterial::announceBrushMaterial() const
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Lateral stiffness", m_lateralStiffness);
    KVR_REMOTE_PUBLISH(this, "Longitudinal stiffness", m_longitudinalStiffness);
}

// Brush model: the slip is turned into ratios, these give the point where the patch changes from
// sliding to sticking, and each direction then sums its share of the sliding friction and its own
// sticking force. Both results are magnitudes without the direction of the slip.
void VBrushWheelMaterial::computeFrictionCoeficients(const VWheelRBInteraction* groundInteraction, float sideSlip,
    float forwardVelocity, float wheelVelocity, float& lateral, float& longitudinal) const
{
    if (!checkGroundInteraction(groundInteraction))
        return;
    const float staticFriction = groundInteraction->getStaticFriction();
    const float dynamicFriction = groundInteraction->getDynamicFriction();

    const float wheelSpeed = std::fabs(wheelVelocity);
    const float groundSpeed = std::fabs(forwardVelocity);
    const float sideSpeed = std::fabs(sideSlip);
    // The ground moves backwards under a wheel rolling forwards, so the two signed velocities
    // cancel exactly when the tyre rolls without slipping.
    const float longitudinalSlipSpeed = std::fabs(wheelVelocity + forwardVelocity);

    // Becomes the larger of the two speeds, so it stays zero only when neither the wheel nor the
    // ground moves forwards. A locked wheel over moving ground and a wheel spinning on the spot
    // both get a longitudinal ratio of 1.
    float referenceSpeed = 0.0f;
    if (groundSpeed < wheelSpeed)
        referenceSpeed = wheelSpeed;
    else if (groundSpeed > 0.0f)
        referenceSpeed = groundSpeed;
    const float slipSpeed = kvr::sqrt(sideSpeed * sideSpeed + longitudinalSlipSpeed * longitudinalSlipSpeed);
    // Standing still, or rolling without any slip: the whole patch sticks.
    if (referenceSpeed == 0.0f || slipSpeed == 0.0f) {
        // Leaving here also keeps the divisions by referenceSpeed and slipSpeed below from
        // dividing by zero. With no forward motion at all, even a sideways slip gets the full
        // static friction.
        lateral = staticFriction;
        longitudinal = staticFriction;
        return;
    }
    const float alpha = sideSpeed / referenceSpeed;
    const float kappa = longitudinalSlipSpeed / referenceSpeed;

    const float a = kHalfPatch;
    const float cx = m_longitudinalStiffness;
    const float cy = m_lateralStiffness;
    // Both slip directions load the same bristles, so their stiffness-weighted ratios are joined
    // into one length that decides where sticking ends.
    const float bending = kvr::sqrt(std::fabs(cx * cx * kappa * kappa + cy * cy * alpha * alpha));
    // The patch slides from -a to x_s. Without static friction nothing sticks.
    float split = a;
    if (staticFriction > 0.0f)
        split = (bending * 4.0f * a * a - 3.0f * staticFriction) * kOneThird * a / staticFriction;
    // With a = 0.5 and static friction 1, a bending of 0 gives -0.5 (all sticks), 3 gives 0 and 6
    // gives 0.5 (all slides). Larger bending would put the point outside the patch, hence the
    // clamp.
    split = kvr::max(kvr::min(split, a), -a);

    const float lateralSticking = stickingForce(cy, alpha, split);
    const float longitudinalSticking = stickingForce(cx, kappa, split);
    // Grows from zero at split = -a to the full dynamic friction at split = a; at split 0 it is
    // half of it.
    const float sliding
        = 0.25f * dynamicFriction * (2.0f * a * a * a + 3.0f * a * a * split - split * split * split) / (a * a * a);

    // The sliding part is shared out along the slip direction, while each sticking part already
    // belongs to its own axis. For pure longitudinal slip with sticking 0.375, dynamic friction
    // 0.8 and split 0, the longitudinal result is 0.4 + 0.375 = 0.775.
    lateral = sideSpeed * sliding / slipSpeed + lateralSticking;
    longitudinal = longitudinalSlipSpeed * sliding / slipSpeed + longitudinalSticking;
}

void VBrushWheelMaterial::setLateralStiffness(float stiffness)
{
    // The stiffnesses scale the slip of every sweep with ground contact.
    takeFinite(m_lateralStiffness, stiffness, "VBrushWheelMaterial", "Lateral stiffness");
}

void VBrushWheelMaterial::setLongitudinalStiffness(float stiffness)
{
    takeFinite(m_longitudinalStiffness, stiffness, "VBrushWheelMaterial", "Longitudinal stiffness");
}

void VBrushWheelMaterial::serialize(SerializeOutputAdapter* out)
{
    // The plain tyre's values go first, so the stored form of a brush tyre begins with that of a
    // plain one.
    VWheelMaterial::serialize(out);
    out->writeReal(m_lateralStiffness);
    out->writeReal(m_longitudinalStiffness);
}

void VBrushWheelMaterial::serialize(SerializeInputAdapter* in)
{
    VWheelMaterial::serialize(in);
    // Lateral before longitudinal, as written; swapping the two reads would exchange the
    // stiffnesses without any error.
    takeFinite(m_lateralStiffness, in->readReal(), "VBrushWheelMaterial", "Lateral stiffness");
    takeFinite(m_longitudinalStiffness, in->readReal(), "VBrushWheelMaterial", "Longitudinal stiffness");
    KVR_REMOTE_REPUBLISH(this, "Lateral stiffness", m_lateralStiffness);
    KVR_REMOTE_REPUBLISH(this, "Longitudinal stiffness", m_longitudinalStiffness);
}

} // namespace kvr

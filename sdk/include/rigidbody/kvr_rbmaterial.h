#pragma once

#include "kvr_item.h"
#include "rigidbody/kvr_rbclassids.h"

namespace kvr {

/// What a surface contributes to a contact: its friction coefficients and its bounce. Elements
/// and triangles refer to a material without owning it, and several may share one. The values
/// of a contact come from the two materials through the rigid-body module: a material
/// interaction stored for exactly that pair, or else the module's combining operations
/// (`RigidBodyModule::getMaterialProperties`). A change reaches a contact when its row is next
/// filled. No value is checked or clamped.
///
/// A material may live in static storage: making and destroying one allocates nothing.
class KVR_API RBMaterial : public Item {
    KVR_ITEM(RBMaterial, Item)
    KVR_SERIALIZED

public:
    /// No friction and no bounce.
    RBMaterial();
    RBMaterial(float staticFriction, float dynamicFriction, float restitution);
    RBMaterial(const RBMaterial& other);
    RBMaterial& operator=(const RBMaterial& other);

    /// The coefficient against sticking, while a contact slides no faster than the module's rest velocity.
    float getNominalStaticFriction() const { return m_staticFriction; }
    /// The coefficient while a contact slides.
    float getNominalDynamicFriction() const { return m_dynamicFriction; }
    float getNominalRestitution() const { return m_restitution; }
    void setNominalStaticFriction(float friction);
    void setNominalDynamicFriction(float friction);
    void setNominalRestitution(float restitution);

private:
    void announceValues() const;

    // Stored as dynamic friction, static friction, restitution.
    float m_staticFriction = 0.0f;
    float m_dynamicFriction = 0.0f;
    float m_restitution = 0.0f;
};

} // namespace kvr

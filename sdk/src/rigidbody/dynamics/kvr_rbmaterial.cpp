/*
 * Holds a material's nominal friction and restitution values and mirrors them to the remote
 * debugger. The two value constructors announce the object with its values, and each setter stores
 * first and then republishes under the same label. Values are stored as given, with no range
 * check.
 */
#include "rigidbody/kvr_rbmaterial.h"

#include "kvr_remotedebug.h"

namespace kvr {

RBMaterial::RBMaterial() { announceValues(); }

RBMaterial::RBMaterial(float staticFriction, float dynamicFriction, float restitution)
    : m_staticFriction(staticFriction)
    , m_dynamicFriction(dynamicFriction)
    , m_restitution(restitution)
{
    announceValues();
}

// Copying takes over the values without a call to announceValues().
RBMaterial::RBMaterial(const RBMaterial& other) = default;
RBMaterial& RBMaterial::operator=(const RBMaterial& other) = default;

void RBMaterial::announceValues() const
{
    // The object is announced first, since the values below are published against its address.
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Nominal static friction", m_staticFriction);
    KVR_REMOTE_PUBLISH(this, "Nominal dynamic friction", m_dynamicFriction);
    KVR_REMOTE_PUBLISH(this, "Nominal restitution", m_restitution);
}

void RBMaterial::setNominalStaticFriction(float friction)
{
    m_staticFriction = friction;
    KVR_REMOTE_REPUBLISH(this, "Nominal static friction", m_staticFriction);
}

void RBMaterial::setNominalDynamicFriction(float friction)
{
    m_dynamicFriction = friction;
    KVR_REMOTE_REPUBLISH(this, "Nominal dynamic friction", m_dynamicFriction);
}

void RBMaterial::setNominalRestitution(float restitution)
{
    m_restitution = restitution;
    KVR_REMOTE_REPUBLISH(this, "Nominal restitution", m_restitution);
}

} // namespace kvr

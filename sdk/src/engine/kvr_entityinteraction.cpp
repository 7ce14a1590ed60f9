#include "kvr_entityinteraction.h"

#include "kvr_debug.h"
#include "kvr_entity.h"
#include "kvr_remotedebug.h"

namespace kvr {

EntityInteraction::EntityInteraction() { announceEntityInteraction(); }

EntityInteraction::EntityInteraction(Entity* entity1, Entity* entity2)
    : m_entity1(entity1)
    , m_entity2(entity2)
{
    announce(RemoteDebug::kInteraction, className());
    if (m_entity1)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(m_entity1, this, RemoteDebug::kObjectMask));
    if (m_entity2)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(m_entity2, this, RemoteDebug::kObjectMask));
    KVR_REMOTE_PUBLISH(this, "Entity 1", static_cast<const void*>(m_entity1));
    KVR_REMOTE_PUBLISH(this, "Entity 2", static_cast<const void*>(m_entity2));
}

EntityInteraction::EntityInteraction(const EntityInteraction& other)
    : Interaction(other)
    , m_entity1(other.m_entity1)
    , m_entity2(other.m_entity2)
{
}

EntityInteraction& EntityInteraction::operator=(const EntityInteraction& other)
{
    Interaction::operator=(other);
    m_entity1 = other.m_entity1;
    m_entity2 = other.m_entity2;
    return *this;
}

EntityInteraction::~EntityInteraction()
{
    leaveEngines();
    // Deleted while its entities still list it, as when the engine that held them all was deleted
    // first and nobody could remove it any more: the entities forget it, or their own deletion
    // would reach it. Only while it is listed are its sides sure to be alive or null.
    if (!m_listed)
        return;
    if (m_entity1)
        m_entity1->removePersistentInteraction(this);
    if (m_entity2)
        m_entity2->removePersistentInteraction(this);
}

void EntityInteraction::announceEntityInteraction()
{
    announce(RemoteDebug::kInteraction, className());
    KVR_REMOTE_PUBLISH(this, "Entity 1", static_cast<const void*>(m_entity1));
    KVR_REMOTE_PUBLISH(this, "Entity 2", static_cast<const void*>(m_entity2));
}

void EntityInteraction::setEntity1(Entity* entity)
{
    if (entity != m_entity1 && takesNewEntity())
        replaceEntity(m_entity1, entity, "Entity 1");
}

void EntityInteraction::setEntity2(Entity* entity)
{
    if (entity != m_entity2 && takesNewEntity())
        replaceEntity(m_entity2, entity, "Entity 2");
}

bool EntityInteraction::takesNewEntity() const
{
    // The engine keeps an inserted interaction in the lists of both its entities, through which
    // an entity's deletion reaches it: a side changed in place would be missing from the new
    // entity's list, and the interaction would go on using that entity after its deletion.
    if (m_listed) {
        KVR_ERROR("The entities of an inserted " << getClassName() << " are not changed: remove it first");
        return false;
    }
    return true;
}

void EntityInteraction::forgetEntity(const Entity* entity)
{
    if (m_entity1 == entity)
        replaceEntity(m_entity1, nullptr, "Entity 1");
    if (m_entity2 == entity)
        replaceEntity(m_entity2, nullptr, "Entity 2");
}

void EntityInteraction::replaceEntity(Entity*& side, Entity* entity, const char* label)
{
    if (side)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(side, this, RemoteDebug::kObjectMask));
    side = entity;
    if (side)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(side, this, RemoteDebug::kObjectMask));
    KVR_REMOTE_REPUBLISH(this, label, static_cast<const void*>(side));
}

} // namespace kvr

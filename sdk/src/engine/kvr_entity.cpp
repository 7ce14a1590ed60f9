#include "kvr_entity.h"

#include "kvr_action.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_entityinteraction.h"
#include "kvr_remotedebug.h"

namespace kvr {

Entity::Entity() { announceEntity(); }

Entity::Entity(unsigned int type, bool active)
    : m_type(type)
    , m_active(active)
{
    announceEntity();
}

Entity::Entity(const Entity& other)
    : Item(other)
    , m_type(other.m_type)
    , m_active(other.m_active)
    , m_entityEventHandler(other.m_entityEventHandler)
{
}

Entity& Entity::operator=(const Entity& other)
{
    Item::operator=(other);
    m_type = other.m_type;
    m_active = other.m_active;
    m_entityEventHandler = other.m_entityEventHandler;
    return *this;
}

Entity::~Entity() = default;

void Entity::announceEntity()
{
    announce(RemoteDebug::kPlainObject, "Entity");
    KVR_REMOTE_PUBLISH(this, "Type", m_type);
    KVR_REMOTE_PUBLISH(this, "Active", m_active);
}

void Entity::requestActivation()
{
    if (m_engine)
        m_engine->requestActivation(this);
    else
        setActive(true);
}

void Entity::requestDeactivation()
{
    if (m_engine)
        m_engine->requestDeactivation(this);
    else
        setActive(false);
}

void Entity::setType(unsigned int type)
{
    m_type = type;
    KVR_REMOTE_REPUBLISH(this, "Type", m_type);
}

void Entity::setActive(bool active)
{
    if (active != m_active)
        KVR_REMOTE_REPUBLISH(this, "Active", active);
    if (m_engine)
        m_engine->setActive(this, active);
    else
        m_active = active;
}

void Entity::onUpdate(float) { }
void Entity::onNotify() { }
void Entity::onActivate() { }
void Entity::onDeactivate() { }
void Entity::onInsert() { }
void Entity::onRemove() { }

bool Entity::canActivate() const
{
    for (unsigned int i = 0; i < m_actions.getSize(); ++i)
        if (!m_actions[i]->canActivate())
            return false;
    for (unsigned int i = 0; i < m_persistentInteractions.getSize(); ++i)
        if (!m_persistentInteractions[i]->canActivate())
            return false;
    return true;
}

bool Entity::canDeactivate() const
{
    for (unsigned int i = 0; i < m_actions.getSize(); ++i)
        if (!m_actions[i]->canDeactivate())
            return false;
    for (unsigned int i = 0; i < m_persistentInteractions.getSize(); ++i)
        if (!m_persistentInteractions[i]->canDeactivate())
            return false;
    return true;
}

void Entity::insertAction(Action* action)
{
    if (m_actions.indexOf(action) >= 0)
        KVR_ERROR("Action already inserted into Entity");
    m_actions.add(action);
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, action, RemoteDebug::kObjectMask));
}

void Entity::removeAction(Action* action)
{
    if (m_actions.indexOf(action) < 0)
        KVR_ERROR("Action not found in Entity");
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, action, RemoteDebug::kObjectMask));
    // Actions run in insertion order, so the survivors keep theirs.
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_actions.getSize(); ++i)
        if (m_actions[i] != action)
            m_actions[kept++] = m_actions[i];
    while (m_actions.getSize() > kept)
        m_actions.removeIndex(m_actions.getSize() - 1);
}

void Entity::requestNotification()
{
    if (m_engine)
        m_engine->requestNotification(this);
}

} // namespace kvr

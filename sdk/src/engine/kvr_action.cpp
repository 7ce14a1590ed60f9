/*
 * Base for behaviour attached to an entity: the hooks do nothing, both permission checks agree,
 * and activity and engine are looked up through the entity on each call. An action without an
 * entity is inactive and has no engine.
 */
#include "kvr_action.h"

#include "kvr_engine.h"
#include "kvr_entity.h"
#include "kvr_remotedebug.h"

namespace kvr {

Action::Action() { announce(RemoteDebug::kPlainObject, "Action"); }

Action::~Action() { leaveEngines(); }

Action::Action(Entity* entity)
    : m_entity(entity)
{
    announce(RemoteDebug::kPlainObject, "Action");
    if (m_entity)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(m_entity, this, RemoteDebug::kObjectMask));
}

bool Action::isActive() const { return m_entity && m_entity->isActive(); }

Engine* Action::getEngine() const { return m_entity ? m_entity->getEngine() : nullptr; }

void Action::onUpdate(float) { }
void Action::onInsert() { }
void Action::onRemove() { }
void Action::onActivate() { }
void Action::onDeactivate() { }
void Action::onNotify() { }
bool Action::canActivate() const { return true; }
bool Action::canDeactivate() const { return true; }

// Without an engine the request is dropped, not kept for later.
void Action::requestNotification()
{
    if (Engine* engine = getEngine())
        engine->requestNotification(this);
}

} // namespace kvr

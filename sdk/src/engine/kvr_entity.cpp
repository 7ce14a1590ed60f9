/*
 * Keeps an entity's own state small: the activity flag sits in the object, while everything less
 * common lives in one extras block allocated on first need. A missing block stands for the
 * defaults, so readers test for null and setters skip allocation when the value would be the
 * default anyway. Activity changes and notifications go through the engine while the entity
 * belongs to one, which then applies them in its step; without an engine, activity changes take
 * effect at once.
 */
#include "kvr_entity.h"

#include "kvr_action.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_entityinteraction.h"
#include "kvr_remotedebug.h"

namespace kvr {

const Set<EntityInteraction*> Entity::kNoPersistentInteractions {0u};
const Array<Action*> Entity::kNoActions {0u};

Entity::Extension::~Extension() = default;

Entity::Entity() { announceEntity(); }

Entity::Entity(unsigned int type, bool active)
    : m_active(active)
{
    // Type 0 is what an entity without a block has, so it costs no allocation. The type is stored
    // before the announcement below, which publishes it.
    if (type != 0)
        if (Extras* held = extras())
            held->type = type;
    announceEntity();
}

Entity::Entity(const Entity& other)
    : Item(other)
    , m_active(other.m_active)
{
    copyExtras(other);
}

Entity& Entity::operator=(const Entity& other)
{
    if (this == &other)
        return *this;
    Item::operator=(other);
    m_active = other.m_active;
    copyExtras(other);
    return *this;
}

Entity::~Entity()
{
    // Leaving comes first, while the block and its lists still exist.
    leaveEngines();
    // An action or a persistent interaction (a joint) still in the engine outlives its entity:
    // it is left without it, so that nothing reaches this entity through it.
    if (m_extras) {
        for (Action* action : m_extras->actions)
            if (action && action->m_entity == this)
                action->m_entity = nullptr;
        // This clears only the interaction's own sides and does not touch the set being walked, so
        // the iteration stays valid.
        for (EntityInteraction* interaction : m_extras->persistentInteractions)
            interaction->forgetEntity(this);
    }
    delete m_extras;
}

Entity::Extras* Entity::extras()
{
    if (!m_extras) {
        m_extras = KVR_NEW Extras;
        if (!m_extras)
            KVR_ERROR("Out of memory for the type, handler, actions and persistent interactions of an Entity");
    }
    return m_extras;
}

void Entity::copyExtras(const Entity& other)
{
    // The type, the handler and a subclass's extension; the containers and the block count are
    // the engine's bookkeeping of the entity it holds.
    const Extras* from = other.m_extras;
    // The source holds only defaults, so the values here are reset. The block itself stays, as it
    // may still list this entity's own actions and interactions.
    if (!from) {
        if (m_extras) {
            m_extras->type = 0;
            m_extras->entityEventHandler = nullptr;
            setExtension(nullptr);
        }
        return;
    }
    Extras* to = extras();
    if (!to)
        return;
    to->type = from->type;
    to->entityEventHandler = from->entityEventHandler;
    Extension* extension = from->extension ? from->extension->copy() : nullptr;
    if (from->extension && !extension)
        KVR_ERROR("Out of memory for the copy of an Entity's extension");
    setExtension(extension);
}

// Takes ownership of the extension: the previous one is deleted, and the new one is deleted too if
// no block can be allocated to hold it. Passing the extension already held changes nothing.
void Entity::setExtension(Extension* extension)
{
    if (!extension && !m_extras)
        return;
    Extras* held = extras();
    if (!held) {
        delete extension;
        return;
    }
    if (held->extension != extension)
        delete held->extension;
    held->extension = extension;
}

void Entity::setEntityEventHandler(EventHandler* handler)
{
    if (handler || m_extras)
        if (Extras* held = extras())
            held->entityEventHandler = handler;
}

void Entity::announceEntity()
{
    announce(RemoteDebug::kPlainObject, "Entity");
    KVR_REMOTE_PUBLISH(this, "Type", getType());
    KVR_REMOTE_PUBLISH(this, "Active", m_active);
}

// Inside an engine the change waits as a request; the step drains activations before
// deactivations, right after its commit.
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
    if (type != 0 || m_extras)
        if (Extras* held = extras())
            held->type = type;
    KVR_REMOTE_REPUBLISH(this, "Type", type);
}

void Entity::setActive(bool active)
{
    // Compared before the change, since afterwards both values would be equal.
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

// Any single action or persistent interaction can veto. The interaction pass asks this before a
// contact wakes a sleeping entity.
bool Entity::canActivate() const
{
    if (!m_extras)
        return true;
    const Array<Action*>& actions = m_extras->actions;
    for (unsigned int i = 0; i < actions.getSize(); ++i)
        if (!actions[i]->canActivate())
            return false;
    const Set<EntityInteraction*>& persistent = m_extras->persistentInteractions;
    for (unsigned int i = 0; i < persistent.getSize(); ++i)
        if (!persistent[i]->canActivate())
            return false;
    return true;
}

// One refusal here keeps the entity's whole island of touching entities awake.
bool Entity::canDeactivate() const
{
    if (!m_extras)
        return true;
    const Array<Action*>& actions = m_extras->actions;
    for (unsigned int i = 0; i < actions.getSize(); ++i)
        if (!actions[i]->canDeactivate())
            return false;
    const Set<EntityInteraction*>& persistent = m_extras->persistentInteractions;
    for (unsigned int i = 0; i < persistent.getSize(); ++i)
        if (!persistent[i]->canDeactivate())
            return false;
    return true;
}

void Entity::insertAction(Action* action)
{
    Extras* held = extras();
    if (!held)
        return;
    Array<Action*>& actions = held->actions;
    if (actions.indexOf(action) >= 0)
        KVR_ERROR("Action already inserted into Entity");
    actions.add(action);
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, action, RemoteDebug::kObjectMask));
}

void Entity::removeAction(Action* action)
{
    if (getActions().indexOf(action) < 0)
        KVR_ERROR("Action not found in Entity");
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, action, RemoteDebug::kObjectMask));
    if (!m_extras)
        return;
    // Actions run in insertion order, so the survivors keep theirs.
    Array<Action*>& actions = m_extras->actions;
    // Compacts in place and drops every occurrence: removing A from A, B, A, C moves B and C to
    // the front, leaves kept at 2, and cuts two entries off the tail.
    unsigned int kept = 0;
    for (unsigned int i = 0; i < actions.getSize(); ++i)
        if (actions[i] != action)
            actions[kept++] = actions[i];
    while (actions.getSize() > kept)
        actions.removeIndex(actions.getSize() - 1);
}

// Without an engine the request is dropped, as the engine's commit is what delivers onNotify.
void Entity::requestNotification()
{
    if (m_engine)
        m_engine->requestNotification(this);
}

} // namespace kvr

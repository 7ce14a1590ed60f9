/*
 * Supplies the plain behaviour of an interaction between two entities: the callbacks do nothing,
 * activation and deactivation are both allowed, and no contact is reported. Whether the
 * interaction is active and which engine it belongs to are not stored here but asked of the two
 * entities at each call. A notification request is passed on to the first entity's engine.
 */
#include "kvr_interaction.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_entity.h"
#include "kvr_remotedebug.h"

namespace kvr {

Interaction::Interaction() { announce(RemoteDebug::kPlainObject, "Interaction"); }

Interaction::Interaction(const Interaction& other)
    : Item(other)
    , m_interactionEventHandler(other.m_interactionEventHandler)
{
}

Interaction& Interaction::operator=(const Interaction& other)
{
    Item::operator=(other);
    m_interactionEventHandler = other.m_interactionEventHandler;
    return *this;
}

Interaction::~Interaction() = default;

void Interaction::onInteract(float) { }
void Interaction::onInsert() { }
void Interaction::onRemove() { }
void Interaction::onActivate() { }
void Interaction::onDeactivate() { }
void Interaction::onNotify() { }
bool Interaction::hasContact() const { return false; }
bool Interaction::canActivate() const { return true; }
bool Interaction::canDeactivate() const { return true; }

// One active entity is enough. A missing entity counts as inactive, so with neither assigned the
// answer is false.
bool Interaction::isActive() const
{
    const Entity* entity1 = getEntity1();
    if (entity1 && entity1->isActive())
        return true;
    const Entity* entity2 = getEntity2();
    return entity2 && entity2->isActive();
}

Engine* Interaction::getEngine() const
{
    const Entity* entity1 = getEntity1();
    if (entity1 && entity1->getEngine())
        return entity1->getEngine();
    const Entity* entity2 = getEntity2();
    if (entity2 && entity2->getEngine())
        return entity2->getEngine();
    KVR_ERROR("None of the entities are inserted into engine");
    return nullptr;
}

void Interaction::requestNotification()
{
    Entity* entity1 = getEntity1();
    Entity* entity2 = getEntity2();
    if (!entity1 || !entity2) {
        KVR_ERROR("Interaction must have two objects assigned to request notification");
        return;
    }
    // A mismatch is only reported: the request still goes to the first entity's engine, and
    // nowhere when that entity has none.
    if (entity1->getEngine() != entity2->getEngine())
        KVR_ERROR("Entity 1 and Entity 2 do not belong to the same engine");
    if (Engine* engine = entity1->getEngine())
        engine->requestNotification(this);
}

} // namespace kvr

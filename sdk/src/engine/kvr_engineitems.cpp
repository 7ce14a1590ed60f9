// The engine: items entering and leaving it, and the activation of single entities.

#include "engine/kvr_interactionblocktable.h"
#include "kvr_action.h"
#include "kvr_boundedentity.h"
#include "kvr_debug.h"
#include "kvr_elementinteraction.h"
#include "kvr_engine.h"
#include "kvr_entityinteraction.h"
#include "kvr_module.h"
#include "kvr_proximitydetector.h"
#include "kvr_remotedebug.h"

namespace kvr {

namespace {

/// Takes every entry equal to `value` out of `array`, keeping the order of the rest: modules and
/// actions run in insertion order also after a removal.
template <class T> void eraseKeepingOrder(Array<T>& array, const T& value)
{
    unsigned int kept = 0;
    for (unsigned int i = 0; i < array.getSize(); ++i)
        if (!(array[i] == value))
            array[kept++] = array[i];
    while (array.getSize() > kept)
        array.removeIndex(array.getSize() - 1);
}

/// The engine, other than `self`, that already holds `item`: an entity or a module is in the
/// engine it was given, an entity interaction in that of its entities. Null when there is none.
const Engine* otherEngineOf(const Item* item, const Engine* self)
{
    const auto other = [self](const Engine* engine) { return engine && engine != self ? engine : nullptr; };
    if (item->hasCapability(ClassId::kEntity))
        return other(static_cast<const Entity*>(item)->getEngine());
    if (item->hasCapability(ClassId::kModule))
        return other(static_cast<const Module*>(item)->getEngine());
    // An action works through its entity, and lives where the entity lives.
    if (item->hasCapability(ClassId::kAction))
        return other(static_cast<const Action*>(item)->getEngine());
    if (item->hasCapability(ClassId::kEntityInteraction)) {
        const auto* interaction = static_cast<const EntityInteraction*>(item);
        const Entity* entity1 = interaction->getEntity1();
        const Entity* entity2 = interaction->getEntity2();
        const Engine* engine1 = entity1 ? other(entity1->getEngine()) : nullptr;
        return engine1 ? engine1 : (entity2 ? other(entity2->getEngine()) : nullptr);
    }
    return nullptr;
}

} // namespace

void Engine::insert(Item* item)
{
    if (m_locked)
        KVR_ERROR("Cannot insert item when engine is locked");
    if (!item) {
        KVR_ERROR("Cannot insert NULL item");
        return;
    }
    // An item lives in one engine at a time: taken in by a second one as well, it would be stepped
    // by both, and the one that deletes it would leave it behind in the other. An entity
    // interaction or an action whose entities have moved on to this engine is still held by the
    // one it was inserted into: the interaction would go on being stepped and solved there too,
    // and the action, taken out there, would leave its entity while this engine still held it.
    const bool followsEntities
        = item->hasCapability(ClassId::kEntityInteraction) || item->hasCapability(ClassId::kAction);
    if (otherEngineOf(item, this) || (followsEntities && heldElsewhere(item))) {
        KVR_ERROR(item->getClassName() << " is in another engine: it is not inserted");
        return;
    }
    // An item held already is reported by the container, and a second dispatch would give it a
    // second life here; one the container could not take in for want of memory (reported) stays
    // the caller's, and nothing of the engine refers to it.
    if (!takeIn(item))
        return;
    item->countEngineHold();
    if (item->hasCapability(ClassId::kInteractionBlock))
        insertBlock(static_cast<InteractionBlock*>(item));
    else if (item->hasCapability(ClassId::kEntity))
        insertEntity(static_cast<Entity*>(item));
    else if (item->hasCapability(ClassId::kEntityInteraction))
        insertEntityInteraction(static_cast<EntityInteraction*>(item));
    else if (item->hasCapability(ClassId::kAction))
        insertAction(static_cast<Action*>(item));
    else if (item->hasCapability(ClassId::kModule))
        insertModule(static_cast<Module*>(item));
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->onItemInserted(item);
}

bool Engine::remove(Item* item)
{
    if (m_locked)
        KVR_ERROR("Cannot remove item when engine is locked");
    if (!item || !contains(item))
        return false;
    // Asked again by a hook or handler of its own removal (a sensor's leave handler destroying
    // the body that is leaving): the removal under way finishes it, and it is deleted once.
    if (m_leavingItems.contains(item))
        return false;
    if (item->hasCapability(ClassId::kModule) && static_cast<Module*>(item)->m_atWork) {
        KVR_ERROR("Cannot remove " << item->getClassName() << " while it is at work: it is not removed");
        return false;
    }
    m_leavingItems.insert(item);
    RemoteDebug::itemLeaving(this, item);
    if (item->hasCapability(ClassId::kEntity))
        removeEntity(static_cast<Entity*>(item));
    else if (item->hasCapability(ClassId::kAction))
        removeAction(static_cast<Action*>(item));
    else if (item->hasCapability(ClassId::kEntityInteraction))
        removeEntityInteraction(static_cast<EntityInteraction*>(item));
    else if (item->hasCapability(ClassId::kInteractionBlock))
        removeBlock(static_cast<InteractionBlock*>(item));
    else if (item->hasCapability(ClassId::kModule))
        removeModule(static_cast<Module*>(item));
    const bool removed = ItemContainer::remove(item);
    if (removed)
        item->countEngineRelease();
    m_leavingItems.remove(item);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->onItemRemoved(item);
    return removed;
}

bool Engine::heldElsewhere(Item* item) const
{
    if (item->m_engineHolds == 0)
        return false;
    for (const Engine* engine = s_firstEngine; engine; engine = engine->m_nextEngine)
        if (engine != this && engine->contains(item))
            return true;
    return false;
}

void Item::leaveEnginesNow()
{
    // An item whose removal is under way already (deleted by a hook of that removal) is left to
    // it; the walk ends at the last engine either way.
    for (Engine* engine = Engine::s_firstEngine; engine && m_engineHolds != 0; engine = engine->m_nextEngine)
        if (engine->contains(this))
            engine->remove(this);
}

// --- Interaction blocks ----------------------------------------------------------------------

void Engine::insertBlock(InteractionBlock* block)
{
    // Stored data is not trusted: a block without its sides would be followed into nothing.
    if (block->hasNullSide()) {
        KVR_ERROR("Interaction block without its two sides is not used");
        return;
    }
    // A table that could not be made with the engine is made now. A block the table can't hold
    // (reported) blocks nothing, and its sides are not counted.
    if (!m_interactionBlocks)
        m_interactionBlocks = makeBlockTable();
    if (m_interactionBlocks && m_interactionBlocks->insert(block)) {
        // Counted again, the block is found through its sides as they go.
        takeBack(block);
        changeBlockCounts(block, true);
    }
}

void Engine::removeBlock(InteractionBlock* block)
{
    if (m_interactionBlocks && m_interactionBlocks->remove(block))
        changeBlockCounts(block, false);
}

void Engine::changeBlockCounts(InteractionBlock* block, bool add)
{
    const auto count = [add](auto* side) {
        if (add)
            side->addInteractionBlock();
        else
            side->subtractInteractionBlock();
    };
    const InteractionBlock::Feature& side1 = *block->getFeature1();
    const InteractionBlock::Feature& side2 = *block->getFeature2();
    // Blocks of two objects act on existing interactions at once; those that name a type wait
    // until proximity detection looks at a pair again.
    switch (block->getType()) {
    case InteractionBlock::kElementElement:
        count(side1.getElement());
        count(side2.getElement());
        synchronize(side1.getElement()->getBoundedEntity(), side2.getElement()->getBoundedEntity());
        break;
    case InteractionBlock::kElementEntity:
        count(side1.getElement());
        count(side2.getBoundedEntity());
        synchronize(side1.getElement()->getBoundedEntity(), side2.getBoundedEntity());
        break;
    case InteractionBlock::kElementType:
        count(side1.getElement());
        break;
    case InteractionBlock::kEntityEntity:
        count(side1.getBoundedEntity());
        count(side2.getBoundedEntity());
        synchronize(side1.getBoundedEntity(), side2.getBoundedEntity());
        break;
    case InteractionBlock::kEntityType:
        count(side1.getBoundedEntity());
        break;
    default:
        break;
    }
}

void Engine::forgetDeletedSides(const Array<const void*>& sides)
{
    for (Engine* engine = s_firstEngine; engine; engine = engine->m_nextEngine)
        engine->forgetBlocksNaming(sides);
}

void Engine::forgetBlocksNaming(const Array<const void*>& sides)
{
    if (!m_interactionBlocks || m_interactionBlocks->getSize() == 0 || m_interactionBlocks->getBucketCount() == 0)
        return;
    const auto names = [&sides](const InteractionBlock* block, int side) {
        if (!block->sideNamesObject(side))
            return false;
        const InteractionBlock::Feature& feature = side == 1 ? block->m_feature1 : block->m_feature2;
        return sides.indexOf(reinterpret_cast<const void*>(feature.getValue())) >= 0;
    };
    // Found first and taken out after, so that no bucket changes while it is read.
    Array<InteractionBlock*> found(0u);
    for (unsigned int b = 0; b < m_interactionBlocks->getBucketCount(); ++b)
        if (const Set<InteractionBlock*>* bucket = m_interactionBlocks->getBucketSet(b))
            for (InteractionBlock* block : *bucket)
                if (names(block, 1) || names(block, 2))
                    found.add(block);
    for (InteractionBlock* block : found) {
        if (!m_interactionBlocks->remove(block))
            continue;
        const bool deleted1 = names(block, 1);
        const bool deleted2 = names(block, 2);
        // Every side is still there to be uncounted: the deleted one is on its way out. Its
        // entity has left the engine, so no interaction of it is left to resynchronize.
        uncountSides(*block);
        if (deleted1)
            block->m_feature1 = InteractionBlock::Feature();
        if (deleted2)
            block->m_feature2 = InteractionBlock::Feature();
    }
}

void Engine::uncountSides(const InteractionBlock& block)
{
    const InteractionBlock::Feature& side1 = block.m_feature1;
    const InteractionBlock::Feature& side2 = block.m_feature2;
    switch (block.getType()) {
    case InteractionBlock::kElementElement:
        side1.getElement()->subtractInteractionBlock();
        side2.getElement()->subtractInteractionBlock();
        break;
    case InteractionBlock::kElementEntity:
        side1.getElement()->subtractInteractionBlock();
        side2.getBoundedEntity()->subtractInteractionBlock();
        break;
    case InteractionBlock::kElementType:
        side1.getElement()->subtractInteractionBlock();
        break;
    case InteractionBlock::kEntityEntity:
        side1.getBoundedEntity()->subtractInteractionBlock();
        side2.getBoundedEntity()->subtractInteractionBlock();
        break;
    case InteractionBlock::kEntityType:
        side1.getBoundedEntity()->subtractInteractionBlock();
        break;
    default:
        break;
    }
}

void Engine::uncountListedBlocks()
{
    if (!m_interactionBlocks)
        return;
    // A block whose side was deleted has left the table already (`forgetBlocksNaming`).
    for (unsigned int b = 0; b < m_interactionBlocks->getBucketCount(); ++b)
        if (const Set<InteractionBlock*>* bucket = m_interactionBlocks->getBucketSet(b))
            for (InteractionBlock* block : *bucket) {
                uncountSides(*block);
                leaveBehind(block);
            }
}

void Engine::leaveBehind(InteractionBlock* block)
{
    if (block->m_leftBehind)
        return;
    block->m_leftBehind = true;
    block->m_previousLeftBehind = nullptr;
    block->m_nextLeftBehind = s_firstBlockLeftBehind;
    if (s_firstBlockLeftBehind)
        s_firstBlockLeftBehind->m_previousLeftBehind = block;
    s_firstBlockLeftBehind = block;
}

void Engine::takeBack(InteractionBlock* block)
{
    if (!block->m_leftBehind)
        return;
    if (block->m_previousLeftBehind)
        block->m_previousLeftBehind->m_nextLeftBehind = block->m_nextLeftBehind;
    else
        s_firstBlockLeftBehind = block->m_nextLeftBehind;
    if (block->m_nextLeftBehind)
        block->m_nextLeftBehind->m_previousLeftBehind = block->m_previousLeftBehind;
    block->m_nextLeftBehind = nullptr;
    block->m_previousLeftBehind = nullptr;
    block->m_leftBehind = false;
}

void Engine::forgetLeftBehindSide(const void* side)
{
    // Only the addresses are compared: the other sides of these blocks may be gone as well.
    const auto forget = [side](InteractionBlock* block, int which) {
        InteractionBlock::Feature& feature = which == 1 ? block->m_feature1 : block->m_feature2;
        if (block->sideNamesObject(which) && reinterpret_cast<const void*>(feature.getValue()) == side)
            feature = InteractionBlock::Feature();
    };
    for (InteractionBlock* block = s_firstBlockLeftBehind; block; block = block->m_nextLeftBehind) {
        forget(block, 1);
        forget(block, 2);
    }
}

// --- Entities --------------------------------------------------------------------------------

void Engine::insertEntity(Entity* entity)
{
    entity->setEngine(this);
    entity->onInsert();
    if (entity->isActive())
        onEntityActivated(entity);
    if (!entity->hasCapability(ClassId::kBoundedEntity))
        return;
    BoundedEntity* bounded = static_cast<BoundedEntity*>(entity);
    if (m_detector)
        m_detector->onBoundedEntityInserted(bounded);
    for (Element* element = bounded->getElements().getFirst(); element; element = element->getNextInList())
        onElementInserted(element);
    bounded->invalidateBounds();
}

void Engine::removeEntity(Entity* entity)
{
    if (entity->isActive()) {
        // Leaving is not falling asleep: no deactivation event, but the modules are told.
        EventHandler* engineHandler = m_entityEventHandler;
        EventHandler* ownHandler = entity->getEntityEventHandler();
        m_entityEventHandler = nullptr;
        entity->setEntityEventHandler(nullptr);
        onEntityDeactivated(entity);
        m_entityEventHandler = engineHandler;
        entity->setEntityEventHandler(ownHandler);
    }
    entity->onRemove();
    if (entity->hasCapability(ClassId::kBoundedEntity)) {
        BoundedEntity* bounded = static_cast<BoundedEntity*>(entity);
        removeFromInvalidatedBounds(bounded);
        if (m_detector)
            m_detector->onBoundedEntityRemoved(bounded);
        for (Element* element = bounded->getElements().getFirst(); element; element = element->getNextInList())
            onElementRemoved(element);
        bounded->m_boundsInvalid = false;
    }
    entity->setEngine(nullptr);
    m_entityNotifications.remove(entity);
    m_activationRequests.remove(entity);
    m_deactivationRequests.remove(entity);
    m_entitiesToWake.remove(entity);
    // The application may delete the entity as soon as this returns.
    discardEventsOf(entity);
}

// --- Entity interactions ---------------------------------------------------------------------

void Engine::insertEntityInteraction(Interaction* interaction)
{
    EntityInteraction* persistent = static_cast<EntityInteraction*>(interaction);
    Entity* entity1 = persistent->getEntity1();
    Entity* entity2 = persistent->getEntity2();
    if (!entity1 || !entity2) {
        KVR_ERROR("Entity interaction without its two entities is not used");
        return;
    }
    entity1->insertPersistentInteraction(persistent);
    entity2->insertPersistentInteraction(persistent);
    // An interaction that either entity could not list for want of memory (reported) is not
    // used, like one without its entities: half listed, its removal might not find it, and what
    // it handed out would outlive it.
    if (!entity1->getPersistentInteractions().contains(persistent)
        || !entity2->getPersistentInteractions().contains(persistent)) {
        entity1->removePersistentInteraction(persistent);
        entity2->removePersistentInteraction(persistent);
        KVR_ERROR("Out of memory for an entity interaction; it is not used");
        return;
    }
    persistent->m_listed = true;
    persistent->onInsert();
    if (persistent->isActive())
        onInteractionActivated(persistent);
}

void Engine::removeEntityInteraction(Interaction* interaction)
{
    EntityInteraction* persistent = static_cast<EntityInteraction*>(interaction);
    Entity* entity1 = persistent->getEntity1();
    Entity* entity2 = persistent->getEntity2();
    // One that either side still lists, or whose sides were deleted while it was listed.
    const bool registered = (entity1 && entity1->getPersistentInteractions().contains(persistent))
        || (entity2 && entity2->getPersistentInteractions().contains(persistent))
        || (persistent->m_listed && !entity1 && !entity2);
    persistent->m_listed = false;
    if (!registered)
        return;
    if (persistent->isActive())
        onInteractionDeactivated(persistent);
    persistent->onRemove();
    forgetLeavingInteraction(persistent);
    if (entity1)
        entity1->removePersistentInteraction(persistent);
    if (entity2)
        entity2->removePersistentInteraction(persistent);
    // The application may delete the interaction as soon as this returns.
    discardEventsOf(persistent);
}

// --- Actions and modules ---------------------------------------------------------------------

void Engine::insertAction(Action* action)
{
    Entity* entity = action->getEntity();
    if (!entity) {
        KVR_ERROR("Action without an entity is not used");
        return;
    }
    entity->insertAction(action);
    action->onInsert();
    if (action->isActive())
        action->onActivate();
}

void Engine::removeAction(Action* action)
{
    m_actionNotifications.remove(action);
    Entity* entity = action->getEntity();
    if (!entity)
        return;
    if (action->isActive())
        action->onDeactivate();
    action->onRemove();
    entity->removeAction(action);
}

void Engine::insertModule(Module* module)
{
    module->setEngine(this);
    m_modules.add(module);
    module->onInsert();
    KVR_INFO("Inserted " << module->getClassName() << " module.");
}

void Engine::removeModule(Module* module)
{
    eraseKeepingOrder(m_modules, module);
    module->onRemove();
    module->setEngine(nullptr);
    KVR_INFO("Removed " << module->getClassName() << " module.");
}

// --- Removing everything ---------------------------------------------------------------------

void Engine::destroyAll()
{
    // The modules and entities of a running step are still on the stack of this very call.
    if (m_stepRunning) {
        KVR_ERROR("Cannot destroy every item while the engine steps: nothing is destroyed");
        return;
    }
    // Asked by a hook or handler of a removal or a pair's end that runs outside a step (a sensor's
    // leave handler as a body is destroyed): the operation under way holds the item, and goes on
    // with it after the handler returns.
    if (!m_leavingItems.isEmpty() || !m_endingInteractions.isEmpty()) {
        KVR_ERROR("Cannot destroy every item while the engine removes or destroys one: nothing is destroyed");
        return;
    }
    // A module at work on the caller's behalf (a load in progress) holds items and itself on the
    // stack of the call that its handler came from.
    for (const Module* module : m_modules)
        if (module->m_atWork) {
            KVR_ERROR(
                "Cannot destroy every item while " << module->getClassName() << " is at work: nothing is destroyed");
            return;
        }
    if (m_locked)
        KVR_ERROR("Cannot destroy engine while it is locked");
    // A destructor may hand a part it no longer owns to the engine (a bone its body, when the
    // body is still inserted), so the items go in rounds until a round finds none; the modules
    // go last, after every item that might still call on them.
    while (destroyUnmanaged(false) > 0) { }
    destroyUnmanaged(true);
}

unsigned int Engine::destroyUnmanaged(bool modules)
{
    // Kinds in the order of removal; the last item pass takes everything but modules.
    struct Pass {
        unsigned int classId;
        bool wanted;
    };
    static constexpr Pass kItemPasses[] = {{ClassId::kInteractionBlock, true}, {ClassId::kAction, true},
        {ClassId::kInteraction, true}, {ClassId::kEntity, true}, {ClassId::kModule, false}};
    static constexpr Pass kModulePass = {ClassId::kModule, true};
    const Pass* const first = modules ? &kModulePass : kItemPasses;
    const Pass* const end = modules ? &kModulePass + 1 : kItemPasses + sizeof(kItemPasses) / sizeof(kItemPasses[0]);

    // Every removal of a round completes before any deletion, so no removal hook meets a
    // deleted object. Room for every item is asked for at once; should memory run out even so,
    // an item that can't be listed is deleted as soon as it is removed, rather than lost.
    Array<Item*> doomed(getItems().getSize());
    const Array<Item*>& items = getItems();
    unsigned int removed = 0;
    // An item that `remove` refuses stays in the engine and is not deleted; it is passed over
    // for the rest of the round, so that no round finds it again and again.
    Array<Item*> refused(0u);
    const auto removeAndDoom = [&](Item* item) {
        const unsigned int listed = doomed.getSize();
        doomed.add(item);
        if (!remove(item)) {
            if (doomed.getSize() > listed)
                doomed.removeIndex(listed);
            refused.add(item);
            return false;
        }
        ++removed;
        if (doomed.getSize() == listed)
            delete item;
        return true;
    };
    const auto passedOver = [&](Item* item) { return item->isManaged() || refused.indexOf(item) >= 0; };
    for (const Pass* pass = first; pass != end; ++pass) {
        // Each removal restarts the scan at the first item; the items before the place where
        // the container last changed were scanned already, so the scan resumes there.
        unsigned int start = 0;
        for (;;) {
            unsigned int found = start;
            while (found < items.getSize()
                && (items[found]->hasCapability(pass->classId) != pass->wanted || passedOver(items[found])))
                ++found;
            if (found >= items.getSize())
                break;
            m_lowestVacatedIndex = found;
            removeAndDoom(items[found]);
            start = m_lowestVacatedIndex;
        }
    }
    // Whatever the passes left that is not managed (items that hooks inserted meanwhile); the
    // modules' round takes every kind, since a module's removal may insert items.
    for (unsigned int budget = items.getSize(), i = 0; budget > 0 && i < items.getSize(); --budget) {
        Item* item = items[i];
        if (passedOver(item) || (!modules && item->hasCapability(ClassId::kModule)) || !removeAndDoom(item))
            ++i;
    }
    for (unsigned int i = 0; i < doomed.getSize(); ++i)
        delete doomed[i];
    return removed;
}

// --- Activation of single entities -----------------------------------------------------------

void Engine::setActive(Entity* entity, bool active)
{
    if (m_locked)
        KVR_ERROR("Cannot activate or deactivate entity when engine is locked");
    m_activationRequests.remove(entity);
    m_deactivationRequests.remove(entity);
    if (active == entity->m_active)
        return;

    const Set<EntityInteraction*>& persistent = entity->getPersistentInteractions();
    BoundedEntity* bounded
        = entity->hasCapability(ClassId::kBoundedEntity) ? static_cast<BoundedEntity*>(entity) : nullptr;
    if (active) {
        entity->m_active = true;
        onEntityActivated(entity);
        for (unsigned int i = 0; i < persistent.getSize(); ++i)
            onInteractionActivated(persistent[i]);
        if (!bounded)
            return;
        if (!m_createInteractions)
            bounded->invalidateBounds();
        for (Element* element = bounded->getElements().getFirst(); element; element = element->getNextInList()) {
            if (m_createInteractions && m_detector) {
                m_singleElement.clear();
                m_singleElement.add(element);
                m_detector->synchronize(&m_singleElement);
                m_singleElement.clear();
            }
            const Set<ElementInteraction*>& interactions = element->getVolatileInteractions();
            for (unsigned int i = 0; i < interactions.getSize(); ++i)
                onInteractionActivated(interactions[i]);
        }
        return;
    }

    entity->m_active = false;
    onEntityDeactivated(entity);
    for (unsigned int i = 0; i < persistent.getSize(); ++i)
        if (!persistent[i]->isActive())
            onInteractionDeactivated(persistent[i]);
    if (!bounded)
        return;
    for (Element* element = bounded->getElements().getFirst(); element; element = element->getNextInList()) {
        const Set<ElementInteraction*>& interactions = element->getVolatileInteractions();
        unsigned int i = 0;
        while (i < interactions.getSize()) {
            ElementInteraction* interaction = interactions[i];
            const BoundedEntity* partner = interaction->getOtherElement(element)->getBoundedEntity();
            if (partner->isActive()) {
                ++i;
                continue;
            }
            onInteractionDeactivated(interaction);
            // Destroying it shifts the rest down into place `i`, so the scan goes on there.
            if (m_keepInteractions)
                ++i;
            else
                destroyVolatileInteraction(interaction);
        }
    }
}

} // namespace kvr

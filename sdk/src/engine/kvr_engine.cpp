#include "kvr_engine.h"

#include "engine/kvr_interactionblocktable.h"
#include "kvr_action.h"
#include "kvr_agent.h"
#include "kvr_boundedentity.h"
#include "kvr_debug.h"
#include "kvr_elementinteraction.h"
#include "kvr_engineevents.h"
#include "kvr_entityinteraction.h"
#include "kvr_eventhandler.h"
#include "kvr_module.h"
#include "kvr_profiler.h"
#include "kvr_proximitydetector.h"
#include "kvr_remotedebug.h"
#include "math/kvr_finite.h"
#include "platform/kvr_platform.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace kvr {

// --- Event queue entries ---------------------------------------------------------------------

void EventQueueItem::dispatch()
{
    if (m_handler && m_event)
        m_handler->handleEvent(m_event);
    delete m_event;
    m_event = nullptr;
}

// --- Working storage of the step -------------------------------------------------------------

/// Gives the step's working storage back when the application flushes the memory manager.
class Engine::ScratchAgent : public FlushableObject {
    KVR_ALLOCATION_OPERATORS("EngineScratchAgent")

public:
    explicit ScratchAgent(Engine& engine)
        : m_engine(engine)
    {
        MemoryManager::registerFlushableObject(this);
    }
    ~ScratchAgent() override { MemoryManager::unregisterFlushableObject(this); }

    void flush(int level) override
    {
        m_engine.m_interactionsToRun.compact(level);
        m_engine.m_newlyActiveInteractions.compact(level);
        m_engine.m_entitiesToWake.compact(level);
        m_engine.m_leftDuringPass.compact(level);
        m_engine.m_unvisitedEntities.compact(level);
        m_engine.m_island.compact(level);
        m_engine.m_frontier.compact(level);
        m_engine.m_singleElement.compact(level);
        if (!m_engine.m_drainingElement)
            m_engine.m_drainedInteractions.compact(level);
    }

private:
    Engine& m_engine;
};

// --- Construction ----------------------------------------------------------------------------

Engine* Engine::s_firstEngine = nullptr;
InteractionBlock* Engine::s_firstBlockLeftBehind = nullptr;

Engine::Engine(ProximityDetector* detector)
    : m_interactionBlocks(makeBlockTable())
    , m_detector(detector)
    , m_gravity(0.0f, -10.0f, 0.0f)
    , m_scratchAgent(KVR_NEW ScratchAgent(*this))
{
    if (!m_scratchAgent)
        KVR_ERROR("Out of memory: the engine's scratch storage will not be given back on a flush");
    const float zero = 0.0f;
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "Engine");
    KVR_REMOTE_PUBLISH(this, "Time Step (ms)", zero);
    KVR_REMOTE_PUBLISH(this, "Simulation Time (ms)", zero);
    KVR_REMOTE_ANNOUNCE(&m_pools, RemoteDebug::kPlainObject, "Interaction Pools");
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_pools, RemoteDebug::kObjectMask));

    KVR_REMOTE_ANNOUNCE(&m_profilerNode, RemoteDebug::kPlainObject, "Profiler");
    if (RemoteDebug::wants(RemoteDebug::kObjectMask)) {
        const unsigned int noCalls = 0;
        for (unsigned int task = 0; task < Profiler::kTaskCount; ++task) {
            const char* name = Profiler::getTaskName(task);
            if (name[0] == 0)
                continue;
            RemoteDebug::createObject(name, RemoteDebug::kPlainObject, name, RemoteDebug::kObjectMask);
            RemoteDebug::addChild(&m_profilerNode, name, RemoteDebug::kObjectMask);
            RemoteDebug::writeParameter(zero, name, true, "Time (ms)", RemoteDebug::kObjectMask);
            RemoteDebug::writeParameter(noCalls, name, true, "Calls", RemoteDebug::kObjectMask);
        }
        char version[32];
        std::snprintf(version, sizeof(version), "%u.%u.%u", getVersionMajor(), getVersionMinor(), getVersionBuild());
        RemoteDebug::writeParameter(version, this, true, "Version", RemoteDebug::kObjectMask);
    }

    if (m_detector)
        m_detector->setEngine(this);
    KVR_REMOTE_PUBLISH(this, "Keep Interactions", m_keepInteractions);
    KVR_REMOTE_PUBLISH(this, "Create Interactions", m_createInteractions);
    KVR_REMOTE_PUBLISH(this, "Bounds Enlargment Factor", m_boundsEnlargementFactor);
    KVR_INFO("Kivro engine created (version " << getVersionMajor() << '.' << getVersionMinor() << '.'
                                              << getVersionBuild() << ").");
    KVR_REMOTE_PUBLISH(this, "Gravity", m_gravity);
    for (unsigned int layer = 0; layer < kLayerCount; ++layer)
        m_layerMasks[layer] = 1u << layer;
    m_nextEngine = s_firstEngine;
    s_firstEngine = this;
}

void Engine::handBackPairInteractions()
{
    // The pair interactions handed out to elements still inserted are the engine's: they go back
    // to their pools, with the hooks of their end while the engine and its modules are whole, and
    // are deleted with the pools. The hooks may reach a handler of the application (a sensor's
    // leave) that deletes an entity, which then leaves this engine as usual: each entity is
    // looked at again only while the engine still holds it.
    Array<BoundedEntity*> held(0u);
    for (Item* item : getItems())
        if (item->hasCapability(ClassId::kBoundedEntity))
            held.add(static_cast<BoundedEntity*>(item));
    for (BoundedEntity* bounded : held) {
        while (contains(bounded)) {
            Element* holder = bounded->getElements().getFirst();
            while (holder && holder->getVolatileInteractions().isEmpty())
                holder = holder->getNextInList();
            if (!holder)
                break;
            destroyVolatileInteraction(holder->getVolatileInteractions()[0]);
        }
    }
}

InteractionBlockTable* Engine::makeBlockTable()
{
    InteractionBlockTable* table = KVR_NEW InteractionBlockTable;
    if (!table)
        KVR_ERROR("Out of memory for the table of interaction blocks");
    return table;
}

Engine::~Engine()
{
    // An element still inserted keeps its set whole after the engine is gone.
    settleGatheredInteractions();
    handBackPairInteractions();
    for (Engine** link = &s_firstEngine; *link; link = &(*link)->m_nextEngine)
        if (*link == this) {
            *link = m_nextEngine;
            break;
        }
    RemoteDebug::engineDestroyed(this);
    uncountListedBlocks();
    // Items still inserted are neither removed nor deleted, but they forget the engine, since
    // nobody can remove them any more: a bounded entity deleted later would report its elements
    // to it otherwise. Nor do they stay on its list of bounds to look at: an entity that enters
    // another engine must be listed there anew.
    for (Item* item : getItems()) {
        item->countEngineRelease();
        if (item->hasCapability(ClassId::kEntity))
            static_cast<Entity*>(item)->setEngine(nullptr);
        else if (item->hasCapability(ClassId::kModule))
            static_cast<Module*>(item)->setEngine(nullptr);
        if (item->hasCapability(ClassId::kBoundedEntity)) {
            BoundedEntity* bounded = static_cast<BoundedEntity*>(item);
            bounded->m_invalidatedIndex = -1;
            bounded->m_boundsInvalid = false;
        }
    }
    m_invalidatedBounds.clear();
    // Events still waiting are freed, not delivered: their handlers may be gone by now.
    for (unsigned int i = 0; i < m_eventQueue.getSize(); ++i)
        delete m_eventQueue[i].getEvent();
    m_eventQueue.clear();

    for (unsigned int row = 0; row < ElementId::kLimit; ++row)
        for (unsigned int column = 0; column < ElementId::kLimit; ++column)
            if (m_pools[row][column]) {
                deletePool(m_pools[row][column]);
                m_pools[row][column] = nullptr;
            }
    delete m_interactionBlocks;
    delete m_detector;
    KVR_INFO("Kivro engine destroyed.");

    RemoteDebug::removeObject(&m_pools, RemoteDebug::kObjectMask);
    for (unsigned int task = 0; task < Profiler::kTaskCount; ++task) {
        const char* name = Profiler::getTaskName(task);
        if (name[0] != 0)
            RemoteDebug::removeObject(name, RemoteDebug::kObjectMask);
    }
    RemoteDebug::removeObject(&m_profilerNode, RemoteDebug::kObjectMask);
    Agent::flush();
    delete m_scratchAgent;
}

unsigned int Engine::getVersionMajor() { return KVR_VERSION_MAJOR; }
unsigned int Engine::getVersionMinor() { return KVR_VERSION_MINOR; }
unsigned int Engine::getVersionBuild() { return KVR_VERSION_PATCH; }

// --- Modules, creation, settings -------------------------------------------------------------

Item* Engine::createInstanceOf(unsigned int classId)
{
    if (classId == ClassId::kNone)
        return nullptr;
    if (classId >= ClassId::kEngineCoreFirst && classId <= ClassId::kEngineCoreLast)
        return classId == ClassId::kInteractionBlock ? KVR_NEW InteractionBlock : nullptr;
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        if (Item* item = m_modules[i]->createInstanceOf(classId))
            return item;
    return nullptr;
}

Module* Engine::findModule(unsigned int classId) const
{
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        if (m_modules[i]->hasCapability(classId))
            return m_modules[i];
    return nullptr;
}

void Engine::setGravity(const Vector& gravity)
{
    // Every body and particle adds gravity each step: one that is no number would reach them all.
    if (!isFinite(gravity)) {
        KVR_ERROR("Gravity is not a finite number: the value is not taken");
        return;
    }
    m_gravity = gravity;
    KVR_REMOTE_REPUBLISH(this, "Gravity", m_gravity);
}

// --- Requests of the object model ------------------------------------------------------------

void Engine::requestActivation(Entity* entity)
{
    m_deactivationRequests.remove(entity);
    m_activationRequests.insert(entity);
}

void Engine::requestDeactivation(Entity* entity)
{
    m_activationRequests.remove(entity);
    m_deactivationRequests.insert(entity);
}

void Engine::requestNotification(Entity* entity) { m_entityNotifications.insert(entity); }

void Engine::requestNotification(Interaction* interaction) { m_interactionNotifications.insert(interaction); }

void Engine::requestNotification(Action* action) { m_actionNotifications.insert(action); }

// --- Events ----------------------------------------------------------------------------------

void Engine::queueEvent(Event* event, EventHandler* handler)
{
    if (event)
        m_eventQueue.add(EventQueueItem(handler, event));
}

void Engine::queueEngineEvent(Event* event, EventHandler* handler) { queueEvent(event, handler); }

void Engine::discardEventsOf(const Item* source)
{
    unsigned int i = 0;
    while (i < m_eventQueue.getSize()) {
        Event* event = m_eventQueue[i].getEvent();
        if (event && event->getSourceItem() == source) {
            delete event;
            m_eventQueue.removeIndex(i);
        } else {
            ++i;
        }
    }
}

void Engine::deliverEvents()
{
    // Handlers may queue more; those are delivered in this same loop.
    while (!m_eventQueue.isEmpty()) {
        EventQueueItem item = m_eventQueue.removeIndex(0);
        item.dispatch();
    }
}

// --- The hooks -------------------------------------------------------------------------------

void Engine::onEntityActivated(Entity* entity)
{
    entity->onActivate();
    m_activeEntities.insert(entity);
    if (m_entityEventHandler)
        queueEngineEvent(KVR_NEW EntityActivatedEvent(entity), m_entityEventHandler);
    if (EventHandler* own = entity->getEntityEventHandler())
        queueEngineEvent(KVR_NEW EntityActivatedEvent(entity), own);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->onEntityActivated(entity);
}

void Engine::onEntityDeactivated(Entity* entity)
{
    entity->onDeactivate();
    m_activeEntities.remove(entity);
    if (m_entityEventHandler)
        queueEngineEvent(KVR_NEW EntityDeactivatedEvent(entity), m_entityEventHandler);
    if (EventHandler* own = entity->getEntityEventHandler())
        queueEngineEvent(KVR_NEW EntityDeactivatedEvent(entity), own);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->onEntityDeactivated(entity);
}

// During the interaction pass each interaction carries a mark: 2w when it became active in wave
// w, 2w + 1 when it was active at the start of wave w and left the active set during it. The
// next wave runs those marked 2w that are still active, which is the active set at the end of
// the wave minus the one at its start, without copying either.

void Engine::onInteractionActivated(Interaction* interaction)
{
    interaction->onActivate();
    if (addActiveInteraction(interaction) && m_wave != 0) {
        const unsigned int activatedNow = 2 * m_wave;
        if (interaction->m_waveMark != activatedNow && interaction->m_waveMark != activatedNow + 1) {
            interaction->m_waveMark = activatedNow;
            m_newlyActiveInteractions.add(interaction);
        }
    }
    if (m_interactionEventHandler)
        queueEngineEvent(KVR_NEW InteractionActivatedEvent(interaction), m_interactionEventHandler);
    if (EventHandler* own = interaction->getInteractionEventHandler())
        queueEngineEvent(KVR_NEW InteractionActivatedEvent(interaction), own);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->onInteractionActivated(interaction);
}

void Engine::onInteractionDeactivated(Interaction* interaction)
{
    interaction->onDeactivate();
    if (removeActiveInteraction(interaction) && m_wave != 0) {
        const unsigned int activatedNow = 2 * m_wave;
        if (interaction->m_waveMark != activatedNow)
            interaction->m_waveMark = activatedNow + 1;
    }
    if (m_interactionEventHandler)
        queueEngineEvent(KVR_NEW InteractionDeactivatedEvent(interaction), m_interactionEventHandler);
    if (EventHandler* own = interaction->getInteractionEventHandler())
        queueEngineEvent(KVR_NEW InteractionDeactivatedEvent(interaction), own);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->onInteractionDeactivated(interaction);
}

void Engine::onInteractionCreated(Interaction* interaction)
{
    if (interaction->isActive())
        onInteractionActivated(interaction);
    if (m_interactionEventHandler)
        queueEngineEvent(KVR_NEW InteractionCreatedEvent(interaction), m_interactionEventHandler);
    if (EventHandler* own = interaction->getInteractionEventHandler())
        queueEngineEvent(KVR_NEW InteractionCreatedEvent(interaction), own);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->onInteractionCreated(interaction);
}

void Engine::onInteractionDestroyed(Interaction* interaction)
{
    // A contact that ends wakes what it touched, except when the island pass itself drops the
    // interactions of the entities it puts to sleep.
    if (!(m_deactivationUnderWay && !m_keepInteractions) && interaction->hasContact()) {
        Entity* entities[] = {interaction->getEntity1(), interaction->getEntity2()};
        for (Entity* entity : entities)
            if (entity && entity->canActivate())
                entity->requestActivation();
    }
    if (interaction->isActive())
        onInteractionDeactivated(interaction);
    if (m_interactionEventHandler)
        queueEngineEvent(KVR_NEW InteractionDestroyedEvent(interaction), m_interactionEventHandler);
    if (EventHandler* own = interaction->getInteractionEventHandler())
        queueEngineEvent(KVR_NEW InteractionDestroyedEvent(interaction), own);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->onInteractionDestroyed(interaction);
}

bool Engine::addActiveInteraction(Interaction* interaction)
{
    // One that ended and comes back is still in the set.
    if (!m_endedInteractions.isEmpty() && m_endedInteractions.remove(interaction))
        return true;
    // Interactions made one after another mostly lie at rising addresses, above all those held.
    if (!m_activeInteractions.isAboveAll(interaction) && m_activeInteractions.contains(interaction))
        return false;
    if (m_begunInteractions.getSize() >= kBegunInteractionBatch && !m_begunInteractions.contains(interaction))
        settleActiveInteractions();
    return m_begunInteractions.insert(interaction);
}

bool Engine::removeActiveInteraction(Interaction* interaction)
{
    // One that began and ends again before the batch was merged simply leaves the batch.
    if (!m_begunInteractions.isEmpty() && m_begunInteractions.remove(interaction))
        return true;
    if (!isActiveInteraction(interaction))
        return false;
    if (m_endedInteractions.getSize() >= kEndedInteractionBatch)
        settleActiveInteractions();
    m_endedInteractions.insert(interaction);
    return true;
}

void Engine::settleActiveInteractions() const
{
    if (!m_endedInteractions.isEmpty()) {
        m_activeInteractions.removeEach(m_endedInteractions);
        m_endedInteractions.clear();
    }
    if (!m_begunInteractions.isEmpty()) {
        m_activeInteractions.insertEach(m_begunInteractions);
        m_begunInteractions.clear();
    }
}

void Engine::forgetLeavingInteraction(Interaction* interaction)
{
    // Whatever happens to its activity, an interaction that leaves is no longer active and is
    // notified of nothing.
    removeActiveInteraction(interaction);
    m_interactionNotifications.remove(interaction);
    if (m_wave == 0)
        return;
    // Leaving during the interaction pass (a handler removed something): the pass must not
    // reach it again, and should it come back it counts as newly active.
    m_leftDuringPass.insert(interaction);
    interaction->m_waveMark = 0;
    for (unsigned int i = 0; i < m_newlyActiveInteractions.getSize(); ++i)
        if (m_newlyActiveInteractions[i] == interaction)
            m_newlyActiveInteractions[i] = nullptr;
}

// --- Volatile interactions -------------------------------------------------------------------

Engine::Pool*& Engine::poolOf(unsigned int idA, unsigned int idB)
{
    return idA <= idB ? m_pools[idA][idB] : m_pools[idB][idA];
}

void Engine::registerVolatileInteraction(unsigned int idA, unsigned int idB, const ElementInteraction& prototype)
{
    if (idA >= ElementId::kLimit || idB >= ElementId::kLimit) {
        KVR_ERROR("Element id out of range: " << idA << ", " << idB);
        return;
    }
    Pool*& entry = poolOf(idA, idB);
    if (entry) {
        deletePool(entry);
        entry = nullptr;
    }
    for (const Item* item : getItems())
        if (item->hasCapability(ClassId::kBoundedEntity)) {
            m_handOverEveryPair = true;
            break;
        }
    // A pool always holds its first interaction, from which the others are made.
    Item* first = prototype.createNewInstance();
    Pool* pool = first ? KVR_NEW Pool : nullptr;
    if (pool)
        pool->add(static_cast<ElementInteraction*>(first));
    if (!pool || pool->isEmpty()) {
        KVR_ERROR("Out of memory: cannot make interactions of class " << prototype.getClassName());
        delete pool;
        delete first;
        return;
    }
    if (RemoteDebug::wants(RemoteDebug::kObjectMask)) {
        const String name = String(prototype.getClassName()) + " Pool";
        RemoteDebug::createObject(pool, RemoteDebug::kPlainObject, name.getArray(), RemoteDebug::kObjectMask);
        RemoteDebug::addChild(&m_pools, pool, RemoteDebug::kObjectMask);
        RemoteDebug::addChild(pool, first, RemoteDebug::kObjectMask);
    }
    m_registeredPools.add(pool);
    entry = pool;
}

void Engine::unregisterVolatileInteraction(unsigned int idA, unsigned int idB)
{
    if (idA >= ElementId::kLimit || idB >= ElementId::kLimit) {
        KVR_ERROR("Element id out of range: " << idA << ", " << idB);
        return;
    }
    Pool*& entry = poolOf(idA, idB);
    if (entry)
        deletePool(entry);
    entry = nullptr;
}

void Engine::deletePool(Pool* pool)
{
    m_registeredPools.remove(pool);
    for (unsigned int i = 0; i < pool->getSize(); ++i)
        deleteInteraction((*pool)[i]);
    RemoteDebug::removeObject(pool, RemoteDebug::kObjectMask);
    delete pool;
}

void Engine::deleteInteraction(ElementInteraction* interaction)
{
    discardEventsOf(interaction);
    delete interaction;
}

ElementInteraction* Engine::createVolatileInteractionBetween(Element* a, Element* b)
{
    if (m_createInteractions && !a->getBoundedEntity()->isActive() && !b->getBoundedEntity()->isActive())
        return nullptr;
    const unsigned int idA = a->getElementId();
    const unsigned int idB = b->getElementId();
    if (idA >= ElementId::kLimit || idB >= ElementId::kLimit)
        return nullptr;
    Pool* pool = poolOf(idA, idB);
    if (!pool)
        return nullptr;

    // The first entry stays as the template of new instances; later ones are spares.
    const bool spare = pool->getSize() >= 2;
    ElementInteraction* interaction = spare ? pool->removeIndex(pool->getSize() - 1)
                                            : static_cast<ElementInteraction*>((*pool)[0]->createNewInstance());
    if (!interaction) {
        // The pair goes without its interaction (no contacts between the two) until it is
        // handed over again after the next proximity update.
        KVR_ERROR("Out of memory for an interaction of class " << (*pool)[0]->getClassName());
        noteRefusedInteraction(a, b);
        return nullptr;
    }
    // An interaction that one of its elements cannot hold would never be found again to be
    // destroyed: it goes back whence it came, and the pair is tried again after the next
    // proximity update.
    const bool heldByA = gatherVolatileInteraction(a, interaction);
    if (!heldByA || !gatherVolatileInteraction(b, interaction)) {
        if (heldByA)
            a->removeVolatileInteraction(interaction);
        // A spare goes back into the room it just left.
        if (spare)
            pool->add(interaction);
        else
            deleteInteraction(interaction);
        noteRefusedInteraction(a, b);
        return nullptr;
    }
    interaction->setElement1(a);
    interaction->setElement2(b);
    interaction->onInsert();
    onInteractionCreated(interaction);
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(pool, interaction, RemoteDebug::kObjectMask));
    return interaction;
}

void Engine::destroyVolatileInteraction(ElementInteraction* interaction)
{
    // A hook of this very destruction may delete one of the two entities (a sensor's handler
    // that destroys the sensor when a body leaves it): that entity's elements then only let go
    // of the interaction, and this call finishes it without reading them again.
    if (m_endingInteractions.contains(interaction)) {
        releaseElements(interaction);
        return;
    }
    Element* element1 = interaction->getElement1();
    Element* element2 = interaction->getElement2();
    Pool* pool = element1 && element2 ? poolOf(element1->getElementId(), element2->getElementId()) : nullptr;
    m_endingInteractions.insert(interaction);
    onInteractionDestroyed(interaction);
    interaction->onRemove();
    m_endingInteractions.remove(interaction);
    releaseElements(interaction);
    forgetLeavingInteraction(interaction);
    if (pool) {
        pool->add(interaction);
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(pool, interaction, RemoteDebug::kObjectMask));
    } else {
        deleteInteraction(interaction);
    }
}

void Engine::releaseElements(ElementInteraction* interaction)
{
    if (Element* element1 = interaction->getElement1())
        element1->removeVolatileInteraction(interaction);
    if (Element* element2 = interaction->getElement2())
        element2->removeVolatileInteraction(interaction);
    interaction->setElement1(nullptr);
    interaction->setElement2(nullptr);
}

ElementInteraction* Engine::findVolatileInteractionBetween(Element* a, Element* b) const
{
    // The counts are taken without letting gathered interactions in, so that the element that
    // gathers them is not settled for every pair it is in.
    const bool scanA = countVolatileInteractions(a) < countVolatileInteractions(b);
    const Element* owner = scanA ? a : b;
    const Element* other = scanA ? b : a;
    const Set<ElementInteraction*>& scanned = owner->getVolatileInteractions();
    for (unsigned int i = 0; i < scanned.getSize(); ++i)
        if (scanned[i]->getOtherElement(owner) == other)
            return scanned[i];
    return nullptr;
}

unsigned int Engine::countVolatileInteractions(const Element* element) const
{
    const unsigned int held = element->m_volatileInteractions.getSize();
    return element == m_gatheringElement ? held + m_gatheredInteractions.getSize() : held;
}

bool Engine::gatherVolatileInteraction(Element* element, ElementInteraction* interaction)
{
    if (element != m_gatheringElement) {
        if (element->m_volatileInteractions.getSize() < kGatherFrom)
            return element->insertVolatileInteraction(interaction);
        settleGatheredInteractions();
        m_gatheringElement = element;
        element->m_interactionsGathered = true;
    }
    Set<ElementInteraction*>& held = element->m_volatileInteractions;
    if (m_gatheredInteractions.getSize() >= kGatheredBatch) {
        // A full batch joins the set, and the element goes on gathering. An element that drains
        // first loses those it noted as gone: they are the front of its set only while nothing
        // joins it.
        if (element == m_drainingElement && !m_drainedInteractions.isEmpty()) {
            held.removeEach(m_drainedInteractions);
            m_drainedInteractions.clear();
        }
        held.insertEach(m_gatheredInteractions);
        m_gatheredInteractions.clear();
    }
    // The set makes room for the batch as the batch fills, growing as the join would grow it, so
    // that neither the join nor a settling, which have no way to give a batch back, can fail.
    const unsigned int needed = held.getSize() + m_gatheredInteractions.getSize() + 1;
    if (KVR_UNLIKELY(held.getCapacity() < needed)) {
        unsigned long long capacity = held.getCapacity();
        while (capacity < needed)
            capacity = 2 * capacity + 1;
        held.reserve(static_cast<unsigned int>(std::min<unsigned long long>(capacity, 0xffffffffu)));
        if (held.getCapacity() < needed)
            return false;
    }
    // One the set holds already is not added twice when the batch joins it.
    return m_gatheredInteractions.insert(interaction) || m_gatheredInteractions.contains(interaction);
}

void Engine::settleGatheredInteractions()
{
    if (m_drainingElement && !m_drainedInteractions.isEmpty()) {
        m_drainingElement->m_volatileInteractions.removeEach(m_drainedInteractions);
        m_drainedInteractions.clear();
    }
    Element* element = m_gatheringElement;
    if (!element)
        return;
    m_gatheringElement = nullptr;
    // The draining element keeps its changes held apart until its drain ends.
    element->m_interactionsGathered = element == m_drainingElement;
    element->m_volatileInteractions.insertEach(m_gatheredInteractions);
    m_gatheredInteractions.clear();
}

void Engine::destroyVolatileInteractionsOf(Element* element)
{
    // A small set, an element of another engine, or a drain under way (a hook that removes a
    // second element while the first drains) goes the plain way.
    if (m_drainingElement || element->getEngine() != this || countVolatileInteractions(element) < kGatherFrom) {
        while (!element->getVolatileInteractions().isEmpty())
            destroyVolatileInteraction(element->getVolatileInteractions()[0]);
        return;
    }
    settleGatheredInteractions();
    m_drainingElement = element;
    element->m_interactionsGathered = true;
    const Set<ElementInteraction*>& held = element->m_volatileInteractions;
    for (;;) {
        // The next one is the first not yet noted; a hook may have made more (gathered, not yet
        // in the set) or taken some out of turn (which settled those noted).
        if (m_drainedInteractions.getSize() >= held.getSize()) {
            if (m_gatheringElement != element)
                break;
            settleGatheredInteractions();
            continue;
        }
        destroyVolatileInteraction(held[m_drainedInteractions.getSize()]);
    }
    m_drainingElement = nullptr;
    element->m_interactionsGathered = false;
    element->m_volatileInteractions.clear();
    m_drainedInteractions.clear();
}

bool Engine::takeDrainedInteraction(const Element* element, ElementInteraction* interaction)
{
    if (element != m_drainingElement)
        return false;
    const Set<ElementInteraction*>& held = element->m_volatileInteractions;
    const unsigned int next = m_drainedInteractions.getSize();
    // In order, each noted one lies above all noted before, so noting it only appends.
    return next < held.getSize() && held[next] == interaction && m_drainedInteractions.insert(interaction);
}

void Engine::reduceInteractionPool()
{
    for (unsigned int i = 0; i < m_registeredPools.getSize(); ++i) {
        Pool* pool = m_registeredPools[i];
        if (pool->getSize() > 1) {
            ElementInteraction* spare = pool->removeIndex(pool->getSize() - 1);
            KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(pool, spare, RemoteDebug::kObjectMask));
            deleteInteraction(spare);
        }
    }
}

// --- Interaction filtering -------------------------------------------------------------------

void Engine::enableInteractionLayer(unsigned int layersA, unsigned int layersB)
{
    for (unsigned int layer = 0; layer < kLayerCount; ++layer) {
        if (layersA & (1u << layer))
            m_layerMasks[layer] |= layersB;
        if (layersB & (1u << layer))
            m_layerMasks[layer] |= layersA;
    }
}

void Engine::disableInteractionLayer(unsigned int layersA, unsigned int layersB)
{
    for (unsigned int layer = 0; layer < kLayerCount; ++layer) {
        if (layersA & (1u << layer))
            m_layerMasks[layer] &= ~layersB;
        if (layersB & (1u << layer))
            m_layerMasks[layer] &= ~layersA;
    }
}

void Engine::setInteractionMode(InteractionMode mode)
{
    const bool createdOnWake = m_createInteractions;
    m_keepInteractions = mode != kDropSleeping;
    m_createInteractions = mode != kKeepSleeping;
    KVR_REMOTE_REPUBLISH(this, "Keep Interactions", m_keepInteractions);
    KVR_REMOTE_REPUBLISH(this, "Create Interactions", m_createInteractions);
    // The other modes left pairs of two sleepers without interactions; this one expects them,
    // and a woken entity would otherwise find nothing under it.
    if (createdOnWake && !m_createInteractions)
        makeSleepingPairs();
}

int Engine::getInteractionMode() const
{
    if (!m_keepInteractions)
        return kDropSleeping;
    return m_createInteractions ? kKeepSleepingCreateOnWake : kKeepSleeping;
}

void Engine::makeSleepingPairs()
{
    if (!m_detector)
        return;
    Array<Element*> sleepers;
    const Array<Item*>& items = getItems();
    for (unsigned int i = 0; i < items.getSize(); ++i) {
        if (!items[i]->hasCapability(ClassId::kBoundedEntity))
            continue;
        BoundedEntity* entity = static_cast<BoundedEntity*>(items[i]);
        if (entity->getEngine() != this || entity->isActive())
            continue;
        for (Element* element = entity->getElements().getFirst(); element; element = element->getNextInList())
            if (element->m_boundsComputed)
                sleepers.add(element);
    }
    if (!sleepers.isEmpty())
        m_detector->synchronize(&sleepers);
}

void Engine::setBoundsEnlargementFactor(float factor)
{
    m_boundsEnlargementFactor = factor;
    KVR_REMOTE_REPUBLISH(this, "Bounds Enlargment Factor", m_boundsEnlargementFactor);
}

bool Engine::canInteract(Element* a, Element* b) const
{
    const unsigned int layersA = a->getInteractionLayer();
    const unsigned int layersB = b->getInteractionLayer();
    bool layersMeet = false;
    for (unsigned int layer = 0; layer < kLayerCount && !layersMeet; ++layer)
        layersMeet = (layersA & (1u << layer)) && (m_layerMasks[layer] & layersB);
    if (!layersMeet)
        return false;

    BoundedEntity* entityA = a->getBoundedEntity();
    BoundedEntity* entityB = b->getBoundedEntity();
    if (entityA == entityB)
        return false;
    if (!m_interactionBlocks || m_interactionBlocks->getSize() == 0)
        return true;

    using Block = InteractionBlock;
    using Feature = InteractionBlock::Feature;
    InteractionBlockTable& blocks = *m_interactionBlocks;
    const unsigned int typeA = entityA->getType();
    const unsigned int typeB = entityB->getType();
    const bool aBlocked = a->getInteractionBlockCount() != 0;
    const bool bBlocked = b->getInteractionBlockCount() != 0;
    const bool entityABlocked = entityA->getInteractionBlockCount() != 0;
    const bool entityBBlocked = entityB->getInteractionBlockCount() != 0;
    // The lookups go from the most specific sides to the most general; those between the two
    // entities and their types are the entities' own.
    if (aBlocked && bBlocked && blocks.contains(Block::kElementElement, Feature::of(a), Feature::of(b)))
        return false;
    if (aBlocked && entityBBlocked && blocks.contains(Block::kElementEntity, Feature::of(a), Feature::of(entityB)))
        return false;
    if (aBlocked && typeB && blocks.contains(Block::kElementType, Feature::of(a), Feature::ofType(typeB)))
        return false;
    if (bBlocked && entityABlocked && blocks.contains(Block::kElementEntity, Feature::of(b), Feature::of(entityA)))
        return false;
    if (bBlocked && typeA && blocks.contains(Block::kElementType, Feature::of(b), Feature::ofType(typeA)))
        return false;
    return canInteract(entityA, entityB);
}

bool Engine::canInteract(BoundedEntity* a, BoundedEntity* b) const
{
    if (!m_interactionBlocks || m_interactionBlocks->getSize() == 0)
        return true;
    using Block = InteractionBlock;
    using Feature = InteractionBlock::Feature;
    InteractionBlockTable& blocks = *m_interactionBlocks;
    const unsigned int typeA = a->getType();
    const unsigned int typeB = b->getType();
    const bool aBlocked = a->getInteractionBlockCount() != 0;
    const bool bBlocked = b->getInteractionBlockCount() != 0;
    if (aBlocked && bBlocked && blocks.contains(Block::kEntityEntity, Feature::of(a), Feature::of(b)))
        return false;
    if (aBlocked && typeB && blocks.contains(Block::kEntityType, Feature::of(a), Feature::ofType(typeB)))
        return false;
    if (bBlocked && typeA && blocks.contains(Block::kEntityType, Feature::of(b), Feature::ofType(typeA)))
        return false;
    if (typeA && typeB && blocks.contains(Block::kTypeType, Feature::ofType(typeA), Feature::ofType(typeB)))
        return false;
    return true;
}

// --- Proximity bookkeeping -------------------------------------------------------------------

void Engine::onElementInserted(Element* element)
{
    if (m_detector)
        m_detector->onElementInserted(element);
    // Zero bounds make the first recomputation a change, so it reaches the detector.
    element->m_bounds.setExtent(0.0f, 0.0f, 0.0f);
    element->m_boundsComputed = false;
    element->getBoundedEntity()->invalidateBounds();
    element->onInsert();
}

void Engine::onElementRemoved(Element* element)
{
    destroyVolatileInteractionsOf(element);
    element->onRemove();
    if (m_detector)
        m_detector->onElementRemoved(element);
    element->m_boundsComputed = false;
    for (unsigned int i = m_refusedPairs.getSize(); i-- > 0;)
        if (m_refusedPairs[i].a == element || m_refusedPairs[i].b == element)
            m_refusedPairs.removeIndex(i);
}

void Engine::noteRefusedInteraction(Element* a, Element* b)
{
    for (const RefusedPair& pair : m_refusedPairs)
        if ((pair.a == a && pair.b == b) || (pair.a == b && pair.b == a))
            return;
    // Only within the room taken beforehand: memory has just been refused.
    if (m_refusedPairs.getSize() < m_refusedPairs.getCapacity())
        m_refusedPairs.add(RefusedPair {a, b});
    else
        m_handOverEveryPair = true;
}

void Engine::retryRefusedInteractions()
{
    // The first pair leaves the list, keeping the order of the rest, before it is tried: one
    // refused again is noted again at the end, for the next update. A new interaction's code
    // may remove elements, and so other pairs of the list, while it is tried.
    for (unsigned int tried = m_refusedPairs.getSize(); tried > 0 && !m_refusedPairs.isEmpty(); --tried) {
        const RefusedPair pair = m_refusedPairs[0];
        const unsigned int last = m_refusedPairs.getSize() - 1;
        for (unsigned int i = 0; i < last; ++i)
            m_refusedPairs[i] = m_refusedPairs[i + 1];
        m_refusedPairs.removeIndex(last);
        // A pair whose bounds have parted is reported again by the detector when they meet.
        if (!findVolatileInteractionBetween(pair.a, pair.b) && pair.a->canInteractWith(pair.b)
            && pair.a->getBounds().intersects(pair.b->getBounds()))
            createVolatileInteractionBetween(pair.a, pair.b);
    }
    if (m_handOverEveryPair && m_refusedPairs.isEmpty())
        handOverEveryPair();
}

void Engine::handOverEveryPair()
{
    if (!m_detector)
        return;
    m_handOverEveryPair = false;
    Array<Element*> elements;
    bool gathered = true;
    const Array<Item*>& items = getItems();
    for (unsigned int i = 0; i < items.getSize() && gathered; ++i) {
        if (!items[i]->hasCapability(ClassId::kBoundedEntity))
            continue;
        BoundedEntity* entity = static_cast<BoundedEntity*>(items[i]);
        if (entity->getEngine() != this)
            continue;
        for (Element* element = entity->getElements().getFirst(); element && gathered;
             element = element->getNextInList()) {
            if (!element->m_boundsComputed)
                continue;
            const unsigned int before = elements.getSize();
            elements.add(element);
            gathered = elements.getSize() > before;
        }
    }
    // Without room for the list it waits for the next update.
    if (!gathered) {
        m_handOverEveryPair = true;
        return;
    }
    if (!elements.isEmpty())
        m_detector->synchronize(&elements);
}

void Engine::makeElementDirty(Element* element) { m_dirtyElements.add(element); }

void Engine::invalidateBounds(BoundedEntity* entity)
{
    if (entity->m_invalidatedIndex >= 0)
        return;
    entity->m_invalidatedIndex = int(m_invalidatedBounds.getSize());
    m_invalidatedBounds.add(entity);
}

void Engine::removeFromInvalidatedBounds(BoundedEntity* entity)
{
    const int index = entity->m_invalidatedIndex;
    if (index < 0)
        return;
    // The last entry moves into the hole, as the list's own removal does.
    m_invalidatedBounds.removeIndex(unsigned(index));
    if (unsigned(index) < m_invalidatedBounds.getSize())
        m_invalidatedBounds[unsigned(index)]->m_invalidatedIndex = index;
    entity->m_invalidatedIndex = -1;
}

void Engine::commit(BoundedEntity* entity)
{
    if (!entity || !m_detector || entity->getEngine() != this)
        return;
    // With the entity's own, the bounds of every entity that waits for the next step: the entity
    // must meet what was inserted or moved since the last one.
    commitBounds();
}

void Engine::synchronize(BoundedEntity* entity)
{
    if (!m_detector || !entity || entity->getEngine() != this)
        return;
    // The entity is rebuilt against the bounds of everything else as they are now, also of what
    // was inserted or moved since the last step.
    commitBounds();
    for (Element* element = entity->getElements().getFirst(); element; element = element->getNextInList()) {
        while (!element->getVolatileInteractions().isEmpty())
            destroyVolatileInteraction(element->getVolatileInteractions().getLast());
        m_detector->onElementRemoved(element);
        m_detector->onElementInserted(element);
        element->updateBounds();
        m_dirtyElements.add(element);
    }
    removeFromInvalidatedBounds(entity);
    entity->m_boundsInvalid = false;
    if (!m_dirtyElements.isEmpty()) {
        m_detector->update(&m_dirtyElements);
        m_dirtyElements.clear();
    }
}

void Engine::synchronize(BoundedEntity* a, BoundedEntity* b)
{
    // Only entities of this engine have elements that the detector knows; a side that has left
    // (a body removed before its joint) gets no interaction that would outlive it.
    if (!a || !b || a == b || a->getEngine() != this || b->getEngine() != this)
        return;
    for (Element* x = a->getElements().getFirst(); x; x = x->getNextInList()) {
        for (Element* y = b->getElements().getFirst(); y; y = y->getNextInList()) {
            ElementInteraction* interaction = findVolatileInteractionBetween(x, y);
            const bool allowed = x->canInteractWith(y);
            const bool overlapping = x->getBounds().intersects(y->getBounds());
            if (!interaction) {
                if (allowed && overlapping && x->m_boundsComputed && y->m_boundsComputed)
                    createVolatileInteractionBetween(x, y);
            } else if (!allowed || !overlapping) {
                destroyVolatileInteraction(interaction);
            }
        }
    }
}

} // namespace kvr

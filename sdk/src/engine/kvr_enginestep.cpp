// The engine step: the commit, the interaction pass with its waves, the updates, the island
// pass that puts groups of touching entities to sleep, and the delivery of events.

#include "kvr_action.h"
#include "kvr_agent.h"
#include "kvr_boundedentity.h"
#include "kvr_debug.h"
#include "kvr_element.h"
#include "kvr_elementinteraction.h"
#include "kvr_engine.h"
#include "kvr_entityinteraction.h"
#include "kvr_module.h"
#include "kvr_profiler.h"
#include "kvr_proximitydetector.h"
#include "kvr_remotedebug.h"
#include "platform/kvr_platform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <type_traits>

namespace kvr {

namespace {

constexpr float kMillisecondsPerSecond = 1000.0f;

/// Passes over more objects than this ask for them a few ahead: a smaller world stays in the
/// caches from one step to the next, and asking would only cost instructions.
constexpr unsigned int kFetchedWorld = 8192;
/// How many items ahead a pass asks for what it will read: a pass that does much with each item
/// needs to ask only a few ahead to find the next one in, one that does little (a flag read, a
/// virtual call that answers at once) many. A pass that reaches one object through another asks
/// for each a stage later, once the one before is in.
constexpr unsigned int kFetchAhead = 4;
constexpr unsigned int kFetchFarAhead = 32;
/// What is asked for of an entity or an element: the base class and the fields a derived class
/// keeps behind it (a rigid body takes 248 bytes, a box element 192).
constexpr std::size_t kObjectBytes = 256;

/// Asks for the entity `ahead` places on in a pass over `entities`, when there is one.
void fetchEntityAhead(const Set<Entity*>& entities, unsigned int i, unsigned int ahead)
{
    if (i + ahead < entities.getSize())
        platform::fetchSoon(entities[i + ahead], kObjectBytes);
}

/// Asks for what the interaction pass reads of the interactions ahead of `i`, in three stages:
/// the interaction, then the two elements of a pair (once the pair is in), then their entities
/// (once the elements are in). While some interaction has left during the pass, one ahead may be
/// gone, and only its address is used.
void fetchInteractionsAhead(const Array<Interaction*>& interactions, unsigned int i, bool anyLeft)
{
    const unsigned int count = interactions.getSize();
    if (i + 3 * kFetchAhead < count)
        platform::fetchSoon(interactions[i + 3 * kFetchAhead], kObjectBytes);
    if (anyLeft)
        return;
    if (i + 2 * kFetchAhead < count) {
        const Interaction* pair = interactions[i + 2 * kFetchAhead];
        if (pair->hasCapability(ClassId::kElementInteraction)) {
            platform::fetchSoon(static_cast<const ElementInteraction*>(pair)->getElement1(), kObjectBytes);
            platform::fetchSoon(static_cast<const ElementInteraction*>(pair)->getElement2(), kObjectBytes);
        }
    }
    if (i + kFetchAhead < count) {
        const Interaction* pair = interactions[i + kFetchAhead];
        if (pair->hasCapability(ClassId::kElementInteraction)) {
            for (const Element* element : {static_cast<const ElementInteraction*>(pair)->getElement1(),
                     static_cast<const ElementInteraction*>(pair)->getElement2()})
                if (element)
                    platform::fetchSoon(element->getBoundedEntity(), kObjectBytes);
        }
    }
}

/// Orders a scratch array by address, the order of the engine's sets.
template <class T> void sortByAddress(Array<T*>& array)
{
    std::sort(array.getData(), array.getData() + array.getSize(), std::less<T*>());
}

} // namespace

void Engine::simulate(float dt)
{
    // A step of no number, of infinite or negative time would carry every body, joint and
    // particle away for good: it is refused whole. A very long one is cut to the longest step,
    // which the solver and the integrators still take in one piece without throwing anything.
    if (!std::isfinite(dt) || dt < 0.0f) {
        KVR_ERROR("Time step must be a finite number of seconds, 0 or more: " << dt << " is not taken");
        return;
    }
    // A step asked for from inside the step (a handler, a hook) would run the modules' and the
    // algorithms' working state twice over, and on its way out mark the outer step as ended.
    if (m_stepRunning) {
        KVR_ERROR("Cannot step the engine from inside its own step: the step is not taken");
        return;
    }
    if (dt > kLongestTimeStep) {
        KVR_WARNING("Time step of " << dt << " s is longer than " << kLongestTimeStep << " s: a step of "
                                    << kLongestTimeStep << " s is taken");
        dt = kLongestTimeStep;
    }

    // Every computation of the step, in every module, runs in this mode.
    const platform::StepFloatingPointMode stepMode;
    Profiler::reset();
    Profiler::begin(Profiler::kSimulate);

    m_timeStep = dt;
    m_stepRunning = true;
    KVR_REMOTE_REPUBLISH(this, "Time Step (ms)", dt * kMillisecondsPerSecond);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->beforeSimulate(dt);
    m_simulationTime += dt;
    KVR_REMOTE_REPUBLISH(this, "Simulation Time (ms)", m_simulationTime * kMillisecondsPerSecond);

    commit();
    while (!m_activationRequests.get().isEmpty())
        m_activationRequests.get().getLast()->setActive(true);
    while (!m_deactivationRequests.get().isEmpty())
        m_deactivationRequests.get().getLast()->setActive(false);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->beforeInteract(dt);

    Profiler::begin(Profiler::kSimulateInteract);
    runInteractionPass(dt);
    Profiler::end(Profiler::kSimulateInteract);

    // The viewer's exchange waits on the network; it is not part of the step's time.
    Profiler::end(Profiler::kSimulate);
    RemoteDebug::frameBreak(this);
    Profiler::begin(Profiler::kSimulate, false);

    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->afterInteract(dt);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->beforeUpdate(dt);
    // A large world's passes over the entities ask for them ahead; a small one's stay as they are.
    const bool fetchEntities = m_activeEntities.get().getSize() > kFetchedWorld;
    const auto runActions = [this, dt](auto fetching) {
        for (unsigned int i = 0; i < m_activeEntities.get().getSize();) {
            if constexpr (decltype(fetching)::value)
                fetchEntityAhead(m_activeEntities.get(), i, kFetchFarAhead);
            Entity* entity = m_activeEntities.get()[i];
            bool gone = false;
            for (unsigned int a = 0; a < entity->getActionCount(); ++a) {
                entity->getAction(int(a))->onUpdate(dt);
                // An action may take its entity out of the engine, put it to sleep or destroy
                // it: then nothing more of it is read, and the entity that took its slot runs
                // next. Entities that it inserted or removed may have moved its slot.
                if (i < m_activeEntities.get().getSize() && m_activeEntities.get()[i] == entity)
                    continue;
                const int slot = m_activeEntities.get().indexOf(entity);
                gone = slot < 0;
                if (gone)
                    break;
                i = static_cast<unsigned int>(slot);
            }
            if (!gone)
                ++i;
        }
    };
    if (fetchEntities)
        runActions(std::true_type());
    else
        runActions(std::false_type());
    Profiler::begin(Profiler::kSimulateUpdate);
    const auto updateEntities = [this, dt](auto fetching) {
        for (unsigned int i = 0; i < m_activeEntities.get().getSize(); ++i) {
            if constexpr (decltype(fetching)::value)
                fetchEntityAhead(m_activeEntities.get(), i, kFetchAhead);
            m_activeEntities.get()[i]->onUpdate(dt);
        }
    };
    if (fetchEntities)
        updateEntities(std::true_type());
    else
        updateEntities(std::false_type());
    Profiler::end(Profiler::kSimulateUpdate);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->afterUpdate(dt);
    for (unsigned int i = 0; i < m_modules.getSize(); ++i)
        m_modules[i]->afterSimulate(dt);

    Profiler::begin(Profiler::kSimulateActivation);
    handleDeactivation();
    Profiler::end(Profiler::kSimulateActivation);

    m_stepRunning = false;
    deliverEvents();
    reduceInteractionPool();
    Profiler::end(Profiler::kSimulate);
    if (Profiler::isEnabled())
        publishProfile();
    if (Agent::isConnected()) {
        Agent::pollInput();
        Agent::sendPerformanceStatistics();
        Agent::sendMemoryProfile();
    }
}

void Engine::commit()
{
    // Each object is told once: a notification asked for again from inside its own `onNotify` is
    // dropped with it, while one asked for another object of the same set is delivered here too.
    while (!m_entityNotifications.isEmpty()) {
        Entity* entity = m_entityNotifications[0];
        entity->onNotify();
        m_entityNotifications.remove(entity);
    }
    while (!m_interactionNotifications.isEmpty()) {
        Interaction* interaction = m_interactionNotifications[0];
        interaction->onNotify();
        m_interactionNotifications.remove(interaction);
    }
    while (!m_actionNotifications.isEmpty()) {
        Action* action = m_actionNotifications[0];
        action->onNotify();
        m_actionNotifications.remove(action);
    }
    commitBounds();
}

void Engine::commitBounds()
{
    Profiler::begin(Profiler::kSimulateBounds);
    // Each entity is read, then its elements: a large world asks for the entities two stages
    // ahead and for their first element one stage ahead, which the entity names. The elements
    // after the first are found through the one before, so they are asked for just before the
    // entity's report, once its first element is in: following the list a stage ahead would wait
    // on every first element as it comes from memory, only to learn that most have no other.
    const auto reportBounds = [this](auto fetching) {
        for (unsigned int i = 0; i < m_invalidatedBounds.getSize(); ++i) {
            if constexpr (decltype(fetching)::value) {
                const unsigned int count = m_invalidatedBounds.getSize();
                if (i + 2 * kFetchAhead < count)
                    platform::fetchSoon(m_invalidatedBounds[i + 2 * kFetchAhead], kObjectBytes);
                if (i + kFetchAhead < count)
                    platform::fetchSoon(m_invalidatedBounds[i + kFetchAhead]->getElements().getFirst(), kObjectBytes);
                if (i + 1 < count)
                    if (const Element* first = m_invalidatedBounds[i + 1]->getElements().getFirst())
                        for (const Element* element = first->getNextInList(); element;
                             element = element->getNextInList())
                            platform::fetchSoon(element, kObjectBytes);
            }
            m_invalidatedBounds[i]->reportChangedBounds();
        }
    };
    if (m_detector) {
        if (m_invalidatedBounds.getSize() > kFetchedWorld)
            reportBounds(std::true_type());
        else
            reportBounds(std::false_type());
    }
    Profiler::end(Profiler::kSimulateBounds);
    for (unsigned int i = 0; i < m_invalidatedBounds.getSize(); ++i)
        m_invalidatedBounds[i]->m_invalidatedIndex = -1;
    m_invalidatedBounds.clear();

    if (!m_dirtyElements.isEmpty()) {
        Profiler::begin(Profiler::kSimulateProximity);
        if (m_detector)
            m_detector->update(&m_dirtyElements);
        Profiler::end(Profiler::kSimulateProximity);
        m_dirtyElements.clear();
    }
    retryRefusedInteractions();
}

void Engine::runInteractionPass(float dt)
{
    // A large world's wave asks for the interactions and what they read ahead; a small one's
    // stays as it is.
    const auto runWave = [this, dt](auto fetching) {
        for (unsigned int i = 0; i < m_interactionsToRun.getSize(); ++i) {
            if constexpr (decltype(fetching)::value)
                fetchInteractionsAhead(m_interactionsToRun, i, !m_leftDuringPass.isEmpty());
            Interaction* interaction = m_interactionsToRun[i];
            if (hasLeftDuringPass(interaction))
                continue;
            interaction->onInteract(dt);
            // `onInteract` may have removed the interaction itself.
            if (hasLeftDuringPass(interaction) || !interaction->hasContact())
                continue;
            Entity* entities[] = {interaction->getEntity1(), interaction->getEntity2()};
            for (Entity* entity : entities)
                if (entity && !entity->isActive() && entity->getEngine() == this && entity->canActivate())
                    m_entitiesToWake.insert(entity);
        }
    };

    // The first wave runs every active interaction; each further wave runs those that became
    // active in the wave before, as contacts woke their entities. So an interaction that stays
    // active runs once per step.
    settleActiveInteractions();
    m_interactionsToRun.clear();
    for (unsigned int i = 0; i < m_activeInteractions.getSize(); ++i)
        m_interactionsToRun.add(m_activeInteractions[i]);

    while (!m_interactionsToRun.isEmpty()) {
        m_wave = ++m_lastWave;
        m_newlyActiveInteractions.clear();
        m_leftDuringPass.clear();
        if (m_interactionsToRun.getSize() > kFetchedWorld)
            runWave(std::true_type());
        else
            runWave(std::false_type());
        for (unsigned int i = 0; i < m_entitiesToWake.getSize(); ++i)
            m_entitiesToWake[i]->setActive(true);
        m_entitiesToWake.clear();

        const unsigned int activatedNow = 2 * m_wave;
        m_interactionsToRun.clear();
        for (unsigned int i = 0; i < m_newlyActiveInteractions.getSize(); ++i) {
            Interaction* interaction = m_newlyActiveInteractions[i];
            if (interaction && interaction->m_waveMark == activatedNow && isActiveInteraction(interaction))
                m_interactionsToRun.add(interaction);
        }
        sortByAddress(m_interactionsToRun);
    }
    m_wave = 0;
    m_newlyActiveInteractions.clear();
    m_leftDuringPass.clear();
}

void Engine::handleDeactivation()
{
    // Islands are the groups of active entities linked by interactions that report contact.
    // An island sleeps only when every member agrees: while no active entity agrees (bodies in
    // motion, or kept awake) none can, and the walk through every contact is spared. Entities
    // carry the number of the pass that visited them, so the pass needs no set of visited
    // entities.
    // A large world asks for the entities ahead.
    bool anyAgrees = false;
    const Set<Entity*>& active = m_activeEntities.get();
    if (active.getSize() > kFetchedWorld) {
        for (unsigned int i = 0; i < active.getSize() && !anyAgrees; ++i) {
            fetchEntityAhead(active, i, kFetchFarAhead);
            anyAgrees = active[i]->canDeactivate();
        }
    } else {
        for (const Entity* entity : active)
            if (entity->canDeactivate()) {
                anyAgrees = true;
                break;
            }
    }
    if (!anyAgrees)
        return;

    m_deactivationUnderWay = true;
    if (++m_islandPass == 0)
        ++m_islandPass;
    const unsigned int pass = m_islandPass;

    m_unvisitedEntities.clear();
    for (Entity* entity : m_activeEntities.get())
        m_unvisitedEntities.add(entity);

    // Seeds are taken from the highest address down.
    for (unsigned int s = m_unvisitedEntities.getSize(); s-- > 0;) {
        Entity* seed = m_unvisitedEntities[s];
        if (seed->m_islandPass == pass)
            continue;
        seed->m_islandPass = pass;
        m_island.clear();
        m_frontier.clear();
        m_island.add(seed);
        m_frontier.add(seed);
        bool allAgree = true;

        const auto join = [this, pass](Entity* other) {
            // A partner that has left the engine (a removed body keeps its joints) is not put to
            // sleep from here.
            // Most partners have been reached already: that is asked first.
            if (other && other->m_islandPass != pass && other->getEngine() == this && other->isActive()) {
                other->m_islandPass = pass;
                m_island.add(other);
                m_frontier.add(other);
            }
        };
        while (!m_frontier.isEmpty()) {
            Entity* entity = m_frontier.removeIndex(m_frontier.getSize() - 1);
            if (!entity->canDeactivate())
                allAgree = false;
            if (entity->hasCapability(ClassId::kBoundedEntity)) {
                const BoundedEntity* bounded = static_cast<BoundedEntity*>(entity);
                for (Element* element = bounded->getElements().getFirst(); element;
                     element = element->getNextInList()) {
                    const Set<ElementInteraction*>& interactions = element->getVolatileInteractions();
                    for (unsigned int i = 0; i < interactions.getSize(); ++i)
                        if (interactions[i]->hasContact())
                            join(interactions[i]->getOtherElement(element)->getBoundedEntity());
                }
            }
            const Set<EntityInteraction*>& persistent = entity->getPersistentInteractions();
            for (unsigned int i = 0; i < persistent.getSize(); ++i)
                if (persistent[i]->hasContact())
                    join(persistent[i]->getOtherEntity(entity));
        }
        if (allAgree) {
            sortByAddress(m_island);
            for (unsigned int i = 0; i < m_island.getSize(); ++i)
                m_island[i]->setActive(false);
        }
    }
    m_unvisitedEntities.clear();
    m_island.clear();
    m_frontier.clear();
    m_deactivationUnderWay = false;
}

void Engine::publishProfile()
{
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask))
        return;
    for (unsigned int task = 0; task < Profiler::kTaskCount; ++task) {
        const char* name = Profiler::getTaskName(task);
        if (name[0] == 0)
            continue;
        const float milliseconds = Profiler::getTime(task) * kMillisecondsPerSecond;
        const unsigned int calls = Profiler::getCount(task);
        RemoteDebug::writeParameter(milliseconds, name, false, "Time (ms)", RemoteDebug::kObjectMask);
        RemoteDebug::writeParameter(calls, name, false, "Calls", RemoteDebug::kObjectMask);
    }
}

} // namespace kvr

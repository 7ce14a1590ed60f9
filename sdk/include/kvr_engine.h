#pragma once

#include "kvr_array.h"
#include "kvr_batchedset.h"
#include "kvr_itemcontainer.h"
#include "kvr_set.h"
#include "kvr_tuple.h"

namespace kvr {

class Action;
class BoundedEntity;
class Element;
class ElementInteraction;
class Entity;
class Event;
class EventHandler;
class Interaction;
class InteractionBlock;
class InteractionBlockTable;
class Module;
class ProximityDetector;

/// One waiting event of the engine's queue: the handler it is for (not owned) and the event,
/// owned by the queue until it is delivered.
class KVR_API EventQueueItem {
public:
    EventQueueItem() = default;
    EventQueueItem(EventHandler* handler, Event* event)
        : m_handler(handler)
        , m_event(event)
    {
    }

    EventHandler* getHandler() const { return m_handler; }
    Event* getEvent() const { return m_event; }
    bool operator==(const EventQueueItem& other) const
    {
        return m_handler == other.m_handler && m_event == other.m_event;
    }
    /// Hands the event to its handler, then deletes it.
    void dispatch();

private:
    EventHandler* m_handler = nullptr;
    Event* m_event = nullptr;
};

/// The simulated world. Create it with a proximity detector, insert modules and items, and call
/// `simulate(dt)` once per frame. The engine owns the detector, its interaction pools and its
/// queued events; it does not own the items inserted into it, which stay until `destroy`,
/// `destroyAll` or the application removes them. Remove or destroy the items before deleting the
/// engine.
///
/// Everything runs on the caller's thread. Several engines may exist, but only one steps at a
/// time, and `simulate` must not be called from inside a hook or handler.
class KVR_API Engine : public ItemContainer {
    static constexpr float kDefaultBoundsEnlargementFactor = 1.1f;
    static constexpr unsigned int kLayerCount = 32;

    KVR_ALLOCATION_OPERATORS("Engine")

public:
    /// Whether the volatile interactions of sleeping entities stay, and whether a woken entity
    /// gets its interactions at once or when proximity detection next looks at it.
    enum InteractionMode {
        /// A sleeping entity loses its interactions with sleeping partners, two sleepers get
        /// none, and a woken entity gets its interactions at once.
        kDropSleeping = 0,
        /// Every overlapping pair has its interaction, asleep or awake.
        kKeepSleeping = 1,
        /// Interactions stay when entities sleep, two sleepers that begin to overlap get none,
        /// and a woken entity gets its interactions at once.
        kKeepSleepingCreateOnWake = 2,
    };

    /// `detector` may be null: then no proximity detection takes place. It is owned.
    explicit Engine(ProximityDetector* detector);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    /// Deletes the detector, the pools and the events still queued, delivering none. Items
    /// still inserted are neither removed nor deleted; they forget the engine, so that they can
    /// be deleted afterwards in any order (the pair interactions they still hold are not freed).
    ~Engine() override;

    /// Insertion tells the rest of the engine about the item by its kind: interaction block,
    /// entity, entity interaction, action or module. An item that is in the engine already is
    /// reported and left as it is; one in another engine (an entity or a module given to it, an
    /// entity interaction or an action whose entities are there, or one that another engine
    /// still holds) is reported and not inserted.
    void insert(Item* item) override;
    /// False, with nothing done, for null or an item of another container. A removed entity
    /// keeps its activity flag and its persistent interactions.
    bool remove(Item* item) override;
    /// Removes every unmanaged item (blocks, actions, interactions, entities, other items, then
    /// modules) and deletes them once all are removed. Managed items stay. Asked from inside a
    /// step (a contact handler, an action, a module), before the step hands out its queued
    /// events, it is reported and does nothing: the module or entity that called would be deleted
    /// under its own feet. Handlers of the queued events, and the caller after the step, may.
    void destroyAll() override;
    /// One step of `dt` seconds. A step that is not a finite number of 0 or more is reported
    /// on the error stream and not taken: nothing moves, the simulation time stays. A step
    /// longer than `kLongestTimeStep` is taken as `kLongestTimeStep`, with a warning, so a frame
    /// that hitched for seconds slows the world down rather than throwing it apart; the time
    /// step and the simulation time then count the shorter step.
    virtual void simulate(float dt);
    /// The longest step `simulate` takes, in seconds.
    static constexpr float kLongestTimeStep = 1.0f;

    static unsigned int getVersionMajor();
    static unsigned int getVersionMinor();
    static unsigned int getVersionBuild();

    /// Misuse while locked (insert, remove, activity changes, destroyAll) is reported and then
    /// carried out all the same; the engine never locks itself.
    void lock() { m_locked = true; }
    void unlock() { m_locked = false; }
    bool isLocked() const { return m_locked; }

    /// A new item of the class, owned by the caller, or null. The engine makes interaction
    /// blocks and nothing else of its own range; other ids go to the modules in insertion order.
    Item* createInstanceOf(unsigned int classId);
    /// The first module, in insertion order, with the capability; null when none.
    Module* findModule(unsigned int classId) const;
    const Array<Module*>& getModules() const { return m_modules; }

    /// Read by the bodies of other subsystems each step; the engine applies no force. A gravity
    /// that is not a finite number is reported and not taken.
    void setGravity(const Vector& gravity);
    void setGravity(float x, float y, float z) { setGravity(Vector(x, y, z)); }
    /// Gravity of `g` downwards, along -y.
    void setGravity(float g) { setGravity(Vector(0.0f, -g, 0.0f)); }
    const Vector& getGravity() const { return m_gravity; }
    /// The `dt` of the step under way, or of the last one.
    float getTimeStep() const { return m_timeStep; }
    /// Not owned.
    void setEntityEventHandler(EventHandler* handler) { m_entityEventHandler = handler; }
    EventHandler* getEntityEventHandler() const { return m_entityEventHandler; }
    void setInteractionEventHandler(EventHandler* handler) { m_interactionEventHandler = handler; }
    EventHandler* getInteractionEventHandler() const { return m_interactionEventHandler; }
    const Set<Entity*>& getActiveEntities() const { return m_activeEntities.get(); }
    /// Ask again after a change rather than keep the reference: interactions that end leave
    /// the set when it is next asked for.
    const Set<Interaction*>& getActiveInteractions() const
    {
        if (!m_endedInteractions.isEmpty() || !m_begunInteractions.isEmpty())
            settleActiveInteractions();
        return m_activeInteractions;
    }
    ProximityDetector* getProximityDetector() const { return m_detector; }

    /// Queues the event for the handler; it is delivered at the end of the step (of the next
    /// one, between steps) and then deleted. The engine owns it from now on.
    void queueEvent(Event* event, EventHandler* handler);
    /// Delivery takes the first entry and moves the last into its place, so a, b, c, d arrive as
    /// a, d, c, b. A subsystem that removes objects may take its own events out here.
    Array<EventQueueItem>& getEventQueue() { return m_eventQueue; }
    /// Deletes, undelivered, every queued event whose `Event::getSourceItem` is `source`. The
    /// engine does so for what leaves it; subsystems call it for sources of their own.
    void discardEventsOf(const Item* source);

    /// Registers the interaction that proximity detection makes for two elements with these ids,
    /// in either order. Only the prototype's class matters; it is not kept. Registering a pair
    /// again replaces its pool and frees the old one. Ids of `ElementId::kLimit` or more are
    /// reported and refused.
    void registerVolatileInteraction(unsigned int idA, unsigned int idB, const ElementInteraction& prototype);
    /// Interactions of the pair handed out at that moment stay with their elements and are
    /// deleted when they are destroyed.
    void unregisterVolatileInteraction(unsigned int idA, unsigned int idB);
    /// Element 1 of the new interaction is `a`. Null when the pair is not registered, or when
    /// neither entity is active and the mode makes no interactions between sleepers.
    ElementInteraction* createVolatileInteractionBetween(Element* a, Element* b);
    /// Hands the interaction back to its pool (deletes it when its pair has none).
    void destroyVolatileInteraction(ElementInteraction* interaction);
    ElementInteraction* findVolatileInteractionBetween(Element* a, Element* b) const;

    /// Lets every layer of `layersA` interact with every layer of `layersB` and the reverse.
    /// Existing interactions are not re-decided until their pair is examined again.
    void enableInteractionLayer(unsigned int layersA, unsigned int layersB);
    void disableInteractionLayer(unsigned int layersA, unsigned int layersB);
    /// A mode above 2 reads back as 2. Switching to `kKeepSleeping` makes at once the missing
    /// interactions of sleeping pairs.
    void setInteractionMode(InteractionMode mode);
    int getInteractionMode() const;
    /// Elements store their bounds grown by this factor about their centre and recompute them
    /// only when the exact bounds leave the stored ones; 0 gives exact bounds every time.
    void setBoundsEnlargementFactor(float factor);
    float getBoundsEnlargementFactor() const { return m_boundsEnlargementFactor; }

    /// Brings one bounded entity's proximity up to date now, outside a step; the bounds that every
    /// other entity changed since the last step are taken in with its own.
    void commit(BoundedEntity* entity);
    /// Throws away and rebuilds every volatile interaction of one bounded entity now, against
    /// the bounds of the others as they are now (those changed since the last step included).
    void synchronize(BoundedEntity* entity);
    /// Re-decides the volatile interactions between the elements of two bounded entities of this
    /// engine whose bounds are known.
    void synchronize(BoundedEntity* a, BoundedEntity* b);

protected:
    /// The start-of-step commit: notifications, changed bounds, proximity.
    void commit();
    /// The changed bounds of every listed entity, then proximity for them.
    void commitBounds();
    /// Puts to sleep every island of touching entities that all agree to sleep.
    void handleDeactivation();

    void requestActivation(Entity* entity);
    void requestDeactivation(Entity* entity);
    void requestNotification(Entity* entity);
    void requestNotification(Interaction* interaction);
    void requestNotification(Action* action);

    /// The hooks through which every change of activity and every volatile interaction made or
    /// destroyed passes; they keep the active sets, the events and the modules in step.
    void onEntityActivated(Entity* entity);
    void onEntityDeactivated(Entity* entity);
    void onInteractionActivated(Interaction* interaction);
    void onInteractionDeactivated(Interaction* interaction);
    void onInteractionCreated(Interaction* interaction);
    void onInteractionDestroyed(Interaction* interaction);

    bool canInteract(Element* a, Element* b) const;
    bool canInteract(BoundedEntity* a, BoundedEntity* b) const;
    void onElementInserted(Element* element);
    void onElementRemoved(Element* element);
    void noteRefusedInteraction(Element* a, Element* b);
    void retryRefusedInteractions();
    void handOverEveryPair();
    void makeElementDirty(Element* element);
    void invalidateBounds(BoundedEntity* entity);
    void reduceInteractionPool();
    void setActive(Entity* entity, bool active);

private:
    friend class Action;
    friend class BoundedEntity;
    friend class Element;
    friend class Entity;
    friend class Interaction;
    friend class InteractionBlock;
    friend class Item;

    using Pool = Array<ElementInteraction*>;

    /// One round of `destroyAll`: removes the unmanaged items (or, with `modules`, the modules and
    /// whatever is left), then deletes them; answers how many.
    unsigned int destroyUnmanaged(bool modules);
    /// Gives back the pair interactions that the elements still inserted hold; the destructor's.
    void handBackPairInteractions();

    // Dispatch of insert and remove by the kind of item.
    /// Whether an engine other than this one holds `item`.
    bool heldElsewhere(Item* item) const;
    /// A new, empty table, or null (reported) when memory for it ran out.
    static InteractionBlockTable* makeBlockTable();
    void insertBlock(InteractionBlock* block);
    void removeBlock(InteractionBlock* block);
    void insertEntity(Entity* entity);
    void removeEntity(Entity* entity);
    void insertEntityInteraction(Interaction* interaction);
    void removeEntityInteraction(Interaction* interaction);
    void insertAction(Action* action);
    void removeAction(Action* action);
    void insertModule(Module* module);
    void removeModule(Module* module);
    void changeBlockCounts(InteractionBlock* block, bool add);
    /// Called as a bounded entity or an element is deleted while blocks still count it (`sides`
    /// holds its address and, for an entity, those of its counted elements): every engine takes
    /// the blocks that name one of them out of its table, uncounts their sides, and leaves the
    /// deleted sides null, so that the block blocks nothing, is refused if inserted again, and is
    /// removed and deleted without reaching what is gone.
    static void forgetDeletedSides(const Array<const void*>& sides);
    void forgetBlocksNaming(const Array<const void*>& sides);
    /// Takes the block's count off each side that names an object.
    static void uncountSides(const InteractionBlock& block);
    /// The destructor's: the blocks still in the table stop counting for their sides, which may
    /// enter another engine where those blocks are not, and are left behind (`leaveBehind`).
    void uncountListedBlocks();
    /// Lists a block that outlives the table it was in: a side deleted later no longer finds it
    /// through its count, and is forgotten by the blocks of this list instead
    /// (`forgetLeftBehindSide`). A block leaves the list when it is deleted or another engine's
    /// table takes it (`takeBack`).
    static void leaveBehind(InteractionBlock* block);
    static void takeBack(InteractionBlock* block);
    /// Called as an element or a bounded entity is deleted while blocks are left behind: those
    /// that name it read null on that side from then on.
    static void forgetLeftBehindSide(const void* side);
    static bool blocksAreLeftBehind() { return s_firstBlockLeftBehind != nullptr; }

    // Parts of the step.
    void runInteractionPass(float dt);
    void deliverEvents();
    void publishProfile();
    void makeSleepingPairs();
    void forgetLeavingInteraction(Interaction* interaction);
    /// The active set's own insert and remove, and its membership, with ended interactions
    /// counted out before their gaps are closed.
    bool addActiveInteraction(Interaction* interaction);
    bool removeActiveInteraction(Interaction* interaction);
    bool isActiveInteraction(Interaction* interaction) const
    {
        if (!m_begunInteractions.isEmpty() && m_begunInteractions.contains(interaction))
            return true;
        return m_activeInteractions.contains(interaction)
            && (m_endedInteractions.isEmpty() || !m_endedInteractions.contains(interaction));
    }
    /// Takes the ended interactions out of the active set and merges the begun ones in.
    void settleActiveInteractions() const;
    bool hasLeftDuringPass(Interaction* interaction) const
    {
        return !m_leftDuringPass.isEmpty() && m_leftDuringPass.contains(interaction);
    }
    void queueEngineEvent(Event* event, EventHandler* handler);

    Pool*& poolOf(unsigned int idA, unsigned int idB);
    void deletePool(Pool* pool);
    void deleteInteraction(ElementInteraction* interaction);
    /// Takes a volatile interaction out of its elements' sets and leaves it without elements.
    void releaseElements(ElementInteraction* interaction);
    void removeFromInvalidatedBounds(BoundedEntity* entity);
    /// False when memory ran out and the element does not hold the interaction.
    bool gatherVolatileInteraction(Element* element, ElementInteraction* interaction);
    friend class Element;
    void settleGatheredInteractions();
    unsigned int countVolatileInteractions(const Element* element) const;
    /// Destroys every volatile interaction of an element that leaves, first address first.
    void destroyVolatileInteractionsOf(Element* element);
    /// True when `interaction` is the next of the draining element's set, now noted as gone.
    bool takeDrainedInteraction(const Element* element, ElementInteraction* interaction);

    float m_simulationTime = 0.0f;
    float m_timeStep = 0.0f;
    Array<Element*> m_dirtyElements;
    Array<BoundedEntity*> m_invalidatedBounds;
    InteractionBlockTable* m_interactionBlocks = nullptr;
    Set<Entity*> m_entityNotifications;
    /// Batched: a ground that leaves ends its contacts with thousands of bodies, each of which
    /// asks to be woken, at addresses in no order.
    BatchedSet<Entity*> m_activationRequests;
    BatchedSet<Entity*> m_deactivationRequests;
    Set<Interaction*> m_interactionNotifications;
    BatchedSet<Entity*> m_activeEntities;
    /// An interaction that ends is only noted in `m_endedInteractions`, and they all leave
    /// `m_activeInteractions` together before that set is next read: a proximity update ends
    /// dozens of interactions among thousands, and taking each out on its own would move the
    /// entries behind it every time. The active ones are those of the first set that are not
    /// in the second. Mutable, since a reader settles them first. A full batch is settled
    /// rather than grown, so the batch keeps the storage it was made with. Interactions that
    /// begin wait in `m_begunInteractions` the same way, since a world's first proximity update
    /// begins thousands of them at addresses in no order: the active ones are those of the
    /// first set not in the second, and those of the third, which the first does not hold.
    enum : unsigned int { kEndedInteractionBatch = 64, kBegunInteractionBatch = 64 };
    mutable Set<Interaction*> m_activeInteractions;
    mutable Set<Interaction*> m_endedInteractions {kEndedInteractionBatch};
    mutable Set<Interaction*> m_begunInteractions {kBegunInteractionBatch};
    Set<Action*> m_actionNotifications;
    /// New interactions of the one element that has many (a ground under a field of boxes),
    /// waiting to join its set together: a world's first proximity update gives it thousands at
    /// addresses in no order, and inserting each on its own would move half of its set every
    /// time. Every read of the element's set, and every removal from it, lets them in first, so
    /// no reader sees the difference; the storage grows as it would have.
    enum : unsigned int { kGatherFrom = 64, kGatheredBatch = 64 };
    Element* m_gatheringElement = nullptr;
    Set<ElementInteraction*> m_gatheredInteractions {0u};
    /// An element with many interactions that leaves (a ground under a field of boxes) has them
    /// destroyed first address first, and each of them would otherwise leave the front of its
    /// set and move all the rest. They are noted here instead, in the same order, and leave the
    /// set together once all are gone; a read of the set, or a removal out of turn, takes out
    /// those noted so far first, so no reader sees the difference.
    Element* m_drainingElement = nullptr;
    Set<ElementInteraction*> m_drainedInteractions {0u};
    ProximityDetector* m_detector = nullptr;
    /// Pairs whose new interaction could not be made for want of memory. The detector reports a
    /// pair once, as it begins, so such a pair would go without contacts for as long as it
    /// overlaps: after each proximity update the engine tries them again while their bounds
    /// still meet. The room is taken when the engine is made, so noting one needs no memory.
    /// Past that room `m_handOverEveryPair` is set, and once the noted pairs have all been made
    /// the detector hands over every pair of the world again.
    struct RefusedPair {
        Element* a;
        Element* b;
    };
    enum : unsigned int { kRetriedPairs = 64 };
    Array<RefusedPair> m_refusedPairs {kRetriedPairs};
    /// Set as well when a kind of interaction is registered in a world that has elements already
    /// (a rigid-body module inserted after another left): pairs that overlap then were reported
    /// before there was an interaction to make for them.
    bool m_handOverEveryPair = false;
    Array<Module*> m_modules;
    float m_boundsEnlargementFactor = kDefaultBoundsEnlargementFactor;
    bool m_keepInteractions = true;
    bool m_createInteractions = false;
    bool m_locked = false;
    /// True from a step's start until it hands out its queued events.
    bool m_stepRunning = false;
    bool m_deactivationUnderWay = false;
    /// Row: the smaller element id; column: the larger. Null for a pair that is not registered.
    Pool* m_pools[ElementId::kLimit][ElementId::kLimit] = {};
    /// The registered pools, so that the step's pool reduction visits only those.
    Array<Pool*> m_registeredPools;
    EventHandler* m_entityEventHandler = nullptr;
    EventHandler* m_interactionEventHandler = nullptr;
    Array<EventQueueItem> m_eventQueue;
    Vector m_gravity;
    unsigned int m_layerMasks[kLayerCount];

    // Working storage of the step, kept from step to step so that a steady step allocates
    // nothing; a memory-manager flush compacts it.
    class ScratchAgent;
    Array<Interaction*> m_interactionsToRun;
    Array<Interaction*> m_newlyActiveInteractions;
    Set<Entity*> m_entitiesToWake;
    /// Interactions that left the engine during the current wave, which must not run.
    Set<Interaction*> m_leftDuringPass;
    Array<Entity*> m_unvisitedEntities;
    Array<Entity*> m_island;
    Array<Entity*> m_frontier;
    Array<Element*> m_singleElement;
    /// Items whose removal, and volatile interactions whose destruction, is under way: a hook or
    /// handler that asks for it again while it runs is not followed. A destruction is under way
    /// in every step in which a pair parts, so its set has room for one from the start, and the
    /// first pair to part does not allocate in the middle of a step.
    Set<Item*> m_leavingItems {0u};
    Set<ElementInteraction*> m_endingInteractions {1u};
    ScratchAgent* m_scratchAgent = nullptr;
    /// Counts the waves of interaction passes and the island passes; 0 while none runs.
    unsigned int m_wave = 0;
    unsigned int m_lastWave = 0;
    unsigned int m_islandPass = 0;
    /// Its address keys the "Profiler" node on the remote-debugging stream.
    char m_profilerNode = 0;
    /// The engines that exist, each linked to the next: a deleted entity's blocks may be in an
    /// engine it has left.
    Engine* m_nextEngine = nullptr;
    static Engine* s_firstEngine;
    static InteractionBlock* s_firstBlockLeftBehind;
};

} // namespace kvr

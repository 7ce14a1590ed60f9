#pragma once

#include "kvr_array.h"
#include "kvr_item.h"
#include "kvr_set.h"

namespace kvr {

class Action;
class Engine;
class EntityInteraction;
class EventHandler;

/// A simulated object that the engine wakes and puts to sleep. While active it is updated once
/// per step, after its actions. In an engine it never changes its own activity: it asks the
/// engine, which carries the request out at the start of the next step.
class KVR_API Entity : public Item {
    KVR_ITEM(Entity, Item)
    KVR_SERIALIZED

public:
    /// Type 0, active.
    Entity();
    /// `type` is the category that interaction blocks can name (0 names none).
    Entity(unsigned int type, bool active);
    /// Copies the item part, the type, the activity and the handler. The copy is in no engine
    /// and has no actions and no persistent interactions: those are the engine's bookkeeping.
    Entity(const Entity& other);
    Entity& operator=(const Entity& other);
    /// Does not take the entity out of its engine; its owner removes it first.
    ~Entity() override;

    /// Outside an engine activation changes at once; in one it waits for the next step, and a
    /// later request of the opposite kind cancels an earlier one.
    virtual void requestActivation();
    virtual void requestDeactivation();

    Engine* getEngine() const { return m_engine; }
    bool isInsertedIntoEngine() const { return m_engine != nullptr; }
    unsigned int getType() const { return m_type; }
    void setType(unsigned int type);
    bool isActive() const { return m_active; }
    /// In an engine the change happens at once, with its hooks and events.
    void setActive(bool active);
    /// The inserted entity interactions that have this entity on either side.
    const Set<EntityInteraction*>& getPersistentInteractions() const { return m_persistentInteractions; }
    /// Receives this entity's activation and deactivation events, besides the engine's handler.
    /// Not owned.
    void setEntityEventHandler(EventHandler* handler) { m_entityEventHandler = handler; }
    EventHandler* getEntityEventHandler() const { return m_entityEventHandler; }

protected:
    /// Once per step while active, after the actions' updates; `dt` in seconds.
    virtual void onUpdate(float dt);
    /// At the start of the step after `requestNotification`.
    virtual void onNotify();
    virtual void onActivate();
    virtual void onDeactivate();
    /// After the engine set itself as the entity's engine.
    virtual void onInsert();
    virtual void onRemove();
    /// Whether a contact may wake the entity: every action, then every persistent interaction
    /// must agree; the first refusal answers.
    virtual bool canActivate() const;
    /// Whether the entity's island may sleep, asked the same way.
    virtual bool canDeactivate() const;

    const Array<Action*>& getActions() const { return m_actions; }
    unsigned int getActionCount() const { return m_actions.getSize(); }
    Action* getAction(int index) const { return m_actions[unsigned(index)]; }
    /// Called by the engine when an action of this entity is inserted or removed.
    void insertAction(Action* action);
    void removeAction(Action* action);
    /// Outside an engine nothing happens.
    void requestNotification();

private:
    friend class Engine;

    void setEngine(Engine* engine) { m_engine = engine; }
    void insertPersistentInteraction(EntityInteraction* interaction) { m_persistentInteractions.insert(interaction); }
    void removePersistentInteraction(EntityInteraction* interaction) { m_persistentInteractions.remove(interaction); }
    void announceEntity();

    Engine* m_engine = nullptr;
    unsigned int m_type = 0;
    bool m_active = true;
    // Most entities never have a persistent interaction or an action, so neither container takes
    // storage before its first one: in a world of many bodies that is two blocks a body.
    Set<EntityInteraction*> m_persistentInteractions {0u};
    Array<Action*> m_actions {0u};
    EventHandler* m_entityEventHandler = nullptr;
    /// The island pass of the engine that last visited this entity; spares the pass a set of the
    /// entities it has seen.
    unsigned int m_islandPass = 0;
};

} // namespace kvr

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
    unsigned int getType() const { return m_extras ? m_extras->type : 0; }
    void setType(unsigned int type);
    bool isActive() const { return m_active; }
    /// In an engine the change happens at once, with its hooks and events.
    void setActive(bool active);
    /// The inserted entity interactions that have this entity on either side.
    const Set<EntityInteraction*>& getPersistentInteractions() const
    {
        return m_extras ? m_extras->persistentInteractions : kNoPersistentInteractions;
    }
    /// Receives this entity's activation and deactivation events, besides the engine's handler.
    /// Not owned.
    void setEntityEventHandler(EventHandler* handler);
    EventHandler* getEntityEventHandler() const { return m_extras ? m_extras->entityEventHandler : nullptr; }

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

    const Array<Action*>& getActions() const { return m_extras ? m_extras->actions : kNoActions; }
    unsigned int getActionCount() const { return getActions().getSize(); }
    Action* getAction(int index) const { return getActions()[unsigned(index)]; }
    /// Called by the engine when an action of this entity is inserted or removed.
    void insertAction(Action* action);
    void removeAction(Action* action);
    /// Outside an engine nothing happens.
    void requestNotification();

    /// What only some objects of a subclass need, kept apart from the object and made when it is
    /// first wanted. The entity owns it; copying the entity copies it.
    class KVR_API Extension {
    public:
        virtual ~Extension();
        virtual Extension* copy() const = 0;
    };
    /// Null until `setExtension`.
    Extension* getExtension() const { return m_extras ? m_extras->extension : nullptr; }
    /// Takes ownership and deletes the one held before; when memory for it is refused the
    /// extension is deleted, reported, and the entity keeps none.
    void setExtension(Extension* extension);

private:
    friend class BoundedEntity;
    friend class Engine;
    friend class EntityInteraction;

    /// The parts that most entities never use: in a world of many bodies none has a type, an
    /// action, a persistent interaction, a handler or an interaction block, and keeping them
    /// apart keeps every body within a smaller block of the allocator. Made at the first of them
    /// and kept until the entity goes.
    struct Extras {
        KVR_ALLOCATION_OPERATORS("EntityExtras")

    public:
        Extras() = default;
        Extras(const Extras&) = delete;
        Extras& operator=(const Extras&) = delete;
        ~Extras() { delete extension; }

        Set<EntityInteraction*> persistentInteractions {0u};
        Array<Action*> actions {0u};
        EventHandler* entityEventHandler = nullptr;
        Extension* extension = nullptr;
        unsigned int type = 0;
        /// A bounded entity's: the inserted interaction blocks that name it.
        unsigned int interactionBlockCount = 0;
    };

    static const Set<EntityInteraction*> kNoPersistentInteractions;
    static const Array<Action*> kNoActions;

    /// Null, reported, when memory for them is refused.
    Extras* extras();
    void copyExtras(const Entity& other);
    void setEngine(Engine* engine) { m_engine = engine; }
    void insertPersistentInteraction(EntityInteraction* interaction)
    {
        if (Extras* held = extras())
            held->persistentInteractions.insert(interaction);
    }
    void removePersistentInteraction(EntityInteraction* interaction)
    {
        if (m_extras)
            m_extras->persistentInteractions.remove(interaction);
    }
    void announceEntity();

    // The order packs the fields into the room the item leaves behind its own.
    bool m_active = true;
    /// The island pass of the engine that last visited this entity; spares the pass a set of the
    /// entities it has seen.
    unsigned int m_islandPass = 0;
    Engine* m_engine = nullptr;
    Extras* m_extras = nullptr;
};

} // namespace kvr

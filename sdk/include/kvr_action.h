#pragma once

#include "kvr_item.h"

namespace kvr {

class Engine;
class Entity;

/// A behaviour attached to one entity: updated once per step before its entity while the entity
/// is active, and asked with the entity's persistent interactions whether the entity may wake or
/// sleep. Inserting the action into the engine attaches it to its entity.
class KVR_API Action : public Item {
    KVR_ABSTRACT_ITEM(Action, Item)

public:
    /// The entity is not owned and never changes. The action is not attached to it until it is
    /// inserted into the entity's engine.
    explicit Action(Entity* entity);
    Action(const Action& other) = default;
    Action& operator=(const Action& other) = default;
    /// Deleted while inserted, the action leaves its engine first.
    ~Action() override;

    Entity* getEntity() const { return m_entity; }
    /// The entity is set and active.
    bool isActive() const;
    /// The entity's engine; null without an entity.
    Engine* getEngine() const;
    bool isInsertedIntoEngine() const { return getEngine() != nullptr; }

protected:
    Action();

    /// Every step while the entity is active, before the entity's own update; `dt` in seconds.
    virtual void onUpdate(float dt);
    /// After the action was attached to its entity on insertion.
    virtual void onInsert();
    /// On removal, before it is taken off its entity.
    virtual void onRemove();
    /// `onActivate` and `onDeactivate` bracket the action's stay in the engine while its entity
    /// is active; they are not called when the entity wakes or sleeps.
    virtual void onActivate();
    virtual void onDeactivate();
    virtual void onNotify();
    virtual bool canActivate() const;
    virtual bool canDeactivate() const;

    /// Asks the engine to call `onNotify` at the start of the next step; nothing outside one.
    void requestNotification();

private:
    friend class Engine;
    friend class Entity;

    Entity* m_entity = nullptr;
};

} // namespace kvr

#pragma once

#include "kvr_item.h"

namespace kvr {

class Engine;
class Entity;
class EventHandler;

/// A relation between two entities that the engine drives: while either entity is active the
/// engine calls `onInteract` once per step, and an interaction that reports contact makes its
/// entities wake and sleep together. Detectors, joints, sensor and shape-cast pairs and wheel
/// contacts are interactions.
class KVR_API Interaction : public Item {
    KVR_ABSTRACT_ITEM(Interaction, Item)

public:
    ~Interaction() override;

    /// Null for a side that is not set (a pooled volatile interaction has neither).
    virtual Entity* getEntity1() const = 0;
    virtual Entity* getEntity2() const = 0;

protected:
    /// Once per step while active; `dt` in seconds.
    virtual void onInteract(float dt);
    /// When the interaction enters the engine; a recycled interaction resets itself here.
    virtual void onInsert();
    /// When it leaves; both sides are still set.
    virtual void onRemove();
    virtual void onActivate();
    virtual void onDeactivate();
    /// At the start of the step after `requestNotification`.
    virtual void onNotify();

public:
    /// True when the two entities touch: a contact wakes a sleeping entity that may activate,
    /// and links the two into one island for sleeping.
    virtual bool hasContact() const;

protected:
    /// Asked by the entities' own `canActivate` and `canDeactivate`.
    virtual bool canActivate() const;
    virtual bool canDeactivate() const;

public:
    /// Entity 1 is active, or else entity 2 is.
    bool isActive() const;
    /// Entity 1's engine, else entity 2's; reports an error and answers null when neither side
    /// is in an engine.
    Engine* getEngine() const;
    bool isInsertedIntoEngine() const { return getEngine() != nullptr; }
    /// Receives this interaction's created, destroyed, activated and deactivated events,
    /// besides the engine's handler. Not owned.
    void setInteractionEventHandler(EventHandler* handler) { m_interactionEventHandler = handler; }
    EventHandler* getInteractionEventHandler() const { return m_interactionEventHandler; }

protected:
    Interaction();
    Interaction(const Interaction& other);
    Interaction& operator=(const Interaction& other);

    /// Asks the engine of entity 1 to call `onNotify` once at the start of the next step.
    void requestNotification();

private:
    friend class Engine;
    friend class Entity;
    friend class EntityInteraction;

    EventHandler* m_interactionEventHandler = nullptr;
    /// Marks kept by the engine's interaction pass, which must know which interactions became
    /// active during one wave without copying the active set for each wave.
    unsigned int m_waveMark = 0;
    /// An entity interaction between an insertion that the engine took and its removal: one
    /// whose entities have both been deleted meanwhile still leaves the engine whole.
    bool m_listed = false;
};

} // namespace kvr

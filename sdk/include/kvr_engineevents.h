#pragma once

#include "kvr_entity.h"
#include "kvr_event.h"
#include "kvr_interaction.h"

namespace kvr {

/// The six events of the engine itself, queued during a step and delivered at its end. Each
/// names its source, which is not owned; a default-made event has none.

class KVR_API EntityActivatedEvent : public Event {
    KVR_ITEM(EntityActivatedEvent, Event)

public:
    EntityActivatedEvent() = default;
    explicit EntityActivatedEvent(Entity* source)
        : m_source(source)
    {
    }
    Entity* getSource() const { return m_source; }
    Item* getSourceItem() const override { return m_source; }

private:
    Entity* m_source = nullptr;
};

/// Writes and reads nothing at all, not even the item's values.
class KVR_API EntityDeactivatedEvent : public Event {
    KVR_ITEM(EntityDeactivatedEvent, Event)
    KVR_SERIALIZED

public:
    EntityDeactivatedEvent() = default;
    explicit EntityDeactivatedEvent(Entity* source)
        : m_source(source)
    {
    }
    Entity* getSource() const { return m_source; }
    Item* getSourceItem() const override { return m_source; }

private:
    Entity* m_source = nullptr;
};

/// Writes and reads nothing at all, not even the item's values.
class KVR_API InteractionActivatedEvent : public Event {
    KVR_ITEM(InteractionActivatedEvent, Event)
    KVR_SERIALIZED

public:
    InteractionActivatedEvent() = default;
    explicit InteractionActivatedEvent(Interaction* source)
        : m_source(source)
    {
    }
    Interaction* getSource() const { return m_source; }
    Item* getSourceItem() const override { return m_source; }

private:
    Interaction* m_source = nullptr;
};

/// Writes and reads nothing at all, not even the item's values.
class KVR_API InteractionDeactivatedEvent : public Event {
    KVR_ITEM(InteractionDeactivatedEvent, Event)
    KVR_SERIALIZED

public:
    InteractionDeactivatedEvent() = default;
    explicit InteractionDeactivatedEvent(Interaction* source)
        : m_source(source)
    {
    }
    Interaction* getSource() const { return m_source; }
    Item* getSourceItem() const override { return m_source; }

private:
    Interaction* m_source = nullptr;
};

/// For a volatile interaction that the engine made for a pair of elements.
class KVR_API InteractionCreatedEvent : public Event {
    KVR_ITEM(InteractionCreatedEvent, Event)

public:
    InteractionCreatedEvent() = default;
    explicit InteractionCreatedEvent(Interaction* source)
        : m_source(source)
    {
    }
    Interaction* getSource() const { return m_source; }
    Item* getSourceItem() const override { return m_source; }

private:
    Interaction* m_source = nullptr;
};

/// For a volatile interaction that went back to its pool; by delivery its elements are unset.
class KVR_API InteractionDestroyedEvent : public Event {
    KVR_ITEM(InteractionDestroyedEvent, Event)

public:
    InteractionDestroyedEvent() = default;
    explicit InteractionDestroyedEvent(Interaction* source)
        : m_source(source)
    {
    }
    Interaction* getSource() const { return m_source; }
    Item* getSourceItem() const override { return m_source; }

private:
    Interaction* m_source = nullptr;
};

} // namespace kvr

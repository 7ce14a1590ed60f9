#pragma once

#include "kvr_item.h"

namespace kvr {

/// Base of every event. What a handler receives is told by the event's class id. Events that
/// wait in the engine's queue are deleted by the engine once delivered.
class KVR_API Event : public Item {
    KVR_ITEM(Event, Item)

public:
    Event();
    Event(const Event& other) = default;
    Event& operator=(const Event& other) = default;

    /// The object the event is about, when it is an item; null for events about nothing in
    /// particular. The engine uses it to drop queued events whose source leaves it
    /// (`Engine::discardEventsOf`), so that no handler is given a freed object.
    virtual Item* getSourceItem() const;
};

} // namespace kvr

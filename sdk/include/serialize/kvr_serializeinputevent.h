#pragma once

#include "kvr_event.h"
#include "serialize/kvr_serializeclassids.h"

namespace kvr {

class ItemContainer;
class SerializeInputAdapter;

/// Tells an input adapter's event handler (`SerializeInputAdapter::setEventHandler`) of an item
/// that the adapter made from a file entry. The adapter keeps one event and fills it again for
/// each item, so a handler neither keeps nor deletes it. Items made inline, and items found in
/// share containers or other files, cause none.
class KVR_API SerializeInputEvent : public Event {
    KVR_ITEM(SerializeInputEvent, Event)

public:
    SerializeInputEvent() = default;
    SerializeInputEvent(Item* created, SerializeInputAdapter* adapter, ItemContainer* target, Item* referencer);

    void initialize(Item* created, SerializeInputAdapter* adapter, ItemContainer* target, Item* referencer);

    Item* getCreatedItem() const { return m_created; }
    SerializeInputAdapter* getReadingAdapter() const { return m_adapter; }
    /// The container the item goes into, or null.
    ItemContainer* getTargetContainer() const { return m_target; }
    /// Always null: the library does not say which reference led to the item.
    Item* getReferencer() const { return m_referencer; }
    Item* getSourceItem() const override { return m_created; }

private:
    Item* m_created = nullptr;
    SerializeInputAdapter* m_adapter = nullptr;
    ItemContainer* m_target = nullptr;
    Item* m_referencer = nullptr;
};

} // namespace kvr

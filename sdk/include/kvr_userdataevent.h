#pragma once

#include "kvr_event.h"

namespace kvr {

/// Handed at once to a serialization input adapter's user-data handler when an item reads user
/// data that was stored as text. Neither the item nor the text is owned, and the text lives
/// only during the call.
class KVR_API UserDataEvent : public Event {
    KVR_ITEM(UserDataEvent, Event)

public:
    UserDataEvent() = default;
    UserDataEvent(Item* item, const char* userData)
        : m_item(item)
        , m_userData(userData)
    {
    }
    ~UserDataEvent() override;

    Item* getItem() const { return m_item; }
    const char* getUserData() const { return m_userData; }
    Item* getSourceItem() const override { return m_item; }

private:
    Item* m_item = nullptr;
    const char* m_userData = nullptr;
};

} // namespace kvr

#pragma once

#include "kvr_config.h"

namespace kvr {

class Event;

/// What the application implements to receive events. The library stores handler pointers and
/// never deletes them; an event handed over belongs to the library and must not be kept after
/// the call.
class KVR_API EventHandler {
public:
    virtual void handleEvent(Event* event) = 0;

protected:
    EventHandler() = default;
    EventHandler(const EventHandler&) = default;
    EventHandler& operator=(const EventHandler&) = default;
    /// Gives back the token that a stored file may hold for this handler.
    ~EventHandler();
};

} // namespace kvr

#include "kvr_event.h"

#include "kvr_engineevents.h"
#include "kvr_eventhandler.h"
#include "kvr_remotedebug.h"

namespace kvr {

Event::Event() { announce(RemoteDebug::kPlainObject, "Event"); }

// Mask 0: the token goes, and nothing is sent, since a handler is never announced.
EventHandler::~EventHandler() { RemoteDebug::removeObject(this, 0); }

Item* Event::getSourceItem() const { return nullptr; }

// These three events store nothing, not even the item's values.
void EntityDeactivatedEvent::serialize(SerializeOutputAdapter*) { }
void EntityDeactivatedEvent::serialize(SerializeInputAdapter*) { }
void InteractionActivatedEvent::serialize(SerializeOutputAdapter*) { }
void InteractionActivatedEvent::serialize(SerializeInputAdapter*) { }
void InteractionDeactivatedEvent::serialize(SerializeOutputAdapter*) { }
void InteractionDeactivatedEvent::serialize(SerializeInputAdapter*) { }

} // namespace kvr

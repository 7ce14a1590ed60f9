/*
 * Stores the four pointers of the event; the constructor goes through initialize(), which
 * overwrites them all and so can also refill an existing event.
 */
#include "serialize/kvr_serializeinputevent.h"

namespace kvr {

SerializeInputEvent::SerializeInputEvent(
    Item* created, SerializeInputAdapter* adapter, ItemContainer* target, Item* referencer)
{
    initialize(created, adapter, target, referencer);
}

void SerializeInputEvent::initialize(
    Item* created, SerializeInputAdapter* adapter, ItemContainer* target, Item* referencer)
{
    m_created = created;
    m_adapter = adapter;
    m_target = target;
    m_referencer = referencer;
}

} // namespace kvr

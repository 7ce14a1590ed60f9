// The stored forms of the engine core's items. They are written and read through the
// serialization adapters, whose output side is not part of the library yet; until it is, the
// items store nothing and read nothing.

#include "kvr_boundedentity.h"
#include "kvr_elementinteraction.h"
#include "kvr_entityinteraction.h"
#include "kvr_interactionblock.h"

namespace kvr {

void Item::serialize(SerializeOutputAdapter*) { }
void Item::serialize(SerializeInputAdapter*) { }
void Entity::serialize(SerializeOutputAdapter*) { }
void Entity::serialize(SerializeInputAdapter*) { }
void BoundedEntity::serialize(SerializeOutputAdapter*) { }
void BoundedEntity::serialize(SerializeInputAdapter*) { }
void Element::serialize(SerializeOutputAdapter*) { }
void Element::serialize(SerializeInputAdapter*) { }
void ElementInteraction::serialize(SerializeOutputAdapter*) { }
void ElementInteraction::serialize(SerializeInputAdapter*) { }
void EntityInteraction::serialize(SerializeOutputAdapter*) { }
void EntityInteraction::serialize(SerializeInputAdapter*) { }
void InteractionBlock::serialize(SerializeOutputAdapter*) { }
void InteractionBlock::serialize(SerializeInputAdapter*) { }

} // namespace kvr

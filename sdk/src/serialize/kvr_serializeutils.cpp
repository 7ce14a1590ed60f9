/*
 * Stores a pointer to an element as a reference to the entity that holds it plus the element's
 * position in that entity's list. Reading resolves the entity, completes it and takes the element
 * at the position, so the element order must be the same on both sides. Failures are logged and
 * give a null element.
 */
#include "serialize/kvr_serializeutils.h"

#include "kvr_boundedentity.h"
#include "kvr_debug.h"
#include "kvr_element.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

// Written when the element has no entity or is not in its list; the reader refuses a negative
// position.
constexpr int kNoPosition = -1;

} // namespace

void SerializeUtils::writeElementReference(SerializeOutputAdapter* out, Element* element)
{
    BoundedEntity* entity = element ? element->getBoundedEntity() : nullptr;
    if (!entity) {
        KVR_ERROR("SerializeUtils::writeElementReference - element not inserted into an object");
        // Both fields are written even without an entity, so the data that follows stays in step.
        out->writeReference(nullptr);
        out->writeInt32(kNoPosition);
        return;
    }
    out->writeReference(entity);
    const int position = entity->getElements().indexOf(element);
    if (position < 0)
        KVR_ERROR("InteractionBlock::serializeElement - could not find the element in its boundedentity");
    out->writeInt32(position < 0 ? kNoPosition : position);
}

Element* SerializeUtils::readElementReference(SerializeInputAdapter* in)
{
    Item* item = in->readReference();
    bool found = false;
    if (!item)
        KVR_ERROR("SerializeUtils::readElementReference - unable to find bounded entity containing the sought for "
                  "element");
    else if (!item->hasCapability(ClassId::kBoundedEntity))
        KVR_ERROR("SerializeUtils::readElementReference - the read Item is not a BoundedEntity");
    else
        found = true;
    // Read before the early return, because the position is in the stream even when the reference
    // is unusable.
    const int position = in->readInt32();
    if (!found)
        return nullptr;
    // The entity's elements must be there before one of them can be taken.
    if (!in->completeItem(item))
        return nullptr;
    const BoundedEntity* entity = static_cast<BoundedEntity*>(item);
    // The sign is tested first, which makes the cast to unsigned exact. With 3 elements, positions
    // 0 to 2 pass.
    if (position < 0 || static_cast<unsigned int>(position) >= entity->getElements().getSize()) {
        KVR_ERROR("SerializeUtils::readElementReference - the Element does not exist in the BoundedEntity to which "
                  "it should belong");
        return nullptr;
    }
    return entity->getElements().get(static_cast<unsigned int>(position));
}

} // namespace kvr

// How the engine core's items write themselves to a serialization adapter and read themselves
// back. This is the one place where the engine core reaches up to the serialization adapters;
// each class writes its base's form first and then its own values.

#include "kvr_boundedentity.h"
#include "kvr_debug.h"
#include "kvr_elementinteraction.h"
#include "kvr_entityinteraction.h"
#include "kvr_eventhandler.h"
#include "kvr_interactionblock.h"
#include "kvr_remotedebug.h"
#include "kvr_string.h"
#include "kvr_userdataevent.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "serialize/kvr_serializeutils.h"

#include <cstdint>
#include <initializer_list>

namespace kvr {

namespace {

/// How the user-data word is stored, the first value of every item.
enum UserDataKind : unsigned char {
    // These numbers are written to the stream, so changing one makes data stored earlier read
    // differently.
    kNoUserData = 0,
    kUserDataText = 1,
    // Also the highest known kind: the reader takes anything above it as unknown, so a new kind
    // has to move that check too.
    kUserDataWord = 2,
};

constexpr std::uintptr_t kLargestStoredWord = 0xFFFFFFFFu;

/// A user-data word in a stored file is 32 bits wide; only a copy within this process carries a
/// whole address.
void writeUserDataWord(SerializeOutputAdapter* out, const void* word)
{
    // A clone is read back in the same process, where the full address still means something, so
    // no width limit applies.
    if (out->isCloningAdapter()) {
        out->writeAddress(word);
        return;
    }
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(word);
    // On a 64-bit platform 0x100000000 is already too large. A 0 is written in its place rather
    // than nothing, so that the values after it keep their position.
    if (value > kLargestStoredWord) {
        KVR_ERROR("User data does not fit in the stored word and is stored as 0");
        out->writeUInt32(0);
        return;
    }
    out->writeUInt32(static_cast<unsigned int>(value));
}

// Has to mirror `writeUserDataWord`: a whole address from a cloning adapter, 32 bits from any
// other.
void* readUserDataWord(SerializeInputAdapter* in)
{
    if (in->isCloningAdapter())
        return in->readAddress();
    // Widened through `uintptr_t` first, so that the upper half of a 64-bit pointer is zero.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(in->readUInt32()));
}

/// The least an inline element can take in a stream: its class id.
constexpr unsigned int kInlineElementBytes = 4;
// Negative on purpose: the reader refuses positions below 0, so this value can't pick an element.
constexpr int kNoPosition = -1;

// Gives the element's index in its entity's list, negative when it is not there. The index stands
// for the element in a stored block, so it depends on the order of the list.
int positionOf(const Element* element, const BoundedEntity* entity) { return entity->getElements().indexOf(element); }

} // namespace

// --- Item ------------------------------------------------------------------------------------

void Item::serialize(SerializeOutputAdapter* out)
{
    const bool asText = out->getUserDataMode() == SerializeAdapter::kUserDataAsText;
    // Null user data is stored as kind 0 in either mode. Otherwise the adapter's mode alone
    // decides, and in text mode the pointer is taken for a `String`, so each item written that way
    // must have user data that points to one.
    const unsigned char kind = !m_userData ? kNoUserData : asText ? kUserDataText : kUserDataWord;
    out->writeUInt8(kind);
    if (kind == kUserDataText)
        out->writeString(*static_cast<const String*>(m_userData));
    else if (kind == kUserDataWord)
        writeUserDataWord(out, m_userData);
    out->writeBool(m_managed);
}

void Item::serialize(SerializeInputAdapter* in)
{
    // The stored kind says what is in the stream, the adapter's mode what the caller expects.
    // Where the two differ, the mismatch is reported and the stored form is still consumed. Kind 0
    // has no value behind it and leaves the item's user data as it was.
    const unsigned char kind = in->readUInt8();
    const bool asText = in->getUserDataMode() == SerializeAdapter::kUserDataAsText;
    if (kind > kUserDataWord) {
        // The length of an unknown kind can't be known, so nothing behind it could be found
        // reliably.
        in->fail("unknown user-data kind");
    } else if (kind != kNoUserData && asText) {
        if (kind != kUserDataText)
            KVR_ERROR("Serialize read error, trying to read serialized userdata as a string when it was serialized as "
                      "pointer data.");
        // What is stored is read, so that the values after it are read from their place.
        if (kind == kUserDataWord) {
            readUserDataWord(in);
        } else {
            const String text = in->readString();
            // Text is handed to the handler and not put into `m_userData`. Both the text and the
            // event are locals that end with this block, so a handler must not keep pointers to
            // them. Without a handler the text is dropped.
            if (EventHandler* handler = in->getUserDataEventHandler()) {
                UserDataEvent event(this, text.getArray());
                handler->handleEvent(&event);
            }
        }
    } else if (kind != kNoUserData) {
        if (kind != kUserDataWord)
            KVR_ERROR("Serialize read error, trying to read serialized userdata as a pointer when it was serialized as "
                      "string data.");
        if (kind == kUserDataText) {
            // Read only to move past it; `m_userData` keeps its value.
            in->readString();
        } else {
            // Must come before the assignment, because the key is released by the address in
            // `m_userData`, and the old address is lost once it is overwritten.
            releaseUserDataKey();
            m_userData = readUserDataWord(in);
        }
    }
    m_managed = in->readBool();
    KVR_REMOTE_REPUBLISH(this, "Managed", m_managed);
    publishUserData(false);
}

// --- Entities and elements -------------------------------------------------------------------

void Entity::serialize(SerializeOutputAdapter* out)
{
    Item::serialize(out);
    out->writeUInt32(getType());
    out->writeBool(m_active);
}

void Entity::serialize(SerializeInputAdapter* in)
{
    Item::serialize(in);
    // Reading is for entities outside an engine, so the engine is not told.
    const unsigned int type = in->readUInt32();
    // Extras are asked for only when there is a type to keep, or when extras already exist whose
    // old type must be replaced, even by 0. If none can be had, the type is not kept.
    if (type != 0 || m_extras)
        if (Extras* held = extras())
            held->type = type;
    m_active = in->readBool();
    KVR_REMOTE_REPUBLISH(this, "Type", type);
    KVR_REMOTE_REPUBLISH(this, "Active", m_active);
}

void BoundedEntity::serialize(SerializeOutputAdapter* out)
{
    Entity::serialize(out);
    // The count goes ahead of the elements, so the list is walked twice with the same test. With
    // three elements of which one is not stored, 2 is written and then two elements follow; a
    // count that differed would shift everything read after it.
    unsigned int stored = 0;
    for (Element* element = m_elements.getFirst(); element; element = element->getNextInList())
        if (isStoredElement(element))
            ++stored;
    out->writeUInt32(stored);
    for (Element* element = m_elements.getFirst(); element; element = element->getNextInList())
        if (isStoredElement(element))
            out->writeReferenceInline(element);
}

void BoundedEntity::serialize(SerializeInputAdapter* in)
{
    Entity::serialize(in);
    const unsigned int count = in->readCount(kInlineElementBytes);
    for (unsigned int i = 0; i < count; ++i) {
        // The item belongs to this loop until `insertElement` is given it, which is why both
        // refusals below delete it. A refused or missing element doesn't end the loop, since the
        // remaining ones still have to be read.
        Item* item = in->readReferenceInline();
        if (!item) {
            KVR_ERROR("BoundedEntity::serialize(input) - unable to create one of the elements");
            continue;
        }
        // Stored data is not trusted: only an element may become one, and only of the kind this
        // entity holds (a rigid body's detectors take the element's entity for a rigid body).
        if (!item->hasCapability(ClassId::kElement)) {
            KVR_ERROR("BoundedEntity::serialize(input) - the read item is not an element");
            delete item;
            continue;
        }
        // The cast is valid only because the capability test above has passed, so the two checks
        // can't change places.
        if (!holdsElement(static_cast<Element*>(item))) {
            KVR_ERROR("BoundedEntity::serialize(input) - the read element is of a kind that a "
                << getClassName() << " does not hold: " << item->getClassName());
            delete item;
            continue;
        }
        insertElement(static_cast<Element*>(item));
    }
}

void Element::serialize(SerializeOutputAdapter* out)
{
    Item::serialize(out);
    // The interaction layer is the only value an element adds here; its place in an entity is
    // given by the entity's own list.
    out->writeUInt32(m_interactionLayer);
}

void Element::serialize(SerializeInputAdapter* in)
{
    Item::serialize(in);
    m_interactionLayer = in->readUInt32();
}

// --- Interactions ----------------------------------------------------------------------------

void ElementInteraction::serialize(SerializeOutputAdapter* out)
{
    // Only the Item values and the two element references are stored, in this order, which the
    // reader repeats.
    Item::serialize(out);
    SerializeUtils::writeElementReference(out, m_element1);
    SerializeUtils::writeElementReference(out, m_element2);
}

void ElementInteraction::serialize(SerializeInputAdapter* in)
{
    Item::serialize(in);
    m_element1 = SerializeUtils::readElementReference(in);
    m_element2 = SerializeUtils::readElementReference(in);
    KVR_REMOTE_REPUBLISH(this, "Element 1", static_cast<const void*>(m_element1));
    KVR_REMOTE_REPUBLISH(this, "Element 2", static_cast<const void*>(m_element2));
}

void EntityInteraction::serialize(SerializeOutputAdapter* out)
{
    Item::serialize(out);
    for (Entity* entity : {m_entity1, m_entity2}) {
        // A flag precedes each side, so an absent entity takes up a flag and no reference. With
        // only the first entity set, the stream holds true, a reference, then false.
        out->writeBool(entity != nullptr);
        if (entity)
            out->writeReference(entity);
    }
}

void EntityInteraction::serialize(SerializeInputAdapter* in)
{
    Item::serialize(in);
    // Goes through the members by address in the order they were written. Each side is cleared
    // first, so an absent, unreadable or wrong item leaves null there and not the entity held
    // before.
    for (Entity** side : {&m_entity1, &m_entity2}) {
        *side = nullptr;
        if (!in->readBool())
            continue;
        Item* item = in->readReference();
        if (!item)
            KVR_ERROR("EntityInteraction::serialize - unable to read entity");
        else if (!item->hasCapability(ClassId::kEntity))
            KVR_ERROR("EntityInteraction::serialize - the read Item is not an Entity");
        else
            *side = static_cast<Entity*>(item);
    }
    KVR_REMOTE_REPUBLISH(this, "Entity 1", static_cast<const void*>(m_entity1));
    KVR_REMOTE_REPUBLISH(this, "Entity 2", static_cast<const void*>(m_entity2));
}

// --- Interaction blocks ----------------------------------------------------------------------

namespace {

void writeBlockEntity(SerializeOutputAdapter* out, BoundedEntity* entity)
{
    // A null entity is reported, yet the reference is still written, so that the reader finds the
    // second side where it expects it.
    if (!entity)
        KVR_ERROR("InteractionBlock::serialize - entity is NULL");
    out->writeReference(entity);
}

// Returns null for a missing item or one of another kind. The block is then left with a null side,
// which `hasNullSide` detects.
BoundedEntity* readBlockEntity(SerializeInputAdapter* in)
{
    Item* item = in->readReference();
    if (!item) {
        KVR_ERROR("InteractionBlock::serialize - unable to find bounded entity containing the sought for element");
        return nullptr;
    }
    if (!item->hasCapability(ClassId::kBoundedEntity)) {
        KVR_ERROR("InteractionBlock::serialize - the read Item is not a BoundedEntity");
        return nullptr;
    }
    return static_cast<BoundedEntity*>(item);
}

} // namespace

// Stores an element as a reference to its entity and its index there: the third element of an
// entity becomes that entity and 2. On a failure both values are still written, with -1 as the
// position, so the layout never varies.
void InteractionBlock::serializeElement(const Feature& feature, SerializeOutputAdapter* out)
{
    Element* element = feature.getElement();
    BoundedEntity* entity = element ? element->getBoundedEntity() : nullptr;
    int position = kNoPosition;
    if (!element)
        KVR_ERROR("InteractionBlock::serializeElement - element is NULL");
    else if (!entity)
        KVR_ERROR("InteractionBlock::serializeElement - element not inserted into an object");
    else if ((position = positionOf(element, entity)) < 0)
        KVR_ERROR("InteractionBlock::serializeElement - could not find the element in its boundedentity");
    out->writeReference(entity);
    out->writeInt32(position);
}

Element* InteractionBlock::serializeElement(SerializeInputAdapter* in)
{
    Item* item = in->readReference();
    // Read before the reference is checked, so that each early return leaves the stream just
    // behind this side.
    const int position = in->readInt32();
    if (!item) {
        KVR_ERROR("InteractionBlock::serializeElement - unable to find bounded entity containing the sought for "
                  "element");
        return nullptr;
    }
    if (!item->hasCapability(ClassId::kBoundedEntity)) {
        KVR_ERROR("InteractionBlock::serializeElement - the read Item is not a BoundedEntity");
        return nullptr;
    }
    // The entity's elements must be there before one of them can be taken.
    if (!in->completeItem(item))
        return nullptr;
    const BoundedEntity* entity = static_cast<BoundedEntity*>(item);
    // The sign is tested first: as an unsigned number, -1 would become a huge index. An entity
    // with three elements accepts 0 to 2.
    if (position < 0 || unsigned(position) >= entity->getElements().getSize()) {
        KVR_ERROR("InteractionBlock::serializeElement - the Element does not exist in the BoundedEntity to which it "
                  "should belong");
        return nullptr;
    }
    return entity->getElements().get(unsigned(position));
}

void InteractionBlock::serialize(SerializeOutputAdapter* out)
{
    Item::serialize(out);
    // The type goes ahead of the sides because the reader picks their layout by it. Each case
    // below needs a twin in the reading method with the same values in the same order.
    out->writeUInt8(static_cast<unsigned char>(m_type));
    switch (m_type) {
    case kElementElement:
        serializeElement(m_feature1, out);
        serializeElement(m_feature2, out);
        break;
    case kElementEntity:
        serializeElement(m_feature1, out);
        writeBlockEntity(out, m_feature2.getBoundedEntity());
        break;
    case kElementType:
        serializeElement(m_feature1, out);
        out->writeUInt32(m_feature2.getType());
        break;
    case kEntityEntity:
        writeBlockEntity(out, m_feature1.getBoundedEntity());
        writeBlockEntity(out, m_feature2.getBoundedEntity());
        break;
    case kEntityType:
        writeBlockEntity(out, m_feature1.getBoundedEntity());
        out->writeUInt32(m_feature2.getType());
        break;
    case kTypeType:
        out->writeUInt32(m_feature1.getType());
        out->writeUInt32(m_feature2.getType());
        break;
    // No sides are written for an unknown type, and the reader expects none.
    default:
        KVR_ERROR("Interactionblock - unknown block type");
        break;
    }
}

void InteractionBlock::serialize(SerializeInputAdapter* in)
{
    Item::serialize(in);
    m_type = in->readUInt8();
    switch (m_type) {
    case kElementElement:
        // The two sides are read in separate statements, which fixes their order; C++ doesn't fix
        // the order in which the arguments of one call are evaluated.
        m_feature1 = Feature::of(serializeElement(in));
        m_feature2 = Feature::of(serializeElement(in));
        break;
    case kElementEntity:
        m_feature1 = Feature::of(serializeElement(in));
        m_feature2 = Feature::of(readBlockEntity(in));
        break;
    case kElementType:
        m_feature1 = Feature::of(serializeElement(in));
        m_feature2 = Feature::ofType(in->readUInt32());
        break;
    case kEntityEntity:
        m_feature1 = Feature::of(readBlockEntity(in));
        m_feature2 = Feature::of(readBlockEntity(in));
        break;
    case kEntityType:
        m_feature1 = Feature::of(readBlockEntity(in));
        m_feature2 = Feature::ofType(in->readUInt32());
        break;
    case kTypeType:
        m_feature1 = Feature::ofType(in->readUInt32());
        m_feature2 = Feature::ofType(in->readUInt32());
        break;
    // The features keep what they held, while `m_type` already has the unknown value, for which
    // `hasNullSide` returns true.
    default:
        KVR_ERROR("Interactionblock - unknown block type");
        return;
    }
    // The stored order need not hold for the objects just read, whose values can rank differently,
    // so sides of the same kind are put in order again. Mixed kinds must not be swapped, since
    // each side has a fixed kind.
    if (m_type == kElementElement || m_type == kEntityEntity || m_type == kTypeType)
        orderFeatures();
}

} // namespace kvr

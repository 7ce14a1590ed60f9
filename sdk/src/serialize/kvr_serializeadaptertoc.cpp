#include "serialize/kvr_serializeadaptertoc.h"

#include "kvr_debug.h"
#include "kvr_item.h"
#include "kvr_remotedebug.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

template <class K>
SerializeAdapterTOC::TOCItem* lookUp(const HashMap<K, SerializeAdapterTOC::TOCItem*>& map, const K& key)
{
    SerializeAdapterTOC::TOCItem* const* found = map.find(key);
    return found ? *found : nullptr;
}

} // namespace

SerializeAdapterTOC::~SerializeAdapterTOC() { deleteEntries(); }

void SerializeAdapterTOC::deleteEntries()
{
    for (TOCItem* entry : m_entries)
        delete entry;
    m_entries.clear();
    while (m_queue.hasElements())
        m_queue.get();
    m_byIdentifier.clear();
    m_byItem.clear();
    m_byName.clear();
}

void SerializeAdapterTOC::append(TOCItem* entry)
{
    m_entries.add(entry);
    // Insertion keeps a key that is held already, so every lookup answers the first entry.
    m_byIdentifier.insert(entry->identifier, entry);
    if (entry->item)
        m_byItem.insert(entry->item, entry);
    if (!entry->name.isEmpty())
        m_byName.insert(entry->name, entry);
}

SerializeAdapterTOC::TOCItem* SerializeAdapterTOC::addItem(Item* item, const String& name, const bool& queue)
{
    if (TOCItem* existing = getItem(static_cast<const Item*>(item)))
        return existing;
    if (!item && getItem(0u))
        return getItem(0u);
    TOCItem* entry = KVR_NEW TOCItem();
    if (!entry)
        return nullptr;
    entry->item = item;
    entry->identifier = RemoteDebug::getKey(item);
    entry->classId = item ? item->getClassID() : ClassId::kNone;
    entry->name = name;
    append(entry);
    if (queue) {
        entry->queued = true;
        m_queue.push(entry);
    }
    return entry;
}

SerializeAdapterTOC::TOCItem* SerializeAdapterTOC::getItem(unsigned int identifier) const
{
    return lookUp(m_byIdentifier, identifier);
}

SerializeAdapterTOC::TOCItem* SerializeAdapterTOC::getItem(const Item* item) const
{
    if (!item)
        return getItem(0u);
    return lookUp(m_byItem, item);
}

SerializeAdapterTOC::TOCItem* SerializeAdapterTOC::getItem(const String& name) const { return lookUp(m_byName, name); }

void SerializeAdapterTOC::setItem(unsigned int identifier, Item* item)
{
    TOCItem* entry = getItem(identifier);
    if (!entry) {
        KVR_ERROR("Error: the specified object was not found in the TOC");
        return;
    }
    if (entry->item && item && entry->item != item)
        KVR_ERROR("Error: tocitem.item != item and not NULL");
    setItem(entry, item);
}

void SerializeAdapterTOC::setItem(TOCItem* entry, Item* item)
{
    if (entry->item == item)
        return;
    if (entry->item && lookUp(m_byItem, static_cast<const Item*>(entry->item)) == entry)
        m_byItem.remove(entry->item);
    entry->item = item;
    if (item)
        m_byItem.insert(item, entry);
}

bool SerializeAdapterTOC::isSerialized(Item* item) const
{
    const TOCItem* entry = getItem(static_cast<const Item*>(item));
    return entry && entry->serialized;
}

void SerializeAdapterTOC::setSerialized(Item* item)
{
    TOCItem* entry = getItem(static_cast<const Item*>(item));
    if (!entry) {
        KVR_ERROR("Error in setSerialized(): specified item not found in the TOC");
        return;
    }
    entry->serialized = true;
}

void SerializeAdapterTOC::setItemSizeAndPosition(unsigned int identifier, unsigned int size, unsigned int position)
{
    if (TOCItem* entry = getItem(identifier)) {
        entry->size = size;
        entry->position = position;
    }
}

SerializeAdapterTOC::TOCItem* SerializeAdapterTOC::getQueuedItem()
{
    if (!m_queue.hasElements()) {
        KVR_ERROR("SerializeAdapterTOC::getQueuedItem asking for items from an empty queue");
        return nullptr;
    }
    TOCItem* entry = m_queue.get();
    entry->queued = false;
    return entry;
}

bool SerializeAdapterTOC::isQueued(Item* item) const
{
    const TOCItem* entry = getItem(static_cast<const Item*>(item));
    return entry && entry->queued;
}

void SerializeAdapterTOC::writeTOC(SerializeOutputAdapter* out) const
{
    out->writeInt32(static_cast<int>(m_entries.getSize()));
    for (const TOCItem* entry : m_entries) {
        out->writeUInt32(entry->identifier);
        out->writeString(entry->name);
        out->writeUInt32(entry->size);
        out->writeUInt32(entry->classId);
        out->writeUInt32(entry->position);
    }
}

bool SerializeAdapterTOC::readTOC(SerializeInputAdapter* in)
{
    deleteEntries();
    const int count = in->readInt32();
    if (count < 0)
        in->fail("a negative number of entries");
    if (in->hasFailed() || !in->checkCount(static_cast<unsigned int>(count), kSmallestEntryBytes))
        return false;
    for (int i = 0; i < count && !in->hasFailed(); ++i) {
        TOCItem* entry = KVR_NEW TOCItem();
        if (!entry) {
            in->fail("no memory for the table of contents");
            break;
        }
        entry->identifier = in->readUInt32();
        entry->name = in->readString();
        entry->size = in->readUInt32();
        entry->classId = in->readUInt32();
        entry->position = in->readUInt32();
        append(entry);
    }
    if (in->hasFailed()) {
        deleteEntries();
        return false;
    }
    return true;
}

void SerializeAdapterTOC::clearItems()
{
    for (TOCItem* entry : m_entries)
        entry->item = nullptr;
    m_byItem.clear();
}

} // namespace kvr

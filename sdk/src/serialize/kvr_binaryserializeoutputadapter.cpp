#include "serialize/kvr_binaryserializeoutputadapter.h"

#include "kvr_debug.h"
#include "kvr_item.h"
#include "kvr_itemcontainer.h"
#include "serialize/kvr_outputstream.h"
#include "serialize/kvr_serializefilter.h"
#include "serialize/kvr_serializemodule.h"

namespace kvr {

namespace {

constexpr unsigned long long kLargestPosition = 0xFFFFFFFFull;

bool accepts(const SerializeFilter* filter, const Item* item) { return filter && filter->serializeItem(item); }

} // namespace

BinarySerializeOutputAdapter::BinarySerializeOutputAdapter(
    OutputStream* stream, SerializeModule* module, SerializeFilter* filter)
    : SerializeOutputAdapter(stream, module, filter)
{
    writeHeader();
}

BinarySerializeOutputAdapter::~BinarySerializeOutputAdapter() { BinarySerializeOutputAdapter::close(); }

void BinarySerializeOutputAdapter::writeHeader()
{
    writeUInt32(kMagic);
    writeUInt16(kVersion);
    writeUInt32(m_flags);
    // The table's position is not known until the end; `close` patches it.
    writeUInt32(0);
    checkStream();
}

unsigned long BinarySerializeOutputAdapter::position()
{
    OutputStream* stream = getStream();
    if (!stream) {
        fail("write without a stream");
        return 0;
    }
    const unsigned long here = stream->getCurrentSeekPosition();
    // The table stores positions as four bytes.
    if (static_cast<unsigned long long>(here) > kLargestPosition) {
        fail("a file longer than 32 bits can count");
        return 0;
    }
    return here;
}

void BinarySerializeOutputAdapter::checkStream()
{
    if (hasFailed() && !m_failureReported) {
        m_failureReported = true;
        KVR_ERROR("BinarySerializeOutputAdapter - the content file is incomplete: " << getFailure());
    }
}

String BinarySerializeOutputAdapter::nameOf(Item* item) const
{
    if (!item)
        return String();
    if (m_container)
        if (const char* name = m_container->getName(item))
            return String(name);
    if (SerializeModule* module = getModule())
        if (const char* name = module->getItemNameFromContainers(item))
            return String(name);
    return String();
}

void BinarySerializeOutputAdapter::writeData(SerializeAdapterTOC::TOCItem* entry)
{
    const unsigned long start = position();
    if (hasFailed())
        return;
    // Marked first, so that a reference back to the item while it writes itself does not queue it.
    entry->serialized = true;
    entry->item->serialize(this);
    const unsigned long end = position();
    if (hasFailed())
        return;
    if (end < start) {
        KVR_ERROR("writeItem: size < 0");
        return;
    }
    entry->size = static_cast<unsigned int>(end - start);
    entry->position = static_cast<unsigned int>(start);
}

void BinarySerializeOutputAdapter::drainQueue()
{
    // One loop drains the queue for the outermost call, in the order the entries were queued;
    // the items that a queued item refers to join the end of the same queue.
    if (m_draining)
        return;
    m_draining = true;
    while (m_toc.hasQueuedItems() && !hasFailed()) {
        SerializeAdapterTOC::TOCItem* entry = m_toc.getQueuedItem();
        writeItem(entry->item, m_recursive, String());
    }
    m_draining = false;
}

unsigned int BinarySerializeOutputAdapter::writeItem(Item* item, bool recursive, const String& name)
{
    if (!item || hasFailed() || !accepts(getFilter(), item))
        return 0;
    SerializeAdapterTOC::TOCItem* entry = m_toc.getItem(static_cast<const Item*>(item));
    SerializeModule* module = getModule();
    if (!entry && module)
        if (const SerializedItem* elsewhere = module->getSerializedItem(item, this))
            return elsewhere->identifier;

    const bool savedRecursive = m_recursive;
    m_recursive = recursive;
    if (!entry) {
        String entryName = name;
        if (entryName.isEmpty() && module)
            if (const char* shared = module->getItemNameFromContainers(item))
                entryName = String(shared);
        entry = m_toc.addItem(item, entryName, false);
        if (!entry)
            fail("no memory for the table of contents");
    }
    if (entry && !entry->serialized)
        writeData(entry);
    drainQueue();
    m_recursive = savedRecursive;
    checkStream();
    return entry && !hasFailed() ? entry->identifier : 0;
}

int BinarySerializeOutputAdapter::writeAllItems(const ItemContainer* container, bool recursive)
{
    if (!container)
        return 0;
    const bool savedRecursive = m_recursive;
    const ItemContainer* savedContainer = m_container;
    m_recursive = recursive;
    m_container = container;
    int count = 0;
    const Array<Item*>& items = container->getItems();
    for (unsigned int i = 0; i < items.getSize(); ++i) {
        Item* item = items[i];
        // A managed item belongs to another object, which stores it with its own data.
        if (!accepts(getFilter(), item) || item->isManaged())
            continue;
        ++count;
        const char* name = container->getName(item);
        writeItem(item, recursive, name ? String(name) : String());
    }
    m_container = savedContainer;
    m_recursive = savedRecursive;
    return count;
}

unsigned int BinarySerializeOutputAdapter::writeReference(Item* item)
{
    const SerializedItem* record = m_toc.getItem(static_cast<const Item*>(item));
    if (!record && item)
        if (SerializeModule* module = getModule())
            record = module->getSerializedItem(item, this);
    if (record) {
        writeSerializedItemIdentifier(record->identifier);
        writeString(record->name);
        return record->identifier;
    }
    const String name = nameOf(item);
    if (!m_recursive) {
        // A bare reference, resolved on reading by name (share containers) or by identifier
        // (another file written beside this one).
        const unsigned int identifier = tokenOf(item);
        writeSerializedItemIdentifier(identifier);
        writeString(name);
        return identifier;
    }
    const SerializeAdapterTOC::TOCItem* entry = m_toc.addItem(item, name, true);
    if (!entry) {
        fail("no memory for the table of contents");
        checkStream();
        return 0;
    }
    writeSerializedItemIdentifier(entry->identifier);
    writeString(entry->name);
    return entry->identifier;
}

void BinarySerializeOutputAdapter::writeReferenceInline(Item* item)
{
    writeObjectCapability(item ? item->getClassID() : ClassId::kNone);
    if (item)
        item->serialize(this);
}

const SerializedItem* BinarySerializeOutputAdapter::getSerializedItem(const Item* item)
{
    const SerializeAdapterTOC::TOCItem* entry = m_toc.getItem(item);
    return entry && entry->serialized && entry->item ? entry : nullptr;
}

void BinarySerializeOutputAdapter::close()
{
    if (!m_closed && getStream()) {
        m_closed = true;
        const unsigned long tocPosition = position();
        m_toc.writeTOC(this);
        if (!hasFailed() && getStream()->seek(kTOCPositionOffset) != 0)
            fail("the stream refused a seek");
        writeUInt32(static_cast<unsigned int>(tocPosition));
        checkStream();
    }
    m_closed = true;
    SerializeOutputAdapter::close();
}

} // namespace kvr

#include "serialize/kvr_binaryserializeinputadapter.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_eventhandler.h"
#include "kvr_itemcontainer.h"
#include "serialize/kvr_inputstream.h"
#include "serialize/kvr_serializemodule.h"

namespace kvr {

namespace {

constexpr unsigned short kMajorVersionMask = 0xFF00;
constexpr unsigned short kMinorVersionMask = 0x00FF;
constexpr unsigned int kDoublesFlag = 0x1;

} // namespace

BinarySerializeInputAdapter::BinarySerializeInputAdapter(InputStream* stream, SerializeModule* module)
    : SerializeInputAdapter(stream, module)
{
    readFileHeader();
}

BinarySerializeInputAdapter::~BinarySerializeInputAdapter() { BinarySerializeInputAdapter::close(); }

void BinarySerializeInputAdapter::close() { SerializeInputAdapter::close(); }

bool BinarySerializeInputAdapter::seekTo(unsigned long position)
{
    InputStream* stream = getStream();
    if (!stream || stream->seek(position) != 0) {
        fail("the stream refused a seek");
        return false;
    }
    return true;
}

bool BinarySerializeInputAdapter::readFileHeader()
{
    // Anything else than a content file reads as an empty one.
    if (readUInt32() != kMagic || hasFailed())
        return false;
    m_fileVersion = readUInt16();
    if ((m_fileVersion & kMajorVersionMask) != (kVersion & kMajorVersionMask)) {
        KVR_ERROR("Unable to read the specified KVR binary file, the file version is obsolete.");
        return false;
    }
    if ((m_fileVersion & kMinorVersionMask) != (kVersion & kMinorVersionMask))
        KVR_WARNING("Reading a binary file of an old version (file version: "
            << int(m_fileVersion) << ", current version: " << int(kVersion)
            << "). Please note that using an old version of the binary file format could lead to errors, please "
               "convert your content files as soon as possible to the new version.");
    setRealsAreDoubles((readUInt32() & kDoublesFlag) != 0);
    const unsigned int tocPosition = readUInt32();
    InputStream* stream = getStream();
    if (hasFailed() || !stream || stream->seek(tocPosition) != 0)
        return false;
    if (!m_toc.readTOC(this)) {
        KVR_ERROR("BinarySerializeInputAdapter - the table of contents is damaged: " << getFailure());
        m_failureReported = true;
        return false;
    }
    return true;
}

Engine* BinarySerializeInputAdapter::findEngine()
{
    SerializeModule* module = getModule();
    if (!module) {
        KVR_ERROR("Using the serialize adapter in this way requires you to specify a serialize module at the creation "
                  "of the BinarySerializeInputAdapter");
        return nullptr;
    }
    if (!module->getEngine()) {
        KVR_ERROR("The serialize module has to be inserted into the Kivro engine before use!");
        return nullptr;
    }
    return module->getEngine();
}

// --- One read as a whole ---------------------------------------------------------------------

template <class Read> Item* BinarySerializeInputAdapter::asOneRead(Read read)
{
    if (hasFailed())
        return nullptr;
    ++m_openReads;
    Item* result = read();
    if (--m_openReads > 0)
        return result;
    ++m_openReads;
    finishDeferredData();
    --m_openReads;
    return completeRead(result);
}

void BinarySerializeInputAdapter::finishDeferredData()
{
    // Each deferred item is read from the top, so the stack never holds more than one chain
    // of `kDeferralDepth` reads; what those reads defer joins the same queue.
    while (m_deferred.hasElements() && !hasFailed()) {
        const Made made = m_deferred.get();
        if (made.entry->queued)
            readData(made);
    }
    while (m_deferred.hasElements())
        m_deferred.get();
}

Item* BinarySerializeInputAdapter::completeRead(Item* result)
{
    if (hasFailed()) {
        if (!m_failureReported) {
            m_failureReported = true;
            KVR_ERROR(
                "BinarySerializeInputAdapter - damaged content, the items it held are left out: " << getFailure());
        }
        discardMadeItems();
        return nullptr;
    }
    // Which items were in their container when the handler heard of them.
    Array<bool> placed;
    for (const Made& made : m_completed) {
        ItemContainer* savedTarget = m_target;
        m_target = made.target;
        insertItemInTargetContainer(made.entry->item, made.entry->name);
        m_target = savedTarget;
        if (EventHandler* handler = getEventHandler()) {
            placed.add(made.target && made.target->contains(made.entry->item));
            m_inputEvent.initialize(made.entry->item, this, made.target, nullptr);
            handler->handleEvent(&m_inputEvent);
        }
    }
    if (placed.getSize() == m_completed.getSize())
        result = forgetItemsTakenOut(placed, result);
    m_made.clear();
    m_completed.clear();
    m_referenced.clear();
    return result;
}

Item* BinarySerializeInputAdapter::forgetItemsTakenOut(const Array<bool>& placed, Item* result)
{
    // A handler may take an item that it hears of out of its container again, or destroy it
    // there. The file then forgets that item, as if the entry had never been written: no later
    // reference of this file or of another being read leads to it, no later read puts it back,
    // and the call does not answer it. Items that reached no container stay the caller's.
    for (unsigned int i = 0; i < m_completed.getSize(); ++i) {
        const Made& made = m_completed[i];
        Item* item = made.entry->item;
        if (!placed[i] || made.target->contains(item))
            continue;
        if (item == result)
            result = nullptr;
        m_toc.setItem(made.entry, nullptr);
        made.entry->size = 0;
        made.entry->position = 0;
    }
    return result;
}

void BinarySerializeInputAdapter::discardMadeItems()
{
    // Every item that this read made may refer to the damaged one: none is handed out. Items of
    // the read may have taken others as their parts (a bone its body), and an owner deletes only
    // the parts marked managed. So every item that a reference named gets back the flag it had
    // before (one that an earlier read handed out stays with its container), every made item is
    // released, and each made item is then deleted here, once.
    for (unsigned int i = m_referenced.getSize(); i-- > 0;)
        m_referenced[i].item->setManaged(m_referenced[i].managed);
    for (const Made& made : m_made)
        made.entry->item->setManaged(false);
    for (unsigned int i = m_made.getSize(); i-- > 0;) {
        SerializeAdapterTOC::TOCItem* entry = m_made[i].entry;
        Item* item = entry->item;
        m_toc.setItem(entry, nullptr);
        entry->serialized = false;
        entry->queued = false;
        delete item;
    }
    m_made.clear();
    m_completed.clear();
    m_referenced.clear();
}

// --- Entries ---------------------------------------------------------------------------------

void BinarySerializeInputAdapter::readData(const Made& made)
{
    SerializeAdapterTOC::TOCItem* entry = made.entry;
    entry->queued = false;
    entry->serialized = true;
    if (++m_depth > kDepthLimit) {
        fail("items nested deeper than a reader follows");
    } else if (seekTo(entry->position)) {
        ItemContainer* savedTarget = m_target;
        m_target = made.target;
        // The stored managed flag says what the writing process had; whether the item belongs
        // to another one here is for the items of this file to say (a bone takes its body).
        const bool owned = entry->item->isManaged();
        entry->item->serialize(this);
        entry->item->setManaged(owned);
        m_target = savedTarget;
    }
    --m_depth;
    if (!hasFailed())
        m_completed.add(made);
}

Item* BinarySerializeInputAdapter::readEntry(SerializeAdapterTOC::TOCItem* entry)
{
    if (!entry || !entry->isWritten() || entry->identifier == 0 || hasFailed())
        return nullptr;
    if (entry->item)
        return entry->item;
    Engine* engine = findEngine();
    if (!engine)
        return nullptr;
    Item* item = engine->createInstanceOf(entry->classId);
    if (!item)
        return nullptr;
    // The entry holds its item before the data is read, so a reference back to it ends there.
    m_toc.setItem(entry, item);
    const Made made {entry, m_target};
    m_made.add(made);
    if (m_depth >= kDeferralDepth) {
        entry->queued = true;
        m_deferred.push(made);
    } else {
        readData(made);
    }
    return item;
}

Item* BinarySerializeInputAdapter::unSerializeItem(unsigned int identifier)
{
    return readEntry(m_toc.getItem(identifier));
}

bool BinarySerializeInputAdapter::completeItem(Item* item)
{
    if (hasFailed())
        return false;
    SerializeAdapterTOC::TOCItem* entry = m_toc.getItem(static_cast<const Item*>(item));
    if (!entry || !entry->queued || entry->item != item)
        return true;
    InputStream* stream = getStream();
    const unsigned long resume = stream ? stream->getCurrentSeekPosition() : 0;
    ItemContainer* target = m_target;
    for (const Made& made : m_made)
        if (made.entry == entry)
            target = made.target;
    readData(Made {entry, target});
    seekTo(resume);
    return !hasFailed();
}

bool BinarySerializeInputAdapter::mayShare(const SerializeAdapterTOC::TOCItem* own, const SerializedItem* other) const
{
    // Identifiers of files written apart may meet: another file's item stands in for one of
    // this file only when it is of the same class and, when this file holds the item, the same name.
    if (!other || !other->item)
        return false;
    if (!own)
        return true;
    if (other->classId != own->classId)
        return false;
    return !own->isWritten() || other->name == own->name;
}

Item* BinarySerializeInputAdapter::resolve(unsigned int identifier)
{
    SerializeAdapterTOC::TOCItem* own = m_toc.getItem(identifier);
    if (own && own->item)
        return own->item;
    const bool ownWritten = own && own->isWritten();
    if (SerializeModule* module = getModule()) {
        const SerializedItem* other = module->readItem(identifier, this, !ownWritten);
        if (mayShare(own, other))
            return other->item;
    }
    return ownWritten ? readEntry(own) : nullptr;
}

Item* BinarySerializeInputAdapter::resolve(const String& name)
{
    if (name.isEmpty())
        return nullptr;
    SerializeAdapterTOC::TOCItem* own = m_toc.getItem(name);
    if (own && own->item)
        return own->item;
    const bool ownWritten = own && own->isWritten();
    if (SerializeModule* module = getModule()) {
        if (Item* shared = module->readItemFromContainers(name))
            return shared;
        const SerializedItem* other = module->readItem(name, this, !ownWritten);
        if (mayShare(own, other))
            return other->item;
    }
    return ownWritten ? readEntry(own) : nullptr;
}

// --- The reading interface -------------------------------------------------------------------

Item* BinarySerializeInputAdapter::readItem(unsigned int identifier, ItemContainer* target)
{
    ItemContainer* savedTarget = m_target;
    if (target) {
        if (m_target)
            KVR_ERROR("The member target container is not NULL");
        m_target = target;
    }
    Item* item = asOneRead([&] { return resolve(identifier); });
    m_target = savedTarget;
    return item;
}

Item* BinarySerializeInputAdapter::readItem(const String& name, ItemContainer* target)
{
    ItemContainer* savedTarget = m_target;
    if (target)
        m_target = target;
    Item* item = asOneRead([&] { return resolve(name); });
    m_target = savedTarget;
    return item;
}

void BinarySerializeInputAdapter::readAllItems(ItemContainer* target)
{
    ItemContainer* savedTarget = m_target;
    m_target = target;
    const Array<SerializeAdapterTOC::TOCItem*>& entries = m_toc.getTOCArray();
    for (unsigned int i = 0; i < entries.getSize() && !hasFailed(); ++i) {
        SerializeAdapterTOC::TOCItem* entry = entries[i];
        Item* item = readItem(entry->identifier, nullptr);
        // An item of this file that an earlier read made still joins the target.
        if (item && item == entry->item)
            insertItemInTargetContainer(item, entry->name);
    }
    m_target = savedTarget;
}

void BinarySerializeInputAdapter::insertItemInTargetContainer(Item* item, const String& name)
{
    if (!m_target || !item || m_target->contains(item))
        return;
    // An item that another item of the file took stays managed: its owner deletes it.
    if (name.isEmpty())
        m_target->insert(item);
    else
        m_target->insertNamedItem(item, name.getArray());
}

unsigned int BinarySerializeInputAdapter::readReferenceIdentifier()
{
    const unsigned int identifier = readSerializedItemIdentifier();
    readString();
    return identifier;
}

String BinarySerializeInputAdapter::readReferenceName()
{
    readSerializedItemIdentifier();
    return readString();
}

Item* BinarySerializeInputAdapter::readSeekingBack(unsigned int identifier, const String* name)
{
    InputStream* stream = getStream();
    if (!stream || hasFailed())
        return nullptr;
    const unsigned long resume = stream->getCurrentSeekPosition();
    Item* item = name ? readItem(*name, nullptr) : readItem(identifier, nullptr);
    if (!hasFailed())
        seekTo(resume);
    return item;
}

Item* BinarySerializeInputAdapter::readReference()
{
    Item* item = resolveReference();
    // The item that reads the reference may take what it names as its part.
    if (item)
        m_referenced.add(Referenced {item, item->isManaged()});
    return item;
}

Item* BinarySerializeInputAdapter::resolveReference()
{
    const unsigned int identifier = readSerializedItemIdentifier();
    const String name = readString();
    if (hasFailed())
        return nullptr;
    switch (getItemSharingScheme()) {
    case kShareNothing:
        return nullptr;
    case kShareByIdentifier:
        return readSeekingBack(identifier, nullptr);
    case kShareByName:
        return name.isEmpty() ? nullptr : readSeekingBack(0, &name);
    case kShareByNameOrIdentifier:
    default:
        if (!name.isEmpty())
            if (Item* item = readSeekingBack(0, &name))
                return item;
        return readSeekingBack(identifier, nullptr);
    }
}

Item* BinarySerializeInputAdapter::readReferenceInline()
{
    const unsigned int classId = readObjectCapability();
    if (hasFailed() || classId == ClassId::kNone)
        return nullptr;
    Engine* engine = findEngine();
    Item* item = engine ? engine->createInstanceOf(classId) : nullptr;
    if (!item) {
        // Its data cannot be skipped, so the item around it cannot be read either.
        fail("an inline item of a class that cannot be made");
        return nullptr;
    }
    if (++m_depth > kDepthLimit)
        fail("items nested deeper than a reader follows");
    else
        item->serialize(this);
    --m_depth;
    if (hasFailed()) {
        delete item;
        return nullptr;
    }
    return item;
}

void BinarySerializeInputAdapter::readReferenceInline(Item* target)
{
    const unsigned int classId = readObjectCapability();
    if (hasFailed())
        return;
    if (!target) {
        KVR_ERROR("BinarySerializeInputAdapter::readReferenceInline(Item*) - Null object passed as parameter");
        fail("inline data without an item to read it");
        return;
    }
    if (classId != target->getClassID())
        KVR_ERROR("BinarySerializeInputAdapter::readReferenceInline(Item*) - the passed item is not of the same type "
                  "as the serialized item");
    // A null item has no data to read.
    if (classId == ClassId::kNone)
        return;
    if (++m_depth > kDepthLimit)
        fail("items nested deeper than a reader follows");
    else
        target->serialize(this);
    --m_depth;
}

const SerializedItem* BinarySerializeInputAdapter::getItem(unsigned int identifier, bool read)
{
    SerializeAdapterTOC::TOCItem* entry = m_toc.getItem(identifier);
    if (!entry || !entry->isWritten())
        return nullptr;
    if (!entry->item && read)
        readItem(identifier, nullptr);
    return entry;
}

const SerializedItem* BinarySerializeInputAdapter::getItem(const String& name, bool read)
{
    SerializeAdapterTOC::TOCItem* entry = m_toc.getItem(name);
    if (!entry || !entry->isWritten())
        return nullptr;
    if (!entry->item && read)
        readItem(entry->identifier, nullptr);
    return entry;
}

void BinarySerializeInputAdapter::clearReadItems()
{
    m_toc.clearItems();
    for (SerializeAdapterTOC::TOCItem* entry : m_toc.getTOCArray()) {
        entry->serialized = false;
        entry->queued = false;
    }
}

} // namespace kvr

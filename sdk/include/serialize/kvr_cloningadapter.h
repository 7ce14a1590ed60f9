#pragma once

#include "kvr_memorymanager.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

class GrowableMemoryBuffer;
class MemoryInputStream;
class MemoryOutputStream;

/// Writes items into memory for `CloningAdapter`. A reference is the referred item's whole
/// address, an inline item its address and then its data; reals go in the machine's own form,
/// and items store their event handlers as whole pointers. Nothing it writes leaves the process.
class KVR_API CloneOutputAdapter : public SerializeOutputAdapter {
    KVR_ALLOCATION_OPERATORS("CloneOutputAdapter")

public:
    explicit CloneOutputAdapter(OutputStream* stream);

    /// A copy holds no entries: both write nothing and answer 0.
    unsigned int writeItem(Item* item, bool recursive, const String& name) override;
    int writeAllItems(const ItemContainer* container, bool recursive) override;
    /// Answers the item's token.
    unsigned int writeReference(Item* item) override;
    void writeReferenceInline(Item* item) override;

protected:
    const SerializedItem* getSerializedItem(const Item* item) override;
};

/// Reads back what `CloneOutputAdapter` wrote: a reference is the very item referred to, an
/// inline item a new one made by the written item's `createNewInstance`.
class KVR_API CloneInputAdapter : public SerializeInputAdapter {
    KVR_ALLOCATION_OPERATORS("CloneInputAdapter")

public:
    explicit CloneInputAdapter(InputStream* stream);

    Item* readItem(unsigned int identifier, ItemContainer* target) override;
    Item* readItem(const String& name, ItemContainer* target) override;
    using SerializeInputAdapter::readItem;
    void readAllItems(ItemContainer* target) override;
    Item* readReference() override;
    void readReferenceInline(Item* target) override;
    /// An inline item whose class makes no new instance fails the adapter, since its data
    /// cannot be told from that of the item around it.
    Item* readReferenceInline() override;
    /// The version of the binary content file.
    unsigned short getFileVersion() override;

protected:
    const SerializedItem* getItem(const String& name, bool read) override;
    const SerializedItem* getItem(unsigned int identifier, bool read) override;
};

/// Copies items through memory for `Item::clone`: the item writes itself into a buffer and a
/// new instance of its class reads the data back. The copy refers to the same items as the
/// original (references carry addresses) and owns new copies of what the original writes
/// inline; it is in no container, has no name and belongs to the caller.
///
/// One object serves the process. It is made on first use and never destroyed, so that exit
/// never calls into the application's allocator; its buffer and adapters are given back when
/// the memory manager flushes, and made again by the next clone. Clones run one at a time: an
/// item must not clone while it serializes.
class KVR_API CloningAdapter : public FlushableObject {
    KVR_ALLOCATION_OPERATORS("CloningAdapter")

public:
    static constexpr unsigned int kInitialBufferSize = 1024;

    static CloningAdapter* getInstance();

    /// A new item of the same class with the same data; null for a null item, for a class that
    /// makes no new instance, and, after a report, for data that did not copy.
    Item* clone(Item* item);

    ~CloningAdapter() override;

protected:
    CloningAdapter();

    void initialize();
    void shutdown();
    void flush(int level) override;

private:
    GrowableMemoryBuffer* m_buffer = nullptr;
    MemoryOutputStream* m_outputStream = nullptr;
    MemoryInputStream* m_inputStream = nullptr;
    CloneOutputAdapter* m_output = nullptr;
    CloneInputAdapter* m_input = nullptr;
    bool m_cloning = false;
};

} // namespace kvr

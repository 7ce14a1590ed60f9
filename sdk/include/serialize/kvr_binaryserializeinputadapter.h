#pragma once

#include "serialize/kvr_serializeadaptertoc.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeinputevent.h"

namespace kvr {

class Engine;

/// Reads the binary content file of `BinarySerializeOutputAdapter` back into a running engine.
/// The header and the table of contents are read at construction; items are made on demand
/// through the engine of the module (`Engine::createInstanceOf`), each once, and the
/// references between them are followed. Through a `SerializeModule` a reference can also
/// resolve to an item of a share container or of another file read at the same time.
///
/// Damaged files are safe to read. A wrong magic reads as an empty file, an obsolete version is
/// reported and reads as empty, and a table that cannot be reached or read leaves the file
/// empty. An item whose data turns out damaged (a short read, a count or index beyond the data,
/// a reference of the wrong class, an inline item that cannot be made) fails the adapter: the
/// read is reported, every item that it made is deleted, and the answer is null, now and for
/// every later read. Cycles of references end (a reference back to an item that is still being
/// read answers that item), and however deeply the file nests its references the stack stays
/// bounded: beyond `kDeferralDepth` an item is made at once and its data read when the reading
/// in progress is done.
///
/// The items made by one call (`readItem`, `readAllItems`) go into the target container, and
/// the event handler hears of them, when that call completes, in the order their data was read.
/// The handler may take an item it hears of out of the target again, or destroy it: the file
/// then forgets that item, so a later reference to it reads as null and no read answers it.
/// The managed flag that a file stores is not taken: an item comes out managed only when another
/// item of the file took it as its part (a bone its body, a character its bones), and it then
/// belongs to that owner, in the target as well.
class KVR_API BinarySerializeInputAdapter : public SerializeInputAdapter {
    KVR_ALLOCATION_OPERATORS("BinarySerializeInputAdapter")

public:
    /// Nesting of item reads beyond which an item's data is read later, not at once.
    static constexpr unsigned int kDeferralDepth = 48;
    /// Nesting (references that must be complete at once, inline items) that fails the adapter.
    static constexpr unsigned int kDepthLimit = 160;
    static constexpr unsigned int kMagic = 0x07EA0420u;
    static constexpr unsigned short kVersion = 0x1503;

    /// Reads the header and the table at once. Without a module (inserted into an engine) no
    /// item can be made: each attempt is reported and yields null.
    explicit BinarySerializeInputAdapter(InputStream* stream, SerializeModule* module = nullptr);
    ~BinarySerializeInputAdapter() override;

    void close() override;
    using SerializeInputAdapter::readItem;
    /// A given target serves this call and the reads it leads to; the adapter's target of an
    /// enclosing call comes back afterwards.
    Item* readItem(unsigned int identifier, ItemContainer* target) override;
    /// Resolution by name looks at the share containers first.
    Item* readItem(const String& name, ItemContainer* target) override;
    /// Every entry in table order; items of this file go into the target under their entry's name.
    void readAllItems(ItemContainer* target) override;
    Item* readReference() override;
    void readReferenceInline(Item* target) override;
    Item* readReferenceInline() override;
    unsigned short getFileVersion() override { return m_fileVersion; }
    bool completeItem(Item* item) override;

    /// Forgets every item read so far, so that reading again makes new items.
    void clearReadItems();
    const SerializeAdapterTOC& getTOC() const { return m_toc; }

protected:
    /// An entry that holds data, read first when `read` is set; null for an entry never written.
    const SerializedItem* getItem(const String& name, bool read) override;
    const SerializedItem* getItem(unsigned int identifier, bool read) override;

    bool readFileHeader();
    Item* unSerializeItem(unsigned int identifier);
    void insertItemInTargetContainer(Item* item, const String& name);
    unsigned int readReferenceIdentifier();
    String readReferenceName();

private:
    /// An entry whose item was made, with the container it goes into.
    struct Made {
        SerializeAdapterTOC::TOCItem* entry;
        ItemContainer* target;
    };
    /// An item that a reference named during the read, with its managed flag at that moment.
    struct Referenced {
        Item* item;
        bool managed;
    };

    Engine* findEngine();
    Item* resolve(unsigned int identifier);
    Item* resolve(const String& name);
    Item* readEntry(SerializeAdapterTOC::TOCItem* entry);
    void readData(const Made& made);
    bool mayShare(const SerializeAdapterTOC::TOCItem* own, const SerializedItem* other) const;
    Item* readSeekingBack(unsigned int identifier, const String* name);
    Item* resolveReference();
    /// Runs a read as one whole: the outermost one finishes the deferred data and then either
    /// delivers every item it made or, after a failure, deletes them all.
    template <class Read> Item* asOneRead(Read read);
    void finishDeferredData();
    Item* completeRead(Item* result);
    /// After the handler has heard of a read's items: forgets those that were `placed` in their
    /// container and are no longer there, and answers `result`, or null when it is one of them.
    Item* forgetItemsTakenOut(const Array<bool>& placed, Item* result);
    /// After a failure: deletes every item that the read made, each once.
    void discardMadeItems();
    bool seekTo(unsigned long position);

    ItemContainer* m_target = nullptr;
    SerializeAdapterTOC m_toc;
    unsigned short m_fileVersion = 0;
    SerializeInputEvent m_inputEvent;
    unsigned int m_depth = 0;
    unsigned int m_openReads = 0;
    bool m_failureReported = false;
    Array<Made> m_made;
    Array<Made> m_completed;
    Queue<Made> m_deferred;
    Array<Referenced> m_referenced;
};

} // namespace kvr

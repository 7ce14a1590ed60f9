#pragma once

#include "serialize/kvr_serializeadaptertoc.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

/// Writes the binary content file: items, the references between them and a table of contents,
/// to be read back by `BinarySerializeInputAdapter`, on any machine.
///
/// The file, big-endian: the magic 0x07EA0420, the version 0x1503 (UInt16), flags (UInt32, 0:
/// reals are singles), the position of the table of contents (UInt32, patched by `close`), then
/// the items' data back to back, then the table. An item's identifier is its process-wide token
/// (not its address), the same in every adapter of the process, so files written side by side
/// refer to each other's items. Inside an item's data a reference is its identifier and name,
/// an inline item its class id and then its data.
///
/// In recursive mode every item met through a reference is queued and written after the item
/// that referred to it, in the order met; the queue is drained by a loop, so the stack does not
/// grow with the number of items. The stream must start at position 0.
///
/// A stream that refuses a write or a seek (a full disk) is reported once; `hasFailed` tells.
class KVR_API BinarySerializeOutputAdapter : public SerializeOutputAdapter {
    KVR_ALLOCATION_OPERATORS("BinarySerializeOutputAdapter")

public:
    static constexpr unsigned int kMagic = 0x07EA0420u;
    static constexpr unsigned short kVersion = 0x1503;
    /// Where the position of the table of contents is patched in.
    static constexpr unsigned long kTOCPositionOffset = 10;
    static constexpr unsigned int kHeaderSize = 14;

    /// Writes the header at once. The filter is owned (see `SerializeOutputAdapter`).
    explicit BinarySerializeOutputAdapter(
        OutputStream* stream, SerializeModule* module = nullptr, SerializeFilter* filter = defaultFilter());
    /// Completes the file when it was not closed.
    ~BinarySerializeOutputAdapter() override;

    /// Writes the table of contents and patches the header, once; then forgets the stream.
    void close() override;
    /// The item's identifier; 0, and nothing written, for a null item, one that the filter
    /// refuses, and after a failure. An item that another adapter of the module has written is
    /// not written again: its identifier there is the answer.
    unsigned int writeItem(Item* item, bool recursive, const String& name) override;
    /// Every item of the container that the filter accepts and that no other object stores
    /// (managed items are left to their owners); answers how many were passed on.
    int writeAllItems(const ItemContainer* container, bool recursive) override;
    unsigned int writeReference(Item* item) override;
    void writeReferenceInline(Item* item) override;

    const SerializeAdapterTOC& getTOC() const { return m_toc; }

protected:
    /// An entry whose data this adapter has written, or null: a listed entry without data does
    /// not stop another adapter from writing the item.
    const SerializedItem* getSerializedItem(const Item* item) override;

private:
    void writeHeader();
    void writeData(SerializeAdapterTOC::TOCItem* entry);
    void drainQueue();
    unsigned long position();
    /// Reports the first failure of the stream; later ones are the same fault.
    void checkStream();
    String nameOf(Item* item) const;

    const ItemContainer* m_container = nullptr;
    unsigned int m_flags = 0;
    bool m_recursive = true;
    SerializeAdapterTOC m_toc;
    bool m_closed = false;
    bool m_draining = false;
    bool m_failureReported = false;
};

} // namespace kvr

#pragma once

#include "kvr_array.h"
#include "kvr_hashmap.h"
#include "kvr_queue.h"
#include "serialize/kvr_serializeditem.h"

namespace kvr {

class SerializeInputAdapter;
class SerializeOutputAdapter;

/// The table of contents of a binary content file, kept by both binary adapters: one entry per
/// item the file holds or names, in the order the entries were added, and (when writing) the
/// queue of entries whose items still wait to be written.
///
/// In the file: an Int32 count, then per entry its identifier (UInt32), name (String), size
/// (UInt32), class id (UInt32) and position (UInt32). An entry whose item was listed but never
/// written has size 0 and position 0, and counts as absent on both sides.
///
/// Lookups are hashed and answer the first entry in table order, so a large file costs no
/// scans. The table owns its entries.
class KVR_API SerializeAdapterTOC {
    KVR_ALLOCATION_OPERATORS("SerializeAdapterTOC")

public:
    /// Where the items' data begins, behind the file's header.
    static constexpr unsigned int kFirstDataPosition = 14;

    class KVR_API TOCItem : public SerializedItem {
        KVR_ALLOCATION_OPERATORS("TOCItem")

    public:
        /// Bytes of the item's data; 0 until written.
        unsigned int size = 0;
        /// Stream position of the item's data; 0 until written (the header fills the start).
        unsigned int position = 0;
        /// The item's data has been written (writer) or read (reader), or is on its way.
        bool serialized = false;
        /// The entry waits: in the write queue (writer), or with its item made and its data
        /// still to be read (reader).
        bool queued = false;

        /// True when the file holds the item's data, which never overlaps the header.
        bool isWritten() const { return position >= kFirstDataPosition; }
    };

    /// The fewest bytes an entry takes in the file: four words and an empty name.
    static constexpr unsigned int kSmallestEntryBytes = 20;

    SerializeAdapterTOC() = default;
    SerializeAdapterTOC(const SerializeAdapterTOC&) = delete;
    SerializeAdapterTOC& operator=(const SerializeAdapterTOC&) = delete;
    ~SerializeAdapterTOC();

    /// The item's entry; when it has none, a new one (identifier = the item's token, 0 for null)
    /// is appended, and queued when `queue` is true. An existing entry keeps its name. Null
    /// only when no memory is left.
    TOCItem* addItem(Item* item, const String& name, const bool& queue);

    TOCItem* getItem(unsigned int identifier) const;
    TOCItem* getItem(const Item* item) const;
    TOCItem* getItem(const String& name) const;
    bool containsItem(unsigned int identifier) const { return getItem(identifier) != nullptr; }
    bool containsItem(const Item* item) const { return getItem(item) != nullptr; }

    /// Stores the item in the entry with the identifier (reported when there is none, or when
    /// the entry holds another item, which it then gives up).
    void setItem(unsigned int identifier, Item* item);
    /// Stores the item (or null) in this entry, keeping the lookup by item in step.
    void setItem(TOCItem* entry, Item* item);
    bool isSerialized(Item* item) const;
    void setSerialized(Item* item);
    void setItemSizeAndPosition(unsigned int identifier, unsigned int size, unsigned int position);

    bool hasQueuedItems() const { return m_queue.hasElements(); }
    /// The oldest queued entry, taken out of the queue (reported and null when it is empty).
    TOCItem* getQueuedItem();
    bool isQueued(Item* item) const;

    void writeTOC(SerializeOutputAdapter* out) const;
    /// Replaces the entries with those of the stream; each entry's item is null. On data that
    /// cannot be a table the table is left empty and the answer is false.
    bool readTOC(SerializeInputAdapter* in);
    /// Every entry forgets its item.
    void clearItems();

    const Array<TOCItem*>& getTOCArray() const { return m_entries; }

private:
    void append(TOCItem* entry);
    void deleteEntries();

    Array<TOCItem*> m_entries;
    Queue<TOCItem*> m_queue;
    HashMap<unsigned int, TOCItem*> m_byIdentifier;
    HashMap<const Item*, TOCItem*> m_byItem;
    HashMap<String, TOCItem*> m_byName;
};

} // namespace kvr

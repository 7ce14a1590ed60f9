#pragma once

// The keys of the remote-debugging stream: every address the stream is told about gets a
// non-zero 32-bit key, the same in every message about it, and a key from the viewer resolves
// back to an address only while its object is announced and not yet removed.

#include "kvr_hashmap.h"

namespace kvr::remotedebug {

class KeyTable {
public:
    constexpr KeyTable() = default;
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;

    /// The address's key, made when it has none; 0 for null, and when no memory is left.
    unsigned int keyOf(const void* address, bool announce);
    /// The key of a known address, or 0; the address leaves the table.
    unsigned int remove(const void* address);
    /// `keyOf`, and one more holder of the key: an object that publishes the address as a value
    /// without being that object (user data).
    unsigned int hold(const void* address);
    /// One holder fewer; a key that no holder keeps and that no announcement made leaves.
    void release(const void* address);
    /// The address of a key, or null; with `announcedOnly` only of an announced one.
    void* find(unsigned int key, bool announcedOnly = true) const;
    unsigned int getCount() const { return m_byAddress ? m_byAddress->getSize() : 0; }
    /// Forgets every key and gives the storage back.
    void clear();

private:
    struct Key {
        unsigned int key;
        bool announced;
        unsigned int holders;
    };
    struct Address {
        const void* address;
        bool announced;
    };
    unsigned int nextFreeKey();

    // Made on first use, so that nothing is allocated at load, and given back when empty.
    HashMap<const void*, Key>* m_byAddress = nullptr;
    HashMap<unsigned int, Address>* m_byKey = nullptr;
    unsigned int m_nextKey = 0;
};

} // namespace kvr::remotedebug

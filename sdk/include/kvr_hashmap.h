#pragma once

#include "kvr_debug.h"
#include "kvr_memorymanager.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace kvr {

/// Spreads the bits of a 64-bit number over 32, so that keys which differ only in a few bits (aligned
/// addresses, numbers in steps of a power of two) land far apart.
inline unsigned int mixHashBits(std::uint64_t bits)
{
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdull;
    bits ^= bits >> 33;
    bits *= 0xc4ceb9fe1a85ec53ull;
    bits ^= bits >> 33;
    return static_cast<unsigned int>(bits);
}

/// The hash of a run of characters: every character and its position count, so names that differ
/// only in the order or the value of their digits hash apart.
inline unsigned int hashText(const char* text, unsigned int length)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned int i = 0; i < length; ++i) {
        h ^= static_cast<unsigned char>(text[i]);
        h *= 0x100000001b3ull;
    }
    return mixHashBits(h);
}

/// The hash code of a key of a `HashMap`. Numbers, enumerations and pointers are hashed by value;
/// any other key type is taken as a text with `getArray()` and `getLength()`, as a `String` is.
/// Specialise it for other key types.
template <class K> struct HashFunction {
    unsigned int getHashCode(const K& key) const
    {
        if constexpr (std::is_pointer_v<K>)
            return mixHashBits(reinterpret_cast<std::uintptr_t>(key));
        else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>)
            return mixHashBits(static_cast<std::uint64_t>(key));
        else
            return hashText(key.getArray(), key.getLength());
    }
};

namespace detail {
KVR_COLD inline void reportHashMapError(int line, const char* message)
{
    if (DebugStream* stream = Debug::beginErrorLine(__FILE__, line))
        *stream << message << '\n';
    Debug::raiseAssertion(__FILE__, line);
}
} // namespace detail

/// A map from keys to values in one block of slots, probed by double hashing. Removed entries are
/// marked rather than emptied, so probe paths stay intact; the block grows (or is rebuilt without the
/// marks) when used and removed slots reach half of it, so every probe path meets an empty slot.
///
/// Keys are compared with `==`. The map owns copies of its keys and values; a pointer value is not
/// owned. Iteration with `getValue(i)` follows the slot order, which depends on the hash codes, and is
/// constant time per step when i counts up. A removed entry's key and value stay alive in their slot
/// until the slot is reused, rebuilt or the map destroyed.
template <class K, class V, class H = HashFunction<K>> class HashMap {
    KVR_ALLOCATION_OPERATORS("HashMap")

public:
    static constexpr unsigned int kInitialCapacity = 8;

    /// A map whose block cannot be had reports "Out of memory" and takes its block at the first
    /// insertion instead.
    HashMap()
    {
        if (!allocateSlots(kInitialCapacity))
            detail::reportHashMapError(__LINE__, "Out of memory");
    }

    HashMap(const HashMap& other)
    {
        if (!copyFrom(other))
            detail::reportHashMapError(__LINE__, "Out of memory");
    }

    /// Assigning a map to itself changes nothing. When the new block cannot be had, the report is
    /// "Out of memory" and this map is left as it was.
    HashMap& operator=(const HashMap& other)
    {
        if (this != &other) {
            HashMap copy(other);
            if (copy.m_capacity == other.m_capacity)
                swap(copy);
        }
        return *this;
    }

    virtual ~HashMap() { releaseSlots(m_slots, m_capacity); }

    /// False, with nothing changed, when the key is held already or no room can be had.
    bool insert(K key, V value)
    {
        grow();
        // A rebuild that failed may leave the block fuller than half; one empty slot must remain
        // so that every probe path ends.
        if (!m_slots || m_usedCount + m_deletedCount + 1 >= m_capacity)
            return false;
        unsigned int i, step;
        computeHashIndices(key, &i, &step);
        const unsigned int mask = m_capacity - 1;
        while (m_slots[i].state == kUsed) {
            if (m_slots[i].key() == key)
                return false;
            i = (i + step) & mask;
        }
        Slot& target = m_slots[i];
        for (unsigned int j = i; m_slots[j].state != kEmpty; j = (j + step) & mask)
            if (m_slots[j].state == kUsed && m_slots[j].key() == key)
                return false;
        if (target.state == kDeleted)
            --m_deletedCount;
        target.fill(std::move(key), std::move(value));
        ++m_usedCount;
        invalidateCursor();
        return true;
    }

    /// False when the key is not held.
    bool remove(const K& key)
    {
        Slot* slot = findSlot(key);
        if (!slot)
            return false;
        slot->state = kDeleted;
        --m_usedCount;
        ++m_deletedCount;
        invalidateCursor();
        return true;
    }

    /// The value held with the key, or null. Valid until the map next changes.
    V* find(const K& key)
    {
        Slot* slot = findSlot(key);
        return slot ? &slot->value() : nullptr;
    }
    const V* find(const K& key) const { return const_cast<HashMap*>(this)->find(key); }

    /// The value of the i-th entry in slot order, or null when there are not that many.
    V* getValue(unsigned int i)
    {
        Slot* slot = usedSlot(i);
        return slot ? &slot->value() : nullptr;
    }
    const V* getValue(unsigned int i) const { return const_cast<HashMap*>(this)->getValue(i); }
    /// The key of the i-th entry in slot order, or null when there are not that many.
    const K* getKey(unsigned int i) const
    {
        Slot* slot = usedSlot(i);
        return slot ? &slot->key() : nullptr;
    }

    unsigned int getSize() const { return m_usedCount; }
    unsigned int getCapacity() const { return m_capacity; }
    unsigned int getDeletedCount() const { return m_deletedCount; }

    /// Empties every slot and keeps the capacity.
    void clear()
    {
        for (unsigned int i = 0; i < m_capacity; ++i)
            m_slots[i].state = kEmpty;
        m_usedCount = 0;
        m_deletedCount = 0;
        invalidateCursor();
    }

    /// Makes room for one more entry: when used and removed slots reach half the capacity the block
    /// is rebuilt, at twice the capacity when the entries alone fill half of it.
    void grow()
    {
        if (m_slots && m_usedCount + m_deletedCount < m_capacity / 2)
            return;
        unsigned int capacity = m_capacity;
        if (capacity == 0)
            capacity = kInitialCapacity;
        else if (m_usedCount >= m_capacity / 2)
            capacity = 2 * m_capacity;
        Slot* old = m_slots;
        const unsigned int oldCapacity = m_capacity;
        const unsigned int oldDeletedCount = m_deletedCount;
        if (capacity < oldCapacity || !allocateSlots(capacity)) {
            detail::reportHashMapError(__LINE__, "Out of memory");
            m_slots = old;
            m_capacity = oldCapacity;
            m_deletedCount = oldDeletedCount;
            return;
        }
        for (unsigned int i = 0; old && i < oldCapacity; ++i)
            if (old[i].state == kUsed)
                place(std::move(old[i].key()), std::move(old[i].value()));
        releaseSlots(old, oldCapacity);
    }

    /// Where the key's probe path starts and how far it steps; the step is odd, so with a capacity
    /// that is a power of two the path visits every slot.
    void computeHashIndices(const K& key, unsigned int* first, unsigned int* step) const
    {
        const unsigned int h = m_hashFunction.getHashCode(key);
        const unsigned int mask = m_capacity - 1;
        *first = h & mask;
        *step = ((h >> kStepShift) | 1u) & mask;
    }

private:
    enum State : unsigned char { kEmpty = 0, kUsed = 1, kDeleted = 2 };
    // The step is drawn from other bits of the hash than the start, so keys that start alike
    // part ways at once.
    static constexpr unsigned int kStepShift = 13;

    // A slot's key and value are constructed when the slot is first filled and live on, also when
    // the slot is emptied or marked removed, until it is filled again or the block goes. The value
    // comes first, so that a small one shares a word with the state rather than padding one of its
    // own: an item table's slot takes 16 bytes instead of 24.
    struct Slot {
        State state = kEmpty;
        bool constructed = false;
        alignas(V) unsigned char valueBytes[sizeof(V)];
        alignas(K) unsigned char keyBytes[sizeof(K)];

        K& key() { return *std::launder(reinterpret_cast<K*>(keyBytes)); }
        V& value() { return *std::launder(reinterpret_cast<V*>(valueBytes)); }

        template <class Key, class Value> void fill(Key&& k, Value&& v)
        {
            if (constructed) {
                key() = std::forward<Key>(k);
                value() = std::forward<Value>(v);
            } else {
                new (keyBytes) K(std::forward<Key>(k));
                new (valueBytes) V(std::forward<Value>(v));
                constructed = true;
            }
            state = kUsed;
        }
        void destroy()
        {
            if (constructed) {
                key().~K();
                value().~V();
            }
        }
    };

    bool allocateSlots(unsigned int capacity)
    {
        m_slots = nullptr;
        m_capacity = 0;
        m_deletedCount = 0;
        invalidateCursor();
        const std::uint64_t bytes = std::uint64_t(capacity) * sizeof(Slot);
        if (capacity == 0 || bytes > 0xFFFFFFFFu)
            return false;
        void* block = MemoryManager::allocate(unsigned(bytes), __FILE__, __LINE__, "HashMapData");
        if (!block)
            return false;
        m_slots = static_cast<Slot*>(block);
        for (unsigned int i = 0; i < capacity; ++i)
            new (m_slots + i) Slot();
        m_capacity = capacity;
        return true;
    }

    static void releaseSlots(Slot* slots, unsigned int capacity)
    {
        if (!slots)
            return;
        for (unsigned int i = 0; i < capacity; ++i) {
            slots[i].destroy();
            slots[i].~Slot();
        }
        MemoryManager::deallocate(slots);
    }

    // Puts an entry known to be absent into the first free slot of its path; for rebuilding.
    template <class Key, class Value> void place(Key&& key, Value&& value)
    {
        unsigned int i, step;
        computeHashIndices(key, &i, &step);
        while (m_slots[i].state == kUsed)
            i = (i + step) & (m_capacity - 1);
        m_slots[i].fill(std::forward<Key>(key), std::forward<Value>(value));
    }

    Slot* findSlot(const K& key) const
    {
        if (m_usedCount == 0)
            return nullptr;
        unsigned int i, step;
        computeHashIndices(key, &i, &step);
        for (; m_slots[i].state != kEmpty; i = (i + step) & (m_capacity - 1))
            if (m_slots[i].state == kUsed && m_slots[i].key() == key)
                return m_slots + i;
        return nullptr;
    }

    // Counting up from the entry found last makes a walk over all entries linear.
    Slot* usedSlot(unsigned int i) const
    {
        if (i >= m_usedCount)
            return nullptr;
        if (m_cursorIndex < 0 || unsigned(m_cursorIndex) > i) {
            m_cursorIndex = -1;
            m_cursorSlot = ~0u;
        }
        while (unsigned(m_cursorIndex + 1) <= i) {
            do
                ++m_cursorSlot;
            while (m_slots[m_cursorSlot].state != kUsed);
            ++m_cursorIndex;
        }
        return m_slots + m_cursorSlot;
    }

    void invalidateCursor() { m_cursorIndex = -1; }

    bool copyFrom(const HashMap& other)
    {
        if (!allocateSlots(other.m_capacity))
            return other.m_capacity == 0;
        for (unsigned int i = 0; i < m_capacity; ++i) {
            Slot& from = other.m_slots[i];
            if (from.state == kUsed)
                m_slots[i].fill(from.key(), from.value());
            m_slots[i].state = from.state;
        }
        m_usedCount = other.m_usedCount;
        m_deletedCount = other.m_deletedCount;
        return true;
    }

    void swap(HashMap& other)
    {
        std::swap(m_slots, other.m_slots);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_deletedCount, other.m_deletedCount);
        std::swap(m_usedCount, other.m_usedCount);
        invalidateCursor();
        other.invalidateCursor();
    }

    Slot* m_slots = nullptr;
    unsigned int m_capacity = 0;
    unsigned int m_deletedCount = 0;
    unsigned int m_usedCount = 0;
    H m_hashFunction;
    // Where the last walk by entry number stopped.
    mutable int m_cursorIndex = -1;
    mutable unsigned int m_cursorSlot = 0;
};

} // namespace kvr

#pragma once

#include "kvr_array.h"
#include "kvr_debug.h"
#include "kvr_set.h"

#include <type_traits>

namespace kvr {

namespace detail {
KVR_COLD inline void reportMapError(int line, const char* message)
{
    if (DebugStream* stream = Debug::beginErrorLine(__FILE__, line))
        *stream << message << '\n';
    Debug::raiseAssertion(__FILE__, line);
}
} // namespace detail

/// A map whose values keep their slot while their key is held: a sorted `Set` of keys points into an
/// `Array` of slots, and the slots of removed keys are reused, most recently freed first, before the
/// array grows. A slot index from `insert` or `find` stays valid until its key is removed; the address
/// of a value can change when the slot array grows. Lookups are logarithmic.
///
/// K is an integer or another type ordered by `<`; integers are ordered as unsigned numbers. V must be
/// relocatable by a byte copy, as array elements are.
template <class K, class V> class Map {
    KVR_ALLOCATION_OPERATORS("Map")

public:
    Map() = default;
    Map(const Map&) = default;
    Map& operator=(const Map& other)
    {
        if (this != &other) {
            m_keys = other.m_keys;
            m_slots = other.m_slots;
            m_freeHead = other.m_freeHead;
        }
        return *this;
    }

    /// True when the key was new. `index`, if given, receives the key's slot, also when the key was
    /// held already (its value then unchanged). False, with nothing changed and `index` untouched,
    /// when memory is refused (reported by the container that was refused).
    bool insert(K key, const V& value, unsigned int* index = nullptr)
    {
        unsigned int position;
        if (!m_keys.insert(KeyEntry {key, 0}, &position)) {
            if (position >= m_keys.getSize())
                return false;
            if (index)
                *index = m_keys[position].index;
            return false;
        }
        unsigned int slot;
        if (m_freeHead < 0) {
            // A copy first: `value` may be one of this map's own values, which growth moves.
            m_slots.add(Slot {value, key, -1}, &slot);
            if (slot >= m_slots.getSize()) {
                m_keys.removeIndex(position);
                return false;
            }
        } else {
            slot = unsigned(m_freeHead);
            Slot& reused = m_slots[slot];
            m_freeHead = reused.nextFree;
            reused.value = value;
            reused.key = key;
            reused.nextFree = -1;
        }
        m_keys[position].index = slot;
        if (index)
            *index = slot;
        return true;
    }

    /// Removes the key; a key not held is reported as "Failed to remove element" and nothing changes.
    void remove(K key)
    {
        if (!removeEntry(key))
            detail::reportMapError(__LINE__, "Failed to remove element");
    }

    /// Removes the key and frees its slot; false when the key is not held.
    bool removeEntry(K key)
    {
        const int position = m_keys.indexOf(KeyEntry {key, 0});
        if (position < 0)
            return false;
        const unsigned int slot = m_keys[unsigned(position)].index;
        m_slots[slot].nextFree = m_freeHead;
        m_freeHead = int(slot);
        m_keys.removeIndex(unsigned(position));
        return true;
    }

    /// The key's slot, or -1.
    int find(K key) const
    {
        const int position = m_keys.indexOf(KeyEntry {key, 0});
        return position < 0 ? -1 : int(m_keys[unsigned(position)].index);
    }

    /// The value in a slot; a slot outside the array is reported by the array.
    V& getValue(unsigned int slot) { return m_slots[slot].value; }
    const V& getValue(unsigned int slot) const { return m_slots[slot].value; }

    unsigned int getSize() const { return m_keys.getSize(); }

private:
    struct KeyEntry {
        K key;
        unsigned int index;

        static auto ordered(const K& k)
        {
            if constexpr (std::is_integral_v<K>)
                return static_cast<std::make_unsigned_t<K>>(k);
            else
                return k;
        }
        bool operator<(const KeyEntry& other) const { return ordered(key) < ordered(other.key); }
        bool operator>(const KeyEntry& other) const { return ordered(other.key) < ordered(key); }
        bool operator==(const KeyEntry& other) const { return key == other.key; }
    };

    struct Slot {
        V value;
        K key;
        int nextFree;
    };

    Set<KeyEntry> m_keys;
    Array<Slot> m_slots;
    int m_freeHead = -1;
};

} // namespace kvr

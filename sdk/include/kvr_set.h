#pragma once

#include "kvr_debug.h"
#include "kvr_memorymanager.h"
#include "kvr_slotstorage.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace kvr {

/// Distinct elements kept in ascending order in one block from the memory manager, found by
/// binary search.
///
/// Order and equality come from the element type's `operator>`, `operator<` and `operator==`;
/// pointers are ordered by address as unsigned numbers, integers as signed ones. So a Set of
/// objects iterates in address order, which differs from run to run.
///
/// Element types must be relocatable by a byte copy and own nothing that a byte copy would
/// share: insertion and removal shift elements with byte moves, growth moves the block, and
/// copies copy bytes. The Set never deletes what pointer elements point to. Storage grows
/// geometrically (a full Set of capacity c grows to 2c + 1) and shrinks only in `compact`.
///
/// Misuse (a bad index, `getLast` of an empty Set) and refused memory write an error line and
/// carry on: a bad access yields a scratch default element, a refused growth changes nothing.
template <typename T> class Set {
    KVR_ALLOCATION_OPERATORS("Set")

public:
    /// Takes storage for 4 elements at once.
    Set()
        : Set(kDefaultCapacity)
    {
    }
    /// Takes storage for `capacity` elements; 0 takes none until the first insertion.
    explicit constexpr Set(unsigned int capacity);
    /// The copy has the same capacity and a byte copy of every slot, spare ones included.
    Set(const Set& other);
    ~Set();
    /// Copies the elements; the capacity grows to exactly what they need, never shrinks.
    Set& operator=(const Set& other);

    /// Changing an element must keep the order.
    T& operator[](unsigned int i) { return KVR_LIKELY(i < m_size) ? m_data[i] : outOfBounds(i); }
    const T& operator[](unsigned int i) const { return KVR_LIKELY(i < m_size) ? m_data[i] : outOfBounds(i); }
    T& get(unsigned int i) { return (*this)[i]; }
    const T& get(unsigned int i) const { return (*this)[i]; }
    /// The largest element.
    T& getLast() { return KVR_LIKELY(m_size > 0) ? m_data[m_size - 1] : emptyLast(); }
    const T& getLast() const { return KVR_LIKELY(m_size > 0) ? m_data[m_size - 1] : emptyLast(); }

    unsigned int getSize() const { return m_size; }
    unsigned int getCapacity() const { return m_capacity; }
    T* getData() { return m_data; }
    const T* getData() const { return m_data; }
    bool isEmpty() const { return m_size == 0; }

    /// Iteration in ascending order, read only.
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    /// Size 0; storage kept.
    void clear() { m_size = 0; }

    /// Adds `element` unless an equal one is held. `index`, if given, receives the position of
    /// the element added or of the equal one held (on refused memory: the size, out of range).
    bool insert(const T& element, unsigned int* index = nullptr);
    /// Takes out the equal element, keeping the order of the rest; false when none is held.
    bool remove(const T& element);
    /// Takes out element i, keeping the order of the rest, and returns it. A bad index reports
    /// and returns a default element.
    T removeIndex(unsigned int i);
    /// Position of the equal element, or -1.
    int indexOf(const T& element) const;
    bool contains(const T& element) const { return indexOf(element) != -1; }
    /// True when every element held is less than `element`, so that it would go at the end: a
    /// set filled in ascending order learns with one comparison that it holds no equal one.
    bool isAboveAll(const T& element) const { return m_size == 0 || isLess(m_data[m_size - 1], element); }

    /// Union in place, in time linear in both sizes; null changes nothing. Reserves
    /// 2 x size + other's size slots first, even when nothing is added.
    void insertAll(const Set* other);
    void insertAll(const Set& other) { insertAll(&other); }
    /// Difference in place: drops every element that `other` holds; null changes nothing.
    /// Reserves 2 x size slots first.
    void removeAll(const Set* other);
    void removeAll(const Set& other) { removeAll(&other); }
    /// The same difference for a few elements out of many: each of `other`'s elements is found
    /// by binary search, and the gaps close in one pass from the first of them. Nothing moves
    /// in front of that one and no storage is taken.
    void removeEach(const Set& other);
    /// The union for a few elements into many, none of them held yet: the storage grows as
    /// that many `insert`s would grow it, and each element moves once, merged in from the back.
    /// An element of `other` that is held already is not added twice.
    void insertEach(const Set& other);

    /// Grows the storage to `capacity` slots, default-constructing the new ones; never shrinks.
    void reserve(unsigned int capacity) { reserveSlots(capacity); }
    /// Shrinks the storage to the elements held, giving all of it back when there are none.
    /// `level` is the memory manager's flush level, passed on by the trimmers and not used.
    void compact(int level = 0);

private:
    static constexpr unsigned int kDefaultCapacity = 4;
    static constexpr unsigned long long kLargestBlock = detail::kLargestSlotBlock;

    static bool isLess(const T& a, const T& b);
    static bool isGreater(const T& a, const T& b);
    static bool isEqual(const T& a, const T& b);
    /// Binary search: true and the position of the equal element, or false and the position
    /// where the element would go.
    bool find(const T& element, unsigned int& position, unsigned int from = 0) const;

    bool reserveSlots(unsigned long long capacity);
    void constructSlots(unsigned int first, unsigned int last) { detail::constructSlots(m_data, first, last); }
    void endSlots(unsigned int first, unsigned int last) { detail::endSlots(m_data, first, last); }
    static void moveSlots(T* to, const T* from, unsigned int count);

    KVR_COLD T& outOfBounds(unsigned int i) const;
    KVR_COLD T& emptyLast() const;
    KVR_COLD static void reportOutOfMemory(bool growing);
    static T& placeholder();

    T* m_data = nullptr;
    unsigned int m_capacity = 0;
    unsigned int m_size = 0;
};

template <typename T> constexpr Set<T>::Set(unsigned int capacity)
{
    if (capacity == 0)
        return;
    const unsigned long long bytes = static_cast<unsigned long long>(capacity) * sizeof(T);
    void* block = bytes <= kLargestBlock
        ? MemoryManager::allocate(static_cast<unsigned int>(bytes), __FILE__, __LINE__, "SetData")
        : nullptr;
    if (KVR_UNLIKELY(!block)) {
        reportOutOfMemory(false);
        return;
    }
    m_data = static_cast<T*>(block);
    m_capacity = capacity;
    constructSlots(0, capacity);
}

template <typename T> Set<T>::Set(const Set& other)
{
    if (other.m_capacity == 0)
        return;
    const unsigned long long bytes = static_cast<unsigned long long>(other.m_capacity) * sizeof(T);
    void* block = bytes <= kLargestBlock
        ? MemoryManager::allocate(static_cast<unsigned int>(bytes), __FILE__, __LINE__, "SetData")
        : nullptr;
    if (KVR_UNLIKELY(!block)) {
        reportOutOfMemory(false);
        return;
    }
    std::memcpy(block, static_cast<const void*>(other.m_data), static_cast<std::size_t>(bytes));
    m_data = static_cast<T*>(block);
    m_capacity = other.m_capacity;
    m_size = other.m_size;
}

template <typename T> Set<T>::~Set()
{
    if (m_data)
        MemoryManager::deallocate(m_data);
}

template <typename T> Set<T>& Set<T>::operator=(const Set& other)
{
    if (this == &other)
        return *this;
    if (m_capacity < other.m_size) {
        // The gained slots are not constructed: the copy overwrites every one of them at once.
        const unsigned long long bytes = static_cast<unsigned long long>(other.m_size) * sizeof(T);
        void* block
            = bytes <= kLargestBlock ? MemoryManager::reallocate(m_data, static_cast<unsigned int>(bytes)) : nullptr;
        if (KVR_UNLIKELY(!block)) {
            reportOutOfMemory(false);
            return *this;
        }
        m_data = static_cast<T*>(block);
        m_capacity = other.m_size;
    }
    moveSlots(m_data, other.m_data, other.m_size);
    m_size = other.m_size;
    return *this;
}

template <typename T> bool Set<T>::insert(const T& element, unsigned int* index)
{
    // One above all those held goes at the end without a search.
    unsigned int position = m_size;
    if (!isAboveAll(element) && find(element, position)) {
        if (index)
            *index = position;
        return false;
    }
    // A copy, since `element` may name a slot that growth or the shift below moves.
    const T added = element;
    if (KVR_UNLIKELY(m_capacity <= m_size) && !reserveSlots(2ull * m_capacity + 1)) {
        if (index)
            *index = m_size;
        return false;
    }
    if (position < m_size)
        std::memmove(static_cast<void*>(m_data + position + 1), static_cast<const void*>(m_data + position),
            sizeof(T) * (m_size - position));
    m_data[position] = added;
    ++m_size;
    if (index)
        *index = position;
    return true;
}

template <typename T> bool Set<T>::remove(const T& element)
{
    unsigned int position;
    if (!find(element, position))
        return false;
    removeIndex(position);
    return true;
}

template <typename T> T Set<T>::removeIndex(unsigned int i)
{
    if (KVR_UNLIKELY(i >= m_size))
        return outOfBounds(i);
    T removed = m_data[i];
    --m_size;
    if (i < m_size)
        std::memmove(
            static_cast<void*>(m_data + i), static_cast<const void*>(m_data + i + 1), sizeof(T) * (m_size - i));
    return removed;
}

template <typename T> int Set<T>::indexOf(const T& element) const
{
    unsigned int position;
    return find(element, position) ? static_cast<int>(position) : -1;
}

template <typename T> void Set<T>::insertAll(const Set* other)
{
    if (!other)
        return;
    const unsigned int count = other->m_size;
    if (!reserveSlots(2ull * m_size + count))
        return;
    if (count == 0)
        return;
    if (m_size == 0) {
        *this = *other;
        return;
    }
    // Merge into the spare slots behind the elements, then move the result down. Read `other`
    // only now: a Set united with itself must see its moved block.
    const T* theirs = other->m_data;
    unsigned int i = 0;
    unsigned int j = 0;
    unsigned int merged = m_size;
    while (i < m_size && j < count) {
        if (isLess(m_data[i], theirs[j])) {
            m_data[merged++] = m_data[i++];
        } else if (isGreater(m_data[i], theirs[j])) {
            m_data[merged++] = theirs[j++];
        } else {
            m_data[merged++] = m_data[i++];
            ++j;
        }
    }
    moveSlots(m_data + merged, m_data + i, m_size - i);
    merged += m_size - i;
    moveSlots(m_data + merged, theirs + j, count - j);
    merged += count - j;
    const unsigned int length = merged - m_size;
    std::memmove(static_cast<void*>(m_data), static_cast<const void*>(m_data + m_size), sizeof(T) * length);
    m_size = length;
}

template <typename T> void Set<T>::removeAll(const Set* other)
{
    if (!other)
        return;
    if (!reserveSlots(2ull * m_size))
        return;
    const unsigned int count = other->m_size;
    if (count == 0 || m_size == 0)
        return;
    // Survivors go to the spare slots behind the elements, then move down.
    const T* theirs = other->m_data;
    unsigned int i = 0;
    unsigned int j = 0;
    unsigned int kept = m_size;
    while (i < m_size && j < count) {
        if (isLess(m_data[i], theirs[j])) {
            m_data[kept++] = m_data[i++];
        } else {
            if (isEqual(m_data[i], theirs[j]))
                ++i;
            ++j;
        }
    }
    moveSlots(m_data + kept, m_data + i, m_size - i);
    kept += m_size - i;
    const unsigned int length = kept - m_size;
    std::memmove(static_cast<void*>(m_data), static_cast<const void*>(m_data + m_size), sizeof(T) * length);
    m_size = length;
}

template <typename T> void Set<T>::removeEach(const Set& other)
{
    // Slots below `kept` hold the survivors so far; slots from `next` on are not yet looked at.
    unsigned int kept = 0;
    unsigned int next = 0;
    bool removing = false;
    for (unsigned int j = 0; j < other.m_size; ++j) {
        unsigned int position;
        if (!find(other.m_data[j], position, next))
            continue;
        if (removing) {
            const unsigned int run = position - next;
            if (run > 0)
                std::memmove(
                    static_cast<void*>(m_data + kept), static_cast<const void*>(m_data + next), sizeof(T) * run);
            kept += run;
        } else {
            kept = position;
            removing = true;
        }
        next = position + 1;
    }
    if (!removing)
        return;
    const unsigned int rest = m_size - next;
    if (rest > 0)
        std::memmove(static_cast<void*>(m_data + kept), static_cast<const void*>(m_data + next), sizeof(T) * rest);
    m_size = kept + rest;
}

template <typename T> void Set<T>::insertEach(const Set& other)
{
    if (other.m_size == 0 || &other == this)
        return;
    unsigned long long capacity = m_capacity;
    while (capacity < 1ull * m_size + other.m_size)
        capacity = 2 * capacity + 1;
    if (capacity > m_capacity && !reserveSlots(capacity))
        return;
    // From the back: `write` never overtakes the slots still to be read below it. The elements
    // between two of `other`'s are found by binary search and move up as one block, since a
    // few elements spread over many leave long runs between them.
    unsigned int i = m_size;
    unsigned int j = other.m_size;
    unsigned int write = m_size + other.m_size;
    unsigned int duplicates = 0;
    while (j > 0) {
        const T& theirs = other.m_data[j - 1];
        // The first of the slots below `i` that is not less than `theirs`: `i` itself when the
        // slot below it is less, as it is for elements that come in ascending order.
        unsigned int low = i == 0 || isLess(m_data[i - 1], theirs) ? i : 0;
        unsigned int high = i;
        while (low < high) {
            const unsigned int mid = low + (high - low) / 2;
            if (isLess(m_data[mid], theirs))
                low = mid + 1;
            else
                high = mid;
        }
        const unsigned int run = i - low;
        write -= run;
        if (run > 0)
            std::memmove(static_cast<void*>(m_data + write), static_cast<const void*>(m_data + low), sizeof(T) * run);
        i = low;
        --j;
        if (run > 0 && isEqual(m_data[write], theirs))
            ++duplicates;
        else
            m_data[--write] = theirs;
    }
    // The rest of this set's front stayed where it was; with duplicates, close the gap they left.
    if (duplicates > 0)
        std::memmove(static_cast<void*>(m_data + i), static_cast<const void*>(m_data + write),
            sizeof(T) * (m_size + other.m_size - write));
    m_size += other.m_size - duplicates;
}

template <typename T> void Set<T>::compact(int) { detail::compactSlots(m_data, m_capacity, m_size); }

template <typename T> bool Set<T>::isLess(const T& a, const T& b)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    else
        return a < b;
}

template <typename T> bool Set<T>::isGreater(const T& a, const T& b)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<std::uintptr_t>(a) > reinterpret_cast<std::uintptr_t>(b);
    else
        return a > b;
}

template <typename T> bool Set<T>::isEqual(const T& a, const T& b) { return a == b; }

template <typename T> bool Set<T>::find(const T& element, unsigned int& position, unsigned int from) const
{
    // Signed bounds, so that `high` can step below the first element.
    long long low = from;
    long long high = static_cast<long long>(m_size) - 1;
    while (low <= high) {
        const long long mid = (low + high) / 2;
        if (isGreater(m_data[mid], element)) {
            high = mid - 1;
        } else if (isEqual(m_data[mid], element)) {
            position = static_cast<unsigned int>(mid);
            return true;
        } else {
            low = mid + 1;
        }
    }
    position = static_cast<unsigned int>(low);
    return false;
}

template <typename T> bool Set<T>::reserveSlots(unsigned long long capacity)
{
    if (detail::growSlots(m_data, m_capacity, capacity))
        return true;
    reportOutOfMemory(true);
    return false;
}

template <typename T> void Set<T>::moveSlots(T* to, const T* from, unsigned int count)
{
    if (count > 0)
        std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(T) * count);
}

template <typename T> T& Set<T>::outOfBounds(unsigned int i) const
{
    KVR_ERROR("Index out of bounds: " << i);
    return placeholder();
}

template <typename T> T& Set<T>::emptyLast() const
{
    KVR_ERROR("Set is empty");
    return placeholder();
}

template <typename T> void Set<T>::reportOutOfMemory(bool growing)
{
    if (growing)
        KVR_ERROR("Set: Out of memory");
    else
        KVR_ERROR("Out of memory");
}

template <typename T> T& Set<T>::placeholder()
{
    static T s_placeholder;
    s_placeholder = T();
    return s_placeholder;
}

} // namespace kvr

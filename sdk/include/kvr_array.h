#pragma once

#include "kvr_debug.h"
#include "kvr_memorymanager.h"
#include "kvr_slotstorage.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace kvr {

/// A growable array of elements held by value in one block from the memory manager.
///
/// Element types must be relocatable by a byte copy and own nothing that a byte copy would
/// share: growth moves the block, and copying an array, assigning one and `append` copy the
/// bytes of the elements rather than calling their copy operations. Points, frames, numbers,
/// pointers and plain records qualify; a `String` does not. The array never deletes what
/// pointer elements point to.
///
/// Every slot below the capacity holds a constructed element; slots from the size up are
/// spare and hold default values or stale copies left by a removal. Storage grows
/// geometrically (a full array of capacity c grows to 2c + 1) and shrinks only in `compact`.
///
/// Misuse (a bad index, removing from an empty array) and refused memory write an error line
/// and carry on: a bad access yields a scratch default element, a refused growth leaves the
/// array as it was.
template <typename T> class Array {
    KVR_ALLOCATION_OPERATORS("Array")

public:
    /// Takes storage for 4 elements at once.
    Array() { reserve(kDefaultCapacity); }
    /// Takes storage for `capacity` elements; 0 takes none until the first `add`, and an array
    /// of static storage made so is ready before anything runs.
    explicit constexpr Array(unsigned int capacity)
    {
        if (capacity != 0)
            reserve(capacity);
    }
    /// The copy has the same capacity and a byte copy of every slot, spare ones included.
    Array(const Array& other);
    ~Array();
    /// Copies the elements; the capacity grows to exactly what they need, never shrinks.
    Array& operator=(const Array& other);

    T& operator[](unsigned int i) { return KVR_LIKELY(i < m_size) ? m_data[i] : outOfBounds(i); }
    const T& operator[](unsigned int i) const { return KVR_LIKELY(i < m_size) ? m_data[i] : outOfBounds(i); }
    T& get(unsigned int i) { return (*this)[i]; }
    const T& get(unsigned int i) const { return (*this)[i]; }
    T& getLast() { return KVR_LIKELY(m_size > 0) ? m_data[m_size - 1] : emptyLast(); }
    const T& getLast() const { return KVR_LIKELY(m_size > 0) ? m_data[m_size - 1] : emptyLast(); }

    unsigned int getSize() const { return m_size; }
    unsigned int getCapacity() const { return m_capacity; }
    T* getData() { return m_data; }
    const T* getData() const { return m_data; }
    bool isEmpty() const { return m_size == 0; }

    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    /// Appends a copy of `element`, which may be one of this array's own elements. `index`, if
    /// given, receives the new element's position (on refused memory: the size, out of range).
    void add(const T& element, unsigned int* index = nullptr);
    /// The same, for callers that keep positions as ints.
    void add(const T& element, int* index)
    {
        unsigned int position;
        add(element, &position);
        if (index)
            *index = static_cast<int>(position);
    }
    /// Appends the elements of `other` in their order; null appends nothing. Grows to
    /// 2 (size + n) + 2 whenever the n new elements would reach the capacity.
    void append(const Array* other);
    void append(const Array& other) { append(&other); }

    /// Removes element i by moving the last element into its place (order is not kept) and
    /// returns it. An empty array or a bad index reports and returns a default element.
    T removeIndex(unsigned int i);
    /// Removes every element equal to `element` (which may be one of this array's own), each
    /// like `removeIndex`. True when at least one was removed.
    bool remove(const T& element);
    /// First position of an equal element, or -1.
    int indexOf(const T& element) const;

    /// Size 0; storage and slot contents stay.
    void clear() { m_size = 0; }
    /// Grows the storage to `capacity` slots, default-constructing the new ones; never shrinks.
    void reserve(unsigned int capacity) { reserveSlots(capacity); }
    /// Shrinks the storage to the elements held, giving all of it back when there are none.
    /// `level` is the memory manager's flush level, passed on by the trimmers and not used.
    void compact(int level = 0);

private:
    static constexpr unsigned int kDefaultCapacity = 4;
    static constexpr unsigned long long kLargestBlock = detail::kLargestSlotBlock;

    /// `add` into a full array, kept apart so that the common case stays small enough to inline;
    /// geometric growth makes it rare.
    KVR_COLD void addGrowing(const T& element, unsigned int* index);
    bool reserveSlots(unsigned long long capacity);
    void constructSlots(unsigned int first, unsigned int last) { detail::constructSlots(m_data, first, last); }
    void endSlots(unsigned int first, unsigned int last) { detail::endSlots(m_data, first, last); }
    bool holds(const T* p) const;

    KVR_COLD T& outOfBounds(unsigned int i) const;
    KVR_COLD T& emptyLast() const;
    KVR_COLD void reportBadRemoval(unsigned int i) const;
    KVR_COLD static void reportOutOfMemory();
    /// What a refused access yields: a default element that nothing else uses.
    static T& placeholder();

    unsigned int m_size = 0;
    unsigned int m_capacity = 0;
    T* m_data = nullptr;
};

template <typename T> Array<T>::Array(const Array& other)
{
    if (other.m_capacity == 0)
        return;
    const unsigned long long bytes = static_cast<unsigned long long>(other.m_capacity) * sizeof(T);
    void* block = bytes <= kLargestBlock
        ? MemoryManager::allocate(static_cast<unsigned int>(bytes), __FILE__, __LINE__, "ArrayData")
        : nullptr;
    if (KVR_UNLIKELY(!block)) {
        reportOutOfMemory();
        return;
    }
    std::memcpy(block, static_cast<const void*>(other.m_data), static_cast<std::size_t>(bytes));
    m_data = static_cast<T*>(block);
    m_capacity = other.m_capacity;
    m_size = other.m_size;
}

template <typename T> Array<T>::~Array()
{
    if (!m_data)
        return;
    endSlots(0, m_capacity);
    MemoryManager::deallocate(m_data);
}

template <typename T> Array<T>& Array<T>::operator=(const Array& other)
{
    if (this == &other)
        return *this;
    if (!reserveSlots(other.m_size))
        return *this;
    if (other.m_size > 0)
        std::memcpy(static_cast<void*>(m_data), static_cast<const void*>(other.m_data), sizeof(T) * other.m_size);
    m_size = other.m_size;
    return *this;
}

template <typename T> void Array<T>::add(const T& element, unsigned int* index)
{
    if (KVR_UNLIKELY(m_capacity <= m_size)) {
        addGrowing(element, index);
        return;
    }
    if (index)
        *index = m_size;
    m_data[m_size] = element;
    ++m_size;
}

template <typename T> void Array<T>::addGrowing(const T& element, unsigned int* index)
{
    // Growth moves the block, and the element may be one of ours.
    const T* source = &element;
    const bool ours = holds(source);
    const std::size_t offset = ours ? static_cast<std::size_t>(source - m_data) : 0;
    if (!reserveSlots(2ull * m_capacity + 1)) {
        if (index)
            *index = m_size;
        return;
    }
    if (ours)
        source = m_data + offset;
    if (index)
        *index = m_size;
    m_data[m_size] = *source;
    ++m_size;
}

template <typename T> void Array<T>::append(const Array* other)
{
    if (!other)
        return;
    const unsigned int count = other->m_size;
    const unsigned long long needed = static_cast<unsigned long long>(m_size) + count;
    if (m_capacity <= needed && !reserveSlots(2 * needed + 2))
        return;
    // Read `other` only now: appending an array to itself must see its moved block.
    if (count > 0)
        std::memcpy(static_cast<void*>(m_data + m_size), static_cast<const void*>(other->m_data), sizeof(T) * count);
    m_size += count;
}

template <typename T> T Array<T>::removeIndex(unsigned int i)
{
    if (KVR_UNLIKELY(i >= m_size)) {
        reportBadRemoval(i);
        return T();
    }
    T removed = m_data[i];
    --m_size;
    if (i != m_size)
        std::memcpy(static_cast<void*>(m_data + i), static_cast<const void*>(m_data + m_size), sizeof(T));
    return removed;
}

template <typename T> bool Array<T>::remove(const T& element)
{
    // A copy, since `element` may name a slot that a removal refills.
    const T sought = element;
    bool removed = false;
    for (unsigned int i = 0; i < m_size;) {
        if (m_data[i] == sought) {
            // The last element moves into slot i: test that slot again.
            removeIndex(i);
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

template <typename T> int Array<T>::indexOf(const T& element) const
{
    for (unsigned int i = 0; i < m_size; ++i)
        if (m_data[i] == element)
            return static_cast<int>(i);
    return -1;
}

template <typename T> void Array<T>::compact(int) { detail::compactSlots(m_data, m_capacity, m_size); }

template <typename T> bool Array<T>::reserveSlots(unsigned long long capacity)
{
    if (detail::growSlots(m_data, m_capacity, capacity))
        return true;
    reportOutOfMemory();
    return false;
}

template <typename T> bool Array<T>::holds(const T* p) const
{
    // Compared as numbers: ordering pointers into different objects is not defined.
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(m_data);
    return m_data && address >= start && address < start + sizeof(T) * m_capacity;
}

template <typename T> T& Array<T>::outOfBounds(unsigned int i) const
{
    KVR_ERROR("Index " << i << " out of bounds (" << m_size << ")");
    return placeholder();
}

template <typename T> T& Array<T>::emptyLast() const
{
    KVR_ERROR("Array is empty");
    return placeholder();
}

template <typename T> void Array<T>::reportBadRemoval(unsigned int i) const
{
    if (m_size == 0)
        KVR_ERROR("Array empty");
    KVR_ERROR("Index out of bounds: " << i);
}

template <typename T> void Array<T>::reportOutOfMemory() { KVR_ERROR("Out of memory"); }

template <typename T> T& Array<T>::placeholder()
{
    static T s_placeholder;
    s_placeholder = T();
    return s_placeholder;
}

} // namespace kvr

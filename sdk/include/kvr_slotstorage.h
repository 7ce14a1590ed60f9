#pragma once

// The block management that Array and Set share: a run of slots that always hold constructed
// elements, grown by reallocation and shrunk only on request.

#include "kvr_memorymanager.h"

#include <new>
#include <type_traits>

namespace kvr::detail {

/// The largest block the allocators can be asked for.
constexpr unsigned long long kLargestSlotBlock = 0xFFFFFFFFull;

template <typename T> void constructSlots(T* data, unsigned int first, unsigned int last)
{
    for (unsigned int i = first; i < last; ++i)
        ::new (static_cast<void*>(data + i)) T();
}

template <typename T>
void endSlots([[maybe_unused]] T* data, [[maybe_unused]] unsigned int first, [[maybe_unused]] unsigned int last)
{
    if constexpr (!std::is_trivially_destructible_v<T>)
        for (unsigned int i = first; i < last; ++i)
            data[i].~T();
}

/// Moves the slots to a block of `capacity` slots and constructs the new ones. False, with the
/// block and its elements as they were, when the bytes would not fit the allocator's 32-bit sizes
/// (a count that would wrap to a small block) or the allocator refuses; the caller reports it.
template <typename T> bool growSlots(T*& data, unsigned int& capacity, unsigned long long wanted)
{
    if (wanted <= capacity)
        return true;
    const unsigned long long bytes = wanted * sizeof(T);
    void* block = wanted <= kLargestSlotBlock && bytes <= kLargestSlotBlock
        ? MemoryManager::reallocate(data, static_cast<unsigned int>(bytes))
        : nullptr;
    if (KVR_UNLIKELY(!block))
        return false;
    const unsigned int first = capacity;
    data = static_cast<T*>(block);
    capacity = static_cast<unsigned int>(wanted);
    constructSlots(data, first, capacity);
    return true;
}

/// Shrinks the block to the `size` slots in use, giving it back when none is.
template <typename T> void compactSlots(T*& data, unsigned int& capacity, unsigned int size)
{
    if (!data)
        return;
    if (size == 0) {
        endSlots(data, 0, capacity);
        MemoryManager::deallocate(data);
        data = nullptr;
        capacity = 0;
        return;
    }
    endSlots(data, size, capacity);
    void* block = MemoryManager::reallocate(data, static_cast<unsigned int>(sizeof(T) * size));
    if (KVR_UNLIKELY(!block)) {
        // A refused shrink keeps the old block, whose spare slots must hold elements again.
        constructSlots(data, size, capacity);
        return;
    }
    data = static_cast<T*>(block);
    capacity = size;
}

} // namespace kvr::detail

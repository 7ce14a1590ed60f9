#pragma once

// The low-level containers under the sweep-and-prune library: plain records with free functions,
// drawing all their memory through three process-wide hooks. They trust their callers: indices
// and items passed back are ones they handed out.
//
// A refused allocation leaves a container as it was: a push or an insert then reports failure
// (-1, false or null) instead of writing through a null block.

#include "kvr_config.h"

#include <cstddef>
#include <cstdint>

namespace kvr {

using kv_allocate_function = void* (*)(std::size_t size);
using kv_free_function = void (*)(void* block);
/// Must treat a null block as a new allocation.
using kv_reallocate_function = void* (*)(void* block, std::size_t size);

/// Installs the hooks; a later call replaces them. Until then every allocation is refused.
KVR_API void kv_set_memory_functions(
    kv_allocate_function allocate, kv_free_function free, kv_reallocate_function reallocate);
KVR_API void* kv_malloc(std::size_t size);
KVR_API void* kv_realloc(void* block, std::size_t size);
/// A null block is ignored.
KVR_API void kv_free(void* block);

/// Bit i of a byte bitmap is bit i mod 8 of byte i / 8, least significant first.
/// The smallest i in [from, end) whose bit equals `value`, or -1.
KVR_API int kv_bits_find_next(const unsigned char* bits, int from, int end, int value);
/// The largest i in [0, from] whose bit equals `value`, or -1.
KVR_API int kv_bits_find_prev(const unsigned char* bits, int from, int value);

/// Elements in order of appending.
struct kv_array {
    void* data;
    int capacity;
    int count;
    int elementSize;
};

/// Starts with room for 32 elements.
KVR_API void kv_array_init(kv_array* array, int elementSize);
/// Zero-fills the elements from the old capacity up to `n`. False, and nothing changed, when refused.
KVR_API bool kv_array_resize(kv_array* array, int n);
/// Index of the new last element, which the caller fills; -1 when the array cannot grow.
KVR_API int kv_array_push(kv_array* array);
inline void* kv_array_at(const kv_array* array, int index)
{
    return static_cast<char*>(array->data) + std::size_t(index) * std::size_t(array->elementSize);
}
/// Keeps the storage.
inline void kv_array_clear(kv_array* array) { array->count = 0; }
KVR_API void kv_array_free(kv_array* array);

/// Ints in strictly ascending order. Up to two values are held in the record itself, in place of
/// the pointer, so that the many small sets of a large world (a box resting on the ground overlaps
/// that ground alone) take no block of their own; a set that outgrows them moves its values to
/// storage of its own, which doubles as it fills. Read the values through `kv_intset_values`.
struct kv_intset {
    union {
        int* data;
        int local[2];
    };
    int capacity;
    int count;
};

/// The room of a set that holds its values in the record.
constexpr int kv_intset_local_capacity = 2;

inline int* kv_intset_values(kv_intset* set)
{
    return set->capacity > kv_intset_local_capacity ? set->data : set->local;
}
inline const int* kv_intset_values(const kv_intset* set)
{
    return set->capacity > kv_intset_local_capacity ? set->data : set->local;
}

/// Starts empty, with room for two values in the record and no storage of its own.
KVR_API void kv_intset_init(kv_intset* set);
/// The first index whose value is not below `value`; the count when there is none. Inline, since
/// the sweep-and-prune asks at crossings whether two boxes are paired.
inline int kv_intset_lower_bound(const kv_intset* set, int value)
{
    const int* values = kv_intset_values(set);
    int low = 0;
    int high = set->count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (values[middle] < value)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}
/// Index of `value`, or -1.
KVR_API int kv_intset_find(const kv_intset* set, int value);
inline bool kv_intset_contains(const kv_intset* set, int value)
{
    const int index = kv_intset_lower_bound(set, value);
    return index < set->count && kv_intset_values(set)[index] == value;
}
/// False when the value is present already, or when the set cannot grow.
KVR_API bool kv_intset_insert(kv_intset* set, int value);
/// Appends a value that the caller knows to be absent, out of order; false when the set cannot
/// grow. Many values are added this way and then put in order once with `kv_intset_sort`, rather
/// than each shifting the greater ones.
KVR_API bool kv_intset_append(kv_intset* set, int value);
KVR_API void kv_intset_sort(kv_intset* set);
/// False when the value is absent.
KVR_API bool kv_intset_remove(kv_intset* set, int value);
inline void kv_intset_clear(kv_intset* set) { set->count = 0; }
/// Gives back the set's own storage; the set is empty afterwards, as after `kv_intset_init`.
KVR_API void kv_intset_free(kv_intset* set);

/// Elements with stable indices. The first 32-bit word of every element belongs to the list: in a
/// used element it is the distance to the next used one, 0 on the last, so that the used elements
/// are walked without visiting free ones. Users store their own fields after that word.
struct kv_slot_list {
    void* data;
    unsigned char* usage;
    int capacity;
    int count;
    int elementSize;
    /// Every element below this index is in use. The lowest free element is still the one taken,
    /// but the search for it starts here, so filling a large list costs no scan of its full part.
    int firstMaybeFree;
};

/// Starts with room for 32 elements; a full list grows by a quarter (see kv_list_grown_capacity).
KVR_API void kv_list_init(kv_slot_list* list, int elementSize);
/// The capacity a full list of `capacity` elements grows to: 32 at first, then a quarter more,
/// rounded up to a multiple of 8.
KVR_API int kv_list_grown_capacity(int capacity);
/// New element storage is not cleared. False, and nothing changed, when refused.
KVR_API bool kv_list_resize(kv_slot_list* list, int n);
/// Index of a newly used element (the lowest free one), or -1 when the list cannot grow.
KVR_API int kv_list_alloc(kv_slot_list* list);
KVR_API void kv_list_release(kv_slot_list* list, int index);
KVR_API void kv_list_free(kv_slot_list* list);
inline void* kv_list_at(const kv_slot_list* list, int index)
{
    return static_cast<char*>(list->data) + std::size_t(index) * std::size_t(list->elementSize);
}
inline bool kv_list_is_used(const kv_slot_list* list, int index)
{
    return index >= 0 && index < list->capacity && (list->usage[index >> 3] >> (index & 7) & 1) != 0;
}
inline int kv_list_skip_count(const kv_slot_list* list, int index)
{
    return *static_cast<const std::int32_t*>(kv_list_at(list, index));
}
/// The first used element, or -1. Walk on with `kv_list_next`.
KVR_API int kv_list_first(const kv_slot_list* list);
inline int kv_list_next(const kv_slot_list* list, int index)
{
    const int skip = kv_list_skip_count(list, index);
    return skip == 0 ? -1 : index + skip;
}

/// Fixed-size items in pages of 32 that never move, so pointers to items stay valid until the
/// pool is freed. Pages are kept until then. Pages are opened in groups taken in one block each,
/// a group as many pages as the pool has already (1, 1, 2, 4, ... up to 32).
struct kv_pool {
    int elementSize;
    int pageCount;
    int pageCapacity;
    std::uint32_t* masks;
    void** pages;
    /// Every page before this one is full. An item is still taken from the first page with room,
    /// but the search for it starts here, so filling a large pool costs no scan of its full pages.
    int firstOpenPage;
};

KVR_API void kv_pool_init(kv_pool* pool, int itemSize);
/// The item holds whatever its slot held before. Null when no page can be had.
KVR_API void* kv_pool_alloc(kv_pool* pool);
KVR_API void kv_pool_release(kv_pool* pool, void* item);
KVR_API void kv_pool_free(kv_pool* pool);

} // namespace kvr

#include "kv_list.h"

#include "kvr_debug.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kvr {

namespace {

constexpr int kInitialCapacity = 32;
constexpr int kPageSlots = 32;
constexpr std::uint32_t kFullPage = 0xFFFFFFFFu;
// A pool slot is its header and then the item. The header's value is 32 bits (slot in the top 5,
// page in the low 27), but it takes a pointer's width so that the item behind it stays aligned.
constexpr std::size_t kSlotHeaderSize = sizeof(void*) > 4 ? sizeof(void*) : 4;
constexpr int kPageShift = 27;
constexpr std::uint32_t kPageMask = (1u << kPageShift) - 1;

kv_allocate_function s_allocate = nullptr;
kv_free_function s_free = nullptr;
kv_reallocate_function s_reallocate = nullptr;

// Byte count of `n` elements of `size` bytes, or 0 when it would not fit an int.
std::size_t storageSize(int n, int size)
{
    const long long bytes = static_cast<long long>(n) * size;
    return n < 0 || size <= 0 || bytes > INT_MAX ? 0 : std::size_t(bytes);
}

std::size_t poolSlotSize(int itemSize)
{
    const std::size_t raw = kSlotHeaderSize + std::size_t(itemSize);
    return (raw + kSlotHeaderSize - 1) / kSlotHeaderSize * kSlotHeaderSize;
}

// A pool opens its pages in groups that take one block each: as many pages as it has already,
// up to kMostGroupPages, so that a pool that keeps filling (partners of boxes meeting as a world
// folds up, say) allocates a few times rather than once for every page. The group sizes follow
// from where a group starts, so the pages that begin a block are known without a record of them.
constexpr int kMostGroupPages = 32;
constexpr int kFirstPageCapacity = 64;

int pagesOfGroupAt(int first) { return first == 0 ? 1 : std::min(first, kMostGroupPages); }

bool startsGroup(int page)
{
    return page < 2 * kMostGroupPages ? (page & (page - 1)) == 0 : page % kMostGroupPages == 0;
}

int lowestClearBit(std::uint32_t mask)
{
    int bit = 0;
    while (mask & (1u << bit))
        ++bit;
    return bit;
}

} // namespace

void kv_set_memory_functions(kv_allocate_function allocate, kv_free_function free, kv_reallocate_function reallocate)
{
    s_allocate = allocate;
    s_free = free;
    s_reallocate = reallocate;
}

void* kv_malloc(std::size_t size) { return s_allocate ? s_allocate(size) : nullptr; }

void* kv_realloc(void* block, std::size_t size) { return s_reallocate ? s_reallocate(block, size) : nullptr; }

void kv_free(void* block)
{
    if (block && s_free)
        s_free(block);
}

namespace {

// Eight bytes of a bitmap at once. Whether a word is all ones or all zeros does not depend on the
// order of its bytes, so the searches below step over whole words that cannot hold the bit they
// look for and test the bits of the others one by one.
std::uint64_t bitmapWord(const unsigned char* bits, int firstByte)
{
    std::uint64_t word;
    std::memcpy(&word, bits + firstByte, sizeof word);
    return word;
}

bool bitIs(const unsigned char* bits, int i, int value) { return (bits[i >> 3] >> (i & 7) & 1) == value; }

} // namespace

int kv_bits_find_next(const unsigned char* bits, int from, int end, int value)
{
    const std::uint64_t skippable = value ? 0 : ~std::uint64_t(0);
    for (int i = from < 0 ? 0 : from; i < end;) {
        if ((i & 63) == 0 && i + 64 <= end && bitmapWord(bits, i >> 3) == skippable) {
            i += 64;
            continue;
        }
        if (bitIs(bits, i, value))
            return i;
        ++i;
    }
    return -1;
}

int kv_bits_find_prev(const unsigned char* bits, int from, int value)
{
    const std::uint64_t skippable = value ? 0 : ~std::uint64_t(0);
    for (int i = from; i >= 0;) {
        if ((i & 63) == 63 && bitmapWord(bits, (i - 63) >> 3) == skippable) {
            i -= 64;
            continue;
        }
        if (bitIs(bits, i, value))
            return i;
        --i;
    }
    return -1;
}

// ---- kv_array

void kv_array_init(kv_array* array, int elementSize)
{
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
    array->elementSize = elementSize;
    kv_array_resize(array, kInitialCapacity);
}

bool kv_array_resize(kv_array* array, int n)
{
    const std::size_t bytes = storageSize(n, array->elementSize);
    if (bytes == 0)
        return false;
    void* data = kv_realloc(array->data, bytes);
    if (!data)
        return false;
    const std::size_t kept = storageSize(array->capacity, array->elementSize);
    if (bytes > kept)
        std::memset(static_cast<char*>(data) + kept, 0, bytes - kept);
    array->data = data;
    array->capacity = n;
    if (array->count > n)
        array->count = n;
    return true;
}

int kv_array_push(kv_array* array)
{
    if (array->count == array->capacity) {
        const int grown = array->count > 0 ? array->count * 2 : kInitialCapacity;
        if (!kv_array_resize(array, grown))
            return -1;
    }
    return array->count++;
}

void kv_array_free(kv_array* array)
{
    kv_free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}

// ---- kv_intset

void kv_intset_init(kv_intset* set)
{
    set->local[0] = set->local[1] = 0;
    set->capacity = kv_intset_local_capacity;
    set->count = 0;
}

int kv_intset_find(const kv_intset* set, int value)
{
    const int index = kv_intset_lower_bound(set, value);
    return index < set->count && kv_intset_values(set)[index] == value ? index : -1;
}

namespace {

// Room for one more value: doubles the capacity when it is not above the count. The first growth
// moves the values out of the record into storage of the set's own.
bool makeRoom(kv_intset* set)
{
    if (set->capacity > set->count)
        return true;
    const bool local = set->capacity <= kv_intset_local_capacity;
    const int grown = set->capacity * 2;
    const std::size_t bytes = storageSize(grown, sizeof(int));
    void* data = bytes ? kv_realloc(local ? nullptr : set->data, bytes) : nullptr;
    if (!data)
        return false;
    if (local)
        std::memcpy(data, set->local, sizeof set->local);
    const std::size_t kept = storageSize(set->capacity, sizeof(int));
    std::memset(static_cast<char*>(data) + kept, 0, bytes - kept);
    set->data = static_cast<int*>(data);
    set->capacity = grown;
    return true;
}

} // namespace

bool kv_intset_insert(kv_intset* set, int value)
{
    const int index = kv_intset_lower_bound(set, value);
    if (index < set->count && kv_intset_values(set)[index] == value)
        return false;
    if (!makeRoom(set))
        return false;
    int* values = kv_intset_values(set);
    std::memmove(values + index + 1, values + index, std::size_t(set->count - index) * sizeof(int));
    values[index] = value;
    ++set->count;
    return true;
}

bool kv_intset_append(kv_intset* set, int value)
{
    if (!makeRoom(set))
        return false;
    kv_intset_values(set)[set->count++] = value;
    return true;
}

void kv_intset_sort(kv_intset* set)
{
    int* values = kv_intset_values(set);
    std::sort(values, values + set->count);
}

bool kv_intset_remove(kv_intset* set, int value)
{
    const int index = kv_intset_find(set, value);
    if (index < 0)
        return false;
    --set->count;
    int* values = kv_intset_values(set);
    std::memmove(values + index, values + index + 1, std::size_t(set->count - index) * sizeof(int));
    return true;
}

void kv_intset_free(kv_intset* set)
{
    if (set->capacity > kv_intset_local_capacity)
        kv_free(set->data);
    kv_intset_init(set);
}

// ---- kv_slot_list

namespace {

void setSkipCount(kv_slot_list* list, int index, int skip)
{
    *static_cast<std::int32_t*>(kv_list_at(list, index)) = skip;
}

} // namespace

void kv_list_init(kv_slot_list* list, int elementSize)
{
    list->data = nullptr;
    list->usage = nullptr;
    list->capacity = 0;
    list->count = 0;
    list->elementSize = elementSize;
    list->firstMaybeFree = 0;
    kv_list_resize(list, kInitialCapacity);
}

bool kv_list_resize(kv_slot_list* list, int n)
{
    // Capacities stay multiples of 8, so the bitmap has a whole byte for every 8 elements.
    const std::size_t bytes = storageSize(n, list->elementSize);
    if (bytes == 0 || n % 8 != 0 || n < list->capacity)
        return false;
    void* data = kv_realloc(list->data, bytes);
    if (!data)
        return false;
    list->data = data;
    void* usage = kv_realloc(list->usage, std::size_t(n / 8));
    if (!usage)
        return false;
    list->usage = static_cast<unsigned char*>(usage);
    std::memset(list->usage + list->capacity / 8, 0, std::size_t(n / 8 - list->capacity / 8));
    list->capacity = n;
    return true;
}

int kv_list_grown_capacity(int capacity)
{
    if (capacity < kInitialCapacity)
        return kInitialCapacity;
    // A quarter more, to a multiple of 8: a large list holds little more than it needs, and the
    // copies of its growth still add up to a few times its size.
    const long long grown = (static_cast<long long>(capacity) + capacity / 4 + 7) / 8 * 8;
    return grown > INT_MAX / 8 * 8 ? INT_MAX / 8 * 8 : int(grown);
}

int kv_list_alloc(kv_slot_list* list)
{
    if (list->count == list->capacity) {
        const int grown = kv_list_grown_capacity(list->capacity);
        if (grown <= list->capacity || !kv_list_resize(list, grown))
            return -1;
    }
    const int pos = kv_bits_find_next(list->usage, list->firstMaybeFree, list->capacity, 0);
    if (pos == -1) {
        KVR_ERROR("Slot list has no free element although its count is below its capacity");
        return -1;
    }
    list->usage[pos >> 3] |= static_cast<unsigned char>(1u << (pos & 7));
    // Every element before the first free one is in use, so the one just before now skips to pos.
    if (pos > 0)
        setSkipCount(list, pos - 1, 1);
    // Every element below pos is in use, so the count tells whether any used one lies above it:
    // a list filled in order never searches its free tail.
    const int next = list->count > pos ? kv_bits_find_next(list->usage, pos + 1, list->capacity, 1) : -1;
    setSkipCount(list, pos, next == -1 ? 0 : next - pos);
    ++list->count;
    list->firstMaybeFree = pos + 1;
    return pos;
}

void kv_list_release(kv_slot_list* list, int index)
{
    list->usage[index >> 3] &= static_cast<unsigned char>(~(1u << (index & 7)));
    if (index < list->firstMaybeFree)
        list->firstMaybeFree = index;
    const int prev = kv_bits_find_prev(list->usage, index, 1);
    if (prev != -1) {
        const int next = kv_bits_find_next(list->usage, index, list->capacity, 1);
        setSkipCount(list, prev, next == -1 ? 0 : next - prev);
    }
    --list->count;
}

int kv_list_first(const kv_slot_list* list)
{
    return list->count > 0 ? kv_bits_find_next(list->usage, 0, list->capacity, 1) : -1;
}

void kv_list_free(kv_slot_list* list)
{
    kv_free(list->data);
    kv_free(list->usage);
    list->data = nullptr;
    list->usage = nullptr;
    list->capacity = 0;
    list->count = 0;
    list->firstMaybeFree = 0;
}

// ---- kv_pool

void kv_pool_init(kv_pool* pool, int itemSize)
{
    pool->elementSize = itemSize;
    pool->pageCount = 0;
    pool->pageCapacity = 0;
    pool->masks = nullptr;
    pool->pages = nullptr;
    pool->firstOpenPage = 0;
    // The page and mask arrays start with room for the first groups, so that opening them later
    // takes one block each; without the memory now they are made when the first page opens.
    pool->pages = static_cast<void**>(kv_malloc(kFirstPageCapacity * sizeof(void*)));
    pool->masks = static_cast<std::uint32_t*>(kv_malloc(kFirstPageCapacity * sizeof(std::uint32_t)));
    if (pool->pages && pool->masks)
        pool->pageCapacity = kFirstPageCapacity;
}

namespace {

void* takeSlot(kv_pool* pool, int page, int slot)
{
    pool->masks[page] |= 1u << slot;
    char* header = static_cast<char*>(pool->pages[page]) + std::size_t(slot) * poolSlotSize(pool->elementSize);
    const std::uint32_t value = std::uint32_t(slot) << kPageShift | (std::uint32_t(page) & kPageMask);
    std::memcpy(header, &value, sizeof(value));
    return header + kSlotHeaderSize;
}

} // namespace

void* kv_pool_alloc(kv_pool* pool)
{
    for (int page = pool->firstOpenPage; page < pool->pageCount; ++page) {
        pool->firstOpenPage = page;
        if (pool->masks[page] != kFullPage)
            return takeSlot(pool, page, lowestClearBit(pool->masks[page]));
    }
    pool->firstOpenPage = pool->pageCount;
    const int first = pool->pageCount;
    const int group = std::min(pagesOfGroupAt(first), int(kPageMask) - first);
    if (group <= 0)
        return nullptr;
    if (first + group > pool->pageCapacity) {
        // The page and mask arrays double, so that a pool that keeps opening pages in the steps of
        // a world reallocates them seldom.
        const int grown
            = std::min(std::max({pool->pageCapacity * 2, first + group, kFirstPageCapacity}), int(kPageMask));
        void* pages = kv_realloc(pool->pages, std::size_t(grown) * sizeof(void*));
        if (!pages)
            return nullptr;
        pool->pages = static_cast<void**>(pages);
        void* masks = kv_realloc(pool->masks, std::size_t(grown) * sizeof(std::uint32_t));
        if (!masks)
            return nullptr;
        pool->masks = static_cast<std::uint32_t*>(masks);
        pool->pageCapacity = grown;
    }
    const std::size_t pageBytes = poolSlotSize(pool->elementSize) * kPageSlots;
    char* block = static_cast<char*>(kv_malloc(pageBytes * std::size_t(group)));
    if (!block)
        return nullptr;
    for (int i = 0; i < group; ++i) {
        pool->pages[first + i] = block + pageBytes * std::size_t(i);
        pool->masks[first + i] = 0;
    }
    pool->pageCount = first + group;
    return takeSlot(pool, first, 0);
}

void kv_pool_release(kv_pool* pool, void* item)
{
    std::uint32_t value;
    std::memcpy(&value, static_cast<char*>(item) - kSlotHeaderSize, sizeof(value));
    const int page = int(value & kPageMask);
    pool->masks[page] &= ~(1u << (value >> kPageShift));
    if (page < pool->firstOpenPage)
        pool->firstOpenPage = page;
}

void kv_pool_free(kv_pool* pool)
{
    for (int page = 0; page < pool->pageCount; ++page)
        if (startsGroup(page))
            kv_free(pool->pages[page]);
    kv_free(pool->pages);
    kv_free(pool->masks);
    pool->pages = nullptr;
    pool->masks = nullptr;
    pool->elementSize = 0;
    pool->pageCount = 0;
    pool->pageCapacity = 0;
    pool->firstOpenPage = 0;
}

} // namespace kvr

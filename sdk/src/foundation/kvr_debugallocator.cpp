/*
 * Hands out blocks with guard bytes on both sides, so that writes just outside a block can be
 * noticed. Each block has a record, held both in a linked list, which isClean() walks, and in a
 * hash index keyed by the caller's address, through which reallocate() and deallocate() find it.
 * Those two check the guards, then overwrite the old block before giving it back to the heap.
 * List, index and m_count must change together.
 */
#include "kvr_debugallocator.h"

#include "kvr_debug.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kvr {

namespace {
constexpr std::size_t kAlignment = 16;
constexpr unsigned int kFirstIndexCapacity = 64;

unsigned char* heapBlock(std::size_t size)
{
    return static_cast<unsigned char*>(::operator new(size, std::align_val_t(kAlignment), std::nothrow));
}

void releaseHeapBlock(unsigned char* block) { ::operator delete(block, std::align_val_t(kAlignment)); }

// Addresses of aligned blocks share their low bits; mixing spreads them over the whole index.
std::size_t hashAddress(const void* p)
{
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(p);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return std::size_t(h);
}

// A record may carry a null file name, and the stream measures its strings with strlen.
const char* printable(const char* text) { return text ? text : ""; }
} // namespace

DebugAllocation::DebugAllocation(unsigned char* block, unsigned int size, const char* file, int line)
    : m_block(block)
    , m_size(size)
    , m_file(file)
    , m_line(line)
{
}

void* DebugAllocation::getPointer() const { return m_block + DebugAllocator::kGuardBytes; }

bool DebugAllocation::isClean() const
{
    const unsigned char* before = m_block;
    // The rear guard starts at the first byte past the requested size, with no rounding, so an
    // overrun of a single byte falls on it.
    const unsigned char* after = m_block + DebugAllocator::kGuardBytes + m_size;
    for (unsigned int i = 0; i < DebugAllocator::kGuardBytes; ++i)
        if (before[i] != DebugAllocator::kGuardByte || after[i] != DebugAllocator::kGuardByte)
            return false;
    return true;
}

DebugAllocator::~DebugAllocator() { std::free(m_index); }

void* DebugAllocator::allocate(unsigned int size, const char* file, int line, const char*)
{
    if (size > 0xFFFFFFFFu - 2 * kGuardBytes)
        return nullptr;
    const std::size_t total = std::size_t(size) + 2 * kGuardBytes;
    unsigned char* block = heapBlock(total);
    if (!block)
        return nullptr;
    auto* record = new (std::nothrow) DebugAllocation(block, size, file, line);
    // Nothing has been linked or counted yet, so a failure here is undone by freeing the two
    // pieces.
    if (!record || !indexInsert(record)) {
        delete record;
        releaseHeapBlock(block);
        return nullptr;
    }
    std::memset(block, kGuardByte, total);
    record->m_next = m_firstAllocation;
    if (m_firstAllocation)
        m_firstAllocation->m_previous = record;
    m_firstAllocation = record;
    ++m_count;
    return record->getPointer();
}

void* DebugAllocator::reallocate(void* p, unsigned int size)
{
    if (!p)
        return allocate(size, __FILE__, __LINE__, "Realloc data");
    DebugAllocation* record = find(p);
    if (!record) {
        KVR_ERROR("Realloc: invalid pointer");
        return nullptr;
    }
    if (size > 0xFFFFFFFFu - 2 * kGuardBytes)
        return nullptr;
    const std::size_t total = std::size_t(size) + 2 * kGuardBytes;
    // The new block is taken before anything is changed, so a refusal leaves the old one valid. A
    // size of 0 also gets a block here and is not a release.
    unsigned char* block = heapBlock(total);
    if (!block)
        return nullptr;
    // The old block is released here, so damage to it is reported as a release would report it.
    if (!record->isClean())
        KVR_ERROR("Allocation not clean " << p << ": " << printable(record->m_file) << " (" << record->m_line << ")");
    std::memset(block, kGuardByte, total);
    std::memcpy(block + kGuardBytes, p, record->m_size < size ? record->m_size : size);
    std::memset(record->m_block, kReleasedByte, std::size_t(record->m_size) + 2 * kGuardBytes);
    releaseHeapBlock(record->m_block);
    // Must come before m_block changes: indexRemove() recognises the record by the address it
    // computes from m_block.
    indexRemove(p);
    record->m_block = block;
    record->m_size = size;
    // One entry went and one comes back, so the index has room.
    indexInsert(record);
    return record->getPointer();
}

void DebugAllocator::deallocate(void* p)
{
    if (!p)
        return;
    DebugAllocation* record = find(p);
    if (!record) {
        KVR_ERROR("No allocation at adress: " << p);
        return;
    }
    // indexRemove() has no stop for a missing address, so it may run only after find() has
    // succeeded.
    indexRemove(p);
    if (record->m_next)
        record->m_next->m_previous = record->m_previous;
    if (record->m_previous)
        record->m_previous->m_next = record->m_next;
    else
        m_firstAllocation = record->m_next;
    --m_count;
    // The record has left the index, list and count, so a report that itself needs memory from
    // this allocator finds them consistent. The check must come before the fill below, which
    // overwrites the guards.
    if (!record->isClean())
        KVR_ERROR("Allocation not clean " << p << ": " << printable(record->m_file) << " (" << record->m_line << ")");
    std::memset(record->m_block, kReleasedByte, std::size_t(record->m_size) + 2 * kGuardBytes);
    releaseHeapBlock(record->m_block);
    delete record;
}

bool DebugAllocator::isClean() const
{
    for (const DebugAllocation* record = m_firstAllocation; record; record = record->m_next)
        if (!record->isClean())
            return false;
    return true;
}

DebugAllocation* DebugAllocator::find(const void* p) const
{
    if (!m_index)
        return nullptr;
    const std::size_t mask = m_indexCapacity - 1;
    for (std::size_t i = hashAddress(p) & mask;; i = (i + 1) & mask) {
        DebugAllocation* record = m_index[i];
        if (!record)
            return nullptr;
        if (record->getPointer() == p)
            return record;
    }
}

// m_count does not yet include a new record, hence the +1 in the test: the 33rd live allocation
// takes the index from 64 entries to 128.
bool DebugAllocator::indexInsert(DebugAllocation* record)
{
    // At most half full, so every probe meets an empty entry.
    if (2 * (m_count + 1) > m_indexCapacity && !growIndex())
        return false;
    const std::size_t mask = m_indexCapacity - 1;
    std::size_t i = hashAddress(record->getPointer()) & mask;
    while (m_index[i])
        i = (i + 1) & mask;
    m_index[i] = record;
    return true;
}

void DebugAllocator::indexRemove(const void* p)
{
    const std::size_t mask = m_indexCapacity - 1;
    std::size_t hole = hashAddress(p) & mask;
    while (m_index[hole]->getPointer() != p)
        hole = (hole + 1) & mask;
    // Shift later entries of the run back into the hole, so no marker is needed for removed ones.
    for (std::size_t i = (hole + 1) & mask; m_index[i]; i = (i + 1) & mask) {
        const std::size_t home = hashAddress(m_index[i]->getPointer()) & mask;
        // True when the entry's home lies outside the cyclic range from just after the hole up to
        // i, so that find() would stop at the hole before reaching it. With hole 5 and i 7, home 4
        // moves and home 6 stays. After a wrap, with hole 62 and i 1 in 64 entries, home 62 moves
        // while 63 and 0 stay.
        const bool homeOutsideGap = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (homeOutsideGap) {
            m_index[hole] = m_index[i];
            hole = i;
        }
    }
    m_index[hole] = nullptr;
}

bool DebugAllocator::growIndex()
{
    const unsigned int capacity = m_indexCapacity ? 2 * m_indexCapacity : kFirstIndexCapacity;
    // Doubling 0x80000000 wraps to 0, which this catches.
    if (capacity <= m_indexCapacity)
        return false;
    auto* index = static_cast<DebugAllocation**>(std::calloc(capacity, sizeof(DebugAllocation*)));
    if (!index)
        return false;
    DebugAllocation** old = m_index;
    const unsigned int oldCapacity = m_indexCapacity;
    m_index = index;
    m_indexCapacity = capacity;
    const std::size_t mask = capacity - 1;
    for (unsigned int j = 0; j < oldCapacity; ++j) {
        if (!old[j])
            continue;
        // Places depend on the mask, so each record is placed anew: hash 70 starts at 6 among 64
        // entries and at 70 among 128.
        std::size_t i = hashAddress(old[j]->getPointer()) & mask;
        while (m_index[i])
            i = (i + 1) & mask;
        m_index[i] = old[j];
    }
    std::free(old);
    return true;
}

} // namespace kvr

#pragma once

#include "kvr_memorymanager.h"

namespace kvr {

/// The record of one live block of a `DebugAllocator`.
class KVR_API DebugAllocation {
public:
    DebugAllocation(const DebugAllocation&) = delete;
    DebugAllocation& operator=(const DebugAllocation&) = delete;

    /// The address handed to the caller.
    void* getPointer() const;
    unsigned int getSize() const { return m_size; }
    /// Where the block was first requested; a reallocation keeps it.
    const char* getFile() const { return m_file; }
    int getLine() const { return m_line; }
    /// The next older record.
    DebugAllocation* getNext() const { return m_next; }
    DebugAllocation* getPrevious() const { return m_previous; }
    /// True while the guard bands on both sides of the block are untouched.
    bool isClean() const;

private:
    friend class DebugAllocator;
    DebugAllocation(unsigned char* block, unsigned int size, const char* file, int line);
    ~DebugAllocation() = default;

    unsigned char* m_block;
    unsigned int m_size;
    const char* m_file;
    int m_line;
    DebugAllocation* m_previous = nullptr;
    DebugAllocation* m_next = nullptr;
};

/// An allocator for finding memory faults. It keeps a record of every live block with the source
/// file and line of its request, surrounds each block with guard bands of 32 bytes whose damage it
/// reports when the block is released or reallocated, fills fresh memory with 0xAC and released
/// memory with 0xDC, and reports the release of an address it did not hand out.
///
/// Its records and blocks come from the process heap, never from the memory manager, so it can
/// serve as the memory manager's allocator or as the system allocator of a `DefaultAllocator`.
/// Blocks are 16-aligned.
class KVR_API DebugAllocator : public Allocator {
public:
    DebugAllocator() = default;
    DebugAllocator(const DebugAllocator&) = delete;
    DebugAllocator& operator=(const DebugAllocator&) = delete;
    /// Blocks still live stay allocated, since the application may still use them.
    ~DebugAllocator() override;

    /// The tag is not kept. Null when the request with its guard bands does not fit 32 bits or the
    /// heap refuses it.
    void* allocate(unsigned int size, const char* file, int line, const char* tag) override;
    /// Moves the block, keeping its record's file and line; a size of 0 keeps a block of guard bands
    /// only. Null, with `p` left valid, when the new block cannot be had or `p` is not a live block.
    void* reallocate(void* p, unsigned int size) override;
    void deallocate(void* p) override;

    /// True when every live block is clean (so also when none is live).
    bool isClean() const;
    unsigned int getAllocationCount() const { return m_count; }
    bool isEmpty() const { return m_firstAllocation == nullptr; }
    /// The newest record, or null; follow `getNext` to older ones.
    DebugAllocation* getFirstAllocation() const { return m_firstAllocation; }

    static constexpr unsigned int kGuardBytes = 32;
    static constexpr unsigned char kGuardByte = 0xAC;
    static constexpr unsigned char kReleasedByte = 0xDC;

private:
    DebugAllocation* find(const void* p) const;
    bool indexInsert(DebugAllocation* record);
    void indexRemove(const void* p);
    bool growIndex();

    DebugAllocation* m_firstAllocation = nullptr;
    unsigned int m_count = 0;
    // Live records by user address, open addressing with linear probing: a release finds its record
    // without walking the list.
    DebugAllocation** m_index = nullptr;
    unsigned int m_indexCapacity = 0;
};

} // namespace kvr

#pragma once

#include "kvr_config.h"

namespace kvr {

/// One live block seen by the memory profiler.
class KVR_API ProfilingAllocation {
public:
    ProfilingAllocation(void* pointer, unsigned int size, const char* file, int line, int type)
        : m_pointer(pointer)
        , m_size(size)
        , m_file(file)
        , m_line(line)
        , m_type(type)
    {
    }

    void* getPointer() const { return m_pointer; }
    void setPointer(void* pointer) { m_pointer = pointer; }
    unsigned int getSize() const { return m_size; }
    void setSize(unsigned int size) { m_size = size; }
    const char* getFile() const { return m_file; }
    int getLine() const { return m_line; }
    int getType() const { return m_type; }
    ProfilingAllocation* getNext() const { return m_next; }
    ProfilingAllocation* getPrevious() const { return m_previous; }

private:
    friend class MemoryProfiler;

    void* m_pointer;
    unsigned int m_size;
    const char* m_file;
    int m_line;
    int m_type;
    ProfilingAllocation* m_previous = nullptr;
    ProfilingAllocation* m_next = nullptr;
};

/// The live blocks and bytes of one allocation type. A type is the hash of its tag; two tags
/// with the same hash share one record, which shows the first tag seen.
class KVR_API ProfilingAllocationType {
public:
    ProfilingAllocationType(int type, const char* string)
        : m_type(type)
        , m_string(string)
    {
    }

    int getType() const { return m_type; }
    unsigned int getCount() const { return m_count; }
    unsigned int getBytes() const { return m_bytes; }
    const char* getString() const { return m_string; }
    ProfilingAllocationType* getNext() const { return m_next; }
    bool isDirty() const { return m_dirty; }
    void clearDirty() { m_dirty = false; }

private:
    friend class MemoryProfiler;

    int m_type;
    unsigned int m_count = 0;
    unsigned int m_bytes = 0;
    const char* m_string;
    ProfilingAllocationType* m_next = nullptr;
    bool m_dirty = false;
};

/// Counts, per allocation tag, the blocks that pass through the memory manager after the
/// profiler is installed with `MemoryManager::setMemoryProfiler`. Its records come from the
/// process heap, not from the memory manager.
class KVR_API MemoryProfiler {
public:
    MemoryProfiler();
    MemoryProfiler(const MemoryProfiler&) = delete;
    MemoryProfiler& operator=(const MemoryProfiler&) = delete;
    /// Gives back every record; the blocks themselves belong to their owners.
    virtual ~MemoryProfiler();

    /// Called by the memory manager after the allocator, with its result (null included).
    virtual void allocate(void* pointer, unsigned int size, const char* file, int line, const char* tag);
    /// Called after the allocator; a null `oldPointer` counts as a new "Realloc data" block.
    virtual void reallocate(void* oldPointer, void* newPointer, unsigned int size);
    /// Called before the allocator.
    virtual void deallocate(void* pointer);

    unsigned int getAllocationCount() const;
    bool isEmpty() const { return m_firstAllocation == nullptr; }
    ProfilingAllocation* getFirstAllocation() const { return m_firstAllocation; }
    ProfilingAllocationType* getFirstAllocationType() const { return m_firstAllocationType; }
    ProfilingAllocationType* findAllocationType(int type) const;
    ProfilingAllocation* findAllocation(void* pointer) const;

    bool isDirty() const { return m_dirty; }
    /// Clears the profiler's change flag and every type's.
    void clearDirty();

private:
    static int getStringHash(const char* tag);
    ProfilingAllocationType* findOrAddType(int type, const char* tag);
    void count(ProfilingAllocationType* type, unsigned int size, bool add);

    ProfilingAllocation* m_firstAllocation = nullptr;
    ProfilingAllocationType* m_firstAllocationType = nullptr;
    bool m_dirty = false;
};

} // namespace kvr

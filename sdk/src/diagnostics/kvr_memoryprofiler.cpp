/*
 * Keeps one record for each block reported to it and running totals per tag. Allocating puts a
 * record on a doubly linked list and in the address index, then adds its size to the type numbered
 * by the tag's hash; deallocating undoes these steps. List, index and totals must change together,
 * because releases and resizes start from the index while counting and destruction walk the list.
 * Dirty flags on the profiler and its types mark changes until they are cleared.
 */
#include "kvr_memoryprofiler.h"

#include "diagnostics/kvr_memoryprofilerindex.h"
#include "kvr_debug.h"

namespace kvr {

MemoryProfiler::MemoryProfiler() = default;

MemoryProfiler::~MemoryProfiler()
{
    // Records of blocks still live are freed too: the profiler is their only owner.
    for (ProfilingAllocation* record = m_firstAllocation; record;) {
        ProfilingAllocation* next = record->m_next;
        delete record;
        record = next;
    }
    for (ProfilingAllocationType* type = m_firstAllocationType; type;) {
        ProfilingAllocationType* next = type->m_next;
        delete type;
        type = next;
    }
    // Entries left in the index would point at freed records, and a later profiler built at the
    // same address would find them.
    profilerIndex::forget(this);
}

int MemoryProfiler::getStringHash(const char* tag)
{
    // Sum of (i * 377 + 1) * byte over the tag, in wrapping 32-bit arithmetic.
    unsigned int hash = 0;
    // The signed cast gives one result whether plain char is signed or not: byte 0xE9 counts as
    // -23. For "ab" the sum is 97 * 1 + 98 * 378 = 37141.
    for (unsigned int i = 0; tag[i]; ++i)
        hash += (i * 377u + 1u) * static_cast<unsigned int>(static_cast<signed char>(tag[i]));
    return static_cast<int>(hash);
}

ProfilingAllocationType* MemoryProfiler::findAllocationType(int type) const
{
    for (ProfilingAllocationType* record = m_firstAllocationType; record; record = record->m_next)
        if (record->m_type == type)
            return record;
    return nullptr;
}

ProfilingAllocationType* MemoryProfiler::findOrAddType(int type, const char* tag)
{
    // Types are matched by hash alone, so tags with equal hashes share the record made for the
    // first of them. A type stays listed after its count falls to zero.
    if (ProfilingAllocationType* record = findAllocationType(type))
        return record;
    auto* record = new ProfilingAllocationType(type, tag);
    record->m_next = m_firstAllocationType;
    m_firstAllocationType = record;
    return record;
}

void MemoryProfiler::count(ProfilingAllocationType* type, unsigned int size, bool add)
{
    if (!type)
        return;
    if (add) {
        type->m_count += 1;
        type->m_bytes += size;
    } else {
        type->m_count -= 1;
        type->m_bytes -= size;
    }
    type->m_dirty = true;
}

ProfilingAllocation* MemoryProfiler::findAllocation(void* pointer) const { return profilerIndex::find(this, pointer); }

void MemoryProfiler::allocate(void* pointer, unsigned int size, const char* file, int line, const char* tag)
{
    const int hash = getStringHash(tag);
    auto* record = new ProfilingAllocation(pointer, size, file, line, hash);
    record->m_next = m_firstAllocation;
    if (m_firstAllocation)
        m_firstAllocation->m_previous = record;
    m_firstAllocation = record;
    profilerIndex::add(this, record);

    count(findOrAddType(hash, tag), size, true);
    m_dirty = true;
}

void MemoryProfiler::deallocate(void* pointer)
{
    ProfilingAllocation* record = profilerIndex::find(this, pointer);
    if (!record) {
        KVR_ERROR("No allocation at adress: " << pointer);
        return;
    }
    // The index reads the address out of the record, and the totals below need its type and size,
    // so the delete comes last.
    profilerIndex::remove(this, record);
    if (record->m_previous)
        record->m_previous->m_next = record->m_next;
    else
        m_firstAllocation = record->m_next;
    if (record->m_next)
        record->m_next->m_previous = record->m_previous;

    count(findAllocationType(record->m_type), record->m_size, false);
    m_dirty = true;
    delete record;
}

void MemoryProfiler::reallocate(void* oldPointer, void* newPointer, unsigned int size)
{
    if (!oldPointer) {
        allocate(newPointer, size, "../sdk/src/kvr_memoryprofiler", 84, "Realloc data");
        return;
    }
    ProfilingAllocation* record = profilerIndex::find(this, oldPointer);
    if (!record)
        return;
    // The type changes, the profiler does not: the next other change sends the report.
    ProfilingAllocationType* type = findAllocationType(record->m_type);
    count(type, record->m_size, false);
    // The index looks a record up by the address stored in it, so the record must leave before
    // m_pointer changes and return afterwards. Growing a block from 100 to 250 bytes takes 100 off
    // the type's bytes and adds 250, while its count ends where it began.
    profilerIndex::remove(this, record);
    record->m_pointer = newPointer;
    record->m_size = size;
    profilerIndex::add(this, record);
    count(type, size, true);
}

unsigned int MemoryProfiler::getAllocationCount() const
{
    unsigned int count = 0;
    for (ProfilingAllocation* record = m_firstAllocation; record; record = record->m_next)
        ++count;
    return count;
}

void MemoryProfiler::clearDirty()
{
    m_dirty = false;
    for (ProfilingAllocationType* type = m_firstAllocationType; type; type = type->m_next)
        type->m_dirty = false;
}

} // namespace kvr

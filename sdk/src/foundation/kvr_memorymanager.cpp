/*
 * Routes requests for memory to the one allocator set for the process and tells the profiler, when
 * there is one. The allocator must be set first; without it a request gets null and an error
 * report. Objects that can give memory back form a list through their own links, and flush() asks
 * them before it flushes the allocator, so that what they release can go on from there.
 */
#include "kvr_memorymanager.h"

#include "kvr_debug.h"
#include "kvr_memoryprofiler.h"

namespace kvr {

namespace {
// Process-wide state, constant-initialised so that nothing runs or allocates at load.
Allocator* s_allocator = nullptr;
MemoryProfiler* s_memoryProfiler = nullptr;
FlushableObject* s_firstFlushableObject = nullptr;

// Reporting a missing allocator writes to the error stream, which may itself need memory:
// while one report is under way, further requests fail quietly instead of recursing.
bool s_reportingMissingAllocator = false;

class MissingAllocatorReport {
public:
    MissingAllocatorReport() { s_reportingMissingAllocator = true; }
    ~MissingAllocatorReport() { s_reportingMissingAllocator = false; }
};
} // namespace

void* MemoryManager::allocate(unsigned int size, const char* file, int line, const char* tag)
{
    if (KVR_UNLIKELY(!s_allocator)) {
        if (!s_reportingMissingAllocator) {
            MissingAllocatorReport report;
            KVR_ERROR("You must set memory allocator before allocating memory.");
        }
        return nullptr;
    }
    void* block = s_allocator->allocate(size, file, line, tag);
    // A refused request is passed on as well, with a null block.
    if (s_memoryProfiler)
        s_memoryProfiler->allocate(block, size, file, line, tag);
    return block;
}

void* MemoryManager::reallocate(void* p, unsigned int size)
{
    if (KVR_UNLIKELY(!s_allocator)) {
        if (!s_reportingMissingAllocator) {
            MissingAllocatorReport report;
            KVR_ERROR("You must set memory allocator before reallocating memory.");
        }
        return nullptr;
    }
    void* block = s_allocator->reallocate(p, size);
    // By now the allocator may have released p, so the profiler can use it only as an address.
    if (s_memoryProfiler)
        s_memoryProfiler->reallocate(p, block, size);
    return block;
}

void MemoryManager::deallocate(void* p)
{
    if (KVR_UNLIKELY(!s_allocator)) {
        if (!s_reportingMissingAllocator) {
            MissingAllocatorReport report;
            KVR_ERROR("You must set memory allocator before deallocating memory.");
        }
        return;
    }
    if (!p)
        return;
    // Told before the release, while the address cannot yet have been handed out again.
    if (s_memoryProfiler)
        s_memoryProfiler->deallocate(p);
    s_allocator->deallocate(p);
}

int MemoryManager::flush(char level)
{
    for (FlushableObject* object = s_firstFlushableObject; object;) {
        // An object may unregister while it flushes: take the link first.
        FlushableObject* next = object->getNextFlushableObject();
        // Plain char is unsigned on some platforms; the cast makes the byte 0xFF mean -1 on all of
        // them.
        object->flush(static_cast<signed char>(level));
        object = next;
    }
    if (s_allocator)
        s_allocator->flush();
    return 0;
}

// Live blocks are not carried over and would be released through the new allocator, so change it
// only when none are out.
void MemoryManager::setAllocator(Allocator* allocator) { s_allocator = allocator; }
Allocator* MemoryManager::getAllocator() { return s_allocator; }
void MemoryManager::setMemoryProfiler(MemoryProfiler* profiler) { s_memoryProfiler = profiler; }
MemoryProfiler* MemoryManager::getMemoryProfiler() { return s_memoryProfiler; }

// An object must not be registered twice: adding the present head again would make it its own
// successor, and flush() would never end.
void MemoryManager::registerFlushableObject(FlushableObject* object)
{
    object->setNextFlushableObject(s_firstFlushableObject);
    object->setPreviousFlushableObject(nullptr);
    if (s_firstFlushableObject)
        s_firstFlushableObject->setPreviousFlushableObject(object);
    s_firstFlushableObject = object;
}

// The test against the head lets an object with null links that was never registered pass without
// effect.
void MemoryManager::unregisterFlushableObject(FlushableObject* object)
{
    FlushableObject* next = object->getNextFlushableObject();
    FlushableObject* previous = object->getPreviousFlushableObject();
    if (next)
        next->setPreviousFlushableObject(previous);
    if (previous)
        previous->setNextFlushableObject(next);
    else if (s_firstFlushableObject == object)
        s_firstFlushableObject = next;
}

} // namespace kvr

#pragma once

#include "kvr_config.h"

#include <cstddef>

namespace kvr {

class MemoryProfiler;

/// The source of all memory the library uses. The application installs one with
/// `MemoryManager::setAllocator` before it creates the first object of the library and
/// keeps it alive until the last block has been given back.
class KVR_API Allocator {
public:
    virtual ~Allocator() = default;

    /// `file`, `line` and `tag` describe the request; they are string constants, referred to.
    virtual void* allocate(unsigned int size, const char* file, int line, const char* tag) = 0;
    virtual void* reallocate(void* p, unsigned int size) = 0;
    virtual void deallocate(void* p) = 0;
    /// Gives spare memory back; the base has none.
    virtual void flush() { }
};

/// An object that holds spare memory and gives it back when the memory manager flushes.
/// A derived class registers itself in its constructor and unregisters in its destructor.
class KVR_API FlushableObject {
public:
    FlushableObject() = default;
    FlushableObject(const FlushableObject&) = delete;
    FlushableObject& operator=(const FlushableObject&) = delete;
    virtual ~FlushableObject() = default;

    FlushableObject* getNextFlushableObject() const { return m_nextFlushableObject; }
    void setNextFlushableObject(FlushableObject* object) { m_nextFlushableObject = object; }
    FlushableObject* getPreviousFlushableObject() const { return m_previousFlushableObject; }
    void setPreviousFlushableObject(FlushableObject* object) { m_previousFlushableObject = object; }

    /// What `level` means is the object's own business.
    virtual void flush(int level) = 0;

private:
    FlushableObject* m_nextFlushableObject = nullptr;
    FlushableObject* m_previousFlushableObject = nullptr;
};

/// Process-wide facade over the installed allocator: every byte of the library passes through
/// here, tagged with the requesting source file, line and type name. All operations are static.
class KVR_API MemoryManager {
public:
    MemoryManager() = delete;

    static void* allocate(unsigned int size, const char* file, int line, const char* tag);
    static void* allocate(unsigned int size) { return allocate(size, "Unknown", 0, "Undefined"); }
    static void* allocate(unsigned int size, const char* tag) { return allocate(size, "Unknown", 0, tag); }
    static void* allocate(unsigned int size, const char* file, int line)
    {
        return allocate(size, file, line, "Undefined");
    }
    /// A null `p` and a size of 0 go to the allocator unchanged.
    static void* reallocate(void* p, unsigned int size);
    static void deallocate(void* p);

    /// Asks every registered flushable object, then the allocator, to give memory back. Returns 0.
    static int flush(char level);

    static void setAllocator(Allocator* allocator);
    static Allocator* getAllocator();
    /// Null switches profiling off. The profiler is not owned.
    static void setMemoryProfiler(MemoryProfiler* profiler);
    static MemoryProfiler* getMemoryProfiler();

    static void registerFlushableObject(FlushableObject* object);
    static void unregisterFlushableObject(FlushableObject* object);

    /// Object sizes come as `size_t`; one that does not fit the allocator's 32-bit sizes is
    /// turned into a request that every allocator refuses, never into a small block.
    static unsigned int blockSize(std::size_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : unsigned(size); }
};

} // namespace kvr

/// The twelve class allocation operators: objects of the class are drawn from the memory manager
/// under `Tag`. The operators do not throw, so a refused request makes `new` yield null.
#define KVR_ALLOCATION_OPERATORS(Tag)                                                                                  \
public:                                                                                                                \
    static void* operator new(std::size_t size) noexcept                                                               \
    {                                                                                                                  \
        return ::kvr::MemoryManager::allocate(::kvr::MemoryManager::blockSize(size), Tag);                             \
    }                                                                                                                  \
    static void* operator new[](std::size_t size) noexcept                                                             \
    {                                                                                                                  \
        return ::kvr::MemoryManager::allocate(::kvr::MemoryManager::blockSize(size), Tag);                             \
    }                                                                                                                  \
    static void* operator new(std::size_t size, const char* file, int line) noexcept                                   \
    {                                                                                                                  \
        return ::kvr::MemoryManager::allocate(::kvr::MemoryManager::blockSize(size), file, line, Tag);                 \
    }                                                                                                                  \
    static void* operator new[](std::size_t size, const char* file, int line) noexcept                                 \
    {                                                                                                                  \
        return ::kvr::MemoryManager::allocate(::kvr::MemoryManager::blockSize(size), file, line, Tag);                 \
    }                                                                                                                  \
    static void* operator new(std::size_t, void* place) noexcept { return place; }                                     \
    static void* operator new[](std::size_t, void* place) noexcept { return place; }                                   \
    static void operator delete(void* p) { ::kvr::MemoryManager::deallocate(p); }                                      \
    static void operator delete[](void* p) { ::kvr::MemoryManager::deallocate(p); }                                    \
    static void operator delete(void* p, const char*, int) { ::kvr::MemoryManager::deallocate(p); }                    \
    static void operator delete[](void* p, const char*, int) { ::kvr::MemoryManager::deallocate(p); }                  \
    static void operator delete(void*, void*) { }                                                                      \
    static void operator delete[](void*, void*) { }

/// Creates a library object tagged with the creating statement's file and line:
/// `KVR_NEW RigidBody(frame)`. The class must declare the allocation operators.
#define KVR_NEW new (__FILE__, __LINE__)

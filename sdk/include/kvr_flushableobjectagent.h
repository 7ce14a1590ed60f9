#pragma once

#include "kvr_config.h"
#include "kvr_memorymanager.h"

#include <new>

namespace kvr {

/// Gives back the spare storage of one container when the memory manager flushes.
///
/// An operation that needs a working container on every call keeps one in static storage, so
/// that a steady state allocates nothing; the container then holds the storage of its largest
/// use. The agent, registered for its whole life, compacts the container on each
/// `MemoryManager::flush`: the container keeps its elements and gives back every spare slot,
/// all of its storage when it is empty. `C` is an `Array` or a `Set`, or any type with
/// `compact(int)`. The container is not owned and must outlive the agent: a static agent is
/// declared right after its static container, so that exit destroys the agent first.
/// Library code uses `ScratchContainer` below instead, which destroys neither.
template <typename C> class FlushableObjectAgent : public FlushableObject {
    KVR_ALLOCATION_OPERATORS("FlushableObjectAgent")

public:
    explicit FlushableObjectAgent(C* container)
        : m_container(container)
    {
        MemoryManager::registerFlushableObject(this);
    }
    ~FlushableObjectAgent() override { MemoryManager::unregisterFlushableObject(this); }

    C* getContainer() const { return m_container; }

protected:
    /// `level` is passed on to the container, which does not use it.
    void flush(int level) override
    {
        if (m_container)
            m_container->compact(level);
    }

private:
    C* m_container;
};

/// A process-wide scratch container with its agent, made on first use and never destroyed.
///
/// Declare one as a function-local static and call `get` on every use:
///
///     static ScratchContainer<Array<Point>> s_corners;
///     Array<Point>& corners = s_corners.get();
///     corners.clear();
///
/// The holder is constant-initialised, so loading the library runs and allocates nothing for
/// it; the container (4 slots) and its agent come into being on the first `get`. Neither is
/// destroyed at exit, so exit never calls into the application's allocator, which may be gone
/// by then, and a flush during exit still finds a live container. What the container holds at
/// exit stays reachable and is reclaimed with the process; flush before exit to give it back.
/// Not re-entrant: an operation and everything it calls must not use the same holder at once.
template <typename C> class ScratchContainer {
public:
    constexpr ScratchContainer() = default;
    ScratchContainer(const ScratchContainer&) = delete;
    ScratchContainer& operator=(const ScratchContainer&) = delete;

    C& get()
    {
        if (KVR_UNLIKELY(!m_container))
            create();
        return *m_container;
    }

private:
    KVR_COLD void create()
    {
        // The container first: the agent refers to it from its first moment.
        m_container = ::new (static_cast<void*>(m_containerStorage)) C();
        ::new (static_cast<void*>(m_agentStorage)) FlushableObjectAgent<C>(m_container);
    }

    alignas(C) unsigned char m_containerStorage[sizeof(C)] = {};
    alignas(FlushableObjectAgent<C>) unsigned char m_agentStorage[sizeof(FlushableObjectAgent<C>)] = {};
    C* m_container = nullptr;
};

} // namespace kvr

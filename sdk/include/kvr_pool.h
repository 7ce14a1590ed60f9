#pragma once

#include "kvr_array.h"
#include "kvr_debug.h"
#include "kvr_memorymanager.h"

namespace kvr {

namespace detail {
KVR_COLD inline void reportPoolError(int line, const char* message)
{
    if (DebugStream* stream = Debug::beginErrorLine(__FILE__, line))
        *stream << message << '\n';
    Debug::raiseAssertion(__FILE__, line);
}
} // namespace detail

/// A free list of objects for reuse, last released first, so recently used memory is handed out
/// again. The pool owns the objects on its free list and deletes them (through their virtual
/// destructor) when trimmed, cleared or destroyed; an object handed out by `get` belongs to the
/// caller until it is released. T has a default constructor and its own allocation operators.
template <class T> class Pool {
    KVR_ALLOCATION_OPERATORS("Pool")

public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { clear(); }

    /// The most recently released object, or a new one when none is free (null when memory is
    /// refused).
    T* get()
    {
        if (!m_freeList.isEmpty())
            return m_freeList.removeIndex(m_freeList.getSize() - 1);
        T* object = KVR_NEW T();
        if (KVR_UNLIKELY(!object))
            detail::reportPoolError(__LINE__, "Out of memory");
        return object;
    }

    /// Puts the object on the free list. Null is reported as "Attempt to free unallocated element."
    /// and not kept; an object that the free list has no room for is deleted.
    void release(T* object)
    {
        if (KVR_UNLIKELY(!object)) {
            detail::reportPoolError(__LINE__, "Attempt to free unallocated element.");
            return;
        }
        unsigned int index;
        m_freeList.add(object, &index);
        if (index >= m_freeList.getSize())
            delete object;
    }

    unsigned int getSize() const { return m_freeList.getSize(); }

    /// Deletes every pooled object, first to last; returns how many there were.
    unsigned int clear()
    {
        const unsigned int count = m_freeList.getSize();
        for (T* object : m_freeList)
            delete object;
        m_freeList.clear();
        return count;
    }

    /// Deletes pooled objects from the most recently released back, at most `most` of them and never
    /// leaving fewer than `keep`; returns how many it took.
    unsigned int trim(unsigned int keep, unsigned int most)
    {
        const unsigned int count = m_freeList.getSize();
        if (keep >= count || most == 0)
            return 0;
        if (keep == 0 && most >= count)
            return clear();
        unsigned int taken = 0;
        while (taken < most && m_freeList.getSize() > keep) {
            delete m_freeList.removeIndex(m_freeList.getSize() - 1);
            ++taken;
        }
        return taken;
    }

private:
    Array<T*> m_freeList;
};

} // namespace kvr

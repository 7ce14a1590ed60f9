#pragma once

#include "kvr_array.h"
#include "kvr_debug.h"
#include "kvr_list.h"
#include "kvr_memorymanager.h"

#include <type_traits>

namespace kvr {

/// Where a `Pool` keeps its free objects.
enum class PoolKeeping { kInArray, kByLinks };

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
///
/// With `PoolKeeping::kByLinks`, for a T listed through a public `ListLinks<T>`, the free objects
/// are kept by their own links, which belong to no other list while an object is free: the pool
/// then takes no storage of its own however many objects come back at once (a large world given
/// back whole). An object taken out has cleared links. Otherwise they are kept in an array.
template <class T, PoolKeeping kKeeping = PoolKeeping::kInArray> class Pool {
    KVR_ALLOCATION_OPERATORS("Pool")

public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool()
    {
        static_assert(!kLinked || std::is_convertible<T*, ListLinks<T>*>::value,
            "a pool that keeps its objects by their links needs a T listed through ListLinks<T>");
        clear();
    }

    /// The most recently released object, or a new one when none is free (null when memory is
    /// refused).
    T* get()
    {
        if constexpr (kLinked) {
            if (T* object = m_freeList.getLast()) {
                m_freeList.remove(object);
                return object;
            }
        } else {
            if (!m_freeList.isEmpty())
                return m_freeList.removeIndex(m_freeList.getSize() - 1);
        }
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
        if constexpr (kLinked) {
            m_freeList.insert(object);
        } else {
            unsigned int index;
            m_freeList.add(object, &index);
            if (index >= m_freeList.getSize())
                delete object;
        }
    }

    unsigned int getSize() const { return m_freeList.getSize(); }

    /// Deletes every pooled object, first to last; returns how many there were.
    unsigned int clear()
    {
        const unsigned int count = m_freeList.getSize();
        if constexpr (kLinked) {
            // The walk has read an object's successor before the object goes.
            typename List<T>::Iterator it(m_freeList);
            while (it.hasMore())
                delete it.next();
        } else {
            for (T* object : m_freeList)
                delete object;
        }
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
            if constexpr (kLinked) {
                T* last = m_freeList.getLast();
                m_freeList.remove(last);
                delete last;
            } else {
                delete m_freeList.removeIndex(m_freeList.getSize() - 1);
            }
            ++taken;
        }
        return taken;
    }

private:
    static constexpr bool kLinked = kKeeping == PoolKeeping::kByLinks;
    std::conditional_t<kLinked, List<T>, Array<T*>> m_freeList;
};

} // namespace kvr
